// The screenshot, install and launch tools.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/families.h"
#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "base/trimmed.h"
#include "device/session_manager.h"
#include "device/worker_request.h"
#include "mcp/catalogue.h"
#include "mcp/device_frame.h"
#include "mcp/device_screenshot.h"
#include "mcp/protocol/server.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"
#include "platform/term/width.h"

namespace tamso::mcp {

using base::Error;
using base::Result;

// The app comes either from AppURL or from BuildVersionID. The record can hold both or neither, so
// handleInstallApp enforces the choice.
struct InstallAppInput {
  std::string AppURL;
  std::string BuildVersionID;
  std::string BundleID;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD(InstallAppInput) {
  // Both sources are optional in the schema and the either-or rule is only in their descriptions,
  // so a call that breaks it still reaches the handler.
  field("app_url", &Self::AppURL, kOmitEmpty,
        "URL to download app from (.apk or .ipa). Provide this OR build_version_id.");
  field("build_version_id", &Self::BuildVersionID, kOmitEmpty,
        "Build version ID from a previous upload_build. The download URL is resolved "
        "automatically. Provide this OR app_url.");
  field("bundle_id", &Self::BundleID, kOmitEmpty, "Bundle ID (auto-detected if omitted)");
  field("session_index", &Self::SessionIndex, kOptional,
        "Session index to target. Omit for active session.");
}

struct InstallAppOutput {
  bool Success = false;
  std::string BundleID;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD(InstallAppOutput) {
  field("success", &Self::Success);
  field("bundle_id", &Self::BundleID, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

struct LaunchAppInput {
  std::string BundleID;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD(LaunchAppInput) {
  field("bundle_id", &Self::BundleID, kOmitEmpty,
        "App bundle ID to launch. Omit to launch the app this session installed — prefer "
        "omitting it over guessing an ID.");
  field("session_index", &Self::SessionIndex, kOptional,
        "Session index to target. Omit for active session.");
}

struct LaunchAppOutput {
  bool Success = false;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD(LaunchAppOutput) {
  field("success", &Self::Success);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

// The worker's answer to "/install", as far as it is read.
struct workerInstallReply {
  // Starts false, so a reply without the flag can't count as a successful install.
  bool Success = false;
  std::string BundleID;
  std::string PackageName;
};
TAMSO_JSON_RECORD(workerInstallReply) {
  // Spelled with a capital S, unlike the other keys; it has to match the worker's reply, not the
  // naming style used here.
  field("Success", &Self::Success);
  field("bundle_id", &Self::BundleID);
  field("package_name", &Self::PackageName);
}

namespace {

// The bodies of the worker's install and launch requests.
struct installBody {
  // handleInstallApp fills this by position. Both members are strings, so swapping them would
  // still compile and send the URL as the bundle ID.
  std::string app_url;
  std::string bundle_id;
};
TAMSO_JSON_RECORD(installBody) {
  field("app_url", &Self::app_url);
  field("bundle_id", &Self::bundle_id, kOmitEmpty);
}

// With an empty ID the key is left out and the body is an empty object, which is how a launch of
// the session's installed app is requested.
struct launchAppBody {
  std::string bundle_id;
};
TAMSO_JSON_RECORD(launchAppBody) {
  field("bundle_id", &Self::bundle_id, kOmitEmpty);
}

// The reply text in an error: its first 200 bytes, "..." when cut.
std::string installReplyExcerpt(std::string_view body) {
  // Bounds the error message, as a reply that can't be parsed may be of any length.
  constexpr size_t kMax = 200;
  return platform::term::Cut(body, kMax, kMax, "...", platform::term::Measure::kBytes);
}

NextStep listBuildsStep(std::string reason) {
  return NextStep{.Tool = "list_builds", .Params = "", .Reason = std::move(reason)};
}

// Takes the partly filled output by value and returns it, so fields set earlier survive. The next
// steps are computed before the message is moved away.
template <class Out>
Out appFailure(Out out, std::string message) {
  out.Success = false;
  out.NextSteps = errorNextSteps(message);
  out.Error = std::move(message);
  return out;
}

}  // namespace

// Settles the app's source first, then resolves the session, sends the install request and
// interprets the reply. Every early return relies on Success being false by default.
InstallAppOutput handleInstallApp(Server& server, const base::Context& ctx,
                                  const protocol::CallRequest*, const InstallAppInput& in) {
  InstallAppOutput out;
  // Trimming comes before the tests, so an argument of blanks counts as not given: app_url "  "
  // with a build version ID is accepted as a build install.
  std::string app_url = base::text::Trimmed(in.AppURL);
  std::string build_version_id = base::text::Trimmed(in.BuildVersionID);
  std::string bundle_id = base::text::Trimmed(in.BundleID);
  // Refuses two sources rather than preferring one, before any lookup or device request is made.
  if (!app_url.empty() && !build_version_id.empty()) {
    out.Error = "provide only one of app_url or build_version_id";
    return out;
  }
  device::DeviceSessionManager& mgr = server.sessionMgr();
  if (!build_version_id.empty()) {
    Result<api::BuildVersionDetail> detail =
        server.services().apps.GetBuildVersionDownloadURL(ctx, build_version_id);
    if (!detail.ok()) {
      out.Error = fmt::format("failed to resolve build version {}: {}", build_version_id,
                              detail.error().text());
      out.NextSteps = {listBuildsStep("List available builds to find a valid version ID")};
      return out;
    }
    // A lookup can succeed and still yield no URL, so this case gets its own message and points to
    // another build.
    app_url = base::text::Trimmed(detail->download_url);
    if (app_url.empty()) {
      out.Error = fmt::format("build version {} has no download URL", build_version_id);
      out.NextSteps = {listBuildsStep("Choose a build version that has a downloadable artifact")};
      return out;
    }
    // The caller's bundle ID wins; the build's package name only fills the gap.
    if (bundle_id.empty()) bundle_id = base::text::Trimmed(detail->package_name);
  } else if (app_url.empty()) {
    out.Error =
        "either app_url or build_version_id is required -- provide a URL to an .apk/.ipa file, "
        "or the ID of a previously uploaded build";
    return out;
  } else if (Result<std::string> checked = validateExternalURL(app_url); !checked.ok()) {
    out.Error = fmt::format("rejected app_url: {}", checked.error().text());
    return out;
  }

  // Resolved after the source is known, so a call with bad arguments ends without touching a
  // session or its idle timer.
  Result<device::DeviceSession> session =
      resolveSessionWithHydration(server, ctx, requestedSessionIndex(in.SessionIndex));
  if (!session.ok()) return appFailure(std::move(out), session.error().text());
  (void)mgr.ResetIdleTimer(session->Index);
  Result<std::string> reply = mgr.WorkerRequestForSession(
      ctx, session->Index, "/install",
      device::WorkerBody::JSON(base::json::Encode(installBody{app_url, bundle_id}).value_or("{}")));
  // Covers a request that failed as a whole. A worker that answered but could not install is
  // caught by the Success check further down.
  if (!reply.ok()) return appFailure(std::move(out), reply.error().text());

  Result<workerInstallReply> parsed = base::json::Decode<workerInstallReply>(*reply);
  // The worker did answer here, so the install may have taken place even though the outcome can't
  // be read. The excerpt shows what came back.
  if (!parsed.ok()) {
    out.Error = fmt::format("failed to parse worker response: {} (body: {})", parsed.error().text(),
                            installReplyExcerpt(*reply));
    out.NextSteps = errorNextSteps(parsed.error().text());
    return out;
  }
  // Takes the first non-empty ID: the worker's bundle_id, then its package_name, then the one sent
  // with the request. A reply with a blank bundle_id and package_name "com.example.app" reports
  // "com.example.app". If all three are empty, bundle_id is left out of the output.
  std::string reported = base::text::Trimmed(parsed->BundleID);
  if (reported.empty()) reported = base::text::Trimmed(parsed->PackageName);
  if (reported.empty()) reported = bundle_id;
  out.BundleID = reported;
  out.Success = parsed->Success;
  // BundleID is already set at this point, so a failed install still tells which app it concerned.
  if (!out.Success) {
    out.Error = "install reported failure";
    out.NextSteps = {screenshotStep("See the device screen for errors")};
    return out;
  }
  std::string reason = reported.empty() ? std::string("Launch the installed app")
                                        : fmt::format("Launch the installed app (bundle_id={})",
                                                      base::Quote(reported));
  // Params stays empty even when the ID is known: launch_app without an ID launches the app this
  // session installed, and the ID appears in the reason for information.
  out.NextSteps = {NextStep{.Tool = "launch_app", .Params = "", .Reason = std::move(reason)},
                   screenshotStep("See the device screen")};
  return out;
}

// Resolves the session, sends the launch request and then checks the reply body. Unlike the
// install there is no argument to refuse up front, since a missing bundle ID is a valid request.
LaunchAppOutput handleLaunchApp(Server& server, const base::Context& ctx,
                                const protocol::CallRequest*, const LaunchAppInput& in) {
  LaunchAppOutput out;
  Result<device::DeviceSession> session =
      resolveSessionWithHydration(server, ctx, requestedSessionIndex(in.SessionIndex));
  if (!session.ok()) return appFailure(std::move(out), session.error().text());
  device::DeviceSessionManager& mgr = server.sessionMgr();
  (void)mgr.ResetIdleTimer(session->Index);
  // An ID of blanks becomes empty and is then omitted from the body, the same as no ID at all.
  std::string bundle_id = base::text::Trimmed(in.BundleID);
  Result<std::string> reply = mgr.WorkerRequestForSession(
      ctx, session->Index, "/launch",
      device::WorkerBody::JSON(base::json::Encode(launchAppBody{bundle_id}).value_or("{}")));
  if (!reply.ok()) return appFailure(std::move(out), reply.error().text());
  // A reply that arrived doesn't prove the launch worked, so its content is checked as well before
  // Success is set.
  if (base::Status launched = device::EnsureWorkerActionSucceeded(*reply, "launch");
      !launched.ok()) {
    return appFailure(std::move(out), launched.error().text());
  }
  out.Success = true;
  out.NextSteps = {screenshotStep("See the launched app")};
  return out;
}

namespace {

// Registers the screenshot tool by hand, because its result carries image content, an error flag
// and metadata besides the output record, while the other two tools only return a record. The
// handler keeps a reference to server, which must outlive the registered tool.
void addScreenshotTool(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  protocol::AddTypedTool<ScreenshotInput, ScreenshotOutput>(
      protocol_server, std::move(def),
      [&server](const base::Context& ctx, const protocol::CallRequest& req,
                const ScreenshotInput& in) {
        ScreenshotAnswer answer = handleScreenshot(server, ctx, &req, in);
        protocol::ToolResult result;
        // Has to run before answer.Output is moved out below, as it reads the whole answer.
        fillScreenshotResult(answer, result);
        return protocol::TypedAnswer<ScreenshotOutput>{.result = std::move(result),
                                                       .output = std::move(answer.Output)};
      });
}

}  // namespace

std::span<const ToolBinding> deviceScreenshotToolBindings() {
  // Static storage is required: the returned span only points at the array, and a local one would
  // be gone after the return.
  static constexpr ToolBinding kBindings[] = {
      {"screenshot", addScreenshotTool},
      {"install_app", protocol::BindRecordTool<&handleInstallApp>},
      {"launch_app", protocol::BindRecordTool<&handleLaunchApp>},
  };
  return kBindings;
}

}  // namespace tamso::mcp
