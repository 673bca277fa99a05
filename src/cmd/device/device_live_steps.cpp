// Live steps of the test engine on a device session (instruction,
// validation, extract, code execution) and the session's local variables:
// one shared runner that waits for the step, lets an interrupt cancel it,
// strips image payloads from the printed result and prints a summary.
#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <set>

#include "api/library.h"
#include "api/library_service.h"
#include "base/chan.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cmd/device/device_actions.h"
#include "cmd/device/device_cmd.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/run_interrupt.h"
#include "device/session_manager.h"
#include "outcome/outcome.h"
#include "platform/fs/fs.h"
#include "platform/signal/ends.h"
#include "platform/signal/signal.h"
#include "ui/output.h"

namespace tamso::cmd {

using base::Error;
using base::Result;
using base::json::Value;

namespace {

const std::set<std::string, std::less<>>& liveStepImageFields() {
  static const std::set<std::string, std::less<>> fields = {"grounding_crop_base64",
                                                            "image",
                                                            "image_base64",
                                                            "post_action_image",
                                                            "post_action_image_base64",
                                                            "post_action_tagged_image",
                                                            "screenshot_base64",
                                                            "tagged_image",
                                                            "tagged_image_base64"};
  return fields;
}

struct extractedDataSummary {
  std::optional<std::string> information;
};

struct liveStepOutputSummary {
  std::string status;
  std::string status_reason;
  std::optional<bool> validation_result;
  std::string variable_name;
  std::optional<std::string> variable_value;
  std::map<std::string, std::string> variables;
  std::optional<extractedDataSummary> extracted_data;
  base::json::Object metadata;
};

// Fields of another type than expected stay empty.
liveStepOutputSummary decodeOutputSummary(std::string_view stepOutput) {
  liveStepOutputSummary out;
  if (stepOutput.empty()) return out;
  Result<Value> doc = base::json::Parse(stepOutput);
  if (!doc.ok() || !doc->is_object()) return out;
  auto str = [&](const char* key) -> std::optional<std::string> {
    auto it = doc->find(key);
    if (it == doc->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  out.status = str("status").value_or("");
  out.status_reason = str("status_reason").value_or("");
  out.variable_name = str("variable_name").value_or("");
  out.variable_value = str("variable_value");
  if (auto it = doc->find("validation_result"); it != doc->end() && it->is_boolean()) {
    out.validation_result = it->get<bool>();
  }
  if (auto it = doc->find("variables"); it != doc->end() && it->is_object()) {
    for (auto v = it->begin(); v != it->end(); ++v) {
      if (v->is_string()) out.variables[v.key()] = v->get<std::string>();
    }
  }
  if (auto it = doc->find("extracted_data"); it != doc->end() && it->is_object()) {
    extractedDataSummary data;
    if (auto info = it->find("information"); info != it->end() && info->is_string()) {
      data.information = info->get<std::string>();
    }
    out.extracted_data = data;
  }
  if (auto it = doc->find("metadata"); it != doc->end() && it->is_object()) {
    for (auto v = it->begin(); v != it->end(); ++v)
      out.metadata[v.key()] = *v;
  }
  return out;
}

// The request's metadata value under key when it is a string.
std::optional<std::string> requestMetadataString(const device::LiveStepRequest& req,
                                                 std::string_view key) {
  if (req.metadata.empty()) return std::nullopt;
  Result<Value> doc = base::json::Parse(req.metadata.text);
  if (!doc.ok() || !doc->is_object()) return std::nullopt;
  auto it = doc->find(key);
  if (it == doc->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string stepText(std::string_view label, std::string_view status) {
  return fmt::format("{} step {}", label, status);
}

// "name=value" when the request names a variable, else the value alone.
std::string valueWithVariable(const device::LiveStepRequest& req, const std::string& value) {
  std::optional<std::string> name = requestMetadataString(req, "variable_name");
  if (name && !base::text::Trimmed(*name).empty())
    return fmt::format("{}={}", base::text::Trimmed(*name), value);
  return value;
}

// The metadata that a step request carries, its keys in alphabetical order.

// The variable that extract and code execution store their answer in.
struct stepVariableMetadata {
  std::string variable_name;
};
TAMSO_JSON_RECORD(stepVariableMetadata) {
  field("variable_name", &Self::variable_name);
}

struct localVarMetadata {
  std::string operation;  // "list", "get", "set" or "delete"
  std::string variable_name;
  std::optional<std::string> variable_value;  // for "set", even when empty
};
TAMSO_JSON_RECORD(localVarMetadata) {
  field("operation", &Self::operation);
  field("variable_name", &Self::variable_name, kOmitEmpty);
  field("variable_value", &Self::variable_value, kOptional);
}

template <class T>
std::string metadataText(const T& metadata) {
  return base::json::Encode(metadata).value_or("{}");
}

}  // namespace

std::string formatLocalVarFallback(std::string_view label, std::string_view status,
                                   const device::LiveStepRequest& req,
                                   const liveStepOutputSummary& out) {
  std::string op = base::text::ToLower(
      base::text::Trimmed(requestMetadataString(req, "operation").value_or("")));
  if ((op == "get" || op == "set") && !out.variable_name.empty() && out.variable_value) {
    return fmt::format("{}={}", out.variable_name, *out.variable_value);
  }
  if (op == "list") {
    if (out.variables.empty()) return "No local vars set";
    std::string text = "Local vars:";
    for (const auto& [k, v] : out.variables)
      text += fmt::format("\n{}={}", k, v);
    return text;
  }
  if (op == "delete" && !out.variable_name.empty()) {
    if (out.variable_value) {
      return fmt::format("Deleted {} (was {})", out.variable_name, *out.variable_value);
    }
    return fmt::format("Deleted {}", out.variable_name);
  }
  return stepText(label, status);
}

std::string formatExtractFallback(std::string_view label, std::string_view status,
                                  const device::LiveStepRequest& req,
                                  const liveStepOutputSummary& out) {
  if (out.extracted_data && out.extracted_data->information) {
    return valueWithVariable(req, *out.extracted_data->information);
  }
  return stepText(label, status);
}

std::string formatCodeExecutionFallback(std::string_view label, std::string_view status,
                                        const device::LiveStepRequest& req,
                                        const liveStepOutputSummary& out) {
  auto it = out.metadata.find("stdout");
  if (it != out.metadata.end() && it->second.is_string()) {
    std::string stdoutText = it->second.get<std::string>();
    if (!base::text::Trimmed(stdoutText).empty()) return valueWithVariable(req, stdoutText);
  }
  return stepText(label, status);
}

std::string formatLiveStepFallback(std::string_view label, const device::LiveStepResponse& resp,
                                   const device::LiveStepRequest& req) {
  liveStepOutputSummary out = decodeOutputSummary(resp.step_output.text);
  std::string status = base::text::Trimmed(out.status);
  if (status.empty()) status = resp.success ? "success" : "failed";
  if (!outcome::EvaluateLiveStep(resp.success, req.step_type, resp.step_type, resp.step_output.text)
           .ok()) {
    status = "failed";
  }
  if (out.validation_result) {
    status = fmt::format("{} (validation={})", status, *out.validation_result ? "true" : "false");
  }
  if (base::text::Trimmed(out.status_reason).empty() || resp.success) {
    if (label == "Local var") return formatLocalVarFallback(label, status, req, out);
    if (label == "Extract") return formatExtractFallback(label, status, req, out);
    if (label == "Code execution") return formatCodeExecutionFallback(label, status, req, out);
    return stepText(label, status);
  }
  return fmt::format("{} step {}: {}", label, status, out.status_reason);
}

void removeLiveStepImageFields(Value& v) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end();) {
      if (liveStepImageFields().count(it.key())) {
        it = v.erase(it);
      } else {
        removeLiveStepImageFields(it.value());
        ++it;
      }
    }
  } else if (v.is_array()) {
    for (Value& item : v)
      removeLiveStepImageFields(item);
  } else if (v.is_number_integer() || v.is_number_unsigned()) {
    // Decoded generically, every number is a double.
    v = v.get<double>();
  }
}

device::LiveStepResponse compactLiveStepResponseForOutput(const device::LiveStepResponse& resp) {
  if (resp.step_output.empty()) return resp;
  Result<Value> doc = base::json::Parse(resp.step_output.text);
  if (!doc.ok()) return resp;
  removeLiveStepImageFields(*doc);
  Result<std::string> encoded = base::json::Write(*doc);
  if (!encoded.ok()) return resp;
  device::LiveStepResponse copy = resp;
  copy.step_output.text = *encoded;
  return copy;
}

device::LiveStepRequest buildCodeExecutionLiveStepRequest(std::string_view scriptID,
                                                          std::string_view variableName) {
  device::LiveStepRequest req;
  req.step_type = "code_execution";
  req.step_description = base::text::Trimmed(scriptID);
  std::string name = base::text::Trimmed(variableName);
  if (!name.empty()) req.metadata.text = metadataText(stepVariableMetadata{name});
  return req;
}

device::LiveStepRequest buildLocalVarLiveStepRequest(std::string_view operation,
                                                     std::string_view variableName,
                                                     std::string_view value) {
  std::string op = base::text::Trimmed(operation);
  device::LiveStepRequest req;
  req.step_type = "local_var";
  req.step_description = fmt::format("local-var {}", op);
  localVarMetadata metadata{.operation = op, .variable_name = base::text::Trimmed(variableName)};
  if (op == "set") metadata.variable_value = std::string(value);
  req.metadata.text = metadataText(metadata);
  return req;
}

base::Status executeLiveStepCommand(cli::Command& cmd, bool json, std::string_view label,
                                    const device::LiveStepRequest& req) {
  std::unique_ptr<deviceSessionMgr> mgr = TAMSO_TRY(getDeviceSessionMgr(cmd));
  device::DeviceSession session = TAMSO_TRY(resolveSessionTarget(cmd, **mgr));

  auto [ctx, cancel] = base::WithCancel(cmd.Context());
  base::Chan<int> signals(2);
  platform::signal::NotifyEnds(signals);
  runInterruptState state;
  std::string noun = base::text::ToLower(label);
  // The step's own wait sends its cancel once the end has cancelled it.
  base::Event stepEnded;
  std::function<void()> stop = startRunInterruptHandler(
      ctx, cancel, signals, &state,
      commandInterruptOptions(
          ctx, {.nounLower = noun, .nounTitle = std::string(label), .stopped = &stepEnded}));
  Result<device::LiveStepResponse> result = (*mgr)->ExecuteLiveStepOnSession(ctx, &session, req);
  stepEnded.Fire();
  stop();
  platform::signal::Stop(signals);
  cancel();

  if (state.Cancelled()) {
    ui::Println();
    ui::PrintWarning(fmt::format("{} cancelled by user", label));
    return Error(fmt::format("{} cancelled", noun));
  }
  if (!result.ok()) return result.error();
  device::LiveStepResponse resp = std::move(*result);
  base::Status verdict =
      outcome::EvaluateLiveStep(resp.success, req.step_type, resp.step_type, resp.step_output.text);
  if (!verdict.ok()) resp.success = false;
  std::string summary = formatLiveStepFallback(label, resp, req);
  device::LiveStepResponse printed = compactLiveStepResponseForOutput(resp);
  std::string compact = TAMSO_TRY(device::EncodeJSON(printed));
  base::json::OrderedValue doc =
      TAMSO_TRY(base::json::ParseOrdered(compact, {.exact_numbers = true}));
  jsonOrPrint(json, base::json::Write(doc, base::json::kIndented).value_or(compact), summary);
  return verdict;
}

namespace {

Result<std::string> joinedDescription(const std::vector<std::string>& args, std::string_view what) {
  std::string joined;
  for (size_t i = 0; i < args.size(); ++i)
    joined += (i ? " " : "") + args[i];
  std::string description = base::text::Trimmed(joined);
  if (description.empty()) return Error(fmt::format("{} description is required", what));
  return description;
}

base::Status runDescribedStep(cli::Command& cmd, const std::vector<std::string>& args, bool json,
                              std::string_view stepType, std::string_view label) {
  device::LiveStepRequest req;
  req.step_type = std::string(stepType);
  req.step_description = TAMSO_TRY(joinedDescription(args, stepType));
  return executeLiveStepCommand(cmd, json, label, req);
}

// The most of a code file that is read.
constexpr size_t kMaxCodeFileBytes = 16 << 20;

Result<std::string> readCodeFile(const std::string& path) {
  return platform::fs::ReadRegularFile(path, kMaxCodeFileBytes);
}

Result<std::string> requiredVariableName(const deviceVariableOptions& opts) {
  std::string name = base::text::Trimmed(opts.variable_name);
  if (name.empty()) return Error("--variable-name is required");
  return name;
}

}  // namespace

base::Status runDeviceInstruction(cli::Command& cmd, const std::vector<std::string>& args,
                                  const deviceJSONOptions& opts) {
  return runDescribedStep(cmd, args, opts.json, "instruction", "Instruction");
}

base::Status runDeviceValidation(cli::Command& cmd, const std::vector<std::string>& args,
                                 const deviceJSONOptions& opts) {
  return runDescribedStep(cmd, args, opts.json, "validation", "Validation");
}

base::Status runDeviceExtract(cli::Command& cmd, const std::vector<std::string>& args,
                              const deviceVariableOptions& opts) {
  device::LiveStepRequest req;
  req.step_type = "extract";
  req.step_description = TAMSO_TRY(joinedDescription(args, "extract"));
  std::string name = base::text::Trimmed(opts.variable_name);
  if (!name.empty()) req.metadata.text = metadataText(stepVariableMetadata{name});
  return executeLiveStepCommand(cmd, opts.json, "Extract", req);
}

base::Status runDeviceCodeExecution(cli::Command& cmd, const std::vector<std::string>& args,
                                    const deviceCodeExecutionOptions& opts) {
  std::string code = opts.code;
  const std::string& file = opts.file;
  std::string scriptID = !args.empty() ? base::text::Trimmed(args[0]) : "";
  int modes = !code.empty() + !scriptID.empty() + !file.empty();
  if (modes == 0) return Error("provide a script ID, --file, or --code");
  if (modes > 1) return Error("use only one of: script ID, --file, or --code");
  const std::string& variableName = opts.variable_name;
  if (!scriptID.empty()) {
    return executeLiveStepCommand(cmd, opts.json, "Code execution",
                                  buildCodeExecutionLiveStepRequest(scriptID, variableName));
  }
  const std::string& runtime = opts.runtime;
  if (runtime.empty()) return Error("--runtime is required when using --file or --code");
  if (!file.empty()) {
    Result<std::string> bytes = readCodeFile(file);
    if (!bytes.ok()) return Error::Wrap("failed to read file", bytes.error());
    code = std::move(*bytes);
  }
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  api::CLICreateScriptRequest create{fmt::format("_ephemeral_{}", millis), code, runtime,
                                     std::nullopt};
  Result<api::CLIScriptInfo> script = families->library.CreateScript(cmd.Context(), create);
  if (!script.ok()) return Error::Wrap("failed to create ephemeral script", script.error());
  base::Status run =
      executeLiveStepCommand(cmd, opts.json, "Code execution",
                             buildCodeExecutionLiveStepRequest(script->id, variableName));
  (void)families->library.DeleteScript(cmd.Context(), script->id);
  return run;
}

base::Status runDeviceLocalVarSet(cli::Command& cmd, const std::vector<std::string>&,
                                  const deviceVariableOptions& opts) {
  std::string name = TAMSO_TRY(requiredVariableName(opts));
  return executeLiveStepCommand(cmd, opts.json, "Local var",
                                buildLocalVarLiveStepRequest("set", name, opts.value));
}

base::Status runDeviceLocalVarGet(cli::Command& cmd, const std::vector<std::string>&,
                                  const deviceVariableOptions& opts) {
  std::string name = TAMSO_TRY(requiredVariableName(opts));
  return executeLiveStepCommand(cmd, opts.json, "Local var",
                                buildLocalVarLiveStepRequest("get", name, ""));
}

base::Status runDeviceLocalVarList(cli::Command& cmd, const std::vector<std::string>&,
                                   const deviceJSONOptions& opts) {
  return executeLiveStepCommand(cmd, opts.json, "Local var",
                                buildLocalVarLiveStepRequest("list", "", ""));
}

base::Status runDeviceLocalVarDelete(cli::Command& cmd, const std::vector<std::string>&,
                                     const deviceVariableOptions& opts) {
  std::string name = TAMSO_TRY(requiredVariableName(opts));
  return executeLiveStepCommand(cmd, opts.json, "Local var",
                                buildLocalVarLiveStepRequest("delete", name, ""));
}

}  // namespace tamso::cmd
