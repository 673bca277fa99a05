// Every road that can send a test's content to the service, handed a local
// test that holds none of the test's steps: a file never pulled (linked, at
// version 0, no definition) and a block without a type. The command line
// (push, sync), the hub (push, a workflow's test sync) and the MCP tools
// (update_test, create_test through the SDK client) send no update or create
// and tell the user; the service's test keeps its steps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "hub_journey.h"
#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/shell_command.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/tree_paths.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;

constexpr char kRoadsProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kRoadsTestID[] = "e7000000-0000-4000-8000-000000000001";
constexpr char kRoadsWorkflowID[] = "f7000000-0000-4000-8000-000000000001";
constexpr char kRoadsAppID[] = "a7000000-0000-4000-8000-000000000001";

enum class Road { kPush, kSync, kHubPush, kWorkflowSync, kUpdateTool, kCreateTool };
enum class Content { kNeverPulled, kBlockWithoutType };

struct RoadCase {
  std::string name;
  Road road;
  Content content;
  std::string told;    // what the user is shown
  bool pulls = false;  // the road pulls the test: its content arrives in the file
};

void PrintTo(const RoadCase& c, std::ostream* os) {
  *os << c.name;
}

// The local file of each kind of content.
std::string localFile(Content content) {
  const std::string meta = "_meta:\n    remote_id: " + std::string(kRoadsTestID) + "\n";
  if (content == Content::kNeverPulled) {
    return meta + "test:\n    metadata:\n        name: \"\"\n    blocks: []\n";
  }
  // Pulled at version 1 and edited since (the checksum no longer matches).
  return meta +
         "    remote_version: 1\n    local_version: 1\n    checksum: " + std::string(64, '0') +
         "\ntest:\n    metadata:\n        name: checkout\n        platform: ios\n"
         "    blocks:\n        - step_description: Tap Pay\n";
}

// The content an agent hands the MCP tools.
std::string toolContent(Content content) {
  return content == Content::kNeverPulled ? localFile(content) : "test: {blocks: [{}]}\n";
}

const json kSteps = json::array({{{"type", "instructions"}, {"step_description", "Tap Pay"}}});

class TestContentRoads : public TamsoTest, public ::testing::WithParamInterface<RoadCase> {
 protected:
  TestContentRoads() : org_(ServeSampleOrganisation(svc_)), lib_(svc_) {
    lib_.AddTest(
        {{"id", kRoadsTestID}, {"name", "Checkout"}, {"platform", "ios"}, {"tasks", kSteps}});
    lib_.AddApp(kRoadsAppID, "Shop", "ios");
    const std::string key = org_.api_key;
    const json tests = {{{"id", kRoadsTestID}, {"name", "Checkout"}, {"platform", "ios"}}};
    svc_.On("GET", "/api/v1/workflows/get_with_last_status",
            Authorized(key, [](const RecordedRequest&) {
              json data = {{{"id", kRoadsWorkflowID},
                            {"name", "Pay"},
                            {"test_count", 1},
                            {"last_execution", {{"status", "not_run"}, {"last_run", ""}}}}};
              return Reply::Json({{"data", data}, {"count", 1}, {"has_more", false}});
            }));
    svc_.On(
        "GET", "/api/v1/workflows/get_workflow_info", Authorized(key, [](const RecordedRequest&) {
          return Reply::Json(
              {{"id", kRoadsWorkflowID}, {"name", "Pay"}, {"tests", json::array({kRoadsTestID})}});
        }));
    svc_.On("GET", "/api/v1/workflows/get_info/{id}",
            Authorized(key, [tests](const RecordedRequest&) {
              return Reply::Json(
                  {{"data", {{"id", kRoadsWorkflowID}, {"name", "Pay"}, {"test_info", tests}}}});
            }));
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .cwd = project_.root(),
                 .timeout = std::chrono::milliseconds(60000)};
  }

  // What the road showed; empty when it could not run here.
  std::string Travel(const RoadCase& c) {
    switch (c.road) {
      case Road::kPush:
        return run({"test", "push", "checkout"}).err;
      case Road::kSync:
        return run({"test", "sync"}).err;
      case Road::kHubPush:
        return Hub({{"/", "Browse tests"},
                    {"-l checkout", ""},
                    {"Enter", "Tests 1/"},
                    {"Enter", "ACTIONS"},
                    {"p", "RESULT"}});
      case Road::kWorkflowSync:
        return Hub({{"1", "Workflows  1"}, {"Enter", "ACTIONS"}, {"6", "Sync: "}});
      case Road::kUpdateTool:
        return Tool("update_test",
                    {{"test_name_or_id", kRoadsTestID}, {"yaml_content", toolContent(c.content)}});
      case Road::kCreateTool:
        return Tool("create_test", {{"name", "Checkout copy"},
                                    {"platform", "ios"},
                                    {"app_id", kRoadsAppID},
                                    {"yaml_content", toolContent(c.content)}});
    }
    return "";
  }

  // Keys sent to the hub, then the text its pane shows for them ("": none to
  // wait for).
  struct HubStep {
    std::string keys;
    std::string shows;
  };

  // The hub in tmux on the project: what the pane shows once its steps are done.
  std::string Hub(const std::vector<HubStep>& steps) {
    TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, project_.root());
    if (!hub.started() || !hub.WaitForPane("QUICK ACTIONS")) return hub.Pane();
    for (const HubStep& step : steps) {
      hub.Keys(step.keys);
      if (!step.shows.empty()) EXPECT_TRUE(hub.WaitForPane(step.shows)) << step.keys;
    }
    std::string pane = hub.Pane();
    hub.Keys("Escape");
    hub.Keys("q");
    return pane;
  }

  // One call of the tool by the MCP SDK client: its structured error.
  std::string Tool(const std::string& name, const json& arguments) {
    json request = {{"args", {"mcp", "serve"}},
                    {"calls", {{{"name", name}, {"arguments", arguments}}}}};
    RunResult r = RunProgram("node", runOptions({SourceDir() + "/tests/mcp/sdk/call_tools.mjs"},
                                                {.env = {{"TAMSO_BINARY", TamsoBinary()},
                                                         {"TAMSO_PROJECT_DIR", project_.root()}},
                                                 .stdin_data = request.dump()}));
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    json out = json::parse(r.out, nullptr, false);
    if (!out.is_object() || out["results"].empty()) return r.Describe();
    const json& content = out["results"][0]["result"]["structuredContent"];
    EXPECT_EQ(content.value("success", true), false) << content.dump();
    return content.value("error", "");
  }

  SampleOrganisation org_;
  FakeTestLibrary lib_;
  TempWorktree project_{kRoadsProject};
};

TEST_P(TestContentRoads, SendNoContentOfATestThatHoldsNoSteps) {
  const RoadCase& c = GetParam();
  int code = 0;
  if ((c.road == Road::kHubPush || c.road == Road::kWorkflowSync) &&
      (Shell("command -v tmux", &code), code != 0)) {
    GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  }
  if ((c.road == Road::kUpdateTool || c.road == Road::kCreateTool) &&
      (Shell("command -v node", &code), code != 0)) {
    GTEST_SKIP() << "node is not installed (scripts/setup --tests)";
  }
  project_.WriteTestFile("checkout", localFile(c.content));

  const std::string told = Travel(c);
  EXPECT_THAT(told, HasSubstr(c.told)) << svc_.Describe();
  EXPECT_EQ(svc_.Count("PUT", "/api/v1/tests/update/{id}"), 0u) << svc_.Describe();
  EXPECT_EQ(svc_.Count("POST", "/api/v1/tests/create"), 0u) << svc_.Describe();
  EXPECT_EQ(lib_.Test(kRoadsTestID)["tasks"], kSteps);
  if (c.pulls) EXPECT_THAT(project_.Read(".tamso/tests/checkout.yaml"), HasSubstr("Tap Pay"));
}

const char kNotPulled[] = "not pulled yet: its file holds none of the test's steps";
const char kNoType[] = "block 1 has no type: a block without a type is not a step";

INSTANTIATE_TEST_SUITE_P(
    Roads, TestContentRoads,
    ::testing::Values(
        RoadCase{"PushNeverPulled", Road::kPush, Content::kNeverPulled,
                 std::string("checkout: ") + kNotPulled +
                     ", so nothing was sent; run 'tamso test pull checkout' first"},
        RoadCase{"PushBlockWithoutType", Road::kPush, Content::kBlockWithoutType,
                 std::string("checkout: ") + kNoType},
        // A sync pulls a test never pulled: its content arrives.
        RoadCase{"SyncNeverPulled", Road::kSync, Content::kNeverPulled, "checkout", true},
        RoadCase{"SyncBlockWithoutType", Road::kSync, Content::kBlockWithoutType, kNoType},
        RoadCase{"HubPushNeverPulled", Road::kHubPush, Content::kNeverPulled,
                 std::string("Error: ") + kNotPulled},
        RoadCase{"HubPushBlockWithoutType", Road::kHubPush, Content::kBlockWithoutType,
                 std::string("Error: ") + kNoType},
        RoadCase{"WorkflowSyncNeverPulled", Road::kWorkflowSync, Content::kNeverPulled,
                 "Checkout: pulled v1", true},
        RoadCase{"WorkflowSyncBlockWithoutType", Road::kWorkflowSync, Content::kBlockWithoutType,
                 "Checkout: conflict (resolve via CLI)"},
        RoadCase{"UpdateToolNeverPulled", Road::kUpdateTool, Content::kNeverPulled,
                 std::string("yaml_content is ") + kNotPulled},
        RoadCase{"UpdateToolBlockWithoutType", Road::kUpdateTool, Content::kBlockWithoutType,
                 std::string("update failed: ") + kNoType},
        RoadCase{"CreateToolNeverPulled", Road::kCreateTool, Content::kNeverPulled,
                 "failed to create test: test content is required"},
        RoadCase{"CreateToolBlockWithoutType", Road::kCreateTool, Content::kBlockWithoutType,
                 std::string("failed to create test: ") + kNoType}),
    [](const ::testing::TestParamInfo<RoadCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tamso::harness
