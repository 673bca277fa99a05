/*
 * Runs one shell command and turns its ending into a status: success, interruption, failure to
 * start, tool error or plain exit failure. RunContext checks the options and the context before
 * anything starts, then takes either the terminal branch or the piped branch. In the piped branch
 * a scanner per stream cuts chunks into lines that feed one shared tail and the caller's callback,
 * while standard error is also gathered for parseBuildToolError. Both branches look for an
 * interruption before they judge the exit state.
 */
#include "build/runner.h"

#include <fmt/format.h>
#include <unistd.h>

#include <deque>
#include <utility>
#include <vector>

#include "base/gotext.h"
#include "base/text.h"
#include "build/error_tail.h"
#include "build/line_scanner.h"
#include "build/runner_env.h"
#include "build/tool_errors.h"
#include "platform/proc/proc.h"
#include "platform/term/terminal.h"

extern char** environ;

namespace tamso::build {

namespace proc = platform::proc;

namespace {

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  // The list ends at a null pointer; a null environ gives an empty environment.
  for (char** e = environ; e && *e; ++e)
    env.emplace_back(*e);
  return env;
}

// The runner's own limit when it is what fired: set, a deadline passed, and
// the caller's context is still live.
base::Duration invocationTimeoutForError(const base::Context& caller, const base::Error& cause,
                                         base::Duration timeout) {
  // The caller must be asked separately, since both limits end in the same DeadlineExceeded. With
  // a Timeout of 5 minutes and a live caller this gives 5 minutes; if the caller's own context has
  // ended too, it gives zero and the message names no limit.
  if (timeout > base::Duration::zero() && base::Is(cause, base::DeadlineExceeded()) &&
      !caller.Done()) {
    return timeout;
  }
  return base::Duration::zero();
}

// A zero timeout means the limit was not the runner's own, so the text leaves the duration out.
// The cause stays wrapped in each case.
base::Error interruptedCommandError(const base::Error& cause, base::Duration timeout) {
  if (base::Is(cause, base::Canceled())) return base::Error::Wrap("build command canceled", cause);
  if (base::Is(cause, base::DeadlineExceeded())) {
    if (timeout > base::Duration::zero()) {
      return base::Error::Wrap("build command timed out after " + base::FormatDuration(timeout),
                               cause);
    }
    return base::Error::Wrap("build command timed out", cause);
  }
  return base::Error::Wrap("build command interrupted", cause);
}

bool stdinIsTerminal() {
  return platform::term::IsTerminal(STDIN_FILENO);
}

// The last lines of a command's output, bounded in count and length.
class outputTail {
 public:
  void Add(std::string_view line) {
    std::string_view kept = base::text::TruncateRunes(line, kOutputTailLineRunes);
    std::string text(kept);
    // A shorter byte size is the sign of a cut. The mark comes on top of the rune limit, so a cut
    // line holds 300 runes and the ellipsis.
    if (kept.size() < line.size()) text += "…";
    lines_.push_back(std::move(text));
    if (lines_.size() > kOutputTailLines) {
      lines_.pop_front();
      ++omitted_;
    }
  }
  std::vector<std::string> Lines() const { return {lines_.begin(), lines_.end()}; }
  size_t Omitted() const { return omitted_; }

 private:
  std::deque<std::string> lines_;
  size_t omitted_ = 0;
};

// Without a tail, as in terminal mode, the payload's lines stay empty and its omitted count 0. The
// exit error supplies the text and is also attached as the cause.
base::Error ProcessFailure(const proc::ExitState& state, const outputTail* tail = nullptr) {
  base::Error exit = base::Error::Of(proc::ExitError{state, ""});
  CommandFailure failure{.text = "command failed: " + exit.text()};
  if (tail) {
    failure.OutputTail = tail->Lines();
    failure.OmittedLines = tail->Omitted();
  }
  return base::Error::Of(std::move(failure), exit);
}

}  // namespace

base::Result<std::vector<std::string>> environmentWithOverrides(
    const std::vector<std::string>& inherited,
    const std::map<std::string, std::string>& overrides) {
  if (overrides.empty()) return inherited;
  // All overrides are checked before any entry is built. A name "A=B" with value "c" would become
  // "A=B=c", which reads as A set to "B=c"; a NUL would end the entry early as a C string.
  for (const auto& [name, value] : overrides) {
    if (name.empty() || name.find('=') != std::string::npos ||
        name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
      return base::Error("invalid build environment override for " + base::Quote(name));
    }
  }
  std::vector<std::string> env;
  env.reserve(inherited.size() + overrides.size());
  for (const std::string& entry : inherited) {
    size_t eq = entry.find('=');
    // Dropping the inherited entry keeps one value per overridden name: "A=1" with override A to
    // "2" leaves only "A=2". An entry without "=" has no name to compare and is kept.
    if (eq != std::string::npos && overrides.count(entry.substr(0, eq)) > 0) continue;
    env.push_back(entry);
  }
  for (const auto& [name, value] : overrides)
    env.push_back(name + "=" + value);
  return env;
}

Runner::Runner(std::string workDir) : workDir_(std::move(workDir)) {}

base::Status Runner::Run(std::string_view command, const OutputFunc& onOutput) const {
  return RunContext(base::Background(), command, RunOptions{}, onOutput);
}

base::Status Runner::RunContext(const base::Context& ctx, std::string_view command,
                                const RunOptions& options, const OutputFunc& onOutput) const {
  if (options.Timeout < base::Duration::zero()) {
    return base::Error("build command timeout must not be negative");
  }
  // A context that has already ended starts no process. The zero says that the runner's own limit
  // has not begun to count.
  if (auto err = ctx.Err()) return interruptedCommandError(*err, base::Duration::zero());
  std::vector<std::string> env =
      TAMSO_TRY(environmentWithOverrides(CurrentEnvironment(), options.Environment));

  // ctx is kept beside run_ctx because the error text depends on which of the two ended.
  base::Context run_ctx = ctx;
  base::CancelFunc release;
  if (options.Timeout > base::Duration::zero()) {
    std::tie(run_ctx, release) = base::WithTimeout(ctx, options.Timeout);
  }
  // Releases the derived context on every return path below; without a timeout the function is
  // empty and nothing is called.
  struct Release {
    base::CancelFunc& fn;
    ~Release() {
      if (fn) fn();
    }
  } release_guard{release};

  auto interrupted = [&](const base::Error& cause) {
    return interruptedCommandError(cause, invocationTimeoutForError(ctx, cause, options.Timeout));
  };

  proc::Command cmd = proc::ShellCommand(std::string(command));
  cmd.env = std::move(env);
  cmd.dir = workDir_;

  if (Interactive && !FilterOutput && stdinIsTerminal()) {
    // The terminal belongs to the command: it stays in our process group so
    // that the terminal's own signals reach it, and only it is killed.
    cmd.stdin_from = proc::Input::Inherit();
    cmd.stdout_to = proc::Output::Inherit();
    cmd.stderr_to = proc::Output::Inherit();
    cmd.new_process_group = false;
    auto process = proc::Process::Start(cmd);
    if (!process.ok()) return base::Error::Wrap("failed to start command", process.error());
    auto state = process->Wait(run_ctx);
    // Interruption needs both an ended context and a failed wait. A command that still delivered
    // an exit state is judged by that state, even if the deadline passed meanwhile.
    if (auto err = run_ctx.Err(); err && !state.ok()) return interrupted(*err);
    if (!state.ok()) return base::Error::Wrap("command failed", state.error());
    if (!state->success()) return ProcessFailure(*state);
    return base::Ok();
  }

  // Both streams are served on this thread, one chunk at a time, so the
  // sink is never entered twice at once and each stream keeps its order.
  errorTail error_lines;
  outputTail tail;
  auto deliver = [&](std::string_view line) {
    // The tail takes the line ahead of the callback and filter tests, so a failure can show lines
    // the caller was never handed.
    tail.Add(line);
    if (!onOutput) return;
    if (!FilterOutput) {
      onOutput(line);
    } else if (auto shown = FilterBuildOutputLine(line)) {
      onOutput(*shown);
    }
  };
  auto stdout_line = [&](std::string_view line) { deliver(line); };
  auto stderr_line = [&](std::string_view line) {
    error_lines.Add(line);
    deliver(line);
  };
  lineScanner stdout_lines, stderr_lines;
  cmd.stdin_from = proc::Input::Null();
  cmd.stdout_to =
      proc::Output::Chunks([&](std::string_view chunk) { stdout_lines.Feed(chunk, stdout_line); });
  cmd.stderr_to =
      proc::Output::Chunks([&](std::string_view chunk) { stderr_lines.Feed(chunk, stderr_line); });

  auto process = proc::Process::Start(cmd);
  if (!process.ok()) return base::Error::Wrap("failed to start command", process.error());
  if (options.OnStart) options.OnStart(static_cast<int>(process->pgid()));
  // On the context's end the whole group is killed; its output is read to
  // the end either way.
  auto state = process->Wait(run_ctx);
  // Comes before any result is examined, so a group announced through OnStart is also reported as
  // ended after an interruption or a failed wait. OnEnd is not called when OnStart is unset.
  if (options.OnStart && options.OnEnd) options.OnEnd();
  // Both scanners are finished before the error text is joined and the tail copied, so that lines
  // handed over here are part of both.
  stdout_lines.Finish(stdout_line);
  stderr_lines.Finish(stderr_line);

  if (auto err = run_ctx.Err(); err && !state.ok()) return interrupted(*err);
  if (!state.ok()) return base::Error::Wrap("command failed", state.error());
  if (state->success()) return base::Ok();
  // Only standard error is searched. A recognised tool error replaces the general failure and
  // carries neither the exit state nor the output tail.
  if (auto tool = parseBuildToolError(error_lines.Joined(), command)) {
    return base::Error::Of(std::move(*tool));
  }
  return ProcessFailure(*state, &tail);
}

}  // namespace tamso::build
