// The coordinate resolvers and the eight gesture tools: a target grounded
// on the screen or explicit x and y, then one worker action.
#include <fmt/format.h>

#include <chrono>

#include "base/gotext.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "device/session_manager.h"
#include "device/worker_records.h"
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

using GestureClock = std::chrono::steady_clock;

// The defaults stand for a failure before a point was known: 0, 0 and no latency. Callers pass
// with_steps as false for plain input mistakes, where the message itself says what to correct.
DeviceTapOutput tapFailure(std::string message, int64_t x = 0, int64_t y = 0, double latency = 0,
                           bool with_steps = true) {
  DeviceTapOutput out;
  out.X = x;
  out.Y = y;
  out.LatencyMs = latency;
  // The steps are chosen from the message before the next line moves it away.
  if (with_steps) out.NextSteps = errorNextSteps(message);
  out.Error = std::move(message);
  return out;
}

// The three checks of the coordinate rule, in order.
base::Status checkTargetOrCoords(const std::string& target, const std::optional<int64_t>& x,
                                 const std::optional<int64_t>& y) {
  bool has_target = !target.empty();
  bool has_both = x.has_value() && y.has_value();
  if (has_target && has_both) return Error("provide either target OR x+y, not both");
  if (!has_target && !has_both) {
    return Error("provide target (element description) or x+y (pixel coordinates)");
  }
  // Only a target with exactly one of x and y gets this far. With target "Login" and x 10 but no
  // y, has_both is false and has_target true, so the two checks above pass; x 10 with no target
  // already failed the second check.
  if (has_target && (x.has_value() || y.has_value())) {
    return Error("both x and y are required when using coordinates");
  }
  return base::Ok();
}

// The common flow of the target-or-coordinates gestures after their own
// checks: resolve, send the body that `build` makes for the point, time it.
template <class Build>
DeviceTapOutput runCoordinateGesture(Server& server, const base::Context& ctx,
                                     const std::string& target, std::optional<int64_t> x,
                                     std::optional<int64_t> y,
                                     const std::optional<int64_t>& session_index,
                                     std::string_view path, Build build,
                                     GestureClock::time_point started = GestureClock::now()) {
  // A default argument is evaluated at each call, so without an explicit start the clock runs from
  // here and the latency includes session lookup and grounding.
  Result<resolveCoordsResult> point =
      resolveCoords(server, ctx, target, x, y, requestedSessionIndex(session_index));
  if (!point.ok()) return tapFailure(point.error().text());
  const auto body = build(point->X, point->Y);
  // The index comes from the resolved point, not from the input, which may have been omitted and
  // would then be -1.
  Result<std::string> sent = server.sessionMgr().WorkerRequestForSession(
      ctx, point->SessionIndex, path, device::WorkerBody::JSON(device::WorkerActionBodyText(body)));
  double latency = elapsedMilliseconds(started);
  // From here on the point is known, so a worker failure still reports where the gesture was aimed
  // and how long it took.
  if (!sent.ok()) return tapFailure(sent.error().text(), point->X, point->Y, latency);
  DeviceTapOutput out;
  out.Success = true;
  out.X = point->X;
  out.Y = point->Y;
  out.LatencyMs = latency;
  return out;
}

device::WorkerActionBody pointBody(int64_t x, int64_t y) {
  return {.x = x, .y = y};
}

// Whether the call's raw arguments name the key.
bool argumentsHold(const protocol::CallRequest* req, const char* key) {
  // The raw arguments are parsed again because the decoded record cannot tell an absent bool from
  // a false one. No request, invalid JSON or a non-object counts as the key being absent.
  if (!req) return false;
  Result<base::json::Value> args = base::json::Parse(req->arguments);
  return args.ok() && args->is_object() && args->contains(key);
}

}  // namespace

Result<resolveCoordsResult> resolveCoords(Server& server, const base::Context& ctx,
                                          const std::string& target, std::optional<int64_t> x,
                                          std::optional<int64_t> y, int64_t session_index) {
  // Input is checked first, so a malformed call neither touches the session table nor resets an
  // idle timer.
  TAMSO_TRY(checkTargetOrCoords(target, x, y));
  device::DeviceSession session =
      TAMSO_TRY(resolveSessionWithHydration(server, ctx, session_index));
  device::DeviceSessionManager& mgr = server.sessionMgr();
  (void)mgr.ResetIdleTimer(session.Index);
  // The optionals are tested, not their values, so the point 0, 0 is valid. Coordinates skip
  // grounding; the check above has already ruled out a target beside them.
  if (x && y) return resolveCoordsResult{*x, *y, session.Index};
  device::ResolvedTarget found = TAMSO_TRY(mgr.ResolveTargetForSession(ctx, session.Index, target));
  return resolveCoordsResult{found.X, found.Y, session.Index};
}

Result<resolveCoordsResult> resolveCoordsFromAnchor(Server& server, const base::Context& ctx,
                                                    const std::string& target,
                                                    const std::string& screen_token,
                                                    int64_t session_index) {
  // Trimming serves the test alone; the target is passed on as it was given.
  if (base::text::Trimmed(target).empty()) {
    return Error("target is required for anchored grounding");
  }
  // The message below holds both "screen_token" and "grounding"; errorNextSteps tests the former
  // first and so suggests re-anchoring.
  if (base::text::Trimmed(screen_token).empty()) {
    return Error("screen_token is required for anchored grounding");
  }
  device::DeviceSession session =
      TAMSO_TRY(resolveSessionWithHydration(server, ctx, session_index));
  device::DeviceSessionManager& mgr = server.sessionMgr();
  (void)mgr.ResetIdleTimer(session.Index);
  device::ResolvedTarget found =
      TAMSO_TRY(mgr.ResolveTargetFromAnchor(ctx, session.Index, screen_token, target));
  return resolveCoordsResult{found.X, found.Y, session.Index};
}

DeviceTapOutput handleDeviceTap(Server& server, const base::Context& ctx,
                                const protocol::CallRequest*, const DeviceTapInput& in) {
  GestureClock::time_point started = GestureClock::now();
  // The target route below does not go through resolveCoords, so the rule has to be checked here;
  // the coordinate route checks it a second time.
  if (base::Status checked = checkTargetOrCoords(in.Target, in.X, in.Y); !checked.ok()) {
    return tapFailure(checked.error().text());
  }
  if (in.Target.empty()) {
    return runCoordinateGesture(server, ctx, in.Target, in.X, in.Y, in.SessionIndex, "/tap",
                                pointBody, started);
  }
  Result<device::DeviceSession> session =
      resolveSessionWithHydration(server, ctx, requestedSessionIndex(in.SessionIndex));
  if (!session.ok()) return tapFailure(session.error().text());
  // The worker finds the target and taps it within this one request, so no point is resolved
  // beforehand and a failed request reports 0, 0.
  const device::WorkerActionBody body{.session_id = session->SessionID, .target = in.Target};
  Result<std::string> reply = server.sessionMgr().WorkerRequestForSession(
      ctx, session->Index, "/tap_target",
      device::WorkerBody::JSON(device::WorkerActionBodyText(body)));
  double latency = elapsedMilliseconds(started);
  if (!reply.ok()) return tapFailure(reply.error().text(), 0, 0, latency);
  Result<workerTapTargetResponse> tapped = base::json::Decode<workerTapTargetResponse>(*reply);
  if (!tapped.ok()) {
    // The steps come from the decoder's own text; the prefix is added afterwards and plays no part
    // in choosing them.
    DeviceTapOutput out = tapFailure(tapped.error().text(), 0, 0, latency);
    out.Error = fmt::format("worker tap_target returned invalid JSON: {}", tapped.error().text());
    return out;
  }
  if (!tapped->success) {
    std::string message = tapped->error.value_or("");
    // Without this fallback a reply that fails with no reason would leave the error empty, and the
    // output record marks an empty error to be omitted.
    if (message.empty()) message = "tap_target failed";
    return tapFailure(message, tapped->x, tapped->y, latency);
  }
  DeviceTapOutput out;
  out.Success = true;
  out.X = tapped->x;
  out.Y = tapped->y;
  // The worker's own figure wins when it gives a positive one; 0 falls back to the time measured
  // here, which includes the session lookup.
  out.LatencyMs = tapped->latency_ms > 0 ? tapped->latency_ms : latency;
  return out;
}

DeviceTapOutput handleDeviceDoubleTap(Server& server, const base::Context& ctx,
                                      const protocol::CallRequest*,
                                      const DeviceDoubleTapInput& in) {
  return runCoordinateGesture(server, ctx, in.Target, in.X, in.Y, in.SessionIndex, "/double_tap",
                              pointBody);
}

DeviceTapOutput handleDeviceLongPress(Server& server, const base::Context& ctx,
                                      const protocol::CallRequest*,
                                      const DeviceLongPressInput& in) {
  // DurationMs is a plain number, so 0 and an omitted value look the same and both become 1500; a
  // negative value is passed on.
  int64_t duration = in.DurationMs == 0 ? 1500 : in.DurationMs;
  // The callback may capture locals by reference, since runCoordinateGesture calls it before
  // returning and does not keep it.
  return runCoordinateGesture(
      server, ctx, in.Target, in.X, in.Y, in.SessionIndex, "/longpress", [&](int64_t x, int64_t y) {
        return device::WorkerActionBody{.duration_ms = duration, .x = x, .y = y};
      });
}

DeviceTapOutput handleDeviceType(Server& server, const base::Context& ctx,
                                 const protocol::CallRequest* req, const DeviceTypeInput& in) {
  if (in.Text.empty()) {
    return tapFailure("text is required -- provide the text to type into the field", 0, 0, 0,
                      false);
  }
  // The default is true, which a decoded false would hide: {"text":"a"} clears the field first,
  // {"text":"a","clear_first":false} does not.
  bool clear_first = argumentsHold(req, "clear_first") ? in.ClearFirst : true;
  return runCoordinateGesture(server, ctx, in.Target, in.X, in.Y, in.SessionIndex, "/input",
                              [&](int64_t x, int64_t y) {
                                return device::WorkerActionBody{
                                    .clear_first = clear_first, .text = in.Text, .x = x, .y = y};
                              });
}

DeviceTapOutput handleDeviceSwipe(Server& server, const base::Context& ctx,
                                  const protocol::CallRequest*, const DeviceSwipeInput& in) {
  if (in.Direction.empty()) {
    DeviceTapOutput out =
        tapFailure("direction is required (up, down, left, right)", 0, 0, 0, false);
    // Steps derived from the message were turned off above, as it matches no screen fragment and
    // would lead to device_doctor; choosing a direction needs a view of the screen instead.
    out.NextSteps = {screenshotStep("See the screen and decide swipe direction")};
    return out;
  }
  // "UP" is accepted and sent as "up"; the error below quotes the caller's own spelling.
  std::string direction = base::text::ToLower(in.Direction);
  if (direction != "up" && direction != "down" && direction != "left" && direction != "right") {
    return tapFailure(fmt::format("invalid direction {} -- must be up, down, left, or right",
                                  base::Quote(in.Direction)),
                      0, 0, 0, false);
  }
  int64_t duration = in.DurationMs == 0 ? 500 : in.DurationMs;
  return runCoordinateGesture(
      server, ctx, in.Target, in.X, in.Y, in.SessionIndex, "/swipe", [&](int64_t x, int64_t y) {
        return device::WorkerActionBody{
            .direction = direction, .duration_ms = duration, .x = x, .y = y};
      });
}

DeviceTapOutput handleDevicePinch(Server& server, const base::Context& ctx,
                                  const protocol::CallRequest*, const DevicePinchInput& in) {
  // Exactly 0 stands for an omitted scale and becomes 2.0, while 0.5 or 1 goes out unchanged.
  double scale = in.Scale == 0 ? 2.0 : in.Scale;
  int64_t duration = in.DurationMs == 0 ? 300 : in.DurationMs;
  return runCoordinateGesture(
      server, ctx, in.Target, in.X, in.Y, in.SessionIndex, "/pinch", [&](int64_t x, int64_t y) {
        return device::WorkerActionBody{.duration_ms = duration, .scale = scale, .x = x, .y = y};
      });
}

DeviceTapOutput handleDeviceClearText(Server& server, const base::Context& ctx,
                                      const protocol::CallRequest*,
                                      const DeviceClearTextInput& in) {
  return runCoordinateGesture(server, ctx, in.Target, in.X, in.Y, in.SessionIndex, "/clear_text",
                              pointBody);
}

// Drag takes two explicit points and no target, so it skips resolveCoords and does its own session
// lookup, idle reset and error filling.
DeviceDragOutput handleDeviceDrag(Server& server, const base::Context& ctx,
                                  const protocol::CallRequest*, const DeviceDragInput& in) {
  DeviceDragOutput out;
  Result<device::DeviceSession> session =
      resolveSessionWithHydration(server, ctx, requestedSessionIndex(in.SessionIndex));
  if (!session.ok()) {
    out.Error = session.error().text();
    out.NextSteps = errorNextSteps(out.Error);
    return out;
  }
  device::DeviceSessionManager& mgr = server.sessionMgr();
  (void)mgr.ResetIdleTimer(session->Index);
  // Timed from after the session lookup, so this latency covers building and sending the request,
  // without the lookup that the coordinate gestures include.
  GestureClock::time_point started = GestureClock::now();
  const device::WorkerActionBody body{
      .end_x = in.EndX, .end_y = in.EndY, .start_x = in.StartX, .start_y = in.StartY};
  Result<std::string> sent = mgr.WorkerRequestForSession(
      ctx, session->Index, "/drag", device::WorkerBody::JSON(device::WorkerActionBodyText(body)));
  out.LatencyMs = elapsedMilliseconds(started);
  // LatencyMs is set before this test, so a failed request reports its duration too.
  if (!sent.ok()) {
    out.Error = sent.error().text();
    out.NextSteps = errorNextSteps(out.Error);
    return out;
  }
  out.Success = true;
  return out;
}

std::span<const ToolBinding> deviceGestureToolBindings() {
  // The returned span points into this table, so it must be static; a local array would be gone on
  // return.
  static constexpr ToolBinding kBindings[] = {
      {"device_tap", protocol::BindRecordTool<&handleDeviceTap>},
      {"device_double_tap", protocol::BindRecordTool<&handleDeviceDoubleTap>},
      {"device_long_press", protocol::BindRecordTool<&handleDeviceLongPress>},
      {"device_type", protocol::BindRecordTool<&handleDeviceType>},
      {"device_swipe", protocol::BindRecordTool<&handleDeviceSwipe>},
      {"device_pinch", protocol::BindRecordTool<&handleDevicePinch>},
      {"device_clear_text", protocol::BindRecordTool<&handleDeviceClearText>},
      {"device_drag", protocol::BindRecordTool<&handleDeviceDrag>},
  };
  return kBindings;
}

}  // namespace tamso::mcp
