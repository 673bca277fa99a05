// Tests, versions, tags, custom variables and launch attachments.
#include "api/endpoint.h"
#include "api/listing_walk.h"
#include "api/tests.h"
#include "api/variables.h"
#include "base/json/record.h"
#include "base/text.h"

namespace tamso::api {

using base::Context;
using base::Error;
using JSON = base::json::OrderedValue;  // bodies built here keep their keys in order

// --- Tests and versions ---

namespace {

// Where the first block without a type sits among blocks ("block 2",
// "block 2, children 1"), empty when every block has one. A nested list is
// under the keys that hold a block's own blocks.
std::string blockWithoutType(const base::json::Value& blocks, const std::string& where) {
  // Anything but an array counts as holding no blocks, so a null in place of a list passes.
  if (!blocks.is_array()) return "";
  for (size_t i = 0; i < blocks.size(); ++i) {
    const base::json::Value& block = blocks[i];
    // The place grows by a part at each level: "block" becomes "block 1", goes down as "block 1,
    // thenChildren", and becomes "block 1, thenChildren 2" for the second block there.
    const std::string at = where + " " + std::to_string(i + 1);
    if (!block.is_object()) return at;
    auto type = block.find("type");
    // The order of these tests matters, since get_ref may only be asked of a string. A type of
    // blanks alone counts as missing.
    if (type == block.end() || !type->is_string() ||
        base::text::TrimSpace(type->get_ref<const std::string&>()).empty()) {
      return at;
    }
    // The block itself has passed, so its own lists are searched, in this order, before the next
    // block; the first hit ends the whole search. A new key that holds blocks must be added here,
    // or the blocks under it go unchecked.
    for (const char* key : {"thenChildren", "elseChildren", "children"}) {
      if (auto nested = block.find(key); nested != block.end()) {
        std::string inner = blockWithoutType(*nested, at + ", " + key);
        if (!inner.empty()) return inner;
      }
    }
  }
  return "";
}

// Checked here so that no block that is no step reaches the service, on
// every road that sends a test's content: a block without a type would
// replace a step with nothing.
base::Status checkTasksAreSteps(const base::json::Value& tasks) {
  // The place opens the message, as in "block 2 has no type: ...", so the caller can find the
  // block in what it passed.
  std::string at = blockWithoutType(tasks, "block");
  if (at.empty()) return base::Ok();
  return Error(at + " has no type: a block without a type is not a step, so nothing was sent");
}

}  // namespace

Result<TestSummary> Client::GetTest(const Context& ctx, std::string_view test_id) const {
  return Call<TestSummary>(*this, ctx, Get("/api/v1/tests/get_test_by_id/%s", test_id));
}

// Both checks come before Call, so a refused test costs no request. The app is checked first, and
// its error hides one about the blocks.
Result<CreateTestResponse> Client::CreateTest(const Context& ctx,
                                              const CreateTestRequest& req) const {
  // Checked here so that no test without an app reaches the service; the
  // caller's record is left as it is.
  if (base::text::TrimSpace(req.app_id).empty()) {
    return Error("a test must be associated with an app: provide an app_id before creating a test");
  }
  TAMSO_TRY(checkTasksAreSteps(req.tasks));
  // Filled by position, so the values must follow the order in which CreateTestRequest declares
  // its members, and a member added at its end stays at its default until it is listed here. The
  // platform goes out as ServicePlatform gives it; app_id was trimmed only for the check and is
  // sent as the caller wrote it.
  CreateTestRequest sent{req.name, ServicePlatform(req.platform), req.tasks, req.app_id,
                         req.org_id};
  return Call<CreateTestResponse>(*this, ctx, Post("/api/v1/tests/create"), std::move(sent));
}

// The test is chosen by TestID in the path. Tasks that are not an array pass the check, so it only
// stops an update that carries blocks with one of them lacking a type.
Result<UpdateTestResponse> Client::UpdateTest(const Context& ctx,
                                              const UpdateTestRequest& req) const {
  TAMSO_TRY(checkTasksAreSteps(req.tasks));
  return Call<UpdateTestResponse>(*this, ctx, Put("/api/v1/tests/update/%s", req.TestID), req);
}

Result<DeleteTestResponse> Client::DeleteTest(const Context& ctx, std::string_view test_id) const {
  return Call<DeleteTestResponse>(*this, ctx, Delete("/api/v1/tests/delete/%s", test_id));
}

Result<DuplicateTestResponse> Client::DuplicateTest(const Context& ctx,
                                                    const DuplicateTestRequest& req) const {
  return Call<DuplicateTestResponse>(*this, ctx, Post("/api/v1/tests/duplicate"), req);
}

Result<TestVersionListResponse> Client::GetTestVersions(const Context& ctx,
                                                        std::string_view test_id) const {
  return Call<TestVersionListResponse>(*this, ctx, Get("/api/v1/tests/%s/versions", test_id));
}

// Call without a type argument gives back a bare Status, so a caller learns only whether the
// restore succeeded. The test is named in the path and the version in the body.
Status Client::RestoreTestVersion(const Context& ctx, std::string_view test_id,
                                  int64_t version) const {
  return Call(*this, ctx, Post("/api/v1/tests/%s/restore", test_id),
              TestRestoreVersionRequest{version});
}

Status Client::UpdateDeviceTarget(const Context& ctx, std::string_view test_id,
                                  std::string_view device_model, std::string_view os_version,
                                  std::string_view orientation) const {
  // Starts as an object, so that the body is {} when all three arguments are empty; the request is
  // sent even then. An empty argument leaves its key out: "m1", "" and "portrait" give
  // {"device_model":"m1","orientation":"portrait"}. An empty string therefore cannot be used to
  // send an empty value.
  JSON body = JSON::object();
  if (!device_model.empty()) body["device_model"] = device_model;
  if (!os_version.empty()) body["os_version"] = os_version;
  if (!orientation.empty()) body["orientation"] = orientation;
  return Call(*this, ctx, Patch("/api/v1/tests/%s/device-target", test_id), std::move(body));
}

namespace {

// The body of the run configuration's replacement.
struct runConfigUpdate {
  base::json::Object run_config;
  int64_t expected_version = 0;
};
// Only expected_version is left out when empty. An empty configuration gives {"run_config":{}}
// with version 0 and {"run_config":{},"expected_version":7} with version 7. With kOmitEmpty on
// run_config as well, an emptied configuration would vanish from the body.
TAMSO_JSON_RECORD(runConfigUpdate) {
  field("run_config", &Self::run_config);
  field("expected_version", &Self::expected_version, kOmitEmpty);
}

}  // namespace

// The whole configuration in the update's body: an emptied one is sent as an
// empty object, so that clearing the last field reaches the service (the
// update record leaves empty members out).
Status Client::ReplaceTestRunConfig(const Context& ctx, std::string_view test_id,
                                    const base::json::Object& run_config,
                                    int64_t expected_version) const {
  // The same address as UpdateTest, but this body has no tasks, so there are no blocks to check
  // first.
  return Call(*this, ctx, Put("/api/v1/tests/update/%s", test_id),
              runConfigUpdate{run_config, expected_version});
}

Result<CLITestListWithTagsResponse> Client::ListOrgTestsWithTags(const Context& ctx, int limit,
                                                                 int offset) const {
  // Values out of range are replaced, not refused: limit -1 and offset -5 ask for
  // limit=150&offset=0. A large limit is passed on as it is, and each call reads one page.
  if (limit <= 0) limit = 150;
  if (offset < 0) offset = 0;
  return Call<CLITestListWithTagsResponse>(
      *this, ctx, Get("/api/v1/tests/get_tests?limit=%d&offset=%d", limit, offset));
}

Result<ValidateYAMLResponse> Client::ValidateYAML(const Context& ctx,
                                                  const ValidateYAMLRequest& req) const {
  return Call<ValidateYAMLResponse>(*this, ctx, Post("/api/v1/tests/yaml/validate-yaml"), req);
}

Result<CreateTestFromBlocksResponse> Client::CreateTestFromBlocks(
    const Context& ctx, const CreateTestFromBlocksRequest& req) const {
  return Call<CreateTestFromBlocksResponse>(*this, ctx, Post("/api/v1/tests/yaml/from-blocks"),
                                            req);
}

Result<CompileRecordingStartResponse> Client::StartRecordingCompile(
    const Context& ctx, const CompileRecordingRequest& req) const {
  return Call<CompileRecordingStartResponse>(*this, ctx, Post("/api/v1/recordings/compile"), req);
}

// One read of the job's status with no waiting in it; a caller that wants the end of a compile has
// to repeat the call.
Result<CompileRecordingStatusResponse> Client::GetRecordingCompileStatus(
    const Context& ctx, std::string_view job_id) const {
  return Call<CompileRecordingStatusResponse>(*this, ctx,
                                              Get("/api/v1/recordings/compile/%s", job_id));
}

// --- Tags ---

Result<CLITagListResponse> Client::ListTags(const Context& ctx) const {
  // One answer without a total: each tag is kept once.
  CLITagListResponse listed =
      TAMSO_TRY(Call<CLITagListResponse>(*this, ctx, Get("/api/v1/tests/tags")));
  // Entries are the same tag when their ids match, whatever their other fields hold. The declared
  // return type makes the key a view into the tag; with a deduced one the lambda would return its
  // own copy of the id.
  listed.tags = OnceEach(std::move(listed.tags),
                         [](const CLITagResponse& t) -> std::string_view { return t.id; });
  return listed;
}

Result<CLITagResponse> Client::CreateTag(const Context& ctx, const CLICreateTagRequest& req) const {
  return Call<CLITagResponse>(*this, ctx, Post("/api/v1/tests/tags"), req);
}

Result<CLITagResponse> Client::UpdateTag(const Context& ctx, std::string_view tag_id,
                                         const CLIUpdateTagRequest& req) const {
  return Call<CLITagResponse>(*this, ctx, Patch("/api/v1/tests/tags/%s", tag_id), req);
}

Status Client::DeleteTag(const Context& ctx, std::string_view tag_id) const {
  return Call(*this, ctx, Delete("/api/v1/tests/tags/%s", tag_id));
}

// The answer is read as a bare array, whereas ListTags reads a record with the tags inside.
// Repeats are not removed here.
Result<std::vector<CLITagResponse>> Client::GetTestTags(const Context& ctx,
                                                        std::string_view test_id) const {
  return Call<std::vector<CLITagResponse>>(*this, ctx, Get("/api/v1/tests/tags/tests/%s", test_id));
}

Result<CLISyncTagsResponse> Client::SyncTestTags(const Context& ctx, std::string_view test_id,
                                                 const CLISyncTagsRequest& req) const {
  return Call<CLISyncTagsResponse>(*this, ctx, Post("/api/v1/tests/tags/tests/%s/sync", test_id),
                                   req);
}

// The path names no test, unlike that of SyncTestTags, so the tests meant have to stand in req.
Result<CLIBulkSyncTagsResponse> Client::BulkSyncTestTags(const Context& ctx,
                                                         const CLIBulkSyncTagsRequest& req) const {
  return Call<CLIBulkSyncTagsResponse>(*this, ctx, Post("/api/v1/tests/tags/tests/bulk-sync"), req);
}

// --- Custom variables and launch attachments ---

Result<CustomVariablesResponse> Client::ListCustomVariables(const Context& ctx,
                                                            std::string_view test_id) const {
  // The custom variable calls name the test test_uid, except CheckCustomVariableExists, which uses
  // test_id as the launch attachments do. Keep each address's own spelling when copying a call.
  return Call<CustomVariablesResponse>(
      *this, ctx, Get("/api/v1/variables/custom/read_variables?test_uid=%s", test_id));
}

Result<CustomVariableResponse> Client::AddCustomVariable(const Context& ctx,
                                                         std::string_view test_id,
                                                         std::string_view name,
                                                         std::string_view value) const {
  return Call<CustomVariableResponse>(
      *this, ctx, Post("/api/v1/variables/custom/add"),
      JSON{{"test_uid", test_id}, {"variable_name", name}, {"variable_value", value}});
}

// The variable's id travels in the body here, while RenameCustomVariable puts it in the path and
// sends only the test and the new name.
Status Client::UpdateCustomVariableValue(const Context& ctx, std::string_view test_id,
                                         std::string_view variable_id,
                                         std::string_view new_value) const {
  return Call(*this, ctx, Put("/api/v1/variables/custom/update_value"),
              JSON{{"test_uid", test_id}, {"variable_id", variable_id}, {"new_value", new_value}});
}

Status Client::RenameCustomVariable(const Context& ctx, std::string_view test_id,
                                    std::string_view variable_id, std::string_view new_name) const {
  return Call(*this, ctx, Put("/api/v1/variables/custom/update/%s", variable_id),
              JSON{{"test_uid", test_id}, {"variable_name", new_name}});
}

// Picks the variable by its name, where the value update and the rename take its id.
Status Client::DeleteCustomVariable(const Context& ctx, std::string_view test_id,
                                    std::string_view name) const {
  return Call(
      *this, ctx,
      Delete("/api/v1/variables/custom/delete?test_uid=%s&variable_name=%s", test_id, name));
}

// Only the test is given, so nothing narrows the deletion to single variables.
Status Client::DeleteAllCustomVariables(const Context& ctx, std::string_view test_id) const {
  return Call(*this, ctx, Delete("/api/v1/variables/custom/delete_all?test_uid=%s", test_id));
}

Result<CheckVariableExistsResponse> Client::CheckCustomVariableExists(const Context& ctx,
                                                                      std::string_view test_id,
                                                                      std::string_view name) const {
  return Call<CheckVariableExistsResponse>(
      *this, ctx,
      Get("/api/v1/variables/custom/check_exists?test_id=%s&variable_name=%s", test_id, name));
}

Result<OrgLaunchVariablesResponse> Client::ListTestLaunchEnvVarAttachments(
    const Context& ctx, std::string_view test_id) const {
  return Call<OrgLaunchVariablesResponse>(
      *this, ctx, Get("/api/v1/variables/org_launch_env/test-attachments?test_id=%s", test_id));
}

Result<OrgLaunchVariablesResponse> Client::ReplaceTestLaunchEnvVarAttachments(
    const Context& ctx, std::string_view test_id,
    const std::vector<std::string>* launch_variable_ids) const {
  // A null pointer and an empty list stay distinct in the body: the first sends
  // "env_var_ids":null, the second "env_var_ids":[], and a list of "a" and "b" sends ["a","b"].
  // The key is present in each case. The ids are copied, so the caller's list is left as it was.
  JSON ids = launch_variable_ids ? JSON(*launch_variable_ids) : JSON(nullptr);
  return Call<OrgLaunchVariablesResponse>(
      *this, ctx, Put("/api/v1/variables/org_launch_env/test-attachments"),
      JSON{{"test_id", test_id}, {"env_var_ids", std::move(ids)}});
}

}  // namespace tamso::api
