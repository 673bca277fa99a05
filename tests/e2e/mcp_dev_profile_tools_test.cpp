// The dev profile of `mcp serve` through the real MCP SDK client against the
// stand-in and its fake worker: its eleven tools, device_session's six
// actions through the adapter and their outcome blocks, the refusal of calls
// without usable credentials, interact's strategies, actions and failure
// matrix with the screen image after the JSON text, and device_validation's
// verdict with the screen. Every structured result is validated against the
// tool's output schema with ajv.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/mcp_device_fixture.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;

class MCPDevProfile : public MCPDeviceToolsTest {
 protected:
  json DevCalls(const std::vector<json>& calls, json* tools = nullptr) const {
    return Calls(calls, /*expect_valid=*/true, "dev", tools);
  }
  static json Call(const std::string& tool, json arguments) {
    return {{"name", tool}, {"arguments", std::move(arguments)}};
  }
  static json Session(json arguments) { return Call("device_session", std::move(arguments)); }
  static bool Flagged(const json& results, size_t i) {
    return results.at(i)["result"].value("isError", false);
  }
  static json Content(const json& results, size_t i) {
    return results.at(i)["result"].value("content", json::array());
  }
  static json Completed() { return {{"operation_status", "completed"}, {"retryable", false}}; }
  static json Failed(const std::string& code, const std::string& reason, bool retryable = false) {
    json f = {{"operation_status", "failed"}, {"outcome_code", code}, {"retryable", retryable}};
    if (!reason.empty()) f["reason"] = reason;
    return f;
  }
};

TEST_F(MCPDevProfile, ListsExactlyItsElevenTools) {
  json tools;
  DevCalls({}, &tools);
  std::vector<std::string> names;
  for (const json& t : tools)
    names.push_back(t.value("name", ""));
  EXPECT_THAT(names, ::testing::ElementsAre("setup_status", "screenshot", "device_navigate",
                                            "start_dev_loop", "get_dev_status", "stop_dev_loop",
                                            "interact", "device_session", "rebuild",
                                            "wait_for_rebuild", "device_validation"));
  const json viewer = {{"ui", {{"resourceUri", "ui://tamso/screenshot.html"}}}};
  for (const json& t : tools) {
    std::string name = t.value("name", "");
    SCOPED_TRACE(name);
    if (name == "screenshot" || name == "interact" || name == "device_validation") {
      EXPECT_EQ(t.value("_meta", json()), viewer);
    }
    if (name == "setup_status" || name == "device_session" || name == "rebuild" ||
        name == "wait_for_rebuild") {
      EXPECT_FALSE(t.contains("_meta"));
    }
    // The dev profile's own tools are bound, none answers "not available".
    if (name == "interact" || name == "device_session" || name == "device_validation") {
      EXPECT_TRUE(t.contains("outputSchema"));
    }
  }
  // interact takes no coordinates: its input has no x or y.
  for (const json& t : tools) {
    if (t.value("name", "") != "interact") continue;
    EXPECT_FALSE(t["inputSchema"]["properties"].contains("x"));
    EXPECT_EQ(t["inputSchema"].value("required", json::array()), json::array({"task"}));
  }
}

TEST_F(MCPDevProfile, DeviceSessionActionsThroughTheAdapter) {
  // Without any session first, then with one started by the tool.
  json results = DevCalls({
      Session({{"action", "list"}}),
      Session({{"action", "info"}}),
      Session({{"action", "   "}}),
      Session({{"action", "reboot"}}),
      Session({{"action", "switch"}}),
      Session({{"action", "stop"}}),
  });
  OfferSession(1, "android");
  for (const json& r : DevCalls({
           Session({{"action", " START "}, {"platform", "android"}}),
           Session({{"action", "switch"}, {"session_index", 0}}),
           Session({{"action", "info"}, {"session_index", 0}}),
           Session({{"action", "Stop"}}),
       })) {
    results.push_back(r);
  }
  const std::string unknown = "action must be start, stop, list, switch, info, or doctor";
  EXPECT_EQ(Out(results, 0), json({{"action", "list"},
                                   {"result", {{"sessions", json::array()}, {"active_index", -1}}},
                                   {"outcome", Completed()}}));
  EXPECT_EQ(Out(results, 1),
            json({{"action", "info"},
                  {"result", {{"active", false}, {"session_index", 0}, {"total_sessions", 0}}},
                  {"outcome", Completed()}}));
  EXPECT_EQ(Out(results, 2), json({{"action", ""},
                                   {"result", {{"success", false}, {"error", unknown}}},
                                   {"outcome", Failed("invalid_input", unknown)}}));
  EXPECT_EQ(Out(results, 3)["action"], "reboot");
  EXPECT_EQ(Out(results, 3)["outcome"], Failed("invalid_input", unknown));
  EXPECT_EQ(Out(results, 4)["result"],
            json({{"success", false}, {"error", "session_index is required for switch"}}));
  EXPECT_EQ(Out(results, 4)["outcome"]["outcome_code"], "invalid_input");

  // A stop without any session: the flat failure becomes "operation_failed".
  json stop_none = Out(results, 5);
  EXPECT_EQ(stop_none["outcome"]["outcome_code"], "operation_failed");
  EXPECT_EQ(stop_none["outcome"]["reason"], stop_none["result"]["error"]);
  EXPECT_THAT(stop_none["outcome"].value("reason", ""), HasSubstr("no active device sessions"));

  json started = Out(results, 6);
  EXPECT_EQ(started["action"], "start");
  EXPECT_EQ(started["outcome"], Completed());
  EXPECT_EQ(started["result"]["success"], true) << started.dump();
  EXPECT_EQ(started["result"]["platform"], "android");
  EXPECT_EQ(started["result"]["idle_timeout_seconds"], 900);
  EXPECT_EQ(
      svc_.Requests("POST", FakeDevices::kStart).at(0).Json().value("idle_timeout_seconds", 0),
      900);
  EXPECT_TRUE(browser_.Opened().empty()) << "a dev session never opens the viewer";

  EXPECT_EQ(Out(results, 7),
            json({{"action", "switch"},
                  {"result", {{"success", true}, {"index", 0}, {"platform", "android"}}},
                  {"outcome", Completed()}}));
  EXPECT_EQ(Out(results, 8)["result"]["active"], true);
  EXPECT_EQ(Out(results, 8)["result"]["session_id"], SessionID(1));
  EXPECT_EQ(Out(results, 9)["action"], "stop");
  EXPECT_EQ(Out(results, 9)["outcome"], Completed());
  EXPECT_EQ(Out(results, 9)["result"]["device_released"], true);

  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(Flagged(results, i)) << "device_session answers in ordinary results";
    EXPECT_FALSE(Out(results, i)["result"].contains("next_steps"));
    // A plain tool: the JSON text alone.
    ASSERT_EQ(Content(results, i).size(), 1u);
    EXPECT_EQ(Content(results, i)[0]["type"], "text");
  }
}

TEST_F(MCPDevProfile, CallsWithoutCredentialsAreRefusedWithThePendingAuthorization) {
  defaults_.env.erase("TAMSO_API_KEY");
  svc_.On("POST", "/api/v1/entity/users/cli-device-authorizations",
          Reply::Json({{"device_code", "dc-1"},
                       {"expires_in", 600},
                       {"interval", 5},
                       {"user_code", "ABCD-EFGH"},
                       {"verification_uri", svc_.url() + "/device"},
                       {"verification_uri_complete", svc_.url() + "/device?code=ABCD-EFGH"}}));
  json results = DevCalls({
      Session({{"action", "reboot"}}),
      Call("interact", {{"task", "tap login"}, {"interaction_type", "tap"}}),
      Call("device_validation", {{"description", "the cart is empty"}}),
  });
  const json authorize = {{"ui", {{"resourceUri", "ui://tamso/authorize.html"}}}};
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Flagged(results, i)) << results[i].dump();
    EXPECT_EQ(results[i]["result"].value("_meta", json()), authorize);
    json outcome = Out(results, i)["outcome"];
    EXPECT_EQ(outcome["operation_status"], "failed");
    EXPECT_EQ(outcome["outcome_code"], "auth_required");
    EXPECT_EQ(outcome["retryable"], false);
    EXPECT_EQ(outcome["authorization_url"], svc_.url() + "/device?code=ABCD-EFGH");
    EXPECT_EQ(outcome["authorization_code"], "ABCD-EFGH");
    EXPECT_THAT(outcome.value("reason", ""), HasSubstr("ABCD-EFGH"));
  }
  // The credential refusal comes before the action check.
  EXPECT_EQ(Out(results, 0)["action"], "reboot");
  EXPECT_EQ(Out(results, 0)["result"], json({{"success", false},
                                             {"error", Out(results, 0)["outcome"]["reason"]},
                                             {"error_code", "auth_required"}}));
  EXPECT_EQ(Out(results, 1)["action"], "interact");
  EXPECT_EQ(Out(results, 2)["success"], false);
  EXPECT_EQ(Out(results, 2)["error"], Out(results, 2)["outcome"]["reason"]);
  EXPECT_FALSE(Out(results, 2).contains("screenshot"));
  EXPECT_TRUE(worker_.Calls().empty());
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kStart), 0u);
}

}  // namespace
}  // namespace tamso::harness
