// The flat device tools of `mcp serve` through the real MCP SDK client
// (tests/mcp/sdk/call_tools.mjs under Node) against the stand-in's device
// routes and its fake worker: what each tool sends to the worker and
// answers, the session tools, grounding, retries, the input lock and the
// URL checks. Every structured result is validated against the tool's
// output schema with ajv.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "e2e/mcp_device_fixture.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;

// The service's own grounding route, asked when the worker has no resolve_target.
constexpr char kDeviceToolsGround[] = "/api/v1/execution/ground";

TEST_F(MCPDeviceTools, SessionToolsWithoutAnySession) {
  // All calls go through one server run, so result i belongs to call i. No session is offered,
  // which leaves the tools to answer from an empty list or from their argument checks.
  json results = Calls({
      {{"name", "list_device_sessions"}},
      {{"name", "get_session_info"}},
      {{"name", "stop_device_session"}, {"arguments", {{"all", true}}}},
      {{"name", "stop_device_session"}},
      {{"name", "start_device_session"}, {"arguments", {{"platform", "web"}}}},
      {{"name", "start_device_session"}, {"arguments", {{"platform", "  "}}}},
      {{"name", "start_device_session"},
       {"arguments", {{"platform", "ios"}, {"app_id", "a"}, {"build_version_id", "b"}}}},
      {{"name", "switch_device_session"}, {"arguments", {{"index", 3}}}},
  });
  // With no session the list has active_index -1, while get_session_info below answers index 0
  // with active false. Index 0 alone therefore does not mean that a session exists.
  EXPECT_EQ(Out(results, 0),
            json({{"sessions", json::array()},
                  {"active_index", -1},
                  {"next_steps", step("start_device_session", "No sessions -- start one",
                                      "platform=\"android\"")}}));
  EXPECT_EQ(Out(results, 1),
            json({{"active", false},
                  {"session_index", 0},
                  {"total_sessions", 0},
                  {"next_steps", step("start_device_session", "Start a device session",
                                      "platform=\"android\"")}}));
  // Stopping all of nothing counts as done, so all three flags are true. The same tool without
  // "all" needs an active session and fails in the next check.
  EXPECT_EQ(Out(results, 2), json({{"success", true},
                                   {"request_accepted", true},
                                   {"session_settled", true},
                                   {"device_released", true}}));
  EXPECT_EQ(Out(results, 3),
            json({{"success", false},
                  {"error",
                   "no active device sessions. Start one with start_device_session(platform='ios') "
                   "or start_device_session(platform='android')"},
                  {"request_accepted", false},
                  {"session_settled", false},
                  {"device_released", false}}));
  EXPECT_EQ(Out(results, 4), json({{"success", false},
                                   {"session_index", 0},
                                   {"error", "platform must be 'ios' or 'android'"}}));
  // A platform of blanks counts as missing and gets another message than "web", which is present
  // but unknown.
  EXPECT_EQ(Out(results, 5)["error"], "platform is required (ios or android)");
  EXPECT_EQ(Out(results, 6)["error"], "provide only one of app_id, build_version_id, or app_url");
  // The failed switch answers index 0, not the 3 that was asked for; the wanted index appears only
  // in the error text.
  EXPECT_EQ(Out(results, 7),
            json({{"success", false}, {"index", 0}, {"error", "no session at index 3"}}));
  // Each of the three bad starts must be refused before the service is asked, or a device could be
  // started for a call that reports failure.
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kStart), 0u);
}

// A start time the service gives ahead of this computer's clock is a session
// that has just started: its uptime is 0, never negative. The zero time is no
// start time: the session counts from when it was listed, not from year 1.
TEST_F(MCPDeviceTools, AStartAheadOfTheLocalClockIsNoNegativeUptime) {
  // One hour ahead is far more than the test takes, so the start is still in the future when the
  // uptime is worked out. The stamp is made with gmtime because its "Z" says UTC.
  const std::time_t at = std::time(nullptr) + 3600;
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&at));
  // A session of its own for each, so that none is known from before.
  int n = 0;
  for (const std::string written : {std::string(stamp), std::string("0001-01-01T00:00:00Z")}) {
    SCOPED_TRACE(written);
    const bool zero = written.starts_with("0001-");
    OfferSession(++n);
    json item = ActiveItem(n);
    item["started_at"] = written;
    // OfferSession has already listed the session with its usual start time. That entry is cleared
    // and replaced by one with the start time under test, so that exactly one session is listed.
    devices_.ClearActive();
    devices_.AddActive(item);
    json results = Calls({{{"name", "list_device_sessions"}}, {{"name", "get_session_info"}}});
    json listed = Out(results, 0);
    ASSERT_EQ(listed["sessions"].size(), 1u) << listed.dump();
    json info = Out(results, 1);
    EXPECT_EQ(info["active"], true) << info.dump();
    // Both tools report an uptime, and both must follow the rule. In the session info a missing
    // field reads as 0.
    for (double uptime : {listed["sessions"][0]["uptime_seconds"].get<double>(),
                          info.value("uptime_seconds", 0.0)}) {
      if (zero) {
        // The session was listed moments ago, so its uptime is a few seconds at most. Counting
        // from year 1 would give tens of billions of seconds, far above the limit of 60.
        EXPECT_GE(uptime, 0) << listed.dump() << info.dump();
        EXPECT_LT(uptime, 60) << listed.dump() << info.dump();
      } else {
        EXPECT_EQ(uptime, 0) << listed.dump() << info.dump();
      }
    }
  }
}

TEST_F(MCPDeviceTools, StartListSwitchInfoAndStop) {
  OfferSession(1, "ios");
  OfferSession(2, "android");
  // The stop of run 1 is answered as settled but not released, which keeps that session in the
  // list after the stop. Run 2 has no such answer, so its stop reports the release.
  devices_.SetCancel(RunID(1), FakeDevices::Pending(/*settled=*/true, /*released=*/false));
  // The order of the calls matters: the two starts take indexes 0 and 1, the switch moves the
  // active session from 0 to 1, and the last stop relies on that move. " IOS " shows that the
  // platform is trimmed and put in lower case.
  json results = Calls({
      {{"name", "start_device_session"}, {"arguments", {{"platform", " IOS "}, {"no_open", true}}}},
      {{"name", "start_device_session"},
       {"arguments", {{"platform", "android"}, {"no_open", true}, {"idle_timeout", 120}}}},
      {{"name", "list_device_sessions"}},
      {{"name", "switch_device_session"}, {"arguments", {{"index", 1}}}},
      {{"name", "get_session_info"}},
      {{"name", "stop_device_session"}, {"arguments", {{"session_index", 0}}}},
      {{"name", "list_device_sessions"}},
      {{"name", "stop_device_session"}},
  });
  json first = Out(results, 0);
  EXPECT_EQ(first["success"], true) << first.dump();
  EXPECT_EQ(first["session_index"], 0);
  EXPECT_EQ(first["session_id"], SessionID(1));
  EXPECT_EQ(first["platform"], "ios");
  EXPECT_THAT(first.value("viewer_url", ""), HasSubstr(SessionID(1)));
  // The call gave no idle timeout, so the default of 900 seconds applies. It is reported here and
  // must also reach the service in the start request, which is checked below.
  EXPECT_EQ(first["idle_timeout_seconds"], 900);
  EXPECT_EQ(first["next_steps"],
            json::parse(R"([{"tool":"screenshot","reason":"See the current device screen"},
                            {"tool":"install_app","reason":"Install an app on the device"}])"));
  EXPECT_EQ(Out(results, 1)["session_index"], 1);
  EXPECT_EQ(Out(results, 1)["platform"], "android");
  EXPECT_EQ(Out(results, 1)["idle_timeout_seconds"], 120);
  EXPECT_EQ(
      svc_.Requests("POST", FakeDevices::kStart).at(0).Json().value("idle_timeout_seconds", 0),
      900);

  json listed = Out(results, 2);
  ASSERT_EQ(listed["sessions"].size(), 2u) << listed.dump();
  // The second start does not take over: index 0 stays active until the switch call.
  EXPECT_EQ(listed["active_index"], 0);
  EXPECT_EQ(listed["sessions"][0]["index"], 0);
  EXPECT_EQ(listed["sessions"][0]["platform"], "ios");
  EXPECT_EQ(listed["sessions"][0]["status"], "running");
  EXPECT_EQ(listed["sessions"][0]["active"], true);
  EXPECT_EQ(listed["sessions"][1]["active"], false);
  EXPECT_EQ(listed["sessions"][1]["idle_timeout_seconds"], 120);
  EXPECT_EQ(listed["next_steps"], step("screenshot", "See the active session's screen"));

  EXPECT_EQ(Out(results, 3),
            json({{"success", true},
                  {"index", 1},
                  {"platform", "android"},
                  {"next_steps", step("screenshot", "See the newly active session's screen")}}));
  json info = Out(results, 4);
  EXPECT_EQ(info["active"], true);
  EXPECT_EQ(info["session_index"], 1);
  EXPECT_EQ(info["session_id"], SessionID(2));
  EXPECT_EQ(info["total_sessions"], 2);
  // Only the form of the time can be checked, as its value depends on the clock: UTC in whole
  // seconds, such as 2024-05-01T10:20:30Z.
  EXPECT_TRUE(std::regex_match(info.value("last_activity_at", ""),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << info.dump();
  EXPECT_FALSE(info.contains("error"));
  EXPECT_EQ(info["next_steps"],
            step("screenshot", "Re-anchor on the current screen before taking action"));

  // The service accepted the stop without confirming the device's release:
  // the session stays listed.
  EXPECT_EQ(Out(results, 5),
            json({{"success", true},
                  {"request_accepted", true},
                  {"session_settled", true},
                  {"device_released", false},
                  {"next_steps", step("list_device_sessions",
                                      "Stop requested; check the session while cleanup "
                                      "finishes")}}));
  EXPECT_EQ(Out(results, 6)["sessions"].size(), 2u) << Out(results, 6).dump();
  // Without an index the active session (1) is stopped.
  EXPECT_EQ(Out(results, 7),
            json({{"success", true},
                  {"request_accepted", true},
                  {"session_settled", true},
                  {"device_released", true},
                  // The core profile creates tests with manage_tests.
                  {"next_steps", step("manage_tests", "Save the session as a reusable test",
                                      "action=\"create\"")}}));
  // Session indexes count from 0 and run numbers from 1, so the active session 1 is run 2. The
  // count shows that the stop without an index went to that run, once.
  EXPECT_EQ(svc_.Count("POST", "/api/v1/execution/device/status/cancel/" + RunID(2)), 1u);
}

TEST_F(MCPDeviceTools, StopOfAllStopsThisProjectsSessionsAndNamesTheOthers) {
  OfferSession(1, "ios");
  // The user's session of another project (or the browser's), which the
  // listing finds on the service.
  OfferSession(2, "android");
  // Only the ios session is started by this server. The list call has to come before the stop,
  // since it brings the second session into the server's list, where "all" could reach it.
  json results = Calls({
      {{"name", "start_device_session"}, {"arguments", {{"platform", "ios"}, {"no_open", true}}}},
      {{"name", "list_device_sessions"}},
      {{"name", "stop_device_session"}, {"arguments", {{"all", true}}}},
  });
  // Unless both sessions are known here, the checks below would prove nothing about the one that
  // is left alone, so the test ends at this point.
  ASSERT_EQ(Out(results, 1)["sessions"].size(), 2u) << Out(results, 1).dump();
  json stopped = Out(results, 2);
  EXPECT_EQ(stopped["success"], true) << stopped.dump();
  // The call succeeds although a session is still running: results holds the one that was stopped,
  // and left_running names the other with the reason.
  ASSERT_EQ(stopped["results"].size(), 1u) << stopped.dump();
  EXPECT_EQ(stopped["results"][0]["session_id"], SessionID(1));
  EXPECT_EQ(stopped["left_running"],
            json::parse(R"([{"session_index":1,"session_id":")" + SessionID(2) +
                        R"(","platform":"android","reason":"not started by this project"}])"))
      << stopped.dump();
  // The answer alone could be wrong about what happened, so the cancel requests are counted too:
  // one for the project's own run and none for the other.
  EXPECT_EQ(svc_.Count("POST", "/api/v1/execution/device/status/cancel/" + RunID(1)), 1u);
  EXPECT_EQ(svc_.Count("POST", "/api/v1/execution/device/status/cancel/" + RunID(2)), 0u);
}

TEST_F(MCPDeviceTools, TheProjectsIdleTimeoutAndTheSessionReport) {
  // The project's config sets 300 seconds, which must win over the default of 900 when the start
  // call names no timeout.
  repo_.WriteConfig(std::string(kProject) + "session:\n    idle_timeout_seconds: 300\n");
  OfferSession(1);
  const std::string report = "/api/v1/reports-v3/reports/by-session/{id}/context";
  // The two replies are used in order, so the same call made twice first finds no report and then
  // finds one. This shows that a missing report is not remembered as the answer.
  svc_.Script("GET", report,
              {Reply::Error(404, "report not found"),
               Reply::Json({{"id", "r-1"},
                            {"org_id", "org-1"},
                            {"report_url", "https://app.example/r/1"},
                            {"session_status", "running"},
                            {"platform", "ios"},
                            {"total_steps", 2},
                            {"passed_steps", 1},
                            {"failed_steps", 1},
                            {"steps",
                             {{{"id", "st-1"},
                               {"step_type", "instruction"},
                               {"execution_order", 1},
                               {"status", "passed"}}}}})});
  json results = Calls({
      {{"name", "start_device_session"}, {"arguments", {{"platform", "ios"}, {"no_open", true}}}},
      {{"name", "get_session_report"}},
      {{"name", "get_session_report"}},
      {{"name", "get_session_report"}, {"arguments", {{"session_index", 4}}}},
  });
  EXPECT_EQ(Out(results, 0)["idle_timeout_seconds"], 300);
  // The timeout from the config must be in the request as well as in the answer, because the
  // service would otherwise work with another limit than the one the user is told.
  EXPECT_EQ(
      svc_.Requests("POST", FakeDevices::kStart).at(0).Json().value("idle_timeout_seconds", 0),
      300);
  json missing = Out(results, 1);
  EXPECT_EQ(missing["success"], false);
  EXPECT_EQ(missing["session_id"], SessionID(1));
  // Only the start of the message is fixed here; what follows it is the detail of the failed
  // request.
  EXPECT_THAT(missing.value("error", ""), ::testing::StartsWith("No report available: "));
  EXPECT_EQ(missing["next_steps"],
            step("screenshot", "Session may still be active - take a screenshot to verify"));
  json found = Out(results, 2);
  EXPECT_EQ(found["success"], true) << found.dump();
  EXPECT_EQ(found["report_url"], "https://app.example/r/1");
  EXPECT_EQ(found["session_status"], "running");
  EXPECT_EQ(found["total_steps"], 2);
  EXPECT_EQ(found["failed_steps"], 1);
  ASSERT_EQ(found["steps"].size(), 1u);
  EXPECT_EQ(found["steps"][0]["id"], "st-1");
  EXPECT_FALSE(found.contains("next_steps"));
  // An unknown index gives an error with the step totals present as 0, so totals of 0 have to be
  // read together with success. The suggested next call also differs from the one for a report
  // that is not there yet.
  EXPECT_EQ(
      Out(results, 3),
      json({{"success", false},
            {"error", "no session at index 4. Call list_device_sessions() to see active sessions"},
            {"total_steps", 0},
            {"passed_steps", 0},
            {"failed_steps", 0},
            {"next_steps", step("device_doctor", "Run diagnostics to understand the failure")}}));
  std::vector<RecordedRequest> asked = svc_.Requests("GET", report);
  // Stops the test before asked[0] is read from an empty list.
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].Query("include_steps"), "true");
  EXPECT_EQ(asked[0].Query("include_actions"), "true");
  EXPECT_EQ(asked[0].Query("include_llm_calls"), "false");
}

TEST_F(MCPDeviceTools, TheTargetOrCoordinatesRuleDrivesTheGestureBodies) {
  OfferSession(1);
  // The two routes answer with different points on purpose. A result of 120, 340 shows that the
  // target was resolved first and the gesture sent with coordinates, while 7, 8 shows that the
  // worker's tap_target did both in one request.
  worker_.Set("resolve_target", Reply::Json({{"found", true}, {"x", 120}, {"y", 340}}));
  worker_.Set(
      "tap_target",
      Reply::Json({{"success", true}, {"found", true}, {"x", 7}, {"y", 8}, {"latency_ms", 0}}));
  // One row of the table: the tool call, the answer it must give and the one request the worker
  // must get. An empty action stands for a call that is refused before anything is sent.
  struct Case {
    json call;
    json output;  // the expected structured content without latency_ms
    std::string action;
    json body;  // null: nothing sent
  };
  // Which message applies depends on the mix of arguments. A target with both x and y gives the
  // first, a target with only one of them the second, and a single coordinate without a target the
  // third.
  const std::string both = "provide either target OR x+y, not both";
  const std::string one = "both x and y are required when using coordinates";
  const std::string none = "provide target (element description) or x+y (pixel coordinates)";
  // A refused gesture still carries x and y, both 0, so a real tap at 0, 0 differs from it only by
  // success. The first row of the table covers that tap.
  auto failure = [](const std::string& message) {
    return json(
        {{"success", false},
         {"x", 0},
         {"y", 0},
         {"error", message},
         {"next_steps", step("device_doctor", "Run diagnostics to understand the failure")}});
  };
  auto ok = [](int x, int y) { return json({{"success", true}, {"x", x}, {"y", y}}); };
  // The rows also fix how arguments are passed on. A duration of -5 and drag points outside the
  // 1080 by 1920 screen go out unchanged, and blank text is typed while empty text is refused. A
  // swipe direction may be in upper case but is not trimmed: "UP" works and " up" fails. Left out,
  // the values are 1500 ms for a long press, 500 ms for a swipe, 300 ms and scale 2 for a pinch,
  // and true for clear_first.
  std::vector<Case> cases = {
      {{{"name", "device_tap"}, {"arguments", {{"x", 0}, {"y", 0}}}},
       ok(0, 0),
       "tap",
       {{"x", 0}, {"y", 0}}},
      {{{"name", "device_tap"}, {"arguments", {{"target", "Sign In"}}}},
       ok(7, 8),
       "tap_target",
       {{"target", "Sign In"}, {"session_id", SessionID(1)}}},
      {{{"name", "device_tap"}, {"arguments", {{"target", "Sign In"}, {"x", 1}, {"y", 2}}}},
       failure(both),
       "",
       nullptr},
      {{{"name", "device_tap"}, {"arguments", {{"target", "Sign In"}, {"y", 2}}}},
       failure(one),
       "",
       nullptr},
      {{{"name", "device_tap"}, {"arguments", {{"y", 2}}}}, failure(none), "", nullptr},
      {{{"name", "device_double_tap"}, {"arguments", {{"target", "   "}}}},
       ok(120, 340),
       "double_tap",
       {{"x", 120}, {"y", 340}}},
      {{{"name", "device_double_tap"}, {"arguments", {{"x", 1}}}}, failure(none), "", nullptr},
      {{{"name", "device_long_press"}, {"arguments", {{"x", 1}, {"y", 2}}}},
       ok(1, 2),
       "longpress",
       {{"x", 1}, {"y", 2}, {"duration_ms", 1500}}},
      {{{"name", "device_long_press"}, {"arguments", {{"x", 1}, {"y", 2}, {"duration_ms", -5}}}},
       ok(1, 2),
       "longpress",
       {{"x", 1}, {"y", 2}, {"duration_ms", -5}}},
      {{{"name", "device_type"}, {"arguments", {{"x", 5}, {"y", 6}, {"text", "hello"}}}},
       ok(5, 6),
       "input",
       {{"x", 5}, {"y", 6}, {"text", "hello"}, {"clear_first", true}}},
      {{{"name", "device_type"},
        {"arguments", {{"target", "email"}, {"text", " "}, {"clear_first", false}}}},
       ok(120, 340),
       "input",
       {{"x", 120}, {"y", 340}, {"text", " "}, {"clear_first", false}}},
      {{{"name", "device_type"}, {"arguments", {{"x", 5}, {"y", 6}, {"text", ""}}}},
       {{"success", false},
        {"x", 0},
        {"y", 0},
        {"error", "text is required -- provide the text to type into the field"}},
       "",
       nullptr},
      {{{"name", "device_swipe"}, {"arguments", {{"x", 1}, {"y", 2}, {"direction", "UP"}}}},
       ok(1, 2),
       "swipe",
       {{"x", 1}, {"y", 2}, {"direction", "up"}, {"duration_ms", 500}}},
      {{{"name", "device_swipe"}, {"arguments", {{"x", 1}, {"y", 2}, {"direction", " up"}}}},
       {{"success", false},
        {"x", 0},
        {"y", 0},
        {"error", "invalid direction \" up\" -- must be up, down, left, or right"}},
       "",
       nullptr},
      {{{"name", "device_swipe"}, {"arguments", {{"x", 1}, {"y", 2}, {"direction", ""}}}},
       {{"success", false},
        {"x", 0},
        {"y", 0},
        {"error", "direction is required (up, down, left, right)"},
        {"next_steps", step("screenshot", "See the screen and decide swipe direction")}},
       "",
       nullptr},
      {{{"name", "device_pinch"}, {"arguments", {{"x", 1}, {"y", 2}}}},
       ok(1, 2),
       "pinch",
       {{"x", 1}, {"y", 2}, {"scale", 2}, {"duration_ms", 300}}},
      {{{"name", "device_pinch"}, {"arguments", {{"target", "map"}, {"scale", 0.5}}}},
       ok(120, 340),
       "pinch",
       {{"x", 120}, {"y", 340}, {"scale", 0.5}, {"duration_ms", 300}}},
      {{{"name", "device_clear_text"}, {"arguments", {{"target", "field"}}}},
       ok(120, 340),
       "clear_text",
       {{"x", 120}, {"y", 340}}},
      {{{"name", "device_drag"},
        {"arguments", {{"start_x", -1}, {"start_y", 2}, {"end_x", 5000}, {"end_y", 4}}}},
       {{"success", true}},
       "drag",
       {{"start_x", -1}, {"start_y", 2}, {"end_x", 5000}, {"end_y", 4}}},
  };
  std::vector<json> calls;
  for (const Case& c : cases)
    calls.push_back(c.call);
  // The whole table runs in one server session, so result i answers row i, and the worker's
  // requests come in the order of the rows.
  json results = Calls(calls);
  std::vector<std::pair<std::string, json>> expected_sent;
  for (size_t i = 0; i < cases.size(); ++i) {
    json out = Out(results, i);
    // The latency must be there in each answer, but its value changes from run to run. It is
    // therefore checked for presence and then removed before the exact comparison.
    ASSERT_TRUE(out.contains("latency_ms")) << out.dump();
    // A refused call never reached the worker, so it has no time to report.
    if (cases[i].action.empty()) EXPECT_EQ(out["latency_ms"], 0) << cases[i].call.dump();
    out.erase("latency_ms");
    EXPECT_EQ(out, cases[i].output) << cases[i].call.dump();
    // Refused rows add nothing here. As the full list is compared below, an extra request from
    // such a row would make the test fail.
    if (!cases[i].action.empty()) expected_sent.emplace_back(cases[i].action, cases[i].body);
  }
  // A gesture added to the table needs its action in this set and in the one below, or its request
  // is not seen. The resolve_target requests are left out because they come before a gesture and
  // are looked at separately.
  EXPECT_EQ(Sent({"tap", "tap_target", "double_tap", "longpress", "input", "swipe", "pinch",
                  "clear_text", "drag"}),
            expected_sent);
  // Byte for byte: one compact document, its keys in alphabetical order.
  std::vector<std::pair<std::string, std::string>> expected_bytes;
  // nlohmann::json keeps object keys sorted and dump() without arguments adds no spaces, so the
  // expected text is like {"clear_first":true,"text":"hello","x":5,"y":6}. This is stricter than
  // the comparison above, where the numbers 2 and 2.0 count as equal.
  for (const auto& [action, body] : expected_sent)
    expected_bytes.emplace_back(action, body.dump());
  EXPECT_EQ(SentBytes({"tap", "tap_target", "double_tap", "longpress", "input", "swipe", "pinch",
                       "clear_text", "drag"}),
            expected_bytes);
  // The blank target travels to the worker's grounding as it is.
  std::vector<std::pair<std::string, json>> grounded = Sent({"resolve_target"});
  ASSERT_FALSE(grounded.empty());
  // The first resolve_target belongs to the double tap on a blank target, because the device_tap
  // row before it with a target goes through tap_target instead.
  EXPECT_EQ(grounded[0].second.value("target", ""), "   ");
}

TEST_F(MCPDeviceTools, TapTargetRepliesOfTheWorker) {
  OfferSession(1);
  // Three equal calls meet three different replies in turn, so the differences in the answers come
  // from the worker alone.
  worker_.Script(
      "tap_target",
      {Reply::Json({{"success", false}, {"x", 120}, {"y", 340}}), Reply::Text("not json"),
       Reply::Json({{"success", true}, {"x", 1}, {"y", 2}, {"latency_ms", 12.5}})});
  json results = Calls({
      {{"name", "device_tap"}, {"arguments", {{"target", "OK"}}}},
      {{"name", "device_tap"}, {"arguments", {{"target", "OK"}}}},
      {{"name", "device_tap"}, {"arguments", {{"target", "OK"}}}},
  });
  json failed = Out(results, 0);
  // The worker gave no error text, so the tool supplies one. The point the worker found is kept
  // even though the tap failed.
  EXPECT_EQ(failed["error"], "tap_target failed");
  EXPECT_EQ(failed["x"], 120);
  EXPECT_EQ(failed["y"], 340);
  json garbled = Out(results, 1);
  // The parser's own words follow this prefix and are left out of the check.
  EXPECT_THAT(garbled.value("error", ""),
              ::testing::StartsWith("worker tap_target returned invalid JSON: "));
  EXPECT_EQ(garbled["next_steps"],
            step("device_doctor", "Run diagnostics to understand the failure"));
  // The worker's own latency is passed on as it is, with its fraction, rather than replaced by a
  // measured one.
  EXPECT_EQ(Out(results, 2)["latency_ms"], 12.5);
}

TEST_F(MCPDeviceTools, AKeyTheDeviceProxyRefusesIsTheSignIn) {
  OfferSession(1);
  // The key was revoked while the session ran: the service's proxy answers
  // 401 for every action.
  const Reply refused = Reply::Error(401, "Not authenticated", "Invalid or missing API key");
  // Both a gesture and a screenshot are refused, since the advice has to be the same whichever
  // tool meets the rejected key first.
  worker_.Set("tap", refused);
  worker_.Set("screenshot", refused);
  json results = Calls({
      {{"name", "device_tap"}, {"arguments", {{"x", 1}, {"y", 2}}}},
      {{"name", "screenshot"}, {"arguments", json::object()}},
  });
  for (size_t i : {0u, 1u}) {
    // The structured content is joined with the whole result, so the checks cover the text part of
    // the answer too, where a different message could otherwise go unnoticed.
    std::string said = Out(results, i).dump() + results[i]["result"].dump();
    // The key came from TAMSO_API_KEY: the variable is what to mend.
    EXPECT_THAT(said, HasSubstr("TAMSO_API_KEY holds a key the service rejects")) << said;
    EXPECT_EQ(Out(results, i)["next_steps"],
              step("setup_status",
                   "The service rejected the key in TAMSO_API_KEY: set it to a valid API key, or "
                   "unset it to use a stored sign-in, then check here"))
        << said;
    // A new sign-in would not help while the variable is set, and neither would a device check, so
    // the answer must not suggest them. The bare 401 must not show either, as it does not say what
    // to change.
    EXPECT_THAT(said, ::testing::Not(HasSubstr("tamso auth login"))) << said;
    EXPECT_THAT(said, ::testing::Not(HasSubstr("worker returned 401"))) << said;
    EXPECT_THAT(said, ::testing::Not(HasSubstr("device_doctor"))) << said;
  }
}

TEST_F(MCPDeviceTools, FallbackGroundingScalesToTheScreenAndClamps) {
  OfferSession(1);
  // The 404 stands for a worker without this route, which makes the server take a screenshot and
  // ask the service to find the target in it.
  worker_.Set("resolve_target", Reply::Status(404));
  // The picture is half the size of the 1080 by 1920 screen in each direction, so a point found in
  // it has to be doubled before it is sent to the device.
  worker_.SetScreenshot(FakeWorker::Png(540, 960));
  // The first point, 270, 480, becomes 540, 960. The second, 600, -5, becomes 1200, -10, which
  // lies outside the screen and is moved to the nearest pixel inside it: 1079, 0.
  svc_.Script("POST", kDeviceToolsGround,
              {Reply::Json({{"found", true}, {"x", 270}, {"y", 480}}),
               Reply::Json({{"found", true}, {"x", 600}, {"y", -5}})});
  json results = Calls({
      {{"name", "start_device_session"}, {"arguments", {{"platform", "ios"}, {"no_open", true}}}},
      {{"name", "device_double_tap"}, {"arguments", {{"target", "OK"}}}},
      {{"name", "device_double_tap"}, {"arguments", {{"target", "OK"}}}},
  });
  EXPECT_EQ(Out(results, 1)["x"], 540);
  EXPECT_EQ(Out(results, 1)["y"], 960);
  EXPECT_EQ(Out(results, 2)["x"], 1079);
  EXPECT_EQ(Out(results, 2)["y"], 0);
  // The scaled and clamped points must be what the worker receives, not just what the tool
  // reports.
  EXPECT_EQ(Sent({"double_tap"}),
            (std::vector<std::pair<std::string, json>>{{"double_tap", {{"x", 540}, {"y", 960}}},
                                                       {"double_tap", {{"x", 1079}, {"y", 0}}}}));
  std::vector<RecordedRequest> grounding = svc_.Requests("POST", kDeviceToolsGround);
  ASSERT_EQ(grounding.size(), 2u);
  // The service is told the size of the picture, not of the screen, because its answer is in the
  // picture's pixels.
  EXPECT_EQ(grounding[0].Json().value("width", 0), 540);
  EXPECT_EQ(grounding[0].Json().value("height", 0), 960);
  EXPECT_EQ(grounding[0].Json().value("target", ""), "OK");
}

TEST_F(MCPDeviceTools, AnActionThatMayHaveReachedTheWorkerIsSentOnce) {
  OfferSession(1);
  // The tap reaches the worker and its answer never comes back.
  worker_.Script("tap", {Reply::Drop()});
  // Text typed twice would be as wrong as a double tap, so typing follows the same rule.
  worker_.Script("input", {Reply::Drop()});
  // A busy worker did not act: the key goes once more.
  worker_.Script("key", {Reply::Status(503)});
  json results = Calls({
      {{"name", "device_tap"}, {"arguments", {{"x", 1}, {"y", 2}}}},
      {{"name", "device_type"}, {"arguments", {{"x", 1}, {"y", 2}, {"text", "a"}}}},
      {{"name", "device_key"}, {"arguments", {{"key", "ENTER"}}}},
  });
  // A lost answer leaves it open whether the action happened. The tool reports a failure instead
  // of trying again, and the caller can look at the screen before deciding.
  EXPECT_EQ(Out(results, 0)["success"], false) << Out(results, 0).dump();
  EXPECT_EQ(Out(results, 1)["success"], false) << Out(results, 1).dump();
  EXPECT_EQ(Out(results, 2)["success"], true) << Out(results, 2).dump();
  EXPECT_EQ(worker_.Count("tap"), 1u);
  EXPECT_EQ(worker_.Count("input"), 1u);
  // The first request got the 503 and the second went through, which is why the key call succeeds
  // while the other two fail.
  EXPECT_EQ(worker_.Count("key"), 2u);
}

TEST_F(MCPDeviceTools, ATimedOutTapIsSentOnce) {
  OfferSession(1);
  // The worker takes longer than the service client's 30 seconds per try.
  worker_.Script("tap", {Reply::Json({{"success", true}}).WithDelay(std::chrono::seconds(40))});
  // This one call keeps the test waiting for about 30 seconds, until the client gives up.
  json results = Calls({{{"name", "device_tap"}, {"arguments", {{"x", 1}, {"y", 2}}}}});
  EXPECT_EQ(Out(results, 0)["success"], false) << Out(results, 0).dump();
  // The limit is a second below the 30000 ms timeout to leave room for how time is measured. It
  // also shows that the call failed by waiting and not by an early error.
  EXPECT_GE(Out(results, 0).value("latency_ms", 0.0), 29000) << Out(results, 0).dump();
  // A timeout is like a lost answer: the worker may still carry out the tap, so a second request
  // would show as a count of 2.
  EXPECT_EQ(worker_.Count("tap"), 1u);
}

TEST_F(MCPDeviceTools, TypingIntoOneDeviceIsSerialisedAcrossProcesses) {
  OfferSession(1);
  // Each input is kept open for 600 ms, long enough for requests from two processes to overlap if
  // nothing held them apart.
  worker_.Hold("input", std::chrono::milliseconds(600));
  worker_.HoldUntilOverlap("tap", std::chrono::seconds(15));
  // Each Calls starts a Node client and server of its own, so only something shared between
  // processes can keep the two in order. std::launch::async is needed for them to run at once: a
  // deferred task would start only in get(), one after the other.
  auto two_processes = [&](const json& call) {
    std::vector<json> calls(3, call);
    auto a = std::async(std::launch::async, [&] { return Calls(calls); });
    auto b = std::async(std::launch::async, [&] { return Calls(calls); });
    a.get();
    b.get();
  };
  auto overlaps = [&](const std::string& action) {
    std::vector<FakeWorker::Call> calls;
    for (const FakeWorker::Call& c : worker_.Calls()) {
      if (c.action == action) calls.push_back(c);
    }
    // Two processes with three calls each make six. Without this check, missing requests could
    // pass for the absence of an overlap.
    EXPECT_EQ(calls.size(), 6u) << action;
    for (size_t i = 0; i < calls.size(); ++i) {
      for (size_t j = i + 1; j < calls.size(); ++j) {
        // Two requests overlap when each one starts before the other is answered. With times in
        // ms, 0 to 600 and 500 to 1100 overlap, while 0 to 600 and 600 to 1200 do not, because the
        // comparison is strict.
        if (calls[i].started < calls[j].answered && calls[j].started < calls[i].answered) {
          return true;
        }
      }
    }
    return false;
  };
  // Taps are not serialised: two processes' taps overlap at the worker.
  two_processes({{"name", "device_tap"}, {"arguments", {{"x", 1}, {"y", 2}}}});
  EXPECT_TRUE(overlaps("tap"));
  two_processes({{"name", "device_type"}, {"arguments", {{"x", 1}, {"y", 2}, {"text", "a"}}}});
  // The taps have shown that this setup does produce overlaps and that the check finds them, so
  // finding none here means that typing waits its turn.
  EXPECT_FALSE(overlaps("input"));
}

TEST_F(MCPDeviceTools, URLsForTheDeviceAreChecked) {
  OfferSession(1);
  // The common end of the messages for local and private hosts; only the host before it changes.
  const std::string internal = " resolves to a private/internal address — not allowed";
  // The accepted web address is a literal IP, so the test needs no name lookup. The refused ones
  // cover a name, IPv6 loopback, an IPv4 address written inside IPv6, and a private range with
  // blanks around the URL, which are trimmed before the check.
  json results = Calls({
      {{"name", "device_navigate"}, {"arguments", {{"url", "http://localhost:8080/x"}}}},
      {{"name", "device_navigate"}, {"arguments", {{"url", "http://[::1]/"}}}},
      {{"name", "device_navigate"}, {"arguments", {{"url", "http://[::ffff:127.0.0.1]/"}}}},
      {{"name", "device_navigate"}, {"arguments", {{"url", "  https://10.0.0.5/a  "}}}},
      {{"name", "device_navigate"}, {"arguments", {{"url", "   "}}}},
      {{"name", "device_navigate"}, {"arguments", {{"url", " myapp://home "}}}},
      {{"name", "device_navigate"}, {"arguments", {{"url", "https://93.184.216.34/page"}}}},
      {{"name", "device_download_file"}, {"arguments", {{"url", "http://localhost/f.txt"}}}},
      {{"name", "device_download_file"}, {"arguments", {{"url", "http://[::ffff:127.0.0.1]/f"}}}},
      {{"name", "device_download_file"}, {"arguments", {{"url", "ftp://93.184.216.34/f"}}}},
      {{"name", "device_download_file"},
       {"arguments", {{"url", " https://93.184.216.34/f.txt "}, {"filename", "  "}}}},
  });
  EXPECT_EQ(Out(results, 0),
            json({{"success", false}, {"error", "rejected url: URL host localhost" + internal}}));
  // The message names the host without the square brackets that an IPv6 address has in a URL.
  EXPECT_EQ(Out(results, 1)["error"], "rejected url: URL host ::1" + internal);
  EXPECT_EQ(Out(results, 2)["error"], "rejected url: URL host ::ffff:127.0.0.1" + internal);
  EXPECT_EQ(Out(results, 3)["error"], "rejected url: URL host 10.0.0.5" + internal);
  EXPECT_EQ(Out(results, 4), json({{"success", false}, {"error", "url is required"}}));
  // Navigation accepts an app's own scheme, since such links open a screen in an app. A download
  // is stricter and takes http and https only, as the ftp case below shows.
  EXPECT_EQ(Out(results, 5), json({{"success", true},
                                   {"url", "myapp://home"},
                                   {"next_steps", step("screenshot", "See what loaded")}}));
  EXPECT_EQ(Out(results, 6)["success"], true);
  EXPECT_EQ(Out(results, 7)["error"], "rejected url: URL host localhost" + internal);
  EXPECT_EQ(Out(results, 8)["error"], "rejected url: URL host ::ffff:127.0.0.1" + internal);
  EXPECT_EQ(Out(results, 9)["error"],
            "rejected url: URL scheme \"ftp\" is not allowed (only http/https)");
  EXPECT_EQ(Out(results, 10),
            json({{"success", true},
                  {"url", "https://93.184.216.34/f.txt"},
                  {"next_steps", step("screenshot", "Verify the file was downloaded")}}));
  // Three requests for eleven calls: the refused URLs never reached the worker. The accepted ones
  // are sent trimmed, and a file name of blanks is left out of the body instead of being sent.
  EXPECT_EQ(Sent({"open_url", "download_file"}),
            (std::vector<std::pair<std::string, json>>{
                {"open_url", {{"url", "myapp://home"}}},
                {"open_url", {{"url", "https://93.184.216.34/page"}}},
                {"download_file", {{"url", "https://93.184.216.34/f.txt"}}}}));
}

TEST_F(MCPDeviceTools, ControlToolsSendTheirActions) {
  OfferSession(1, "ios");
  // One reply for each of the five device_open_app calls, in order: two good ones, a failure
  // without an error text, a success that names another action, and one without a success field.
  worker_.Script("launch", {Reply::Json({{"success", true}, {"action", "launch"}}),
                            Reply::Json({{"success", true}, {"action", "launch"}}),
                            Reply::Json({{"success", false}}),
                            Reply::Json({{"success", true}, {"action", "open_url"}}),
                            Reply::Json({{"action", "launch"}})});
  worker_.Script("download_file", {Reply::Json({{"success", false}, {"error", "disk full"}})});
  json results = Calls({
      {{"name", "device_wait"}},
      {{"name", "device_wait"}, {"arguments", {{"duration_ms", 45000}}}},
      {{"name", "device_wait"}, {"arguments", {{"duration_ms", -1}}}},
      {{"name", "device_key"}, {"arguments", {{"key", " delete "}}}},
      {{"name", "device_key"}, {"arguments", {{"key", "return"}}}},
      {{"name", "device_key"}, {"arguments", {{"key", "TAB"}}}},
      {{"name", "device_key"}, {"arguments", {{"key", "   "}}}},
      {{"name", "device_back"}},
      {{"name", "device_shake"}},
      {{"name", "device_go_home"}},
      {{"name", "device_kill_app"}},
      {{"name", "device_open_app"}, {"arguments", {{"app", "Settings"}}}},
      {{"name", "device_open_app"}, {"arguments", {{"app", "Com.Example.App"}}}},
      {{"name", "device_open_app"}, {"arguments", {{"app", "x"}}}},
      {{"name", "device_open_app"}, {"arguments", {{"app", "y"}}}},
      {{"name", "device_open_app"}, {"arguments", {{"app", "z"}}}},
      {{"name", "device_set_location"}, {"arguments", {{"latitude", 90}, {"longitude", -180}}}},
      {{"name", "device_set_location"}, {"arguments", {{"latitude", 90.5}, {"longitude", 0}}}},
      {{"name", "device_set_location"}, {"arguments", {{"latitude", 0}, {"longitude", 0}}}},
      {{"name", "device_download_file"}, {"arguments", {{"url", "https://93.184.216.34/f"}}}},
  });
  // A wait without a duration lasts 1000 ms.
  EXPECT_EQ(Out(results, 0)["duration_ms"], 1000);
  EXPECT_EQ(Out(results, 0)["next_steps"], step("screenshot", "Check the screen after waiting"));
  // The full 45000 ms is reported although the worker gets it in several shorter waits, as the
  // list of requests further down shows.
  EXPECT_EQ(Out(results, 1)["duration_ms"], 45000);
  EXPECT_EQ(Out(results, 1)["success"], true);
  EXPECT_EQ(Out(results, 2), json({{"success", false},
                                   {"duration_ms", 0},
                                   {"latency_ms", 0},
                                   {"error", "duration_ms must be >= 0"}}));
  // "delete" is another name for BACKSPACE and "return" for ENTER; case and outer blanks do not
  // matter. The answer gives the name that was sent, not the one the caller used.
  EXPECT_EQ(Out(results, 3)["key"], "BACKSPACE");
  EXPECT_FALSE(Out(results, 3).contains("next_steps"));
  EXPECT_EQ(Out(results, 4)["key"], "ENTER");
  // A key that is not known gets the same message as a blank one, which lists the two that are
  // allowed.
  EXPECT_EQ(
      Out(results, 5),
      json({{"success", false}, {"latency_ms", 0}, {"error", "key must be ENTER or BACKSPACE"}}));
  EXPECT_EQ(Out(results, 6)["error"], "key must be ENTER or BACKSPACE");
  EXPECT_EQ(Out(results, 7)["next_steps"],
            step("screenshot", "Verify navigation after back action"));
  EXPECT_TRUE(Out(results, 7).contains("latency_ms"));
  EXPECT_EQ(Out(results, 8)["next_steps"], step("screenshot", "Verify shake-driven UI changes"));
  EXPECT_EQ(Out(results, 9),
            json({{"success", true}, {"next_steps", step("screenshot", "See the home screen")}}));
  EXPECT_EQ(
      Out(results, 10),
      json({{"success", true},
            {"next_steps", step("screenshot", "See the device screen after killing the app")}}));
  // "Settings" is a known app name and is turned into its iOS bundle ID, which is why the session
  // is offered as ios.
  EXPECT_EQ(Out(results, 11), json({{"success", true},
                                    {"app", "Settings"},
                                    {"bundle_id", "com.apple.Preferences"},
                                    {"next_steps", step("screenshot", "See the opened app")}}));
  // A name that is already a bundle ID is passed through with its capitals, since changing the
  // case could name another app.
  EXPECT_EQ(Out(results, 12)["bundle_id"], "Com.Example.App");
  // The last three launches fail for different reasons, and each has its own message: the worker
  // said no, it answered for another action, or its answer did not say whether it worked.
  EXPECT_EQ(Out(results, 13)["error"], "device action launch failed");
  EXPECT_EQ(Out(results, 14)["error"], "worker returned action=\"open_url\", expected \"launch\"");
  EXPECT_EQ(Out(results, 15)["error"], "device action launch returned an unexpected response");
  // The limits themselves are allowed: latitude 90 and longitude -180 are accepted, while 90.5 in
  // the next call is not.
  EXPECT_EQ(Out(results, 16),
            json({{"success", true},
                  {"latitude", 90},
                  {"longitude", -180},
                  {"next_steps", step("screenshot", "Verify the location change")}}));
  EXPECT_EQ(
      Out(results, 17),
      json({{"success", false}, {"error", "latitude must be between -90 and 90, got 90.500000"}}));
  // A coordinate of 0 is left out of the answer but not out of the request: the worker must still
  // get latitude 0 and longitude 0, which is checked below.
  EXPECT_EQ(
      Out(results, 18),
      json({{"success", true}, {"next_steps", step("screenshot", "Verify the location change")}}));
  // The worker's own error text is kept. The screenshot is suggested after a failed download as
  // well as after a good one.
  EXPECT_EQ(Out(results, 19),
            json({{"success", false},
                  {"url", "https://93.184.216.34/f"},
                  {"error", "disk full"},
                  {"next_steps", step("screenshot", "Verify the file was downloaded")}}));

  using Sends = std::vector<std::pair<std::string, json>>;
  // One wait request covers at most 20000 ms, so 45000 is sent as 20000, 20000 and 5000. The first
  // entry is the default wait, and the negative duration sent nothing.
  EXPECT_EQ(Sent({"wait"}), (Sends{{"wait", {{"duration_ms", 1000}}},
                                   {"wait", {{"duration_ms", 20000}}},
                                   {"wait", {{"duration_ms", 20000}}},
                                   {"wait", {{"duration_ms", 5000}}}}));
  // Five key calls but two requests... only the two valid names got through, in their sent form.
  EXPECT_EQ(Sent({"key"}), (Sends{{"key", {{"key", "BACKSPACE"}}}, {"key", {{"key", "ENTER"}}}}));
  EXPECT_EQ(Sent({"launch"}).at(0).second, json({{"bundle_id", "com.apple.Preferences"}}));
  EXPECT_EQ(Sent({"set_location"}),
            (Sends{{"set_location", {{"latitude", 90}, {"longitude", -180}}},
                   {"set_location", {{"latitude", 0}, {"longitude", 0}}}}));
  // These tools take no arguments in this test, so it is enough that each one sent its own action
  // exactly once.
  for (const std::string action : {"back", "shake", "go_home", "kill_app"}) {
    EXPECT_EQ(worker_.Count(action), 1u) << action;
  }
}

}  // namespace
}  // namespace tamso::harness
