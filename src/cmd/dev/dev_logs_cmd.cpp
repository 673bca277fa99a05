// `dev logs --build`: finds the remote build job of a dev context's latest
// rebuild in its status file (waiting for the loop to record it with
// --follow) and streams that job's runner log, page by page, until the
// build ends.
#include "cmd/dev/dev_logs_cmd.h"

#include <fmt/format.h>

#include <algorithm>

#include "api/remote_builds.h"
#include "api/remote_builds_service.h"
#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cli/command.h"
#include "cmd/dev/dev_context.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/remote_build/remote_build_log.h"
#include "devloop/dev_context.h"
#include "ui/ui.h"

namespace tamso::cmd {

// Turns a dev context name into a remote job id and then into printed log output. runDevLogs
// settles the project root, context name and timeout, resolveDevBuildJobID reads the status file
// until a job id turns up or waiting is pointless, and streamRemoteBuildLogs pages through the
// runner log with one cursor and one formatter shared by its fetches. The typed
// devBuildStatusReadError separates an unreadable status file, which may be waited out while the
// loop runs, from one that does not parse, which ends the command at once.
std::string devBuildStatusReadError::Text() const {
  return fmt::format("no dev status for context {} — is `tamso dev` running here?",
                     base::Quote(contextName));
}

base::Result<devBuildJobRegistration> readDevBuildJobRegistration(const std::string& root,
                                                                  std::string_view contextName) {
  auto data = readDevStatusFile(devloop::devStatusPath(root, contextName));
  if (!data.ok()) {
    // The typed error is what shouldRetryDevBuildStatusRead looks for; the parse failure below is
    // wrapped without it and so is not retried.
    return base::Error::Of(devBuildStatusReadError{std::string(contextName)}, data.error());
  }
  auto status = base::json::Decode<devStatus>(*data);
  if (!status.ok()) return base::Error::Wrap("could not parse dev status", status.error());
  devBuildJobRegistration reg;
  // Mode and status are folded so that " Remote " compares equal to "remote". The job id further
  // down is only trimmed, because it is sent to the API as it stands.
  reg.BuildMode = base::text::ToLower(base::text::Trimmed(status->build_mode));
  // Without last_rebuild, HasRebuild stays false, which lets the resolver tell "no rebuild yet"
  // from "a rebuild whose job id is still empty".
  if (status->last_rebuild) {
    reg.HasRebuild = true;
    reg.Status = base::text::ToLower(base::text::Trimmed(status->last_rebuild->status));
    reg.JobID = base::text::Trimmed(status->last_rebuild->remote_job_id);
  }
  return reg;
}

bool shouldRetryDevBuildStatusRead(const std::string& root, std::string_view contextName,
                                   const base::Error& err) {
  if (!base::As<devBuildStatusReadError>(err)) return false;
  // A context record that cannot be loaded counts as a loop that is not running, so the caller
  // gives up instead of waiting.
  auto record = devloop::loadDevContext(root, contextName);
  if (!record.ok()) return false;
  return devloop::isDevContextRunning(root, &*record);
}

base::Result<std::string> resolveDevBuildJobID(const base::Context& ctx, const std::string& root,
                                               std::string_view contextName, bool follow,
                                               base::Duration wait) {
  if (wait <= base::Duration::zero()) wait = std::chrono::seconds(300);
  // A steady clock keeps the wait the same length when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::optional<base::Error> lastReadErr;
  const std::string quoted = base::Quote(contextName);
  while (true) {
    auto reg = readDevBuildJobRegistration(root, contextName);
    if (reg.ok()) {
      // A job id wins over the checks below, so the log of a build that has already ended can
      // still be shown.
      if (!reg->JobID.empty()) return reg->JobID;
      // An empty build mode ends here too, since only "remote" passes.
      if (reg->BuildMode != "remote") {
        return base::Error(fmt::format(
            "no remote build recorded for context {} (local builds have no remote logs)", quoted));
      }
      // This fails at once even with follow: waiting covers a rebuild that has begun, not one that
      // may begin later.
      if (!reg->HasRebuild) {
        return base::Error(fmt::format("no remote build recorded for context {}", quoted));
      }
      // A rebuild that is no longer running and has no job id will not get one, so polling on
      // would only reach the deadline.
      if (!devCockpitRebuildRunningStatus(reg->Status)) {
        return base::Error(
            fmt::format("remote build for context {} ended with status {} without a job id", quoted,
                        base::Quote(reg->Status)));
      }
      if (!follow) {
        return base::Error(
            "remote build is starting and its job id is not available yet; retry shortly or use "
            "--follow");
      }
      // A good read clears the older read failure; otherwise a later time-out would name a cause
      // that has passed.
      lastReadErr.reset();
    } else {
      if (!follow || !shouldRetryDevBuildStatusRead(root, contextName, reg.error())) {
        return reg.error();
      }
      lastReadErr = reg.error();
    }
    const auto now = std::chrono::steady_clock::now();
    // The deadline is tested after the read, so even a very short wait reads the file once.
    if (now >= deadline) {
      std::string after =
          fmt::format("remote build job id not available after {}", base::FormatDuration(wait));
      if (lastReadErr) return base::Error::Wrap(after, *lastReadErr);
      return base::Error(after);
    }
    // The pause is cut to the time left: with 200 ms to go it sleeps 200 ms instead of 500, then
    // reads once more before giving up.
    const auto pause = std::min<base::Duration>(
        kDevLogsJobPollInterval, std::chrono::duration_cast<base::Duration>(deadline - now));
    TAMSO_TRY(base::Sleep(ctx, pause));
  }
}

namespace {

// The match is exact and case-sensitive. Any other status, an unknown one included, keeps the
// follow loop polling.
bool terminalRemoteBuildStatus(std::string_view status) {
  return status == "success" || status == "failed" || status == "cancelled" || status == "timeout";
}

// Prints every page after the cursor, advancing it, until a page brings no
// events; the first failed request ends the fetch.
base::Status fetchRemoteBuildLogPages(const base::Context& ctx,
                                      const api::RemoteBuildsService& remote_builds,
                                      const std::string& jobID, std::string& cursor,
                                      remoteBuildLogFormatter& formatter) {
  while (true) {
    // The cursor belongs to the caller and moves only after a whole page is printed, so a fetch
    // that fails on its third page resumes there next time and does not print the first two again.
    auto page = remote_builds.GetRemoteBuildLogs(ctx, jobID, cursor);
    if (!page.ok()) return page.error();
    if (!page->events || page->events->empty()) return base::Ok();
    for (const api::RemoteBuildLogEvent& event : *page->events)
      formatter.Print(event);
    // A page without a next cursor leaves the cursor where it was; asking
    // again would return the same events, so the fetch ends here.
    if (!page->next_cursor || page->next_cursor->empty() || *page->next_cursor == cursor) {
      return base::Ok();
    }
    cursor = *page->next_cursor;
  }
}

}  // namespace

base::Status streamRemoteBuildLogs(const base::Context& ctx,
                                   const api::RemoteBuildsService& remote_builds,
                                   const std::string& jobID, bool follow) {
  std::string cursor = "0-0";
  remoteBuildLogFormatter formatter;
  // The first fetch is strict: its failure ends the command. Once following, the same failure is
  // only a debug line and the next round tries again.
  if (base::Status first = fetchRemoteBuildLogPages(ctx, remote_builds, jobID, cursor, formatter);
      !first.ok()) {
    return base::Error::Wrap("failed to fetch build logs", first.error());
  }
  if (!follow) return base::Ok();
  std::string finalStatus;
  while (true) {
    TAMSO_TRY(base::Sleep(ctx, kDevLogsFollowInterval));
    if (base::Status fetched =
            fetchRemoteBuildLogPages(ctx, remote_builds, jobID, cursor, formatter);
        !fetched.ok()) {
      // Cancellation is tested before the failure is treated as passing; without this a cancelled
      // command would log the error and go round again.
      if (ctx.Done()) return *ctx.Err();
      ui::PrintDebug("failed to fetch build logs: {}", fetched.error().text());
      continue;
    }
    // The status is asked for after the log, so events may arrive between the two requests. The
    // fetch after the loop picks up what the build wrote before it ended.
    auto status = remote_builds.GetRemoteBuildStatus(ctx, jobID);
    if (!status.ok()) {
      if (ctx.Done()) return *ctx.Err();
      ui::PrintDebug("failed to poll build status: {}", status.error().text());
      continue;
    }
    if (terminalRemoteBuildStatus(status->status)) {
      finalStatus = status->status;
      break;
    }
  }
  (void)fetchRemoteBuildLogPages(ctx, remote_builds, jobID, cursor, formatter);
  ui::PrintDim(fmt::format("Build {} ({})", finalStatus, jobID));
  return base::Ok();
}

base::Status runDevLogs(cli::Command& cmd, const devLogsOptions& opts) {
  if (!opts.build) {
    return base::Error(
        "specify --build to stream remote build logs (device logs: `tamso device logs`)");
  }
  const std::string root = TAMSO_TRY(resolveDevCwd(cmd));
  const std::string name = TAMSO_TRY(devloop::resolveDevContextName(root, getDevContextFlag(cmd)));
  const bool follow = opts.follow;
  int64_t seconds = opts.timeout;
  if (seconds <= 0) seconds = 300;
  const base::Context& ctx = cmd.Context();
  // The timeout matters only with follow; without it the first read of the status file settles the
  // result either way.
  const std::string jobID =
      TAMSO_TRY(resolveDevBuildJobID(ctx, root, name, follow, std::chrono::seconds(seconds)));
  // The API families are requested only once a job id is known, so a context without a remote
  // build fails before this step.
  auto families = TAMSO_TRY(commandFamilies(cmd));
  return streamRemoteBuildLogs(ctx, families->remoteBuilds, jobID, follow);
}

std::unique_ptr<cli::Command> newDevLogsCmd() {
  // The flags write through raw pointers into these options and the run callback reads them later.
  // The callback's shared pointer keeps them alive after this function returns.
  auto opts = std::make_shared<devLogsOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "logs",
      .short_help = "Stream logs from the running dev session",
      .long_help =
          "Stream logs for the current dev context.\n"
          "\n"
          "With --build, stream the remote build runner output for the most recent build\n"
          "(initial or rebuild) without leaving the terminal. --follow keeps streaming until\n"
          "the build reaches a terminal state.",
      .example = "  tamso dev logs --build\n"
                 "  tamso dev logs --build --follow",
      .run = [opts](cli::Command& c,
                    const std::vector<std::string>&) { return runDevLogs(c, *opts); },
  });
  cmd->Flags().Bool("build", false, "Stream remote build runner logs for the latest build",
                    &opts->build);
  cmd->Flags().Bool("follow", false, "Keep streaming until the build completes", &opts->follow);
  cmd->Flags().Int("timeout", 300,
                   "Seconds to wait for a remote build job to register (with --follow)",
                   &opts->timeout);
  return cmd;
}

}  // namespace tamso::cmd
