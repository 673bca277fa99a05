// The device operations with rules of their own: the trace headers and hint
// of a device start, the stop rules and the device proxy's action paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/api_env.h"
#include "api/client.h"
#include "api/devices.h"
#include "api/errors.h"
#include "api/executions.h"
#include "api/integrations.h"
#include "api/records.h"
#include "api/trace_export.h"
#include "api/trace_handoff.h"
#include "base/uuid.h"
#include "platform/trace/trace.h"
#include "support/fake_service.h"

namespace tamso::api {
namespace {

using harness::FakeService;
using harness::RecordedRequest;
using harness::Reply;
using testing::CleanEnv;
using ::testing::HasSubstr;
using testing::RecordingClock;

constexpr const char* kStart = "/api/v1/execution/start_device";
constexpr const char* kTraces = "/api/v1/telemetry/cli-traces";
// The `{action...}` part has to cover several path segments, because the proxy tests send actions
// such as device_state/sqlite/query through this one route.
constexpr const char* kProxy = "/api/v1/execution/device-proxy/{run}/{action...}";

// GoogleTest builds a new fixture for each test, so routes and the request log never carry over.
// Within one test they do accumulate, which is why the tests read the newest request with back()
// or clear the log first.
class DeviceOperationsTest : public ::testing::Test {
 protected:
  DeviceOperationsTest() : client_(svc_.url(), "k") {
    client_.SetClock(clock_);
    // The handler is set through a free function and not on the client, so it would outlast the
    // fixture; the destructor therefore puts nullptr back.
    platform::trace::SetErrorHandler([](const base::Error&) {});
  }
  ~DeviceOperationsTest() override { platform::trace::SetErrorHandler(nullptr); }

  // Declaration order matters here. The environment is set up before anything else, and svc_ and
  // clock_ come before client_ because the client's constructor needs the service URL. Destruction
  // runs in reverse, so the client goes before the service and the clock it was given.
  CleanEnv env_;
  FakeService svc_;
  RecordingClock clock_;
  Client client_;
  base::Context ctx_;
};

// Four cases run in sequence on one request log. The zero counts for kTraces hold only because the
// cases that must not export come before the one that does.
TEST_F(DeviceOperationsTest, StartDeviceCarriesTheTraceHandOff) {
  svc_.On("POST", kStart, Reply::Json({{"platform", "ios"}, {"status", "queued"}}));
  StartDeviceRequest req{.platform = "ios"};

  // A hand-off in the context: its headers, nothing exported.
  TraceHandoff handoff{.Traceparent = " 00-abc-def-01 ", .HandoffToken = "tok", .RequestID = "r-1"};
  ASSERT_TRUE(client_.StartDevice(WithTraceHandoff(ctx_, &handoff), &req).ok());
  RecordedRequest sent = svc_.Requests("POST", kStart).back();
  EXPECT_EQ(sent.Header("X-Request-ID"), "r-1");
  // The spaces around the stored traceparent are trimmed: " 00-abc-def-01 " goes out as
  // "00-abc-def-01".
  EXPECT_EQ(sent.Header("X-Tamso-Traceparent"), "00-abc-def-01");
  EXPECT_EQ(sent.Header("X-Tamso-Trace-Handoff"), "tok");
  EXPECT_EQ(svc_.Count("POST", kTraces), 0u);

  // A hand-off without a token: only a new request id.
  TraceHandoff empty{.Traceparent = "00-abc-def-01", .RequestID = "r-2"};
  ASSERT_TRUE(client_.StartDevice(WithTraceHandoff(ctx_, &empty), &req).ok());
  sent = svc_.Requests("POST", kStart).back();
  // "r-2" is not a canonical UUID, so this check also proves that the id of the incomplete
  // hand-off was dropped and not forwarded.
  EXPECT_TRUE(base::IsCanonicalUUID(sent.Header("X-Request-ID"))) << sent.Header("X-Request-ID");
  EXPECT_FALSE(sent.HasHeader("X-Tamso-Traceparent"));
  EXPECT_FALSE(sent.HasHeader("X-Tamso-Trace-Handoff"));
  EXPECT_EQ(svc_.Count("POST", kTraces), 0u);

  // None: a root trace is exported under the start's request id.
  svc_.On("POST", kTraces, [](const RecordedRequest& r) {
    // The reply echoes the id the export came with, so the request_id in the answer agrees with
    // the header the client chose.
    return Reply::Json({{"handoff_token", "tok-2"},
                        {"trace_id", "trace-2"},
                        {"request_id", r.Header("X-Request-ID")}});
  });
  ASSERT_TRUE(client_.StartDevice(ctx_, &req).ok());
  RecordedRequest exported = svc_.Requests("POST", kTraces).back();
  sent = svc_.Requests("POST", kStart).back();
  EXPECT_TRUE(base::IsCanonicalUUID(sent.Header("X-Request-ID")));
  // Both requests must share one id, since that is what ties the exported trace to the device
  // start.
  EXPECT_EQ(sent.Header("X-Request-ID"), exported.Header("X-Request-ID"));
  EXPECT_THAT(sent.Header("X-Tamso-Traceparent"), ::testing::StartsWith("00-"));
  EXPECT_EQ(sent.Header("X-Tamso-Trace-Handoff"), "tok-2");

  // A failed export: the start still goes out, with its request id alone.
  svc_.On("POST", kTraces, Reply::Error(500, "down"));
  // The route now answers 500, yet StartDevice must still succeed: a trace export that fails may
  // cost the trace headers but never the start itself.
  ASSERT_TRUE(client_.StartDevice(ctx_, &req).ok());
  sent = svc_.Requests("POST", kStart).back();
  EXPECT_TRUE(base::IsCanonicalUUID(sent.Header("X-Request-ID")));
  EXPECT_FALSE(sent.HasHeader("X-Tamso-Traceparent"));
  EXPECT_FALSE(sent.HasHeader("X-Tamso-Trace-Handoff"));
}

TEST_F(DeviceOperationsTest, StartDeviceErrorsAndTheUpgradeHint) {
  // A null request has to be turned down before anything is sent, so the log size is compared
  // across the call.
  size_t before = svc_.Requests().size();
  auto nil = client_.StartDevice(ctx_, nullptr);
  ASSERT_FALSE(nil.ok());
  EXPECT_EQ(nil.error().text(), "start device request is nil");
  EXPECT_EQ(svc_.Requests().size(), before);

  // With a complete hand-off in the context the start exports no trace, which leaves kStart as the
  // only route this test has to answer.
  TraceHandoff handoff{.Traceparent = "00-a-b-01", .HandoffToken = "t"};
  base::Context ctx = WithTraceHandoff(ctx_, &handoff);
  StartDeviceRequest req{.platform = "android"};
  struct Case {
    std::string error;
    std::string want;
  };
  // The hint is appended after a newline when the limit is reported. A text that already names
  // 'tamso auth billing' comes back unchanged, and so does an unrelated error.
  for (const Case& c : std::vector<Case>{
           {"Concurrency limit reached",
            std::string("Concurrency limit reached\n") + std::string(kConcurrencyUpgradeHint)},
           {"concurrency limit reached; see tamso auth billing",
            "concurrency limit reached; see tamso auth billing"},
           {"no devices", "no devices"},
       }) {
    svc_.On("POST", kStart,
            Reply::Json({{"platform", "android"}, {"status", "failed"}, {"error", c.error}}));
    auto r = client_.StartDevice(ctx, &req);
    // The service reports the failure inside a successful reply, so the result is ok and the text
    // has to be read from its error field.
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->error.value_or(""), c.want);
  }
}

// An answer leads to one of three results: success, a pending error when the stop was accepted but
// the release is not confirmed, or a rejected error.
TEST_F(DeviceOperationsTest, StopRules) {
  const char* path = "/api/v1/execution/device/sessions/{id}/stop";
  struct Case {
    std::string name;
    nlohmann::json answer;
    std::string want;  // "" for success
    bool pending = false;
  };
  // A missing device_released key and an explicit false give the same pending error. In the last
  // case request_accepted false overrides success true, and as the answer has no message the error
  // text ends right after the colon and space.
  for (const Case& c : std::vector<Case>{
           {"confirmed",
            {{"success", true}, {"session_settled", true}, {"device_released", true}},
            ""},
           {"release unconfirmed",
            {{"success", true}, {"session_settled", true}, {"message", "working"}},
            "device stop request accepted; session cleanup is not yet confirmed. Check 'tamso "
            "device list --json' or retry 'tamso device stop'",
            true},
           {"release false",
            {{"success", true}, {"session_settled", true}, {"device_released", false}},
            "device stop request accepted; session cleanup is not yet confirmed. Check 'tamso "
            "device list --json' or retry 'tamso device stop'",
            true},
           {"refused",
            {{"success", false}, {"message", "not yours"}},
            "device stop request was rejected: not yours"},
           {"not accepted",
            {{"success", true},
             {"request_accepted", false},
             {"session_settled", true},
             {"device_released", true}},
            "device stop request was rejected: "},
       }) {
    SCOPED_TRACE(c.name);
    svc_.On("POST", path, Reply::Json(c.answer));
    auto r = client_.StopDeviceSession(ctx_, "s1");
    if (c.want.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_TRUE(r->success);
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.want);
    const auto* pending = base::As<DeviceSessionStopPendingError>(r.error());
    // The two checks together require exactly one of the error types, so a caller can tell "try
    // again or look later" from "refused" by type alone.
    EXPECT_EQ(pending != nullptr, c.pending);
    EXPECT_EQ(base::As<DeviceSessionStopRejectedError>(r.error()) != nullptr, !c.pending);
    // The answer travels with the error, also when wrapped.
    base::Error wrapped = base::Error::Wrap("failed to stop device", r.error());
    const CancelDeviceResponse* resp = StopResponseOf(wrapped);
    ASSERT_NE(resp, nullptr);
    // Cases without a message key expect an empty message here, because value() falls back to "".
    EXPECT_EQ(resp->message, c.answer.value("message", ""));
  }
  EXPECT_EQ(StopResponseOf(base::Error("other")), nullptr);

  // Failures of the request itself carry no answer.
  svc_.On("POST", "/api/v1/execution/device/status/cancel/{id}", Reply::Error(404, "gone"));
  auto missing = client_.CancelDevice(ctx_, "run-1");
  ASSERT_FALSE(missing.ok());
  // A 404 surfaces as an API error, which keeps it distinct from a stop that the service answered
  // and refused.
  EXPECT_NE(AsAPIError(missing.error()), nullptr);
  EXPECT_EQ(StopResponseOf(missing.error()), nullptr);
}

TEST(StopStateTest, AnswerAndSessionConfirmation) {
  EXPECT_TRUE(StopRequestAccepted(CancelDeviceResponse{.success = true}));
  // Success false wins even over request_accepted true. When request_accepted is absent, as in the
  // check above, success alone decides.
  EXPECT_FALSE(
      StopRequestAccepted(CancelDeviceResponse{.success = false, .request_accepted = true}));
  EXPECT_FALSE(
      StopRequestAccepted(CancelDeviceResponse{.success = true, .request_accepted = false}));
  // A settled session is not enough: with device_released unset the stop stays unconfirmed.
  EXPECT_FALSE(StopConfirmed(CancelDeviceResponse{.success = true, .session_settled = true}));

  struct Case {
    std::string status;
    base::json::Value released;  // null: no key
    bool want;
  };
  // Confirmation needs both a final status, matched without regard to case, and a release time
  // that is a timestamp string. A running session with a good time fails, and so does a completed
  // one whose time is a number, other text or absent. Fractions of a second and zone offsets are
  // accepted.
  for (const Case& c : std::vector<Case>{
           {"Completed", "2026-01-02T03:04:05Z", true},
           {"cancelled", "2026-01-02T03:04:05.123+02:00", true},
           {"TIMEOUT", "2026-01-02T03:04:05Z", true},
           {"failed", "2026-01-02T03:04:05Z", true},
           {"running", "2026-01-02T03:04:05Z", false},
           {"completed", 1767322000, false},
           {"completed", "yesterday", false},
           {"completed", nullptr, false},
       }) {
    DeviceSessionDetail s{.status = c.status};
    if (!c.released.is_null()) s.source_metadata["device_released_at"] = c.released;
    EXPECT_EQ(StopConfirmed(s), c.want) << c.status << " " << c.released.dump();
  }
}

TEST_F(DeviceOperationsTest, ProxyActionsStayBelowTheSessionPath) {
  // Answering with the raw request target lets the test compare the exact encoded path the client
  // sent.
  svc_.On("*", kProxy, [](const RecordedRequest& r) { return Reply::Text(r.target, 200); });
  // These cover empty segments (leading, trailing, doubled or the whole action) and segments that
  // are "." or "..". The last two show that the part before the question mark is checked on its
  // own.
  for (const char* bad : {"", "/tap", "tap/", "step_status//x", ".", "..",
                          "step_status/../../tests", "step_status/./x", "../x?y=1", "?x=1"}) {
    SCOPED_TRACE(bad);
    // Clearing the log makes the final emptiness check speak for this action alone.
    svc_.ClearLog();
    auto r = client_.ProxyWorkerRequest(ctx_, "run-1", bad, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().text(), HasSubstr("invalid proxy action"));
    EXPECT_TRUE(svc_.Requests().empty());
  }

  struct Case {
    std::string run;
    std::string action;
    std::string target;
  };
  // Path segments are encoded one by one, while the query is passed on untouched. A literal "%2F"
  // becomes "%252F", so "a%2F.." stays one segment and is not taken for "..". Slashes in the run
  // id turn into %2F, which keeps "r/../x" inside its own segment.
  for (const Case& c : std::vector<Case>{
           {"run-1", "step_status/st 1", "/api/v1/execution/device-proxy/run-1/step_status/st%201"},
           {"run-1", "install_status/a%2F..?verbose=1&x=a/b",
            "/api/v1/execution/device-proxy/run-1/install_status/a%252F..?verbose=1&x=a/b"},
           {"r/../x", "health", "/api/v1/execution/device-proxy/r%2F..%2Fx/health"},
           {"run-1", "device_state/sqlite/query",
            "/api/v1/execution/device-proxy/run-1/device_state/sqlite/query"},
       }) {
    auto r = client_.ProxyWorkerRequest(ctx_, c.run, c.action, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->body, c.target) << c.action;
  }
}

TEST_F(DeviceOperationsTest, IdentifiersStayOnePathSegment) {
  // The fallback answers every path with 200, so an identifier that slipped through would show up
  // as a success and a logged request.
  svc_.Fallback([](const RecordedRequest& r) { return Reply::Text(r.target, 200); });
  // An empty or dot-only identifier would change which path is addressed, so all three calls must
  // refuse it without sending anything.
  for (const char* id : {"", ".", ".."}) {
    SCOPED_TRACE(id);
    svc_.ClearLog();
    auto proxied = client_.ProxyWorkerRequest(ctx_, id, "tap", std::nullopt);
    ASSERT_FALSE(proxied.ok());
    EXPECT_THAT(proxied.error().text(), HasSubstr("invalid identifier"));
    auto test_cancel = client_.CancelTest(ctx_, id);
    ASSERT_FALSE(test_cancel.ok());
    EXPECT_THAT(test_cancel.error().text(), HasSubstr("invalid identifier"));
    auto workflow_cancel = client_.CancelWorkflow(ctx_, id);
    ASSERT_FALSE(workflow_cancel.ok());
    EXPECT_THAT(workflow_cancel.error().text(), HasSubstr("invalid identifier"));
    EXPECT_TRUE(svc_.Requests().empty());
  }
  // Dots inside an identifier are kept as sent.
  auto r = client_.ProxyWorkerRequest(ctx_, "run..1", "tap", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->body, "/api/v1/execution/device-proxy/run..1/tap");
}

TEST_F(DeviceOperationsTest, ProxyScreenshotFailsOnServiceErrors) {
  svc_.Script("GET", kProxy, {Reply::Text("no session", 404)});
  auto r = client_.ProxyScreenshot(ctx_, "run-1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "proxy screenshot failed (HTTP 404): no session");

  // The explicit length of 8 is needed because the bytes contain a NUL; built from the bare
  // literal, the string would end after six bytes. Comparing all eight proves that the body is not
  // cut at the NUL.
  svc_.Script("GET", kProxy, {Reply::Text(std::string("\x89PNG\r\n\0x", 8), 200, "image/png")});
  auto shot = client_.ProxyScreenshot(ctx_, "run-1");
  ASSERT_TRUE(shot.ok()) << shot.error().text();
  EXPECT_EQ(*shot, std::string("\x89PNG\r\n\0x", 8));
}

TEST_F(DeviceOperationsTest, RelayCreationCarriesOnlyACompleteHandOff) {
  const char* relays = "/api/v1/hotreload/relays";
  svc_.On("POST", relays, Reply::Json({{"relay_id", "h1"}}));
  TraceHandoff handoff{.Traceparent = "00-a-b-01", .HandoffToken = "tok", .RequestID = "r-9"};
  ASSERT_TRUE(client_.CreateHotReloadRelay(WithTraceHandoff(ctx_, &handoff), "p", "ios").ok());
  RecordedRequest sent = svc_.Requests("POST", relays).back();
  EXPECT_EQ(sent.Header("X-Request-ID"), "r-9");
  EXPECT_EQ(sent.Header("X-Tamso-Traceparent"), "00-a-b-01");
  EXPECT_EQ(sent.Header("X-Tamso-Trace-Handoff"), "tok");
  EXPECT_EQ(sent.body, R"({"provider":"p","platform":"ios"})");

  // The traceparent is blank once trimmed, so the hand-off counts as incomplete despite its token
  // and request id.
  TraceHandoff blank{.Traceparent = " ", .HandoffToken = "tok", .RequestID = "r-9"};
  for (const base::Context& ctx : {ctx_, WithTraceHandoff(ctx_, &blank)}) {
    ASSERT_TRUE(client_.CreateHotReloadRelay(ctx, "p", "").ok());
    sent = svc_.Requests("POST", relays).back();
    // Unlike a device start, relay creation makes up no request id of its own when the hand-off is
    // absent or incomplete.
    EXPECT_FALSE(sent.HasHeader("X-Request-ID"));
    EXPECT_FALSE(sent.HasHeader("X-Tamso-Traceparent"));
    EXPECT_FALSE(sent.HasHeader("X-Tamso-Trace-Handoff"));
  }
  // No trace is exported either, even for the call whose context held no hand-off.
  EXPECT_EQ(svc_.Count("POST", kTraces), 0u);
}

// An installation and has_access are both required. Each is tested while the other is present, and
// a null response counts as not connected.
TEST(GithubConnectionTest, NeedsAnInstallationAndAccess) {
  EXPECT_FALSE(IsConnected(nullptr));
  GithubRepositoriesResponse r{.has_access = true};
  EXPECT_FALSE(IsConnected(&r));
  r.installation = GithubOrgInstallation{.id = "i1"};
  EXPECT_TRUE(IsConnected(&r));
  r.has_access = false;
  EXPECT_FALSE(IsConnected(&r));
}

}  // namespace
}  // namespace tamso::api
