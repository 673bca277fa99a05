// interact: the dev profile's one tool for acting on a device. It captures
// the screen, runs the intent as one flat action (or a drag grounded on that
// screen) through the adapter, captures the screen again and returns it.
#include <fmt/format.h>

#include <cmath>
#include <string>

#include "base/json/value.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "device/session.h"
#include "mcp/auth_state.h"
#include "mcp/dev_screen.h"
#include "mcp/dev_tools.h"
#include "mcp/device_frame.h"
#include "mcp/device_tools.h"
#include "mcp/live_step_tools.h"
#include "mcp/server.h"

namespace tamso::mcp {

using base::Result;

namespace {

constexpr char kUnknownInteractionType[] =
    "interaction_type must be tap, type, swipe, clear_text, double_tap, long_press, drag, pinch, "
    "shake, or key";

DevScreenshotEvidence evidenceOf(const devScreen& screen) {
  return DevScreenshotEvidence{.Captured = true, .LatencyMs = screen.LatencyMs};
}

}  // namespace

std::string firstNonEmptyInteractionTarget(const InteractInput& in) {
  std::string_view target = base::text::TrimSpace(in.Target);
  if (!target.empty()) return std::string(target);
  return base::text::Trimmed(in.Task);
}

Result<std::string> selectInteractionStrategy(const InteractInput& in) {
  std::string strategy = base::text::ToLower(base::text::TrimSpace(in.Strategy));
  if (strategy.empty() || strategy == "auto") {
    return base::text::TrimSpace(in.InteractionType).empty() ? "instruction" : "semantic";
  }
  if (strategy == "semantic" || strategy == "instruction") return strategy;
  return base::Error("strategy must be auto, semantic, or instruction");
}

std::optional<int64_t> numericResultPointer(const base::json::Value& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
    return static_cast<int64_t>(std::trunc(d));
  }
  return std::nullopt;
}

std::optional<ResolvedInteractionCoordinates> resolvedCoordinatesFromResult(
    const base::json::Object& result) {
  if (result.empty()) return std::nullopt;
  auto read = [&](const char* key) -> std::optional<int64_t> {
    auto it = result.find(key);
    return it == result.end() ? std::nullopt : numericResultPointer(it->second);
  };
  ResolvedInteractionCoordinates coords{.X = read("x"),
                                        .Y = read("y"),
                                        .StartX = read("start_x"),
                                        .StartY = read("start_y"),
                                        .EndX = read("end_x"),
                                        .EndY = read("end_y")};
  if (coords == ResolvedInteractionCoordinates{}) return std::nullopt;
  return coords;
}

DevActionAnswer dispatchGroundedDrag(Server& server, const base::Context& ctx,
                                     const protocol::CallRequest& req,
                                     const std::string& screen_token, const InteractInput& in) {
  std::string start_target(base::text::TrimSpace(in.StartTarget));
  std::string end_target(base::text::TrimSpace(in.EndTarget));
  if (start_target.empty() || end_target.empty()) {
    return {.output =
                devProfileInputError("drag", "start_target and end_target are required for drag")};
  }
  int64_t index = requestedSessionIndex(in.SessionIndex);
  auto grounded = [&](const std::string& target) {
    return resolveCoordsFromAnchor(server, ctx, target, screen_token, index);
  };
  auto groundingFailure = [](const base::Error& err) {
    DevActionAnswer answer{.result = errorFlaggedResult(),
                           .output = devProfileInputError("drag", err.text())};
    answer.output.Outcome = outcome::Failed("grounding_failed", err.text(), true);
    return answer;
  };
  Result<resolveCoordsResult> start = grounded(start_target);
  if (!start.ok()) return groundingFailure(start.error());
  Result<resolveCoordsResult> end = grounded(end_target);
  if (!end.ok()) return groundingFailure(end.error());
  DeviceDragInput drag{.StartX = start->X,
                       .StartY = start->Y,
                       .EndX = end->X,
                       .EndY = end->Y,
                       .ScreenToken = "",
                       .SessionIndex = in.SessionIndex};
  DevActionAnswer answer = dispatchDevProfileAction("drag", drag, [&](const DeviceDragInput& i) {
    return plainFlatAnswer(handleDeviceDrag(server, ctx, &req, i));
  });
  // The flat drag tool's answer, passed on with the grounded coordinates added.
  answer.output.Result["start_x"] = start->X;
  answer.output.Result["start_y"] = start->Y;
  answer.output.Result["end_x"] = end->X;
  answer.output.Result["end_y"] = end->Y;
  return answer;
}

DevActionAnswer dispatchInteract(Server& server, const base::Context& ctx,
                                 const protocol::CallRequest& req, const std::string& strategy,
                                 const std::string& screen_token, const InteractInput& in) {
  if (strategy == "instruction") {
    DeviceInstructionInput step{.Description = in.Task, .SessionIndex = in.SessionIndex};
    return dispatchDevProfileAction("instruction", step, [&](const DeviceInstructionInput& i) {
      return handleDeviceInstruction(server, ctx, &req, i);
    });
  }
  std::string type = base::text::ToLower(base::text::TrimSpace(in.InteractionType));
  if (type.empty()) {
    return {.output = devProfileInputError(
                "", "interaction_type is required for semantic or coordinate strategy")};
  }
  std::string target = firstNonEmptyInteractionTarget(in);
  const std::optional<int64_t>& index = in.SessionIndex;
  // Each flat handler sees the interact call's own request, so the type
  // handler reads whether the call names clear_first.
  auto run = [&](const auto& input, auto handler) {
    using In = std::decay_t<decltype(input)>;
    return dispatchDevProfileAction(
        type, input, [&](const In& i) { return plainFlatAnswer(handler(server, ctx, &req, i)); });
  };
  if (type == "tap") {
    return run(DeviceTapInput{.Target = target, .SessionIndex = index}, &handleDeviceTap);
  }
  if (type == "double_tap") {
    return run(DeviceDoubleTapInput{.Target = target, .SessionIndex = index},
               &handleDeviceDoubleTap);
  }
  if (type == "long_press") {
    return run(
        DeviceLongPressInput{.Target = target, .SessionIndex = index, .DurationMs = in.DurationMs},
        &handleDeviceLongPress);
  }
  if (type == "clear_text") {
    return run(DeviceClearTextInput{.Target = target, .SessionIndex = index},
               &handleDeviceClearText);
  }
  if (type == "type") {
    return run(
        DeviceTypeInput{
            .Target = target, .SessionIndex = index, .Text = in.Text, .ClearFirst = in.ClearFirst},
        &handleDeviceType);
  }
  if (type == "swipe") {
    return run(DeviceSwipeInput{.Target = target,
                                .SessionIndex = index,
                                .Direction = in.Direction,
                                .DurationMs = in.DurationMs},
               &handleDeviceSwipe);
  }
  if (type == "pinch") {
    return run(DevicePinchInput{.Target = target,
                                .SessionIndex = index,
                                .Scale = in.Scale,
                                .DurationMs = in.DurationMs},
               &handleDevicePinch);
  }
  if (type == "drag") return dispatchGroundedDrag(server, ctx, req, screen_token, in);
  if (type == "key") {
    return run(DeviceKeyInput{.Key = in.Key, .SessionIndex = index}, &handleDeviceKey);
  }
  if (type == "shake") {
    return run(DeviceShakeInput{.SessionIndex = index}, &handleDeviceShake);
  }
  DevActionAnswer refused;
  refused.output.Action = type;
  refused.output.Result = {{"success", false}, {"error", kUnknownInteractionType}};
  refused.output.Outcome = outcome::Failed("invalid_input", kUnknownInteractionType, false);
  return refused;
}

DevActionAnswer handleInteract(Server& server, const base::Context& ctx,
                               const protocol::CallRequest& req, const InteractInput& given) {
  if (std::optional<devAuthenticationFailure> refused = server.refreshDevAuthentication()) {
    return devProfileAuthenticationError("interact", *refused);
  }
  if (base::text::TrimSpace(given.Task).empty()) {
    return {.result = errorFlaggedResult(),
            .output = devProfileInputError("interact", "task is required")};
  }
  Result<device::DeviceSession> session =
      resolveSessionWithHydration(server, ctx, requestedSessionIndex(given.SessionIndex));
  if (!session.ok()) {
    return {.result = errorFlaggedResult(),
            .output = devProfileInputError(given.InteractionType, session.error().text())};
  }
  // One device for the whole call, whatever becomes active meanwhile.
  InteractInput in = given;
  in.SessionIndex = session->Index;

  devScreen before = captureDevScreen(server, ctx, req, in.SessionIndex);
  if (!before.Success) {
    DevActionAnswer answer{.result = errorFlaggedResult(),
                           .output = devProfileInputError(in.InteractionType, before.Error)};
    answer.output.Outcome = outcome::Failed("visual_refresh_failed", before.Error, true);
    return answer;
  }
  Result<std::string> strategy = selectInteractionStrategy(in);
  if (!strategy.ok()) {
    DevActionAnswer answer{
        .result = std::move(before.Result),
        .output = devProfileInputError(in.InteractionType, strategy.error().text())};
    answer.output.PreScreenshot = evidenceOf(before);
    if (!answer.result) answer.result = protocol::ToolResult{};
    answer.result->is_error = true;
    return answer;
  }

  DevActionAnswer answer = dispatchInteract(server, ctx, req, *strategy, before.ScreenToken, in);
  answer.output.StrategyUsed = *strategy;
  answer.output.PreScreenshot = evidenceOf(before);
  answer.output.ResolvedTarget = firstNonEmptyInteractionTarget(in);
  answer.output.ResolvedCoordinates = resolvedCoordinatesFromResult(answer.output.Result);

  auto success = answer.output.Result.find("success");
  bool done = !answer.error && success != answer.output.Result.end() &&
              success->second.is_boolean() && success->second.get<bool>();
  if (!done) {
    if (!answer.result) answer.result = std::move(before.Result);
    if (!answer.result) answer.result = protocol::ToolResult{};
    answer.result->is_error = true;
    return answer;
  }

  devScreen after = captureDevScreen(server, ctx, req, in.SessionIndex);
  if (after.Success) {
    answer.output.PostScreenshot = evidenceOf(after);
    answer.result = std::move(after.Result);
    return answer;
  }
  // The flat tool's answer, passed on with the failed refresh marked.
  answer.output.Result["success"] = false;
  answer.output.Result["error"] = after.Error;
  answer.output.Outcome = outcome::Failed("visual_refresh_failed", after.Error, false);
  answer.result = errorFlaggedResult();
  return answer;
}

}  // namespace tamso::mcp
