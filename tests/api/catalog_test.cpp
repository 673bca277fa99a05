// Every catalogue operation against the stand-in: what it sends (method,
// path with query, body) and how it decodes a sample answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "api/account.h"
#include "api/api_env.h"
#include "api/apps.h"
#include "api/client.h"
#include "api/device_authorization.h"
#include "api/devices.h"
#include "api/enums.h"
#include "api/executions.h"
#include "api/explorations.h"
#include "api/integrations.h"
#include "api/library.h"
#include "api/projects.h"
#include "api/records.h"
#include "api/remote_builds.h"
#include "api/reports.h"
#include "api/tests.h"
#include "api/tovra_annotations.h"
#include "api/tovra_graph.h"
#include "api/trace_handoff.h"
#include "api/variables.h"
#include "api/workflows.h"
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

// One valid id shared by requests and answers. Request fields typed as UUID need text that Parse
// accepts, because the rows call value() on the result without a check. The expected bodies
// compare the id as text, so it has to come out of parsing and encoding exactly as written here.
constexpr std::string_view kUUID = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";

// The result as JSON text, "ok" for a bare success, "error: ..." for a failure.
template <class T>
std::string Show(const base::Result<T>& r) {
  // The prefix makes a failure readable in both tests. It is not valid JSON, so the decoding test
  // stops at its parse check and prints the text, and the retry test finds the service's "busy"
  // inside it.
  if (!r.ok()) return "error: " + r.error().text();
  // A Result<void> has no value to dereference. With if constexpr the other branch is not
  // instantiated for void, so one template serves operations that return a record and operations
  // that return bare success.
  if constexpr (std::is_void_v<T>) {
    return "ok";
  } else {
    // The record is turned back into JSON with the project's own codec, so a row can state its
    // expectation as JSON text whatever the result type is. A key that was read into the wrong
    // field, or not read at all, shows up as a missing or different key in this text.
    return base::json::Encode(*r).value();
  }
}

// Every key of want is in got with a matching value; lists match element by
// element and must have the same length.
bool Contains(const Json& got, const Json& want, std::string path, std::string* why) {
  // The recursion is led by want, so got may hold more than was asked for. With want {"id":"a1"}
  // and got {"id":"a1","name":"Shop"} the single key is looked up, matches, and the answer is
  // true. That lets a row name just the fields it cares about.
  if (want.is_object()) {
    // The comma expression stores the reason in *why first and then returns false. why is written
    // only on a mismatch, so the caller must pass a valid pointer and should read it only after a
    // false result.
    if (!got.is_object()) return *why = path + " is not an object", false;
    for (const auto& [k, v] : want.items()) {
      // The test for the key has to come before got[k] on the next line. got is const, and the
      // library's const lookup of an absent key is not defined, so without this check a missing
      // field could end the run instead of giving a message.
      if (!got.contains(k)) return *why = path + "." + k + " is missing", false;
      // The path grows with the depth, so a mismatch deep inside is reported with its full place,
      // such as "result.items[0].id". Returning on the first false keeps the innermost reason in
      // *why, and no outer level overwrites it.
      if (!Contains(got[k], v, path + "." + k, why)) return false;
    }
    // An empty object in want asks for nothing but the type, since the loop has no key to check.
    // Rows that expect "{}" for an answer of null use this: they prove that the result became an
    // object, and would fail had it stayed null.
    return true;
  }
  if (want.is_array()) {
    // Lists are stricter than objects: extra elements are a mismatch. An expected [] therefore
    // means that the list is present and empty. The build version page relies on it, where the
    // answer has "items":null and the result must hold an empty list. The size check also keeps
    // got[i] below inside its bounds.
    if (!got.is_array() || got.size() != want.size()) {
      return *why = path + " is not a list of " + std::to_string(want.size()), false;
    }
    for (size_t i = 0; i < want.size(); ++i) {
      // Elements are compared at the same index, so order counts. The elements themselves go
      // through the same rules again, and an object inside a list may still carry keys that want
      // does not name.
      if (!Contains(got[i], want[i], path + "[" + std::to_string(i) + "]", why)) return false;
    }
    return true;
  }
  // Numbers are compared by value and not by how they are stored. An answer with "progress":1
  // matches even if the field is a floating-point one and the value comes back as 1.0. When the
  // values differ, control falls through to the last line, which reports both.
  if (want.is_number() && got.is_number() && want.get<double>() == got.get<double>()) return true;
  // What is left here is strings, booleans, null and values of different types. A null in want is
  // a real demand: the key must exist in got and hold null, as with "duration":null in the
  // enhanced history row. An omitted field would already have failed at the key check.
  if (got == want) return true;
  // The message gives the place and both values in JSON form, so strings appear in quotes. A total
  // of 2 where 1 was wanted reads "result.total is 2, not 1".
  return *why = path + " is " + got.dump() + ", not " + want.dump(), false;
}

// One operation of the catalogue as data, used by both tests at the end of the file. The rows fill
// the fields by position, so the order of the members is part of the format: inserting or moving
// one would shift the texts of every row, and because most fields are strings the compiler would
// not notice.
struct Row {
  // Goes into the trace of a failure, where it is the quickest way back to the row. Operations
  // with several rows add a word for the case, such as "none", "unset" or "guarded".
  std::string name;
  // Makes the call and returns its result as text. Turning it into a string inside the callable
  // lets operations with quite different result types share one table. It takes the client and the
  // context as arguments, since the table is built without reference to the fixture.
  std::function<std::string(const Client&, const Context&)> call;
  std::string method;
  // Compared as plain text, so escaping and the order of the parameters matter. In a path a blank
  // is %20 and a slash %2F, as in "a%201%2Fx"; in a query a blank is a plus sign and an ampersand
  // %26, as in "my+var%26x". A trailing question mark counts too: the script listing without
  // filters ends in one, the runner check without a platform does not.
  std::string target;   // path and query as sent
  // Key order is part of the check, since the text is not parsed before it is compared. This also
  // tells the near cases apart: no body at all, "{}", "[]" and "null" are four different
  // expectations, and the workflow settings rows use them all.
  std::string body;     // exactly as sent; empty for none
  // Serves a second purpose: when decoded is empty, this text is also what the result must
  // contain. That is the strict choice, because every key of the answer then has to survive
  // decoding and encoding.
  std::string answer;   // the stand-in's answer (200); empty for an empty body
  // Needed where the result differs from the answer: a list unwrapped from its envelope, a default
  // filled in, or a field that the result type does not keep. An example is the launch variable
  // list, where an entry without a kind must come back as "key_value" and without a secret flag as
  // true.
  std::string decoded;  // what the result holds (see Contains); empty: the answer; "ok"
  // True for operations that must not be sent twice by the retry logic. It stands last and has a
  // default so that most rows can leave it out. A row that sets it must also write decoded, if
  // only as "", because fields are filled by position.
  bool once = false;    // single try
};

// A proxied answer as {"status":..., "body":...}.
std::string ShowProxy(const base::Result<Client::ProxyResult>& r) {
  // A failed call has no status or body to show, so it takes the same "error: " form as Show and
  // is caught by the same checks.
  if (!r.ok()) return "error: " + r.error().text();
  // The body goes in as a string and not as parsed JSON, which keeps it exactly as received. Its
  // quotes are then escaped on output: a body of {"tapped":true} has to be expected as
  // "{\"tapped\":true}" inside the row's text.
  return Json{{"status", r->status}, {"body", r->body}}.dump();
}

// A report context as {"raw": the bytes, "report": the record}.
std::string ShowReport(const base::Result<CLIReportContextEnvelope>& r) {
  // Checked before the record is touched; the busy answers of the second test take this way out.
  if (!r.ok()) return "error: " + r.error().text();
  // The two halves are shown differently on purpose. Raw stays a string, so the row checks the
  // received bytes one by one, including the key "new_key" that its expected report does not name.
  // Report is encoded and parsed again to become a nested object, so it can be matched key by key.
  // Without the parse it would be one long string.
  return Json{{"raw", r->Raw}, {"report", Json::parse(base::json::Encode(r->Report).value())}}
      .dump();
}

// Wraps an expression in a callable, so nothing is sent while the table is being built. The
// expression may use the names c and ctx, which are the parameters of the lambda. Commas are no
// problem as long as they stand inside the parentheses of the call. The lambda captures nothing,
// so such a row uses kUUID and not the local U, and a row that needs a local variable writes its
// own lambda.
#define OP(expr) [](const Client& c, const Context& ctx) { return Show(expr); }

// Builds the whole table afresh for each caller. A new operation needs one row here to be covered
// by both tests. Many rows pass odd arguments on purpose, to show which are corrected: the
// organisation tests asked for with 0 and -5 go out as limit=100 and offset=0, and 250 apps per
// page become 100. Others are passed on untouched, such as limit=0 and offset=-1 in the session
// history.
std::vector<Row> Rows() {
  // A std::string, because two raw literals cannot be joined with a plus sign while a literal and
  // a string can. Literals that merely follow each other are joined by the compiler before any
  // plus is applied, so long answers are written as runs of literals broken only where the id goes
  // in.
  const std::string U(kUUID);
  // Samples of the Tovra annotation answers.
  const std::string thread =
      R"({"anchor":{"observation_id":"o1","screenshot_height":100,"screenshot_width":50,)"
      R"("x":0.5,"y":0.25},"app_id":"a1","created_at":"2026-01-01T00:00:00Z",)"
      R"("created_by":{"user_id":"u1"},"id":"th1","last_activity_at":"2026-01-01T00:00:00Z",)"
      R"("origin_surface":"tovra","status":"open","version":3})";
  // Used in two ways: as the complete answer of the rows that read or edit a comment, and as a
  // part of the reply sample below. A key added here must therefore be one that the comment record
  // keeps, since those rows expect the whole text back.
  const std::string comment =
      R"({"author":{"user_id":"u1"},"body":"Broken","created_at":"2026-01-01T00:00:00Z",)"
      R"("id":"c1","thread_id":"th1","mentions":[{"display_name":"Ann","end_utf16":4,)"
      R"("start_utf16":0,"user_id":"u2"}]})";
  // The numbers agree with each other: 0.1 of the width 50 is pixel 5, and 0.2 of the height 100
  // is pixel 20. The anchor preview row uses the text as its whole answer, and the two rows that
  // create grounded threads embed it under "grounding".
  const std::string preview =
      R"({"normalized_x":0.1,"normalized_y":0.2,"observation_id":"o1","pixel_x":5,)"
      R"("pixel_y":20,"screenshot_height":100,"screenshot_width":50,)"
      R"("evidence":{"confidence":0.9,"found":true}})";
  // The row for completing an upload gives this as the answer and leaves decoded empty, so all of
  // its keys must come back, the address and its expiry time included.
  const std::string attachment =
      R"({"byte_size":3,"content_type":"image/png","filename":"a.png","id":"at1",)"
      R"("render_tier":"original","url":"https://get","url_expires_at":"2026-01-01T00:00:00Z"})";
  // Embeds the comment text, so it must be defined after it. Both reply rows, with and without a
  // session, expect it back unchanged; they differ in the query and not in the body or the answer.
  const std::string reply =
      R"({"comment":)" + comment + R"(,"thread_last_activity_at":"2026-01-01T00:00:00Z"})";
  // The elements of an initializer list are const, so the vector copies them, and whatever a
  // callable captures has to be copyable. Operations that read all pages get answers that end
  // after one page, because the first test demands exactly one request per row. A sample that
  // announced a further page to such an operation would break that. The search for development
  // builds is different: its sample says "has_next":true, and still one request is expected.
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
                                              .tasks = Json::array({{{"type", "tap"}}}),
                                              .app_id = "a1"})),
       "POST", "/api/v1/tests/create",
       R"({"name":"Login","platform":"iOS","tasks":[{"type":"tap"}],"app_id":"a1"})",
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
      {"ReplaceTestRunConfig",
       OP(c.ReplaceTestRunConfig(ctx, "t 1", base::json::Object{{"fail_fast", true}}, 0)), "PUT",
       "/api/v1/tests/update/t%201", R"({"run_config":{"fail_fast":true}})",
       R"({"id":"t 1","version":4})", "ok"},
      {"ReplaceTestRunConfig empty", OP(c.ReplaceTestRunConfig(ctx, "t1", base::json::Object{}, 0)),
       "PUT", "/api/v1/tests/update/t1", R"({"run_config":{}})", R"({"id":"t1","version":5})",
       "ok"},
      {"ReplaceTestRunConfig guarded",
       OP(c.ReplaceTestRunConfig(ctx, "t1", base::json::Object{{"fail_fast", true}}, 3)), "PUT",
       "/api/v1/tests/update/t1", R"({"run_config":{"fail_fast":true},"expected_version":3})",
       R"({"id":"t1","version":4})", "ok"},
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
    // The list is a named variable because the operation takes a pointer to it. The pointer lets
    // the call tell a list from no list: this row sends the two ids, while the next one passes
    // nullptr and sends "env_var_ids":null.
    std::vector<std::string> ids{"e1", "e2"};
    // The address of a local is enough here, since the call has returned before the vector goes
    // away. The ids are expected in the body in the order of the vector.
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
    // One value is a fraction and the other a negative whole number. The body is compared as text,
    // so the encoder must write -2 without a decimal part and 1.5 unchanged.
    base::json::Object loc{{"latitude", 1.5}, {"longitude", -2}};
    // The object is passed by pointer so that it can be missing. The row before this one passes
    // nullptr with false and expects "location_config":null, so the key is sent in both cases and
    // never dropped.
    return Show(c.UpdateWorkflowLocationConfig(ctx, "w1", &loc, true));
       },
       "PUT", "/api/v1/workflows/update_location_config/w1",
       R"({"location_config":{"latitude":1.5,"longitude":-2},"override_location":true})", "",
       "ok"},
      {"UpdateWorkflowBuildConfig",
       [](const Client& c, const Context& ctx) {
    // A nested value: the outer object is the project's own type and the inner one is built with
    // the JSON library. Both have to come out as one plain JSON object in the body.
    base::json::Object build{{"ios_build", Json{{"app_id", "a1"}}}};
    // The flag travels under its own key, "override_build_config", next to the object. The answer
    // is empty, and "ok" shows that the call does not need a body to succeed.
    return Show(c.UpdateWorkflowBuildConfig(ctx, "w1", &build, true));
       },
       "PUT", "/api/v1/workflows/update_build_config/w1",
       R"({"build_config":{"ios_build":{"app_id":"a1"}},"override_build_config":true})", "",
       "ok"},
      {"UpdateWorkflowRunConfig empty",
       [](const Client& c, const Context& ctx) {
    // No field is set, so the body is "{}". This is one of three cases kept apart here: an empty
    // configuration sends an empty object, a filled one sends its set fields, and a null pointer
    // sends the word null.
    WorkflowRunConfig cfg;
    // An empty configuration is still sent as a body. The test would fail if the client treated it
    // as nothing to send, because the expected text is "{}" and not empty.
    return Show(c.UpdateWorkflowRunConfig(ctx, "w1", &cfg));
       },
       "PUT", "/api/v1/workflows/update_run_config/w1", "{}", "", "ok"},
      {"UpdateWorkflowRunConfig",
       [](const Client& c, const Context& ctx) {
    // Two of the optional fields are set and the rest are left alone, so the body must hold these
    // two keys and no others. Optional fields that were never set are not written as null.
    WorkflowRunConfig cfg{.parallelism = 2, .max_retries = 1};
    // The configuration itself is the body; it is not wrapped in an outer object, unlike the
    // location and build settings above.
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
    // The empty list is the interesting case: the body must be "[]", which asks for a workflow
    // without tests. Sending no body, or null, would be a different request.
    std::vector<std::string> none;
    // The body is the bare array without a key around it, and this is the same for the filled list
    // in the next row.
    return Show(c.UpdateWorkflowTests(ctx, "w1", none));
       },
       "PUT", "/api/v1/workflows/update_tests/w1", "[]", "", "ok"},
      {"UpdateWorkflowTests",
       [](const Client& c, const Context& ctx) {
    // The ids are deliberately not in alphabetical order. The expected body keeps t2 before t1, so
    // a client that sorted the list or passed it through a set would fail here.
    std::vector<std::string> ids{"t2", "t1"};
    // The vector's order has to reach the service unchanged, because the body is compared as text.
    return Show(c.UpdateWorkflowTests(ctx, "w1", ids));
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
    // The handoff is given to the context by pointer, so it must live until the call has returned;
    // as a local of this lambda it does. None of its three values appears in the expected body,
    // which holds the device request alone.
    TraceHandoff handoff{.Traceparent = "00-tp", .HandoffToken = "tok", .RequestID = "r1"};
    // The platform goes out exactly as given, in lower case. The app operations behave
    // differently: there "IOS" and "ANDROID" are rewritten to "iOS" and "Android". Fields that are
    // not set here must be missing from the body.
    StartDeviceRequest req{.platform = "ios", .app_id = "a1", .idle_timeout_seconds = 60};
    // A new context is derived from ctx for this one call, so the handoff does not carry over into
    // the rows that follow.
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
    // The usual device action: the name becomes the last part of the path and the JSON value
    // becomes the body of a POST. The row leaves once at false, so a busy answer to this action is
    // retried. The result is shown by ShowProxy, since the status and the raw body both matter.
    return ShowProxy(c.ProxyWorkerRequest(ctx, "run-1", "tap", Json{{"x", 1}}));
       },
       "POST", "/api/v1/execution/device-proxy/run-1/tap", R"({"x":1})", R"({"tapped":true})",
       R"({"status":200,"body":"{\"tapped\":true}"})"},
      {"ProxyWorkerRequest execute_step",
       [](const Client& c, const Context& ctx) {
    // The path and method follow the same pattern as for the tap, but the row ends in true: a step
    // is sent one time even if the service is busy. The retry mode thus depends on the action
    // name, and this row together with the previous one holds both sides of that rule.
    return ShowProxy(c.ProxyWorkerRequest(ctx, "run-1", "execute_step", Json{{"s", 1}}));
       },
       "POST", "/api/v1/execution/device-proxy/run-1/execute_step", R"({"s":1})", R"({"ok":1})",
       R"({"status":200})", true},
      {"ProxyWorkerRequest step_status",
       [](const Client& c, const Context& ctx) {
    // Here the action decides more than the path. A step_status request goes out as a GET, and the
    // JSON value that was passed must not be sent. The action text is also split: the slash and
    // the query stay as they are, while the blank in "st 1" becomes %20, as does the one in the
    // run id.
    return ShowProxy(c.ProxyWorkerRequest(ctx, "run 1", "step_status/st 1?wait=1", Json{{"s", 1}}));
       },
       "GET", "/api/v1/execution/device-proxy/run%201/step_status/st%201?wait=1", "",
       R"({"done":true})", R"({"status":200})"},
      {"ProxyScreenshot",
       [](const Client& c, const Context& ctx) {
    // The result is the image's bytes and not a record, so neither Show nor ShowProxy fits and the
    // row builds its own text.
    auto shot = c.ProxyScreenshot(ctx, "run-1");
    // Must give the same "error: " form as the helpers, because the second test looks for the
    // service's message in the text of every row.
    if (!shot.ok()) return "error: " + shot.error().text();
    // The bytes become a JSON string, and the library's dump throws on text that is not valid
    // UTF-8. The sample is therefore plain letters and not a real image.
    return Json{{"bytes", *shot}}.dump();
       },
       "GET", "/api/v1/execution/device-proxy/run-1/screenshot", "", "PNGDATA",
       R"({"bytes":"PNGDATA"})"},

      // Reports, device logs, share links and dashboard metrics.
      {"GetReportContextByExecution",
       [](const Client& c, const Context& ctx) {
    // The three flags are sent in full, the false one too: the query says include_actions=false
    // and does not drop the parameter. The middle flag differs from its neighbours, which shows
    // that it reaches the right name. The blank in the execution id is escaped in the path.
    return ShowReport(c.GetReportContextByExecution(ctx, "e 1", true, false, true));
       },
       "GET",
       "/api/v1/reports-v3/reports/by-execution/e%201/"
       "context?include_steps=true&include_actions=false&include_llm_calls=true",
       "",
       R"({"id":"r1","org_id":"o1","new_key":1,"success":true,"tldr":{"insights":["x"]},)"
       R"("steps":[{"id":"s1","execution_order":0,"step_type":"tap",)"
       R"("started_at":"2026-01-01T00:00:00Z","actions":[{"action_index":0}]}]})",
       R"({"raw":"{\"id\":\"r1\",\"org_id\":\"o1\",\"new_key\":1,\"success\":true,)"
       R"(\"tldr\":{\"insights\":[\"x\"]},\"steps\":[{\"id\":\"s1\",)"
       R"(\"execution_order\":0,\"step_type\":\"tap\",)"
       R"(\"started_at\":\"2026-01-01T00:00:00Z\",\"actions\":[{\"action_index\":0}]}]}",)"
       R"("report":{"id":"r1","org_id":"o1","success":true,"tldr":{"insights":["x"]},)"
       R"("steps":[{"id":"s1","step_type":"tap","actions":[{"action_index":0}]}]}})",
       true},
      {"GetReportBySession",
       [](const Client& c, const Context& ctx) {
    // The id is given with capital letters, 5E at the start and 0A at the end, and the expected
    // path has 5e and 0a. The client thus puts the session id into lower case before sending. All
    // flags are false here, and again each is written out in the query.
    return ShowReport(c.GetReportBySession(ctx, "5E000000-0000-4000-8000-00000000000A", false,
                                           false, false));
       },
       "GET",
       "/api/v1/reports-v3/reports/by-session/5e000000-0000-4000-8000-00000000000a/"
       "context?include_steps=false&include_actions=false&include_llm_calls=false",
       "", R"({"id":"r2","org_id":"o1"})",
       R"({"raw":"{\"id\":\"r2\",\"org_id\":\"o1\"}","report":{"id":"r2"}})", true},
      {"GetDeviceLogsDownloadURL", OP(c.GetDeviceLogsDownloadURL(ctx, "r1")), "GET",
       "/api/v1/reports-v3/reports/r1/device-logs", "",
       R"({"compressed":true,"download_url":"https://s/logs","filename":"logs.gz",)"
       R"("file_size_bytes":10})",
       "", true},
      {"GenerateShareableLink", OP(c.GenerateShareableLink(ctx, "k1", "", std::nullopt)), "POST",
       "/api/v1/report/async-run/generate_shareable_report_link_by_task",
       R"({"task_id":"k1","expiration_hours":null})", R"({"shareable_link":"https://l/1"})"},
      {"GenerateShareableSessionLink",
       OP(c.GenerateShareableSessionLink(ctx, "s1", "https://app", 24)), "POST",
       "/api/v1/report/async-run/generate_shareable_report_link_by_session",
       R"({"session_id":"s1","origin":"https://app","expiration_hours":24})",
       R"({"shareable_link":"https://l/2"})"},
      {"GenerateWorkflowShareableLink",
       OP(c.GenerateWorkflowShareableLink(ctx, "wt1", "https://app", std::nullopt)), "POST",
       "/api/v1/workflows/share/generate_shareable_link",
       R"({"workflow_task_id":"wt1","origin":"https://app","expiration_hours":null})",
       R"({"shareable_link":"https://l/3","child_links_created":2})"},
      {"GetDashboardMetrics", OP(c.GetDashboardMetrics(ctx)), "GET",
       "/api/v1/entity/users/get_dashboard_metrics", "",
       R"({"test_runs":5,"tests_failing_count":1,"tests_failing_percent":20,"total_tests":5,)"
       R"("total_workflows":1,"avg_test_duration":null,"dashboard_state":"active",)"
       R"("connected_integrations":["github"]})"},

      // Modules, scripts and organisation files.
      {"ListModules", OP(c.ListModules(ctx)), "GET", "/api/v1/modules/list", "",
       R"({"message":"ok","result":[{"id":"m1","name":"Login","blocks":[{"type":"tap"}],)"
       R"("version":2,"created_at":"c","updated_at":"u","org_id":"o1"}]})"},
      {"GetModule", OP(c.GetModule(ctx, "m 1")), "GET", "/api/v1/modules/m%201", "",
       R"({"message":"ok","result":{"id":"m 1","name":"Login","blocks":[],"version":1}})"},
      {"CreateModule",
       OP(c.CreateModule(ctx, CLICreateModuleRequest{
                              .name = "Login", .blocks = std::vector<Json>{Json{{"t", 1}}}})),
       "POST", "/api/v1/modules/create", R"({"name":"Login","blocks":[{"t":1}]})",
       R"({"message":"created","result":{"id":"m1","name":"Login","blocks":[{"t":1}]}})"},
      {"UpdateModule", OP(c.UpdateModule(ctx, "m1", CLIUpdateModuleRequest{.name = "New"})),
       "PUT", "/api/v1/modules/update/m1", R"({"name":"New"})",
       R"({"message":"ok","result":{"id":"m1","name":"New","version":3}})"},
      {"UpdateModule all",
       OP(c.UpdateModule(ctx, "m1",
                         CLIUpdateModuleRequest{.description = "",
                                                .blocks = std::vector<Json>{Json{{"t", 1}}},
                                                .expected_version = 2})),
       "PUT", "/api/v1/modules/update/m1",
       R"({"description":"","blocks":[{"t":1}],"expected_version":2})",
       R"({"message":"ok","result":{"id":"m1"}})"},
      {"DeleteModule", OP(c.DeleteModule(ctx, "m1")), "DELETE", "/api/v1/modules/delete/m1", "",
       R"({"message":"deleted"})"},
      {"GetModuleVersions", OP(c.GetModuleVersions(ctx, "m1", 0, -1)), "GET",
       "/api/v1/modules/m1/versions?limit=0&offset=-1", "",
       R"({"total":1,"versions":[{"blocks":[],"created_at":"c","id":"v1","module_id":"m1",)"
       R"("version":1,"modified_by_email":"a@b"}]})"},
      {"RestoreModuleVersion", OP(c.RestoreModuleVersion(ctx, "m1", 3)), "POST",
       "/api/v1/modules/m1/restore", R"({"version":3})", R"({"message":"restored"})", "ok"},
      {"GetModuleUsage", OP(c.GetModuleUsage(ctx, "m1")), "GET", "/api/v1/modules/m1/tests", "",
       R"({"tests":[{"id":"t1","name":"Login"}],"total":1})"},
      {"ListScripts none", OP(c.ListScripts(ctx, "", 0, 0)), "GET", "/api/v1/tests/scripts?", "",
       R"({"scripts":[],"count":0})"},
      {"ListScripts", OP(c.ListScripts(ctx, "python", 20, 0)), "GET",
       "/api/v1/tests/scripts?limit=20&runtime=python", "",
       R"({"scripts":[{"id":"p1","name":"seed","code":"print 1","runtime":"python",)"
       R"("created_at":"c","updated_at":"u"}],"count":1})"},
      {"GetScript", OP(c.GetScript(ctx, "p1")), "GET", "/api/v1/tests/scripts/p1", "",
       R"({"id":"p1","name":"seed","code":"x","runtime":"js","description":"d"})"},
      {"CreateScript",
       OP(c.CreateScript(ctx,
                         CLICreateScriptRequest{.name = "seed", .code = "x", .runtime = "js"})),
       "POST", "/api/v1/tests/scripts", R"({"name":"seed","code":"x","runtime":"js"})",
       R"({"id":"p1","name":"seed","code":"x","runtime":"js"})"},
      {"UpdateScript", OP(c.UpdateScript(ctx, "p1", CLIUpdateScriptRequest{.code = "y"})), "PUT",
       "/api/v1/tests/scripts/p1", R"({"code":"y"})", R"({"id":"p1","code":"y"})"},
      {"DeleteScript", OP(c.DeleteScript(ctx, "p1")), "DELETE", "/api/v1/tests/scripts/p1", "",
       R"({"anything":1})", "ok"},
      {"GetScriptUsage", OP(c.GetScriptUsage(ctx, "p1")), "GET",
       "/api/v1/tests/scripts/p1/tests", "",
       R"({"tests":[{"id":"t1","name":"Login"}],"modules":[{"id":"m1","name":"M"}],"total":2})"},
      {"ListOrgFiles", OP(c.ListOrgFiles(ctx, 10, 0)), "GET", "/api/v1/files/?limit=10&offset=0",
       "",
       R"({"files":[{"id":"f1","org_id":"o1","user_id":"u1","filename":"a.png",)"
       R"("file_size":3,"created_at":"c","updated_at":"u"}],"count":1})"},
      {"GetOrgFileUploadURL",
       OP(c.GetOrgFileUploadURL(ctx, CLIOrgFileUploadRequest{.filename = "a.png", .file_size = 3})),
       "POST", "/api/v1/files/upload-url", R"({"filename":"a.png","file_size":3})",
       R"({"file":{"id":"f1","filename":"a.png"},"upload_url":"https://s/put",)"
       R"("expires_in":60,"content_type":"image/png"})"},
      {"GetOrgFileDownloadURL", OP(c.GetOrgFileDownloadURL(ctx, "f1")), "GET",
       "/api/v1/files/f1/download-url", "",
       R"({"url":"https://s/get","filename":"a.png","expires_in":60})"},
      {"UpdateOrgFile",
       OP(c.UpdateOrgFile(ctx, "f1", CLIOrgFileUpdateRequest{.description = "logo"})), "PUT",
       "/api/v1/files/f1", R"({"description":"logo"})",
       R"({"id":"f1","filename":"a.png","description":"logo"})"},
      {"GetOrgFileReplaceURL",
       OP(c.GetOrgFileReplaceURL(ctx, "f1",
                                 CLIOrgFileUploadRequest{.filename = "b.png", .file_size = 4})),
       "PUT", "/api/v1/files/f1/replace-url", R"({"filename":"b.png","file_size":4})",
       R"({"file":{"id":"f1"},"upload_url":"https://s/put2","expires_in":60,"content_type":""})"},
      {"DeleteOrgFile", OP(c.DeleteOrgFile(ctx, "f1")), "DELETE", "/api/v1/files/f1", "", "",
       "ok"},
      {"CompleteOrgFileUpload",
       OP(c.CompleteOrgFileUpload(ctx, "f1", CLIOrgFileCompleteUploadRequest{})), "POST",
       "/api/v1/files/f1/complete-upload", "{}", R"({"id":"f1","status":"ready"})"},

      // Identity, billing, code-host integration and hot-reload relays.
      {"ValidateAPIKey", OP(c.ValidateAPIKey(ctx)), "GET", "/api/v1/entity/users/get_user_uuid",
       "",
       R"({"user_id":"u1","org_id":"o1","org_name":"Acme","email":"a@b","concurrency_limit":2})"},
      {"RevokeCLIAPIKey", OP(c.RevokeCLIAPIKey(ctx, "key-1")), "POST",
       "/api/v1/entity/users/revoke_cli_api_key", R"({"api_key_id":"key-1"})",
       R"({"success":false,"message":"already revoked"})", "ok", true},
      {"GetBillingPlan", OP(c.GetBillingPlan(ctx)), "GET", "/api/v1/execution/billing/plan", "",
       R"({"plan":"pro","display_name":"Pro","monthly_base":99.5,"free_credit_label":"x"})"},
      {"GetGithubInstallURL", OP(c.GetGithubInstallURL(ctx)), "GET",
       "/api/v1/integrations/github/install-url", "",
       R"({"state_token":"st","install_url":"https://gh/install"})"},
      {"GetGithubRepositories", OP(c.GetGithubRepositories(ctx)), "GET",
       "/api/v1/integrations/github/repositories", "",
       R"({"repositories":[{"owner":"acme","repo":"app","installation_id":7}],)"
       R"("installation":{"id":"i1","installation_id":7,"status":"active","created_at":"c"},)"
       R"("has_access":true})"},
      {"CreateHotReloadRelay", OP(c.CreateHotReloadRelay(ctx, "cloudflare", "")), "POST",
       "/api/v1/hotreload/relays", R"({"provider":"cloudflare"})",
       R"({"relay_id":"h1","public_url":"https://p","connect_url":"wss://c",)"
       R"("connect_token":"t","transport":"ws","expires_at":"e"})"},
      {"HeartbeatHotReloadRelay", OP(c.HeartbeatHotReloadRelay(ctx, " h 1\t")), "POST",
       "/api/v1/hotreload/relays/h%201/heartbeat", "",
       R"({"relay_id":"h 1","expires_at":"e","active":true})"},
      {"RevokeHotReloadRelay", OP(c.RevokeHotReloadRelay(ctx, "\nh1 ")), "DELETE",
       "/api/v1/hotreload/relays/h1", "", "", "ok"},

      // App knowledge graph queries.
      {"GetTovraIndex", OP(c.GetTovraIndex(ctx, "", 20, 0, false, false)), "GET",
       "/api/v1/tovra/v2/index?content_only=false&limit=20&offset=0", "",
       R"({"apps":[{"id":"a1"}]})"},
      {"GetTovraIndex search", OP(c.GetTovraIndex(ctx, "shop app", 5, 10, true, true)), "GET",
       "/api/v1/tovra/v2/index?content_only=true&limit=5&offset=10&olap_ready=true&search=shop+app",
       "", "null", "null"},
      {"GetTovraGraph", OP(c.GetTovraGraph(ctx, TovraQuery{.AppID = "a/1"})), "GET",
       "/api/v1/tovra/v2/apps/a%2F1/graph", "", R"({"nodes":[],"edges":[{"n":1.5}]})"},
      {"GetTovraGraph null", OP(c.GetTovraGraph(ctx, TovraQuery{.AppID = "a1"})), "GET",
       "/api/v1/tovra/v2/apps/a1/graph", "", "null", "{}"},
      {"GetTovraStructure",
       OP(c.GetTovraStructure(ctx, TovraQuery{.AppID = "a1",
                                              .BuildID = " b&1 ",
                                              .IncludeVariants = false,
                                              .IncludeFlows = true,
                                              .Limit = -1})),
       "GET",
       "/api/v1/tovra/v2/apps/a1/structure?build_id=+b%261+&include_flows=true&include_variants=false",
       "", R"({"screens":[]})"},
      {"GetTovraEntityObservations",
       OP(c.GetTovraEntityObservations(
           ctx, "e 1", TovraQuery{.AppID = "a1", .Limit = 3, .IncludeScreenshots = true})),
       "GET",
       "/api/v1/tovra/v2/apps/a1/entities/e%201/observations?include_screenshots=true&limit=3",
       "", "null", "{}"},
      {"GetTovraObservation",
       OP(c.GetTovraObservation(ctx, "o1",
                                TovraQuery{.AppID = "a1",
                                           .ReportID = "r",
                                           .TestID = "t",
                                           .WorkflowExecutionID = "w",
                                           .SourceKind = "k",
                                           .FromTime = "f",
                                           .ToTime = "z",
                                           .SurfaceScope = "s",
                                           .Visibility = "v",
                                           .IncludeDetails = true,
                                           .IncludeScreenshots = false})),
       "GET",
       "/api/v1/tovra/v2/apps/a1/observations/"
       "o1?from_time=f&include_details=true&report_id=r&source_kind=k&surface_scope=s&test_id=t&"
       "to_time=z&visibility=v&workflow_execution_id=w",
       "", R"({"id":"o1"})"},
      {"GetTovraEdgeRuns",
       OP(c.GetTovraEdgeRuns(ctx, "s1", "t1", "",
                             TovraQuery{.AppID = "a1",
                                        .BuildID = "b1",
                                        .IncludeFlows = true,
                                        .Limit = 840,
                                        .IncludeScreenshots = true},
                             "", 5)),
       "GET", "/api/v1/tovra/v2/apps/a1/edge-runs?action_type=&build_id=b1&limit=5&source=s1&target=t1",
       "", R"({"runs":[]})"},
      {"GetTovraEdgeRuns label",
       OP(c.GetTovraEdgeRuns(ctx, "", "", "tap", TovraQuery{.AppID = "a1"}, "Log in", 0)), "GET",
       "/api/v1/tovra/v2/apps/a1/edge-runs?action_label=Log+in&action_type=tap&source=&target=",
       "", "null", "null"},
      // Remote builds, configuration, proofs, explorations, organisation
      // variables and Tovra annotations.
      {"ListRepositoryProjects", OP(c.ListRepositoryProjects(ctx, "acme", "github", "shop")),
       "POST", "/api/v1/projects/catalog",
       R"({"namespace":"acme","provider":"github","repository_name":"shop"})",
       R"({"projects":[{"project_id":")" + U +
           R"(","repository_relative_config_path":"app/tamso.yaml",)"
           R"("repository_relative_project_root":"app"}],"repository":{"namespace":"acme",)"
           R"("provider":"github","report_mode":"pull_request","repository_name":"shop"}})"},
      {"ReadProjectConfiguration",
       OP(c.ReadProjectConfiguration(ctx, "p 1", "acme", "github", "shop", "app")), "POST",
       "/api/v1/projects/p%201/configuration/read",
       R"({"locator":{"namespace":"acme","provider":"github","repository_name":"shop",)"
       R"("repository_relative_project_root":"app"}})",
       R"({"state":"present","resource":{"authority":"manual","configuration":{"project":)"
       R"({"id":")" + U +
           R"("},"build":{"framework":"expo","profiles":{"dev":{"ios":{"build_commands":)"
           R"(["npm run build",{"run":"make"}]}}}}},"namespace":"acme",)"
           R"("project_configuration_hash":"h1","provider":"github","repository_name":"shop",)"
           R"("repository_relative_config_path":"app/tamso.yaml",)"
           R"("repository_relative_project_root":"app","source":{"kind":"manual"}}})"},
      {"ValidateProjectConfiguration",
       [U](const Client& c, const Context& ctx) {
         // Built inside the lambda because it takes several statements, which OP cannot hold. The
         // lambda captures U by copy: the callable is run after Rows has returned, when a
         // reference to that local would no longer be valid.
         ProjectConfigurationValidateRequest req;
         // The project id is the one part of the configuration that is set. The expected body
         // shows just that, so the other sections must be left out while they are empty.
         req.configuration.project.id = base::UUID::Parse(U).value();
         // Filled by position: namespace, provider, repository name, project root. All four are
         // strings, so two swapped values would still compile; the expected body, where each one
         // stands under its key, is what catches it.
         req.locator = {"acme", "github", "shop", "app"};
         // The path takes the project id "p1" from the argument, while the configuration carries
         // its own id in the body. The two are sent as given and are not compared with each other
         // by the client.
         return Show(c.ValidateProjectConfiguration(ctx, "p1", req));
       },
       "POST", "/api/v1/projects/p1/configuration/validate",
       R"({"configuration":{"project":{"id":")" + U +
           R"("}},"locator":{"namespace":"acme","provider":"github","repository_name":"shop",)"
           R"("repository_relative_project_root":"app"}})",
       R"({"candidate_project_configuration_hash":"h2","current":{"state":"absent"},)"
       R"("status":"valid"})"},
      {"ReplaceProjectConfiguration",
       [U](const Client& c, const Context& ctx) {
         // The same configuration and locator as in the validation row, plus a precondition. That
         // makes the difference between the two bodies exactly the part that guards the
         // replacement.
         ProjectConfigurationReplaceRequest req;
         req.configuration.project.id = base::UUID::Parse(U).value();
         // Set by position again, in the same order as for the validation.
         req.locator = {"acme", "github", "shop", "app"};
         (void)req.precondition.FromProjectConfigurationPresentPrecondition({"h1", "present"});
         // The precondition set just above says that a configuration with the hash "h1" is
         // expected to be present, and it is written flat, with its state next to the hash. The
         // row ends in true: a replacement is tried once, so a lost or busy answer is left to the
         // caller.
         return Show(c.ReplaceProjectConfiguration(ctx, "p1", req));
       },
       "PUT", "/api/v1/projects/p1/configuration",
       R"({"configuration":{"project":{"id":")" + U +
           R"("}},"locator":{"namespace":"acme","provider":"github","repository_name":"shop",)"
           R"("repository_relative_project_root":"app"},)"
           R"("precondition":{"project_configuration_hash":"h1","state":"present"}})",
       R"({"outcome":"replaced","resource":{"authority":"manual","configuration":{"project":)"
       R"({"id":")" + U +
           R"("}},"namespace":"acme","project_configuration_hash":"h2","provider":"github",)"
           R"("repository_name":"shop","repository_relative_config_path":"tamso.yaml",)"
           R"("repository_relative_project_root":"","source":{"kind":"manual"}}})",
       "", true},
      {"GetProjectCursorProofAuthorization", OP(c.GetProjectCursorProofAuthorization(ctx, "p1")),
       "GET", "/api/v1/projects/p1/cursor-proof-authorization", "",
       R"({"authorized":false,"project_id":")" + U +
           R"(","repository":{"namespace":"acme","provider":"github","repository_name":"shop",)"
           R"("repository_relative_project_root":""},"required":true})"},
      {"AuthorizeProjectCursorProof", OP(c.AuthorizeProjectCursorProof(ctx, "p1")), "PUT",
       "/api/v1/projects/p1/cursor-proof-authorization", "",
       R"({"authorized":true,"authorized_at":"2026-01-02T03:04:05Z","project_id":")" + U +
           R"(","repository":{"namespace":"acme","provider":"github","repository_name":"shop",)"
           R"("repository_relative_project_root":""},"required":true})",
       "", true},
      {"PublishProofComment", OP(c.PublishProofComment(ctx, "It works.", "", "")), "PUT",
       "/api/v1/scm/proof-runs/comment", R"({"body":"It works."})", "", "ok", true},
      {"PublishProofComment problem",
       OP(c.PublishProofComment(ctx, "Write-up", "Login fails.", "No device.")), "PUT",
       "/api/v1/scm/proof-runs/comment",
       R"({"body":"Write-up","problem":"Login fails.","blocked":"No device."})", "", "ok", true},

      {"ListGlobalVariables", OP(c.ListGlobalVariables(ctx)), "GET", "/api/v1/variables/global",
       "",
       R"({"message":"ok","result":[{"created_at":"2026-01-01T00:00:00Z","id":")" + U +
           R"(","org_id":")" + U +
           R"(","updated_at":"2026-01-01T00:00:00Z","variable_name":"HOST",)"
           R"("variable_value":"h","is_secret":false}]})"},
      {"AddGlobalVariable", OP(c.AddGlobalVariable(ctx, "HOST", "h", std::nullopt)), "POST",
       "/api/v1/variables/global", R"({"variable_name":"HOST","variable_value":"h"})",
       R"({"message":"ok","result":{"created_at":"2026-01-01T00:00:00Z","id":")" + U +
           R"(","org_id":")" + U +
           R"(","updated_at":"2026-01-01T00:00:00Z","variable_name":"HOST"}})"},
      {"AddGlobalVariable secret", OP(c.AddGlobalVariable(ctx, "PW", "", false)), "POST",
       "/api/v1/variables/global",
       R"({"is_secret":false,"variable_name":"PW","variable_value":""})",
       R"({"message":"ok","result":{"created_at":"2026-01-01T00:00:00Z","id":")" + U +
           R"(","org_id":")" + U +
           R"(","updated_at":"2026-01-01T00:00:00Z","variable_name":"PW"}})"},
      {"UpdateGlobalVariable", OP(c.UpdateGlobalVariable(ctx, "v 1", "HOST", std::nullopt, true)),
       "PUT", "/api/v1/variables/global/v%201", R"({"is_secret":true,"variable_name":"HOST"})",
       R"({"message":"ok","result":{"created_at":"2026-01-01T00:00:00Z","id":")" + U +
           R"(","org_id":")" + U +
           R"(","updated_at":"2026-01-01T00:00:00Z","variable_name":"HOST"}})"},
      {"UpdateGlobalVariable empty value",
       OP(c.UpdateGlobalVariable(ctx, "v1", "HOST", "", std::nullopt)), "PUT",
       "/api/v1/variables/global/v1", R"({"variable_name":"HOST","variable_value":""})",
       R"({"message":"ok","result":{"created_at":"2026-01-01T00:00:00Z","id":")" + U +
           R"(","org_id":")" + U +
           R"(","updated_at":"2026-01-01T00:00:00Z","variable_name":"HOST"}})"},
      {"DeleteGlobalVariable", OP(c.DeleteGlobalVariable(ctx, "v1")), "DELETE",
       "/api/v1/variables/global/v1", "", "", "ok"},
      {"ListOrgLaunchVariables", OP(c.ListOrgLaunchVariables(ctx)), "GET",
       "/api/v1/variables/org_launch_env", "",
       R"({"message":"ok","result":[{"id":"l1","key":"API"},)"
       R"({"id":"l2","key":"ARGS","kind":"ios_arguments","is_secret":false,)"
       R"("arguments":["-a"]},{"id":"l3","key":"K","kind":null}]})",
       R"({"message":"ok","result":[{"id":"l1","key":"API","kind":"key_value",)"
       R"("is_secret":true},{"id":"l2","kind":"ios_arguments","is_secret":false,)"
       R"("arguments":["-a"]},{"id":"l3","kind":"key_value"}]})"},
      {"AddOrgLaunchVariable", OP(c.AddOrgLaunchVariable(ctx, "API", "x", "the api", true)),
       "POST", "/api/v1/variables/org_launch_env",
       R"({"description":"the api","is_secret":true,"key":"API","value":"x"})",
       R"({"message":"ok","result":{"id":"l1","key":"API","value":"x"}})",
       R"({"message":"ok","result":{"id":"l1","key":"API","kind":"key_value","is_secret":true}})"},
      {"UpdateOrgLaunchVariable none",
       OP(c.UpdateOrgLaunchVariable(ctx, "l1", std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt)),
       "PUT", "/api/v1/variables/org_launch_env/l1", "{}",
       R"({"message":"ok","result":{"id":"l1","key":"API"}})"},
      {"UpdateOrgLaunchVariable",
       OP(c.UpdateOrgLaunchVariable(ctx, "l1", "API", "", std::nullopt, false)), "PUT",
       "/api/v1/variables/org_launch_env/l1", R"({"is_secret":false,"key":"API","value":""})",
       R"({"message":"ok","result":{"id":"l1","key":"API","is_secret":false}})"},
      {"DeleteOrgLaunchVariable", OP(c.DeleteOrgLaunchVariable(ctx, "l1")), "DELETE",
       "/api/v1/variables/org_launch_env/l1", "",
       R"({"message":"deleted","result":{"id":"l1","key":"API"},"detached_test_count":3})"},

      {"GetRemoteBuildUploadURL",
       OP(c.GetRemoteBuildUploadURL(ctx, "src.tar.gz", 1024, base::UUID::Parse(kUUID).value())),
       "POST", "/api/v1/apps/remote/upload-url",
       R"({"app_id":")" + U + R"(","file_size":1024,"filename":"src.tar.gz"})",
       R"({"expires_in":900,"max_size_bytes":1000000,"source_key":"k1",)"
       R"("upload_fields":{"policy":"p"},"upload_url":"https://storage/post"})"},
      {"TriggerRemoteBuild",
       [U](const Client& c, const Context& ctx) {
         // A plain local that is not const, because the operation takes a pointer through which it
         // can write the timeout. A fresh one per call also keeps the tries of one test from
         // affecting the next.
         RemoteBuildRequest req;
         // The app id is the one setting given, so "config" must hold nothing else. The source is
         // set in the next statement and must come out with its type next to its key.
         req.config.app_id = base::UUID::Parse(U).value();
         (void)req.source.FromRemoteBuildArchiveSource({"k1", "archive"});
         // Neither the request nor the last argument names a timeout, so no "timeout_seconds" may
         // appear in the body.
         return Show(c.TriggerRemoteBuild(ctx, &req, std::nullopt));
       },
       "POST", "/api/v1/apps/remote",
       R"({"config":{"app_id":")" + U + R"("},"source":{"key":"k1","type":"archive"}})",
       R"({"build_job_id":"j1","status":"queued"})"},
      {"GetRemoteBuildStatus", OP(c.GetRemoteBuildStatus(ctx, "j1")), "GET",
       "/api/v1/apps/remote/j1/status", "",
       R"({"status":"succeeded","version_id":"bv1","phase_timings":[{"phase":"build",)"
       R"("started_at":"2026-01-01T00:00:00Z","duration_ms":5}]})"},
      {"GetRemoteBuildLogs", OP(c.GetRemoteBuildLogs(ctx, "j1", "")), "GET",
       "/api/v1/apps/remote/j1/logs?limit=500", "",
       R"({"events":[{"id":"e1","message":"start"}],"has_more_before":false})"},
      {"GetRemoteBuildLogs after", OP(c.GetRemoteBuildLogs(ctx, "j1", "e 1&x")), "GET",
       "/api/v1/apps/remote/j1/logs?after_id=e+1%26x&limit=500", "", R"({"events":[]})"},
      {"CheckBuildRunnersAvailable", OP(c.CheckBuildRunnersAvailable(ctx, " ios ")), "GET",
       "/api/v1/apps/remote/runners/available?platform=ios", "",
       R"({"available":true,"runner_count":2})"},
      {"CheckBuildRunnersAvailable blank", OP(c.CheckBuildRunnersAvailable(ctx, "  ")), "GET",
       "/api/v1/apps/remote/runners/available", "",
       R"({"available":false,"runner_count":0,"unavailable_reason":"none"})"},
      {"CancelRemoteBuild", OP(c.CancelRemoteBuild(ctx, "j1")), "DELETE",
       "/api/v1/apps/remote/j1", "", "", "ok"},
      {"ListBuildCaches", OP(c.ListBuildCaches(ctx)), "GET", "/api/v1/apps/build-caches", "",
       R"({"caches":[{"key":"npm","last_modified":"2026-01-01T00:00:00Z","platform":"ios",)"
       R"("size_bytes":42}]})"},
      {"DeleteBuildCache", OP(c.DeleteBuildCache(ctx, "npm/x")), "DELETE",
       "/api/v1/apps/build-caches/npm%2Fx", "", R"({"deleted_objects":3,"key":"npm/x"})"},
      {"UpsertStoreKitConfigRef",
       OP(c.UpsertStoreKitConfigRef(ctx, {"test", "t1", "disabled", std::nullopt})), "PUT",
       "/api/v1/variables/ios_storekit/refs",
       R"({"scope_type":"test","scope_id":"t1","mode":"disabled","file_id":null})",
       R"({"message":"ok","result":{"id":"r1","scope_type":"test","scope_id":"t1",)"
       R"("mode":"disabled","file_id":null,"filename":null,"file_size":null}})"},
      {"GetStoreKitConfigRef", OP(c.GetStoreKitConfigRef(ctx, "app", "a&b c")), "GET",
       "/api/v1/variables/ios_storekit/refs?scope_type=app&scope_id=a%26b+c", "",
       R"({"message":"ok","result":{"id":"r1","scope_type":"app","scope_id":"a&b c",)"
       R"("mode":"file","file_id":"f1","filename":"Store.storekit","file_size":10}})"},
      {"DeleteStoreKitConfigRef", OP(c.DeleteStoreKitConfigRef(ctx, "test", "t1")), "DELETE",
       "/api/v1/variables/ios_storekit/refs?scope_type=test&scope_id=t1", "", "", "ok"},
      {"GetSessionArtifactUploadURL",
       OP(c.GetSessionArtifactUploadURL(ctx, "s1", {std::nullopt, 77})), "POST",
       "/api/v1/execution/device-sessions/s1/artifacts/upload-url", R"({"file_size":77})",
       R"({"download_url":"https://d","expires_in":60,"s3_key":"k","upload_url":"https://u"})"},

      {"LaunchExploration", OP(c.LaunchExploration(ctx, "a1", {.lane_count = 2})), "POST",
       "/api/v1/explorations/apps/a1", R"({"lane_count":2})",
       R"({"report_url":"https://r","run":{"app_id":"a1","tovra_status":"pending",)"
       R"("created_at":"2026-01-01T00:00:00Z","customer_status":"running",)"
       R"("execution_status":"queued","id":"x1","mode":"swarm",)"
       R"("updated_at":"2026-01-01T00:00:00Z"}})",
       "", true},
      {"GetExploration", OP(c.GetExploration(ctx, "x1")), "GET", "/api/v1/explorations/x1", "",
       R"({"app_id":"a1","tovra_status":"done","created_at":"2026-01-01T00:00:00Z",)"
       R"("customer_status":"done","execution_status":"completed","id":"x1","mode":"swarm",)"
       R"("updated_at":"2026-01-01T00:00:00Z","sessions":[{"id":"e1","lane_index":0}],)"
       R"("findings":[{"kind":"crash"}]})"},
      {"GetExplorationReport", OP(c.GetExplorationReport(ctx, "x1")), "GET",
       "/api/v1/explorations/x1/report", "",
       R"({"progress":0.5,"children":[{"lane_index":0,"lane_label":"Lane 1","task_id":"t1"}],)"
       R"("run":{"app_id":"a1","tovra_status":"done","created_at":"2026-01-01T00:00:00Z",)"
       R"("customer_status":"done","execution_status":"completed","id":"x1","mode":"swarm",)"
       R"("updated_at":"2026-01-01T00:00:00Z"}})"},
      {"CancelExploration", OP(c.CancelExploration(ctx, "x1")), "POST",
       "/api/v1/explorations/x1/cancel", "",
       R"({"execution_status":"cancelled","hatchet_cancelled":true,"run_id":"x1"})"},
      {"CreateCLIDeviceAuthorization",
       OP(c.CreateCLIDeviceAuthorization(ctx, {.DeviceLabel = "laptop"})), "POST",
       "/api/v1/entity/users/cli-device-authorizations", R"({"device_label":"laptop"})",
       R"({"device_code":"d1","expires_in":600,"interval":5,"user_code":"ABCD",)"
       R"("verification_uri":"https://v","verification_uri_complete":"https://v?c=ABCD"})",
       "", true},
      {"RedeemCLIDeviceCredential pending", OP(c.RedeemCLIDeviceCredential(ctx, "d1")), "POST",
       "/api/v1/entity/users/cli-device-authorizations/credentials", R"({"device_code":"d1"})",
       R"({"state":"pending"})", "", true},
      {"CreateSupportRequest",
       OP(c.CreateSupportRequest(ctx, {.message = "It broke", .type = {"bug"}})), "POST",
       "/api/v1/support/requests", R"({"message":"It broke","type":"bug"})",
       R"({"sent":true})", "", true},
      {"ListComputers", OP(c.ListComputers(ctx)), "GET", "/api/v1/execution/computers", "",
       R"({"computers":[{"instance_id":"i-1","status":"running"}]})"},
      {"OpenComputerShellSession", OP(c.OpenComputerShellSession(ctx, "i-1")), "POST",
       "/api/v1/execution/computers/i-1/shell-sessions", "",
       R"({"instance_id":"i-1","region":"us","session_id":"s1","stream_url":"wss://s",)"
       R"("token_value":"t"})",
       "", true},
      {"OpenMacShellSession", OP(c.OpenMacShellSession(ctx)), "POST",
       "/api/v1/execution/mac/shell-sessions", "",
       R"({"instance_id":"i-2","region":"us","session_id":"s2","stream_url":"wss://s",)"
       R"("token_value":"t"})",
       "", true},
      {"TerminateMacShellSession", OP(c.TerminateMacShellSession(ctx, "s2")), "DELETE",
       "/api/v1/execution/mac/shell-sessions/s2", "", "", "ok"},

      {"ListTovraAnnotationFeedback",
       OP(c.ListTovraAnnotationFeedback(ctx, "", "", "", "open", "", "c 1", 0)), "GET",
       "/api/v1/tovra/v2/annotations/feedback?app_id=&cursor=c+1&status=open", "",
       R"({"closed_count":1,"open_count":2,"items":[{"anchor_x":0.5,"anchor_y":0.25,)"
       R"("app_id":"a1","author":{"user_id":"u1"},"created_at":"2026-01-01T00:00:00Z",)"
       R"("last_activity_at":"2026-01-01T00:00:00Z","observation_id":"o1",)"
       R"("origin_surface":"tovra","screenshot_height":100,"screenshot_width":50,)"
       R"("status":"open","thread_id":"th1","version":1}]})"},
      {"ListTovraAnnotationFeedback all",
       OP(c.ListTovraAnnotationFeedback(ctx, "a1", "s1", "o1", "open", "high", "", 20)), "GET",
       "/api/v1/tovra/v2/annotations/feedback?app_id=a1&limit=20&observation_id=o1&"
       "session_id=s1&severity=high&status=open",
       "", R"({"closed_count":0,"open_count":0,"items":[]})"},
      {"GetTovraAnnotationThread", OP(c.GetTovraAnnotationThread(ctx, "a1", "th/1")), "GET",
       "/api/v1/tovra/v2/apps/a1/annotation-threads/th%2F1", "", R"({"thread":)" + thread + "}"},
      {"GetTovraAnnotationThreadForSession",
       OP(c.GetTovraAnnotationThreadForSession(ctx, "a1", "th1", " s1")), "GET",
       "/api/v1/tovra/v2/apps/a1/annotation-threads/th1?session_id=+s1", "",
       R"({"thread":)" + thread + "}"},
      {"GetTovraAnnotationThreadScreenshotURL",
       OP(c.GetTovraAnnotationThreadScreenshotURL(ctx, "a1", "th1")), "GET",
       "/api/v1/tovra/v2/apps/a1/annotation-threads/th1", "",
       R"({"thread":{"id":"th1","screenshot_url":"https://shot"}})", R"("https://shot")"},
      {"GetTovraAnnotationThreadScreenshotURLForSession none",
       OP(c.GetTovraAnnotationThreadScreenshotURLForSession(ctx, "a1", "th1", "  ")), "GET",
       "/api/v1/tovra/v2/apps/a1/annotation-threads/th1", "", R"({"thread":{"id":"th1"}})",
       R"("")"},
      {"GetTovraAnnotationComment", OP(c.GetTovraAnnotationComment(ctx, "a1", "c1")), "GET",
       "/api/v1/tovra/v2/apps/a1/annotation-comments/c1", "", comment},
      {"ListTovraObservationAnnotationThreads",
       OP(c.ListTovraObservationAnnotationThreads(ctx, "a1", "o1")), "GET",
       "/api/v1/tovra/v2/apps/a1/observations/o1/annotation-threads", "",
       R"({"closed_count":0,"observation_id":"o1","open_count":1,"threads":[)" + thread + "]}"},
      {"PreviewTovraAnnotationAnchor",
       OP(c.PreviewTovraAnnotationAnchor(ctx, "a1", "o1", {"the login button"})), "POST",
       "/api/v1/tovra/v2/apps/a1/observations/o1/annotation-anchor-preview",
       R"({"target":"the login button"})", preview},
      {"PreviewSessionTovraAnnotationAnchor",
       OP(c.PreviewSessionTovraAnnotationAnchor(ctx, "s1", {.target = "login"})), "POST",
       "/api/v1/tovra/v2/sessions/s1/annotation-anchor-preview", R"({"target":"login"})",
       R"({"app_id":"a1","normalized_x":0.1,"normalized_y":0.2,"observation_id":"o1",)"
       R"("pixel_x":5,"pixel_y":20,"preview_receipt":"r1","screenshot_height":100,)"
       R"("screenshot_url":"https://shot","screenshot_width":50})"},
      {"ListTovraAnnotationMembers", OP(c.ListTovraAnnotationMembers(ctx, "  ann lee ", 10)),
       "GET", "/api/v1/entity/orgs/members?limit=10&q=ann+lee", "",
       R"({"members":[{"display_name":"Ann Lee","user_id":"u1"}]})"},
      {"ListTovraAnnotationMembers blank", OP(c.ListTovraAnnotationMembers(ctx, " ", 0)), "GET",
       "/api/v1/entity/orgs/members?limit=0", "", R"({"members":[]})"},
      {"CreateGroundedTovraAnnotationThread",
       OP(c.CreateGroundedTovraAnnotationThread(
           ctx, "a1", "o1", {.body = "Broken", .client_request_id = "r1", .target = "login"})),
       "POST", "/api/v1/tovra/v2/apps/a1/observations/o1/grounded-annotation-threads",
       R"({"body":"Broken","client_request_id":"r1","target":"login"})",
       R"({"grounding":)" + preview + R"(,"idempotent_replay":true,"thread":)" + thread + "}"},
      {"CreateSessionGroundedTovraAnnotationThread",
       OP(c.CreateSessionGroundedTovraAnnotationThread(
           ctx, "s1",
           {.body = "Broken", .client_request_id = base::UUID::Parse(kUUID).value(),
            .target = "login"})),
       "POST", "/api/v1/tovra/v2/sessions/s1/grounded-annotation-threads",
       R"({"body":"Broken","client_request_id":")" + U + R"(","target":"login"})",
       R"({"grounding":)" + preview + R"(,"thread":)" + thread + "}"},
      {"DeclareTovraAnnotationAttachmentUpload",
       OP(c.DeclareTovraAnnotationAttachmentUpload(
           ctx, "a1", {3, base::UUID::Parse(kUUID).value(), "image/png", "a.png"})),
       "POST", "/api/v1/tovra/v2/apps/a1/annotation-attachments/uploads",
       R"({"byte_size":3,"client_upload_id":")" + U +
           R"(","content_type":"image/png","filename":"a.png"})",
       R"({"attachment_id":"at1","status":"pending","upload_url":"https://put",)"
       R"("upload_headers":{"Content-Type":"image/png"}})"},
      {"CompleteTovraAnnotationAttachmentUpload",
       OP(c.CompleteTovraAnnotationAttachmentUpload(ctx, "a1", "at1")), "POST",
       "/api/v1/tovra/v2/apps/a1/annotation-attachments/at1/complete", "", attachment},
      {"AddTovraAnnotationReply", OP(c.AddTovraAnnotationReply(ctx, "a1", "th1", {.body = "Yes"})),
       "POST", "/api/v1/tovra/v2/apps/a1/annotation-threads/th1/replies", R"({"body":"Yes"})",
       reply},
      {"AddTovraAnnotationReplyForSession",
       OP(c.AddTovraAnnotationReplyForSession(ctx, "a1", "th1", "s1", {.body = "Yes"})), "POST",
       "/api/v1/tovra/v2/apps/a1/annotation-threads/th1/replies?session_id=s1",
       R"({"body":"Yes"})", reply},
      {"ChangeTovraAnnotationStatus",
       OP(c.ChangeTovraAnnotationStatus(ctx, "a1", "th1", "resolve", {3})), "POST",
       "/api/v1/tovra/v2/apps/a1/annotation-threads/th1/resolve", R"({"expected_version":3})",
       R"({"thread":)" + thread + "}"},
      {"ChangeTovraAnnotationStatusForSession",
       OP(c.ChangeTovraAnnotationStatusForSession(ctx, "a1", "th1", "s1", "dismiss", {3})),
       "POST", "/api/v1/tovra/v2/apps/a1/annotation-threads/th1/dismiss?session_id=s1",
       R"({"expected_version":3})", R"({"thread":)" + thread + "}"},
      {"ChangeTovraAnnotationStatus reopen",
       OP(c.ChangeTovraAnnotationStatus(ctx, "a1", "th1", "reopen", {4})), "POST",
       "/api/v1/tovra/v2/apps/a1/annotation-threads/th1/reopen", R"({"expected_version":4})",
       R"({"thread":)" + thread + "}"},
      {"SetTovraAnnotationSeverity clear",
       OP(c.SetTovraAnnotationSeverity(ctx, "a1", "th1", {2, std::nullopt})), "PATCH",
       "/api/v1/tovra/v2/apps/a1/annotation-threads/th1/severity", R"({"expected_version":2})",
       R"({"thread":)" + thread + "}"},
      {"SetTovraAnnotationSeverityForSession",
       OP(c.SetTovraAnnotationSeverityForSession(ctx, "a1", "th1", "s1",
                                                 {2, TovraAnnotationSeverity{"high"}})),
       "PATCH", "/api/v1/tovra/v2/apps/a1/annotation-threads/th1/severity?session_id=s1",
       R"({"expected_version":2,"severity":"high"})", R"({"thread":)" + thread + "}"},
      {"MoveTovraAnnotationThread",
       OP(c.MoveTovraAnnotationThread(ctx, "a1", "th1", {2, 0.25, 0.75})), "PATCH",
       "/api/v1/tovra/v2/apps/a1/annotation-threads/th1/anchor",
       R"({"expected_version":2,"x":0.25,"y":0.75})", R"({"thread":)" + thread + "}"},
      {"EditTovraAnnotationComment",
       OP(c.EditTovraAnnotationComment(ctx, "a1", "c1", {.body = "Fixed", .expected_version = 1})),
       "PATCH", "/api/v1/tovra/v2/apps/a1/annotation-comments/c1",
       R"({"body":"Fixed","expected_version":1})", comment},
      {"DeleteTovraAnnotationComment", OP(c.DeleteTovraAnnotationComment(ctx, "a1", "c1")),
       "DELETE", "/api/v1/tovra/v2/apps/a1/annotation-comments/c1", "",
       R"({"author":{"user_id":"u1"},"created_at":"2026-01-01T00:00:00Z","id":"c1",)"
       R"("thread_id":"th1","deleted":true})"},
  };
}

class CatalogTest : public ::testing::Test {
 protected:
  // The client can be built here because svc_ is declared before it and already has its URL. The
  // body of the constructor runs after all members exist, so the handler it installs finds mu_ and
  // reply_ ready.
  CatalogTest() : client_(svc_.url(), "k") {
    // Retrying operations wait between their tries. The recording clock lets these waits return at
    // once, which matters in the second test, where nearly the entire table goes through several
    // tries.
    client_.SetClock(clock_);
    // Catches every request for which no route was set, and no route is set in this class. The
    // handler ignores the request itself, because the checks read it later from the service's log.
    svc_.Fallback([this](const RecordedRequest&) {
      // The service may call the handler from another thread than the one that runs the test, so
      // the reply is read under the same lock that Answer takes to replace it.
      std::lock_guard lock(mu_);
      // Returns a copy, so the same reply can serve any number of tries. The second test depends
      // on this: one call to Answer covers the whole table.
      return reply_;
    });
  }
  // Sets the reply for all requests from now on, until the next call. It has to run before the
  // operation does, since the handler reads the reply at the moment a request comes in.
  void Answer(Reply reply) {
    std::lock_guard lock(mu_);
    reply_ = std::move(reply);
  }

  // Declared first so that it is built before the client and restored after it is gone. Proxy
  // settings, CI variables or another backend address from the developer's shell could otherwise
  // change where requests go or what they carry.
  CleanEnv env_;
  FakeService svc_;
  RecordingClock clock_;
  Client client_;
  Context ctx_;
  std::mutex mu_;
  // A server error until a test calls Answer. If one forgets to, its operations fail visibly
  // instead of passing on an empty success.
  Reply reply_ = Reply::Status(500);
};

// Goes through the table in four steps per row: set the answer, make the call, compare the logged
// request, compare the decoded result. The request is checked first, so that a wrong path or body
// is reported even when decoding fails as well.
TEST_F(CatalogTest, EveryOperationSendsItsRequestAndDecodesItsAnswer) {
  for (const Row& row : Rows()) {
    // Adds the row's name to each failure until the end of this round. All rows fail on the same
    // source lines, so without it the report would not say which operation is meant.
    SCOPED_TRACE(row.name);
    // The log belongs to the shared service and would otherwise still hold the requests of the
    // earlier rows, and the check for exactly one request would fail from the second row on.
    svc_.ClearLog();
    // An empty answer means status 200 without any body, which is a different case from an empty
    // JSON text. Everything else is sent as JSON by its content type, even the screenshot's bytes,
    // so the content type does not influence that row's result.
    Answer(row.answer.empty() ? Reply::Status(200)
                              : Reply::Text(row.answer, 200, "application/json"));
    std::string got = row.call(client_, ctx_);

    auto requests = svc_.Requests();
    // An assertion and not an expectation, because the next line reads element 0. It also ends the
    // whole test, so rows after the first one that sends no request, or more than one, are not
    // looked at in that run. The log is printed to show what was sent instead.
    ASSERT_EQ(requests.size(), 1u) << svc_.Describe();
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, row.method);
    // Path and query are compared together as sent, before any unescaping.
    EXPECT_EQ(r.target, row.target);
    EXPECT_EQ(r.body, row.body);
    // Calls without a body are left out of this check, so the table makes no statement about the
    // header they carry. A body of "null" or "{}" is not empty and does need the header.
    if (!row.body.empty()) {
      EXPECT_EQ(r.Header("Content-Type"), "application/json");
    }
    EXPECT_EQ(r.Header("Authorization"), "Bearer k");

    // Both sides of the choice are existing strings of the row, so the reference binds to one of
    // them without a copy. An empty decoded means that nothing is lost or added on the way, and
    // the answer itself becomes the expectation.
    const std::string& want = row.decoded.empty() ? row.answer : row.decoded;
    // The word is not JSON, so it has to be handled before the parsing below. It stands for
    // operations that return success and no record; their answers, if any, are not looked at
    // further.
    if (want == "ok") {
      EXPECT_EQ(got, "ok");
      continue;
    }
    // The last argument turns exceptions off, so text that is not JSON gives a discarded value.
    // This is how a failed call shows up: got is then "error: ..." and the next line prints it.
    Json got_json = Json::parse(got, nullptr, false);
    ASSERT_FALSE(got_json.is_discarded()) << got;
    std::string why;
    // The expectation is parsed without that protection, since it comes from the table and not
    // from the client. "result" is the root of the path in the message. The complete text is
    // printed too, because *why names just the first difference.
    EXPECT_TRUE(Contains(got_json, Json::parse(want), "result", &why)) << why << "\n" << got;
  }
}

// Uses the same table for one more property: how often an operation is sent when the service stays
// busy. The answer and decoded fields of the rows play no part here.
TEST_F(CatalogTest, EveryOperationTakesItsTransportMode) {
  // Answered 503 every time: retrying operations try four times, single
  // tries once; both fail with the service's error.
  Answer(Reply::Error(503, "busy"));
  // The reply was set once before the loop, as it is the same for all rows. Operations that read
  // several pages fail on their first page, so they too end after the tries of a single request.
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    svc_.ClearLog();
    std::string got = row.call(client_, ctx_);
    // The message of the service must survive all wrapping and reach the caller, whether the call
    // was tried once or several times.
    EXPECT_THAT(got, ::testing::HasSubstr("busy"));
    // Four is the first try and three retries. The expectation is exact in both directions: an
    // operation that should be sent once fails here if it is repeated, and one that should be
    // retried fails if it gives up early. An operation whose mode is changed needs the last field
    // of its row changed with it.
    EXPECT_EQ(svc_.Requests().size(), row.once ? 1u : 4u) << svc_.Describe();
  }
}

}  // namespace
}  // namespace tamso::api
