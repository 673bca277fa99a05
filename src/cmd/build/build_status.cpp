// `tamso build status` over one remote build job: its status summary with
// the recent log events, the follow through the wait of
// cmd/remote_build/remote_build_wait.h, and the "remote_build" completion of a failed or
// cancelled job.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

#include "analytics/errors.h"
#include "api/remote_builds.h"
#include "api/remote_builds_service.h"
#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/text.h"
#include "base/time.h"
#include "base/trimmed.h"
#include "cmd/build/build_cmd.h"
#include "cmd/build/build_subcommands.h"
#include "cmd/build/remote_build_poll.h"
#include "cmd/io/helpers.h"
#include "cmd/io/options_handler.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/remote_build/remote_build_log.h"
#include "cmd/report_print/report_cmds.h"
#include "platform/fs/fs.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// The flags of `tamso build status`.
struct buildStatusOptions {
  // Combined with the root flags by jsonOutput, so code below tests that result and not this
  // field.
  bool json = false;
  bool follow = false;
};

// Status documents are best effort: a failed write is dropped.
void statusWriteStdout(std::string_view text) {
  (void)platform::fs::WriteAll(STDOUT_FILENO, text);
}

}  // namespace

// Prints the recent log events first and the status last, so the outcome ends up nearest the
// prompt. Fields that are missing or blank get no line.
void printRemoteBuildStatusSummary(const base::Context& ctx,
                                   const api::RemoteBuildsService& remote_builds,
                                   const std::string& job_id,
                                   const api::RemoteBuildStatusResponse& s) {
  auto events = fetchRemoteBuildLogEvents(ctx, remote_builds, job_id);
  if (!events.empty()) {
    ui::PrintDim("Recent logs:");
    remoteBuildLogFormatter f;
    for (const auto& e : events)
      f.Print(e);
    ui::Println();
  }
  // Trimming comes before the empty test, so a platform of blanks is treated like an absent one.
  // The error and version lines below follow the same rule.
  if (std::string t = base::text::Trimmed(s.platform.value_or("")); !t.empty())
    ui::PrintKeyValue("Platform:", t);
  // An absent time and a zero time both give an empty string, which the callers below take as
  // "print no line".
  auto when = [](const std::optional<base::Time>& t) {
    return t && !t->IsZero() ? formatAbsoluteTime(base::FormatRFC3339Nano(*t)) : std::string();
  };
  if (!when(s.started_at).empty()) ui::PrintKeyValue("Started:", when(s.started_at));
  if (!when(s.completed_at).empty()) ui::PrintKeyValue("Completed:", when(s.completed_at));
  // Adding 500 before the integer division rounds to the nearest second: 1499 ms gives 1 s and
  // 1500 ms gives 2 s. A duration of 0 is still printed, since the test is for presence.
  if (s.duration_ms) {
    ui::PrintKeyValue("Duration:",
                      base::FormatDuration(std::chrono::seconds((*s.duration_ms + 500) / 1000)));
  }
  printRemoteBuildPhaseTimings(s.phase_timings);
  if (std::string t = base::text::Trimmed(s.error.value_or("")); !t.empty())
    ui::PrintKeyValue("Error:", t);
  if (std::string t = base::text::Trimmed(s.version_id.value_or("")); !t.empty())
    ui::PrintKeyValue("Version ID:", t);
  ui::PrintKeyValue("Status:", s.status);
}

// Gives a completion only for a known job whose trimmed status is exactly "failed" or "cancelled".
// A blank id, a missing status or any other state gives nullopt, and the caller then keeps its
// plain error.
std::optional<analytics::CommandCompletion> remoteBuildCompletion(
    const std::string& job_id, const std::optional<api::RemoteBuildStatusResponse>& s) {
  std::string id(base::text::TrimSpace(job_id));
  if (id.empty() || !s) return std::nullopt;
  std::string status(base::text::TrimSpace(s->status));
  if (status != "failed" && status != "cancelled") return std::nullopt;
  analytics::CommandCompletion c{.ExitCode = 1, .Domain = "remote_build", .DomainStatus = status};
  // The completion event's open set of properties (analytics writes the event).
  c.Properties["remote_build_job_id"] = id;
  c.Properties["remote_build_status"] = status;
  // Blank optional values are left out of the properties instead of being recorded as empty
  // strings.
  auto put = [&](const char* key, const std::optional<std::string>& v) {
    if (std::string t = base::text::Trimmed(v.value_or("")); !t.empty()) c.Properties[key] = t;
  };
  put("remote_build_phase", s->phase);
  put("remote_build_version_id", s->version_id);
  put("remote_build_app_id", s->app_id);
  put("remote_build_platform", s->platform);
  return c;
}

// Attaches the build's outcome to an error that already exists. It never creates one: an ok status
// comes back unchanged, whatever the job's state.
base::Status completedRemoteBuildStatusError(const std::string& job_id,
                                             const std::optional<api::RemoteBuildStatusResponse>& s,
                                             const base::Status& err) {
  if (err.ok()) return err;
  auto completion = remoteBuildCompletion(job_id, s);
  if (!completion) return err;
  // The new error keeps the old text for the user and the old error as its cause, so callers can
  // still examine what happened.
  return base::Error::Of(analytics::CompletedError{err.error().text(), *completion}, err.error());
}

namespace {

// Gets the status by one request or by polling until the job ends, prints it, then decides what
// the command returns.
base::Status runBuildStatus(cli::Command& cmd, const std::vector<std::string>& args,
                            const buildStatusOptions& opts) {
  const RootFlags root = rootFlags(cmd);
  const bool json = jsonOutput(cmd, opts.json);
  // Has to stay a named object, as its scope lasts until the function returns and covers the
  // output below.
  reportQuietScope quiet(json);
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::RemoteBuildsService& remote_builds = families->remoteBuilds;
  std::string job_id(base::text::TrimSpace(args.at(0)));

  // A status and an error can both be set after a follow, so neither one rules out the other in
  // the code below.
  std::optional<api::RemoteBuildStatusResponse> last;
  base::Status err;
  if (opts.follow) {
    remoteBuildPollResult r = pollRemoteBuildStatusUntilInterrupted(
        cmd.Context(), remote_builds, job_id, {.json = json, .debug = root.debug});
    last = std::move(r.status);
    err = r.err;
  } else {
    auto answer = remote_builds.GetRemoteBuildStatus(cmd.Context(), job_id);
    if (answer.ok()) {
      last = *answer;
    } else {
      err = answer.error();
    }
  }
  // The document is written before the error is returned, so a failed build still leaves its
  // status on standard output. In text mode the summary is for the single request; a follow skips
  // it.
  if (json && last) {
    auto text = base::json::Encode(*last, base::json::kIndented);
    if (text.ok()) statusWriteStdout(*text);
  } else if (!json && last && !opts.follow) {
    printRemoteBuildStatusSummary(cmd.Context(), remote_builds, job_id, *last);
  }
  // A follow reports the build's failure as its own. The single request fails only when the query
  // does, so asking about a failed build can still succeed.
  if (opts.follow) return completedRemoteBuildStatusError(job_id, last, err);
  return err;
}

}  // namespace

// The options are shared with the run wrapper because the flags keep pointers into them after this
// function returns.
std::unique_ptr<cli::Command> newBuildStatusCmd() {
  auto opts = std::make_shared<buildStatusOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "status <build-job-id>",
      .short_help = "Show remote build status",
      .long_help = "Show the status and recent logs for a remote build job.\n"
                   "\n"
                   "Use --follow to stream status until the build reaches a terminal state.",
      .example = "  tamso build status <build-job-id>\n"
                 "  tamso build status <build-job-id> --follow\n"
                 "  tamso build status <build-job-id> --follow --debug --json",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runBuildStatus),
      .keep_flag_order = true,
  });
  cmd->Flags().Bool("json", false, "Output status as JSON", &opts->json);
  cmd->Flags().Bool("follow", false, "Follow until the remote build reaches a terminal state",
                    &opts->follow);
  return cmd;
}

}  // namespace tamso::cmd
