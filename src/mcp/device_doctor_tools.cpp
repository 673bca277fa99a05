// The device_doctor tool.
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <utility>

#include "api/account_service.h"
#include "api/errors.h"
#include "api/families.h"
#include "api/records.h"
#include "auth/active_key.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "base/time.h"
#include "base/url.h"
#include "config/base_urls.h"
#include "device/session_manager.h"
#include "mcp/catalogue.h"
#include "mcp/device_doctor.h"
#include "mcp/protocol/server.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"

namespace tamso::mcp {

using base::Result;

TAMSO_JSON_RECORD_FIELDS(DeviceDoctorInput) {}

// Only name and status lack a presence flag: a passing row such as auth has neither detail nor
// fix.
TAMSO_JSON_RECORD_FIELDS(DiagnosticCheck) {
  field("name", &Self::Name);
  field("status", &Self::Status);
  field("detail", &Self::Detail, kOmitEmpty);
  field("fix", &Self::Fix, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeviceDoctorOutput) {
  field("checks", &Self::Checks);
  field("all_passed", &Self::AllPassed);
  field("troubleshoot_tips", &Self::TroubleshootTips, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

namespace {

// An unset variable and an empty one both give an empty string; the null check is needed because a
// std::string must not be built from a null pointer.
std::string doctorEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

// Builds the report row by row, in the order of the add calls. AllPassed takes its value from the
// auth check and is later only lowered, by a failing worker or device row; rows with status "none"
// or "info" leave it alone.
DeviceDoctorOutput handleDeviceDoctor(Server& server, const base::Context& ctx,
                                      const protocol::CallRequest*, const DeviceDoctorInput&) {
  DeviceDoctorOutput out;
  device::DeviceSessionManager& mgr = server.sessionMgr();
  const std::string restart_session_fix =
      mgr.ToolCall("stop_device_session") + " and start a new one";
  auto add = [&out](std::string name, std::string status, std::string detail = "",
                    std::string fix = "") {
    out.Checks.push_back({std::move(name), std::move(status), std::move(detail), std::move(fix)});
  };

  // The error picks the advice: a rejected key from the variable leads to replacing or unsetting
  // it, another failure to setting one or signing in.
  if (Result<api::ValidateAPIKeyResponse> valid = server.services().account.ValidateAPIKey(ctx);
      valid.ok()) {
    add("auth", "pass");
    out.AllPassed = true;
  } else {
    add("auth", "fail", valid.error().text(),
        api::IsVariableKeyRejected(valid.error())
            ? "Set TAMSO_API_KEY to a valid API key, or unset it to use a stored sign-in"
            : "Set TAMSO_API_KEY or run 'tamso auth login'");
    out.AllPassed = false;
  }

  if (std::optional<device::DeviceSession> active = mgr.GetActive()) {
    // Kept as seconds in a double and rounded when printed, so 90.4 seconds shows as "uptime=90s".
    double uptime = std::chrono::duration<double>(base::Time::Now().Sub(active->StartedAt)).count();
    add("session", "pass", fmt::format("platform={}, uptime={:.0f}s", active->Platform, uptime));
    // Asked only when a session is active; without one there is neither a worker nor a device row.
    Result<std::string> health = mgr.WorkerRequest(ctx, "/health");
    if (!health.ok()) {
      add("worker", "fail", health.error().text(), restart_session_fix);
      out.AllPassed = false;
    } else {
      // The worker passes as soon as the request is answered; the device is judged separately,
      // from the reply's content.
      add("worker", "pass");
      Result<base::json::Value> reply = base::json::Parse(*health);
      if (reply.ok()) {
        // The lookup is made only in an object that has the key, and the pointer refers into
        // reply, so it must not outlive it. A missing key, a value that is not a boolean and false
        // all end in the same failing row.
        const base::json::Value* connected =
            reply->is_object() && reply->contains("device_connected")
                ? &(*reply)["device_connected"]
                : nullptr;
        if (connected && connected->is_boolean() && connected->get<bool>()) {
          add("device", "pass");
        } else {
          add("device", "fail", "Worker is running but device is not connected",
              restart_session_fix);
          out.AllPassed = false;
        }
      }
    }
  } else {
    // Having no session is reported as "none" and not as a failure, so valid credentials alone
    // still give AllPassed = true.
    add("session", "none", "No active session",
        "Call " + mgr.ToolCall("start_device_session", "platform='android'"));
  }

  add("cli_version", "info", server.version());
  add("mcp_dev_mode", "info", server.devMode() ? "true" : "false");
  add("mcp_backend_url", "info", base::url::ShownAddress(config::GetBackendURL(server.devMode())));
  if (!server.workDir().empty()) add("mcp_workdir", "info", server.workDir());
  // The row is left out when the path cannot be found, and AllPassed stays as it is.
  if (Result<std::string> binary = platform::proc::ExecutablePath();
      binary.ok() && !binary->empty()) {
    add("mcp_binary", "info", *binary);
  }
  if (!mgr.WorkDir().empty()) {
    std::string path = mgr.WorkDir() + "/.tamso/device-sessions.json";
    Result<bool> exists = platform::fs::Exists(path);
    if (exists.ok() && *exists) {
      add("persist_file", "pass", path);
    } else {
      add("persist_file", "none", "No persisted session file");
    }
  }
  // Each state maps to a fixed text, so the key's value does not enter the row.
  switch (auth::ResolveActiveKey().Resolution.APIKeyEnvironment) {
    case auth::APIKeyEnvironmentState::kPresent:
      add("env_api_key", "info", "(set)");
      break;
    case auth::APIKeyEnvironmentState::kUnresolved:
      add("env_api_key", "info", "(set to the unexpanded placeholder; not used)");
      break;
    case auth::APIKeyEnvironmentState::kAbsent:
      add("env_api_key", "info", "(not set)");
      break;
  }
  // A non-empty value is shown as it is, so LOCAL=0 reads "0", while "false" stands for unset or
  // empty.
  std::string local = doctorEnv("LOCAL");
  add("env_local", "info", local.empty() ? "false" : local);

  out.TroubleshootTips = {
      "If worker is unreachable, stop and start a new session.",
      "If grounding fails, try a more specific target description.",
      fmt::format("Sessions auto-stop after the idle timeout (default 15 min). Use {} to check "
                  "idle_seconds vs idle_timeout_seconds.",
                  mgr.ToolCall("get_session_info")),
      fmt::format("Use {} before every action to see the current screen state.",
                  mgr.ToolCall("screenshot")),
  };
  // Decided last, after the rows that can lower AllPassed.
  if (out.AllPassed) {
    out.NextSteps = {{.Tool = "screenshot",
                      .Params = "",
                      .Reason = "Everything looks good -- see the device screen"}};
  } else {
    out.NextSteps = {{.Tool = "device_doctor",
                      .Params = "",
                      .Reason = "Re-run diagnostics after fixing issues"}};
  }
  return out;
}

namespace {

// Hands on the handler's output alone, with no ToolResult set here, so a failed check is data in
// the report. The lambda holds server by reference, which must therefore outlive the tool.
void bindDeviceDoctor(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  protocol::AddTypedTool<DeviceDoctorInput, DeviceDoctorOutput>(
      protocol_server, std::move(def),
      [&server](const base::Context& ctx, const protocol::CallRequest& req,
                const DeviceDoctorInput& in) {
        return protocol::TypedAnswer<DeviceDoctorOutput>{
            .output = handleDeviceDoctor(server, ctx, &req, in)};
      });
}

}  // namespace

// The table is static, so the span stays valid after the return.
std::span<const ToolBinding> deviceDoctorToolBindings() {
  static constexpr ToolBinding kBindings[] = {
      {"device_doctor", bindDeviceDoctor},
  };
  return kBindings;
}

}  // namespace tamso::mcp
