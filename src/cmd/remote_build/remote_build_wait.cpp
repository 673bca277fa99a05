// The one wait for a remote build job: the status poll with its spinner or
// debug lines and build log, the phase timings and the log tail of a job.
#include "cmd/remote_build/remote_build_wait.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cmath>
#include <thread>

#include "api/remote_builds_service.h"
#include "base/chan.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/time.h"
#include "base/trimmed.h"
#include "cmd/remote_build/remote_build_log.h"
#include "devloop/progress_durations.h"
#include "platform/fs/fs.h"
#include "platform/signal/ends.h"
#include "platform/signal/signal.h"
#include "ui/ui.h"

namespace tamso::cmd {

const base::Error& errRemoteBuildPollingInterrupted() {
  // One static object for the whole process, returned by reference, which is what lets callers
  // recognise it by identity.
  static const base::Error err("interrupted while waiting for remote build");
  return err;
}

namespace {

// Log lines are best effort: a failed write is dropped.
void writeRemoteBuildWaitText(std::string_view text) {
  (void)platform::fs::WriteAll(STDERR_FILENO, text);
}

std::string remoteBuildWaitDurationText(int64_t ms) {
  return base::FormatDuration(std::chrono::milliseconds(ms));
}

void printRemoteBuildLogTail(const base::Context& ctx,
                             const api::RemoteBuildsService& remote_builds,
                             const std::string& job_id) {
  // Fetched before the heading is written, so a job without events prints no heading. The new
  // formatter carries no step or command over from the polling loop.
  auto events = fetchRemoteBuildLogEvents(ctx, remote_builds, job_id);
  if (events.empty()) return;
  writeRemoteBuildWaitText("\n--- Build log tail ---\n");
  remoteBuildLogFormatter f;
  for (const auto& e : events)
    f.Print(e);
}

base::Error remoteBuildPollingInterruptedError(const std::string& job_id, bool json) {
  // JSON mode loses only the notices; the returned error is the same. The job is not cancelled
  // here, hence the commands for following or cancelling it.
  if (!json) {
    ui::PrintWarning("Stopped waiting; remote build continues in the cloud.");
    ui::PrintNextSteps(
        {{"Follow build:", base::ShownCommand::Of("tamso", "build", "status", job_id, "--follow")},
         {"Cancel build:", base::ShownCommand::Of("tamso", "build", "cancel", job_id)}});
  }
  return errRemoteBuildPollingInterrupted();
}

struct remoteBuildProgress {
  std::string state;
  std::string phase;
  std::string message;
};

// The progress record of a status answer.
remoteBuildProgress remoteBuildProgressFromStatus(const api::RemoteBuildStatusResponse& s) {
  std::string status(base::text::TrimSpace(s.status));
  // Copied into a string within this statement, while the temporary from value_or still exists.
  std::string phase(base::text::TrimSpace(s.phase.value_or("")));
  if (phase.empty()) phase = status;
  std::string lower = base::text::ToLower(status);
  // These defaults also serve unknown statuses: "running" with no phase gives state "building",
  // phase "running" and message "Remote build running". The branches below replace the state and,
  // except for a queued job, the message.
  remoteBuildProgress p{"building", phase, "Remote build " + status};
  if (lower == "failed") {
    p.state = "failed";
    p.message = "Remote build failed";
  } else if (lower == "queued" || lower == "pending") {
    p.state = "queued";
  } else if (lower == "success") {
    p.state = "installing";
    p.message = "Remote build completed";
  } else if (lower == "timeout") {
    p.state = "failed";
    p.message = "Remote build timed out";
  } else if (lower == "canceled" || lower == "cancelled") {
    p.state = "cancelled";
    p.message = "Remote build cancelled";
  }
  return p;
}

// The status trimmed and lower-cased.
std::string remoteBuildDisplayKey(const api::RemoteBuildStatusResponse& s) {
  return base::text::ToLower(base::text::TrimSpace(s.status));
}

}  // namespace

std::vector<api::RemoteBuildLogEvent> fetchRemoteBuildLogEvents(
    const base::Context& ctx, const api::RemoteBuildsService& remote_builds,
    const std::string& job_id) {
  auto logs = remote_builds.GetRemoteBuildLogs(ctx, job_id, "");
  // A failed request and an answer without events look the same to the caller.
  if (!logs.ok() || !logs->events) return {};
  return *logs->events;
}

void printRemoteBuildPhaseTimings(
    const std::optional<std::vector<api::RemoteBuildPhaseTiming>>& t) {
  if (!t || t->empty()) return;
  ui::Println();
  ui::PrintDim("Phase timings:");
  for (const api::RemoteBuildPhaseTiming& p : *t) {
    std::string phase(base::text::TrimSpace(p.phase));
    if (phase.empty()) continue;
    // The name and its colon are padded to 14 columns: "build:" gets 8 spaces after it. A longer
    // name is not cut, and a missing duration reads "unknown".
    writeRemoteBuildWaitText(
        fmt::format("  {:<14} {}\n", phase + ":",
                    p.duration_ms ? remoteBuildWaitDurationText(*p.duration_ms) : "unknown"));
  }
}

remoteBuildPollResult pollRemoteBuildStatusResultWithProgress(
    const base::Context& ctx, const api::RemoteBuildsService& remote_builds,
    const std::string& job_id, const remoteBuildPollSettings& settings,
    const std::function<void(const std::string&, const std::string&, const std::string&)>&
        progress) {
  const bool debug = settings.debug;
  const bool json = settings.json;
  // The steady clock keeps the elapsed time right when the system time is changed during the wait.
  const auto started = std::chrono::steady_clock::now();
  if (!debug) ui::StartSpinner("Build queued");
  // Stops the spinner on every way out, exceptions included. The explicit stops further down are
  // still needed, because text is printed before this destructor runs.
  struct SpinnerStop {
    bool on;
    ~SpinnerStop() {
      if (on) ui::StopSpinner();
    }
  } spinner_stop{!debug};
  // Kept across polls so that each log request continues from the last page. It changes only when
  // an answer brings a non-empty next_cursor.
  std::string cursor = "0-0";
  std::string last_progress, last_display;
  remoteBuildLogFormatter formatter;
  auto elapsed = [&] { return std::chrono::steady_clock::now() - started; };
  // Adds the server's detail if there is one: "remote build failed: disk full". An empty detail
  // counts as none.
  auto fail = [](const std::optional<std::string>& detail, const char* what) {
    std::string d = detail ? *detail : "";
    return base::Error(d.empty() ? std::string(what) : fmt::format("{}: {}", what, d));
  };

  while (true) {
    // Sleeping comes first, so the first status request is sent one interval after the start. A
    // sleep that fails is taken as the interrupt, and the result then holds no status.
    if (!base::Sleep(ctx, settings.interval).ok()) {
      if (!debug) ui::StopSpinner();
      return {std::nullopt, remoteBuildPollingInterruptedError(job_id, json)};
    }
    auto answer = remote_builds.GetRemoteBuildStatus(ctx, job_id);
    // A failed request does not end the wait; it is tried again after the next interval, with no
    // limit on the number of failures.
    if (!answer.ok()) {
      ui::PrintDebug("failed to poll remote build status: {}", answer.error().text());
      continue;
    }
    const api::RemoteBuildStatusResponse& s = *answer;
    remoteBuildProgress p = remoteBuildProgressFromStatus(s);
    const std::string& state = p.state;
    const std::string& phase = p.phase;
    const std::string& message = p.message;
    const std::string lower = remoteBuildDisplayKey(s);
    // The zero byte keeps state and phase apart, so that "a" with "bc" differs from "ab" with "c".
    // It also makes the key non-empty, so the first answer is always reported as progress.
    std::string key = state + std::string(1, '\0') + phase;
    if (key != last_progress) {
      if (progress) progress(state, phase, message);
      last_progress = key;
    }
    // Compared apart from the progress key: a new phase under the same status calls progress but
    // does not restart the spinner or repeat the debug line.
    if (lower != last_display) {
      if (debug) {
        ui::PrintInfo("[{}] Remote build status: {}",
                      base::FormatDuration(std::chrono::seconds(static_cast<int64_t>(
                          std::llround(std::chrono::duration<double>(elapsed()).count())))),
                      s.status);
      } else {
        ui::StopSpinner();
        if (lower == "queued" || lower == "pending") {
          ui::StartSpinner("Build queued");
        } else if (lower == "running" || lower == "building") {
          ui::StartSpinner("Build in progress");
        } else if (lower != "failed" && lower != "success" && lower != "timeout" &&
                   lower != "cancelled" && lower != "canceled") {
          ui::StartSpinner("Build " + s.status);
        }
      }
      last_display = lower;
    }
    // Comes before the terminal checks, so the poll that sees the end of the job still prints a
    // page of its log. If the request fails, the cursor stays and the same position is asked for
    // again.
    if (debug) {
      auto logs = remote_builds.GetRemoteBuildLogs(ctx, job_id, cursor);
      if (!logs.ok()) {
        ui::PrintDebug("failed to poll build logs: {}", logs.error().text());
      } else {
        if (logs->events) {
          for (const auto& e : *logs->events)
            formatter.Print(e);
        }
        if (logs->next_cursor && !logs->next_cursor->empty()) cursor = *logs->next_cursor;
      }
    }
    if (lower == "success") {
      if (!debug) ui::StopSpinner();
      // A success without a version ID is returned as an error, but with the status, so the caller
      // can still read the answer.
      if (base::text::Trimmed(s.version_id.value_or("")).empty()) {
        return {s, base::Error("remote build succeeded but returned no build version ID")};
      }
      ui::PrintSuccess("Remote build completed in {}",
                       devloop::formatBuildProgressDuration(
                           std::chrono::duration_cast<base::Duration>(elapsed())));
      printRemoteBuildPhaseTimings(s.phase_timings);
      return {s, base::Ok()};
    }
    // nullptr means the job is still going and the loop polls again. Both spellings of cancelled
    // end the wait.
    const char* ended = lower == "failed"                             ? "remote build failed"
                        : lower == "timeout"                          ? "remote build timed out"
                        : lower == "cancelled" || lower == "canceled" ? "remote build cancelled"
                                                                      : nullptr;
    if (ended) {
      if (!debug) ui::StopSpinner();
      // The tail is printed before the error is returned, and after the spinner has stopped so
      // that the two do not mix.
      printRemoteBuildLogTail(ctx, remote_builds, job_id);
      return {s, fail(s.error, ended)};
    }
  }
}

remoteBuildPollResult pollRemoteBuildStatusUntilInterrupted(
    const base::Context& parent, const api::RemoteBuildsService& remote_builds,
    const std::string& job_id, const remoteBuildPollSettings& settings) {
  std::pair<base::Context, base::CancelFunc> cancellable = base::WithCancel(parent);
  const base::Context& ctx = cancellable.first;
  const base::CancelFunc& cancel = cancellable.second;
  base::Chan<int> signals(2);
  platform::signal::NotifyEnds(signals);
  // The thread holds references to signals and ctx, which are locals here, so it must be joined
  // before the function returns. A received signal cancels ctx, which ends the sleep in the poll
  // loop.
  std::thread watcher([&signals, &ctx, cancel] {
    auto got = signals.Recv(ctx);
    if (got.ok() && *got) cancel();
  });
  remoteBuildPollResult r =
      pollRemoteBuildStatusResultWithProgress(ctx, remote_builds, job_id, settings, {});
  // The order matters: first no more signals are delivered, then cancel wakes a watcher still
  // waiting in Recv, then join can finish. Without the cancel, a build that ended with no signal
  // would leave join waiting. After a signal this is a second cancel of the same context.
  platform::signal::Stop(signals);
  cancel();
  watcher.join();
  return r;
}

}  // namespace tamso::cmd
