// The handlers of the device actions beyond the session commands: gestures
// and app actions, live steps and local variables, the session report, live
// streams, on-device state and push; and the pieces they share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cli/command.h"
#include "cmd/device/device_options.h"
#include "device/session_requester.h"
#include "device/worker_records.h"

namespace tamso::device {
class DeviceSessionManager;
struct DeviceSession;
struct WorkerBody;
struct LiveStepRequest;
struct LiveStepResponse;
struct LiveNetworkRequestItem;
}  // namespace tamso::device

namespace tamso::cmd {

// The JSON document of a gesture.
struct ActionResult {
  std::string Action;  // with underscores: "double_tap"
  int64_t X = 0;
  int64_t Y = 0;
  std::string Target;
  bool Success = false;
  std::string Error;
  std::string LatencyMs;  // the number as the worker wrote it
  int64_t DurationMs = 0;
  std::string Text;
  std::string Direction;
  double Scale = 0;
  int64_t EndX = 0;
  int64_t EndY = 0;
};

// A worker's reply as the gestures read it.
struct workerActionResponseFull {
  std::optional<bool> success;
  std::string latency_ms;
  std::optional<int64_t> x;
  std::optional<int64_t> y;
  std::string target;
  std::string error;
};

using device::extractInstallBundleID;
using device::managerRequester;
using device::workerSessionRequester;

base::Result<workerActionResponseFull> decodeWorkerActionResponseFull(std::string_view reply);
// Never fails: an undecodable reply keeps the requested values, success false.
ActionResult buildActionResult(std::string_view action, int64_t x, int64_t y,
                               std::string_view target, std::string_view reply);
// Indented, with a final line feed.
std::string encodeActionResult(const ActionResult& r);
base::Status requireActionSuccess(const ActionResult& r);
// The grounded point wins over the worker's echo; an unconfirmed reply is an
// error whose text is the result's error. `printed` gets the result either way.
base::Result<ActionResult> buildGroundedTapActionResult(int64_t x, int64_t y,
                                                        std::string_view target,
                                                        std::string_view reply,
                                                        ActionResult* printed);
// --target grounded (the point printed unless json), else --x and --y.
base::Result<std::pair<int64_t, int64_t>> resolveTargetOrCoords(
    cli::Command& cmd, const elementTargetFlags& at, bool json, device::DeviceSessionManager& mgr,
    const device::DeviceSession& session);
base::Status navigateDevice(const base::Context& ctx, workerSessionRequester& requester,
                            const device::DeviceSession& session, std::string_view url);

// --- Live steps ---
// The one-line (or several-line) summary of a finished step.
std::string formatLiveStepFallback(std::string_view label, const device::LiveStepResponse& resp,
                                   const device::LiveStepRequest& req);
// A copy whose step output has no image data, keys sorted.
device::LiveStepResponse compactLiveStepResponseForOutput(const device::LiveStepResponse& resp);

// --- Live streams: cells of a network request row ---
base::Status validateLiveNetworkPlatform(std::string_view platform);
std::string formatLiveRequestStart(const device::LiveNetworkRequestItem& item);
std::string liveRequestStatus(const device::LiveNetworkRequestItem& item);
std::string formatLiveRequestBytes(int64_t n);
std::string classifyLiveRequestType(const device::LiveNetworkRequestItem& item);

// --- Push ---
// The payload of a file's text (the path names it in errors): at most 4096
// bytes, its first JSON value an object with "aps", numbers kept as written.
// Compact JSON of the payload.
base::Result<std::string> parsePushPayloadText(std::string_view path, std::string_view text);

// Gestures, captures, apps and URLs.
base::Status runDeviceScreenshot(cli::Command& cmd, const std::vector<std::string>& args,
                                 const deviceCaptureOptions& opts);
base::Status runDeviceHierarchy(cli::Command& cmd, const std::vector<std::string>& args,
                                const deviceCaptureOptions& opts);
base::Status runDeviceTap(cli::Command& cmd, const std::vector<std::string>& args,
                          const deviceGestureOptions& opts);
base::Status runDeviceDoubleTap(cli::Command& cmd, const std::vector<std::string>& args,
                                const deviceGestureOptions& opts);
base::Status runDeviceLongPress(cli::Command& cmd, const std::vector<std::string>& args,
                                const deviceGestureOptions& opts);
base::Status runDeviceType(cli::Command& cmd, const std::vector<std::string>& args,
                           const deviceGestureOptions& opts);
base::Status runDeviceSwipe(cli::Command& cmd, const std::vector<std::string>& args,
                            const deviceGestureOptions& opts);
base::Status runDeviceDrag(cli::Command& cmd, const std::vector<std::string>& args,
                           const deviceDragOptions& opts);
base::Status runDeviceWait(cli::Command& cmd, const std::vector<std::string>& args,
                           const deviceWaitOptions& opts);
base::Status runDevicePinch(cli::Command& cmd, const std::vector<std::string>& args,
                            const deviceGestureOptions& opts);
base::Status runDeviceClearText(cli::Command& cmd, const std::vector<std::string>& args,
                                const deviceGestureOptions& opts);
base::Status runDeviceBack(cli::Command& cmd, const std::vector<std::string>& args,
                           const deviceJSONOptions& opts);
base::Status runDeviceKey(cli::Command& cmd, const std::vector<std::string>& args,
                          const deviceArgOrFlagOptions& opts);
base::Status runDeviceShake(cli::Command& cmd, const std::vector<std::string>& args,
                            const deviceJSONOptions& opts);
base::Status runDeviceHome(cli::Command& cmd, const std::vector<std::string>& args,
                           const deviceJSONOptions& opts);
base::Status runDeviceKillApp(cli::Command& cmd, const std::vector<std::string>& args,
                              const deviceJSONOptions& opts);
base::Status runDeviceInstall(cli::Command& cmd, const std::vector<std::string>& args,
                              const deviceInstallOptions& opts);
base::Status runDeviceLaunch(cli::Command& cmd, const std::vector<std::string>& args,
                             const deviceArgOrFlagOptions& opts);
base::Status runDeviceOpenApp(cli::Command& cmd, const std::vector<std::string>& args,
                              const deviceArgOrFlagOptions& opts);
base::Status runDeviceNavigate(cli::Command& cmd, const std::vector<std::string>& args,
                               const deviceArgOrFlagOptions& opts);
base::Status runDeviceSetLocation(cli::Command& cmd, const std::vector<std::string>& args,
                                  const deviceSetLocationOptions& opts);
base::Status runDeviceDownloadFile(cli::Command& cmd, const std::vector<std::string>& args,
                                   const deviceDownloadFileOptions& opts);

// Live steps and local variables.
base::Status runDeviceInstruction(cli::Command& cmd, const std::vector<std::string>& args,
                                  const deviceJSONOptions& opts);
base::Status runDeviceValidation(cli::Command& cmd, const std::vector<std::string>& args,
                                 const deviceJSONOptions& opts);
base::Status runDeviceExtract(cli::Command& cmd, const std::vector<std::string>& args,
                              const deviceVariableOptions& opts);
base::Status runDeviceCodeExecution(cli::Command& cmd, const std::vector<std::string>& args,
                                    const deviceCodeExecutionOptions& opts);
base::Status runDeviceLocalVarSet(cli::Command& cmd, const std::vector<std::string>& args,
                                  const deviceVariableOptions& opts);
base::Status runDeviceLocalVarGet(cli::Command& cmd, const std::vector<std::string>& args,
                                  const deviceVariableOptions& opts);
base::Status runDeviceLocalVarList(cli::Command& cmd, const std::vector<std::string>& args,
                                   const deviceJSONOptions& opts);
base::Status runDeviceLocalVarDelete(cli::Command& cmd, const std::vector<std::string>& args,
                                     const deviceVariableOptions& opts);

// Session report.
base::Status runDeviceReport(cli::Command& cmd, const std::vector<std::string>& args,
                             const deviceReportOptions& opts);

// Live streams.
base::Status runDevicePerf(cli::Command& cmd, const std::vector<std::string>& args,
                           const devicePollOptions& opts);
base::Status runDeviceRequests(cli::Command& cmd, const std::vector<std::string>& args,
                               const devicePollOptions& opts);
base::Status runDeviceLogs(cli::Command& cmd, const std::vector<std::string>& args,
                           const devicePollOptions& opts);

// On-device state.
base::Status runDeviceStateList(cli::Command& cmd, const std::vector<std::string>& args,
                                const deviceStateOptions& opts);
base::Status runDeviceStateSnapshot(cli::Command& cmd, const std::vector<std::string>& args,
                                    const deviceStateOptions& opts);
base::Status runDeviceStateDiff(cli::Command& cmd, const std::vector<std::string>& args,
                                const deviceStateOptions& opts);
base::Status runDeviceStateUserDefaults(cli::Command& cmd, const std::vector<std::string>& args,
                                        const deviceStateOptions& opts);
base::Status runDeviceStateSqlite(cli::Command& cmd, const std::vector<std::string>& args,
                                  const deviceStateOptions& opts);

// Push notifications.
base::Status runDevicePush(cli::Command& cmd, const std::vector<std::string>& args,
                           const devicePushOptions& opts);
base::Status runDevicePushAPNs(cli::Command& cmd, const std::vector<std::string>& args,
                               const devicePushOptions& opts);

}  // namespace tamso::cmd
