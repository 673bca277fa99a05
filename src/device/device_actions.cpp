// The worker's long actions: asynchronous installs with their status polls,
// file downloads onto the device, and live steps with their polls and
// cancel.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "base/gotext.h"
#include "base/past_end.h"
#include "base/text.h"
#include "device/session_manager.h"
#include "device/worker_codec.h"

namespace tamso::device {

using base::Error;
using base::Result;
using base::Status;
using namespace std::chrono_literals;

namespace {

constexpr base::Duration kInstallLimit = 1860s;
constexpr base::Duration kStepLimit = 600s;
constexpr base::Duration kFirstPause = 500ms;
constexpr base::Duration kMaxPause = 5s;
constexpr int kInstallUnavailableTolerance = 3;
constexpr int kInstallPollFailureLimit = 7;
constexpr base::Duration kCancelLimit = 5s;
constexpr base::Duration kCancelFirstPause = 200ms;

base::Duration doubled(base::Duration pause) {
  return std::min(pause * 2, kMaxPause);
}

bool blankRaw(const RawJSONText& raw) {
  return base::text::TrimSpace(raw.text).empty() || raw.text == "null";
}

}  // namespace

Result<WorkerActionResponse> DeviceSessionManager::InstallAppOnSessionWithProgress(
    const base::Context& ctx, const DeviceSession* session, const InstallStatusCallback& onStatus,
    const DeviceInstallRequest& req) {
  if (!session) return Error("no session resolved for app install");
  std::string body = TAMSO_TRY(encodeWorkerRecord(req));
  base::SteadyTime deadline = clock_.Steady() + kInstallLimit;
  base::Duration pause = kFirstPause;
  int unavailable = 0;
  for (;;) {
    Result<std::string> answer =
        workerRequestForSession(ctx, session, "/install_async", WorkerBody::JSON(body));
    if (answer.ok()) {
      Result<installAcceptedResponse> accepted =
          decodeWorkerRecord<installAcceptedResponse>(*answer);
      if (!accepted.ok()) {
        return Error::Wrap("failed to parse install_async response", accepted.error());
      }
      if (accepted->status == "accepted" && !base::text::TrimSpace(accepted->install_id).empty()) {
        return pollInstallUntilDone(ctx, session, accepted->install_id, onStatus);
      }
      return Error(
          fmt::format("worker returned invalid install acceptance: status={} install_id={}",
                      base::Quote(accepted->status), base::Quote(accepted->install_id)));
    }
    if (auto err = ctx.Err()) return *err;
    const WorkerHTTPError* http = base::As<WorkerHTTPError>(answer.error());
    if (!http) return answer.error();
    if (http->StatusCode == 409) {
      // The worker cannot start the install yet.
      if (clock_.Steady() >= deadline) {
        return Error::Wrap(
            fmt::format("install could not start within {}", base::FormatDuration(kInstallLimit)),
            answer.error());
      }
    } else if (http->StatusCode == 503 && unavailable < kInstallUnavailableTolerance) {
      ++unavailable;
    } else {
      return answer.error();
    }
    TAMSO_TRY(clock_.Sleep(ctx, pause));
    pause = doubled(pause);
  }
}

Result<WorkerActionResponse> DeviceSessionManager::pollInstallUntilDone(
    const base::Context& ctx, const DeviceSession* session, const std::string& installID,
    const InstallStatusCallback& onStatus) {
  base::SteadyTime deadline = clock_.Steady() + kInstallLimit;
  std::string path = "/install_status/" + installID;
  base::Duration pause = kFirstPause;
  int failures = 0;
  std::string lastStatus;
  for (;;) {
    if (clock_.Steady() >= deadline) {
      return Error(fmt::format("install {} did not complete within {}", installID,
                               base::FormatDuration(kInstallLimit)));
    }
    Result<std::string> answer = workerRequestForSession(ctx, session, path, {});
    if (answer.ok()) {
      Result<installStatusResponse> status = decodeWorkerRecord<installStatusResponse>(*answer);
      if (!status.ok()) {
        return Error::Wrap(fmt::format("failed to parse install_status response for {}", installID),
                           status.error());
      }
      if (!status->install_id.empty() && status->install_id != installID) {
        return Error(fmt::format("worker returned install_id {} while polling {}",
                                 base::Quote(status->install_id), base::Quote(installID)));
      }
      if (!status->status.empty() && status->status != lastStatus) {
        lastStatus = status->status;
        if (onStatus) onStatus(lastStatus);
      }
      if (status->status == "running") {
        failures = 0;
      } else if (status->status == "completed" || status->status == "failed" ||
                 status->status == "cancelled") {
        if (status->result) return *status->result;
        return Error(fmt::format("install {} finished with status {} but no result", installID,
                                 base::Quote(status->status)));
      } else {
        return Error(fmt::format("install {} returned unknown status {}", installID,
                                 base::Quote(status->status)));
      }
    } else {
      if (auto err = ctx.Err()) return *err;
      const WorkerHTTPError* http = base::As<WorkerHTTPError>(answer.error());
      if (http && http->StatusCode < 500 && http->StatusCode != 429) {
        return Error::Wrap(fmt::format("failed to poll install status for {}", installID),
                           answer.error());
      }
      if (++failures >= kInstallPollFailureLimit) {
        return Error::Wrap(fmt::format("failed to poll install status for {} after {} attempts",
                                       installID, failures),
                           answer.error());
      }
    }
    // The pause grows over the whole install.
    TAMSO_TRY(clock_.Sleep(ctx, pause));
    pause = doubled(pause);
  }
}

Result<WorkerActionResponse> DeviceSessionManager::InstallAppOnSession(
    const base::Context& ctx, const DeviceSession* session, const DeviceInstallRequest& req) {
  return InstallAppOnSessionWithProgress(ctx, session, nullptr, req);
}

Result<WorkerActionResponse> DeviceSessionManager::InstallAppForSessionWithProgress(
    const base::Context& ctx, int64_t index, const InstallStatusCallback& onStatus,
    const DeviceInstallRequest& req) {
  DeviceSession session = TAMSO_TRY(ResolveSession(index));
  return InstallAppOnSessionWithProgress(ctx, &session, onStatus, req);
}

Result<WorkerActionResponse> DeviceSessionManager::InstallAppForSession(
    const base::Context& ctx, int64_t index, const DeviceInstallRequest& req) {
  return InstallAppForSessionWithProgress(ctx, index, nullptr, req);
}

Result<WorkerActionResponse> DeviceSessionManager::DownloadFileOnSession(
    const base::Context& ctx, const DeviceSession* session, std::string_view url,
    std::string_view filename) {
  std::string body = TAMSO_TRY(
      encodeWorkerRecord(DeviceDownloadFileRequest{std::string(url), std::string(filename)}));
  std::string answer =
      TAMSO_TRY(WorkerRequestOnSession(ctx, session, "/download_file", WorkerBody::JSON(body)));
  Result<WorkerActionResponse> result = decodeWorkerRecord<WorkerActionResponse>(answer);
  if (!result.ok()) return Error::Wrap("failed to parse download_file response", result.error());
  return result;
}

Result<WorkerActionResponse> DeviceSessionManager::DownloadFileForSession(
    const base::Context& ctx, int64_t index, std::string_view url, std::string_view filename) {
  DeviceSession session = TAMSO_TRY(ResolveSession(index));
  return DownloadFileOnSession(ctx, &session, url, filename);
}

Result<LiveStepResponse> DeviceSessionManager::ExecuteLiveStepOnSession(
    const base::Context& ctx, const DeviceSession* session, const LiveStepRequest& req) {
  if (!session) return Error("no session resolved for live step execution");
  LiveStepRequest sent = req;
  if (base::text::TrimSpace(sent.session_id).empty()) sent.session_id = session->SessionID;
  if (base::text::TrimSpace(sent.workflow_run_id).empty()) {
    sent.workflow_run_id = session->WorkflowRunID;
  }
  std::string body = TAMSO_TRY(encodeWorkerRecord(sent));
  // A step the worker accepts for a caller that ended meanwhile is cancelled
  // by the poll below, which sees that end first.
  Result<std::string> started = Error("live step start ended");
  base::CallPastEnd(ctx, {.grace = base::kStartAnswerGrace}, [&](const base::Context& c) {
    started = workerRequestForSession(c, session, "/execute_step", WorkerBody::JSON(body));
  });
  std::string answer = TAMSO_TRY(std::move(started));
  if (Result<stepAcceptedResponse> accepted = decodeWorkerRecord<stepAcceptedResponse>(answer);
      accepted.ok() && accepted->status == "accepted" && !accepted->step_id.empty()) {
    return pollStepUntilDone(ctx, session, accepted->step_id);
  }
  Result<LiveStepResponse> done = decodeWorkerRecord<LiveStepResponse>(answer);
  if (!done.ok()) return Error::Wrap("failed to parse execute_step response", done.error());
  return done;
}

Result<LiveStepResponse> DeviceSessionManager::ExecuteLiveStepForSession(
    const base::Context& ctx, int64_t index, const LiveStepRequest& req) {
  DeviceSession session = TAMSO_TRY(ResolveSession(index));
  return ExecuteLiveStepOnSession(ctx, &session, req);
}

Result<LiveStepResponse> DeviceSessionManager::pollStepUntilDone(const base::Context& ctx,
                                                                 const DeviceSession* session,
                                                                 const std::string& stepID) {
  base::SteadyTime deadline = clock_.Steady() + kStepLimit;
  std::string path = "/step_status/" + stepID;
  base::Duration pause = kFirstPause;
  for (;;) {
    if (clock_.Steady() >= deadline) {
      return Error(fmt::format("step {} did not complete within {}", stepID,
                               base::FormatDuration(kStepLimit)));
    }
    if (Status slept = clock_.Sleep(ctx, pause); !slept.ok()) {
      cancelStepBestEffort(session, stepID);
      return slept.error();
    }
    Result<std::string> answer = workerRequestForSession(ctx, session, path, {});
    if (!answer.ok()) {
      if (auto err = ctx.Err()) {
        cancelStepBestEffort(session, stepID);
        return *err;
      }
      return Error::Wrap(fmt::format("failed to poll step status for {}", stepID), answer.error());
    }
    Result<stepStatusResponse> status = decodeWorkerRecord<stepStatusResponse>(*answer);
    if (!status.ok()) return Error::Wrap("failed to parse step_status response", status.error());
    if (status->status == "running") {
      pause = doubled(pause);
      continue;
    }
    if (blankRaw(status->result)) {
      return Error(fmt::format("step {} finished with status {} but no result", stepID,
                               base::Quote(status->status)));
    }
    Result<LiveStepResponse> result = decodeWorkerRecord<LiveStepResponse>(status->result.text);
    if (!result.ok()) {
      return Error::Wrap(fmt::format("failed to parse step result for {}", stepID), result.error());
    }
    return result;
  }
}

void DeviceSessionManager::cancelStepBestEffort(const DeviceSession* session,
                                                const std::string& stepID) {
  // The caller's context has ended: the cancel gets a few seconds of its own,
  // cut short when the process has stopped its sessions on the way out.
  auto [ctx, cancel] = base::WithTimeout(stepCancels_.first, kCancelLimit);
  if (!workerRequestForSession(ctx, session, "/step_cancel/" + stepID, {}).ok()) {
    cancel();
    return;
  }
  std::string path = "/step_status/" + stepID;
  base::Duration pause = kCancelFirstPause;
  while (clock_.Sleep(ctx, pause).ok()) {
    Result<std::string> answer = workerRequestForSession(ctx, session, path, {});
    if (!answer.ok()) break;
    Result<stepStatusResponse> status = decodeWorkerRecord<stepStatusResponse>(*answer);
    if (!status.ok() || status->status != "running") break;
    if (pause < 1s) pause *= 2;
  }
  cancel();
}

}  // namespace tamso::device
