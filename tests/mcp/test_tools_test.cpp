// list_tests, list_remote_tests, create_test, update_test and delete_test
// through their typed handlers, in a real worktree against the stand-in.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tool_call_fixture.h"

namespace tamso::mcp {
namespace {

using harness::RecordedRequest;
using harness::Reply;
using nlohmann::json;
using testing::ToolCall;

// The update and delete tests expect this text to reach the service unchanged, so it turns up
// again in the request's id parameter, in test_id and in editor_url.
constexpr char kAnyID[] = "0123456789abcdef0123456789abcdef0123";  // 36 characters, no UUID

// The _meta block is what ties a local file to a remote test. Its remote_id is the id that
// list_tests reports and that delete_test sends for the file's name.
std::string linkedFile(const std::string& id, int version) {
  return "_meta:\n    remote_id: " + id + "\n    remote_version: " + std::to_string(version) +
         "\ntest:\n    metadata:\n        name: t\n";
}

// Builds a config whose debug and release profiles each name an app. The build section is joined
// straight onto kProjectConfig, so that text has to end with a newline, and the lambda's
// indentation has to stay below "profiles:" for the YAML to nest.
std::string twoIOSAppsConfig(const std::string& second_app) {
  auto profile = [](const std::string& name, const std::string& app) {
    return "        " + name + ":\n            ios:\n                app_id: \"" + app +
           "\"\n                build_commands:\n                    - xcodebuild\n"
           "                output_path: build/Shop.app\n";
  };
  return std::string(testing::kProjectConfig) + "build:\n    framework: ios\n    profiles:\n" +
         profile("debug", "a1b2c3d4-0000-4000-8000-000000000001") + profile("release", second_app);
}

class TestToolsTest : public testing::ToolCallTest {};

TEST_F(TestToolsTest, ListsLinkedLocalTestsAndTheWorkflows) {
  wt_.WriteTestFile("login", linkedFile(org_.login_test_id, 2));
  // This file has no _meta block, so it must be missing from the result. The whole array is
  // compared below, so a draft entry would fail the test.
  wt_.WriteTestFile("draft", "test:\n    metadata:\n        name: draft\n");
  Start();
  ToolCall r = Call("list_tests", json::object());
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.out["tests"],
            json::parse(R"([{"name":"login","id":")" + org_.login_test_id + "\"}]"));
  EXPECT_EQ(r.out["workflows"],
            json::parse(R"([{"name":"Smoke","id":")" + org_.workflow_id + "\"}]"));
  // The value is the path of the config file itself, not of the directory that holds it.
  EXPECT_EQ(r.out["config_dir"], wt_.Path(".tamso/config.yaml"));
  auto listed = svc_.WaitForRequest("GET", "/api/v1/workflows/get_with_last_status");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->Query("limit"), "200");
  EXPECT_EQ(listed->Query("offset"), "0");

  // A project_dir outside the worktree has to give a returned error, not an output record. Only a
  // non-empty text is asked for, so its wording may change freely.
  harness::TempDir elsewhere("tamso-mcp-elsewhere-");
  ToolCall outside = Call("list_tests", {{"project_dir", elsewhere.path()}});
  ASSERT_TRUE(outside.error);
  EXPECT_FALSE(outside.error->empty());
}

TEST_F(TestToolsTest, ListsOnePageOfRemoteTests) {
  Start();
  ToolCall r = Call("list_remote_tests", json::object());
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.out["total"], 3);
  ASSERT_EQ(r.out["tests"].size(), 3u);
  EXPECT_EQ(r.out["tests"][0],
            json({{"id", org_.login_test_id}, {"name", "Login"}, {"platform", "ios"}}));
  // The call passed no arguments, so 50 is the page size the tool chooses by itself.
  EXPECT_EQ(svc_.Requests("GET", "/api/v1/tests/get_simple_tests")[0].Query("limit"), "50");

  // This replaces the sample organisation's answer for the route, so it has to come after the
  // successful listing above.
  svc_.On("GET", "/api/v1/tests/get_simple_tests", Reply::Error(500, "down"));
  ToolCall failed = Call("list_remote_tests", {{"limit", 2}, {"offset", 1}});
  ASSERT_TRUE(failed.error);
  EXPECT_TRUE(failed.error->starts_with("list remote tests: ")) << *failed.error;
}

TEST_F(TestToolsTest, CreateChecksItsInputsBeforeAnyServiceCall) {
  struct Case {
    json args;
    std::string error;
  };
  // Each row passes the check that stopped the row before it: no name, then a name without a
  // platform, then a platform outside the two accepted ones.
  const Case cases[] = {
      {json::object(), "name is required"},
      {{{"name", "Checkout"}}, "platform is required (ios or android)"},
      {{{"name", "Checkout"}, {"platform", "web"}}, "platform must be 'ios' or 'android'"},
  };
  Start();
  for (const Case& c : cases) {
    ToolCall r = Call("create_test", c.args);
    // A refused input is a normal output record with success false, so the handler's returned
    // error stays empty.
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.out, json({{"success", false}, {"error", c.error}})) << c.args;
  }
  // The pattern takes in POST routes below /api/v1/tests/, and one look after the loop covers all
  // three cases.
  EXPECT_TRUE(svc_.Requests("POST", "/api/v1/tests/{rest...}").empty()) << svc_.Describe();
}

TEST_F(TestToolsTest, CreateWantsAnAppIDWhenTheProfilesNameTwoApps) {
  // The two ids differ only in their last digit, 1 and 2, which is enough to make the app
  // ambiguous. The config is written before Start so that the server is built with it in place.
  wt_.WriteConfig(twoIOSAppsConfig("a1b2c3d4-0000-4000-8000-000000000002"));
  Start();
  // The platform is given in capitals and the expected message says "ios", so the case of the
  // input must not matter.
  ToolCall r = Call("create_test", {{"name", "Checkout"}, {"platform", "IOS"}});
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.out,
            json({{"success", false},
                  {"error", "multiple ios apps are configured; provide app_id explicitly"}}));
}

TEST_F(TestToolsTest, UpdateReportsUnparseableContentAndOtherRefusals) {
  svc_.On("PUT", "/api/v1/tests/update/{id}", Reply::Error(409, "Test is locked"));
  Start();
  // The bracket is never closed, so the content is not valid YAML and the answer must carry the
  // parser's complaint behind a fixed prefix.
  ToolCall bad = Call("update_test", {{"test_name_or_id", kAnyID}, {"yaml_content", "test: [x"}});
  ASSERT_FALSE(bad.error);
  EXPECT_TRUE(bad.out["error"].get<std::string>().starts_with("failed to parse YAML: ")) << bad.out;
  ToolCall locked = Call(
      "update_test", {{"test_name_or_id", kAnyID},
                      {"yaml_content", "_meta:\n    remote_version: 3\ntest:\n    blocks: []\n"}});
  ASSERT_FALSE(locked.error);
  EXPECT_EQ(locked.out["success"], false);
  EXPECT_TRUE(locked.out["error"].get<std::string>().starts_with("update failed: ")) << locked.out;
  auto sent = svc_.WaitForRequest("PUT", "/api/v1/tests/update/{id}");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->Param("id"), kAnyID);
  // The version is taken from the content: remote_version 3 in _meta goes out as expected_version
  // 3, which lets the service refuse an outdated edit.
  EXPECT_EQ(sent->Json()["expected_version"], 3);
  EXPECT_EQ(Call("update_test", {{"test_name_or_id", "x"}}).out,
            json({{"success", false}, {"error", "yaml_content is required"}}));
}

TEST_F(TestToolsTest, UpdateAnswersTheEditorPageOfTheConfiguredWebApp) {
  // The reply gives back the id from the path, so test_id in the output shows which test the
  // service was asked to update.
  svc_.On("PUT", "/api/v1/tests/update/{id}", [](const RecordedRequest& r) {
    return Reply::Json({{"id", r.Param("id")}, {"version", 4}});
  });
  Start();  // TAMSO_APP_URL names the stand-in
  ToolCall r = Call("update_test",
                    {{"test_name_or_id", kAnyID},
                     {"yaml_content", "_meta:\n    remote_version: 3\ntest:\n    blocks: []\n"}});
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.out, json({{"success", true},
                         {"test_id", kAnyID},
                         {"new_version", 4},
                         {"editor_url", svc_.url() + "/tests/" + kAnyID + "/edit"}}));
}

TEST_F(TestToolsTest, DeleteMapsAnAliasAndSendsOtherInputsAsGiven) {
  wt_.WriteTestFile("login", linkedFile(org_.login_test_id, 1));
  // The message repeats the id from the path, so the tool's output alone shows which id was sent.
  svc_.On("DELETE", "/api/v1/tests/delete/{id}", [](const RecordedRequest& r) {
    return Reply::Json({{"id", r.Param("id")}, {"message", "deleted " + r.Param("id")}});
  });
  Start();
  // "login" is the name of the linked file and must go out as its remote id. The second input
  // matches no local file and must go out as typed.
  for (const std::string& input : {std::string("login"), std::string(kAnyID)}) {
    ToolCall r = Call("delete_test", {{"test_name_or_id", input}});
    ASSERT_FALSE(r.error) << *r.error;
    const std::string id = input == "login" ? org_.login_test_id : kAnyID;
    EXPECT_EQ(r.out, json({{"success", true}, {"message", "deleted " + id}}));
  }
  EXPECT_EQ(Call("delete_test", json::object()).out,
            json({{"success", false}, {"error", "test_name_or_id is required"}}));
}

}  // namespace
}  // namespace tamso::mcp
