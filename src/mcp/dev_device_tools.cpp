// The dev profile's device_session (six actions over the flat session and
// diagnosis handlers), its device_validation (a live validation step, then
// the screen), and the bindings of the dev profile's own tools.
#include <string>

#include "base/json/value.h"
#include "base/text.h"
#include "mcp/auth_state.h"
#include "mcp/catalogue.h"
#include "mcp/dev_adapter.h"
#include "mcp/dev_screen.h"
#include "mcp/dev_tools.h"
#include "mcp/device_doctor.h"
#include "mcp/device_tools.h"
#include "mcp/live_step_tools.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"

namespace tamso::mcp {

namespace {

constexpr char kUnknownSessionAction[] =
    "action must be start, stop, list, switch, info, or doctor";

template <class Out>
protocol::TypedAnswer<Out> typedAnswer(toolAnswer<Out> a) {
  return {
      .result = std::move(a.result), .output = std::move(a.output), .error = std::move(a.error)};
}

// Registers a tool whose answers put the JSON text ahead of a screen image.
template <class In, class Out, class Fn>
void addDevHybridTool(protocol::Server& server, protocol::ToolDef def, Fn handler) {
  protocol::AddTypedTool<In, Out>(
      server, std::move(def),
      [handler = std::move(handler)](const base::Context& ctx, const protocol::CallRequest& req,
                                     const In& in) {
        return typedAnswer(withDevHybridContent<Out>(handler(ctx, req, in)));
      });
}

}  // namespace

DevActionAnswer handleDeviceSession(Server& server, const base::Context& ctx,
                                    const protocol::CallRequest& req,
                                    const DeviceSessionInput& in) {
  std::string action = base::text::ToLower(base::text::TrimSpace(in.Action));
  if (std::optional<devAuthenticationFailure> refused = server.refreshDevAuthentication()) {
    return devProfileAuthenticationError(action, *refused);
  }
  if (action == "start") {
    StartDeviceSessionInput start{.Platform = in.Platform,
                                  .AppID = in.AppID,
                                  .BuildVersionID = in.BuildVersionID,
                                  .AppURL = in.AppURL,
                                  .AppLink = in.AppLink,
                                  .LaunchVars = in.LaunchVars,
                                  .LaunchArgSets = in.LaunchArgSets,
                                  .LaunchArguments = in.LaunchArguments,
                                  .DisableInheritedLaunchVars = in.DisableInheritedLaunchVars,
                                  .TestID = "",
                                  .IdleTimeout = in.Timeout,
                                  .NoOpen = true};
    return dispatchDevProfileAction(action, start, [&](const StartDeviceSessionInput& i) {
      return plainFlatAnswer(handleStartDeviceSession(server, ctx, i));
    });
  }
  if (action == "stop") {
    StopDeviceSessionInput stop{.SessionIndex = in.SessionIndex, .All = in.All};
    return dispatchDevProfileAction(action, stop, [&](const StopDeviceSessionInput& i) {
      return plainFlatAnswer(handleStopDeviceSession(server, ctx, i));
    });
  }
  if (action == "list") {
    return dispatchDevProfileAction(
        action, ListDeviceSessionsInput{}, [&](const ListDeviceSessionsInput& i) {
          return plainFlatAnswer(handleListDeviceSessions(server, ctx, i));
        });
  }
  if (action == "switch") {
    if (!in.SessionIndex) {
      return {.output = devProfileInputError(action, "session_index is required for switch")};
    }
    SwitchDeviceSessionInput target{.Index = *in.SessionIndex};
    return dispatchDevProfileAction(action, target, [&](const SwitchDeviceSessionInput& i) {
      return plainFlatAnswer(handleSwitchDeviceSession(server, ctx, i));
    });
  }
  if (action == "info") {
    GetSessionInfoInput info{.SessionIndex = in.SessionIndex};
    return dispatchDevProfileAction(action, info, [&](const GetSessionInfoInput& i) {
      return plainFlatAnswer(handleGetSessionInfo(server, ctx, i));
    });
  }
  if (action == "doctor") {
    return dispatchDevProfileAction(action, DeviceDoctorInput{}, [&](const DeviceDoctorInput& i) {
      return plainFlatAnswer(handleDeviceDoctor(server, ctx, &req, i));
    });
  }
  return {.output = devProfileInputError(action, kUnknownSessionAction)};
}

toolAnswer<DevValidationOutput> handleDevValidation(Server& server, const base::Context& ctx,
                                                    const protocol::CallRequest& req,
                                                    const DeviceValidationInput& in) {
  toolAnswer<DevValidationOutput> answer;
  DevValidationOutput& out = answer.output;
  if (std::optional<devAuthenticationFailure> refused = server.refreshDevAuthentication()) {
    answer.result = authenticationGateResult(*refused);
    out.Outcome = failedAuthenticationOutcome(*refused);
    out.Error = refused->Message;
    return answer;
  }
  toolAnswer<DeviceLiveStepOutput> live = handleDeviceValidation(server, ctx, &req, in);
  base::json::Object step_output = live.output.StepOutput;
  sanitizeDevStructuredResult(step_output);
  out.Success = live.output.Success;
  out.Outcome = outcome::Completed();
  out.StepID = live.output.StepID;
  out.SessionID = live.output.SessionID;
  out.StepOutput = std::move(step_output);
  out.Error = live.output.Error;
  if (live.error) {
    out.Success = false;
    out.Error = live.error->text();
    out.Outcome = outcome::Failed("validation_failed", out.Error, false);
  } else if (!out.Success) {
    out.Outcome = outcome::Failed("validation_failed", out.Error, false);
  }
  answer.result = std::move(live.result);
  // The screen after the check, whatever its verdict.
  devScreen screen = captureDevScreen(server, ctx, req, in.SessionIndex);
  if (screen.Success) {
    out.Screenshot = DevScreenshotEvidence{.Captured = true, .LatencyMs = screen.LatencyMs};
    answer.result = std::move(screen.Result);
  }
  if (!out.Success) {
    if (!answer.result) answer.result = protocol::ToolResult{};
    answer.result->is_error = true;
  }
  return answer;
}

namespace {

void bindDeviceSession(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  protocol::AddTypedTool<DeviceSessionInput, DevProfileActionOutput>(
      protocol_server, std::move(def),
      [&server](const base::Context& ctx, const protocol::CallRequest& req,
                const DeviceSessionInput& in) {
        return typedAnswer(handleDeviceSession(server, ctx, req, in));
      });
}

void bindInteract(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  addDevHybridTool<InteractInput, DevProfileActionOutput>(
      protocol_server, std::move(def),
      [&server](const base::Context& ctx, const protocol::CallRequest& req,
                const InteractInput& in) { return handleInteract(server, ctx, req, in); });
}

void bindDevValidation(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  addDevHybridTool<DeviceValidationInput, DevValidationOutput>(
      protocol_server, std::move(def),
      [&server](const base::Context& ctx, const protocol::CallRequest& req,
                const DeviceValidationInput& in) {
        return handleDevValidation(server, ctx, req, in);
      });
}

}  // namespace

std::span<const ToolBinding> devProfileToolBindings() {
  static constexpr ToolBinding kBindings[] = {
      {"device_session", bindDeviceSession, BindingScope::kDevProfile},
      {"interact", bindInteract, BindingScope::kDevProfile},
      {"device_validation", bindDevValidation, BindingScope::kDevProfile},
  };
  return kBindings;
}

}  // namespace tamso::mcp
