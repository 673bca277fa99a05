// Records of the organisation's tests, their versions, tags and custom variables.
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

// Strings here are plain, so an absent color and an empty one look the same to a reader.
struct TestTag {
  std::string id;
  std::string name;
  std::string color;
};
// Pairs with the TAMSO_JSON_RECORD_FIELDS table of the same name in tests.cpp. A member added to
// the struct alone still compiles but is not part of the JSON until the table lists it.
TAMSO_JSON_RECORD_DECLARE(TestTag);

struct SimpleTest {
  std::string id;
  std::string name;
  std::string platform;
  std::string app_id;
  std::string app_name;
  std::vector<TestTag> tags;
};
TAMSO_JSON_RECORD_DECLARE(SimpleTest);

// One page of the organisation's tests.
struct CLISimpleTestListResponse {
  std::vector<SimpleTest> tests;
  // Comes from its own key and is not worked out from tests, so don't treat it as tests.size().
  int64_t count = 0;
};
TAMSO_JSON_RECORD_DECLARE(CLISimpleTestListResponse);

struct MobileTargetEntry {
  std::string device_model;
  std::string os_version;
};
TAMSO_JSON_RECORD_DECLARE(MobileTargetEntry);

// A test as the service stores it.
struct TestSummary {
  std::string id;
  std::string name;
  std::string platform;
  std::string description;
  // Held as a raw JSON value, so this type puts no shape on the tasks; code that walks them must
  // check what it finds.
  base::json::Value tasks;
  // The number to hand back as UpdateTestRequest::expected_version when a write must not overwrite
  // a newer version.
  int64_t version = 0;
  std::string last_modified_by;
  std::string app_id;
  // A string, unlike the integer version above, so the two can't be compared without a conversion.
  std::string pinned_version;
  base::json::Object metadata;
  std::vector<MobileTargetEntry> mobile_targets;
  std::string orientation;
  base::json::Object run_config;
};
TAMSO_JSON_RECORD_DECLARE(TestSummary);

struct CreateTestRequest {
  std::string name;
  std::string platform;
  base::json::Value tasks;
  std::string app_id;
  std::string org_id;
};
TAMSO_JSON_RECORD_DECLARE(CreateTestRequest);

struct CreateTestResponse {
  std::string id;
  int64_t version = 0;
  std::string name;
};
TAMSO_JSON_RECORD_DECLARE(CreateTestResponse);

// The changes to a test; TestID names the test (in the path, never sent).
struct UpdateTestRequest {
  std::string name;
  std::string description;
  base::json::Value tasks;
  std::string app_id;
  std::string pinned_version;
  // 0 stands for no expectation and is not sent. Having read version 7, set 7 here to make the
  // update conditional on it.
  int64_t expected_version = 0;
  // An empty object is left out of the update, so clearing the configuration goes through
  // ReplaceTestRunConfig instead.
  base::json::Object run_config;
  std::string TestID;
};
TAMSO_JSON_RECORD_DECLARE(UpdateTestRequest);

struct UpdateTestResponse {
  std::string id;
  int64_t version = 0;
};
TAMSO_JSON_RECORD_DECLARE(UpdateTestResponse);

struct DeleteTestResponse {
  std::string id;
  std::string message;
};
TAMSO_JSON_RECORD_DECLARE(DeleteTestResponse);

struct DuplicateTestRequest {
  // Three states: unset, false and true. Testing the optional itself only tells whether a value
  // was given, so read the bool with value_or or after a check.
  std::optional<bool> copy_cookies;
  std::optional<bool> copy_variables;
  std::optional<base::UUID> new_app_id;
  std::string new_name;
  std::optional<std::string> target_platform;
  base::UUID test_id;
};
TAMSO_JSON_RECORD_DECLARE(DuplicateTestRequest);

struct DuplicateTestResponse {
  // Unset means the answer gave no count, which differs from 0 copied. The same holds for the
  // other optional counts in this record.
  std::optional<int64_t> cookies_copied;
  std::string message;
  std::string name;
  std::string platform;
  std::optional<int64_t> steps_count;
  bool success = false;
  std::optional<int64_t> tags_copied;
  base::UUID test_id;
  std::optional<int64_t> variables_copied;
};
TAMSO_JSON_RECORD_DECLARE(DuplicateTestResponse);

// One stored version of a test, with its own id next to the test_id it belongs to. The ids are
// parsed base::UUID values here, while TestSummary keeps its id as a string.
struct TestVersionInfo {
  base::Time created_at;
  base::UUID id;
  std::optional<base::UUID> modified_by;
  std::optional<std::string> modified_by_email;
  base::json::Value tasks;
  base::UUID test_id;
  int64_t version = 0;
};
TAMSO_JSON_RECORD_DECLARE(TestVersionInfo);

struct TestVersionListResponse {
  // Read from the answer separately from versions, so it can differ from the length of the list.
  int64_t total = 0;
  std::vector<TestVersionInfo> versions;
};
TAMSO_JSON_RECORD_DECLARE(TestVersionListResponse);

struct TestRestoreVersionRequest {
  int64_t version = 0;
};
TAMSO_JSON_RECORD_DECLARE(TestRestoreVersionRequest);

// Carries no app_id or app_name, so code that needs the app must use SimpleTest or TestSummary.
struct TestWithTags {
  std::string id;
  std::string name;
  std::string platform;
  std::vector<TestTag> tags;
};
TAMSO_JSON_RECORD_DECLARE(TestWithTags);

struct CLITestListWithTagsResponse {
  std::vector<TestWithTags> tests;
  int64_t count = 0;
};
TAMSO_JSON_RECORD_DECLARE(CLITestListWithTagsResponse);

struct ValidateYAMLRequest {
  std::string yaml_content;
  std::string validation_type;
  std::string platform;
};
TAMSO_JSON_RECORD_DECLARE(ValidateYAMLRequest);

struct YAMLValidationMessage {
  std::string severity;
  std::string code;
  std::string message;
  std::string field_path;
  int64_t line = 0;
  int64_t line_number = 0;
  int64_t column = 0;
  int64_t column_number = 0;
  std::string suggestion;
};
TAMSO_JSON_RECORD_DECLARE(YAMLValidationMessage);

struct ValidateYAMLResponse {
  bool is_valid = false;
  std::string validation_type;
  // A number, not a list; the texts are in messages, with a severity on each one.
  int64_t errors = 0;
  int64_t warnings = 0;
  std::vector<YAMLValidationMessage> messages;
};
TAMSO_JSON_RECORD_DECLARE(ValidateYAMLResponse);

struct CreateTestFromBlocksRequest {
  // An unset optional and an empty vector are different requests: the first is sent as null, the
  // second as an empty list.
  std::optional<std::vector<base::json::Object>> blocks;
  std::optional<base::json::Object> metadata;
  base::json::Object options;
};
TAMSO_JSON_RECORD_DECLARE(CreateTestFromBlocksRequest);

struct CreateTestFromBlocksResponse {
  bool success = false;
  std::string test_id;
  int64_t blocks_count = 0;
  std::vector<std::string> generated_ids;
  std::vector<std::string> errors;
  std::optional<std::string> created_at;
};
TAMSO_JSON_RECORD_DECLARE(CreateTestFromBlocksResponse);

struct CompileRecordingRequest {
  // The interval can be given in whole numbers or, through the _time members, in floating point.
  // The members are independent, and nothing in this record checks that start comes before end or
  // that the two forms agree.
  std::optional<int64_t> interval_end;
  std::optional<double> interval_end_time;
  std::optional<int64_t> interval_start;
  std::optional<double> interval_start_time;
  std::string source_id;
  CompileSourceType source_type;
  std::optional<std::string> user_feedback;
};
TAMSO_JSON_RECORD_DECLARE(CompileRecordingRequest);

struct CompileRecordingStartResponse {
  // Pass this to GetRecordingCompileStatus to follow the job.
  std::string job_id;
  std::optional<std::string> status;
};
TAMSO_JSON_RECORD_DECLARE(CompileRecordingStartResponse);

struct CompileJobProgress {
  std::optional<std::vector<int64_t>> completed_chunk_indices;
  // To show progress such as 3 of 8, check that both this and total_chunks are set, and that the
  // total isn't 0 before dividing by it.
  std::optional<int64_t> completed_chunks;
  std::optional<std::string> message;
  // An enum here, while CompileRecordingStatusResponse::status is a plain string, so the two need
  // different comparisons.
  std::optional<CompileJobStatus> stage;
  std::optional<int64_t> total_chunks;
};
TAMSO_JSON_RECORD_DECLARE(CompileJobProgress);

// The members are declared end first, so brace initialisation in start, end order would swap them:
// ActionRange{2, 5} has end 2 and start 5.
struct ActionRange {
  int64_t end = 0;
  int64_t start = 0;
};
TAMSO_JSON_RECORD_DECLARE(ActionRange);

struct CompiledIntentStep {
  std::optional<double> confidence;
  std::optional<std::string> manual_subtype;
  // Unset and empty both leave nothing to iterate, but only the unset one is unsafe to
  // dereference.
  std::optional<std::vector<ActionRange>> source_action_ranges;
  std::string step_description;
  std::string step_type;
};
TAMSO_JSON_RECORD_DECLARE(CompiledIntentStep);

struct CompileResult {
  // Blocks stay as loose JSON objects, the same element type that
  // CreateTestFromBlocksRequest::blocks takes.
  std::optional<std::vector<base::json::Object>> blocks;
  std::optional<std::vector<CompiledIntentStep>> compiled_steps;
  std::optional<std::string> suggested_title;
  std::optional<int64_t> total_actions_compiled;
  std::optional<int64_t> total_chunks_processed;
  std::optional<std::vector<std::string>> warnings;
  std::optional<std::string> yaml;
};
TAMSO_JSON_RECORD_DECLARE(CompileResult);

struct CompileRecordingStatusResponse {
  std::optional<std::string> error;
  std::string job_id;
  std::optional<CompileJobProgress> progress;
  // Check this before use whatever status says; the record itself ties neither result nor error to
  // a status value.
  std::optional<CompileResult> result;
  std::string status;
};
TAMSO_JSON_RECORD_DECLARE(CompileRecordingStatusResponse);

struct CLITagResponse {
  std::string id;
  std::string name;
  std::string color;
  std::string description;
  int64_t test_count = 0;
};
TAMSO_JSON_RECORD_DECLARE(CLITagResponse);

struct CLITagListResponse {
  std::vector<CLITagResponse> tags;
};
TAMSO_JSON_RECORD_DECLARE(CLITagListResponse);

struct CLICreateTagRequest {
  std::string name;
  std::string color;
};
TAMSO_JSON_RECORD_DECLARE(CLICreateTagRequest);

// Set only the members to change. An optional holding an empty string counts as set, so don't fill
// in unchanged members with empty strings.
struct CLIUpdateTagRequest {
  std::optional<std::string> name;
  std::optional<std::string> color;
  std::optional<std::string> description;
};
TAMSO_JSON_RECORD_DECLARE(CLIUpdateTagRequest);

struct CLISyncTagsRequest {
  std::optional<std::vector<std::string>> tag_names;
};
TAMSO_JSON_RECORD_DECLARE(CLISyncTagsRequest);

struct CLITagSyncResult {
  std::string id;
  std::string name;
  std::string color;
  // Per tag, so one answer can mix tags that were created with tags that were not.
  bool created = false;
};
TAMSO_JSON_RECORD_DECLARE(CLITagSyncResult);

struct CLISyncTagsResponse {
  std::string test_id;
  std::vector<CLITagSyncResult> tags;
};
TAMSO_JSON_RECORD_DECLARE(CLISyncTagsResponse);

struct CLIBulkSyncTagsRequest {
  std::optional<std::vector<std::string>> test_ids;
  std::vector<std::string> tags_to_add;
  std::vector<std::string> tags_to_remove;
};
TAMSO_JSON_RECORD_DECLARE(CLIBulkSyncTagsRequest);

// The outcome for one test. A bulk answer can hold successes and failures side by side, so a call
// that returned normally still needs its results looked at.
struct CLIBulkSyncResult {
  std::string test_id;
  bool success = false;
  std::optional<std::string> error;
};
TAMSO_JSON_RECORD_DECLARE(CLIBulkSyncResult);

struct CLIBulkSyncTagsResponse {
  std::vector<CLIBulkSyncResult> results;
  int64_t success_count = 0;
  int64_t error_count = 0;
};
TAMSO_JSON_RECORD_DECLARE(CLIBulkSyncTagsResponse);

struct CustomVariable {
  std::string id;
  std::string test_uid;
  std::string variable_name;
  std::string variable_value;
};
TAMSO_JSON_RECORD_DECLARE(CustomVariable);

struct CustomVariablesResponse {
  std::string message;
  std::vector<CustomVariable> result;
};
TAMSO_JSON_RECORD_DECLARE(CustomVariablesResponse);

struct CustomVariableResponse {
  std::string message;
  // A single variable, where CustomVariablesResponse has a list under the same key; the two types
  // can't stand in for each other.
  CustomVariable result;
};
TAMSO_JSON_RECORD_DECLARE(CustomVariableResponse);

struct CheckVariableExistsResponse {
  bool exists = false;
  std::optional<std::string> variable_name;
  // Optional so that a variable whose value is the empty string can be told from an answer without
  // a value.
  std::optional<std::string> variable_value;
};
TAMSO_JSON_RECORD_DECLARE(CheckVariableExistsResponse);

}  // namespace tamso::api
