// `device stop`: one session (by index, by id or the active one) or all.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/devices.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "cmd/device/device_cmd.h"
#include "cmd/kit/cmd.h"
#include "device/session_manager.h"
#include "ui/output.h"

namespace tamso::cmd {

using base::Result;

namespace {

// An encoding failure gives an empty string instead of an error, so the outcome of a stop that has
// already been sent is not replaced by a formatting problem.
template <class T>
std::string stopJSON(const T& record) {
  return base::json::Encode(record, base::json::kIndented).value_or("");
}

// `device stop --all --json`, its keys in alphabetical order; each session's
// result as the device package writes it.
struct deviceStopAllOutput {
  bool device_released = false;
  // Left unset when nothing failed, which drops the key from the JSON. Otherwise it holds one
  // failure per line: the batch error first, then the note that the service could not be asked.
  std::optional<std::string> error;
  std::vector<base::json::RawJSON> results;
  bool session_settled = false;
  bool stop_requested = false;
  bool stopped_all = false;
};
TAMSO_JSON_RECORD(deviceStopAllOutput) {
  field("device_released", &Self::device_released);
  field("error", &Self::error, kOptional);
  field("results", &Self::results);
  field("session_settled", &Self::session_settled);
  field("stop_requested", &Self::stop_requested);
  field("stopped_all", &Self::stopped_all);
}

// `device stop --json` of one session, its keys in alphabetical order.
struct deviceStopOutput {
  // Everything but `stopped` is optional, so the answer carries just what its outcome knows. A
  // clean stop encodes `stopped` alone, a pending one adds the id and the three progress flags,
  // and a failed one adds the id and the error text.
  std::optional<bool> device_released;
  std::optional<std::string> error;
  std::optional<std::string> session_id;
  std::optional<bool> session_settled;
  std::optional<bool> stop_requested;
  bool stopped = false;
};
TAMSO_JSON_RECORD(deviceStopOutput) {
  field("device_released", &Self::device_released, kOptional);
  field("error", &Self::error, kOptional);
  field("session_id", &Self::session_id, kOptional);
  field("session_settled", &Self::session_settled, kOptional);
  field("stop_requested", &Self::stop_requested, kOptional);
  field("stopped", &Self::stopped);
}

}  // namespace

base::Status runDeviceStop(cli::Command& cmd, const std::vector<std::string>&,
                           const deviceStopOptions& opts) {
  std::unique_ptr<deviceSessionMgr> mgr = TAMSO_TRY(getDeviceSessionMgr(cmd));
  if (opts.all) {
    device::StopAllOutcome outcome =
        (*mgr)->StopAllSessions(cmd.Context(), device::StopScope::kEverySession);
    // A reference into `outcome`, which stays in scope to the end of this branch. Copying the
    // batch is not needed, but `outcome` must not be moved from while `batch` is in use.
    const device::DeviceSessionStopBatchResult& batch = outcome.Batch;
    // Without the service's list, the sessions it would have named (started
    // elsewhere, or missing from the local table) were not stopped: all is
    // not stopped, whatever the local table held.
    std::vector<std::string> failures;
    if (!outcome.Status.ok()) failures.push_back(outcome.Status.error().text());
    if (const std::optional<base::Error>& local = mgr->localView()) {
      failures.push_back(fmt::format(
          "the service could not be asked for the sessions, so any not in the project's local "
          "table were not stopped: {}",
          local->text()));
    }
    // The keys in alphabetical order; the per-session records in field order.
    deviceStopAllOutput doc;
    doc.device_released = batch.DeviceReleased;
    if (!failures.empty()) doc.error = fmt::format("{}", fmt::join(failures, "\n"));
    for (const device::DeviceSessionStopResult& r : batch.Results)
      doc.results.push_back({device::EncodeStopResult(r)});
    doc.session_settled = batch.SessionSettled;
    doc.stop_requested = batch.RequestAccepted;
    // A batch the service accepted without error is still not "stopped" while a session is
    // unsettled or a device unreleased. With RequestAccepted true and SessionSettled false,
    // `stop_requested` is true and `stopped_all` is false.
    doc.stopped_all = failures.empty() && batch.SessionSettled && batch.DeviceReleased;
    std::string line;
    // The status is tested before its error is read, since an ok status has no error to cast. This
    // case must also be the first branch below: it is a failed status too, and the general failure
    // branch would tell the user to retry stops that were accepted.
    const bool unrecorded =
        !outcome.Status.ok() && batch.RequestAccepted &&
        base::As<device::SessionStoreNotUpdated>(outcome.Status.error()) != nullptr;
    if (unrecorded) {
      line =
          "Every device stop was accepted, but the project's session store could not be "
          "updated (" +
          outcome.Status.error().text() + "); `tamso device list` may still list them.";
    } else if (mgr->localView() && outcome.Status.ok()) {
      // An empty result list here means that nothing was tried, so the wording must not suggest
      // that sessions were stopped.
      line = batch.Results.empty()
                 ? "No session was stopped: the service could not be asked for the sessions."
                 : "The local table's sessions were stopped; the service could not be asked for "
                   "the others.";
    } else if (!outcome.Status.ok()) {
      line = "Some device stop requests failed; check results and retry the remaining sessions.";
    } else if (batch.SessionSettled && batch.DeviceReleased) {
      line = "All sessions stopped.";
    } else {
      line = "All device stops requested. Session cleanup is still pending.";
    }
    jsonOrPrint(opts.json, stopJSON(doc), line);
    if (!opts.json) {
      // Each session by name: the ones stopped, asked to stop, and not.
      for (const device::DeviceSessionStopResult& r : batch.Results) {
        const std::string label = fmt::format("session {} ({})", r.SessionIndex, r.SessionID);
        // The error is tested first, so a session that carries one is reported as not stopped
        // whatever its two flags say.
        if (!r.Error.empty()) {
          ui::PrintWarning("Not stopped: {}: {}", label, r.Error);
        } else if (r.SessionSettled && r.DeviceReleased) {
          ui::PrintInfo("Stopped {}", label);
        } else {
          ui::PrintInfo("Stop requested for {}; cleanup is still pending", label);
        }
      }
    }
    // With the service's list at hand the original status goes back unchanged and keeps its error
    // type for the caller. Otherwise `failures` holds at least the local view entry, so the joined
    // error has text even when each attempted stop went well.
    if (!mgr->localView()) return outcome.Status;
    return base::Error(fmt::format("{}", fmt::join(failures, "\n")));
  }

  sessionTarget target = TAMSO_TRY(sessionTargetFromCommand(cmd));
  device::DeviceSession session;
  // A durable id goes to the manager as it is, without a lookup in the local table. Index -1 marks
  // that no table position is known. An index or the active session has to be resolved first.
  if (target.ByDurableID()) {
    session.SessionID = target.SessionID;
    session.Index = -1;
  } else {
    Result<device::DeviceSession> resolved = resolveSessionTarget(cmd, **mgr);
    if (!resolved.ok()) {
      // The local table could not name it: the service may still run it.
      if (mgr->localView()) {
        return base::Error::WithCause(
            fmt::format("{}\n{}", resolved.error().text(), mgr->localViewLine()), resolved.error());
      }
      return resolved.error();
    }
    session = std::move(*resolved);
  }
  if (!opts.json) ui::PrintInfo("Stopping session {}...", sessionDisplayLabel(&session));

  base::Status stopped = (*mgr)->StopResolvedSession(cmd.Context(), &session);
  deviceStopOutput doc;
  if (stopped.ok()) {
    doc.stopped = true;
    jsonOrPrint(opts.json, stopJSON(doc), "Device session stopped.");
    return base::Ok();
  }
  // A pending stop counts as success for the exit status, while `stopped` stays false in the JSON.
  // Scripts that need the device to be gone must read the fields and not just the status. Flags
  // absent from the response are reported as false.
  if (const auto* pending = base::As<api::DeviceSessionStopPendingError>(stopped.error())) {
    doc.stop_requested = true;
    doc.session_id = session.SessionID;
    doc.session_settled = pending->Response.session_settled.value_or(false);
    doc.device_released = pending->Response.device_released.value_or(false);
    jsonOrPrint(opts.json, stopJSON(doc),
                "Device stop requested. Session cleanup is still pending.");
    return base::Ok();
  }
  doc.session_id = session.SessionID;
  doc.error = stopped.error().text();
  // This must come after `doc.error` is set and before the general failure text: the JSON then has
  // both `stopped` true and the error, and the command still returns the failed status.
  if (base::As<device::SessionStoreNotUpdated>(stopped.error())) {
    // The service stopped it: only the local record is behind.
    doc.stopped = true;
    jsonOrPrint(opts.json, stopJSON(doc),
                "Device session stopped, but the project's session store could not be updated (" +
                    stopped.error().text() + "); `tamso device list` may still list it.");
    return stopped;
  }
  jsonOrPrint(opts.json, stopJSON(doc),
              "Device stop request failed; the session remains available for retry.");
  return stopped;
}

}  // namespace tamso::cmd
