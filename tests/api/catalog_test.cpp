// Every catalogue operation against the stand-in: what it sends (method,
// path with query, body) and how it decodes a sample answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "api/api_env.h"
#include "api/client.h"
#include "base/json/codec.h"
#include "support/fake_service.h"

namespace tamso::api {
namespace {

using base::Context;
using harness::FakeService;
using harness::RecordedRequest;
using harness::Reply;
using testing::CleanEnv;
using testing::RecordingClock;
using Json = nlohmann::json;

constexpr std::string_view kUUID = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";

// The result as JSON text, "ok" for a bare success, "error: ..." for a failure.
template <class T>
std::string Show(const base::Result<T>& r) {
  if (!r.ok()) return "error: " + r.error().text();
  if constexpr (std::is_void_v<T>) {
    return "ok";
  } else {
    return base::json::Encode(*r).value();
  }
}

// Every key of want is in got with a matching value; lists match element by
// element and must have the same length.
bool Contains(const Json& got, const Json& want, std::string path, std::string* why) {
  if (want.is_object()) {
    if (!got.is_object()) return *why = path + " is not an object", false;
    for (const auto& [k, v] : want.items()) {
      if (!got.contains(k)) return *why = path + "." + k + " is missing", false;
      if (!Contains(got[k], v, path + "." + k, why)) return false;
    }
    return true;
  }
  if (want.is_array()) {
    if (!got.is_array() || got.size() != want.size()) {
      return *why = path + " is not a list of " + std::to_string(want.size()), false;
    }
    for (size_t i = 0; i < want.size(); ++i) {
      if (!Contains(got[i], want[i], path + "[" + std::to_string(i) + "]", why)) return false;
    }
    return true;
  }
  if (want.is_number() && got.is_number() && want.get<double>() == got.get<double>()) return true;
  if (got == want) return true;
  return *why = path + " is " + got.dump() + ", not " + want.dump(), false;
}

struct Row {
  std::string name;
  std::function<std::string(const Client&, const Context&)> call;
  std::string method;
  std::string target;   // path and query as sent
  std::string body;     // exactly as sent; empty for none
  std::string answer;   // the stand-in's answer (200); empty for an empty body
  std::string decoded;  // what the result holds (see Contains); empty: the answer; "ok"
  bool once = false;    // single try
};

// A proxied answer as {"status":..., "body":...}.
std::string ShowProxy(const base::Result<Client::ProxyResult>& r) {
  if (!r.ok()) return "error: " + r.error().text();
  return Json{{"status", r->status}, {"body", r->body}}.dump();
}

#define OP(expr) [](const Client& c, const Context& ctx) { return Show(expr); }

std::vector<Row> Rows() {
  const std::string U(kUUID);
  return {
      // Listings.
      {"ListOrgTests", OP(c.ListOrgTests(ctx, 0, -5)), "GET",
       "/api/v1/tests/get_simple_tests?limit=100&offset=0", "",
       R"({"tests":[{"id":"t1","name":"Login","platform":"iOS","app_id":"a1",)"
       R"("tags":[{"id":"g1","name":"smoke","color":"red"}]}],"count":1})"},
      {"ListAllOrgTests", OP(c.ListAllOrgTests(ctx, 1000)), "GET",
       "/api/v1/tests/get_simple_tests?limit=500&offset=0", "",
       R"({"tests":[{"id":"t1","name":"Login","platform":"iOS"}],"count":1})",
       R"([{"id":"t1","name":"Login","platform":"iOS"}])"},
      {"ListApps", OP(c.ListApps(ctx, "IOS", 0, 250)), "GET",
       "/api/v1/apps/?page=1&page_size=100&platform=iOS", "",
       R"({"items":[{"id":"a1","name":"Shop","platform":"iOS","latest_version":"2.0",)"
       R"("versions_count":4}],"total":1,"page":1,"page_size":100,"total_pages":1,)"
       R"("has_next":false,"has_previous":false})"},
      {"SearchApps", OP(c.SearchApps(ctx, "  shop app ", "Web", 0)), "GET",
       "/api/v1/apps/?page=1&page_size=50&platform=Web&search=shop+app", "",
       R"({"items":[{"id":"a1","name":"shop app","platform":"Web","versions_count":0}],)"
       R"("total":1,"has_next":false})"},
      {"ListAllApps", OP(c.ListAllApps(ctx, "android", 0)), "GET",
       "/api/v1/apps/?page=1&page_size=100&platform=Android", "",
       R"({"items":[{"id":"a1","name":"Shop","platform":"Android","latest_version":"1.0",)"
       R"("versions_count":1}],"has_next":false})",
       R"([{"id":"a1","name":"Shop","latest_version":"1.0","versions_count":1}])"},
      {"ListWorkflowsPage", OP(c.ListWorkflowsPage(ctx, 0, -1)), "GET",
       "/api/v1/workflows/get_with_last_status?limit=200&offset=0&history_limit=1", "",
       R"({"data":[{"id":"w1","name":"Nightly","test_count":3,)"
       R"("last_execution":{"status":"passed","duration":12.5,"id":"r1"}}],)"
       R"("count":1,"has_more":false,"limit":200,"offset":0,"total_count":1})"},
      {"ListWorkflows", OP(c.ListWorkflows(ctx)), "GET",
       "/api/v1/workflows/get_with_last_status?limit=200&offset=0&history_limit=1", "",
       R"({"data":[{"id":"w1","name":"Nightly","test_count":3}],"count":1})"},
      {"ListAllWorkflows", OP(c.ListAllWorkflows(ctx, 0)), "GET",
       "/api/v1/workflows/get_with_last_status?limit=200&offset=0&history_limit=1", "",
       R"({"data":[{"id":"w1","name":"Nightly","test_count":3}],"count":1})",
       R"([{"id":"w1","name":"Nightly","test_count":3}])"},
      {"ListWorkflowsBounded", OP(c.ListWorkflowsBounded(ctx, 0, 50)), "GET",
       "/api/v1/workflows/get_with_last_status?limit=50&offset=0&history_limit=1", "",
       R"({"data":[{"id":"w1","name":"Nightly","test_count":3}],"total_count":1})",
       R"([{"id":"w1","name":"Nightly"}])"},
      {"ListBuildVersionsPage", OP(c.ListBuildVersionsPage(ctx, "a 1/x", 0, 0)), "GET",
       "/api/v1/apps/a%201%2Fx/builds?page=1&page_size=20", "",
       R"({"items":null,"total":0,"page":1,"page_size":20,"total_pages":0,"has_next":false})",
       R"({"items":[],"total":0,"page":1,"page_size":20})"},
      {"ListBuildVersions", OP(c.ListBuildVersions(ctx, "a1")), "GET",
       "/api/v1/apps/a1/builds?page=1&page_size=20", "",
       R"({"items":[{"id":"b1","version":"1.0","uploaded_at":"2026-01-01T00:00:00Z",)"
       R"("package_name":"com.shop","is_current":true,"metadata":{"abi":"arm64"}}],"total":1})",
       R"([{"id":"b1","version":"1.0","package_name":"com.shop","is_current":true,)"
       R"("metadata":{"abi":"arm64"}}])"},

      // Executions, run status and run history.
      {"ExecuteTest", OP(c.ExecuteTest(ctx, ExecuteTestRequest{.test_id = "t1"})), "POST",
       "/api/v1/execution/api/execute_test_id_async", R"({"test_id":"t1"})",
       R"({"id":"task-9","status":"queued","message":"started"})",
       R"({"id":"task-9","task_id":"task-9","status":"queued"})"},
      {"ExecuteWorkflow",
       OP(c.ExecuteWorkflow(ctx, ExecuteWorkflowRequest{
                                     .workflow_id = "w1",
                                     .build_config = WorkflowAppConfig{
                                         .ios_build = PlatformApp{
                                             .app_id = base::UUID::Parse(kUUID).value()}}})),
       "POST", "/api/v1/workflow-executions",
       R"({"workflow_id":"w1","build_config":{"ios_build":{"app_id":")" + U + R"("}}})",
       R"({"task_id":"wt-1"})"},
      {"GetTestStatus", OP(c.GetTestStatus(ctx, "task 1")), "GET",
       "/api/v1/tests/get_test_execution_task?task_id=task+1", "",
       R"({"id":"task 1","test_id":"t1","status":"running","progress":0.5,)"
       R"("current_step":"tap","current_step_index":2,"total_steps":5,"steps_completed":2,)"
       R"("success":false,"execution_time_seconds":1.25})"},
      {"CancelTest", OP(c.CancelTest(ctx, "k1")), "POST",
       "/api/v1/execution/tests/status/cancel/k1", "",
       R"({"message":"cancelled","status":"cancelled","success":true,"task_id":"k1"})"},
      {"CancelWorkflow", OP(c.CancelWorkflow(ctx, "k2")), "POST",
       "/api/v1/workflows/status/cancel/k2", "",
       R"({"message":"cancelled","success":true,"task_id":"k2"})"},
      {"GetWorkflowStatus", OP(c.GetWorkflowStatus(ctx, "k3")), "GET",
       "/api/v1/workflows/status/k3", "",
       R"({"execution_id":"e1","workflow_id":"w1","status":"running","progress":40,)"
       R"("completed_tests":2,"total_tests":5,"passed_tests":2,"failed_tests":0})",
       "", true},
      {"GetWorkflowHistory", OP(c.GetWorkflowHistory(ctx, "w1", 0, 0)), "GET",
       "/api/v1/workflows/status/history/w1?limit=0&offset=0", "",
       R"({"workflow_id":"w1","executions":[{"workflow_id":"w1","status":"passed"}],)"
       R"("total_count":1,"success_rate":1,"average_duration":30.5})",
       "", true},
      {"GetWorkflowUnifiedReport", OP(c.GetWorkflowUnifiedReport(ctx, "wt-1")), "POST",
       "/api/v1/workflows/share/unified-report", R"({"workflow_task_id":"wt-1"})",
       R"({"workflow_task":{"task_id":"wt-1","task_ids":["c1"],"success":true},)"
       R"("workflow_detail":{"id":"w1","tests":["t1"]},"test_info":[{"id":"t1"}],)"
       R"("child_tasks":[{"task_id":"c1","success":true,"steps_completed":3}]})",
       "", true},
      {"GetTestEnhancedHistory", OP(c.GetTestEnhancedHistory(ctx, "t1", 0, -1)), "GET",
       "/api/v1/tests/get_test_enhanced_history?test_id=t1&limit=10&offset=0", "",
       R"({"items":[{"id":"h1","test_uid":"t1","execution_time":"2026-01-01T00:00:00Z",)"
       R"("status":"passed","duration":null,"enhanced_task":{"id":"k1","test_id":"t1",)"
       R"("success":null,"progress":1,"steps_completed":3,"total_steps":3,"status":"done"},)"
       R"("has_report":true}],"total_count":1,"requested_count":10,"found_count":1})"},

      // Tests and versions.
      {"GetTest", OP(c.GetTest(ctx, "a/b c")), "GET", "/api/v1/tests/get_test_by_id/a%2Fb%20c",
       "",
       R"({"id":"t1","name":"Login","platform":"iOS","tasks":[{"step":"tap"}],"version":3,)"
       R"("mobile_targets":[{"device_model":"iPhone 15","os_version":"17"}],)"
       R"("run_config":{"fail_fast":true}})"},
      {"CreateTest",
       OP(c.CreateTest(ctx, CreateTestRequest{.name = "Login",
                                              .platform = "IOS",
                                              .tasks = Json::array({"tap"}),
                                              .app_id = "a1"})),
       "POST", "/api/v1/tests/create",
       R"({"name":"Login","platform":"iOS","tasks":["tap"],"app_id":"a1"})",
       R"({"id":"t1","version":1,"name":"Login"})"},
      {"UpdateTest",
       OP(c.UpdateTest(ctx, UpdateTestRequest{.name = "New", .TestID = "t 1"})), "PUT",
       "/api/v1/tests/update/t%201", R"({"name":"New"})", R"({"id":"t 1","version":4})"},
      {"DeleteTest", OP(c.DeleteTest(ctx, "t1")), "DELETE", "/api/v1/tests/delete/t1", "",
       R"({"id":"t1","message":"deleted"})"},
      {"DuplicateTest",
       OP(c.DuplicateTest(ctx, DuplicateTestRequest{.new_name = "Copy",
                                                    .test_id = base::UUID::Parse(kUUID).value()})),
       "POST", "/api/v1/tests/duplicate", R"({"new_name":"Copy","test_id":")" + U + R"("})",
       R"({"message":"ok","name":"Copy","platform":"iOS","success":true,"tags_copied":2,)"
       R"("test_id":")" +
           U + R"("})"},
      {"GetTestVersions", OP(c.GetTestVersions(ctx, "t1")), "GET", "/api/v1/tests/t1/versions",
       "",
       R"({"total":1,"versions":[{"created_at":"2026-01-02T03:04:05Z","id":")" + U +
           R"(","tasks":[],"test_id":")" + U + R"(","version":2}]})"},
      {"RestoreTestVersion", OP(c.RestoreTestVersion(ctx, "t1", 2)), "POST",
       "/api/v1/tests/t1/restore", R"({"version":2})", R"({"message":"restored"})", "ok"},
      {"UpdateDeviceTarget", OP(c.UpdateDeviceTarget(ctx, "t1", "", "", "landscape")), "PATCH",
       "/api/v1/tests/t1/device-target", R"({"orientation":"landscape"})", "", "ok"},
      {"UpdateDeviceTarget all", OP(c.UpdateDeviceTarget(ctx, "t1", "Pixel 8", "14", "")),
       "PATCH", "/api/v1/tests/t1/device-target", R"({"device_model":"Pixel 8","os_version":"14"})",
       "", "ok"},
      {"ListOrgTestsWithTags", OP(c.ListOrgTestsWithTags(ctx, 0, 0)), "GET",
       "/api/v1/tests/get_tests?limit=150&offset=0", "",
       R"({"tests":[{"id":"t1","name":"Login","platform":"iOS","tags":[{"id":"g1","name":"s"}]}],)"
       R"("count":1})"},
      {"ValidateYAML", OP(c.ValidateYAML(ctx, ValidateYAMLRequest{.yaml_content = "a: 1"})),
       "POST", "/api/v1/tests/yaml/validate-yaml", R"({"yaml_content":"a: 1"})",
       R"({"is_valid":false,"validation_type":"full","errors":1,"warnings":0,)"
       R"("messages":[{"severity":"error","message":"bad","line":3,"suggestion":"fix"}]})"},
      {"CreateTestFromBlocks",
       OP(c.CreateTestFromBlocks(
           ctx, CreateTestFromBlocksRequest{.blocks = std::vector<base::json::Object>{{{"type", "tap"}}},
 .metadata = base::json::Object{{"name", "x"}}})),
       "POST", "/api/v1/tests/yaml/from-blocks",
       R"({"blocks":[{"type":"tap"}],"metadata":{"name":"x"}})",
       R"({"success":true,"test_id":"t2","blocks_count":1,"generated_ids":["b1"]})"},
      {"StartRecordingCompile",
       OP(c.StartRecordingCompile(
           ctx, CompileRecordingRequest{.interval_start = 0,
                                        .source_id = "s1",
                                        .source_type = CompileSourceType(CompileSourceType::Session)})),
       "POST", "/api/v1/recordings/compile",
       R"({"interval_start":0,"source_id":"s1","source_type":"session"})",
       R"({"job_id":"j1","status":"queued"})"},
      {"GetRecordingCompileStatus", OP(c.GetRecordingCompileStatus(ctx, "j1")), "GET",
       "/api/v1/recordings/compile/j1", "",
       R"({"job_id":"j1","status":"done","progress":{"stage":"done","completed_chunks":2},)"
       R"("result":{"yaml":"steps: []","compiled_steps":[{"step_description":"Tap",)"
       R"("step_type":"tap","source_action_ranges":[{"end":2,"start":1}]}]}})"},

      // Tags.
      {"ListTags", OP(c.ListTags(ctx)), "GET", "/api/v1/tests/tags", "",
       R"({"tags":[{"id":"g1","name":"smoke","test_count":3}]})"},
      {"CreateTag", OP(c.CreateTag(ctx, CLICreateTagRequest{.name = "smoke", .color = "red"})),
       "POST", "/api/v1/tests/tags", R"({"name":"smoke","color":"red"})",
       R"({"id":"g1","name":"smoke","color":"red"})"},
      {"UpdateTag", OP(c.UpdateTag(ctx, "g1", CLIUpdateTagRequest{.description = ""})), "PATCH",
       "/api/v1/tests/tags/g1", R"({"description":""})", R"({"id":"g1","name":"smoke"})"},
      {"DeleteTag", OP(c.DeleteTag(ctx, "g1")), "DELETE", "/api/v1/tests/tags/g1", "", "", "ok"},
      {"GetTestTags", OP(c.GetTestTags(ctx, "t1")), "GET", "/api/v1/tests/tags/tests/t1", "",
       R"([{"id":"g1","name":"smoke"},{"id":"g2","name":"fast","color":"blue"}])"},
      {"GetTestTags none", OP(c.GetTestTags(ctx, "t2")), "GET", "/api/v1/tests/tags/tests/t2",
       "", "[]"},
      {"SyncTestTags",
       OP(c.SyncTestTags(ctx, "t1", CLISyncTagsRequest{.tag_names = std::vector<std::string>{"smoke", "new"}})), "POST",
       "/api/v1/tests/tags/tests/t1/sync", R"({"tag_names":["smoke","new"]})",
       R"({"test_id":"t1","tags":[{"id":"g2","name":"new","created":true}]})"},
      {"BulkSyncTestTags",
       OP(c.BulkSyncTestTags(
           ctx, CLIBulkSyncTagsRequest{.test_ids = std::vector<std::string>{"t1", "t2"}, .tags_to_add = {"smoke"}})),
       "POST", "/api/v1/tests/tags/tests/bulk-sync",
       R"({"test_ids":["t1","t2"],"tags_to_add":["smoke"]})",
       R"({"results":[{"test_id":"t1","success":true},)"
       R"({"test_id":"t2","success":false,"error":"gone"}],"success_count":1,"error_count":1})"},

      // Custom variables and launch attachments.
      {"ListCustomVariables", OP(c.ListCustomVariables(ctx, "t1")), "GET",
       "/api/v1/variables/custom/read_variables?test_uid=t1", "",
       R"({"message":"ok","result":[{"id":"v1","test_uid":"t1","variable_name":"USER",)"
       R"("variable_value":"bob"}]})"},
      {"AddCustomVariable", OP(c.AddCustomVariable(ctx, "t1", "USER", "bob")), "POST",
       "/api/v1/variables/custom/add",
       R"({"test_uid":"t1","variable_name":"USER","variable_value":"bob"})",
       R"({"message":"ok","result":{"id":"v1","test_uid":"t1","variable_name":"USER",)"
       R"("variable_value":"bob"}})"},
      {"UpdateCustomVariableValue", OP(c.UpdateCustomVariableValue(ctx, "t1", "v1", "alice")),
       "PUT", "/api/v1/variables/custom/update_value",
       R"({"test_uid":"t1","variable_id":"v1","new_value":"alice"})", "", "ok"},
      {"RenameCustomVariable", OP(c.RenameCustomVariable(ctx, "t1", "v 1", "LOGIN")), "PUT",
       "/api/v1/variables/custom/update/v%201", R"({"test_uid":"t1","variable_name":"LOGIN"})",
       "", "ok"},
      {"DeleteCustomVariable", OP(c.DeleteCustomVariable(ctx, "t1", "my var&x")), "DELETE",
       "/api/v1/variables/custom/delete?test_uid=t1&variable_name=my+var%26x", "", "", "ok"},
      {"DeleteAllCustomVariables", OP(c.DeleteAllCustomVariables(ctx, "t1")), "DELETE",
       "/api/v1/variables/custom/delete_all?test_uid=t1", "", "", "ok"},
      {"CheckCustomVariableExists", OP(c.CheckCustomVariableExists(ctx, "t1", "my var&x")),
       "GET", "/api/v1/variables/custom/check_exists?test_id=t1&variable_name=my+var%26x", "",
       R"({"exists":true,"variable_name":"my var&x","variable_value":"1"})"},
      {"ListTestLaunchEnvVarAttachments", OP(c.ListTestLaunchEnvVarAttachments(ctx, "t1")), "GET",
       "/api/v1/variables/org_launch_env/test-attachments?test_id=t1", "",
       R"({"message":"ok","result":[{"id":"e1","key":"API","kind":"key_value",)"
       R"("is_secret":false}]})"},
      {"ReplaceTestLaunchEnvVarAttachments",
       [](const Client& c, const Context& ctx) {
         std::vector<std::string> ids{"e1", "e2"};
         return Show(c.ReplaceTestLaunchEnvVarAttachments(ctx, "t1", &ids));
       },
       "PUT", "/api/v1/variables/org_launch_env/test-attachments",
       R"({"test_id":"t1","env_var_ids":["e1","e2"]})",
       R"({"message":"ok","result":[{"id":"e1","key":"A"},{"id":"e2","key":"B"}]})"},
      {"ReplaceTestLaunchEnvVarAttachments unset",
       OP(c.ReplaceTestLaunchEnvVarAttachments(ctx, "t1", nullptr)), "PUT",
       "/api/v1/variables/org_launch_env/test-attachments", R"({"test_id":"t1","env_var_ids":null})",
       R"({"message":"ok","result":[]})"},

      // Workflows and their settings.
      {"CreateWorkflow",
       OP(c.CreateWorkflow(ctx, CLICreateWorkflowRequest{.name = "Nightly",
                                                         .tests = std::vector<std::string>{"t1"},
                                                         .owner = "me"})),
       "POST", "/api/v1/workflows/create",
       R"({"name":"Nightly","tests":["t1"],"schedule":"","owner":"me"})",
       R"({"data":{"id":"w1","name":"Nightly"}})"},
      {"GetWorkflow", OP(c.GetWorkflow(ctx, "w 1")), "GET",
       "/api/v1/workflows/get_workflow_info?workflow_id=w+1", "",
       R"({"id":"w 1","name":"Nightly","tests":["t1"],"location_config":{"lat":1},)"
       R"("override_location":true,"run_config":{"parallelism":2}})"},
      {"GetWorkflowInfo", OP(c.GetWorkflowInfo(ctx, "w1")), "GET", "/api/v1/workflows/get_info/w1",
       "",
       R"({"data":{"id":"w1","name":"Nightly","test_info":[{"id":"t1","name":"Login",)"
       R"("platform":"iOS","last_status":"passed","last_duration":3.5}]}})",
       R"({"id":"w1","name":"Nightly","test_info":[{"id":"t1","last_status":"passed",)"
       R"("last_duration":3.5}]})"},
      {"GetWorkflowInfo without data", OP(c.GetWorkflowInfo(ctx, "w2")), "GET",
       "/api/v1/workflows/get_info/w2", "", R"({"id":"w2"})", R"({"id":"","test_info":[]})"},
      {"DeleteWorkflow", OP(c.DeleteWorkflow(ctx, "w1")), "DELETE",
       "/api/v1/workflows/delete/w1", "",
       R"({"data":{"id":"w1","name":"Nightly","deleted":true,"override_run_config":false,)"
       R"("owner":"me","schedule":"","created_at":"2026-01-01T00:00:00Z",)"
       R"("run_config":{"fail_fast":true,"cache_retry_mode":"auto"}},"message":"deleted"})",
       R"({"id":"w1","message":"deleted"})"},
      {"UpdateWorkflowName", OP(c.UpdateWorkflowName(ctx, "w1", "Weekly")), "PUT",
       "/api/v1/workflows/update_name/w1", R"({"name":"Weekly"})", "", "ok"},
      {"UpdateWorkflowLocationConfig unset",
       OP(c.UpdateWorkflowLocationConfig(ctx, "w1", nullptr, false)), "PUT",
       "/api/v1/workflows/update_location_config/w1",
       R"({"location_config":null,"override_location":false})", "", "ok"},
      {"UpdateWorkflowLocationConfig",
       [](const Client& c, const Context& ctx) {
         base::json::Object loc{{"latitude", 1.5}, {"longitude", -2}};
         return Show(c.UpdateWorkflowLocationConfig(ctx, "w1", &loc, true));
       },
       "PUT", "/api/v1/workflows/update_location_config/w1",
       R"({"location_config":{"latitude":1.5,"longitude":-2},"override_location":true})", "",
       "ok"},
      {"UpdateWorkflowBuildConfig",
       [](const Client& c, const Context& ctx) {
         base::json::Object build{{"ios_build", Json{{"app_id", "a1"}}}};
         return Show(c.UpdateWorkflowBuildConfig(ctx, "w1", &build, true));
       },
       "PUT", "/api/v1/workflows/update_build_config/w1",
       R"({"build_config":{"ios_build":{"app_id":"a1"}},"override_build_config":true})", "",
       "ok"},
      {"UpdateWorkflowRunConfig empty",
       [](const Client& c, const Context& ctx) {
         WorkflowRunConfig cfg;
         return Show(c.UpdateWorkflowRunConfig(ctx, "w1", &cfg));
       },
       "PUT", "/api/v1/workflows/update_run_config/w1", "{}", "", "ok"},
      {"UpdateWorkflowRunConfig",
       [](const Client& c, const Context& ctx) {
         WorkflowRunConfig cfg{.parallelism = 2, .max_retries = 1};
         return Show(c.UpdateWorkflowRunConfig(ctx, "w1", &cfg));
       },
       "PUT", "/api/v1/workflows/update_run_config/w1", R"({"parallelism":2,"max_retries":1})",
       "", "ok"},
      {"UpdateWorkflowRunConfig unset", OP(c.UpdateWorkflowRunConfig(ctx, "w1", nullptr)), "PUT",
       "/api/v1/workflows/update_run_config/w1", "null", "", "ok"},
      {"GetWorkflowTestsWithPolicy", OP(c.GetWorkflowTestsWithPolicy(ctx, "w1")), "GET",
       "/api/v1/workflows/workflow/w1/tests", "",
       R"({"data":[{"id":"wt1","test_id":"t1","test_name":"Login",)"
       R"("failure_policy":"ignore_failure"}]})",
       R"([{"id":"wt1","test_id":"t1","test_name":"Login","failure_policy":"ignore_failure"}])"},
      {"UpdateWorkflowTestFailurePolicy",
       OP(c.UpdateWorkflowTestFailurePolicy(ctx, "wt1", "fail_workflow")), "PATCH",
       "/api/v1/workflows/workflow-tests/wt1", R"({"failure_policy":"fail_workflow"})", "", "ok"},
      {"UpdateWorkflowTests empty",
       [](const Client& c, const Context& ctx) {
         std::vector<std::string> none;
         return Show(c.UpdateWorkflowTests(ctx, "w1", &none));
       },
       "PUT", "/api/v1/workflows/update_tests/w1", "[]", "", "ok"},
      {"UpdateWorkflowTests",
       [](const Client& c, const Context& ctx) {
         std::vector<std::string> ids{"t2", "t1"};
         return Show(c.UpdateWorkflowTests(ctx, "w1", &ids));
       },
       "PUT", "/api/v1/workflows/update_tests/w1", R"(["t2","t1"])", "", "ok"},

      // Apps and build versions.
      {"GetApp", OP(c.GetApp(ctx, "a1")), "GET", "/api/v1/apps/a1", "",
       R"({"id":"a1","name":"Shop","platform":"iOS","current_version":"2.0",)"
       R"("latest_version":"2.0","versions_count":4})"},
      {"CreateApp",
       OP(c.CreateApp(ctx, CreateAppRequest{.name = "Shop", .platform = "ANDROID"})), "POST",
       "/api/v1/apps/", R"({"name":"Shop","platform":"Android"})",
       R"({"id":"a2","name":"Shop","platform":"Android"})"},
      {"DeleteApp", OP(c.DeleteApp(ctx, "a1")), "DELETE", "/api/v1/apps/a1", "",
       R"({"message":"deleted","detached_tests":2})"},
      {"FindDevClientBuilds", OP(c.FindDevClientBuilds(ctx, "ios")), "GET",
       "/api/v1/apps/?page=1&page_size=100&platform=iOS", "",
       R"({"items":[{"id":"a1","name":"Shop DEV","latest_version":"1","versions_count":1},)"
       R"({"id":"a2","name":"Shop","latest_version":"1","versions_count":1},)"
       R"({"id":"a3","name":"Development client","latest_version":"1","versions_count":1}],)"
       R"("has_next":true})",
       R"([{"id":"a1"},{"id":"a3"}])"},
      {"GetLatestBuildVersion", OP(c.GetLatestBuildVersion(ctx, "a1")), "GET",
       "/api/v1/apps/a1/builds?page=1&page_size=20", "",
       R"({"items":[{"id":"b2","version":"2.0","uploaded_at":"u2"},)"
       R"({"id":"b1","version":"1.0","uploaded_at":"u1"}],"total":2})",
       R"({"id":"b2","version":"2.0","uploaded_at":"u2"})"},
      {"GetLatestBuildVersion none", OP(c.GetLatestBuildVersion(ctx, "a2")), "GET",
       "/api/v1/apps/a2/builds?page=1&page_size=20", "", R"({"items":[],"total":0})", "null"},
      {"GetBuildVersionDownloadURL", OP(c.GetBuildVersionDownloadURL(ctx, "b1")), "GET",
       "/api/v1/apps/builds/b1?include_download_url=true", "",
       R"({"id":"b1","app_id":"a1","version":"1.0","download_url":"https://storage/b1",)"
       R"("metadata":{"size":10}})"},
      {"DeleteBuildVersion", OP(c.DeleteBuildVersion(ctx, "b1")), "DELETE",
       "/api/v1/apps/builds/b1", "", R"({"message":"deleted"})"},

      // === Device sessions, reports, library, integrations and graph queries ===

      // Device sessions, targets, grounding and the device proxy.
      {"StartDevice",
       [](const Client& c, const Context& ctx) {
         TraceHandoff handoff{.Traceparent = "00-tp", .HandoffToken = "tok", .RequestID = "r1"};
         StartDeviceRequest req{.platform = "ios", .app_id = "a1", .idle_timeout_seconds = 60};
         return Show(c.StartDevice(WithTraceHandoff(ctx, &handoff), &req));
       },
       "POST", "/api/v1/execution/start_device",
       R"({"platform":"ios","app_id":"a1","idle_timeout_seconds":60})",
       R"({"platform":"ios","status":"queued","session_id":")" + U +
           R"(","websocket_url":"wss://w","retry_allowed":true})"},
      {"GetDeviceTargets", OP(c.GetDeviceTargets(ctx)), "GET", "/api/v1/execution/device-targets",
       "",
       R"({"platforms":{"ios":{"available_models":["iPhone 15"],"available_runtimes":["17"],)"
       R"("compatible_runtimes":{"iPhone 15":["17"]},)"
       R"("default_pair":{"model":"iPhone 15","runtime":"17"}}}})"},
      {"GroundElement",
       OP(c.GroundElement(ctx, GroundElementRequest{.target = "the login button",
                                                    .image_base64 = "iVBO",
                                                    .width = 390,
                                                    .height = 844})),
       "POST", "/api/v1/execution/ground",
       R"({"target":"the login button","image_base64":"iVBO","width":390,"height":844})",
       R"({"x":10,"y":20,"found":true})"},
      {"GetWorkerWSURL", OP(c.GetWorkerWSURL(ctx, "run 1")), "GET",
       "/api/v1/execution/streaming/worker-connection/run%201", "",
       R"({"status":"ready","workflow_run_id":"run 1","worker_ws_url":"wss://w",)"
       R"("ice_servers":[{"urls":["stun:x"]}],"device_width":390})"},
      {"GetActiveDeviceSessions", OP(c.GetActiveDeviceSessions(ctx, "org 1&x")), "GET",
       "/api/v1/execution/device-sessions/active?org_id=org+1%26x", "",
       R"({"org_id":"o1","concurrency_mode":"shared","concurrency_limit":2,)"
       R"("sessions":[{"id":"s1","org_id":"o1","platform":"ios","source":"cli",)"
       R"("status":"running","created_at":"2026-01-01T00:00:00.5Z",)"
       R"("source_metadata":{"k":1}}]})"},
      {"GetDeviceSessionByID", OP(c.GetDeviceSessionByID(ctx, "s1")), "GET",
       "/api/v1/execution/device-sessions/s1", "",
       R"({"id":"s1","org_id":"o1","source":null,"status":"completed","has_video":true,)"
       R"("step_count":3,"action_count":5,"duration_seconds":12.5,"can_cancel":false,)"
       R"("source_metadata":{"device_released_at":"2026-01-01T00:00:00Z"}})"},
      {"GetDeviceSessionHistory", OP(c.GetDeviceSessionHistory(ctx, 0, -1)), "GET",
       "/api/v1/execution/device-sessions/history?limit=0&offset=-1", "",
       R"({"sessions":[{"id":"s1","platform":"ios","status":"completed",)"
       R"("created_at":"2026-01-01","duration_seconds":30}],"total":1})"},
      {"CancelDevice", OP(c.CancelDevice(ctx, "run-1")), "POST",
       "/api/v1/execution/device/status/cancel/run-1", "",
       R"({"success":true,"session_settled":true,"device_released":true,"message":"stopped"})"},
      {"StopDeviceSession", OP(c.StopDeviceSession(ctx, "s/1")), "POST",
       "/api/v1/execution/device/sessions/s%2F1/stop", "",
       R"({"success":true,"request_accepted":true,"session_settled":true,)"
       R"("device_released":true,"session_id":"s/1"})"},
      {"ProxyWorkerRequest",
       [](const Client& c, const Context& ctx) {
         return ShowProxy(c.ProxyWorkerRequest(ctx, "run-1", "tap", Json{{"x", 1}}));
       },
       "POST", "/api/v1/execution/device-proxy/run-1/tap", R"({"x":1})", R"({"tapped":true})",
       R"({"status":200,"body":"{\"tapped\":true}"})"},
      {"ProxyWorkerRequest execute_step",
       [](const Client& c, const Context& ctx) {
         return ShowProxy(c.ProxyWorkerRequest(ctx, "run-1", "execute_step", Json{{"s", 1}}));
       },
       "POST", "/api/v1/execution/device-proxy/run-1/execute_step", R"({"s":1})", R"({"ok":1})",
       R"({"status":200})", true},
      {"ProxyWorkerRequest step_status",
       [](const Client& c, const Context& ctx) {
         return ShowProxy(
             c.ProxyWorkerRequest(ctx, "run 1", "step_status/st 1?wait=1", Json{{"s", 1}}));
       },
       "GET", "/api/v1/execution/device-proxy/run%201/step_status/st%201?wait=1", "",
       R"({"done":true})", R"({"status":200})"},
      {"ProxyScreenshot",
       [](const Client& c, const Context& ctx) {
         auto shot = c.ProxyScreenshot(ctx, "run-1");
         if (!shot.ok()) return "error: " + shot.error().text();
         return Json{{"bytes", *shot}}.dump();
       },
       "GET", "/api/v1/execution/device-proxy/run-1/screenshot", "", "PNGDATA",
       R"({"bytes":"PNGDATA"})"},
  };
}

class CatalogTest : public ::testing::Test {
 protected:
  CatalogTest() : client_(svc_.url(), "k") {
    client_.SetClock(clock_);
    svc_.Fallback([this](const RecordedRequest&) {
      std::lock_guard lock(mu_);
      return reply_;
    });
  }
  void Answer(Reply reply) {
    std::lock_guard lock(mu_);
    reply_ = std::move(reply);
  }

  CleanEnv env_;
  FakeService svc_;
  RecordingClock clock_;
  Client client_;
  Context ctx_;
  std::mutex mu_;
  Reply reply_ = Reply::Status(500);
};

TEST_F(CatalogTest, EveryOperationSendsItsRequestAndDecodesItsAnswer) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    svc_.ClearLog();
    Answer(row.answer.empty() ? Reply::Status(200)
                              : Reply::Text(row.answer, 200, "application/json"));
    std::string got = row.call(client_, ctx_);

    auto requests = svc_.Requests();
    ASSERT_EQ(requests.size(), 1u) << svc_.Describe();
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, row.method);
    EXPECT_EQ(r.target, row.target);
    EXPECT_EQ(r.body, row.body);
    if (!row.body.empty()) {
      EXPECT_EQ(r.Header("Content-Type"), "application/json");
    }
    EXPECT_EQ(r.Header("Authorization"), "Bearer k");

    const std::string& want = row.decoded.empty() ? row.answer : row.decoded;
    if (want == "ok") {
      EXPECT_EQ(got, "ok");
      continue;
    }
    Json got_json = Json::parse(got, nullptr, false);
    ASSERT_FALSE(got_json.is_discarded()) << got;
    std::string why;
    EXPECT_TRUE(Contains(got_json, Json::parse(want), "result", &why)) << why << "\n" << got;
  }
}

TEST_F(CatalogTest, EveryOperationTakesItsTransportMode) {
  // Answered 503 every time: retrying operations try four times, single
  // tries once; both fail with the service's error.
  Answer(Reply::Error(503, "busy"));
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    svc_.ClearLog();
    std::string got = row.call(client_, ctx_);
    EXPECT_THAT(got, ::testing::HasSubstr("busy"));
    EXPECT_EQ(svc_.Requests().size(), row.once ? 1u : 4u) << svc_.Describe();
  }
}

}  // namespace
}  // namespace tamso::api
