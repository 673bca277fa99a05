/*
 * Maps the workflow records to and from JSON and words the error for a catalog over its limit.
 * Each table ties a JSON key to a member, and the flag beside it settles how an absent or empty
 * value is treated. Client's workflow calls rely on these tables for typed bodies and answers, so
 * changing a key or flag here changes what is sent or accepted there.
 */
#include "api/workflows.h"

#include <fmt/format.h>

#include "base/json/record.h"

namespace tamso::api {

// The total is named when it is known: 1200 against a limit of 1000 gives "workflow catalog
// contains 1200 workflows, exceeding the limit of 1000". Without it, the message states just the
// limit.
std::string WorkflowCatalogLimitError::Text() const {
  if (TotalCount) {
    return fmt::format("workflow catalog contains {} workflows, exceeding the limit of {}",
                       *TotalCount, MaxWorkflows);
  }
  return fmt::format("workflow catalog exceeds the limit of {} workflows", MaxWorkflows);
}

// Apart from status, the members may be missing, so readers must check them before use.
TAMSO_JSON_RECORD_FIELDS(CLIWorkflowLastExecution) {
  field("status", &Self::status);
  field("last_run", &Self::last_run, kOptional);
  field("duration", &Self::duration, kOptional);
  field("started_at", &Self::started_at, kOptional);
  field("id", &Self::id, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(SimpleWorkflow) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("test_count", &Self::test_count);
  // Optional, so a workflow without an execution still decodes.
  field("last_execution", &Self::last_execution, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(CLIWorkflowListResponse) {
  field("data", &Self::data);
  field("count", &Self::count);
  // The paging members may be absent, unlike data and count; code that walks the pages has to cope
  // without them.
  field("has_more", &Self::has_more, kOptional);
  field("limit", &Self::limit, kOptional);
  field("offset", &Self::offset, kOptional);
  field("total_count", &Self::total_count, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(CLICreateWorkflowRequest) {
  field("name", &Self::name);
  // Nullable and not omitted: the tests key stays in the body even when there is no list, whereas
  // an empty org_id drops its key.
  field("tests", &Self::tests, kNullable);
  field("schedule", &Self::schedule);
  field("owner", &Self::owner);
  field("org_id", &Self::org_id, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CLICreateWorkflowData) {
  field("id", &Self::id);
  field("name", &Self::name);
}

// CreateWorkflow returns this record whole, so callers reach the new id through data.
TAMSO_JSON_RECORD_FIELDS(CLICreateWorkflowResponse) {
  field("data", &Self::data);
}

// Zero counts as empty, so parallelism 0 with max_retries 2 is written as {"max_retries":2}. This
// suits a configuration where zero means not set.
TAMSO_JSON_RECORD_FIELDS(WorkflowRunConfig) {
  field("parallelism", &Self::parallelism, kOmitEmpty);
  field("max_retries", &Self::max_retries, kOmitEmpty);
}

// Mixes two kinds of absence: omitted when empty for the lists, strings and override flags,
// optional for the configurations. An override flag that is false is therefore not written.
TAMSO_JSON_RECORD_FIELDS(Workflow) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("tests", &Self::tests, kOmitEmpty);
  field("schedule", &Self::schedule, kOmitEmpty);
  field("location_config", &Self::location_config, kOptional);
  field("override_location", &Self::override_location, kOmitEmpty);
  field("build_config", &Self::build_config, kOptional);
  field("override_build_config", &Self::override_build_config, kOmitEmpty);
  field("run_config", &Self::run_config, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(WorkflowInfoTestItem) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("platform", &Self::platform);
  // The three last_ members are optional, so a test without an earlier run can still be listed.
  field("last_status", &Self::last_status, kOptional);
  field("last_execution_time", &Self::last_execution_time, kOptional);
  field("last_duration", &Self::last_duration, kOptional);
}

// Describes the inner record; GetWorkflowInfo strips the surrounding envelope before this table
// applies.
TAMSO_JSON_RECORD_FIELDS(WorkflowInfoResponse) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("test_info", &Self::test_info);
}

// id and test_id are separate identifiers and must not be swapped. The descriptive members and the
// policy are dropped from the output when empty.
TAMSO_JSON_RECORD_FIELDS(WorkflowTestWithPolicy) {
  field("id", &Self::id);
  field("test_id", &Self::test_id);
  field("test_name", &Self::test_name, kOmitEmpty);
  field("platform", &Self::platform, kOmitEmpty);
  field("failure_policy", &Self::failure_policy, kOmitEmpty);
}

// Neither coordinate carries a flag, so a latitude or longitude of 0, a valid position, is written
// like other values.
TAMSO_JSON_RECORD_FIELDS(LocationConfig) {
  field("latitude", &Self::latitude);
  field("longitude", &Self::longitude);
}

TAMSO_JSON_RECORD_FIELDS(LLMConfig) {
  field("planning_model", &Self::planning_model, kOptional);
  field("primary_model", &Self::primary_model, kOptional);
  field("reflection_model", &Self::reflection_model, kOptional);
}

// Each setting is optional, which keeps "not given" apart from an explicit false. Keep the flag on
// new members, or an unset choice would turn into a definite one.
TAMSO_JSON_RECORD_FIELDS(DeviceCleanupConfig) {
  field("cleanup_level", &Self::cleanup_level, kOptional);
  field("clear_app_data", &Self::clear_app_data, kOptional);
  field("clear_browser_data", &Self::clear_browser_data, kOptional);
  field("clear_clipboard", &Self::clear_clipboard, kOptional);
  field("clear_downloads", &Self::clear_downloads, kOptional);
  field("clear_notifications", &Self::clear_notifications, kOptional);
  field("clear_recent_apps", &Self::clear_recent_apps, kOptional);
  field("clear_shared_storage", &Self::clear_shared_storage, kOptional);
  field("custom_paths_to_clear", &Self::custom_paths_to_clear, kOptional);
  field("kill_background_apps", &Self::kill_background_apps, kOptional);
  field("reset_system_ui", &Self::reset_system_ui, kOptional);
  field("revoke_permissions", &Self::revoke_permissions, kOptional);
  field("uninstall_new_apps", &Self::uninstall_new_apps, kOptional);
}

// All members are optional, for the same reason: enable_planning set to false is a choice, while a
// missing one leaves the matter open.
TAMSO_JSON_RECORD_FIELDS(ExecutionModeConfig) {
  field("cleanup_config", &Self::cleanup_config, kOptional);
  field("enable_planning", &Self::enable_planning, kOptional);
  field("enable_reflection", &Self::enable_reflection, kOptional);
  field("grounder_type", &Self::grounder_type, kOptional);
  field("initial_locale", &Self::initial_locale, kOptional);
  field("initial_location", &Self::initial_location, kOptional);
  field("initial_orientation", &Self::initial_orientation, kOptional);
  field("network_capture", &Self::network_capture, kOptional);
  field("reflection_retries", &Self::reflection_retries, kOptional);
  field("retries", &Self::retries, kOptional);
  field("skip_app_install", &Self::skip_app_install, kOptional);
}

// A partial configuration is valid, since no member is required; code that reads it must check
// each one, the nested execution_mode and llm_config included.
TAMSO_JSON_RECORD_FIELDS(TestRunConfig) {
  field("cache_retry_mode", &Self::cache_retry_mode, kOptional);
  field("disable_grid", &Self::disable_grid, kOptional);
  field("disable_video_validation", &Self::disable_video_validation, kOptional);
  field("execution_mode", &Self::execution_mode, kOptional);
  field("fail_fast", &Self::fail_fast, kOptional);
  field("fallback_trigger", &Self::fallback_trigger, kOptional);
  field("llm_config", &Self::llm_config, kOptional);
  field("run_id", &Self::run_id, kOptional);
}

// Here override_build_config and override_location are optional, so absent and false can be told
// apart, which Workflow's omitted flags do not allow. The members without a flag, such as id, name
// and deleted, have no absent state.
TAMSO_JSON_RECORD_FIELDS(WorkflowsBaseSchema) {
  field("build_config", &Self::build_config, kOptional);
  field("created_at", &Self::created_at, kOptional);
  field("deleted", &Self::deleted);
  field("id", &Self::id);
  field("last_run", &Self::last_run, kOptional);
  field("location_config", &Self::location_config, kOptional);
  field("name", &Self::name);
  field("org_id", &Self::org_id, kOptional);
  field("override_build_config", &Self::override_build_config, kOptional);
  field("override_location", &Self::override_location, kOptional);
  field("override_run_config", &Self::override_run_config);
  field("owner", &Self::owner);
  field("quarantined_test_ids", &Self::quarantined_test_ids, kOptional);
  field("run_config", &Self::run_config, kOptional);
  field("schedule", &Self::schedule);
  field("schedule_enabled", &Self::schedule_enabled, kOptional);
  field("schedule_timezone", &Self::schedule_timezone, kOptional);
  field("test_timeout_seconds", &Self::test_timeout_seconds, kOptional);
  field("tests", &Self::tests, kOptional);
  field("updated_at", &Self::updated_at, kOptional);
}

// DeleteWorkflow decodes the answer through this table and then passes on just data's id and the
// message.
TAMSO_JSON_RECORD_FIELDS(DeleteWorkflowResponse) {
  field("data", &Self::data);
  field("message", &Self::message);
}

// The flattened form of the delete answer: id moves from inside data to the top level, giving
// {"id":"w1","message":"done"}.
TAMSO_JSON_RECORD_FIELDS(CLIDeleteWorkflowResponse) {
  field("id", &Self::id);
  field("message", &Self::message);
}

}  // namespace tamso::api
