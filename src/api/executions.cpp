/*
 * Ties the members of the execution records to their JSON keys, for the requests the client sends
 * and the answers it reads. Every key is spelled like its member, and a member without a line here
 * has no part in the JSON. Members that are std::optional carry kOptional or kNullable; kOmitEmpty
 * stands on plain strings, numbers, booleans and containers, whose default value means "not
 * given". Records nest, so a change to an inner one reaches every record that holds it.
 */
#include "api/executions.h"

#include "base/json/record.h"

namespace tamso::api {

// No flag on either key, because 0 is a real coordinate: a place on the equator has latitude 0. A
// missing location is expressed one level up, by the optional that holds this record.
TAMSO_JSON_RECORD_FIELDS(CLILocation) {
  field("latitude", &Self::latitude);
  field("longitude", &Self::longitude);
}

// The two members express "not given" differently: the location by an empty optional, the
// orientation by an empty string.
TAMSO_JSON_RECORD_FIELDS(CLIExecutionMode) {
  field("initial_location", &Self::initial_location, kOptional);
  field("initial_orientation", &Self::initial_orientation, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CLIRunConfig) {
  field("execution_mode", &Self::execution_mode, kOptional);
  // An optional and not a plain bool, so that an explicit false stays distinct from a choice left
  // open.
  field("fail_fast", &Self::fail_fast, kOptional);
}

// test_id is the one key without a flag and so the one a caller has to set; a run with nothing
// special about it fills in no other member.
TAMSO_JSON_RECORD_FIELDS(ExecuteTestRequest) {
  field("test_id", &Self::test_id);
  // A plain integer, so asking for 0 retries and not asking at all are the same request.
  field("retries", &Self::retries, kOmitEmpty);
  field("build_version_id", &Self::build_version_id, kOmitEmpty);
  field("run_config", &Self::run_config, kOptional);
  field("launch_url", &Self::launch_url, kOmitEmpty);
  field("launch_env_var_ids", &Self::launch_env_var_ids, kOmitEmpty);
  field("device_model", &Self::device_model, kOmitEmpty);
  field("os_version", &Self::os_version, kOmitEmpty);
  field("launch_env_vars", &Self::launch_env_vars, kOmitEmpty);
  field("launch_arguments", &Self::launch_arguments, kOmitEmpty);
  field("variable_overrides", &Self::variable_overrides, kOmitEmpty);
}

// id and task_id are separate keys because an answer may fill only one; Client::ExecuteTest copies
// id into an empty task_id.
TAMSO_JSON_RECORD_FIELDS(ExecuteTestResponse) {
  field("id", &Self::id);
  field("task_id", &Self::task_id);
  field("status", &Self::status);
  field("message", &Self::message);
}

// app_id has no flag, so a build entry needs an app. An empty pinned_version optional means that
// no version was named, which differs from naming "".
TAMSO_JSON_RECORD_FIELDS(PlatformApp) {
  field("app_id", &Self::app_id);
  field("pinned_version", &Self::pinned_version, kOptional);
}

// Each platform is optional on its own, so a workflow can be given an Android build, an iOS build,
// both or neither.
TAMSO_JSON_RECORD_FIELDS(WorkflowAppConfig) {
  field("android_build", &Self::android_build, kOptional);
  field("ios_build", &Self::ios_build, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(ExecuteWorkflowRequest) {
  field("workflow_id", &Self::workflow_id);
  field("retries", &Self::retries, kOmitEmpty);
  field("build_config", &Self::build_config, kOptional);
  // A key of its own, not derived from build_config: filling build_config does not set it, so a
  // caller that wants both must set both. override_location and location_config are related the
  // same way.
  field("override_build_config", &Self::override_build_config, kOmitEmpty);
  field("location_config", &Self::location_config, kOptional);
  field("override_location", &Self::override_location, kOmitEmpty);
  field("variable_overrides", &Self::variable_overrides, kOmitEmpty);
  field("launch_env_var_ids", &Self::launch_env_var_ids, kOmitEmpty);
  field("launch_env_vars", &Self::launch_env_vars, kOmitEmpty);
  field("launch_arguments", &Self::launch_arguments, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(ExecuteWorkflowResponse) {
  field("task_id", &Self::task_id);
}

// success is optional, so a run without a verdict can be told from a failed one. The step counters
// carry no flag, since 0 is an ordinary value for them.
TAMSO_JSON_RECORD_FIELDS(CLITestStatusResponse) {
  field("id", &Self::id);
  field("test_id", &Self::test_id);
  field("status", &Self::status);
  field("progress", &Self::progress);
  field("current_step", &Self::current_step, kOmitEmpty);
  field("current_step_index", &Self::current_step_index);
  field("total_steps", &Self::total_steps);
  field("steps_completed", &Self::steps_completed);
  field("error_message", &Self::error_message, kOmitEmpty);
  field("success", &Self::success, kOptional);
  field("workflow_run_id", &Self::workflow_run_id, kOmitEmpty);
  field("started_at", &Self::started_at, kOmitEmpty);
  field("completed_at", &Self::completed_at, kOmitEmpty);
  field("execution_time_seconds", &Self::execution_time_seconds, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CancelTestResponse) {
  field("message", &Self::message);
  // Optional here and absent from WorkflowCancelResponse, so code handling both kinds of cancel
  // can rely only on message, success and task_id.
  field("status", &Self::status, kOptional);
  field("success", &Self::success);
  field("task_id", &Self::task_id);
}

TAMSO_JSON_RECORD_FIELDS(WorkflowCancelResponse) {
  field("message", &Self::message);
  field("success", &Self::success);
  field("task_id", &Self::task_id);
}

// Serves both as the answer of GetWorkflowStatus and as the entry type of
// CLIWorkflowHistoryResponse, so a key changed here changes both.
TAMSO_JSON_RECORD_FIELDS(CLIWorkflowStatusResponse) {
  field("execution_id", &Self::execution_id, kOmitEmpty);
  field("workflow_id", &Self::workflow_id);
  field("status", &Self::status);
  field("progress", &Self::progress);
  field("completed_tests", &Self::completed_tests);
  field("total_tests", &Self::total_tests);
  field("passed_tests", &Self::passed_tests);
  field("failed_tests", &Self::failed_tests);
  field("started_at", &Self::started_at, kOmitEmpty);
  field("estimated_completion", &Self::estimated_completion, kOmitEmpty);
  field("duration", &Self::duration, kOmitEmpty);
  field("error_message", &Self::error_message, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CLIWorkflowHistoryResponse) {
  field("workflow_id", &Self::workflow_id);
  field("executions", &Self::executions);
  field("total_count", &Self::total_count);
  field("success_rate", &Self::success_rate);
  // Kept optional so that "no average" is not read as an average of 0; success_rate has no such
  // distinction.
  field("average_duration", &Self::average_duration, kOptional);
}

// The totals and duration are optional here, while the same totals in CLIWorkflowStatusResponse
// are plain numbers. Code that takes values from both must handle the empty case for this one.
TAMSO_JSON_RECORD_FIELDS(CLIWorkflowTaskInfo) {
  field("task_id", &Self::task_id);
  field("workflow_id", &Self::workflow_id, kOmitEmpty);
  field("status", &Self::status, kOmitEmpty);
  field("success", &Self::success, kOptional);
  field("duration", &Self::duration, kOptional);
  field("total_tests", &Self::total_tests, kOptional);
  field("completed_tests", &Self::completed_tests, kOptional);
  field("task_ids", &Self::task_ids);
  field("started_at", &Self::started_at, kOmitEmpty);
  field("updated_at", &Self::updated_at, kOmitEmpty);
  field("created_at", &Self::created_at, kOmitEmpty);
  field("triggered_by", &Self::triggered_by, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CLIWorkflowDetailInfo) {
  field("id", &Self::id);
  field("name", &Self::name, kOmitEmpty);
  field("description", &Self::description, kOmitEmpty);
  // Plain strings, unlike the report's test_info, whose entries are records with id, name and
  // platform.
  field("tests", &Self::tests);
}

TAMSO_JSON_RECORD_FIELDS(CLIWorkflowTestInfo) {
  field("id", &Self::id);
  field("name", &Self::name, kOmitEmpty);
  field("platform", &Self::platform, kOmitEmpty);
}

// Only task_id comes without a flag. The measurements are optional, so an unknown duration or step
// count is not shown as 0.
TAMSO_JSON_RECORD_FIELDS(CLIChildTaskReportInfo) {
  field("task_id", &Self::task_id);
  field("test_id", &Self::test_id, kOmitEmpty);
  field("test_name", &Self::test_name, kOmitEmpty);
  field("platform", &Self::platform, kOmitEmpty);
  field("status", &Self::status, kOmitEmpty);
  field("success", &Self::success, kOptional);
  field("started_at", &Self::started_at, kOmitEmpty);
  field("completed_at", &Self::completed_at, kOmitEmpty);
  field("duration", &Self::duration, kOptional);
  field("execution_time_seconds", &Self::execution_time_seconds, kOptional);
  field("steps_completed", &Self::steps_completed, kOptional);
  field("total_steps", &Self::total_steps, kOptional);
  field("progress", &Self::progress, kOptional);
  field("error_message", &Self::error_message, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CLIUnifiedWorkflowReportResponse) {
  field("workflow_task", &Self::workflow_task);
  // The only optional part of the report; the task itself is a plain member and the two lists can
  // simply be empty.
  field("workflow_detail", &Self::workflow_detail, kOptional);
  field("test_info", &Self::test_info);
  field("child_tasks", &Self::child_tasks);
}

TAMSO_JSON_RECORD_FIELDS(CLIEnhancedTask) {
  field("id", &Self::id);
  field("test_id", &Self::test_id);
  // kNullable, where the other success flags that are optional use kOptional. An empty value
  // therefore follows kNullable's form in the JSON; the member type alone does not decide it.
  field("success", &Self::success, kNullable);
  field("progress", &Self::progress);
  field("current_step", &Self::current_step, kOmitEmpty);
  field("steps_completed", &Self::steps_completed);
  field("total_steps", &Self::total_steps);
  field("error_message", &Self::error_message, kOmitEmpty);
  field("status", &Self::status);
  field("started_at", &Self::started_at, kOmitEmpty);
  field("completed_at", &Self::completed_at, kOmitEmpty);
  field("execution_time_seconds", &Self::execution_time_seconds, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CLIEnhancedHistoryItem) {
  field("id", &Self::id);
  field("test_uid", &Self::test_uid);
  field("execution_time", &Self::execution_time);
  field("status", &Self::status);
  field("duration", &Self::duration, kNullable);
  // An item can lack its task, so the optional must be checked before any of the task's members is
  // read.
  field("enhanced_task", &Self::enhanced_task, kNullable);
  field("has_report", &Self::has_report);
}

// The three counts are keys of their own and are not computed from items, so none of them should
// be used as an index limit for it.
TAMSO_JSON_RECORD_FIELDS(CLIEnhancedHistoryResponse) {
  field("items", &Self::items);
  field("total_count", &Self::total_count);
  field("requested_count", &Self::requested_count);
  field("found_count", &Self::found_count);
}

}  // namespace tamso::api
