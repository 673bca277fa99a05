// The device control tools: waits, keys, system buttons, apps, URLs,
// location and file downloads, each one worker action.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "device/session_manager.h"
#include "device/worker_request.h"
#include "mcp/auth_state.h"
#include "mcp/catalogue.h"
#include "mcp/device_frame.h"
#include "mcp/device_records.h"
#include "mcp/device_tools.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"

namespace tamso::mcp {

using base::Error;
using base::Result;

namespace {

using ControlClock = std::chrono::steady_clock;

// The longest wait one "/wait" request asks for, well inside the service
// client's per-attempt limit of 30 seconds; longer waits are split.
constexpr int64_t kWaitChunkMs = 20000;

// The bodies of the worker's control requests.
struct waitBody {
  int64_t duration_ms = 0;
};
TAMSO_JSON_RECORD(waitBody) {
  field("duration_ms", &Self::duration_ms);
}

struct keyBody {
  std::string key;
};
TAMSO_JSON_RECORD(keyBody) {
  field("key", &Self::key);
}

struct launchBody {
  std::string bundle_id;
};
TAMSO_JSON_RECORD(launchBody) {
  field("bundle_id", &Self::bundle_id);
}

struct openURLBody {
  std::string url;
};
TAMSO_JSON_RECORD(openURLBody) {
  field("url", &Self::url);
}

struct locationBody {
  // Latitude comes first because handleDeviceSetLocation fills the struct by position; swapping
  // the two doubles would still compile and send the coordinates exchanged.
  double latitude = 0;
  double longitude = 0;
};
TAMSO_JSON_RECORD(locationBody) {
  field("latitude", &Self::latitude);
  field("longitude", &Self::longitude);
}

// Encodes a request record to JSON text, so a keyBody holding ENTER becomes {"key":"ENTER"}. A
// body that cannot be encoded turns into an empty object, and the request is still sent.
template <class Body>
std::string controlBody(const Body& body) {
  return base::json::Encode(body).value_or("{}");
}

// The resolved session, its idle timer reset; or the failure's text.
Result<device::DeviceSession> resolveForControl(Server& server, const base::Context& ctx,
                                                const std::optional<int64_t>& index) {
  // A session that cannot be resolved returns its error here, before the idle timer is touched.
  // The timer is then reset by session.Index, the index actually found, since the requested one
  // may be absent.
  device::DeviceSession session =
      TAMSO_TRY(resolveSessionWithHydration(server, ctx, requestedSessionIndex(index)));
  (void)server.sessionMgr().ResetIdleTimer(session.Index);
  return session;
}

// Turns a partly filled output into a failed one. The output comes in and goes back by value, so
// fields set before the failure, such as DurationMs or LatencyMs, stay in the answer. Argument
// checks in the handlers set Error directly instead and add no next steps.
template <class Out>
Out controlFailure(Out out, std::string message) {
  out.Success = false;
  // The next steps are derived from the text first, because the following line moves it away.
  out.NextSteps = errorNextSteps(message);
  out.Error = std::move(message);
  return out;
}

// A worker action without body, timed; for back and shake.
template <class Out>
Out timedBodylessAction(Server& server, const base::Context& ctx,
                        const std::optional<int64_t>& index, std::string_view path,
                        std::string reason) {
  // Out appears in no argument, so callers must name it, as in
  // timedBodylessAction<DeviceBackOutput>. The type needs the members LatencyMs, Success,
  // NextSteps and Error.
  Out out;
  Result<device::DeviceSession> session = resolveForControl(server, ctx, index);
  if (!session.ok()) return controlFailure(std::move(out), session.error().text());
  ControlClock::time_point started = ControlClock::now();
  Result<std::string> sent = server.sessionMgr().WorkerRequestForSession(ctx, session->Index, path);
  // Taken before the result is checked, so a failed request reports its latency too.
  out.LatencyMs = elapsedMilliseconds(started);
  if (!sent.ok()) return controlFailure(std::move(out), sent.error().text());
  out.Success = true;
  out.NextSteps = {screenshotStep(std::move(reason))};
  return out;
}

// A worker action without body or timing; for home and kill-app.
template <class Out>
Out bodylessAction(Server& server, const base::Context& ctx, const std::optional<int64_t>& index,
                   std::string_view path, std::string reason) {
  // Follows the same steps as timedBodylessAction, for output types into which no latency is
  // written.
  Out out;
  Result<device::DeviceSession> session = resolveForControl(server, ctx, index);
  if (!session.ok()) return controlFailure(std::move(out), session.error().text());
  Result<std::string> sent = server.sessionMgr().WorkerRequestForSession(ctx, session->Index, path);
  if (!sent.ok()) return controlFailure(std::move(out), sent.error().text());
  out.Success = true;
  out.NextSteps = {screenshotStep(std::move(reason))};
  return out;
}

}  // namespace

// Splits the wait into chunks sent one after another and returns when the last has been answered.
// A chunk that fails ends the wait at once: the answer then has the full requested DurationMs but
// only the latency reached so far.
DeviceWaitOutput handleDeviceWait(Server& server, const base::Context& ctx,
                                  const protocol::CallRequest*, const DeviceWaitInput& in) {
  DeviceWaitOutput out;
  Result<device::DeviceSession> session = resolveForControl(server, ctx, in.SessionIndex);
  if (!session.ok()) return controlFailure(std::move(out), session.error().text());
  // Zero counts as not given and becomes 1000 ms, so a caller cannot ask for a wait of 0.
  int64_t duration = in.DurationMs == 0 ? 1000 : in.DurationMs;
  if (duration < 0) {
    out.Error = "duration_ms must be >= 0";
    return out;
  }
  out.DurationMs = duration;
  ControlClock::time_point started = ControlClock::now();
  int64_t left = duration;
  do {
    // Takes the chunk limit or what is left, whichever is smaller: 45000 ms is sent as 20000,
    // 20000 and 5000, after which left is 0 and the loop ends.
    int64_t part = std::min(left, kWaitChunkMs);
    const waitBody body{part};
    Result<std::string> sent = server.sessionMgr().WorkerRequestForSession(
        ctx, session->Index, "/wait", device::WorkerBody::JSON(controlBody(body)));
    if (!sent.ok()) {
      out.LatencyMs = elapsedMilliseconds(started);
      return controlFailure(std::move(out), sent.error().text());
    }
    left -= part;
  } while (left > 0);
  out.LatencyMs = elapsedMilliseconds(started);
  out.Success = true;
  out.NextSteps = {screenshotStep("Check the screen after waiting")};
  return out;
}

DeviceBackOutput handleDeviceBack(Server& server, const base::Context& ctx,
                                  const protocol::CallRequest*, const DeviceBackInput& in) {
  return timedBodylessAction<DeviceBackOutput>(server, ctx, in.SessionIndex, "/back",
                                               "Verify navigation after back action");
}

DeviceShakeOutput handleDeviceShake(Server& server, const base::Context& ctx,
                                    const protocol::CallRequest*, const DeviceShakeInput& in) {
  return timedBodylessAction<DeviceShakeOutput>(server, ctx, in.SessionIndex, "/shake",
                                                "Verify shake-driven UI changes");
}

// Normalizes and checks the key before looking for a session, so a bad key neither resets an idle
// timer nor reaches the worker.
DeviceKeyOutput handleDeviceKey(Server& server, const base::Context& ctx,
                                const protocol::CallRequest*, const DeviceKeyInput& in) {
  DeviceKeyOutput out;
  if (in.Key.empty()) {
    out.Error = "key is required (ENTER or BACKSPACE)";
    return out;
  }
  // Trimming and upper-casing come before the aliases: " delete " becomes DELETE and then
  // BACKSPACE, and "return" becomes ENTER. Input of blanks alone passes the empty check above but
  // turns into an empty key here and is refused below.
  std::string key = base::text::ToUpper(base::text::Trimmed(in.Key));
  if (key == "DELETE") key = "BACKSPACE";
  if (key == "RETURN") key = "ENTER";
  if (key != "ENTER" && key != "BACKSPACE") {
    out.Error = "key must be ENTER or BACKSPACE";
    return out;
  }
  Result<device::DeviceSession> session = resolveForControl(server, ctx, in.SessionIndex);
  if (!session.ok()) return controlFailure(std::move(out), session.error().text());
  ControlClock::time_point started = ControlClock::now();
  const keyBody body{key};
  Result<std::string> sent = server.sessionMgr().WorkerRequestForSession(
      ctx, session->Index, "/key", device::WorkerBody::JSON(controlBody(body)));
  // Set before the failure check, so a failed answer also names the key that was tried.
  out.Key = key;
  out.LatencyMs = elapsedMilliseconds(started);
  if (!sent.ok()) return controlFailure(std::move(out), sent.error().text());
  out.Success = true;
  return out;
}

DeviceGoHomeOutput handleDeviceGoHome(Server& server, const base::Context& ctx,
                                      const protocol::CallRequest*, const DeviceGoHomeInput& in) {
  return bodylessAction<DeviceGoHomeOutput>(server, ctx, in.SessionIndex, "/go_home",
                                            "See the home screen");
}

DeviceKillAppOutput handleDeviceKillApp(Server& server, const base::Context& ctx,
                                        const protocol::CallRequest*,
                                        const DeviceKillAppInput& in) {
  return bodylessAction<DeviceKillAppOutput>(server, ctx, in.SessionIndex, "/kill_app",
                                             "See the device screen after killing the app");
}

// Launches an app given by a short name or a raw bundle ID, and reports success only after two
// checks: the request itself worked, and the reply does not report a failed launch.
DeviceOpenAppOutput handleDeviceOpenApp(Server& server, const base::Context& ctx,
                                        const protocol::CallRequest*,
                                        const DeviceOpenAppInput& in) {
  DeviceOpenAppOutput out;
  if (in.App.empty()) {
    out.Error = "app is required (e.g. 'settings', 'safari', or a raw bundle ID)";
    return out;
  }
  Result<device::DeviceSession> session = resolveForControl(server, ctx, in.SessionIndex);
  if (!session.ok()) return controlFailure(std::move(out), session.error().text());
  // The lookup depends on the platform, which is known only from the session, so the session must
  // be resolved first.
  std::string bundle = device::ResolveSystemApp(session->Platform, in.App);
  // Both the caller's name and the resolved ID go into the answer before the request, so a failed
  // launch still shows which bundle was tried.
  out.App = in.App;
  out.BundleID = bundle;
  const launchBody body{bundle};
  Result<std::string> reply = server.sessionMgr().WorkerRequestForSession(
      ctx, session->Index, "/launch", device::WorkerBody::JSON(controlBody(body)));
  if (!reply.ok()) return controlFailure(std::move(out), reply.error().text());
  // A request that was answered can still report a failed action, so the reply text is examined as
  // well.
  if (base::Status checked = device::EnsureWorkerActionSucceeded(*reply, "launch"); !checked.ok()) {
    return controlFailure(std::move(out), checked.error().text());
  }
  out.Success = true;
  out.NextSteps = {screenshotStep("See the opened app")};
  return out;
}

// Checks sign-in, then the URL, then the session, and stops at the first failure. Only a sign-in
// failure sets is_error; the others come back as an ordinary output whose Error is filled.
DeviceNavigateAnswer handleDeviceNavigate(Server& server, const base::Context& ctx,
                                          const protocol::CallRequest*,
                                          const DeviceNavigateInput& in) {
  DeviceNavigateAnswer answer;
  DeviceNavigateOutput& out = answer.output;
  if (std::optional<devAuthenticationFailure> refused = server.refreshDevAuthentication()) {
    out.ErrorCode = refused->Code;
    out.Error = refused->Message;
    answer.is_error = true;
    // True only when the failure carries an authorization; addNavigateTool then attaches the
    // authorize page to the result.
    answer.authorization_pending = refused->Authorization.has_value();
    return answer;
  }
  Result<std::string> url = normalizeRequiredToolInput(in.URL, "url");
  if (!url.ok()) {
    out.Error = url.error().text();
    return answer;
  }
  // Web addresses must not lead the device into internal networks; deep
  // links of an app's own scheme address no host and go as they are.
  std::string scheme = base::text::ToLower(url->substr(0, url->find(':')));
  if (scheme == "http" || scheme == "https") {
    if (Result<std::string> checked = validateExternalURL(*url); !checked.ok()) {
      out.Error = fmt::format("rejected url: {}", checked.error().text());
      return answer;
    }
  }
  Result<device::DeviceSession> session = resolveForControl(server, ctx, in.SessionIndex);
  if (!session.ok()) {
    out = controlFailure(std::move(out), session.error().text());
    return answer;
  }
  out.URL = *url;
  const openURLBody body{*url};
  device::DeviceSessionManager& mgr = server.sessionMgr();
  Result<std::string> reply = mgr.WorkerRequestForSession(
      ctx, session->Index, "/open_url", device::WorkerBody::JSON(controlBody(body)));
  // Folds both kinds of failure, a request that failed and a reply that reports failure, into one
  // status with a single exit.
  base::Status opened =
      reply.ok() ? device::EnsureWorkerActionSucceeded(*reply, "open_url") : reply.error();
  if (!opened.ok()) {
    out = controlFailure(std::move(out), opened.error().text());
    return answer;
  }
  // Cleared only after the URL has opened; a failed attempt returns above and leaves the session's
  // anchor in place.
  mgr.ClearScreenshotAnchor(session->Index);
  out.Success = true;
  out.NextSteps = {screenshotStep("See what loaded")};
  return answer;
}

DeviceSetLocationOutput handleDeviceSetLocation(Server& server, const base::Context& ctx,
                                                const protocol::CallRequest*,
                                                const DeviceSetLocationInput& in) {
  DeviceSetLocationOutput out;
  // The bounds are inclusive: 90 and -90 pass, while 90.5 is refused with "got 90.500000", since
  // {:f} prints six decimals. Both ranges are checked before a session is touched.
  if (in.Latitude < -90 || in.Latitude > 90) {
    out.Error = fmt::format("latitude must be between -90 and 90, got {:f}", in.Latitude);
    return out;
  }
  if (in.Longitude < -180 || in.Longitude > 180) {
    out.Error = fmt::format("longitude must be between -180 and 180, got {:f}", in.Longitude);
    return out;
  }
  Result<device::DeviceSession> session = resolveForControl(server, ctx, in.SessionIndex);
  if (!session.ok()) return controlFailure(std::move(out), session.error().text());
  const locationBody body{in.Latitude, in.Longitude};
  Result<std::string> sent = server.sessionMgr().WorkerRequestForSession(
      ctx, session->Index, "/set_location", device::WorkerBody::JSON(controlBody(body)));
  if (!sent.ok()) return controlFailure(std::move(out), sent.error().text());
  out.Success = true;
  out.Latitude = in.Latitude;
  out.Longitude = in.Longitude;
  out.NextSteps = {screenshotStep("Verify the location change")};
  return out;
}

DeviceDownloadFileOutput handleDeviceDownloadFile(Server& server, const base::Context& ctx,
                                                  const protocol::CallRequest*,
                                                  const DeviceDownloadFileInput& in) {
  DeviceDownloadFileOutput out;
  Result<std::string> url = normalizeRequiredToolInput(in.URL, "url");
  if (!url.ok()) {
    out.Error = url.error().text();
    return out;
  }
  // Applies to whatever scheme the URL has, whereas handleDeviceNavigate checks only http and
  // https.
  if (Result<std::string> checked = validateExternalURL(*url); !checked.ok()) {
    out.Error = fmt::format("rejected url: {}", checked.error().text());
    return out;
  }
  Result<device::DeviceSession> session = resolveForControl(server, ctx, in.SessionIndex);
  if (!session.ok()) return controlFailure(std::move(out), session.error().text());
  std::string filename = base::text::Trimmed(in.Filename);
  out.URL = *url;
  Result<device::WorkerActionResponse> reply =
      server.sessionMgr().DownloadFileForSession(ctx, session->Index, *url, filename);
  if (!reply.ok()) return controlFailure(std::move(out), reply.error().text());
  // A reply that arrived does not mean the download worked: success and error are both copied from
  // it, and the screenshot step is added either way.
  out.Success = reply->success;
  out.Filename = filename;
  out.DevicePath = reply->device_path;
  out.Error = reply->error;
  out.NextSteps = {screenshotStep("Verify the file was downloaded")};
  return out;
}

namespace {

// Registers device_navigate through its own function because the handler returns more than an
// output: the flags in DeviceNavigateAnswer have to become a ToolResult. The lambda keeps a
// reference to server, which must outlive the registered tool, and def is left moved from.
void addNavigateTool(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  protocol::AddTypedTool<DeviceNavigateInput, DeviceNavigateOutput>(
      protocol_server, std::move(def),
      [&server](const base::Context& ctx, const protocol::CallRequest& req,
                const DeviceNavigateInput& in) {
        DeviceNavigateAnswer answer = handleDeviceNavigate(server, ctx, &req, in);
        protocol::TypedAnswer<DeviceNavigateOutput> typed{.output = std::move(answer.output)};
        if (answer.is_error) {
          protocol::ToolResult result;
          result.is_error = true;
          if (answer.authorization_pending) {
            result.meta = protocol::UIResourceMeta(kAuthorizePageURI);
          }
          typed.result = std::move(result);
        }
        return typed;
      });
}

}  // namespace

// Pairs each tool name with the function that registers it. The table has static storage, so the
// returned span stays valid after the call.
std::span<const ToolBinding> deviceControlToolBindings() {
  static constexpr ToolBinding kBindings[] = {
      {"device_wait", protocol::BindRecordTool<&handleDeviceWait>},
      {"device_back", protocol::BindRecordTool<&handleDeviceBack>},
      {"device_key", protocol::BindRecordTool<&handleDeviceKey>},
      {"device_shake", protocol::BindRecordTool<&handleDeviceShake>},
      {"device_go_home", protocol::BindRecordTool<&handleDeviceGoHome>},
      {"device_kill_app", protocol::BindRecordTool<&handleDeviceKillApp>},
      {"device_open_app", protocol::BindRecordTool<&handleDeviceOpenApp>},
      {"device_navigate", addNavigateTool},
      {"device_set_location", protocol::BindRecordTool<&handleDeviceSetLocation>},
      {"device_download_file", protocol::BindRecordTool<&handleDeviceDownloadFile>},
  };
  return kBindings;
}

}  // namespace tamso::mcp
