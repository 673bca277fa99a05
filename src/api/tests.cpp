/*
 * Binds the JSON keys of the records declared in api/tests.h to the members that hold them, one
 * table per record. A list record names only its own keys; its elements go through their own
 * tables, as CLISimpleTestListResponse does through SimpleTest and then TestTag. The flag follows
 * the member's type: kOmitEmpty sits on plain strings, numbers, lists and objects, while kOptional
 * and kNullable sit on std::optional members. A new member therefore needs a line in the header, a
 * line here and the flag that suits its type.
 */
#include "api/tests.h"

#include "base/json/record.h"

namespace tamso::api {

// Self is the record named in the macro, so the compiler checks the member pointer but not the key
// string. Renaming a member leaves the JSON as it was; changing the string changes it.
TAMSO_JSON_RECORD_FIELDS(TestTag) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("color", &Self::color, kOmitEmpty);
}

// The first three keys carry no flag, so a test with no app and no tags is written as just id,
// name and platform.
TAMSO_JSON_RECORD_FIELDS(SimpleTest) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("platform", &Self::platform);
  field("app_id", &Self::app_id, kOmitEmpty);
  field("app_name", &Self::app_name, kOmitEmpty);
  field("tags", &Self::tags, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CLISimpleTestListResponse) {
  field("tests", &Self::tests);
  field("count", &Self::count);
}

TAMSO_JSON_RECORD_FIELDS(MobileTargetEntry) {
  field("device_model", &Self::device_model);
  field("os_version", &Self::os_version);
}

// A version of 0 is still written because version has no flag, while an empty pinned_version,
// metadata or run_config drops its key.
TAMSO_JSON_RECORD_FIELDS(TestSummary) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("platform", &Self::platform);
  field("description", &Self::description, kOmitEmpty);
  field("tasks", &Self::tasks);
  field("version", &Self::version);
  field("last_modified_by", &Self::last_modified_by, kOmitEmpty);
  field("app_id", &Self::app_id, kOmitEmpty);
  field("pinned_version", &Self::pinned_version, kOmitEmpty);
  field("metadata", &Self::metadata, kOmitEmpty);
  field("mobile_targets", &Self::mobile_targets, kOmitEmpty);
  field("orientation", &Self::orientation, kOmitEmpty);
  field("run_config", &Self::run_config, kOmitEmpty);
}

// name, platform and tasks go out even when empty; app_id and org_id only when they hold
// something.
TAMSO_JSON_RECORD_FIELDS(CreateTestRequest) {
  field("name", &Self::name);
  field("platform", &Self::platform);
  field("tasks", &Self::tasks);
  field("app_id", &Self::app_id, kOmitEmpty);
  field("org_id", &Self::org_id, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CreateTestResponse) {
  field("id", &Self::id);
  field("version", &Self::version);
  field("name", &Self::name, kOmitEmpty);
}

// Every key here drops out while its member is empty, so a request carries just the changes that
// were filled in. An expected_version of 7 is sent, one of 0 is not. An empty description likewise
// sends no key rather than a request to clear the text. TestID has no entry, and adding one would
// put it in the body.
TAMSO_JSON_RECORD_FIELDS(UpdateTestRequest) {
  field("name", &Self::name, kOmitEmpty);
  field("description", &Self::description, kOmitEmpty);
  field("tasks", &Self::tasks, kOmitEmpty);
  field("app_id", &Self::app_id, kOmitEmpty);
  field("pinned_version", &Self::pinned_version, kOmitEmpty);
  field("expected_version", &Self::expected_version, kOmitEmpty);
  field("run_config", &Self::run_config, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(UpdateTestResponse) {
  field("id", &Self::id);
  field("version", &Self::version);
}

TAMSO_JSON_RECORD_FIELDS(DeleteTestResponse) {
  field("id", &Self::id);
  field("message", &Self::message);
}

// Only new_name and test_id are unconditional. The copy switches are kOptional, not kOmitEmpty, so
// that false stays distinct from a switch nobody set.
TAMSO_JSON_RECORD_FIELDS(DuplicateTestRequest) {
  field("copy_cookies", &Self::copy_cookies, kOptional);
  field("copy_variables", &Self::copy_variables, kOptional);
  field("new_app_id", &Self::new_app_id, kOptional);
  field("new_name", &Self::new_name);
  field("target_platform", &Self::target_platform, kOptional);
  field("test_id", &Self::test_id);
}

// The copied counts are kOptional, which keeps a count of 0 apart from a count that the answer
// doesn't give.
TAMSO_JSON_RECORD_FIELDS(DuplicateTestResponse) {
  field("cookies_copied", &Self::cookies_copied, kOptional);
  field("message", &Self::message);
  field("name", &Self::name);
  field("platform", &Self::platform);
  field("steps_count", &Self::steps_count, kOptional);
  field("success", &Self::success);
  field("tags_copied", &Self::tags_copied, kOptional);
  field("test_id", &Self::test_id);
  field("variables_copied", &Self::variables_copied, kOptional);
}

// modified_by and modified_by_email are independent: either can be absent while the other is
// there.
TAMSO_JSON_RECORD_FIELDS(TestVersionInfo) {
  field("created_at", &Self::created_at);
  field("id", &Self::id);
  field("modified_by", &Self::modified_by, kOptional);
  field("modified_by_email", &Self::modified_by_email, kOptional);
  field("tasks", &Self::tasks);
  field("test_id", &Self::test_id);
  field("version", &Self::version);
}

TAMSO_JSON_RECORD_FIELDS(TestVersionListResponse) {
  field("total", &Self::total);
  field("versions", &Self::versions);
}

// version has no flag, so the number is written whatever it is, 0 included.
TAMSO_JSON_RECORD_FIELDS(TestRestoreVersionRequest) {
  field("version", &Self::version);
}

// Unlike in SimpleTest, tags has no flag here, so an untagged test keeps the key with an empty
// list.
TAMSO_JSON_RECORD_FIELDS(TestWithTags) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("platform", &Self::platform);
  field("tags", &Self::tags);
}

TAMSO_JSON_RECORD_FIELDS(CLITestListWithTagsResponse) {
  field("tests", &Self::tests);
  field("count", &Self::count);
}

TAMSO_JSON_RECORD_FIELDS(ValidateYAMLRequest) {
  field("yaml_content", &Self::yaml_content);
  field("validation_type", &Self::validation_type, kOmitEmpty);
  field("platform", &Self::platform, kOmitEmpty);
}

// The position has two pairs of keys, line with column and line_number with column_number. Each
// fills its own member and nothing here merges them, so code that shows a position has to look at
// both pairs.
TAMSO_JSON_RECORD_FIELDS(YAMLValidationMessage) {
  field("severity", &Self::severity);
  field("code", &Self::code, kOmitEmpty);
  field("message", &Self::message);
  field("field_path", &Self::field_path, kOmitEmpty);
  field("line", &Self::line, kOmitEmpty);
  field("line_number", &Self::line_number, kOmitEmpty);
  field("column", &Self::column, kOmitEmpty);
  field("column_number", &Self::column_number, kOmitEmpty);
  field("suggestion", &Self::suggestion, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(ValidateYAMLResponse) {
  field("is_valid", &Self::is_valid);
  field("validation_type", &Self::validation_type);
  field("errors", &Self::errors);
  field("warnings", &Self::warnings);
  field("messages", &Self::messages);
}

// blocks and metadata use kNullable, so their keys stay in the body and an unset one is null;
// options is dropped when empty instead.
TAMSO_JSON_RECORD_FIELDS(CreateTestFromBlocksRequest) {
  field("blocks", &Self::blocks, kNullable);
  field("metadata", &Self::metadata, kNullable);
  field("options", &Self::options, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CreateTestFromBlocksResponse) {
  field("success", &Self::success);
  field("test_id", &Self::test_id);
  field("blocks_count", &Self::blocks_count);
  field("generated_ids", &Self::generated_ids);
  field("errors", &Self::errors, kOmitEmpty);
  field("created_at", &Self::created_at, kOptional);
}

// The four interval keys and user_feedback may be left out one by one; source_id and source_type
// are written every time.
TAMSO_JSON_RECORD_FIELDS(CompileRecordingRequest) {
  field("interval_end", &Self::interval_end, kOptional);
  field("interval_end_time", &Self::interval_end_time, kOptional);
  field("interval_start", &Self::interval_start, kOptional);
  field("interval_start_time", &Self::interval_start_time, kOptional);
  field("source_id", &Self::source_id);
  field("source_type", &Self::source_type);
  field("user_feedback", &Self::user_feedback, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(CompileRecordingStartResponse) {
  field("job_id", &Self::job_id);
  field("status", &Self::status, kOptional);
}

// No key is required, so a progress object with nothing in it is still a valid record.
TAMSO_JSON_RECORD_FIELDS(CompileJobProgress) {
  field("completed_chunk_indices", &Self::completed_chunk_indices, kOptional);
  field("completed_chunks", &Self::completed_chunks, kOptional);
  field("message", &Self::message, kOptional);
  field("stage", &Self::stage, kOptional);
  field("total_chunks", &Self::total_chunks, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(ActionRange) {
  field("end", &Self::end);
  field("start", &Self::start);
}

TAMSO_JSON_RECORD_FIELDS(CompiledIntentStep) {
  field("confidence", &Self::confidence, kOptional);
  field("manual_subtype", &Self::manual_subtype, kOptional);
  field("source_action_ranges", &Self::source_action_ranges, kOptional);
  field("step_description", &Self::step_description);
  field("step_type", &Self::step_type);
}

// Every key is optional, so a result may hold blocks, compiled steps or YAML in any combination,
// or none of them.
TAMSO_JSON_RECORD_FIELDS(CompileResult) {
  field("blocks", &Self::blocks, kOptional);
  field("compiled_steps", &Self::compiled_steps, kOptional);
  field("suggested_title", &Self::suggested_title, kOptional);
  field("total_actions_compiled", &Self::total_actions_compiled, kOptional);
  field("total_chunks_processed", &Self::total_chunks_processed, kOptional);
  field("warnings", &Self::warnings, kOptional);
  field("yaml", &Self::yaml, kOptional);
}

// job_id and status are the two keys a poller can count on; error, progress and result each need a
// check first.
TAMSO_JSON_RECORD_FIELDS(CompileRecordingStatusResponse) {
  field("error", &Self::error, kOptional);
  field("job_id", &Self::job_id);
  field("progress", &Self::progress, kOptional);
  field("result", &Self::result, kOptional);
  field("status", &Self::status);
}

TAMSO_JSON_RECORD_FIELDS(CLITagResponse) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("color", &Self::color, kOmitEmpty);
  field("description", &Self::description, kOmitEmpty);
  field("test_count", &Self::test_count, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CLITagListResponse) {
  field("tags", &Self::tags);
}

TAMSO_JSON_RECORD_FIELDS(CLICreateTagRequest) {
  field("name", &Self::name);
  field("color", &Self::color, kOmitEmpty);
}

// kOptional is used here where CLICreateTagRequest uses kOmitEmpty, because an update must tell an
// untouched color from one set to the empty string.
TAMSO_JSON_RECORD_FIELDS(CLIUpdateTagRequest) {
  field("name", &Self::name, kOptional);
  field("color", &Self::color, kOptional);
  field("description", &Self::description, kOptional);
}

// An unset tag_names is written as null and an empty one as an empty list, so the two reach the
// service as different requests.
TAMSO_JSON_RECORD_FIELDS(CLISyncTagsRequest) {
  field("tag_names", &Self::tag_names, kNullable);
}

TAMSO_JSON_RECORD_FIELDS(CLITagSyncResult) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("color", &Self::color, kOmitEmpty);
  field("created", &Self::created);
}

TAMSO_JSON_RECORD_FIELDS(CLISyncTagsResponse) {
  field("test_id", &Self::test_id);
  field("tags", &Self::tags);
}

// test_ids keeps its key even when unset, as null, whereas an empty add or remove list leaves its
// key out.
TAMSO_JSON_RECORD_FIELDS(CLIBulkSyncTagsRequest) {
  field("test_ids", &Self::test_ids, kNullable);
  field("tags_to_add", &Self::tags_to_add, kOmitEmpty);
  field("tags_to_remove", &Self::tags_to_remove, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CLIBulkSyncResult) {
  field("test_id", &Self::test_id);
  field("success", &Self::success);
  field("error", &Self::error, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(CLIBulkSyncTagsResponse) {
  field("results", &Self::results);
  field("success_count", &Self::success_count);
  field("error_count", &Self::error_count);
}

TAMSO_JSON_RECORD_FIELDS(CustomVariable) {
  field("id", &Self::id);
  field("test_uid", &Self::test_uid);
  field("variable_name", &Self::variable_name);
  field("variable_value", &Self::variable_value);
}

TAMSO_JSON_RECORD_FIELDS(CustomVariablesResponse) {
  field("message", &Self::message);
  field("result", &Self::result);
}

TAMSO_JSON_RECORD_FIELDS(CustomVariableResponse) {
  field("message", &Self::message);
  field("result", &Self::result);
}

// exists is the answer itself; the name and value keys are optional and may be missing.
TAMSO_JSON_RECORD_FIELDS(CheckVariableExistsResponse) {
  field("exists", &Self::exists);
  field("variable_name", &Self::variable_name, kOptional);
  field("variable_value", &Self::variable_value, kOptional);
}

}  // namespace tamso::api
