// The live AI step tools: the step request each tool builds, the run through
// the session manager, the verdict and the common output.
#include "mcp/live_step_tools.h"

#include "base/json/record.h"
#include "base/json/value.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "device/session_manager.h"
#include "device/worker_records.h"
#include "mcp/catalogue.h"
#include "mcp/device_frame.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"
#include "outcome/outcome.h"

namespace tamso::mcp {

using base::Result;

namespace {

constexpr char kInstructionReason[] = "Review the screen after the instruction step";
constexpr char kValidationReason[] = "Review the screen after the validation step";
constexpr char kExtractReason[] = "Review the screen after the extract step";
constexpr char kCodeExecutionReason[] = "Review the screen after the code execution step";

// The step's output when it is a JSON object with at least one key.
base::json::Object stepOutputObject(const device::RawJSONText& raw) {
  if (raw.empty()) return {};
  Result<base::json::Value> parsed = base::json::Parse(raw.text);
  if (!parsed.ok() || !parsed->is_object()) return {};
  base::json::Object out;
  for (auto& [key, value] : parsed->items())
    out.emplace(key, value);
  return out;
}

device::LiveStepRequest stepRequest(std::string step_type, std::string description) {
  device::LiveStepRequest req;
  req.step_type = std::move(step_type);
  req.step_description = std::move(description);
  return req;
}

// The shared flow of the four handlers: a blank required text is answered
// at once in a plain result; otherwise the step runs, and `flag_failure`
// marks a failed step's result as an error.
toolAnswer<DeviceLiveStepOutput> runLiveStepTool(Server& server, const base::Context& ctx,
                                                 const std::string& required, const char* field,
                                                 const std::optional<int64_t>& session_index,
                                                 const char* success_reason, bool flag_failure,
                                                 device::LiveStepRequest req) {
  toolAnswer<DeviceLiveStepOutput> answer;
  if (base::text::TrimSpace(required).empty()) {
    answer.output.Error = std::string(field) + " is required";
    return answer;
  }
  req.step_description = base::text::Trimmed(required);
  answer.output =
      executeLiveStep(server, ctx, requestedSessionIndex(session_index), success_reason, req);
  if (flag_failure && !answer.output.Success) {
    answer.result = protocol::ToolResult{};
    answer.result->is_error = true;
  }
  return answer;
}

}  // namespace

std::string liveStepErrorFromResponse(const device::LiveStepResponse* resp) {
  if (!resp) return "live step failed";
  if (!resp->step_output.empty()) {
    Result<base::json::Value> parsed = base::json::Parse(resp->step_output.text);
    if (parsed.ok() && parsed->is_object()) {
      auto it = parsed->find("status_reason");
      if (it != parsed->end() && it->is_string()) {
        std::string_view reason = base::text::TrimSpace(it->get_ref<const std::string&>());
        if (!reason.empty()) return std::string(reason);
      }
    }
  }
  return resp->success ? "" : "live step failed";
}

DeviceLiveStepOutput executeLiveStep(Server& server, const base::Context& ctx,
                                     int64_t session_index, const std::string& success_reason,
                                     const device::LiveStepRequest& req) {
  DeviceLiveStepOutput out;
  Result<device::DeviceSession> session = resolveSessionWithHydration(server, ctx, session_index);
  if (!session.ok()) {
    out.Error = session.error().text();
    out.NextSteps = errorNextSteps(out.Error);
    return out;
  }
  device::DeviceSessionManager& mgr = server.sessionMgr();
  (void)mgr.ResetIdleTimer(session->Index);
  Result<device::LiveStepResponse> ran = mgr.ExecuteLiveStepForSession(ctx, session->Index, req);
  if (!ran.ok()) {
    out.StepType = req.step_type;
    out.Error = ran.error().text();
    out.NextSteps = errorNextSteps(out.Error);
    return out;
  }
  const device::LiveStepResponse& resp = *ran;
  base::Status verdict =
      outcome::EvaluateLiveStep(resp.success, req.step_type, resp.step_type, resp.step_output.text);
  out.Success = resp.success && verdict.ok();
  out.StepType = resp.step_type;
  out.StepID = resp.step_id;
  out.WorkflowRunID = resp.workflow_run_id;
  out.SessionID = resp.session_id;
  out.ExecutionID = resp.execution_id;
  out.ReportID = resp.report_id;
  out.StepOutput = stepOutputObject(resp.step_output);
  if (out.Success) {
    out.NextSteps = {screenshotStep(success_reason)};
    return out;
  }
  if (!verdict.ok()) {
    const outcome::LiveStepError* judged = base::As<outcome::LiveStepError>(verdict.error());
    out.Error = judged ? judged->Text() : verdict.error().text();
  } else {
    out.Error = liveStepErrorFromResponse(&resp);
  }
  out.NextSteps = errorNextSteps(out.Error);
  return out;
}

toolAnswer<DeviceLiveStepOutput> handleDeviceInstruction(Server& server, const base::Context& ctx,
                                                         const protocol::CallRequest*,
                                                         const DeviceInstructionInput& in) {
  return runLiveStepTool(server, ctx, in.Description, "description", in.SessionIndex,
                         kInstructionReason, true, stepRequest("instruction", ""));
}

toolAnswer<DeviceLiveStepOutput> handleDeviceValidation(Server& server, const base::Context& ctx,
                                                        const protocol::CallRequest*,
                                                        const DeviceValidationInput& in) {
  return runLiveStepTool(server, ctx, in.Description, "description", in.SessionIndex,
                         kValidationReason, true, stepRequest("validation", ""));
}

// The metadata of an extract step.
struct extractMetadata {
  std::string variable_name;
};
TAMSO_JSON_RECORD(extractMetadata) {
  field("variable_name", &Self::variable_name);
}

toolAnswer<DeviceLiveStepOutput> handleDeviceExtract(Server& server, const base::Context& ctx,
                                                     const protocol::CallRequest*,
                                                     const DeviceExtractInput& in) {
  device::LiveStepRequest req = stepRequest("extract", "");
  std::string_view variable = base::text::TrimSpace(in.VariableName);
  if (!variable.empty()) {
    req.metadata.text = base::json::Encode(extractMetadata{std::string(variable)}).value_or("{}");
  }
  return runLiveStepTool(server, ctx, in.Description, "description", in.SessionIndex,
                         kExtractReason, false, std::move(req));
}

toolAnswer<DeviceLiveStepOutput> handleDeviceCodeExecution(Server& server, const base::Context& ctx,
                                                           const protocol::CallRequest*,
                                                           const DeviceCodeExecutionInput& in) {
  return runLiveStepTool(server, ctx, in.ScriptID, "script_id", in.SessionIndex,
                         kCodeExecutionReason, false, stepRequest("code_execution", ""));
}

namespace {

template <class In>
using LiveStepHandler = toolAnswer<DeviceLiveStepOutput> (*)(Server&, const base::Context&,
                                                             const protocol::CallRequest*,
                                                             const In&);

template <class In>
void addLiveStepTool(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def,
                     LiveStepHandler<In> handler) {
  protocol::AddTypedTool<In, DeviceLiveStepOutput>(
      protocol_server, std::move(def),
      [&server, handler](const base::Context& ctx, const protocol::CallRequest& req, const In& in) {
        toolAnswer<DeviceLiveStepOutput> a = handler(server, ctx, &req, in);
        return protocol::TypedAnswer<DeviceLiveStepOutput>{.result = std::move(a.result),
                                                           .output = std::move(a.output),
                                                           .error = std::move(a.error)};
      });
}

template <auto Handler>
void bindLiveStepTool(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  addLiveStepTool(server, protocol_server, def, Handler);
}

}  // namespace

// The dev profile offers these steps through its own tools only.
std::span<const ToolBinding> deviceLiveStepToolBindings() {
  static constexpr ToolBinding kBindings[] = {
      {"device_instruction", bindLiveStepTool<&handleDeviceInstruction>,
       BindingScope::kOtherProfiles},
      {"device_validation", bindLiveStepTool<&handleDeviceValidation>,
       BindingScope::kOtherProfiles},
      {"device_extract", bindLiveStepTool<&handleDeviceExtract>, BindingScope::kOtherProfiles},
      {"device_code_execution", bindLiveStepTool<&handleDeviceCodeExecution>,
       BindingScope::kOtherProfiles},
  };
  return kBindings;
}

}  // namespace tamso::mcp
