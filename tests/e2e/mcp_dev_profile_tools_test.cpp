// The dev profile of `mcp serve` through the real MCP SDK client against the
// stand-in and its fake worker: its eleven tools, device_session's six
// actions through the adapter and their outcome blocks, the refusal of calls
// without usable credentials, interact's strategies, actions and failure
// matrix with the screen image after the JSON text, and device_validation's
// verdict with the screen. Every structured result is validated against the
// tool's output schema with ajv.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "e2e/mcp_device_fixture.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;

// The helpers build calls and the outcome blocks expected from them. A test hands its calls to
// DevCalls as one list and reads each result by its place in that list, so a call added in the
// middle shifts the indexes used after it.
class MCPDevProfile : public MCPDeviceTools {
 protected:
  // Results must match their output schemas here, failures included. When tools is given it
  // receives the server's tool list, which also works with an empty list of calls.
  json DevCalls(const std::vector<json>& calls, json* tools = nullptr) const {
    return Calls(calls, /*expect_valid=*/true, "dev", tools);
  }
  // The inner braces each start with a string and hold two values, which makes nlohmann build an
  // object from them and not an array.
  static json Call(const std::string& tool, json arguments) {
    return {{"name", tool}, {"arguments", std::move(arguments)}};
  }
  static json Session(json arguments) { return Call("device_session", std::move(arguments)); }
  // A missing isError counts as not flagged. at() throws on an index past the end, so a short
  // result list fails the test, where operator[] on a const array would be undefined.
  static bool Flagged(const json& results, size_t i) {
    return results.at(i)["result"].value("isError", false);
  }
  static json Content(const json& results, size_t i) {
    return results.at(i)["result"].value("content", json::array());
  }
  // Tests compare this block as a whole, so an extra key such as "reason" in a completed outcome
  // is a failure too.
  static json Completed() { return {{"operation_status", "completed"}, {"retryable", false}}; }
  // An empty reason leaves the key out, and a whole-block comparison then demands that the answer
  // has none either.
  static json Failed(const std::string& code, const std::string& reason, bool retryable = false) {
    json f = {{"operation_status", "failed"}, {"outcome_code", code}, {"retryable", retryable}};
    if (!reason.empty()) f["reason"] = reason;
    return f;
  }
};

// ElementsAre fixes the order of the tools as well as their names, so a new or moved tool has to
// be entered here at its place.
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
    // Three tools must point to the screenshot page and the four below must carry no _meta. The
    // remaining four, which are device_navigate and the three dev loop tools, are not checked for
    // it.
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
    // The loop would pass without checking if interact were absent, but the list of names above
    // already requires it.
    if (t.value("name", "") != "interact") continue;
    EXPECT_FALSE(t["inputSchema"]["properties"].contains("x"));
    // "task" is the one required input. Strategy, interaction type and the rest may be left out,
    // and the tool itself refuses combinations that lack something.
    EXPECT_EQ(t["inputSchema"].value("required", json::array()), json::array({"task"}));
  }
}

// Two runs feed one result array: indexes 0 to 5 come from the run without a session, 6 to 10 from
// the run that starts one. Action names are trimmed and lower-cased before use, as " START ",
// "Stop" and "Doctor" show.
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
  // Offered after the first run on purpose: its info and stop calls need a service without
  // sessions.
  OfferSession(1, "android");
  for (const json& r : DevCalls({
           Session({{"action", " START "}, {"platform", "android"}}),
           Session({{"action", "switch"}, {"session_index", 0}}),
           Session({{"action", "info"}, {"session_index", 0}}),
           Session({{"action", "Stop"}}),
           Session({{"action", "Doctor"}}),
       })) {
    results.push_back(r);
  }
  const std::string unknown = "action must be start, stop, list, switch, info, or doctor";
  // With no sessions the list still completes, and active_index is -1 because 0 would name a
  // session.
  EXPECT_EQ(Out(results, 0), json({{"action", "list"},
                                   {"result", {{"sessions", json::array()}, {"active_index", -1}}},
                                   {"outcome", Completed()}}));
  // Asking about a session that does not exist is a completed call with "active" false, unlike the
  // stop below, which fails.
  EXPECT_EQ(Out(results, 1),
            json({{"action", "info"},
                  {"result", {{"active", false}, {"session_index", 0}, {"total_sessions", 0}}},
                  {"outcome", Completed()}}));
  // Three spaces are trimmed to nothing, so the action comes back as an empty string with the same
  // error as an unknown word.
  EXPECT_EQ(Out(results, 2), json({{"action", ""},
                                   {"result", {{"success", false}, {"error", unknown}}},
                                   {"outcome", Failed("invalid_input", unknown)}}));
  EXPECT_EQ(Out(results, 3)["action"], "reboot");
  EXPECT_EQ(Out(results, 3)["outcome"], Failed("invalid_input", unknown));
  // The missing index is reported although there is no session to switch to, so the input is
  // checked before the sessions are.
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
  // The 900 seconds are checked on both sides: in the tool's answer and in the start request that
  // reached the service.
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
  // The stop gives no session_index and ends the one session there is, which leaves the doctor
  // call after it without any.
  EXPECT_EQ(Out(results, 9)["action"], "stop");
  EXPECT_EQ(Out(results, 9)["outcome"], Completed());
  EXPECT_EQ(Out(results, 9)["result"]["device_released"], true);
  // With no session left the doctor says so in a row; its outcome is
  // completed whatever the rows say.
  json doctor = Out(results, 10);
  EXPECT_EQ(doctor["action"], "doctor");
  EXPECT_EQ(doctor["outcome"], Completed());
  ASSERT_TRUE(doctor["result"]["checks"].is_array()) << doctor.dump();
  // If no row is named "session" this stays null, and value() on null throws, which fails the
  // test.
  json session_row;
  for (const json& row : doctor["result"]["checks"]) {
    if (row.value("name", "") == "session") session_row = row;
  }
  EXPECT_EQ(session_row.value("status", ""), "none") << doctor.dump();
  EXPECT_TRUE(doctor["result"].contains("troubleshoot_tips"));

  // This covers the refused calls too: device_session reports a failure in its outcome block alone
  // and leaves isError unset, where interact and device_validation set it.
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(Flagged(results, i)) << "device_session answers in ordinary results";
    EXPECT_FALSE(Out(results, i)["result"].contains("next_steps"));
    // A plain tool: the JSON text alone.
    ASSERT_EQ(Content(results, i).size(), 1u);
    EXPECT_EQ(Content(results, i)[0]["type"], "text");
  }
}

// The API key is taken out of the environment before the run, and the service answers the device
// authorization request. The three tools then have to refuse in their own result shapes while
// carrying the same authorization details.
TEST_F(MCPDevProfile, CallsWithoutCredentialsAreRefusedWithThePendingAuthorization) {
  defaults_.env.erase("TAMSO_API_KEY");
  // The answer's fields return in each outcome: verification_uri_complete as authorization_url and
  // user_code as authorization_code.
  svc_.On("POST", "/api/v1/entity/users/cli-device-authorizations",
          Reply::Json({{"device_code", "dc-1"},
                       {"expires_in", 600},
                       {"interval", 5},
                       {"user_code", "ABCD-EFGH"},
                       {"verification_uri", svc_.url() + "/device"},
                       {"verification_uri_complete", svc_.url() + "/device?code=ABCD-EFGH"}}));
  // "reboot" is no valid action, and it is chosen for that: with credentials it gives
  // invalid_input, so auth_required here proves which check runs first.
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
  // The action is the tool's own name and not "tap", though the call gave a tap.
  EXPECT_EQ(Out(results, 1)["action"], "interact");
  // device_validation has no action or result block; success and error stand at the top level.
  EXPECT_EQ(Out(results, 2)["success"], false);
  EXPECT_EQ(Out(results, 2)["error"], Out(results, 2)["outcome"]["reason"]);
  EXPECT_FALSE(Out(results, 2).contains("screenshot"));
  // The refusal comes before any effect: no request reached the worker and no session was started.
  EXPECT_TRUE(worker_.Calls().empty());
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kStart), 0u);
}

// Used both to script the grounding answers and to read the requests back, so the two cannot drift
// apart.
constexpr char kDevProfileGround[] = "/api/v1/execution/ground";

// The content items of a result as {type, mime} and whether the first one's
// text is the structured content.
struct Shape {
  std::vector<std::string> items;
  // Stays false when the first item is an image or there is no content.
  bool json_first = false;
};
// Lets a test compare count, kind and order of the content in one step: a text followed by a PNG
// becomes {"text", "image:image/png"}. The entry must hold a "result", since it is read through a
// const reference.
Shape ShapeOf(const json& entry) {
  Shape shape;
  const json& result = entry["result"];
  for (const json& item : result.value("content", json::array())) {
    std::string kind = item.value("type", "");
    if (kind == "image") kind += ":" + item.value("mimeType", "");
    shape.items.push_back(kind);
  }
  if (!shape.items.empty() && shape.items[0] == "text") {
    // The comparison is between parsed values, so spacing and key order in the text do not matter.
    // Text that is not JSON gives a discarded value, which equals nothing.
    json text = json::parse(result["content"][0].value("text", ""), nullptr, false);
    shape.json_first = text == result.value("structuredContent", json());
  }
  return shape;
}

const std::vector<std::string> kJSONOnly = {"text"};
// Compared as a whole, this also demands that the JSON comes first and that there is exactly one
// image.
const std::vector<std::string> kJSONAndPNG = {"text", "image:image/png"};

// The call names no strategy. Its interaction type makes the tool choose "semantic", while a call
// with neither is treated as an instruction in the next test. The spaces around the task and " TAP
// " check trimming and lower-casing.
TEST_F(MCPDevProfile, InteractTapReturnsTheJSONTextThenExactlyOnePNG) {
  OfferSession(1, "android");
  const std::string png = FakeWorker::RealPng(4, 8);
  worker_.SetScreenshot(png);
  // The worker finds the target at the screen's corner, so code that takes a zero for a missing
  // coordinate would fail here.
  worker_.Set(
      "tap_target",
      Reply::Json({{"success", true}, {"found", true}, {"x", 0}, {"y", 0}, {"latency_ms", 5}}));
  json results = DevCalls({
      Session({{"action", "start"}, {"platform", "android"}}),
      Call("interact", {{"task", "  the login button "}, {"interaction_type", " TAP "}}),
  });
  json out = Out(results, 1);
  EXPECT_EQ(out["action"], "tap");
  EXPECT_EQ(out["strategy_used"], "semantic");
  EXPECT_EQ(out["resolved_target"], "the login button");
  // 0 is a coordinate like any other.
  EXPECT_EQ(out["resolved_coordinates"], json({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(out["outcome"], Completed());
  EXPECT_EQ(out["pre_screenshot"]["captured"], true);
  EXPECT_EQ(out["post_screenshot"]["captured"], true);
  EXPECT_EQ(out["result"]["success"], true);
  EXPECT_FALSE(out["result"].contains("next_steps"));
  EXPECT_FALSE(Flagged(results, 1));

  Shape shape = ShapeOf(results[1]);
  EXPECT_EQ(shape.items, kJSONAndPNG);
  EXPECT_TRUE(shape.json_first) << results[1].dump();
  // The image is the worker's second screenshot, bytes unchanged.
  json content = Content(results, 1);
  ASSERT_EQ(content.size(), 2u);
  // An independent check that the image is a whole PNG. The script skips the 8-byte signature and
  // walks the chunks, each of them 12 bytes (length, type, CRC) plus its data: a 13-byte IHDR at 8
  // puts the next chunk at 33. It verifies each CRC, joins the IDAT data and prints its unpacked
  // size.
  RunResult decoded = RunProgram(
      "python3", {.args = {"-c",
                           "import base64,sys,zlib;b=base64.b64decode(sys.stdin.read());"
                           "assert b[:8]==b'\\x89PNG\\r\\n\\x1a\\n';"
                           "i=8;idat=b''\n"
                           "while i<len(b):\n"
                           " n=int.from_bytes(b[i:i+4],'big');t=b[i+4:i+8];d=b[i+8:i+8+n]\n"
                           " assert zlib.crc32(t+d)==int.from_bytes(b[i+8+n:i+12+n],'big')\n"
                           " idat+=d if t==b'IDAT' else b'';i+=12+n\n"
                           "print(len(zlib.decompress(idat)))"},
                  .stdin_data = content[1].value("data", "")});
  EXPECT_EQ(decoded.exit_code, 0) << decoded.Describe();
  // 8 rows of 1 + 4 * 4 = 17 bytes make 136.
  EXPECT_EQ(decoded.out, "136\n") << "8 rows of a filter byte and 4 RGBA pixels";

  // One screenshot before the tap and one after it.
  EXPECT_EQ(worker_.Count("screenshot"), 2u);
  std::vector<std::pair<std::string, json>> taps = Sent({"tap_target"});
  ASSERT_EQ(taps.size(), 1u);
  EXPECT_EQ(taps[0].second["target"], "the login button");
}

// One session serves eight interactions in order: two instructions, two ways to type, a drag, a
// key, a shake and a swipe. The request lists read back from the worker follow that order, which
// is how typed[0] belongs to the third interaction and typed[1] to the fourth.
TEST_F(MCPDevProfile, InteractStrategiesActionsAndTheirInputs) {
  OfferSession(1, "ios");
  worker_.SetScreenshot(FakeWorker::RealPng(4, 8));
  worker_.Set("resolve_target", Reply::Json({{"found", true}, {"x", 10}, {"y", 20}}));
  // The step's output carries "image" and "next_steps" so that the test can see them removed: just
  // the status may reach the client.
  worker_.SetStep("s-1", /*running=*/0,
                  {{"success", true},
                   {"step_type", "instruction"},
                   {"step_id", "s-1"},
                   {"step_output", {{"status", "passed"}, {"image", "x"}, {"next_steps", 1}}}});
  // The drag's two ends, found on the first screenshot (4 by 8) and scaled
  // to the 1080 by 1920 screen.
  svc_.Script("POST", kDevProfileGround,
              {Reply::Json({{"found", true}, {"x", 1}, {"y", 2}}),
               Reply::Json({{"found", true}, {"x", 3}, {"y", 6}})});
  json results = DevCalls({
      Session({{"action", "start"}, {"platform", "ios"}}),
      Call("interact", {{"task", "log in with the test account"}}),
      Call("interact",
           {{"task", "tap login"}, {"strategy", " Instruction "}, {"interaction_type", "tap"}}),
      Call("interact", {{"task", "email field"},
                        {"strategy", "SEMANTIC"},
                        {"interaction_type", "type"},
                        {"text", "a@b.c"}}),
      Call("interact", {{"task", "email field"},
                        {"interaction_type", "type"},
                        {"text", "x"},
                        {"clear_first", false}}),
      Call("interact", {{"task", "move the slider"},
                        {"interaction_type", "drag"},
                        {"start_target", " knob "},
                        {"end_target", "right end"}}),
      Call("interact", {{"task", "submit"}, {"interaction_type", "key"}, {"key", "ENTER"}}),
      Call("interact", {{"task", "shake it"}, {"interaction_type", "shake"}}),
      Call("interact", {{"task", "list"},
                        {"interaction_type", "swipe"},
                        {"direction", "up"},
                        {"target", "the list"}}),
  });
  json instruction = Out(results, 1);
  EXPECT_EQ(instruction["action"], "instruction");
  EXPECT_EQ(instruction["strategy_used"], "instruction");
  EXPECT_EQ(instruction["resolved_target"], "log in with the test account");
  EXPECT_EQ(instruction["outcome"], Completed());
  EXPECT_EQ(instruction["result"]["step_output"], json({{"status", "passed"}}));
  EXPECT_FALSE(instruction.contains("resolved_coordinates"));
  // An explicit strategy wins over the interaction type: this call says "tap" and still runs as a
  // step, with the task as its description.
  EXPECT_EQ(Out(results, 2)["action"], "instruction");
  EXPECT_EQ(Out(results, 2)["strategy_used"], "instruction");
  std::vector<std::pair<std::string, json>> steps = Sent({"execute_step"});
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].second["step_description"], "log in with the test account");
  EXPECT_EQ(steps[1].second["step_description"], "tap login");

  EXPECT_EQ(Out(results, 3)["action"], "type");
  EXPECT_EQ(Out(results, 3)["strategy_used"], "semantic");
  EXPECT_EQ(Out(results, 3)["resolved_coordinates"], json({{"x", 10}, {"y", 20}}));
  std::vector<std::pair<std::string, json>> typed = Sent({"input"});
  ASSERT_EQ(typed.size(), 2u);
  // Both type calls differ in this key on purpose: left out it means true, and an explicit false
  // has to reach the worker as false.
  EXPECT_EQ(typed[0].second["clear_first"], true) << "no clear_first key: the field is cleared";
  EXPECT_EQ(typed[0].second["text"], "a@b.c");
  EXPECT_EQ(typed[1].second["clear_first"], false);

  json drag = Out(results, 5);
  EXPECT_EQ(drag["action"], "drag");
  EXPECT_EQ(drag["outcome"], Completed()) << drag.dump();
  // The screenshot is 4 by 8 and the screen 1080 by 1920, so x is multiplied by 270 and y by 240:
  // (1, 2) becomes (270, 480) and (3, 6) becomes (810, 1440).
  EXPECT_EQ(drag["resolved_coordinates"],
            json({{"start_x", 270}, {"start_y", 480}, {"end_x", 810}, {"end_y", 1440}}));
  EXPECT_EQ(drag["result"]["start_x"], 270);
  std::vector<std::pair<std::string, json>> drags = Sent({"drag"});
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0].second,
            json({{"start_x", 270}, {"start_y", 480}, {"end_x", 810}, {"end_y", 1440}}));
  // Two lookups, start before end, with the spaces around " knob " trimmed.
  std::vector<RecordedRequest> grounding = svc_.Requests("POST", kDevProfileGround);
  ASSERT_EQ(grounding.size(), 2u);
  EXPECT_EQ(grounding[0].Json().value("target", ""), "knob");
  EXPECT_EQ(grounding[1].Json().value("target", ""), "right end");
  EXPECT_EQ(grounding[0].Json().value("image_base64", ""),
            grounding[1].Json().value("image_base64", ""))
      << "both ends are found on the same screen";

  EXPECT_EQ(Out(results, 6)["action"], "key");
  EXPECT_FALSE(Out(results, 6).contains("resolved_coordinates"));
  EXPECT_EQ(Sent({"key"}).at(0).second.value("key", ""), "ENTER");
  EXPECT_EQ(Out(results, 7)["action"], "shake");
  EXPECT_FALSE(Out(results, 7).contains("resolved_coordinates"));
  // The swipe's own target is reported and not its task, which is "list".
  EXPECT_EQ(Out(results, 8)["resolved_target"], "the list");
  EXPECT_EQ(Sent({"swipe"}).at(0).second.value("direction", ""), "up");

  // Starts at 1 because result 0 is the session start, which returns text alone.
  for (size_t i = 1; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(Flagged(results, i)) << results[i].dump();
    EXPECT_EQ(ShapeOf(results[i]).items, kJSONAndPNG);
    EXPECT_EQ(Out(results, i)["pre_screenshot"]["captured"], true);
    EXPECT_EQ(Out(results, i)["post_screenshot"]["captured"], true);
  }
  // Two screens for every interaction.
  EXPECT_EQ(worker_.Count("screenshot"), 2u * (results.size() - 1));
}

// The cases share one session, one screenshot counter and scripted answers that are used up in
// order. Moving, adding or removing a case therefore changes which screenshot fails and which
// answer a later case gets.
TEST_F(MCPDevProfile, InteractFailureMatrix) {
  OfferSession(1, "android");
  const std::string png = FakeWorker::RealPng(4, 8);
  // The screenshots in call order; these ones fail (a 4xx, which no layer
  // tries again).
  std::set<int> failing = {8, 9};
  // Shared between the handler and the test, which compares the final count with the table.
  auto shots = std::make_shared<int>(0);
  worker_.Handle("screenshot", [png, failing, shots](const RecordedRequest&) {
    int n = ++*shots;
    return failing.count(n) ? Reply::Error(422, "capture failed")
                            : Reply::Text(png, 200, "image/png");
  });
  // The first answer is for "missing button" and the second for "ok button".
  worker_.Script("tap_target",
                 {Reply::Json({{"success", false}, {"error", "no such element"}}),
                  Reply::Json({{"success", true}, {"found", true}, {"x", 5}, {"y", 6}})});
  // Just the drag with both targets gets as far as a lookup. Its start is found and its end is
  // not, so the second answer's error becomes the reason.
  svc_.Script("POST", kDevProfileGround,
              {Reply::Json({{"found", true}, {"x", 1}, {"y", 1}}),
               Reply::Json({{"found", false}, {"error", "no slider end"}})});
  struct Case {
    json arguments;
    std::string action;
    // The whole expected outcome block, including whether the call may be retried.
    json outcome;
    std::vector<std::string> content;
    int screenshots;  // taken by the call
  };
  const std::string unknown_type =
      "interaction_type must be tap, type, swipe, clear_text, double_tap, long_press, drag, "
      "pinch, shake, or key";
  // The screenshot counts show the order of checks: a blank task and an unknown session are
  // refused before the first screen, the strategy, the type and the drag's targets after it. The
  // action follows the same order: "Tap" comes back as given while the session or strategy is
  // refused, but "Wiggle" is already lower-cased when its type is.
  std::vector<Case> cases = {
      {{{"task", "   "}}, "interact", Failed("invalid_input", "task is required"), kJSONOnly, 0},
      {{{"task", "x"}, {"interaction_type", "Tap"}, {"session_index", 7}},
       "Tap",
       Failed("invalid_input",
              "no session at index 7. Call device_session(action='list') to see active "
              "sessions"),
       kJSONOnly,
       0},
      {{{"task", "x"}, {"strategy", "coordinate"}, {"interaction_type", "Tap"}},
       "Tap",
       Failed("invalid_input", "strategy must be auto, semantic, or instruction"),
       kJSONAndPNG,
       1},
      {{{"task", "x"}, {"strategy", "semantic"}},
       "",
       Failed("invalid_input", "interaction_type is required for semantic or coordinate strategy"),
       kJSONAndPNG,
       1},
      {{{"task", "x"}, {"interaction_type", "Wiggle"}},
       "wiggle",
       Failed("invalid_input", unknown_type),
       kJSONAndPNG,
       1},
      {{{"task", "x"}, {"interaction_type", "drag"}, {"start_target", "knob"}},
       "drag",
       Failed("invalid_input", "start_target and end_target are required for drag"),
       kJSONAndPNG,
       1},
      {{{"task", "x"},
        {"interaction_type", "drag"},
        {"start_target", "knob"},
        {"end_target", "end"}},
       "drag",
       Failed("grounding_failed",
              "no slider end. Try screenshot() to see the current screen and adjust the target "
              "description",
              true),
       kJSONOnly,
       1},
      {{{"task", "missing button"}, {"interaction_type", "tap"}},
       "tap",
       Failed("operation_failed", "no such element"),
       kJSONAndPNG,
       1},
      // The tap is done, the screen after it (the 8th) fails.
      {{{"task", "ok button"}, {"interaction_type", "tap"}},
       "tap",
       Failed("visual_refresh_failed", "worker returned 422 on /screenshot", false),
       kJSONOnly,
       2},
      // The screen before (the 9th) fails: nothing is done.
      {{{"task", "ok button"}, {"interaction_type", "shake"}},
       "shake",
       Failed("visual_refresh_failed", "worker returned 422 on /screenshot", true),
       kJSONOnly,
       1},
  };
  // The session start takes place 0, so case i is answered by result i + 1.
  std::vector<json> calls = {Session({{"action", "start"}, {"platform", "android"}})};
  for (const Case& c : cases)
    calls.push_back(Call("interact", c.arguments));
  json results = DevCalls(calls);
  ASSERT_EQ(results.size(), cases.size() + 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.arguments.dump());
    json out = Out(results, i + 1);
    EXPECT_EQ(out["action"], c.action);
    json outcome = out["outcome"];
    // The failed screenshot's reason names the worker's answer; its exact
    // wording belongs to the screenshot tool.
    if (c.outcome["outcome_code"] == "visual_refresh_failed") {
      EXPECT_THAT(outcome.value("reason", ""), HasSubstr(c.outcome["reason"].get<std::string>()));
      // Once the reason is seen to contain the expected text it is replaced by it, so that the
      // comparison below still checks the other fields exactly.
      outcome["reason"] = c.outcome["reason"];
    }
    EXPECT_EQ(outcome, c.outcome) << out.dump();
    // A failed interaction is flagged as an error whatever its cause.
    EXPECT_TRUE(Flagged(results, i + 1)) << results[i + 1].dump();
    Shape shape = ShapeOf(results[i + 1]);
    EXPECT_EQ(shape.items, c.content);
    EXPECT_TRUE(shape.json_first) << results[i + 1].dump();
    EXPECT_EQ(out["result"]["success"], false);
    EXPECT_FALSE(out.contains("post_screenshot"));
    // The field tells that the first screen was captured, not that it is returned: the drag whose
    // end is not found has it but sends JSON alone. The shake is left out because its single
    // screenshot is the one that failed.
    EXPECT_EQ(out.contains("pre_screenshot"), c.screenshots > 0 && c.action != "shake")
        << out.dump();
  }
  // After the failed second screen the interaction's own fields stay.
  json refreshed = Out(results, 9);
  EXPECT_EQ(refreshed["strategy_used"], "semantic");
  EXPECT_EQ(refreshed["resolved_coordinates"], json({{"x", 5}, {"y", 6}}));
  EXPECT_THAT(refreshed["result"].value("error", ""), HasSubstr("worker returned 422"));
  // The table adds up to 9. An extra or missing screenshot in an earlier case would also move the
  // failures planned for the 8th and 9th.
  int taken = 0;
  for (const Case& c : cases)
    taken += c.screenshots;
  EXPECT_EQ(*shots, taken) << ::testing::PrintToString(worker_.Actions());
  // Refused and failed interactions did nothing on the device.
  EXPECT_EQ(worker_.Count("shake"), 0u);
  EXPECT_EQ(worker_.Count("drag"), 0u);
  // The tap that found no element and the one that worked; the refused calls sent none.
  EXPECT_EQ(worker_.Count("tap_target"), 2u);
}

// Each validation takes a single screenshot, after the check, so the four calls use numbers 1 to 4
// and the last one meets the failing 4th. The step answers are used up by three calls, because the
// blank description asks for none.
TEST_F(MCPDevProfile, DeviceValidationVerdictsWithTheScreen) {
  OfferSession(1, "ios");
  const std::string png = FakeWorker::RealPng(4, 8);
  auto shots = std::make_shared<int>(0);
  worker_.Handle("screenshot", [png, shots](const RecordedRequest&) {
    return ++*shots == 4 ? Reply::Error(422, "capture failed") : Reply::Text(png, 200, "image/png");
  });
  // The first answer hides an "image" at two depths and a "next_steps", the second fails with a
  // reason, and the third passes for the call whose screen fails.
  worker_.Script("execute_step",
                 {Reply::Json({{"success", true},
                               {"step_type", "validation"},
                               {"step_id", "v-1"},
                               {"session_id", SessionID(1)},
                               {"step_output",
                                {{"validation_result", true},
                                 {"image", "x"},
                                 {"next_steps", json::array()},
                                 {"step_output", {{"image", "y"}, {"kept", 1}}}}}}),
                  Reply::Json({{"success", true},
                               {"step_type", "validation"},
                               {"step_id", "v-2"},
                               {"step_output",
                                {{"validation_result", false}, {"status_reason", "empty cart"}}}}),
                  Reply::Json({{"success", true},
                               {"step_type", "validation"},
                               {"step_id", "v-3"},
                               {"step_output", {{"validation_result", true}}}})});
  json results = DevCalls({
      Session({{"action", "start"}, {"platform", "ios"}}),
      Call("device_validation", {{"description", "the cart shows one item"}}),
      Call("device_validation", {{"description", "the cart shows one item"}, {"session_index", 0}}),
      Call("device_validation", {{"description", "   "}}),
      Call("device_validation", {{"description", "passes without a screen"}}),
  });
  json passed = Out(results, 1);
  EXPECT_EQ(passed["success"], true);
  EXPECT_EQ(passed["outcome"], Completed());
  EXPECT_EQ(passed["step_id"], "v-1");
  EXPECT_EQ(passed["session_id"], SessionID(1));
  // Image and next_steps are gone at the outer level and the image in the nested step_output too,
  // while "kept" survives.
  EXPECT_EQ(passed["step_output"],
            json({{"validation_result", true}, {"step_output", {{"kept", 1}}}}));
  EXPECT_EQ(passed["screenshot"]["captured"], true);
  EXPECT_FALSE(Flagged(results, 1));
  EXPECT_EQ(ShapeOf(results[1]).items, kJSONAndPNG);
  EXPECT_TRUE(ShapeOf(results[1]).json_first);

  // A check that ran and was not met is an error result: the worker's status_reason becomes both
  // the error and the outcome's reason, and the screen is still sent to show why.
  json failed = Out(results, 2);
  EXPECT_EQ(failed["success"], false);
  EXPECT_EQ(failed["error"], "empty cart");
  EXPECT_EQ(failed["outcome"], Failed("validation_failed", "empty cart"));
  EXPECT_EQ(failed["screenshot"]["captured"], true);
  EXPECT_TRUE(Flagged(results, 2));
  EXPECT_EQ(ShapeOf(results[2]).items, kJSONAndPNG);

  // A blank description runs no step, and the screen still comes back.
  json blank = Out(results, 3);
  EXPECT_EQ(blank["success"], false);
  // The code is validation_failed here, where interact answers a blank task with invalid_input.
  EXPECT_EQ(blank["outcome"], Failed("validation_failed", "description is required"));
  EXPECT_EQ(blank["screenshot"]["captured"], true);
  EXPECT_TRUE(Flagged(results, 3));
  EXPECT_EQ(ShapeOf(results[3]).items, kJSONAndPNG);

  // The screen after a passed check fails: the verdict stands, no image.
  json unseen = Out(results, 4);
  EXPECT_EQ(unseen["success"], true);
  EXPECT_EQ(unseen["outcome"], Completed());
  EXPECT_FALSE(unseen.contains("screenshot"));
  EXPECT_FALSE(Flagged(results, 4));
  EXPECT_EQ(ShapeOf(results[4]).items, kJSONOnly);
  // Four validations but three steps: the blank one was not sent.
  EXPECT_EQ(Sent({"execute_step"}).size(), 3u);
}

}  // namespace
}  // namespace tamso::harness
