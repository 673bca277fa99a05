// `device stop`: one session (by index, by id or the active one) or all.
#include <fmt/format.h>

#include "api/client.h"
#include "api/devices.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "cmd/cmd.h"
#include "cmd/device/device_cmd.h"
#include "device/session_manager.h"
#include "ui/output.h"

namespace tamso::cmd {

namespace {

template <class J>
std::string indented(const J& doc) {
  return base::json::Write(doc, base::json::kIndented).value_or("");
}

}  // namespace

base::Status runDeviceStop(cli::Command& cmd, const std::vector<std::string>&,
                           const deviceStopOptions& opts) {
  std::unique_ptr<deviceSessionMgr> mgr = TAMSO_TRY(getDeviceSessionMgr(cmd));
  if (opts.all) {
    device::StopAllOutcome outcome = (*mgr)->StopAllSessions(cmd.Context());
    const device::DeviceSessionStopBatchResult& batch = outcome.Batch;
    // The keys in alphabetical order; the per-session records in field order.
    base::json::OrderedValue doc = base::json::OrderedValue::object();
    doc["device_released"] = batch.DeviceReleased;
    if (!outcome.Status.ok()) doc["error"] = outcome.Status.error().text();
    doc["results"] = base::json::ParseOrdered(device::EncodeStopBatchResult(batch))
                         .value_or(base::json::OrderedValue::object())["results"];
    doc["session_settled"] = batch.SessionSettled;
    doc["stop_requested"] = batch.RequestAccepted;
    doc["stopped_all"] = batch.SessionSettled && batch.DeviceReleased;
    std::string line;
    if (!outcome.Status.ok()) {
      line = "Some device stop requests failed; check results and retry the remaining sessions.";
    } else if (batch.SessionSettled && batch.DeviceReleased) {
      line = "All sessions stopped.";
    } else {
      line = "All device stops requested. Session cleanup is still pending.";
    }
    jsonOrPrint(opts.json, indented(doc), line);
    return outcome.Status;
  }

  sessionTarget target = TAMSO_TRY(sessionTargetFromCommand(cmd));
  device::DeviceSession session;
  if (target.ByDurableID()) {
    session.SessionID = target.SessionID;
    session.Index = -1;
  } else {
    session = TAMSO_TRY(resolveSessionTarget(cmd, **mgr));
  }
  if (!opts.json) ui::PrintInfo("Stopping session {}...", sessionDisplayLabel(&session));

  base::Status stopped = (*mgr)->StopResolvedSession(cmd.Context(), &session);
  base::json::Value doc = base::json::Value::object();
  if (stopped.ok()) {
    doc["stopped"] = true;
    jsonOrPrint(opts.json, indented(doc), "Device session stopped.");
    return base::Ok();
  }
  if (const auto* pending = base::As<api::DeviceSessionStopPendingError>(stopped.error())) {
    doc["stopped"] = false;
    doc["stop_requested"] = true;
    doc["session_id"] = session.SessionID;
    doc["session_settled"] = pending->Response.session_settled.value_or(false);
    doc["device_released"] = pending->Response.device_released.value_or(false);
    jsonOrPrint(opts.json, indented(doc),
                "Device stop requested. Session cleanup is still pending.");
    return base::Ok();
  }
  doc["stopped"] = false;
  doc["session_id"] = session.SessionID;
  doc["error"] = stopped.error().text();
  jsonOrPrint(opts.json, indented(doc),
              "Device stop request failed; the session remains available for retry.");
  return stopped;
}

}  // namespace tamso::cmd
