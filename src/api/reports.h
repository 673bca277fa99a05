// Records of report contexts, device logs, share links and dashboard figures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/enums.h"
#include "api/unions.h"
#include "base/json/declare.h"
#include "base/json/value.h"
#include "base/time.h"

namespace tamso::api {

// Must be complete before ReportContextResponse, which holds it in a std::optional.
struct DeviceMetadata {
  std::optional<std::string> device_type;
  // A plain integer has no unset state, so a default-built record reads as 0 by 0.
  int64_t height = 0;
  std::optional<std::string> platform;
  std::optional<std::string> runtime;
  int64_t width = 0;
};
// Makes the type known to the JSON code for other sources; the field table itself lives in
// reports.cpp.
TAMSO_JSON_RECORD_DECLARE(DeviceMetadata);

// One launch setting as captured in a report. Only the key is a plain member, so test the others
// before reading them.
struct LaunchEnvVarSnapshotEntry {
  // Unset and an empty list are different states: the first means no list was given.
  std::optional<std::vector<std::string>> arguments;
  std::optional<std::string> id;
  std::optional<bool> is_secret;
  std::string key;
  // An enum rather than text, unlike the status and type strings in the step and action records.
  std::optional<LaunchConfigurationKind> kind;
  std::optional<std::string> value;
};
TAMSO_JSON_RECORD_DECLARE(LaunchEnvVarSnapshotEntry);

// One action within a step. The optional members separate a value that was not sent from a real
// false, 0 or empty string, so check has_value before use.
struct ReportContextActionResponse {
  int64_t action_index = 0;
  std::optional<std::string> action_type;
  std::optional<std::string> agent_description;
  // Parsed into a time, while created_at is kept as the text received. Comparing the two needs a
  // conversion first.
  std::optional<base::Time> completed_at;
  std::optional<std::string> created_at;
  std::optional<std::string> id;
  std::optional<bool> is_terminal;
  // Kept as a generic JSON object, so the caller looks up its keys and must handle missing ones.
  std::optional<base::json::Object> llm_call;
  std::optional<std::string> llm_call_id;
  std::optional<std::string> reasoning;
  std::optional<std::string> reflection_decision;
  std::optional<base::json::Object> reflection_llm_call;
  std::optional<std::string> reflection_llm_call_id;
  std::optional<std::string> reflection_reasoning;
  std::optional<std::string> reflection_suggestion;
  std::optional<std::string> screenshot_after_url;
  std::optional<std::string> screenshot_before_clean_url;
  std::optional<std::string> screenshot_before_url;
  std::optional<base::Time> started_at;
  std::optional<std::string> step_id;
  std::optional<base::json::Object> type_data;
  // Fractional numbers, not base::Time like started_at and completed_at, so the two kinds cannot
  // be subtracted from each other.
  std::optional<double> video_timestamp_end;
  std::optional<double> video_timestamp_start;
};
TAMSO_JSON_RECORD_DECLARE(ReportContextActionResponse);

// One step of a report, owning its actions by value: copying a step copies all its actions and
// their JSON objects.
struct ReportContextStepResponse {
  std::optional<std::vector<ReportContextActionResponse>> actions;
  std::optional<base::Time> completed_at;
  std::optional<std::string> created_at;
  // Kept apart from status, each with its own reason. Both are free text, so compare strings and
  // allow for unknown values.
  std::optional<std::string> effective_status;
  std::optional<std::string> effective_status_reason;
  std::optional<std::string> error_message;
  // Defaults to 0, so a default-built step cannot be told from one whose order really is 0.
  int64_t execution_order = 0;
  std::string id;
  std::optional<base::json::Object> llm_call;
  std::optional<std::string> llm_call_id;
  std::optional<std::string> node_id;
  std::optional<std::string> parent_step_id;
  std::optional<std::string> report_id;
  std::optional<std::string> source_module_id;
  std::optional<std::string> source_module_name;
  std::optional<base::Time> started_at;
  std::optional<std::string> status;
  std::optional<std::string> status_reason;
  std::optional<std::string> step_description;
  std::string step_type;
  // Three states: true, false and unset. Testing the optional itself only tells whether a value is
  // there; a false result still tests as true.
  std::optional<bool> success;
  std::optional<base::json::Object> type_data;
  std::optional<std::string> validation_reasoning;
  std::optional<bool> validation_result;
  std::optional<double> video_timestamp_end;
  std::optional<double> video_timestamp_start;
};
TAMSO_JSON_RECORD_DECLARE(ReportContextStepResponse);

// The root of a decoded report, owning the whole tree of steps, actions and launch entries. The
// types it holds by value are declared above it and must stay there.
struct ReportContextResponse {
  std::optional<std::string> app_name;
  std::optional<std::string> build_version;
  std::optional<base::Time> completed_at;
  std::optional<std::string> created_at;
  // Carries its own width and height, besides screen_width and screen_height below; nothing in
  // this record keeps the two pairs equal.
  std::optional<DeviceMetadata> device_metadata;
  std::optional<std::string> device_model;
  std::optional<bool> device_state_partial;
  std::optional<std::string> device_state_url;
  std::optional<double> duration_seconds;
  // Counts are stored, not computed from steps, so they can be present while steps is unset.
  std::optional<int64_t> effective_failed_steps;
  std::optional<int64_t> effective_passed_steps;
  std::optional<int64_t> effective_pending_steps;
  std::optional<int64_t> effective_running_steps;
  std::optional<int64_t> effective_warning_steps;
  std::optional<std::string> error_message;
  std::optional<std::string> error_type;
  std::optional<std::string> execution_id;
  std::optional<int64_t> failed_steps;
  std::optional<bool> hardware_metrics_partial;
  std::optional<std::string> hardware_metrics_url;
  std::string id;
  std::optional<std::vector<std::string>> launch_env_var_ids;
  std::optional<std::vector<std::string>> launch_env_var_keys;
  std::optional<std::vector<LaunchEnvVarSnapshotEntry>> launch_env_var_snapshot;
  std::optional<std::string> locale;
  std::optional<bool> network_requests_partial;
  std::optional<std::string> network_requests_url;
  std::string org_id;
  std::optional<std::string> os_version;
  std::optional<int64_t> passed_steps;
  std::optional<std::string> perfetto_trace_url;
  std::optional<std::string> platform;
  std::optional<std::string> report_url;
  std::optional<int64_t> screen_height;
  std::optional<int64_t> screen_width;
  std::optional<std::string> session_id;
  std::optional<std::string> session_status;
  std::optional<base::Time> started_at;
  std::optional<std::vector<ReportContextStepResponse>> steps;
  // Unset is possible as well as false, so a report without a verdict should not be counted as
  // failed.
  std::optional<bool> success;
  std::optional<std::string> system_prompt;
  std::optional<std::string> test_goal_summary;
  std::optional<std::string> test_id;
  std::optional<std::string> test_name;
  std::optional<std::string> test_version_id;
  std::optional<int64_t> test_version_number;
  // A union type from the API's union declarations rather than a plain string.
  std::optional<ReportContextResponse_Tldr> tldr;
  std::optional<int64_t> total_steps;
  std::optional<int64_t> total_validations;
  std::optional<std::string> trace_id;
  std::optional<std::string> updated_at;
  std::optional<int64_t> validations_passed;
  std::optional<std::string> video_url;
  std::optional<int64_t> warning_steps;
  std::optional<std::string> whep_url;
  std::optional<std::string> workflow_execution_id;
};
TAMSO_JSON_RECORD_DECLARE(ReportContextResponse);

// A report context as received (Raw, keys the record lacks included) and
// decoded (Report).
struct CLIReportContextEnvelope {
  // Owned text, independent of Report: changing the decoded record does not change these bytes.
  std::string Raw;
  // Use this for typed access, and Raw where unknown keys must survive. The envelope itself has no
  // JSON table, so neither name is a JSON key.
  ReportContextResponse Report;
};

// Describes where to fetch a log file, not the log itself; the contents need a separate download.
struct DeviceLogsDownloadResponse {
  // Tells the caller whether the downloaded bytes need unpacking, so look at it before reading
  // them as text.
  bool compressed = false;
  std::string download_url;
  // Unset when the size was not given, so a progress display cannot count on a total.
  std::optional<int64_t> file_size_bytes;
  std::string filename;
  std::optional<bool> partial;
};
TAMSO_JSON_RECORD_DECLARE(DeviceLogsDownloadResponse);

// In the share-link requests `origin` is the web app's base address and
// `expiration_hours` the link's lifetime, null for the service's default.
struct CLIShareableLinkRequest {
  std::string task_id;
  std::string origin;
  // Unset is sent as null, whereas 0 would be sent as the number 0.
  std::optional<int64_t> expiration_hours;
};
TAMSO_JSON_RECORD_DECLARE(CLIShareableLinkRequest);

// Mirrors the task request but stays a separate type, because its JSON key for the id differs.
// Member order matters, as the client fills it by position.
struct CLIShareableSessionLinkRequest {
  std::string session_id;
  std::string origin;
  std::optional<int64_t> expiration_hours;
};
TAMSO_JSON_RECORD_DECLARE(CLIShareableSessionLinkRequest);

// Has a single string that defaults to empty; the same record answers both task and session
// requests.
struct CLIShareableLinkResponse {
  std::string shareable_link;
};
TAMSO_JSON_RECORD_DECLARE(CLIShareableLinkResponse);

// Origin and lifetime behave as in the other two requests, but the record is posted to the
// workflow endpoint.
struct CLIWorkflowShareableLinkRequest {
  std::string workflow_task_id;
  std::string origin;
  std::optional<int64_t> expiration_hours;
};
TAMSO_JSON_RECORD_DECLARE(CLIWorkflowShareableLinkRequest);

// Adds a child link count to the link; the child links themselves are not listed.
struct CLIWorkflowShareableLinkResponse {
  std::string shareable_link;
  std::optional<int64_t> child_links_created;
};
TAMSO_JSON_RECORD_DECLARE(CLIWorkflowShareableLinkResponse);

// A flat set of figures for the dashboard. Plain numbers default to 0, so a default-built record
// looks like an account with no tests, runs or workflows.
struct DashboardMetrics {
  std::optional<bool> analytics_degraded;
  std::optional<bool> tovra_generation_running;
  // Check for a value before showing it: an unset average means there is none, and 0 would read as
  // an instant test.
  std::optional<double> avg_test_duration;
  std::optional<double> avg_test_duration_wow;
  std::optional<bool> checklist_app_uploaded;
  std::optional<bool> checklist_session_started;
  std::optional<bool> checklist_test_created;
  std::optional<std::vector<std::string>> connected_integrations;
  std::optional<DashboardMetricsDashboardState> dashboard_state;
  std::optional<int64_t> failure_run_count;
  std::optional<bool> has_tovra_map;
  std::optional<bool> org_has_apps;
  std::optional<int64_t> success_run_count;
  int64_t test_runs = 0;
  // Fractional although test_runs is an integer; the same split holds for the other totals and
  // their wow companions.
  std::optional<double> test_runs_wow;
  int64_t tests_failing_count = 0;
  std::optional<double> tests_failing_count_wow;
  double tests_failing_percent = 0;
  std::optional<double> tests_failing_percent_wow;
  int64_t total_tests = 0;
  std::optional<double> total_tests_wow;
  int64_t total_workflows = 0;
  std::optional<double> total_workflows_wow;
  std::optional<int64_t> workflow_run_count;
};
TAMSO_JSON_RECORD_DECLARE(DashboardMetrics);

}  // namespace tamso::api
