/*
 * Runs a project's script before a device session and turns its standard output into key and value
 * pairs. Run drives everything: it has resolveScriptPath pin the script to a file inside the git
 * worktree, starts it with a time limit, and lets one streamReader per output stream empty the
 * pipes while it waits. Only after a successful exit and a fully closed output does parseValues
 * see the captured text. Failures found on the way go through fail or runFailure, so they carry
 * the runner's Error payload. The reader's thread and Run share a limitedWriter without a lock, so
 * the thread must be joined before its content is read.
 */
#include "beforesession/runner.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "platform/proc/proc.h"

namespace tamso::beforesession {

namespace stdfs = std::filesystem;

namespace {

base::Error fail(std::string reason) {
  return base::Error::Of(Error{std::move(reason)});
}

// Matches names of 1 to 128 characters that don't start with a digit: "API_URL" passes, "2ND" and
// "MY-KEY" don't. Being static, the pattern is compiled once, on first use.
const re2::RE2& launchEnvKeyPattern() {
  static const re2::RE2 pattern("^[A-Za-z_][A-Za-z0-9_]{0,127}$");
  return pattern;
}

// One output stream of the program read into its capped sink on a task of
// its own, until end of file or until abandoned.
class streamReader {
 public:
  // Takes ownership of fd, the read end of a pipe. The thread starts in the body, when all members
  // that loop() touches already exist.
  explicit streamReader(int fd) : fd_(fd), sink_(maxCapturedOutputBytes) {
    thread_ = std::thread([this] { loop(); });
  }
  // The join must come before the close: a thread still polling could otherwise use a descriptor
  // number that the process has since given to something else. Because loop() polls for at most 50
  // ms at a time, it notices the flag soon.
  ~streamReader() {
    abandon_.store(true);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  // Waits until the stream closed; false when the limit passed first.
  bool WaitClosed(base::Duration limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    // End of stream is tested before the clock, so a stream that has already closed gives true
    // even with no time left.
    while (!eof_.load()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Valid once the reader has stopped.
  const limitedWriter& sink() {
    // Ends the reading for good, so call it after WaitClosed gave true, or the tail of the output
    // may be missing. The join makes the thread's writes to sink_ visible here.
    abandon_.store(true);
    if (thread_.joinable()) thread_.join();
    return sink_;
  }

 private:
  void loop() {
    char buf[65536];
    while (!abandon_.load()) {
      pollfd p{fd_, POLLIN, 0};
      // The short timeout lets the loop look at abandon_ even when the program prints nothing; a
      // blocking read would hold up the destructor for as long as someone keeps the pipe open.
      int ready = ::poll(&p, 1, 50);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) continue;
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // Zero means that every write end is closed. Other read errors end the loop the same way.
      if (n <= 0) break;
      sink_.Write(std::string_view(buf, static_cast<size_t>(n)));
    }
    eof_.store(true);
  }

  int fd_;
  limitedWriter sink_;
  std::atomic<bool> abandon_{false};
  std::atomic<bool> eof_{false};
  std::thread thread_;
};

// The message of a failed run: the caller's end first, then the time limit,
// then the exit status; anything else could not be run.
base::Error runFailure(const base::Context& runCtx, const base::Context& parentCtx,
                       std::string_view script,
                       const std::optional<platform::proc::ExitState>& state) {
  std::string quoted = base::Quote(script);
  // Must come before the check of runCtx, which derives from this context and so ends along with
  // it; the other way round, a deadline of the caller would be reported as the script's own
  // timeout.
  if (parentCtx.Done()) return fail(fmt::format("session.before_script {} was cancelled", quoted));
  if (runCtx.Err() && base::Is(*runCtx.Err(), base::DeadlineExceeded())) {
    return fail(fmt::format("session.before_script {} timed out", quoted));
  }
  if (state && !state->success()) {
    // A program killed by a signal has no exit code of its own and is shown as -1.
    return fail(fmt::format("session.before_script {} failed (exit {})", quoted,
                            state->signaled ? -1 : state->exit_code));
  }
  return fail(fmt::format("session.before_script {} could not be run", quoted));
}

}  // namespace

size_t limitedWriter::Write(std::string_view data) {
  if (data.empty()) return 0;
  // Data beyond the room is dropped but still reported as taken, so the reader goes on emptying
  // the pipe and the program never blocks on a full one. With room 5, "abc" and then "defg" store
  // "abcde", set truncated_ and return 3 and 4. Filling the room exactly doesn't set the flag.
  if (remaining_ == 0) {
    truncated_ = true;
    return data.size();
  }
  size_t take = std::min(remaining_, data.size());
  if (take < data.size()) truncated_ = true;
  buf_.append(data.substr(0, take));
  remaining_ -= take;
  return data.size();
}

std::string gitWorktreeRoot(const std::string& dir) {
  stdfs::path current(dir);
  for (;;) {
    std::error_code ec;
    // Looks at the entry itself without following it, so a folder, a plain file (as linked
    // worktrees have) or a dangling link named .git all count.
    if (stdfs::exists(stdfs::symlink_status(current / ".git", ec))) return current.string();
    stdfs::path parent = current.parent_path();
    // The top of the path is its own parent, and a relative path runs out into an empty one; both
    // end the climb.
    if (parent == current || parent.empty()) return dir;
    current = parent;
  }
}

base::Result<std::string> resolveScriptPath(const std::string& projectRoot,
                                            std::string_view script) {
  std::string name(base::text::TrimSpace(script));
  std::string quoted = base::Quote(name);
  stdfs::path path(name);
  // Relative names start at projectRoot, though the limit is the whole worktree: with the project
  // in /repo/app, "../tools/x.sh" is accepted as /repo/tools/x.sh.
  if (path.is_relative()) path = stdfs::path(projectRoot) / path;
  std::error_code ec;
  stdfs::path root = stdfs::canonical(projectRoot, ec);
  if (ec) return fail("session.before_script could not resolve the repository root");
  std::string containment = gitWorktreeRoot(root.string());
  // Resolves links and ".." before the containment test, so a link inside the repository is judged
  // by where it leads.
  stdfs::path resolved = stdfs::canonical(path, ec);
  if (ec)
    return fail(fmt::format("session.before_script {} was not found in the repository", quoted));
  std::string text = resolved.string();
  std::string prefix = containment;
  // The closing slash keeps siblings apart: for /repo the prefix is "/repo/", which
  // /repository/x.sh doesn't match.
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  if (text != containment && !text.starts_with(prefix)) {
    return fail(fmt::format("session.before_script {} resolves outside the repository", quoted));
  }
  struct stat st {};
  if (::stat(text.c_str(), &st) != 0) {
    return fail(fmt::format("session.before_script {} was not found in the repository", quoted));
  }
  if (!S_ISREG(st.st_mode)) {
    return fail(fmt::format("session.before_script {} is not a regular file", quoted));
  }
  return text;
}

base::Result<std::optional<std::map<std::string, std::string>>> parseValues(
    std::string_view output, std::string_view script) {
  std::string quoted = base::Quote(base::text::TrimSpace(script));
  std::map<std::string, std::string> values;
  size_t start = 0;
  // A last line without a newline is still parsed; start then moves to size + 1, which ends the
  // loop. "A=1\nnote\nB=x=y\n" gives A as "1" and B as "x=y", since the split is at the first '=';
  // "note" and the empty rest have no '=' and are skipped.
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    std::string_view line =
        output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? output.size() + 1 : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    // Lines whose left side isn't a valid name are treated as ordinary log text, not as errors.
    // Spaces aren't trimmed, so "A =1" is skipped too.
    if (!re2::RE2::FullMatch(key, launchEnvKeyPattern())) continue;
    std::string_view value = line.substr(eq + 1);
    if (value.empty()) {
      return fail(
          fmt::format("session.before_script {} printed {} with an empty value", quoted, key));
    }
    if (values.count(std::string(key))) {
      return fail(fmt::format("session.before_script {} printed {} more than once", quoted, key));
    }
    values.emplace(std::string(key), std::string(value));
  }
  if (values.empty()) return std::optional<std::map<std::string, std::string>>();
  return std::optional<std::map<std::string, std::string>>(std::move(values));
}

base::Duration effectiveTimeout(const std::optional<config::AuthoredBeforeScript>& cfg) {
  // Zero and negative settings fall back to the default, just like a missing one.
  if (cfg && cfg->TimeoutSeconds && *cfg->TimeoutSeconds > 0) {
    return std::chrono::seconds(*cfg->TimeoutSeconds);
  }
  return defaultRunTimeout;
}

base::Result<Result> Run(const base::Context& ctx, const std::string& repoRoot,
                         const std::optional<config::AuthoredBeforeScript>& cfg) {
  std::string script = cfg && cfg->ScriptPath ? base::text::Trimmed(*cfg->ScriptPath) : "";
  if (script.empty()) return Result{};
  std::string quoted = base::Quote(script);
  std::string program = TAMSO_TRY(resolveScriptPath(repoRoot, script));

  auto timed = base::WithTimeout(ctx, effectiveTimeout(cfg));
  const base::Context& runCtx = timed.first;
  base::CancelFunc& release = timed.second;
  auto failure = [&](const std::optional<platform::proc::ExitState>& state) {
    return runFailure(runCtx, ctx, script, state);
  };

  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return failure(std::nullopt);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return failure(std::nullopt);
  }
  // Both readers run before the program starts, so it can't stall on a full pipe. Standard error
  // is emptied for that reason, though its text isn't used in the result.
  streamReader out(outPipe[0]);
  streamReader err(errPipe[0]);

  platform::proc::Command cmd = platform::proc::MakeCommand({program});
  cmd.dir = repoRoot;
  cmd.stdin_from = platform::proc::Input::Null();
  cmd.stdout_to = platform::proc::Output::ToFd(outPipe[1]);
  cmd.stderr_to = platform::proc::Output::ToFd(errPipe[1]);
  cmd.new_process_group = true;
  // The parent's copies of the write ends are closed right after this call, whether it worked or
  // not; while one stayed open, the readers would never see end of file.
  base::Result<platform::proc::Process> started = platform::proc::Process::Start(cmd);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (!started.ok()) {
    // The message is built before release(), because runFailure reads the state of runCtx and
    // release() cancels that context.
    base::Error f = failure(std::nullopt);
    release();
    return f;
  }
  base::Result<platform::proc::ExitState> waited = started->Wait(runCtx);
  // A background child that inherited a pipe can hold it open after the script exits, so each wait
  // has a limit. The result is only used further down, so that a timeout or a bad exit status is
  // reported first.
  bool drained = out.WaitClosed(outputDrainGrace) && err.WaitClosed(outputDrainGrace);
  if (!waited.ok()) {
    base::Error f = failure(std::nullopt);
    release();
    return f;
  }
  if (!waited->success()) {
    base::Error f = failure(*waited);
    release();
    return f;
  }
  release();
  // The script succeeded, but its output may be incomplete, so nothing is parsed from it.
  if (!drained) return fail(fmt::format("session.before_script {} could not be run", quoted));
  const limitedWriter& captured = out.sink();
  if (captured.truncated()) {
    return fail(fmt::format("session.before_script {} produced more than 1MiB of stdout", quoted));
  }
  Result result;
  result.Values = TAMSO_TRY(parseValues(captured.buf(), script));
  return result;
}

}  // namespace tamso::beforesession
