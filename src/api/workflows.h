// Records of the organisation's workflows and their settings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/enums.h"
#include "base/json/declare.h"
#include "base/json/value.h"
#include "base/time.h"
#include "base/uuid.h"

namespace tamso::api {

// The error of a bounded workflow listing whose catalogue is larger than the
// bound; TotalCount is the catalogue size when the service reported one.
struct WorkflowCatalogLimitError {
  int64_t MaxWorkflows = 0;
  std::optional<int64_t> TotalCount;

  std::string Text() const;
};

// Only status is a plain string. The other four members are optional, so a missing duration stays
// distinct from a duration of 0 and must be tested before it is read.
struct CLIWorkflowLastExecution {
  std::string status;
  std::optional<std::string> last_run;
  std::optional<double> duration;
  std::optional<std::string> started_at;
  std::optional<std::string> id;
};
TAMSO_JSON_RECORD_DECLARE(CLIWorkflowLastExecution);

struct SimpleWorkflow {
  std::string id;
  std::string name;
  int64_t test_count = 0;
  // Unset means the listing gave no last execution, which differs from an execution whose status
  // is empty.
  std::optional<CLIWorkflowLastExecution> last_execution;
};
TAMSO_JSON_RECORD_DECLARE(SimpleWorkflow);

// One page of the organisation's workflows.
struct CLIWorkflowListResponse {
  std::vector<SimpleWorkflow> data;
  // A plain count that starts at 0, while the four paging members below are optional. Code that
  // pages has to handle an unset has_more, which is not the same as false.
  int64_t count = 0;
  std::optional<bool> has_more;
  std::optional<int64_t> limit;
  std::optional<int64_t> offset;
  std::optional<int64_t> total_count;
};
TAMSO_JSON_RECORD_DECLARE(CLIWorkflowListResponse);

struct CLICreateWorkflowRequest {
  std::string name;
  // Unset and an empty list are two different requests here, so do not replace one with the other.
  std::optional<std::vector<std::string>> tests;
  std::string schedule;
  std::string owner;
  std::string org_id;
};
TAMSO_JSON_RECORD_DECLARE(CLICreateWorkflowRequest);

struct CLICreateWorkflowData {
  std::string id;
  std::string name;
};
TAMSO_JSON_RECORD_DECLARE(CLICreateWorkflowData);

struct CLICreateWorkflowResponse {
  CLICreateWorkflowData data;
  // Returns a copy, so the id stays valid after the response is gone.
  std::string GetID() const { return data.id; }
};
TAMSO_JSON_RECORD_DECLARE(CLICreateWorkflowResponse);

// Plain integers cannot tell an unset member from a zero. UpdateWorkflowRunConfigMembers takes
// optionals instead, so one member can be sent without touching the other.
struct WorkflowRunConfig {
  int64_t parallelism = 0;
  int64_t max_retries = 0;
};
TAMSO_JSON_RECORD_DECLARE(WorkflowRunConfig);

// Not interchangeable with WorkflowsBaseSchema below: here run_config is a WorkflowRunConfig and
// tests a plain list, there run_config is a TestRunConfig and tests may be unset.
struct Workflow {
  std::string id;
  std::string name;
  std::vector<std::string> tests;
  std::string schedule;
  // The stored configs as given; unset when absent or null, so that a
  // stored empty object stays apart from none.
  std::optional<base::json::Object> location_config;
  // Kept apart from location_config, so a stored config with the override off can be represented.
  bool override_location = false;
  std::optional<base::json::Object> build_config;
  bool override_build_config = false;
  std::optional<WorkflowRunConfig> run_config;
};
TAMSO_JSON_RECORD_DECLARE(Workflow);

struct WorkflowInfoTestItem {
  std::string id;
  std::string name;
  std::string platform;
  std::optional<std::string> last_status;
  std::optional<std::string> last_execution_time;
  std::optional<double> last_duration;
};
TAMSO_JSON_RECORD_DECLARE(WorkflowInfoTestItem);

struct WorkflowInfoResponse {
  std::string id;
  std::string name;
  std::vector<WorkflowInfoTestItem> test_info;
};
TAMSO_JSON_RECORD_DECLARE(WorkflowInfoResponse);

// One test's membership in a workflow: id names the membership, test_id the test.
struct WorkflowTestWithPolicy {
  // This is the id that UpdateWorkflowTestFailurePolicy expects; test_id names something else.
  std::string id;
  std::string test_id;
  std::string test_name;
  std::string platform;
  // A plain string rather than an enum, so the type does not restrict the values.
  std::string failure_policy;
};
TAMSO_JSON_RECORD_DECLARE(WorkflowTestWithPolicy);

// Both members default to 0, and 0, 0 is a real point on Earth. Absence is therefore expressed by
// the optional around the struct, as in ExecutionModeConfig::initial_location.
struct LocationConfig {
  double latitude = 0;
  double longitude = 0;
};
TAMSO_JSON_RECORD_DECLARE(LocationConfig);

struct LLMConfig {
  std::optional<std::string> planning_model;
  std::optional<std::string> primary_model;
  std::optional<std::string> reflection_model;
};
TAMSO_JSON_RECORD_DECLARE(LLMConfig);

// Each flag has three states: unset, false and true. Testing only has_value() would treat an
// explicit false like true.
struct DeviceCleanupConfig {
  std::optional<CleanupLevel> cleanup_level;
  std::optional<bool> clear_app_data;
  std::optional<bool> clear_browser_data;
  std::optional<bool> clear_clipboard;
  std::optional<bool> clear_downloads;
  std::optional<bool> clear_notifications;
  std::optional<bool> clear_recent_apps;
  std::optional<bool> clear_shared_storage;
  std::optional<std::vector<std::string>> custom_paths_to_clear;
  std::optional<bool> kill_background_apps;
  std::optional<bool> reset_system_ui;
  std::optional<bool> revoke_permissions;
  std::optional<bool> uninstall_new_apps;
};
TAMSO_JSON_RECORD_DECLARE(DeviceCleanupConfig);

// The nested records are optional too. Reaching clear_app_data from a TestRunConfig takes three
// checks: execution_mode, cleanup_config, then the flag itself.
struct ExecutionModeConfig {
  std::optional<DeviceCleanupConfig> cleanup_config;
  std::optional<bool> enable_planning;
  std::optional<bool> enable_reflection;
  std::optional<GrounderType> grounder_type;
  std::optional<std::string> initial_locale;
  std::optional<LocationConfig> initial_location;
  std::optional<std::string> initial_orientation;
  std::optional<bool> network_capture;
  std::optional<int64_t> reflection_retries;
  std::optional<int64_t> retries;
  std::optional<bool> skip_app_install;
};
TAMSO_JSON_RECORD_DECLARE(ExecutionModeConfig);

// std::optional needs a complete type, so LLMConfig and ExecutionModeConfig, and the records
// nested in the latter, have to stay declared above this struct.
struct TestRunConfig {
  std::optional<CacheRetryMode> cache_retry_mode;
  std::optional<bool> disable_grid;
  std::optional<bool> disable_video_validation;
  std::optional<ExecutionModeConfig> execution_mode;
  std::optional<bool> fail_fast;
  std::optional<FallbackTrigger> fallback_trigger;
  std::optional<LLMConfig> llm_config;
  std::optional<base::UUID> run_id;
};
TAMSO_JSON_RECORD_DECLARE(TestRunConfig);

// The service's full workflow record.
struct WorkflowsBaseSchema {
  std::optional<base::json::Object> build_config;
  std::optional<base::Time> created_at;
  bool deleted = false;
  std::string id;
  std::optional<base::Time> last_run;
  std::optional<base::json::Object> location_config;
  std::string name;
  std::optional<std::string> org_id;
  std::optional<bool> override_build_config;
  std::optional<bool> override_location;
  // A plain flag that reads false by default, unlike the two optional override flags above.
  bool override_run_config = false;
  std::string owner;
  std::optional<std::vector<std::string>> quarantined_test_ids;
  std::optional<TestRunConfig> run_config;
  std::string schedule;
  std::optional<bool> schedule_enabled;
  std::optional<std::string> schedule_timezone;
  std::optional<int64_t> test_timeout_seconds;
  // May be unset, so check it before iterating; the same holds for quarantined_test_ids.
  std::optional<std::vector<std::string>> tests;
  std::optional<base::Time> updated_at;
};
TAMSO_JSON_RECORD_DECLARE(WorkflowsBaseSchema);

// The service's answer to a deletion.
struct DeleteWorkflowResponse {
  // The full record, whereas CLIDeleteWorkflowResponse below carries just an id and the message.
  WorkflowsBaseSchema data;
  std::string message;
};
TAMSO_JSON_RECORD_DECLARE(DeleteWorkflowResponse);

// What DeleteWorkflow returns.
struct CLIDeleteWorkflowResponse {
  std::string id;
  std::string message;
};
TAMSO_JSON_RECORD_DECLARE(CLIDeleteWorkflowResponse);

}  // namespace tamso::api
