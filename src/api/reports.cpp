/*
 * Ties the members of the report, share-link and dashboard records to their JSON keys, one table
 * per type, which the shared JSON code uses to turn records into text and back. Every key is
 * spelled like its member, and a new member needs a line here to take part. The flag follows the
 * member's type: plain members mostly carry none, std::optional ones are kOptional, and kNullable
 * or kOmitEmpty mark the cases where an empty value is written differently. Tables nest through
 * their members: a report holds steps, and a step holds actions.
 */
#include "api/reports.h"

#include "base/json/record.h"

namespace tamso::api {

// Only height and width carry no flag, matching their plain integer members; the descriptive texts
// may be missing.
TAMSO_JSON_RECORD_FIELDS(DeviceMetadata) {
  field("device_type", &Self::device_type, kOptional);
  field("height", &Self::height);
  field("platform", &Self::platform, kOptional);
  field("runtime", &Self::runtime, kOptional);
  field("width", &Self::width);
}

// An entry is identified by its key alone as far as this table demands: id, kind and value may all
// be missing, so readers must test them before use.
TAMSO_JSON_RECORD_FIELDS(LaunchEnvVarSnapshotEntry) {
  field("arguments", &Self::arguments, kOptional);
  field("id", &Self::id, kOptional);
  field("is_secret", &Self::is_secret, kOptional);
  field("key", &Self::key);
  field("kind", &Self::kind, kOptional);
  field("value", &Self::value, kOptional);
}

// The index is the one unflagged key, so an action can arrive with little more than its position.
TAMSO_JSON_RECORD_FIELDS(ReportContextActionResponse) {
  field("action_index", &Self::action_index);
  field("action_type", &Self::action_type, kOptional);
  field("agent_description", &Self::agent_description, kOptional);
  field("completed_at", &Self::completed_at, kOptional);
  field("created_at", &Self::created_at, kOptional);
  field("id", &Self::id, kOptional);
  field("is_terminal", &Self::is_terminal, kOptional);
  // The call's details and its id are separate optional keys, so one may be present without the
  // other. The same holds for the reflection pair below.
  field("llm_call", &Self::llm_call, kOptional);
  field("llm_call_id", &Self::llm_call_id, kOptional);
  field("reasoning", &Self::reasoning, kOptional);
  field("reflection_decision", &Self::reflection_decision, kOptional);
  field("reflection_llm_call", &Self::reflection_llm_call, kOptional);
  field("reflection_llm_call_id", &Self::reflection_llm_call_id, kOptional);
  field("reflection_reasoning", &Self::reflection_reasoning, kOptional);
  field("reflection_suggestion", &Self::reflection_suggestion, kOptional);
  field("screenshot_after_url", &Self::screenshot_after_url, kOptional);
  field("screenshot_before_clean_url", &Self::screenshot_before_clean_url, kOptional);
  field("screenshot_before_url", &Self::screenshot_before_url, kOptional);
  field("started_at", &Self::started_at, kOptional);
  field("step_id", &Self::step_id, kOptional);
  // Read as a generic JSON object, so its keys can vary without a change to this table.
  field("type_data", &Self::type_data, kOptional);
  field("video_timestamp_end", &Self::video_timestamp_end, kOptional);
  field("video_timestamp_start", &Self::video_timestamp_start, kOptional);
}

// Id, order and type are the unflagged keys; status, timing and results may be missing, as a step
// need not have finished.
TAMSO_JSON_RECORD_FIELDS(ReportContextStepResponse) {
  // Each element is decoded through the action table above. The key is optional because the report
  // requests can ask for steps without actions.
  field("actions", &Self::actions, kOptional);
  field("completed_at", &Self::completed_at, kOptional);
  field("created_at", &Self::created_at, kOptional);
  field("effective_status", &Self::effective_status, kOptional);
  field("effective_status_reason", &Self::effective_status_reason, kOptional);
  field("error_message", &Self::error_message, kOptional);
  // The step's position is carried as data, separate from its place in the steps list.
  field("execution_order", &Self::execution_order);
  field("id", &Self::id);
  field("llm_call", &Self::llm_call, kOptional);
  field("llm_call_id", &Self::llm_call_id, kOptional);
  field("node_id", &Self::node_id, kOptional);
  // Holds another step's id as text; steps are not nested inside each other in the JSON.
  field("parent_step_id", &Self::parent_step_id, kOptional);
  field("report_id", &Self::report_id, kOptional);
  field("source_module_id", &Self::source_module_id, kOptional);
  field("source_module_name", &Self::source_module_name, kOptional);
  field("started_at", &Self::started_at, kOptional);
  field("status", &Self::status, kOptional);
  field("status_reason", &Self::status_reason, kOptional);
  field("step_description", &Self::step_description, kOptional);
  field("step_type", &Self::step_type);
  field("success", &Self::success, kOptional);
  field("type_data", &Self::type_data, kOptional);
  field("validation_reasoning", &Self::validation_reasoning, kOptional);
  field("validation_result", &Self::validation_result, kOptional);
  field("video_timestamp_end", &Self::video_timestamp_end, kOptional);
  field("video_timestamp_start", &Self::video_timestamp_start, kOptional);
}

// Only id and org_id are unflagged. The rest may be missing, so one table serves reports fetched
// with or without steps, actions and model calls.
TAMSO_JSON_RECORD_FIELDS(ReportContextResponse) {
  field("app_name", &Self::app_name, kOptional);
  field("build_version", &Self::build_version, kOptional);
  field("completed_at", &Self::completed_at, kOptional);
  field("created_at", &Self::created_at, kOptional);
  // A nested record with its own table, distinct from the flat device_model, platform and screen
  // keys.
  field("device_metadata", &Self::device_metadata, kOptional);
  field("device_model", &Self::device_model, kOptional);
  // The partial flag and the URL are separate keys, and either may come without the other.
  // Hardware metrics and network requests follow the same pattern.
  field("device_state_partial", &Self::device_state_partial, kOptional);
  field("device_state_url", &Self::device_state_url, kOptional);
  field("duration_seconds", &Self::duration_seconds, kOptional);
  // The effective counts are read as sent, beside the plain passed, failed and warning counts;
  // nothing here derives one set from the other or checks that they add up.
  field("effective_failed_steps", &Self::effective_failed_steps, kOptional);
  field("effective_passed_steps", &Self::effective_passed_steps, kOptional);
  field("effective_pending_steps", &Self::effective_pending_steps, kOptional);
  field("effective_running_steps", &Self::effective_running_steps, kOptional);
  field("effective_warning_steps", &Self::effective_warning_steps, kOptional);
  field("error_message", &Self::error_message, kOptional);
  field("error_type", &Self::error_type, kOptional);
  field("execution_id", &Self::execution_id, kOptional);
  field("failed_steps", &Self::failed_steps, kOptional);
  field("hardware_metrics_partial", &Self::hardware_metrics_partial, kOptional);
  field("hardware_metrics_url", &Self::hardware_metrics_url, kOptional);
  field("id", &Self::id);
  field("launch_env_var_ids", &Self::launch_env_var_ids, kOptional);
  field("launch_env_var_keys", &Self::launch_env_var_keys, kOptional);
  // Full entries, while the two keys before it are plain lists of strings. Nothing here ties the
  // three together by length or order.
  field("launch_env_var_snapshot", &Self::launch_env_var_snapshot, kOptional);
  field("locale", &Self::locale, kOptional);
  field("network_requests_partial", &Self::network_requests_partial, kOptional);
  field("network_requests_url", &Self::network_requests_url, kOptional);
  field("org_id", &Self::org_id);
  field("os_version", &Self::os_version, kOptional);
  field("passed_steps", &Self::passed_steps, kOptional);
  field("perfetto_trace_url", &Self::perfetto_trace_url, kOptional);
  field("platform", &Self::platform, kOptional);
  field("report_url", &Self::report_url, kOptional);
  field("screen_height", &Self::screen_height, kOptional);
  field("screen_width", &Self::screen_width, kOptional);
  field("session_id", &Self::session_id, kOptional);
  field("session_status", &Self::session_status, kOptional);
  field("started_at", &Self::started_at, kOptional);
  // Missing when the answer has no steps key, which differs from an empty list: the first leaves
  // the member unset, the second sets it to a vector of size 0.
  field("steps", &Self::steps, kOptional);
  field("success", &Self::success, kOptional);
  field("system_prompt", &Self::system_prompt, kOptional);
  field("test_goal_summary", &Self::test_goal_summary, kOptional);
  field("test_id", &Self::test_id, kOptional);
  field("test_name", &Self::test_name, kOptional);
  field("test_version_id", &Self::test_version_id, kOptional);
  field("test_version_number", &Self::test_version_number, kOptional);
  // The member is a union type, so this key can take more than one JSON shape.
  field("tldr", &Self::tldr, kOptional);
  field("total_steps", &Self::total_steps, kOptional);
  field("total_validations", &Self::total_validations, kOptional);
  field("trace_id", &Self::trace_id, kOptional);
  field("updated_at", &Self::updated_at, kOptional);
  field("validations_passed", &Self::validations_passed, kOptional);
  field("video_url", &Self::video_url, kOptional);
  field("warning_steps", &Self::warning_steps, kOptional);
  field("whep_url", &Self::whep_url, kOptional);
  field("workflow_execution_id", &Self::workflow_execution_id, kOptional);
}

// The size and the partial flag may be missing; the URL, the file name and the compressed flag
// carry no flag.
TAMSO_JSON_RECORD_FIELDS(DeviceLogsDownloadResponse) {
  field("compressed", &Self::compressed);
  field("download_url", &Self::download_url);
  field("file_size_bytes", &Self::file_size_bytes, kOptional);
  field("filename", &Self::filename);
  field("partial", &Self::partial, kOptional);
}

// With task_id t1, no origin and no lifetime, the body is
// {"task_id":"t1","expiration_hours":null}.
TAMSO_JSON_RECORD_FIELDS(CLIShareableLinkRequest) {
  field("task_id", &Self::task_id);
  // kOmitEmpty drops the key for an empty string. The member is a plain string, so empty is the
  // only way to say no origin.
  field("origin", &Self::origin, kOmitEmpty);
  // kNullable keeps the key and writes null when unset. Changing it to kOptional would alter the
  // body that is sent.
  field("expiration_hours", &Self::expiration_hours, kNullable);
}

// Same rules as the task request; only the id's key differs, and that key must match the endpoint
// it is posted to.
TAMSO_JSON_RECORD_FIELDS(CLIShareableSessionLinkRequest) {
  field("session_id", &Self::session_id);
  field("origin", &Self::origin, kOmitEmpty);
  field("expiration_hours", &Self::expiration_hours, kNullable);
}

// Shared by the task and session link calls, so a change here affects both.
TAMSO_JSON_RECORD_FIELDS(CLIShareableLinkResponse) {
  field("shareable_link", &Self::shareable_link);
}

// For workflow_task_id w1 with a lifetime of 24 and no origin, the body is
// {"workflow_task_id":"w1","expiration_hours":24}.
TAMSO_JSON_RECORD_FIELDS(CLIWorkflowShareableLinkRequest) {
  field("workflow_task_id", &Self::workflow_task_id);
  field("origin", &Self::origin, kOmitEmpty);
  field("expiration_hours", &Self::expiration_hours, kNullable);
}

TAMSO_JSON_RECORD_FIELDS(CLIWorkflowShareableLinkResponse) {
  field("shareable_link", &Self::shareable_link);
  // Optional, so an unset count means the service did not say, which is not the same as 0.
  field("child_links_created", &Self::child_links_created, kOptional);
}

// The main totals are unflagged, while each wow figure is optional: a total can arrive without its
// companion.
TAMSO_JSON_RECORD_FIELDS(DashboardMetrics) {
  field("analytics_degraded", &Self::analytics_degraded, kOptional);
  field("tovra_generation_running", &Self::tovra_generation_running, kOptional);
  // The one kNullable key in a response record here: an average with no value is written as null
  // rather than left out.
  field("avg_test_duration", &Self::avg_test_duration, kNullable);
  field("avg_test_duration_wow", &Self::avg_test_duration_wow, kOptional);
  field("checklist_app_uploaded", &Self::checklist_app_uploaded, kOptional);
  field("checklist_session_started", &Self::checklist_session_started, kOptional);
  field("checklist_test_created", &Self::checklist_test_created, kOptional);
  field("connected_integrations", &Self::connected_integrations, kOptional);
  field("dashboard_state", &Self::dashboard_state, kOptional);
  field("failure_run_count", &Self::failure_run_count, kOptional);
  field("has_tovra_map", &Self::has_tovra_map, kOptional);
  field("org_has_apps", &Self::org_has_apps, kOptional);
  field("success_run_count", &Self::success_run_count, kOptional);
  field("test_runs", &Self::test_runs);
  field("test_runs_wow", &Self::test_runs_wow, kOptional);
  field("tests_failing_count", &Self::tests_failing_count);
  field("tests_failing_count_wow", &Self::tests_failing_count_wow, kOptional);
  field("tests_failing_percent", &Self::tests_failing_percent);
  field("tests_failing_percent_wow", &Self::tests_failing_percent_wow, kOptional);
  field("total_tests", &Self::total_tests);
  field("total_tests_wow", &Self::total_tests_wow, kOptional);
  field("total_workflows", &Self::total_workflows);
  field("total_workflows_wow", &Self::total_workflows_wow, kOptional);
  field("workflow_run_count", &Self::workflow_run_count, kOptional);
}

}  // namespace tamso::api
