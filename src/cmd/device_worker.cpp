// One worker action of a device command through the service's device proxy.
#include <fmt/format.h>

#include "api/client.h"
#include "base/gotext.h"
#include "base/json/value.h"
#include "base/text.h"
#include "cmd/device_cmd.h"
#include "device/session_manager.h"

namespace tamso::cmd {

base::Result<std::string> deviceWorkerRequest(const base::Context& ctx,
                                              device::DeviceSessionManager& mgr,
                                              const device::DeviceSession& session,
                                              std::string_view path,
                                              std::optional<std::string> jsonBody) {
  const api::Client* client = mgr.APIClient();
  if (!client) return base::Error("backend proxy unavailable: no API client configured");
  if (base::text::TrimSpace(session.WorkflowRunID).empty()) {
    return base::Error("backend proxy unavailable: missing workflow run ID");
  }
  std::string action(base::text::TrimSpace(path));
  while (!action.empty() && action.front() == '/') action.erase(0, 1);
  while (!action.empty() && action.back() == '/') action.pop_back();
  if (action.empty() || action.find('/') != std::string::npos) {
    return base::Error(
        fmt::format("invalid worker path {} for proxy fallback", base::Quote(path)));
  }
  if (session.Index >= 0) (void)mgr.ResetIdleTimer(session.Index);
  std::optional<base::json::Value> body;
  if (jsonBody) body = TAMSO_TRY(base::json::Parse(*jsonBody));
  api::Client::ProxyResult answer =
      TAMSO_TRY(client->ProxyWorkerRequest(ctx, session.WorkflowRunID, action, body));
  if (answer.status >= 400) {
    return base::Error(fmt::format("worker returned {} on {}", answer.status, path));
  }
  return answer.body;
}

}  // namespace tamso::cmd
