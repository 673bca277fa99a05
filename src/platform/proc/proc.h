// Child processes: spawn with argv, environment, working directory and pipes,
// each child in a process group of its own; wait with a timeout or a context,
// killing the whole group when either ends; liveness by pid; our own path.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/fs/fs.h"

namespace tamso::platform::proc {

using base::Duration;
using base::Result;
using base::Status;

// Where a child's standard input comes from.
struct Input {
  enum class Kind { kNull, kInherit, kText, kFd, kPipe };
  Kind kind = Kind::kNull;
  std::string text;
  int fd = -1;

  static Input Null() { return {}; }
  static Input Inherit() { return {Kind::kInherit}; }
  // The text is written to the child, then its input is closed.
  static Input Text(std::string text) { return {Kind::kText, std::move(text)}; }
  // A descriptor of the caller's (not taken over).
  static Input FromFd(int fd) { return {Kind::kFd, "", fd}; }
  // A pipe the caller writes through Process::stdin_fd (Process only).
  static Input Pipe() { return {Kind::kPipe}; }
};

// Where a child's standard output or error goes.
struct Output {
  enum class Kind { kNull, kInherit, kCapture, kFd, kChunks, kLines, kPipe };
  Kind kind = Kind::kCapture;
  int fd = -1;
  std::function<void(std::string_view)> callback;
  // kLines: a line longer than this ends the stream's reader (no line after
  // it is delivered; the rest is read and dropped, so the child never blocks).
  size_t max_line = 0;

  static constexpr size_t kMaxLine = 64 * 1024;

  static Output Null() { return {Kind::kNull}; }
  static Output Inherit() { return {Kind::kInherit}; }
  // Collected into RunResult / ExitState text.
  static Output Capture() { return {Kind::kCapture}; }
  // A descriptor of the caller's (not taken over).
  static Output ToFd(int fd) { return {Kind::kFd, fd}; }
  // Each chunk as it is read, on the waiting thread.
  static Output Chunks(std::function<void(std::string_view)> fn) {
    return {Kind::kChunks, -1, std::move(fn)};
  }
  // Each line without its "\n", on the waiting thread; a last line without a
  // newline is delivered at the end. A line longer than max_line ends the
  // delivery.
  static Output Lines(std::function<void(std::string_view)> fn, size_t max_line = kMaxLine) {
    return {Kind::kLines, -1, std::move(fn), max_line};
  }
  // A pipe the caller reads through Process::Read (Process only).
  static Output Pipe() { return {Kind::kPipe}; }
};

struct Command {
  // argv[0] is the program: a name without "/" is looked up on PATH
  // (LookPath), any other is used as it is (relative to dir).
  std::vector<std::string> argv;
  // Full replacement of the environment ("KEY=value" entries); the parent's
  // environment when absent.
  std::optional<std::vector<std::string>> env;
  // Changes applied on top, in order: a value sets KEY, nothing removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env_changes;
  // Working directory; the parent's when empty.
  std::string dir;
  Input stdin_from = Input::Null();
  Output stdout_to = Output::Capture();
  Output stderr_to = Output::Capture();
  // Bound on the whole run; the group is killed when it passes.
  std::optional<Duration> timeout;
  // On timeout or cancel: SIGTERM to the group, then SIGKILL after this
  // grace period. Absent: SIGKILL at once.
  std::optional<Duration> terminate_grace;
  // After the child has exited, how long to keep reading output that its
  // descendants still hold open. Absent: until they close it.
  std::optional<Duration> wait_delay;
  // Start the child in a process group of its own, which a timeout, a
  // cancellation or Kill ends as a whole. Without one the child stays in our
  // group (and so in the terminal's foreground with its signals), and those
  // reach only the child itself.
  bool new_process_group = true;

  Command& Arg(std::string a) {
    argv.push_back(std::move(a));
    return *this;
  }
  Command& SetEnv(std::string key, std::string value) {
    env_changes.emplace_back(std::move(key), std::move(value));
    return *this;
  }
  Command& UnsetEnv(std::string key) {
    env_changes.emplace_back(std::move(key), std::nullopt);
    return *this;
  }
};

// A command for a program and its arguments.
Command MakeCommand(std::vector<std::string> argv);
// A user's command line run by the shell: bash -c text.
Command ShellCommand(std::string text);

// How a child ended, with the texts of captured streams.
struct ExitState {
  int exit_code = -1;  // -1 when killed by a signal
  bool signaled = false;
  int signal = 0;
  bool core_dumped = false;

  bool success() const { return !signaled && exit_code == 0; }
  // Go's *exec.ExitError text: "exit status 2", "signal: killed".
  std::string Text() const;
};

struct RunResult {
  int exit_code = -1;
  bool signaled = false;
  int signal = 0;
  std::string stdout_text;
  std::string stderr_text;

  bool success() const { return !signaled && exit_code == 0; }
};

// The payload of a child that ran but did not succeed (Go's *exec.ExitError).
struct ExitError {
  ExitState state;
  std::string stderr_text;
  std::string Text() const { return state.Text(); }
};

// A program that could not be found or started (Go's *exec.Error):
// `exec: "name": executable file not found in $PATH`.
struct ExecError {
  std::string name;
  std::string reason;
  bool not_found = false;
  std::string Text() const;
};
// True for an ExecError whose program was not found on PATH.
bool IsNotFound(const base::Error& err);
// True when the run ended because its timeout or context deadline passed.
bool IsTimeout(const base::Error& err);

// Go's exec.LookPath: a name without "/" is searched in the directories of
// PATH (an empty entry is "."); a result relative to the current directory is
// refused. A name with "/" is checked as it is.
Result<std::string> LookPath(const std::string& file);

// A started child. Destroying a Process that was not waited for kills its
// group and reaps it.
class Process {
 public:
  // Starts cmd; streams with kCapture, kChunks, kLines and kText are served
  // by Wait.
  static Result<Process> Start(const Command& cmd);

  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const;
  // The process group id (equal to pid when it has a group of its own).
  pid_t pgid() const { return pid(); }

  // The writing end of an Input::Pipe stdin, or -1. CloseStdin ends it.
  int stdin_fd() const;
  // Writes all of data to an Input::Pipe stdin; a child that closed its input
  // gives EPIPE (never SIGPIPE).
  Status WriteStdin(std::string_view data);
  void CloseStdin();

  enum class Stream { kStdout, kStderr };
  // The next chunk from an Output::Pipe stream; nothing at end of file; the
  // context's error when it ends first.
  Result<std::optional<std::string>> Read(const base::Context& ctx, Stream stream);
  // The next line (without "\n") from an Output::Pipe stream; nothing at end
  // of file (a last line without "\n" comes first).
  Result<std::optional<std::string>> ReadLine(const base::Context& ctx, Stream stream);

  // Waits for the child to exit while serving its streams. When the context
  // ends or the timeout (the command's, if none is given) passes, the whole
  // group is killed and reaped and the error returned: the context's error,
  // or one that wraps base::DeadlineExceeded() for the timeout.
  Result<ExitState> Wait(const base::Context& ctx = base::Background(),
                         std::optional<Duration> timeout = std::nullopt);
  // Whether it has exited (reaped), without blocking.
  Result<std::optional<ExitState>> TryWait();

  // Signals the whole group (SIGKILL by default), or the child alone when it
  // has no group of its own. An exited group is fine.
  Status Kill(int sig = SIGKILL);

  // Lets the child run on without waiting for it or killing it: the handle
  // forgets it (its streams are closed) and it outlives this process.
  void Release();

  // Captured texts (kCapture streams), complete after Wait.
  const std::string& stdout_text() const;
  const std::string& stderr_text() const;

 private:
  struct State;
  explicit Process(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// Runs cmd to its end. A child that ran is a result whatever its exit code;
// errors are failures to start it, its timeout (IsTimeout) and the end of the
// context (its error). The group is killed on either.
Result<RunResult> Run(const base::Context& ctx, const Command& cmd);

// Runs "git -C dir args..." with stdin from /dev/null and a 5-second bound;
// its standard output on exit status 0. A non-zero exit is an ExitError
// carrying git's standard error; a timeout satisfies IsTimeout.
Result<std::string> Git(const base::Context& ctx, const std::string& dir,
                        const std::vector<std::string>& args);

// Sends sig to the process group pgid; a group that is gone is fine.
Status KillGroup(pid_t pgid, int sig);
// Whether pid names a live process (zombies are not live).
bool IsAlive(pid_t pid);
// Whether fd is the writing end of a pipe whose reading end has closed, or a
// socket whose peer has, so that nothing written to it is read any more (a
// terminal that hung up is not: that is a hang-up).
bool ReaderGone(int fd);
// The running program's own path (/proc/self/exe).
Result<std::string> ExecutablePath();

}  // namespace tamso::platform::proc
