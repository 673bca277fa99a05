// The detached dev loop: child arguments, spawn into detach.log, the wait for
// a ready context, the handshake and the coded failures.
#include "cmd/dev/dev_detach.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <thread>

#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cli/command.h"
#include "cli/standard_streams.h"
#include "cmd/dev/dev_start_options.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/runtime_files.h"
#include "devloop/dev_context.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"
#include "ui/output.h"

namespace tamso::cmd {

using base::Error;
using base::json::OrderedValue;

namespace {

// A variable that is set but empty counts as unset, while any other value counts as set, so CI=0
// and CI=false both give true.
bool envSet(const char* key) {
  const char* v = std::getenv(key);
  return v != nullptr && *v != '\0';
}

std::ostream& outOf(const devDetachOptions& options) {
  return options.out != nullptr ? *options.out : cli::StandardDocumentOut();
}

template <class T>
void printJSON(const devDetachOptions& options, const T& record) {
  // If encoding fails, nothing is written at all, so the output never holds half a document.
  base::Result<std::string> text = base::json::Encode(record, base::json::kIndented);
  if (!text.ok()) return;
  outOf(options) << *text;
  outOf(options).flush();
}

// What `dev --detach --json` prints when the loop did not come up.
struct detachFailureOutput {
  // emitDetachFailure fills the first four members by position, so their order must stay as it is.
  // ok is not passed and keeps its default of false.
  std::string code;
  std::string log_path;
  std::optional<std::vector<std::string>> log_tail;  // null when the log cannot be read
  std::string message;
  bool ok = false;
};
TAMSO_JSON_RECORD(detachFailureOutput) {
  field("code", &Self::code);
  field("log_path", &Self::log_path);
  field("log_tail", &Self::log_tail, kNullable);
  field("message", &Self::message);
  field("ok", &Self::ok);
}

// What `dev --detach --json` prints once the loop runs in the background.
struct detachHandshakeOutput {
  std::string context;
  std::string state;
  int64_t pid = 0;
  std::string platform;
  std::string profile;
  std::string session_id;
  int64_t session_index = 0;
  std::string viewer_url;
  std::string log_path;
  std::optional<devloop::devRebuildInfo> build;
  // Holds JSON text that is passed on as it was stored, not a string to be quoted.
  base::json::RawJSON auth_bypass;
  std::string seeded_version;
  bool installed_seed = false;
  bool opened_browser = false;
};
TAMSO_JSON_RECORD(detachHandshakeOutput) {
  field("context", &Self::context);
  field("state", &Self::state);
  field("pid", &Self::pid);
  field("platform", &Self::platform, kOmitEmpty);
  field("profile", &Self::profile, kOmitEmpty);
  field("session_id", &Self::session_id, kOmitEmpty);
  field("session_index", &Self::session_index);
  field("viewer_url", &Self::viewer_url, kOmitEmpty);
  field("log_path", &Self::log_path);
  field("build", &Self::build, kOptional);
  field("auth_bypass", &Self::auth_bypass, kOmitEmpty);
  field("seeded_version", &Self::seeded_version, kOmitEmpty);
  field("installed_seed", &Self::installed_seed, kOmitEmpty);
  field("opened_browser", &Self::opened_browser);
}

std::string logFullPath(const privateRuntimePath& log) {
  return log.String();
}

}  // namespace

// Removes the flags that the parent process handles itself: detaching, the JSON output and opening
// the viewer. For example {"dev", "--detach", "--json", "--profile=a"} becomes {"dev",
// "--profile=a"}. The order of the remaining arguments is kept.
std::vector<std::string> filterDetachArgs(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const std::string& a : args) {
    if (a == "--detach" || a == "--json" || a == "--open" || a == "--open=true" ||
        a == "--open=false" || a.starts_with("--detach=") || a.starts_with("--json=")) {
      continue;
    }
    out.push_back(a);
  }
  return out;
}

// Pins the child to the profile and platform already chosen. The directory flag goes as well,
// because the child is started in the project root, where a relative path would be applied a
// second time. With "debug" and "ios", {"dev", "-C", "app", "--platform", "x"} becomes {"dev",
// "--profile", "debug", "--platform", "ios"}.
std::vector<std::string> projectDetachArgs(const std::vector<std::string>& args,
                                           std::string_view profile, std::string_view platform) {
  std::vector<std::string> filtered = filterDetachArgs(args);
  std::vector<std::string> out;
  for (size_t i = 0; i < filtered.size(); ++i) {
    const std::string& a = filtered[i];
    if (a == "-C" || a == "--chdir" || a == "--profile" || a == "--platform") {
      // If the flag is the last argument and has no value, the index merely moves past the end and
      // the loop stops.
      ++i;  // and its value
      continue;
    }
    if (a.starts_with("-C=") || a.starts_with("--chdir=") || a.starts_with("--profile=") ||
        a.starts_with("--platform=")) {
      continue;
    }
    out.push_back(a);
  }
  out.push_back("--profile");
  out.emplace_back(profile);
  out.push_back("--platform");
  out.emplace_back(platform);
  return out;
}

// noOpen beats an explicit open flag, and without either the answer starts as yes. CI and
// SSH_CONNECTION veto in every case, so even an explicit --open gives false on a CI machine.
bool shouldAutoOpenViewerFor(bool openFlagGiven, bool openValue, bool noOpen) {
  bool allowed = noOpen ? false : (openFlagGiven ? openValue : true);
  return allowed && !envSet("CI") && !envSet("SSH_CONNECTION");
}

bool shouldAutoOpenViewer(const cli::Command& cmd, const devStartOptions& flags,
                          const std::string&) {
  bool given = cmd.Changed("open");
  return shouldAutoOpenViewerFor(given, given ? flags.open : true, flags.noOpen);
}

// Both conditions matter: the pid ties the record to one process, and the state rules out a record
// that has the pid but is not marked running. A listing that fails looks the same as no match, so
// the polling loop in spawnDetachedDevLoop simply tries again.
std::optional<devloop::DevContext> findDevContextByPID(const std::string& root, int64_t pid) {
  base::Result<std::vector<devloop::DevContext>> records = devloop::listDevContexts(root);
  if (!records.ok()) return std::nullopt;
  for (const devloop::DevContext& r : *records) {
    if (r.pid == pid && r.state == "running") return r;
  }
  return std::nullopt;
}

// Tells an unreadable log (nullopt) from an empty one, which yields a single empty line. The whole
// file is read and split before it is cut down to the tail.
std::optional<std::vector<std::string>> detachLogTailLines(const privateRuntimePath& log,
                                                           int maxLines) {
  base::Result<std::string> data = readManagedRuntimeFile(log);
  if (!data.ok()) return std::nullopt;
  std::string text = *data;
  // Trailing newlines go first; otherwise the split would end in empty lines that use up places in
  // the tail.
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // The newest lines are kept: with 100 lines and a limit of 40, the first 60 are erased. A
  // negative limit means no limit, and testing for it first keeps the cast to size_t from turning
  // it into a huge number.
  if (maxLines >= 0 && lines.size() > static_cast<size_t>(maxLines)) {
    lines.erase(lines.begin(), lines.end() - maxLines);
  }
  return lines;
}

void printDetachLogTail(const privateRuntimePath& log) {
  std::optional<std::vector<std::string>> lines = detachLogTailLines(log, kDevDetachLogTailLines);
  if (!lines || lines->empty()) return;
  std::string block;
  for (const std::string& l : *lines) {
    // The separator depends on the block and not on the position, so empty lines at the start of
    // the tail vanish instead of printing as blank lines.
    if (!block.empty()) block += "\n";
    block += l;
  }
  ui::PrintDim(block);
}

std::string detachRootCauseFromLog(const privateRuntimePath& log) {
  constexpr std::string_view kMark = "✗";
  std::optional<std::vector<std::string>> lines = detachLogTailLines(log, kDevDetachLogTailLines);
  if (!lines) return "";
  // Searches from the newest line back, so that the last error in the tail is taken as the cause
  // and not an earlier one that the loop may have survived.
  for (auto it = lines->rbegin(); it != lines->rend(); ++it) {
    std::string line = base::text::Trimmed(*it);
    std::string lower = base::text::ToLower(line);
    // The lower-case copy serves the matching only; the text returned keeps its original case.
    // "Error" counts at the start of a line even without a colon, but further in only as "error:".
    bool qualifies = line.starts_with(kMark) || lower.starts_with("error") ||
                     lower.find("error:") != std::string::npos ||
                     lower.find("failed") != std::string::npos;
    if (!qualifies) continue;
    // The mark takes several bytes in UTF-8, so its size is cut off, not one character: "✗ build
    // failed" becomes "build failed" after trimming.
    if (line.starts_with(kMark)) line = line.substr(kMark.size());
    return base::text::Trimmed(line);
  }
  return "";
}

// Prints the failure document in JSON mode and returns the message as an error in both modes. The
// code appears only in the document, so callers in text mode see the message alone.
base::Error emitDetachFailure(const std::string&, std::string_view code, std::string_view message,
                              const privateRuntimePath& log, const devDetachOptions& options) {
  if (options.json) {
    printJSON(options, detachFailureOutput{std::string(code), logFullPath(log),
                                           detachLogTailLines(log, kDevDetachLogTailLines),
                                           std::string(message)});
  }
  return Error(std::string(message));
}

void printDetachHandshake(const std::string& root, const devloop::DevContext& record,
                          const privateRuntimePath& log, const devDetachOptions& options) {
  // The status file only adds detail. If it is missing or does not decode, the handshake still
  // goes out, built from the context record and with the state "ready".
  std::optional<devStatus> status;
  if (base::Result<std::string> data = readDevStatusFile(devloop::devStatusPath(root, record.name));
      data.ok()) {
    if (base::Result<devStatus> decoded = base::json::Decode<devStatus>(*data); decoded.ok()) {
      status = std::move(*decoded);
    }
  }
  bool opened = false;
  // The parent opens the viewer because the child is started with --no-open. An openBrowser
  // callback in the options replaces the real browser call, and a failure to open only leaves
  // opened false.
  if (!record.viewer_url.empty() && options.viewerMayOpen) {
    base::Status st = options.openBrowser ? options.openBrowser(record.viewer_url)
                                          : ui::OpenBrowser(record.viewer_url);
    opened = st.ok();
  }

  // Any stored state other than "building" is reported as "ready", so a reader of the handshake
  // has just two values to handle.
  std::string state = status && status->state == "building" ? "building" : "ready";
  if (options.json) {
    detachHandshakeOutput doc{.context = record.name,
                              .state = state,
                              .pid = record.pid,
                              .platform = record.platform,
                              .profile = record.profile,
                              .session_id = record.session_id,
                              .session_index = record.session_index,
                              .viewer_url = record.viewer_url,
                              .log_path = logFullPath(log),
                              .opened_browser = opened};
    if (status) {
      doc.build = status->last_rebuild;
      // A stored value that does not read back as JSON, or null, is left out.
      if (!status->auth_bypass.empty()) {
        // The value is parsed only to check it. What goes into the document is the stored text
        // itself, not a re-encoded copy.
        if (base::Result<OrderedValue> ab = base::json::ParseOrdered(status->auth_bypass.text);
            ab.ok() && !ab->is_null()) {
          doc.auth_bypass = status->auth_bypass;
        }
      }
      doc.seeded_version = status->seeded_version;
      doc.installed_seed = status->installed_seed;
    }
    printJSON(options, doc);
    // Returning here keeps the human-readable lines below out of the JSON output.
    return;
  }
  ui::PrintSuccess("Dev loop running in background (context {}, pid {})", record.name, record.pid);
  if (!record.viewer_url.empty()) {
    ui::PrintLink("Live View", record.viewer_url);
    if (opened) ui::PrintDim("Opened the live viewer in your browser (--no-open to disable)");
  }
  if (status && status->installed_seed) {
    ui::PrintInfo(
        "Seeded build {} is on the device now; the fresh build will hot-swap when it lands",
        base::text::Trimmed(status->seeded_version));
  }
  if (status && status->last_rebuild &&
      devCockpitRebuildRunningStatus(status->last_rebuild->status)) {
    ui::PrintInfo(
        "Build in progress — watch with `tamso dev status` or `tamso dev logs --build --follow`");
  }
  ui::PrintInfo("Stop with `tamso dev stop`");
}

// Starts the loop as a separate process and then polls until one of three things happens: the
// child ends, the time runs out, or a context record shows it ready. Only the last gives success.
base::Status spawnDetachedDevLoop(const std::string& projectRoot,
                                  std::vector<std::string> childArgs,
                                  const devDetachOptions& options) {
  std::string exe = options.executable;
  if (exe.empty()) {
    base::Result<std::string> own = platform::proc::ExecutablePath();
    if (!own.ok()) return Error::Wrap("failed to resolve executable for --detach", own.error());
    exe = *own;
  }
  privateRuntimePath log{projectRoot, std::string(kDevDetachLog)};
  // O_APPEND keeps the output of earlier runs and puts each write at the end of the file, which is
  // why a header is written before every start.
  base::Result<platform::fs::Fd> fd =
      openOrCreateManagedRuntimeFile(log, O_WRONLY | O_CREAT | O_APPEND);
  if (!fd.ok()) {
    return Error::Wrap(fmt::format("failed to open detach log {}", logFullPath(log)), fd.error());
  }
  // The mode given when a file is created does not change one that already exists, so the
  // permissions are set on the open descriptor each time. If that fails the child is not started,
  // and an error from closing is added to the message.
  if (::fchmod(fd->get(), 0600) != 0) {
    Error chmod = Error(std::string("chmod: ") + std::strerror(errno));
    Error made = Error::Wrap("failed to make detach log private", chmod);
    if (base::Status closed = fd->Close(); !closed.ok()) {
      return Error(made.text() + "\n" + closed.error().text());
    }
    return made;
  }
  std::string header =
      // check-shown-commands: a log header, not a command
      fmt::format("\n--- tamso dev detached {} ---\n", base::FormatRFC3339(base::Time::NowLocal()));
  (void)!::write(fd->get(), header.data(), header.size());

  // Added after the caller's arguments, so that only this process opens the viewer, once the
  // handshake knows its address.
  childArgs.push_back("--no-open");
  std::vector<std::string> argv = {exe};
  argv.insert(argv.end(), childArgs.begin(), childArgs.end());
  platform::proc::Command cmd = platform::proc::MakeCommand(argv);
  cmd.dir = projectRoot;
  cmd.SetEnv("TAMSO_DEV_DETACHED", "1");
  // The child must not compete for the terminal's input, so it reads from the null device. Both
  // output streams share the log descriptor, which keeps errors next to the output around them.
  cmd.stdin_from = platform::proc::Input::Null();
  cmd.stdout_to = platform::proc::Output::ToFd(fd->get());
  cmd.stderr_to = platform::proc::Output::ToFd(fd->get());
  // Ctrl-C in the terminal signals the foreground process group. In a group of its own the child
  // does not receive it and outlives the command that started it.
  cmd.new_process_group = true;
  base::Result<platform::proc::Process> child = platform::proc::Process::Start(cmd);
  if (!child.ok()) return Error::Wrap("failed to start background dev loop", child.error());
  const int64_t pid = child->pid();

  if (!options.json) {
    ui::PrintInfo("Dev loop starting in background (pid {}, log {})", pid, logFullPath(log));
  }
  // The steady clock keeps the timeout correct when the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + options.readyTimeout;
  for (;;) {
    base::Result<std::optional<platform::proc::ExitState>> exited = child->TryWait();
    // An exit with status 0 is a failure too, because the loop is meant to keep running. A TryWait
    // that fails is handled the same way, since the child can no longer be followed.
    if (!exited.ok() || exited->has_value()) {
      std::string cause = detachRootCauseFromLog(log);
      if (!options.json) printDetachLogTail(log);
      std::string message = cause;
      // The message takes the best source there is: an error line from the log, then the exit
      // state, and for a clean exit without either a pointer to the log file.
      if (message.empty()) {
        std::optional<std::string> exitErr;
        if (!exited.ok()) {
          exitErr = exited.error().text();
        } else if (!(*exited)->success()) {
          exitErr = (*exited)->Text();
        }
        message = exitErr
                      ? fmt::format("background dev loop exited before it was ready: {}", *exitErr)
                      : fmt::format("background dev loop exited before it was ready (see {})",
                                    logFullPath(log));
      }
      return emitDetachFailure(projectRoot, "detach_failed", message, log, options);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // The child is not killed on a timeout, as it may still come up. It is released, and the
      // message names its pid so that the user can find it.
      child->Release();
      std::string message =
          fmt::format("timed out after {} waiting for the background dev loop (pid {})",
                      base::FormatDuration(options.readyTimeout), pid);
      if (std::string cause = detachRootCauseFromLog(log); !cause.empty()) {
        message = fmt::format("{}; last error: {}", message, cause);
      }
      return emitDetachFailure(projectRoot, "detach_timeout", message, log, options);
    }
    // A running record with the child's pid is not enough. Without a session ID the device is not
    // there yet, and the handshake would have no session to report, so the polling goes on.
    if (std::optional<devloop::DevContext> ready = findDevContextByPID(projectRoot, pid);
        ready && !ready->session_id.empty()) {
      child->Release();
      printDetachHandshake(projectRoot, *ready, log, options);
      return base::Ok();
    }
    std::this_thread::sleep_for(options.pollInterval);
  }
}

base::Status spawnDetachedDevLoopWithArgs(const cli::Command& cmd, const devStartOptions& flags,
                                          const std::string& projectRoot,
                                          std::vector<std::string> childArgs) {
  devDetachOptions options;
  options.json = flags.json;
  options.viewerMayOpen = shouldAutoOpenViewer(cmd, flags, projectRoot);
  return spawnDetachedDevLoop(projectRoot, std::move(childArgs), options);
}

base::Status spawnDetachedProjectDevLoop(const cli::Command& cmd, const devStartOptions& flags,
                                         const std::string& projectRoot, std::string_view profile,
                                         std::string_view platform) {
  const std::vector<std::string>& all = programArgs();
  // The first program argument is the executable, which spawnDetachedDevLoop adds itself, so it is
  // dropped here. The check for an empty list is needed because begin() + 1 would then step past
  // the end.
  std::vector<std::string> args(all.empty() ? all.begin() : all.begin() + 1, all.end());
  return spawnDetachedDevLoopWithArgs(cmd, flags, projectRoot,
                                      projectDetachArgs(args, profile, platform));
}

}  // namespace tamso::cmd
