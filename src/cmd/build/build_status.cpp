// Following remote build jobs: the 3-second poller, `tamso build status`,
// the rendering of build log events, the status summary and phase timings,
// and the "remote_build" completion of a failed or cancelled job.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "analytics/errors.h"
#include "api/client.h"
#include "api/remote_builds.h"
#include "base/chan.h"
#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/text.h"
#include "base/time.h"
#include "base/trimmed.h"
#include "cmd/api_key.h"
#include "cmd/build/build_cmd.h"
#include "cmd/build/build_subcommands.h"
#include "cmd/build/remote_build_log.h"
#include "cmd/build/remote_build_poll.h"
#include "cmd/cmd.h"
#include "cmd/helpers.h"
#include "cmd/options_handler.h"
#include "cmd/report_cmds.h"
#include "platform/fs/fs.h"
#include "platform/signal/signal.h"
#include "ui/ui.h"

namespace tamso::cmd {

const base::Error& errRemoteBuildPollingInterrupted() {
  static const base::Error err("interrupted while waiting for remote build");
  return err;
}

namespace {

// The flags of `tamso build status`.
struct buildStatusOptions {
  bool json = false;
  bool follow = false;
};

// Log lines and status documents are best effort: a failed write is dropped.
void writeStderr(std::string_view text) {
  (void)platform::fs::WriteAll(STDERR_FILENO, text);
}

void statusWriteStdout(std::string_view text) {
  (void)platform::fs::WriteAll(STDOUT_FILENO, text);
}

std::string durationText(int64_t ms) {
  return base::FormatDuration(std::chrono::milliseconds(ms));
}

}  // namespace

// Keeps colour (SGR) sequences and tabs; drops every other escape sequence
// and control character, so a log line cannot move the cursor, retitle the
// terminal or clear the screen.
std::string sanitizeRemoteBuildLogMessage(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == 0x1b) {
      if (i + 1 < in.size() && in[i + 1] == '[') {
        size_t j = i + 2;
        while (j < in.size() && !(in[j] >= 0x40 && in[j] <= 0x7e))
          ++j;
        if (j < in.size() && in[j] == 'm') {
          bool plain = true;
          for (size_t k = i + 2; k < j; ++k) {
            if (!((in[k] >= '0' && in[k] <= '9') || in[k] == ';')) plain = false;
          }
          if (plain) out.append(in.substr(i, j - i + 1));
        }
        i = j;
        continue;
      }
      if (i + 1 < in.size() && in[i + 1] == ']') {
        size_t j = i + 2;
        while (j < in.size() && in[j] != 0x07 &&
               !(in[j] == 0x1b && j + 1 < in.size() && in[j + 1] == '\\')) {
          ++j;
        }
        if (j < in.size() && in[j] == 0x1b) ++j;
        i = j;
        continue;
      }
      if (i + 1 < in.size()) ++i;  // the one character the escape introduces
      continue;
    }
    if ((c < 0x20 && c != '\t') || c == 0x7f) continue;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string commandCompletionLabel(std::string_view command) {
  size_t pos = command.find(" --", 1);
  if (pos == std::string_view::npos) pos = command.find(" -", 1);
  if (pos == std::string_view::npos || pos == 0) return std::string(command);
  return base::text::Trimmed(command.substr(0, pos));
}

std::string durationSuffix(std::string_view message) {
  size_t start = 0;
  while (start < message.size()) {
    size_t end = message.find(' ', start);
    if (end == std::string_view::npos) end = message.size();
    std::string_view word = message.substr(start, end - start);
    if (word.starts_with("duration_ms=")) {
      std::string_view digits = word.substr(12);
      if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                         [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return "";
      }
      // strtod, unlike stod, reports a count past the range without throwing.
      const std::string text(digits);
      errno = 0;
      const double ms = std::strtod(text.c_str(), nullptr);
      if (errno == ERANGE) return "";
      return fmt::format(" in {:.1f}s", ms / 1000.0);
    }
    start = end + 1;
  }
  return "";
}

std::string remoteBuildLogFormatter::completionLabel(std::string_view message) const {
  if (currentStep == "checkout") return "Checkout";
  if (!currentCommand.empty()) return commandCompletionLabel(currentCommand);
  std::vector<std::string_view> words;
  size_t start = 0;
  while (start <= message.size()) {
    size_t end = message.find(' ', start);
    if (end == std::string_view::npos) end = message.size();
    if (end > start) words.push_back(message.substr(start, end - start));
    start = end + 1;
  }
  if (words.size() < 2) return "Step";
  std::string_view w = words[1];
  if (w.starts_with("build-")) w.remove_prefix(6);
  return std::string(w);
}

void remoteBuildLogFormatter::Print(const api::RemoteBuildLogEvent& event) {
  std::string message = event.message;
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n')) {
    message.pop_back();
  }
  if (base::text::TrimSpace(message).empty()) return;
  message = sanitizeRemoteBuildLogMessage(message);
  auto line = [](std::string_view text) { writeStderr(std::string(text) + "\n"); };
  if (message.starts_with("step:start ")) {
    currentStep = base::text::Trimmed(std::string_view(message).substr(11));
    currentCommand.clear();
    return;
  }
  if (message == "source:download") {
    line("Downloading source");
  } else if (message == "source:extract") {
    line("Extracting source");
  } else if (message.starts_with("command ")) {
    std::string command(base::text::TrimSpace(std::string_view(message).substr(8)));
    if (currentStep == "checkout") return;
    currentCommand = command;
    if (printedAny) line("");
    line(command);
  } else if (message.starts_with("step:end ")) {
    line(ui::SuccessStyle.Render("✓ " + completionLabel(message) + " completed" +
                                 durationSuffix(message)));
    currentCommand.clear();
  } else if (message.starts_with("step:failed ")) {
    line(ui::ErrorStyle.Render("✗ " + completionLabel(message) + " failed" +
                               durationSuffix(message)));
    currentCommand.clear();
  } else {
    std::string level =
        event.level ? base::text::ToLower(base::text::TrimSpace(*event.level)) : "info";
    std::string text = (currentCommand.empty() ? "" : "  ") + message;
    if (level == "error") {
      line(ui::ErrorStyle.Render(text));
    } else if (level == "warn" || level == "warning") {
      line(ui::WarningStyle.Render(text));
    } else {
      line(text);
    }
  }
  printedAny = true;
}

std::vector<api::RemoteBuildLogEvent> fetchRemoteBuildLogEvents(const base::Context& ctx,
                                                                const api::Client& client,
                                                                const std::string& job_id) {
  auto logs = client.GetRemoteBuildLogs(ctx, job_id, "");
  if (!logs.ok() || !logs->events) return {};
  return *logs->events;
}

void printRemoteBuildLogTail(const base::Context& ctx, const api::Client& client,
                             const std::string& job_id) {
  auto events = fetchRemoteBuildLogEvents(ctx, client, job_id);
  if (events.empty()) return;
  writeStderr("\n--- Build log tail ---\n");
  remoteBuildLogFormatter f;
  for (const auto& e : events)
    f.Print(e);
}

void printRemoteBuildPhaseTimings(
    const std::optional<std::vector<api::RemoteBuildPhaseTiming>>& t) {
  if (!t || t->empty()) return;
  ui::Println();
  ui::PrintDim("Phase timings:");
  for (const api::RemoteBuildPhaseTiming& p : *t) {
    std::string phase(base::text::TrimSpace(p.phase));
    if (phase.empty()) continue;
    writeStderr(fmt::format("  {:<14} {}\n", phase + ":",
                            p.duration_ms ? durationText(*p.duration_ms) : "unknown"));
  }
}

void printRemoteBuildStatusSummary(const base::Context& ctx, const api::Client& client,
                                   const std::string& job_id,
                                   const api::RemoteBuildStatusResponse& s) {
  auto events = fetchRemoteBuildLogEvents(ctx, client, job_id);
  if (!events.empty()) {
    ui::PrintDim("Recent logs:");
    remoteBuildLogFormatter f;
    for (const auto& e : events)
      f.Print(e);
    ui::Println();
  }
  if (std::string t = base::text::Trimmed(s.platform.value_or("")); !t.empty())
    ui::PrintKeyValue("Platform:", t);
  auto when = [](const std::optional<base::Time>& t) {
    return t && !t->IsZero() ? formatAbsoluteTime(base::FormatRFC3339Nano(*t)) : std::string();
  };
  if (!when(s.started_at).empty()) ui::PrintKeyValue("Started:", when(s.started_at));
  if (!when(s.completed_at).empty()) ui::PrintKeyValue("Completed:", when(s.completed_at));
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

base::Error remoteBuildPollingInterruptedError(const std::string& job_id, bool json) {
  if (!json) {
    ui::PrintWarning("Stopped waiting; remote build continues in the cloud.");
    ui::PrintNextSteps({{"Follow build:", fmt::format("tamso build status {} --follow", job_id)},
                        {"Cancel build:", fmt::format("tamso build cancel {}", job_id)}});
  }
  return errRemoteBuildPollingInterrupted();
}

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
  auto put = [&](const char* key, const std::optional<std::string>& v) {
    if (std::string t = base::text::Trimmed(v.value_or("")); !t.empty()) c.Properties[key] = t;
  };
  put("remote_build_phase", s->phase);
  put("remote_build_version_id", s->version_id);
  put("remote_build_app_id", s->app_id);
  put("remote_build_platform", s->platform);
  return c;
}

base::Status completedRemoteBuildStatusError(const std::string& job_id,
                                             const std::optional<api::RemoteBuildStatusResponse>& s,
                                             const base::Status& err) {
  if (err.ok()) return err;
  auto completion = remoteBuildCompletion(job_id, s);
  if (!completion) return err;
  return base::Error::Of(analytics::CompletedError{err.error().text(), *completion}, err.error());
}

struct remoteBuildProgress {
  std::string state;
  std::string phase;
  std::string message;
};

// The progress record of a status answer (an empty one for none).
remoteBuildProgress remoteBuildProgressFromStatus(const api::RemoteBuildStatusResponse* s) {
  if (!s) return {};
  std::string status(base::text::TrimSpace(s->status));
  std::string phase(base::text::TrimSpace(s->phase.value_or("")));
  if (phase.empty()) phase = status;
  std::string lower = base::text::ToLower(status);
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

// The status trimmed and lower-cased; empty for no answer.
std::string remoteBuildDisplayKey(const api::RemoteBuildStatusResponse* s) {
  return s ? base::text::ToLower(base::text::TrimSpace(s->status)) : std::string();
}

remoteBuildPollResult pollRemoteBuildStatusResultWithProgress(
    const base::Context& ctx, const api::Client& client, const std::string& job_id,
    const remoteBuildPollSettings& settings,
    const std::function<void(const std::string&, const std::string&, const std::string&)>&
        progress) {
  const bool debug = settings.debug;
  const bool json = settings.json;
  const auto started = std::chrono::steady_clock::now();
  if (!debug) ui::StartSpinner("Build queued");
  struct SpinnerStop {
    bool on;
    ~SpinnerStop() {
      if (on) ui::StopSpinner();
    }
  } spinner_stop{!debug};
  std::string cursor = "0-0";
  std::string last_progress, last_display;
  remoteBuildLogFormatter formatter;
  auto elapsed = [&] { return std::chrono::steady_clock::now() - started; };
  auto fail = [](const std::optional<std::string>& detail, const char* what) {
    std::string d = detail ? *detail : "";
    return base::Error(d.empty() ? std::string(what) : fmt::format("{}: {}", what, d));
  };

  while (true) {
    if (!base::Sleep(ctx, settings.interval).ok()) {
      if (!debug) ui::StopSpinner();
      return {std::nullopt, remoteBuildPollingInterruptedError(job_id, json)};
    }
    auto answer = client.GetRemoteBuildStatus(ctx, job_id);
    if (!answer.ok()) {
      ui::PrintDebug("failed to poll remote build status: {}", answer.error().text());
      continue;
    }
    const api::RemoteBuildStatusResponse& s = *answer;
    remoteBuildProgress p = remoteBuildProgressFromStatus(&s);
    const std::string& state = p.state;
    const std::string& phase = p.phase;
    const std::string& message = p.message;
    const std::string lower = remoteBuildDisplayKey(&s);
    std::string key = state + std::string(1, '\0') + phase;
    if (key != last_progress) {
      if (progress) progress(state, phase, message);
      last_progress = key;
    }
    if (lower != last_display) {
      if (debug) {
        ui::PrintInfo("[{}] Remote build status: {}",
                      base::FormatDuration(std::chrono::seconds(static_cast<int64_t>(
                          std::llround(std::chrono::duration<double>(elapsed()).count())))),
                      s.status);
      } else {
        ui::StopSpinner();
        if (s.status == "queued" || s.status == "pending") {
          ui::StartSpinner("Build queued");
        } else if (s.status == "running" || s.status == "building") {
          ui::StartSpinner("Build in progress");
        } else if (s.status != "failed" && s.status != "success" && s.status != "timeout" &&
                   s.status != "cancelled") {
          ui::StartSpinner("Build " + s.status);
        }
      }
      last_display = lower;
    }
    if (debug) {
      auto logs = client.GetRemoteBuildLogs(ctx, job_id, cursor);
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
    if (s.status == "success") {
      if (!debug) ui::StopSpinner();
      if (base::text::Trimmed(s.version_id.value_or("")).empty()) {
        return {s, base::Error("remote build succeeded but returned no build version ID")};
      }
      ui::PrintSuccess(
          "Remote build completed in {}",
          formatBuildProgressDuration(std::chrono::duration_cast<base::Duration>(elapsed())));
      printRemoteBuildPhaseTimings(s.phase_timings);
      return {s, base::Ok()};
    }
    const char* ended = s.status == "failed"      ? "remote build failed"
                        : s.status == "timeout"   ? "remote build timed out"
                        : s.status == "cancelled" ? "remote build cancelled"
                                                  : nullptr;
    if (ended) {
      if (!debug) ui::StopSpinner();
      printRemoteBuildLogTail(ctx, client, job_id);
      return {s, fail(s.error, ended)};
    }
  }
}

remoteBuildPollResult pollRemoteBuildStatusUntilInterrupted(
    const base::Context& parent, const api::Client& client, const std::string& job_id,
    const remoteBuildPollSettings& settings) {
  std::pair<base::Context, base::CancelFunc> cancellable = base::WithCancel(parent);
  const base::Context& ctx = cancellable.first;
  const base::CancelFunc& cancel = cancellable.second;
  base::Chan<int> signals(2);
  platform::signal::Notify(signals, {SIGINT, SIGTERM});
  std::thread watcher([&signals, &ctx, cancel] {
    auto got = signals.Recv(ctx);
    if (got.ok() && *got) cancel();
  });
  remoteBuildPollResult r =
      pollRemoteBuildStatusResultWithProgress(ctx, client, job_id, settings, {});
  platform::signal::Stop(signals);
  cancel();
  watcher.join();
  return r;
}

namespace {

base::Status runBuildStatus(cli::Command& cmd, const std::vector<std::string>& args,
                            const buildStatusOptions& opts) {
  const RootFlags root = rootFlags(cmd);
  const bool json = opts.json || root.json;
  reportQuietScope quiet(json);
  std::string key = TAMSO_TRY(getAPIKey());
  api::Client client = api::NewClientWithDevMode(key, root.dev);
  std::string job_id(base::text::TrimSpace(args.at(0)));

  std::optional<api::RemoteBuildStatusResponse> last;
  base::Status err;
  if (opts.follow) {
    remoteBuildPollResult r = pollRemoteBuildStatusUntilInterrupted(
        cmd.Context(), client, job_id, {.json = json, .debug = root.debug});
    last = std::move(r.status);
    err = r.err;
  } else {
    auto answer = client.GetRemoteBuildStatus(cmd.Context(), job_id);
    if (answer.ok()) {
      last = *answer;
    } else {
      err = answer.error();
    }
  }
  if (json && last) {
    auto text = base::json::Encode(*last, base::json::kIndented);
    if (text.ok()) statusWriteStdout(*text);
  } else if (!json && last && !opts.follow) {
    printRemoteBuildStatusSummary(cmd.Context(), client, job_id, *last);
  }
  if (opts.follow) return completedRemoteBuildStatusError(job_id, last, err);
  return err;
}

}  // namespace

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
