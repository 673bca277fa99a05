// Hints that name tools, resolved through each profile: every tool a hint
// names is one the profile lists (with an action that tool has), or the hint
// is dropped; and a real call in the dev profile names only its own tools.
#include "mcp/tool_hints.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "mcp/catalogue.h"
#include "next_steps_output.h"
#include "tool_call_fixture.h"

namespace tamso::mcp {
namespace {

// The empty name is the flat mode, in which no profile option is passed to the server.
const char* const kProfiles[] = {"", kProfileDev, kProfileCore, kProfileFull};

TEST(ToolHints, EveryFlatToolIsCalledThroughAToolTheProfileListsOrNotAtAll) {
  // An empty call means that the profile has no way to run the flat tool, so a hint naming it has
  // to be dropped.
  struct Case {
    std::string profile;
    std::string flat_tool;
    std::optional<ProfileCall> call;
  };
  // The true in a row marks a composite tool, which takes the flat tool's arguments inside params.
  // device_session has actions too but is not composite, so its arguments stand beside the action.
  // The same flat tool can differ by profile: open_workflow_editor is itself in flat mode, has no
  // call in core, and is an action of manage_workflows in full.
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
    // The names are copied into a set for the two lookups made for each flat tool below.
    std::set<std::string> names(listed.begin(), listed.end());
    ToolHints hints(profile);
    for (const std::string& tool : profileToolNames("")) {
      std::optional<ProfileCall> call = hints.callOf(tool);
      // A dropped hint names nothing, so there is nothing to check. The table above pins down
      // which tools are dropped.
      if (!call) continue;
      EXPECT_TRUE(names.count(call->tool)) << profile << ": " << tool << " -> " << call->tool;
      // The whole value is compared, so a listed tool must have an empty action and must not be
      // marked composite.
      if (names.count(tool)) EXPECT_EQ(*call, (ProfileCall{tool, ""})) << profile << ": " << tool;
    }
  }
}

TEST(ToolHints, NextStepsAndTextsNameTheProfilesTools) {
  // The four steps cover the different outcomes in dev: an action with parameters, an action
  // without any, a tool that is not available, and one that keeps its name.
  const std::vector<NextStep> steps = {
      {"start_device_session", "platform=\"android\"", "Start a session first"},
      {"device_doctor", "", "Diagnose the worker issue"},
      {"launch_app", "", "Launch the installed app"},
      {"screenshot", "", "See the device screen"},
  };
  // Four steps become three, because launch_app has no call in dev. For device_doctor the empty
  // parameters leave just the action, with no trailing comma.
  EXPECT_EQ(
      testing::resolvedNextSteps(ToolHints(kProfileDev), steps),
      (std::vector<NextStep>{
          {"device_session", "action=\"start\", platform=\"android\"", "Start a session first"},
          {"device_session", "action=\"doctor\"", "Diagnose the worker issue"},
          {"screenshot", "", "See the device screen"},
      }));
  EXPECT_EQ(testing::resolvedNextSteps(ToolHints(""), steps), steps);
  // For a composite tool the original parameters are wrapped whole: task_id=t1 becomes
  // params={task_id=t1} after the action.
  EXPECT_EQ(testing::resolvedNextSteps(ToolHints(kProfileCore),
                                       {{"get_test_status", "task_id=t1", "Details"}}),
            (std::vector<NextStep>{
                {"manage_tests", "action=\"status\", params={task_id=t1}", "Details"}}));

  struct Call {
    std::string profile;
    std::string flat_tool;
    std::string args;
    std::string written;
  };
  // In running text a call cannot be dropped without breaking the sentence, so launch_app keeps
  // its flat name in dev, whereas a next step for it is removed. These calls use single quotes,
  // while the parameters of next steps use double quotes.
  const Call calls[] = {
      {kProfileDev, "start_device_session", "platform='ios'",
       "device_session(action='start', platform='ios')"},
      {kProfileDev, "device_doctor", "", "device_session(action='doctor')"},
      {kProfileDev, "get_session_info", "", "device_session(action='info')"},
      {kProfileDev, "screenshot", "", "screenshot()"},
      {kProfileDev, "launch_app", "", "launch_app()"},
      {kProfileCore, "start_device_session", "platform='ios'",
       "start_device_session(platform='ios')"},
      {kProfileCore, "list_builds", "", "manage_builds(action='list')"},
      {kProfileCore, "get_test_status", "task_id='t1'",
       "manage_tests(action='status', params={task_id='t1'})"},
      {"", "start_device_session", "platform='ios'", "start_device_session(platform='ios')"},
      {"", "list_builds", "", "list_builds()"},
  };
  for (const Call& c : calls) {
    EXPECT_EQ(ToolHints(c.profile).call(c.flat_tool, c.args), c.written)
        << c.profile << " " << c.flat_tool;
  }

  // Only the output's own next steps are resolved: other strings, a list
  // deeper down and text that is not JSON are left as they are.
  const std::string output =
      R"j({"success":false,"latency_ms":1.50,"error":"Start one with start_device_session(platform='ios')",)j"
      R"j("next_steps":[{"tool":"start_device_session","params":"platform=\"android\"","reason":"Start device_doctor()"},)j"
      R"j({"tool":"launch_app","reason":"Launch"}]})j";
  // The result is compared as text. latency_ms must stay 1.50, which parsing and writing the
  // number again would turn into 1.5, and the order of the keys must hold. The error and the
  // reason keep their flat names, and the launch_app step disappears.
  EXPECT_EQ(
      ToolHints(kProfileDev).outputJSON(output),
      R"j({"success":false,"latency_ms":1.50,"error":"Start one with start_device_session(platform='ios')",)j"
      R"j("next_steps":[{"tool":"device_session","params":"action=\"start\", platform=\"android\"","reason":"Start device_doctor()"}]})j");
  // The three inputs are text that is not JSON, a next_steps list inside another object, and an
  // array at the top level. None has next_steps directly in an outer object, so none may change.
  const std::string unchanged[] = {
      "not json: device_doctor()",
      R"j({"data":{"next_steps":[{"tool":"start_device_session","reason":"x"}]},"name":"list_builds()"})j",
      R"j([{"next_steps":[{"tool":"start_device_session","reason":"x"}]}])j",
  };
  for (const std::string& text : unchanged) {
    EXPECT_EQ(ToolHints(kProfileDev).outputJSON(text), text);
    EXPECT_EQ(ToolHints(kProfileCore).outputJSON(text), text);
  }
}

class ToolHintsServerTest : public testing::ToolCallTest {};

TEST_F(ToolHintsServerTest, TheCatalogueOfEachProfileIsWhatItLists) {
  for (const char* profile : kProfiles) {
    // Each pass replaces the server and its environment, so the profiles do not affect one
    // another.
    Start(profile);
    std::vector<std::string> listed;
    for (const auto& tool : server_->mcpServer().ListTools())
      listed.push_back(tool["name"].get<std::string>());
    // Both sides are vectors, so the order of the listing has to match the catalogue as well as
    // the names.
    EXPECT_EQ(listed, profileToolNames(profile)) << "profile " << profile;
  }
}

TEST_F(ToolHintsServerTest, EveryActionAHintNamesIsOneTheDevProfilesToolTakes) {
  Start(kProfileDev);
  ToolHints hints(kProfileDev);
  for (const std::string& tool : profileToolNames("")) {
    std::optional<ProfileCall> call = hints.callOf(tool);
    // Tools that are dropped or called under their own name carry no action to try.
    if (!call || call->action.empty()) continue;
    ASSERT_EQ(call->tool, "device_session") << tool;
    // Only the action is passed. The call may well fail for other reasons, such as having no
    // session, and that is accepted.
    testing::ToolCall r = Call(call->tool, {{"action", call->action}});
    ASSERT_FALSE(r.error) << tool << ": " << *r.error;
    EXPECT_EQ(r.out["action"], call->action) << tool;
    // This is the refusal for an action the tool does not know, and the only outcome that fails
    // the test. The default "" covers outcomes without a reason. If device_session gains an
    // action, the text here has to follow its new wording, or the check no longer catches
    // anything.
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
  // The whole answer is searched, so the flat name may not appear in the error, in a next step or
  // in any other field.
  EXPECT_EQ(r.out.dump().find("start_device_session"), std::string::npos) << r.out;
  // The text stops after the action, which leaves the arguments that follow it open.
  EXPECT_NE(r.out["error"].get<std::string>().find("device_session(action='start'"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out["next_steps"],
            nlohmann::json::parse(R"([{"tool":"device_session",)"
                                  R"("params":"action=\"start\", platform=\"android\"",)"
                                  R"("reason":"Start a session first"}])"));

  // Building the server again in flat mode shows that the same answer names the flat tool there,
  // so the name really depends on the profile.
  Start("");
  testing::ToolCall flat = Call("screenshot", nlohmann::json::object());
  ASSERT_FALSE(flat.error) << *flat.error;
  EXPECT_EQ(flat.out["next_steps"][0]["tool"], "start_device_session") << flat.out;
}

// Text from the service holding calls of flat tools, as a name or a message
// may: it comes back as it is in every profile, while the program's own hint
// in the same answer names the profile's tool.
TEST_F(ToolHintsServerTest, TextsFromTheServiceComeBackAsTheyAre) {
  // The text holds a complete call, one that is never closed and one without arguments, all of
  // real flat tools. A pass that rewrote calls in finished answers would be likely to alter at
  // least one of them in dev or core.
  const std::string data =
      "start_device_session(platform='ios') then create_test( and list_builds()";
  // The replies are set once, before the loop, and serve each profile's server because the fake
  // service outlives every Start.
  svc_.On("GET", "/api/v1/tests/get_simple_tests",
          harness::Reply::Json(
              {{"tests", nlohmann::json::array(
                             {{{"id", org_.login_test_id}, {"name", data}, {"platform", "ios"}}})},
               {"count", 1}}));
  svc_.On("GET", "/api/v1/workflows/get_with_last_status",
          harness::Reply::Json(
              {{"data", nlohmann::json::array(
                            {{{"id", org_.workflow_id}, {"name", data}, {"test_count", 0}}})},
               {"count", 1},
               {"has_more", false},
               {"limit", 200},
               {"offset", 0},
               {"total_count", 1}}));
  // The refusal carries the text as its message, so it travels through the error path as well as
  // through the listings.
  svc_.On("POST", "/api/v1/execution/start_device", harness::Reply::Error(500, data));
  const std::string module_id = "a1b2c3d4-0000-4000-8000-0000000000aa";
  // The yaml field places the text inside a longer string. The same value is compared whole at the
  // end of the module check, so a change at either spot is seen.
  const nlohmann::json blocks = nlohmann::json::array(
      {{{"type", "instructions"}, {"step_description", data}, {"yaml", "- tap: " + data}}});
  svc_.On("GET", "/api/v1/modules/{id}",
          harness::Reply::Json({{"message", "ok"},
                                {"result",
                                 {{"id", module_id},
                                  {"name", data},
                                  {"description", data},
                                  {"blocks", blocks},
                                  {"version", 1},
                                  {"org_id", org_.org_id}}}}));

  // A flat tool's call in the profile: the flat tool, or its composite
  // tool's action around the flat output.
  auto callAs = [&](const std::string& profile, const std::string& tool,
                    const nlohmann::json& args) -> std::pair<testing::ToolCall, nlohmann::json> {
    // Callers first make sure that the profile can call the tool. Without a composite call the
    // flat tool is run under its own name.
    std::optional<ProfileCall> call = ToolHints(profile).callOf(tool);
    if (!call || !call->composite) {
      testing::ToolCall r = Call(tool, args);
      // The output is copied before r is moved into the pair, because both are handed back.
      nlohmann::json out = r.out;
      return {std::move(r), std::move(out)};
    }
    // A composite tool takes the action and the flat arguments under params, and puts the flat
    // tool's output under "result". Unwrapping it here lets the checks below read the same fields
    // in every profile.
    testing::ToolCall r = Call(call->tool, {{"action", call->action}, {"params", args}});
    // After an error the output is null, and value() throws on anything but an object. The guard
    // lets the caller's assertion report the error's text instead.
    nlohmann::json out = r.out.is_object() ? r.out.value("result", nlohmann::json()) : r.out;
    return {std::move(r), std::move(out)};
  };

  for (const char* profile : kProfiles) {
    // The checks below repeat for each profile, and this adds the profile's name to a failure's
    // message.
    SCOPED_TRACE(std::string("profile ") + profile);
    Start(profile);
    ToolHints hints(profile);
    // A profile that cannot call the tool skips the block, and the same holds for the three blocks
    // that follow.
    if (hints.callOf("list_remote_tests")) {
      auto [r, out] = callAs(profile, "list_remote_tests", nlohmann::json::object());
      ASSERT_FALSE(r.error) << *r.error;
      ASSERT_EQ(out["tests"].size(), 1u) << out;
      EXPECT_EQ(out["tests"][0]["name"], data);
    }
    // The workflows in this output come from the workflow route set above, so the name passes
    // through a second tool's output.
    if (hints.callOf("list_tests")) {
      auto [r, out] = callAs(profile, "list_tests", nlohmann::json::object());
      ASSERT_FALSE(r.error) << *r.error;
      ASSERT_EQ(out["workflows"].size(), 1u) << out;
      EXPECT_EQ(out["workflows"][0]["name"], data);
    }
    if (hints.callOf("list_workflows")) {
      auto [r, out] = callAs(profile, "list_workflows", nlohmann::json::object());
      ASSERT_FALSE(r.error) << *r.error;
      ASSERT_EQ(out["workflows"].size(), 1u) << out;
      EXPECT_EQ(out["workflows"][0]["name"], data);
    }

    if (hints.callOf("get_module")) {
      auto [r, out] = callAs(profile, "get_module", {{"module_id", module_id}});
      ASSERT_FALSE(r.error) << *r.error;
      EXPECT_EQ(out["name"], data) << out;
      EXPECT_EQ(out["description"], data);
      // Comparing the whole array covers the step description and the yaml line, both of which
      // contain the text.
      EXPECT_EQ(out["blocks"], blocks);
    }

    // The service's refusal to start a device, in the error it answers.
    std::optional<ProfileCall> start = hints.callOf("start_device_session");
    // Unlike the listings, starting a device must be possible in every profile, so a missing call
    // is a failure and not a skip.
    ASSERT_TRUE(start);
    nlohmann::json start_args = {{"platform", "ios"}};
    // In dev the action stands beside platform, because device_session is not composite. In the
    // other profiles the action is empty and is left out.
    if (!start->action.empty()) start_args["action"] = start->action;
    testing::ToolCall started = Call(start->tool, start_args);
    // The refusal may arrive as a returned error or inside the output record, and both are
    // accepted. Searching the dumped JSON works because the text has no double quotes, backslashes
    // or control characters that dump() would escape.
    std::string answered = started.error ? *started.error : started.out.dump();
    EXPECT_NE(answered.find(data), std::string::npos) << answered;

    // The program's own hint still names the profile's tool.
    const std::string own_hint =
        std::string(profile) == kProfileDev
            ? "Start one with device_session(action='start', platform='ios')"
            : "Start one with start_device_session(platform='ios')";
    // The refused start leaves no session, so the screenshot has to answer with the program's own
    // hint. Together with the check above this shows that hints are resolved while the service's
    // text is left alone.
    testing::ToolCall shot = Call("screenshot", nlohmann::json::object());
    ASSERT_FALSE(shot.error) << *shot.error;
    EXPECT_NE(shot.out.value("error", "").find(own_hint), std::string::npos) << shot.out;
  }
}

}  // namespace
}  // namespace tamso::mcp
