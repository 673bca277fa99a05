// Hints that name tools, resolved through each profile: every tool a hint
// names is one the profile lists (with an action that tool has), or the hint
// is dropped; and a real call in the dev profile names only its own tools.
#include "mcp/tool_hints.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "mcp/catalogue.h"
#include "tool_call_fixture.h"

namespace tamso::mcp {
namespace {

const char* const kProfiles[] = {"", kProfileDev, kProfileCore, kProfileFull};

TEST(ToolHints, EveryFlatToolIsCalledThroughAToolTheProfileListsOrNotAtAll) {
  struct Case {
    std::string profile;
    std::string flat_tool;
    std::optional<ProfileCall> call;
  };
  const Case cases[] = {
      {"", "start_device_session", ProfileCall{"start_device_session", ""}},
      {"", "open_workflow_editor", ProfileCall{"open_workflow_editor", ""}},
      {kProfileDev, "start_device_session", ProfileCall{"device_session", "start"}},
      {kProfileDev, "stop_device_session", ProfileCall{"device_session", "stop"}},
      {kProfileDev, "list_device_sessions", ProfileCall{"device_session", "list"}},
      {kProfileDev, "switch_device_session", ProfileCall{"device_session", "switch"}},
      {kProfileDev, "get_session_info", ProfileCall{"device_session", "info"}},
      {kProfileDev, "device_doctor", ProfileCall{"device_session", "doctor"}},
      {kProfileDev, "screenshot", ProfileCall{"screenshot", ""}},
      {kProfileDev, "launch_app", std::nullopt},
      {kProfileDev, "get_test_status", std::nullopt},
      {kProfileCore, "start_device_session", ProfileCall{"start_device_session", ""}},
      {kProfileCore, "get_test_status", ProfileCall{"manage_tests", "status", true}},
      {kProfileCore, "list_builds", ProfileCall{"manage_builds", "list", true}},
      {kProfileCore, "open_test_editor", std::nullopt},
      {kProfileCore, "open_workflow_editor", std::nullopt},
      {kProfileFull, "open_test_editor", ProfileCall{"open_test_editor", ""}},
      {kProfileFull, "open_workflow_editor", ProfileCall{"manage_workflows", "open_editor", true}},
      {kProfileFull, "run_workflow", ProfileCall{"manage_workflows", "run", true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToolHints(c.profile).callOf(c.flat_tool), c.call) << c.profile << " " << c.flat_tool;
  }
  // Whatever the profile and the flat tool, a resolved call names a listed
  // tool, and a flat tool the profile lists is called as it is.
  for (const char* profile : kProfiles) {
    std::vector<std::string> listed = profileToolNames(profile);
    std::set<std::string> names(listed.begin(), listed.end());
    ToolHints hints(profile);
    for (const std::string& tool : profileToolNames("")) {
      std::optional<ProfileCall> call = hints.callOf(tool);
      if (!call) continue;
      EXPECT_TRUE(names.count(call->tool)) << profile << ": " << tool << " -> " << call->tool;
      if (names.count(tool)) EXPECT_EQ(*call, (ProfileCall{tool, ""})) << profile << ": " << tool;
    }
  }
}

TEST(ToolHints, NextStepsAndTextsNameTheProfilesTools) {
  const std::vector<NextStep> steps = {
      {"start_device_session", "platform=\"android\"", "Start a session first"},
      {"device_doctor", "", "Diagnose the worker issue"},
      {"launch_app", "", "Launch the installed app"},
      {"screenshot", "", "See the device screen"},
  };
  EXPECT_EQ(
      ToolHints(kProfileDev).nextSteps(steps),
      (std::vector<NextStep>{
          {"device_session", "action=\"start\", platform=\"android\"", "Start a session first"},
          {"device_session", "action=\"doctor\"", "Diagnose the worker issue"},
          {"screenshot", "", "See the device screen"},
      }));
  EXPECT_EQ(ToolHints("").nextSteps(steps), steps);
  EXPECT_EQ(ToolHints(kProfileCore).nextSteps({{"get_test_status", "task_id=t1", "Details"}}),
            (std::vector<NextStep>{
                {"manage_tests", "action=\"status\", params={task_id=t1}", "Details"}}));

  struct Case {
    std::string profile;
    std::string text;
    std::string resolved;
  };
  const std::string no_session =
      "no active device sessions. Start one with start_device_session(platform='ios') or "
      "start_device_session(platform='android')";
  const Case texts[] = {
      {kProfileDev, no_session,
       "no active device sessions. Start one with device_session(action='start', "
       "platform='ios') or device_session(action='start', platform='android')"},
      {kProfileDev, "x. Call device_doctor() to check worker health",
       "x. Call device_session(action='doctor') to check worker health"},
      {kProfileDev, "Use get_session_info() to check idle_seconds",
       "Use device_session(action='info') to check idle_seconds"},
      {kProfileDev, "Try screenshot() to see the current screen",
       "Try screenshot() to see the current screen"},
      {kProfileDev, "a (parenthesis) and my_start_device_session(x",
       "a (parenthesis) and my_start_device_session(x"},
      {kProfileCore, no_session, no_session},
      {"", no_session, no_session},
  };
  for (const Case& c : texts)
    EXPECT_EQ(ToolHints(c.profile).text(c.text), c.resolved) << c.profile;

  const std::string output =
      R"j({"success":false,"latency_ms":1.50,"error":"Start one with start_device_session(platform='ios')",)j"
      R"j("next_steps":[{"tool":"start_device_session","params":"platform=\"android\"","reason":"Start"},)j"
      R"j({"tool":"launch_app","reason":"Launch"}]})j";
  EXPECT_EQ(
      ToolHints(kProfileDev).outputJSON(output),
      R"j({"success":false,"latency_ms":1.50,"error":"Start one with device_session(action='start', platform='ios')",)j"
      R"j("next_steps":[{"tool":"device_session","params":"action=\"start\", platform=\"android\"","reason":"Start"}]})j");
  EXPECT_EQ(ToolHints(kProfileDev).outputJSON("not json: device_doctor()"),
            "not json: device_session(action='doctor')");
}

class ToolHintsServerTest : public testing::ToolCallTest {};

TEST_F(ToolHintsServerTest, TheCatalogueOfEachProfileIsWhatItLists) {
  for (const char* profile : kProfiles) {
    Start(profile);
    std::vector<std::string> listed;
    for (const auto& tool : server_->mcpServer().ListTools())
      listed.push_back(tool["name"].get<std::string>());
    EXPECT_EQ(listed, profileToolNames(profile)) << "profile " << profile;
  }
}

TEST_F(ToolHintsServerTest, EveryActionAHintNamesIsOneTheDevProfilesToolTakes) {
  Start(kProfileDev);
  ToolHints hints(kProfileDev);
  for (const std::string& tool : profileToolNames("")) {
    std::optional<ProfileCall> call = hints.callOf(tool);
    if (!call || call->action.empty()) continue;
    ASSERT_EQ(call->tool, "device_session") << tool;
    testing::ToolCall r = Call(call->tool, {{"action", call->action}});
    ASSERT_FALSE(r.error) << tool << ": " << *r.error;
    EXPECT_EQ(r.out["action"], call->action) << tool;
    EXPECT_NE(r.out["outcome"].value("reason", ""),
              "action must be start, stop, list, switch, info, or doctor")
        << tool << ": " << r.out;
  }
}

TEST_F(ToolHintsServerTest, AScreenshotWithoutASessionInTheDevProfileNamesDeviceSession) {
  Start(kProfileDev);
  testing::ToolCall r = Call("screenshot", nlohmann::json::object());
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.out["success"], false) << r.out;
  EXPECT_EQ(r.out.dump().find("start_device_session"), std::string::npos) << r.out;
  EXPECT_NE(r.out["error"].get<std::string>().find("device_session(action='start'"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out["next_steps"],
            nlohmann::json::parse(R"([{"tool":"device_session",)"
                                  R"("params":"action=\"start\", platform=\"android\"",)"
                                  R"("reason":"Start a session first"}])"));

  Start("");
  testing::ToolCall flat = Call("screenshot", nlohmann::json::object());
  ASSERT_FALSE(flat.error) << *flat.error;
  EXPECT_EQ(flat.out["next_steps"][0]["tool"], "start_device_session") << flat.out;
}

}  // namespace
}  // namespace tamso::mcp
