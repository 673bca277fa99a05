// The one-shot worker actions of `device`: gestures, screen captures, and the
// app and URL actions. Each resolves the session, checks its flags, sends one
// worker request and prints one JSON document or one line.
#include <fmt/format.h>

#include <charconv>
#include <iostream>

#include "api/families.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cmd/device/device_actions.h"
#include "cmd/device/device_cmd.h"
#include "cmd/io/json_output.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/runtime_files.h"
#include "device/session_manager.h"
#include "device/start_artifact.h"
#include "device/worker_records.h"
#include "device/worker_request.h"
#include "platform/fs/fs.h"
#include "ui/output.h"

namespace tamso::cmd {

using base::Error;
using base::Result;
using base::json::Value;

// What an action prints: the worker's latency as it wrote the number; the
// optional parts are left out while empty.
struct actionResultOutput {
  std::string action;
  int64_t x = 0;
  int64_t y = 0;
  std::string target;
  bool success = false;
  std::string error;
  base::json::RawJSON latency_ms;
  int64_t duration_ms = 0;
  std::string text;
  std::string direction;
  double scale = 0;
  int64_t end_x = 0;
  int64_t end_y = 0;
};
TAMSO_JSON_RECORD(actionResultOutput) {
  field("action", &Self::action);
  field("x", &Self::x);
  field("y", &Self::y);
  field("target", &Self::target, kOmitEmpty);
  field("success", &Self::success);
  field("error", &Self::error, kOmitEmpty);
  field("latency_ms", &Self::latency_ms, kOmitEmpty);
  field("duration_ms", &Self::duration_ms, kOmitEmpty);
  field("text", &Self::text, kOmitEmpty);
  field("direction", &Self::direction, kOmitEmpty);
  field("scale", &Self::scale, kOmitEmpty);
  field("end_x", &Self::end_x, kOmitEmpty);
  field("end_y", &Self::end_y, kOmitEmpty);
}

// The body of a request to the worker.
using workerActionBody = device::WorkerActionBody;

// The documents of the other device actions, their keys in alphabetical order.
struct savedCaptureOutput {
  std::string bytes;  // the size as text
  std::string path;
};
TAMSO_JSON_RECORD(savedCaptureOutput) {
  field("bytes", &Self::bytes);
  field("path", &Self::path);
}

struct screenshotOutput {
  int64_t bytes = 0;
};
TAMSO_JSON_RECORD(screenshotOutput) {
  field("bytes", &Self::bytes);
}

struct hierarchyOutput {
  int64_t bytes = 0;
  std::string hierarchy;
};
TAMSO_JSON_RECORD(hierarchyOutput) {
  field("bytes", &Self::bytes);
  field("hierarchy", &Self::hierarchy);
}

struct waitOutput {
  int64_t duration_ms = 0;
};
TAMSO_JSON_RECORD(waitOutput) {
  field("duration_ms", &Self::duration_ms);
}

struct successOutput {
  bool success = true;
};
TAMSO_JSON_RECORD(successOutput) {
  field("success", &Self::success);
}

struct appStatusOutput {
  std::optional<std::string> app;  // the name asked for, when it was not a bundle id
  std::optional<std::string> app_url;
  std::optional<std::string> bundle_id;
  std::string status;
};
TAMSO_JSON_RECORD(appStatusOutput) {
  field("app", &Self::app, kOptional);
  field("app_url", &Self::app_url, kOptional);
  field("bundle_id", &Self::bundle_id, kOptional);
  field("status", &Self::status);
}

struct navigateOutput {
  std::string status;
  std::string url;
};
TAMSO_JSON_RECORD(navigateOutput) {
  field("status", &Self::status);
  field("url", &Self::url);
}

struct locationOutput {
  double latitude = 0;
  double longitude = 0;
  std::string status;
};
TAMSO_JSON_RECORD(locationOutput) {
  field("latitude", &Self::latitude);
  field("longitude", &Self::longitude);
  field("status", &Self::status);
}

namespace {

template <class T>
std::string indentedJSON(const T& record) {
  return base::json::Encode(record, base::json::kIndented).value_or("{}\n");
}

// The positional argument when present and non-empty, else the flag's value.
std::string argOrFlag(const std::vector<std::string>& args, const std::string& flag_value) {
  if (!args.empty() && !args[0].empty()) return args[0];
  return flag_value;
}

std::string bodyText(const workerActionBody& body) {
  return device::WorkerActionBodyText(body);
}

// Reads a whole integer from a number kept as its text.
std::optional<int64_t> rawInteger(const Value& v) {
  auto text = base::json::RawNodeText(v);
  if (!text) return std::nullopt;
  int64_t out = 0;
  auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), out);
  if (ec != std::errc() || ptr != text->data() + text->size()) return std::nullopt;
  return out;
}

struct sessionContext {
  std::unique_ptr<deviceSessionMgr> mgr;
  device::DeviceSession session;
};

Result<sessionContext> openSession(cli::Command& cmd) {
  sessionContext out;
  out.mgr = TAMSO_TRY(getDeviceSessionMgr(cmd));
  out.session = TAMSO_TRY(resolveSessionTarget(cmd, **out.mgr));
  return out;
}

Result<std::string> send(cli::Command& cmd, sessionContext& sc, std::string_view path,
                         const device::WorkerBody& body) {
  return (*sc.mgr)->WorkerRequestOnSession(cmd.Context(), &sc.session, path, body);
}

}  // namespace

// --- Worker replies ---

Result<workerActionResponseFull> decodeWorkerActionResponseFull(std::string_view reply) {
  Result<Value> parsed = base::json::Parse(reply, {.exact_numbers = true});
  if (!parsed.ok()) return parsed.error();
  workerActionResponseFull out;
  if (parsed->is_null()) return out;
  if (!parsed->is_object()) return Error("worker reply is not a JSON object");
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    const Value& v = it.value();
    const std::string& key = it.key();
    if (key == "success") {
      if (v.is_null()) continue;
      if (!v.is_boolean()) return Error("worker reply field success is not a boolean");
      out.success = v.get<bool>();
    } else if (key == "latency_ms") {
      if (v.is_null()) continue;
      auto text = base::json::RawNodeText(v);
      if (!text) return Error("worker reply field latency_ms is not a number");
      out.latency_ms = std::string(*text);
    } else if (key == "x" || key == "y") {
      if (v.is_null()) continue;
      std::optional<int64_t> n = rawInteger(v);
      if (!n) return Error(fmt::format("worker reply field {} is not an integer", key));
      (key == "x" ? out.x : out.y) = n;
    } else if (key == "target" || key == "error") {
      if (v.is_null()) continue;
      if (!v.is_string()) return Error(fmt::format("worker reply field {} is not a string", key));
      (key == "target" ? out.target : out.error) = v.get<std::string>();
    }
  }
  return out;
}

ActionResult buildActionResult(std::string_view action, int64_t x, int64_t y,
                               std::string_view target, std::string_view reply) {
  ActionResult r;
  r.Action = std::string(action);
  r.X = x;
  r.Y = y;
  r.Target = std::string(target);
  Result<workerActionResponseFull> decoded = decodeWorkerActionResponseFull(reply);
  if (!decoded.ok()) return r;
  if (decoded->success) r.Success = *decoded->success;
  r.LatencyMs = decoded->latency_ms;
  r.Error = decoded->error;
  if (decoded->x) r.X = *decoded->x;
  if (decoded->y) r.Y = *decoded->y;
  if (!decoded->target.empty()) r.Target = decoded->target;
  return r;
}

std::string encodeActionResult(const ActionResult& r) {
  return indentedJSON(actionResultOutput{r.Action, r.X, r.Y, r.Target, r.Success, r.Error,
                                         base::json::RawJSON{r.LatencyMs}, r.DurationMs, r.Text,
                                         r.Direction, r.Scale, r.EndX, r.EndY});
}

base::Status requireActionSuccess(const ActionResult& r) {
  if (r.Success) return base::Ok();
  std::string action = r.Action;
  for (char& c : action) {
    if (c == '_') c = '-';
  }
  if (r.Error.empty()) return Error(fmt::format("device {} failed", action));
  return Error(fmt::format("device {} failed: {}", action, r.Error));
}

Result<ActionResult> buildGroundedTapActionResult(int64_t x, int64_t y, std::string_view target,
                                                  std::string_view reply, ActionResult* printed) {
  ActionResult r = buildActionResult("tap", x, y, "", reply);
  r.X = x;
  r.Y = y;
  r.Target = std::string(target);
  Result<workerActionResponseFull> decoded = decodeWorkerActionResponseFull(reply);
  if (!decoded.ok()) {
    r.Success = false;
    r.Error = "tap returned an invalid worker response";
  } else if (!decoded->success) {
    r.Success = false;
    r.Error = "tap response did not confirm success";
  } else if (!*decoded->success && decoded->error.empty()) {
    r.Error = "tap failed";
  }
  if (printed) *printed = r;
  if (!r.Success) return Error(r.Error);
  return r;
}

Result<std::pair<int64_t, int64_t>> resolveTargetOrCoords(cli::Command& cmd,
                                                          const elementTargetFlags& at, bool json,
                                                          device::DeviceSessionManager& mgr,
                                                          const device::DeviceSession& session) {
  const std::string& target = at.target;
  bool xSet = cmd.Changed("x");
  bool ySet = cmd.Changed("y");
  if (!target.empty() && (xSet || ySet)) return Error("provide --target OR --x/--y, not both");
  if (target.empty() && !xSet && !ySet) {
    return Error("provide --target (element description) or --x/--y (coordinates)");
  }
  if (target.empty() && xSet != ySet) {
    return Error("both --x and --y are required when using coordinates");
  }
  if (!target.empty()) {
    device::ResolvedTarget point =
        TAMSO_TRY(mgr.ResolveTargetOnSession(cmd.Context(), &session, target));
    if (!json) {
      ui::PrintInfo(fmt::format("Resolved '{}' -> ({}, {})", target, point.X, point.Y));
    }
    return std::make_pair(point.X, point.Y);
  }
  return std::make_pair(at.x, at.y);
}

base::Status navigateDevice(const base::Context& ctx, workerSessionRequester& requester,
                            const device::DeviceSession& session, std::string_view url) {
  workerActionBody body{.url = std::string(url)};
  std::string reply = TAMSO_TRY(requester.WorkerRequestOnSession(
      ctx, &session, "/open_url", device::WorkerBody::JSON(bodyText(body))));
  return device::EnsureWorkerActionSucceeded(reply, "open_url");
}

// --- Screen captures ---

namespace {

// A capture saved to the file the user named: written whole beside it and
// put in place, so that a failure (a full disk) leaves no part of it and
// says which file and why.
base::Status saveCapture(std::string_view what, const std::string& out, std::string_view data) {
  if (base::Status saved = platform::fs::WritePrivateFile(out, data); !saved.ok()) {
    return base::Error::Wrap(fmt::format("failed to save the {} to {}", what, out), saved.error());
  }
  return base::Ok();
}

}  // namespace

base::Status runDeviceScreenshot(cli::Command& cmd, const std::vector<std::string>&,
                                 const deviceCaptureOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  const std::string& out = opts.out;
  std::string image = TAMSO_TRY(send(cmd, sc, "/screenshot", device::WorkerBody::None()));
  if (!out.empty()) {
    TAMSO_TRY(saveCapture("screenshot", out, image));
    jsonOrPrint(opts.json, indentedJSON(savedCaptureOutput{std::to_string(image.size()), out}),
                fmt::format("Screenshot saved: {}", out));
    return base::Ok();
  }
  jsonOrPrint(
      opts.json, indentedJSON(screenshotOutput{static_cast<int64_t>(image.size())}),
      fmt::format("Screenshot captured ({} bytes). Use --out <path> to save.", image.size()));
  return base::Ok();
}

base::Status runDeviceHierarchy(cli::Command& cmd, const std::vector<std::string>&,
                                const deviceCaptureOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  const std::string& out = opts.out;
  std::string text = TAMSO_TRY(send(cmd, sc, "/hierarchy", device::WorkerBody::None()));
  if (!out.empty()) {
    TAMSO_TRY(saveCapture("hierarchy", out, text));
    jsonOrPrint(opts.json, indentedJSON(savedCaptureOutput{std::to_string(text.size()), out}),
                fmt::format("Hierarchy saved: {} ({} bytes)", out, text.size()));
    return base::Ok();
  }
  if (opts.json) {
    std::string encoded = TAMSO_TRY(base::json::Encode(
        hierarchyOutput{static_cast<int64_t>(text.size()), text}, base::json::kIndented));
    (void)writeJSONText(encoded);
    return base::Ok();
  }
  ui::PrintPlain(text + "\n");
  return base::Ok();
}

// --- Gestures ---

namespace {

workerActionBody pointBody(int64_t x, int64_t y, std::string_view target) {
  workerActionBody body{.x = x, .y = y};
  if (!target.empty()) body.target = std::string(target);
  return body;
}

}  // namespace

base::Status runDeviceTap(cli::Command& cmd, const std::vector<std::string>&,
                          const deviceGestureOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  const std::string& target = opts.at.target;
  if (!target.empty()) {
    if (cmd.Changed("x") || cmd.Changed("y")) {
      return Error("provide --target OR --x/--y, not both");
    }
    device::ResolvedTarget point =
        TAMSO_TRY((*sc.mgr)->ResolveTargetOnSession(cmd.Context(), &sc.session, target));
    std::string reply = TAMSO_TRY(send(
        cmd, sc, "/tap", device::WorkerBody::JSON(bodyText(pointBody(point.X, point.Y, target)))));
    ActionResult r =
        TAMSO_TRY(buildGroundedTapActionResult(point.X, point.Y, target, reply, nullptr));
    jsonOrPrint(opts.json, encodeActionResult(r), fmt::format("Tapped ({}, {})", point.X, point.Y));
    return base::Ok();
  }
  auto [x, y] = TAMSO_TRY(resolveTargetOrCoords(cmd, opts.at, opts.json, **sc.mgr, sc.session));
  std::string reply =
      TAMSO_TRY(send(cmd, sc, "/tap", device::WorkerBody::JSON(bodyText(pointBody(x, y, "")))));
  ActionResult r = buildActionResult("tap", x, y, "", reply);
  jsonOrPrint(opts.json, encodeActionResult(r), fmt::format("Tapped ({}, {})", x, y));
  return base::Ok();
}

base::Status runDeviceDoubleTap(cli::Command& cmd, const std::vector<std::string>&,
                                const deviceGestureOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  auto [x, y] = TAMSO_TRY(resolveTargetOrCoords(cmd, opts.at, opts.json, **sc.mgr, sc.session));
  const std::string& target = opts.at.target;
  std::string reply = TAMSO_TRY(
      send(cmd, sc, "/double_tap", device::WorkerBody::JSON(bodyText(pointBody(x, y, target)))));
  ActionResult r = buildActionResult("double_tap", x, y, target, reply);
  jsonOrPrint(opts.json, encodeActionResult(r), fmt::format("Double-tapped ({}, {})", x, y));
  return base::Ok();
}

base::Status runDeviceLongPress(cli::Command& cmd, const std::vector<std::string>&,
                                const deviceGestureOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  auto [x, y] = TAMSO_TRY(resolveTargetOrCoords(cmd, opts.at, opts.json, **sc.mgr, sc.session));
  const std::string& target = opts.at.target;
  int64_t duration = opts.duration;
  if (duration == 0) duration = 1500;
  workerActionBody body = pointBody(x, y, target);
  body.duration_ms = duration;
  std::string reply =
      TAMSO_TRY(send(cmd, sc, "/longpress", device::WorkerBody::JSON(bodyText(body))));
  ActionResult r = buildActionResult("long_press", x, y, target, reply);
  r.DurationMs = duration;
  jsonOrPrint(opts.json, encodeActionResult(r),
              fmt::format("Long-pressed ({}, {}) for {}ms", x, y, duration));
  return base::Ok();
}

base::Status runDeviceType(cli::Command& cmd, const std::vector<std::string>&,
                           const deviceGestureOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  const std::string& text = opts.text;
  if (text.empty()) return Error("--text is required");
  auto [x, y] = TAMSO_TRY(resolveTargetOrCoords(cmd, opts.at, opts.json, **sc.mgr, sc.session));
  const std::string& target = opts.at.target;
  workerActionBody body = pointBody(x, y, target);
  body.text = text;
  body.clear_first = opts.clear_first;
  std::string reply = TAMSO_TRY(send(cmd, sc, "/input", device::WorkerBody::JSON(bodyText(body))));
  ActionResult r = buildActionResult("type", x, y, target, reply);
  r.Text = text;
  if (base::Status ok = requireActionSuccess(r); !ok.ok()) {
    if (opts.json) jsonOrPrint(opts.json, encodeActionResult(r), "");
    return ok;
  }
  jsonOrPrint(opts.json, encodeActionResult(r), fmt::format("Typed '{}' at ({}, {})", text, x, y));
  return base::Ok();
}

base::Status runDeviceSwipe(cli::Command& cmd, const std::vector<std::string>& args,
                            const deviceGestureOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  std::string direction = argOrFlag(args, opts.direction);
  if (direction.empty()) {
    return Error("direction is required: tamso device swipe <up|down|left|right>");
  }
  auto [x, y] = TAMSO_TRY(resolveTargetOrCoords(cmd, opts.at, opts.json, **sc.mgr, sc.session));
  const std::string& target = opts.at.target;
  int64_t duration = opts.duration;
  if (duration == 0) duration = 500;
  workerActionBody body = pointBody(x, y, target);
  body.direction = direction;
  body.duration_ms = duration;
  std::string reply = TAMSO_TRY(send(cmd, sc, "/swipe", device::WorkerBody::JSON(bodyText(body))));
  ActionResult r = buildActionResult("swipe", x, y, target, reply);
  r.Direction = direction;
  r.DurationMs = duration;
  jsonOrPrint(opts.json, encodeActionResult(r),
              fmt::format("Swiped {} from ({}, {})", direction, x, y));
  return base::Ok();
}

base::Status runDeviceDrag(cli::Command& cmd, const std::vector<std::string>&,
                           const deviceDragOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  int64_t sx = opts.start_x, sy = opts.start_y;
  int64_t ex = opts.end_x, ey = opts.end_y;
  workerActionBody body;
  body.start_x = sx;
  body.start_y = sy;
  body.end_x = ex;
  body.end_y = ey;
  std::string reply = TAMSO_TRY(send(cmd, sc, "/drag", device::WorkerBody::JSON(bodyText(body))));
  ActionResult r = buildActionResult("drag", sx, sy, "", reply);
  r.EndX = ex;
  r.EndY = ey;
  jsonOrPrint(opts.json, encodeActionResult(r),
              fmt::format("Dragged ({},{}) -> ({},{})", sx, sy, ex, ey));
  return base::Ok();
}

base::Status runDeviceWait(cli::Command& cmd, const std::vector<std::string>&,
                           const deviceWaitOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  int64_t duration = opts.duration_ms;
  if (duration < 0) return Error("--duration-ms must be >= 0");
  workerActionBody body;
  body.duration_ms = duration;
  TAMSO_TRY(send(cmd, sc, "/wait", device::WorkerBody::JSON(bodyText(body))));
  jsonOrPrint(opts.json, indentedJSON(waitOutput{duration}), fmt::format("Waited {}ms", duration));
  return base::Ok();
}

base::Status runDevicePinch(cli::Command& cmd, const std::vector<std::string>&,
                            const deviceGestureOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  auto [x, y] = TAMSO_TRY(resolveTargetOrCoords(cmd, opts.at, opts.json, **sc.mgr, sc.session));
  double scale = opts.scale;
  int64_t duration = opts.duration;
  if (duration <= 0) duration = 300;
  workerActionBody body = pointBody(x, y, "");
  body.scale = scale;
  body.duration_ms = duration;
  std::string reply = TAMSO_TRY(send(cmd, sc, "/pinch", device::WorkerBody::JSON(bodyText(body))));
  ActionResult r = buildActionResult("pinch", x, y, "", reply);
  r.Scale = scale;
  r.DurationMs = duration;
  jsonOrPrint(opts.json, encodeActionResult(r),
              fmt::format("Pinched ({}, {}) scale={:.2f}", x, y, scale));
  return base::Ok();
}

base::Status runDeviceClearText(cli::Command& cmd, const std::vector<std::string>&,
                                const deviceGestureOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  auto [x, y] = TAMSO_TRY(resolveTargetOrCoords(cmd, opts.at, opts.json, **sc.mgr, sc.session));
  std::string reply = TAMSO_TRY(
      send(cmd, sc, "/clear_text", device::WorkerBody::JSON(bodyText(pointBody(x, y, "")))));
  ActionResult r = buildActionResult("clear_text", x, y, "", reply);
  if (base::Status ok = requireActionSuccess(r); !ok.ok()) {
    if (opts.json) jsonOrPrint(opts.json, encodeActionResult(r), "");
    return ok;
  }
  jsonOrPrint(opts.json, encodeActionResult(r), fmt::format("Cleared text at ({}, {})", x, y));
  return base::Ok();
}

base::Status runDeviceBack(cli::Command& cmd, const std::vector<std::string>&,
                           const deviceJSONOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  std::string reply = TAMSO_TRY(send(cmd, sc, "/back", device::WorkerBody::None()));
  ActionResult r = buildActionResult("back", 0, 0, "", reply);
  jsonOrPrint(opts.json, encodeActionResult(r), "Pressed back button");
  return base::Ok();
}

base::Status runDeviceKey(cli::Command& cmd, const std::vector<std::string>& args,
                          const deviceArgOrFlagOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  std::string key = argOrFlag(args, opts.value);
  if (key.empty()) return Error("key is required: tamso device key <ENTER|BACKSPACE>");
  key = base::text::ToUpper(base::text::TrimSpace(key));
  if (key == "DELETE") key = "BACKSPACE";
  if (key == "RETURN") key = "ENTER";
  if (key != "ENTER" && key != "BACKSPACE") return Error("--key must be ENTER or BACKSPACE");
  workerActionBody body;
  body.key = key;
  std::string reply = TAMSO_TRY(send(cmd, sc, "/key", device::WorkerBody::JSON(bodyText(body))));
  ActionResult r = buildActionResult("key", 0, 0, "", reply);
  jsonOrPrint(opts.json, encodeActionResult(r), fmt::format("Sent key {}", key));
  return base::Ok();
}

namespace {

// An action whose reply is not read: success is the request's.
base::Status runUnreadAction(cli::Command& cmd, const deviceJSONOptions& opts,
                             std::string_view path, std::string_view text) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  TAMSO_TRY(send(cmd, sc, path, device::WorkerBody::None()));
  jsonOrPrint(opts.json, indentedJSON(successOutput{}), text);
  return base::Ok();
}

}  // namespace

base::Status runDeviceShake(cli::Command& cmd, const std::vector<std::string>&,
                            const deviceJSONOptions& opts) {
  return runUnreadAction(cmd, opts, "/shake", "Triggered shake gesture");
}
base::Status runDeviceHome(cli::Command& cmd, const std::vector<std::string>&,
                           const deviceJSONOptions& opts) {
  return runUnreadAction(cmd, opts, "/go_home", "Returned to home screen");
}
base::Status runDeviceKillApp(cli::Command& cmd, const std::vector<std::string>&,
                              const deviceJSONOptions& opts) {
  return runUnreadAction(cmd, opts, "/kill_app", "Killed installed app");
}

// --- Apps and URLs ---

base::Status runDeviceInstall(cli::Command& cmd, const std::vector<std::string>&,
                              const deviceInstallOptions& opts) {
  deviceStartArtifactFlags flags = TAMSO_TRY(
      normalizeDeviceStartArtifactFlags(opts.app_id, opts.build_version_id, opts.app_url));
  if (flags.AppID.empty() && flags.BuildVersionID.empty() && flags.AppURL.empty()) {
    return Error("--app-url, --build-version-id, or --app-id is required");
  }
  std::unique_ptr<deviceSessionMgr> mgr = TAMSO_TRY(getDeviceSessionMgr(cmd));
  device::ClientResolver resolver(mgr->families().apps, mgr->families().variables);
  device::ResolvedStartArtifact artifact = TAMSO_TRY(device::ResolveStartArtifact(
      cmd.Context(), resolver, {flags.AppID, flags.BuildVersionID, flags.AppURL, ""}));
  std::string bundleID = base::text::Trimmed(opts.bundle_id);
  if (bundleID.empty()) bundleID = artifact.AppPackage;
  device::DeviceSession session = TAMSO_TRY(resolveSessionTarget(cmd, **mgr));
  workerActionBody body;
  body.app_url = artifact.AppURL;
  if (!bundleID.empty()) body.bundle_id = bundleID;
  std::string reply = TAMSO_TRY((*mgr)->WorkerRequestOnSession(
      cmd.Context(), &session, "/install", device::WorkerBody::JSON(bodyText(body))));
  TAMSO_TRY(device::EnsureWorkerActionSucceeded(reply, "install"));
  std::string installed = extractInstallBundleID(reply);
  appStatusOutput doc{.app_url = artifact.AppURL, .status = "installed"};
  if (!installed.empty()) doc.bundle_id = installed;
  std::string text = installed.empty()
                         ? fmt::format("Installed from {}", artifact.AppURL)
                         : fmt::format("Installed {} from {}", installed, artifact.AppURL);
  jsonOrPrint(opts.json, indentedJSON(doc), text);
  return base::Ok();
}

base::Status runDeviceLaunch(cli::Command& cmd, const std::vector<std::string>& args,
                             const deviceArgOrFlagOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  std::string bundleID = base::text::Trimmed(argOrFlag(args, opts.value));
  workerActionBody body;
  if (!bundleID.empty()) body.bundle_id = bundleID;
  std::string reply = TAMSO_TRY(send(cmd, sc, "/launch", device::WorkerBody::JSON(bodyText(body))));
  TAMSO_TRY(device::EnsureWorkerActionSucceeded(reply, "launch"));
  appStatusOutput doc{.bundle_id = bundleID, .status = "launched"};
  jsonOrPrint(opts.json, indentedJSON(doc),
              fmt::format("Launched {}", bundleID.empty() ? "session app" : bundleID));
  return base::Ok();
}

base::Status runDeviceOpenApp(cli::Command& cmd, const std::vector<std::string>& args,
                              const deviceArgOrFlagOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  std::string name = argOrFlag(args, opts.value);
  if (name.empty()) {
    return Error(
        "app name is required: tamso device open-app <name> (e.g. 'settings', 'safari', or a raw "
        "bundle ID)");
  }
  std::string bundleID = device::ResolveSystemApp(sc.session.Platform, name);
  workerActionBody body;
  body.bundle_id = bundleID;
  TAMSO_TRY(send(cmd, sc, "/launch", device::WorkerBody::JSON(bodyText(body))));
  appStatusOutput doc{.bundle_id = bundleID, .status = "opened"};
  if (bundleID == name) {
    jsonOrPrint(opts.json, indentedJSON(doc), fmt::format("Opened {}", bundleID));
  } else {
    doc.app = name;
    jsonOrPrint(opts.json, indentedJSON(doc), fmt::format("Opened {} ({})", name, bundleID));
  }
  return base::Ok();
}

base::Status runDeviceNavigate(cli::Command& cmd, const std::vector<std::string>& args,
                               const deviceArgOrFlagOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  std::string url = argOrFlag(args, opts.value);
  if (url.empty()) return Error("URL is required: tamso device navigate <url>");
  managerRequester requester(**sc.mgr);
  TAMSO_TRY(navigateDevice(cmd.Context(), requester, sc.session, url));
  jsonOrPrint(opts.json, indentedJSON(navigateOutput{"opened", url}),
              fmt::format("Opened {}", url));
  return base::Ok();
}

base::Status runDeviceSetLocation(cli::Command& cmd, const std::vector<std::string>&,
                                  const deviceSetLocationOptions& opts) {
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  double lat = opts.lat;
  double lon = opts.lon;
  if (lat < -90 || lat > 90) {
    return Error(fmt::format("--lat must be between -90 and 90, got {:.6f}", lat));
  }
  if (lon < -180 || lon > 180) {
    return Error(fmt::format("--lon must be between -180 and 180, got {:.6f}", lon));
  }
  workerActionBody body;
  body.latitude = lat;
  body.longitude = lon;
  TAMSO_TRY(send(cmd, sc, "/set_location", device::WorkerBody::JSON(bodyText(body))));
  jsonOrPrint(opts.json, indentedJSON(locationOutput{lat, lon, "set"}),
              fmt::format("Location set to ({}, {})", lat, lon));
  return base::Ok();
}

base::Status runDeviceDownloadFile(cli::Command& cmd, const std::vector<std::string>& args,
                                   const deviceDownloadFileOptions& opts) {
  std::string url =
      TAMSO_TRY(normalizeRequiredDeviceURLFlag(argOrFlag(args, opts.url), "--url", ""));
  std::string filename = base::text::Trimmed(opts.filename);
  sessionContext sc = TAMSO_TRY(openSession(cmd));
  device::WorkerActionResponse reply =
      TAMSO_TRY((*sc.mgr)->DownloadFileOnSession(cmd.Context(), &sc.session, url, filename));
  if (!reply.success) {
    std::string err = base::text::Trimmed(reply.error);
    return Error(err.empty() ? "download_file failed on the device" : err);
  }
  std::string compact = TAMSO_TRY(device::EncodeJSON(reply));
  std::string devicePath = base::text::Trimmed(reply.device_path);
  std::string text = devicePath.empty()
                         ? fmt::format("Downloaded from {}", url)
                         : fmt::format("Downloaded {} to {}", url, reply.device_path);
  jsonOrPrint(opts.json, indentedJSON(base::json::RawJSON{compact}), text);
  return base::Ok();
}

}  // namespace tamso::cmd
