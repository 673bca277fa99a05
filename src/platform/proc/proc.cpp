/*
 * Starts child processes with posix_spawn, feeds their input, collects their output and waits for
 * them under a context and a deadline. Start finds the program, builds its environment, plans its
 * descriptors and returns a Process that owns the State. Wait runs one poll loop that serves the
 * pipes, notices the exit and kills on cancellation or timeout. Streams of kind kPipe are left to
 * Read and ReadLine. State::reaped marks that the exit has been dealt with; until then, destroying
 * the Process kills the child.
 */
#include "platform/proc/proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "base/gotext.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace tamso::platform::proc {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kNotFoundReason = "executable file not found in $PATH";
constexpr const char* kDotReason = "cannot run executable found relative to current directory";
// After the group was killed, how long its output may still drain.
constexpr Duration kKilledDrain = 2s;
// Child polling interval where pidfd_open is unavailable.
constexpr Duration kReapPoll = 10ms;

// The not_found flag is what IsNotFound tests, so that callers need not compare the text.
base::Error ExecFailure(std::string name, std::string reason, bool not_found = false) {
  return base::Error::Of(ExecError{std::move(name), std::move(reason), not_found});
}

std::string LowerFirst(const char* desc) {
  std::string text(desc);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
  return text;
}

// Signal 9 gives "killed"; a number without a description gives "signal" and the number.
std::string SignalText(int sig) {
  const char* desc = ::sigdescr_np(sig);
  if (!desc) return "signal " + std::to_string(sig);
  return LowerFirst(desc);
}

// Checks that file is an executable regular file (Go's findExecutable).
Status FindExecutable(const std::string& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return fs::PathError("stat", file, errno);
  // Directories usually carry the execute bit and would pass the access check below.
  if (S_ISDIR(st.st_mode)) return base::Error(fs::ErrnoText(EISDIR));
  // AT_EACCESS checks with the effective user and group, as exec does; a plain access check would
  // use the real ones.
  if (::faccessat(AT_FDCWD, file.c_str(), X_OK, AT_EACCESS) != 0) {
    return base::Error(fs::ErrnoText(errno));
  }
  return base::Ok();
}

Status SetNonBlocking(int fd) {
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) != 0) {
    return fs::PathError("fcntl", "", errno);
  }
  return base::Ok();
}

// Returns the read end first. Close-on-exec keeps the ends out of children started elsewhere at
// the same moment; dup2 clears it on the copy meant for our child.
Result<std::pair<fs::Fd, fs::Fd>> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fs::PathError("pipe", "", errno);
  return std::make_pair(fs::Fd(fds[0]), fs::Fd(fds[1]));
}

bool HasNul(const std::string& s) {
  return s.find('\0') != std::string::npos;
}

// Starts from cmd.env, or from this process's environment when that is unset, and then applies the
// changes in order.
std::vector<std::string> BuildEnv(const Command& cmd) {
  std::vector<std::string> env;
  if (cmd.env) {
    env = *cmd.env;
  } else {
    for (char** e = environ; e && *e; ++e)
      env.emplace_back(*e);
  }
  for (const auto& [key, value] : cmd.env_changes) {
    // The "=" belongs to the prefix so that a change to PATH leaves PATHEXT alone.
    std::string prefix = key + "=";
    auto matches = [&](const std::string& entry) { return entry.starts_with(prefix); };
    // A change without a value removes the variable.
    if (!value) {
      std::erase_if(env, matches);
      continue;
    }
    std::string entry = prefix + *value;
    // Replaces the first entry and drops later duplicates: setting A to 9 in A=1, B=2, A=3 gives
    // A=9, B=2.
    auto it = std::find_if(env.begin(), env.end(), matches);
    if (it == env.end()) {
      env.push_back(std::move(entry));
    } else {
      *it = std::move(entry);
      env.erase(std::remove_if(std::next(it), env.end(), matches), env.end());
    }
  }
  return env;
}

// The pointers borrow from items, which must stay alive and unchanged while they are used. The
// closing null ends the array, as exec expects.
std::vector<char*> CStrings(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (auto& s : items)
    out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

ExitState DecodeStatus(int status) {
  ExitState st;
  if (WIFEXITED(status)) {
    st.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    st.signaled = true;
    st.signal = WTERMSIG(status);
    st.core_dumped = WCOREDUMP(status);
  }
  return st;
}

// Writes to a pipe without letting a closed reader raise SIGPIPE.
ssize_t WriteNoSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  // A SIGPIPE from write goes to the writing thread, so blocking it in this thread is enough and
  // leaves the others alone.
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  ssize_t n = ::write(fd, data, size);
  int err = errno;
  if (n < 0 && err == EPIPE) {
    struct timespec zero = {0, 0};
    // Takes the pending signal with a zero timeout; otherwise restoring the old mask below would
    // deliver it.
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The calls in between may have changed errno, and the callers test it after a failed write.
  errno = err;
  return n;
}

// An eventfd that a context's end writes to, so that poll wakes up.
class ContextWake {
 public:
  explicit ContextWake(const base::Context& ctx) {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return;
    fd_ = std::make_shared<fs::Fd>(fd);
    // The callback shares ownership of the descriptor, so a callback still running while this
    // object is destroyed cannot write to a closed or reused number.
    auto keep = fd_;
    stop_ = ctx.AfterFunc([keep] {
      uint64_t one = 1;
      (void)!::write(keep->get(), &one, sizeof one);
    });
  }
  ~ContextWake() {
    if (stop_) stop_();
  }
  int fd() const { return fd_ ? fd_->get() : -1; }

 private:
  std::shared_ptr<fs::Fd> fd_;
  std::function<void()> stop_;
};

// Turns a time limit into poll's timeout, where -1 means no limit. Rounding up makes 0.3 ms into
// 1, since a timeout of 0 would make the caller spin until the limit.
int PollMillis(std::optional<Clock::time_point> until) {
  if (!until) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
  if (left <= 0) return 0;
  // A cut-off timeout only wakes the caller early; its loop computes the rest again.
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// An empty value means no limit, so it never wins over a set one.
void EarliestOf(std::optional<Clock::time_point>& a, std::optional<Clock::time_point> b) {
  if (b && (!a || *b < *a)) a = b;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string ExitState::Text() const {
  // Exit code 2 reads "exit status 2"; death by signal 9 reads "signal: killed".
  std::string text =
      signaled ? "signal: " + SignalText(signal) : "exit status " + std::to_string(exit_code);
  if (core_dumped) text += " (core dumped)";
  return text;
}

std::string ExecError::Text() const {
  return "exec: " + base::Quote(name) + ": " + reason;
}

bool IsNotFound(const base::Error& err) {
  const ExecError* e = base::As<ExecError>(err);
  return e && e->not_found;
}

bool IsTimeout(const base::Error& err) {
  return base::Is(err, base::DeadlineExceeded());
}

Command MakeCommand(std::vector<std::string> argv) {
  Command cmd;
  cmd.argv = std::move(argv);
  return cmd;
}

// The text is a single argument that bash parses, so quoting, pipes and expansions in it take
// effect.
Command ShellCommand(std::string text) {
  return MakeCommand({"bash", "-c", std::move(text)});
}

// A name with a slash is checked as it stands and never searched for in PATH.
Result<std::string> LookPath(const std::string& file) {
  if (file.find('/') != std::string::npos) {
    if (auto st = FindExecutable(file); !st.ok()) return ExecFailure(file, st.error().text());
    return file;
  }
  if (file.empty()) return ExecFailure(file, kNotFoundReason, true);
  const char* path_env = ::getenv("PATH");
  std::string_view path = path_env ? path_env : "";
  size_t start = 0;
  // The bound is inclusive so that a trailing empty entry counts: "/bin:" yields "/bin" and then
  // "", which becomes ".". An unset PATH likewise yields one empty entry.
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    if (colon == std::string_view::npos) colon = path.size();
    std::string dir(path.substr(start, colon - start));
    start = colon + 1;
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + file;
    if (FindExecutable(candidate).ok()) {
      // A match in a relative directory ends the search with an error, so a program lying in the
      // current directory is not run by accident.
      if (candidate[0] != '/') return ExecFailure(file, kDotReason);
      return candidate;
    }
  }
  return ExecFailure(file, kNotFoundReason, true);
}

// ---------------------------------------------------------------------------
// Process

struct Process::State {
  struct Stream {
    // The parent's read end of the pipe; not valid for kNull, kInherit and kFd.
    fs::Fd fd;
    Output::Kind kind = Output::Kind::kNull;
    std::function<void(std::string_view)> callback;
    std::string captured;
    std::string pending;    // partial line (kLines) or unread buffer (ReadLine)
    size_t max_line = 0;    // kLines: 0 for no bound
    bool overlong = false;  // kLines: a line passed max_line; nothing more is delivered
    bool eof = false;

    // True for streams that Wait drains. A kPipe stream has a descriptor too, but its caller reads
    // it.
    bool served() const {
      return fd.valid() && (kind == Output::Kind::kCapture || kind == Output::Kind::kChunks ||
                            kind == Output::Kind::kLines);
    }
  };

  std::string name;
  pid_t pid = -1;
  bool own_group = true;
  // Not valid where the kernel offers no pidfd; Wait then checks for the exit at intervals.
  fs::Fd pidfd;
  bool reaped = false;
  ExitState exit;
  fs::Fd stdin_w;
  bool stdin_served = false;  // Input::Text written by Wait
  std::string stdin_text;
  size_t stdin_off = 0;
  Stream out, err;
  // Fixed by Start from the command's timeout; a timeout passed to Wait takes its place.
  std::optional<Clock::time_point> deadline;
  std::optional<Duration> terminate_grace;
  std::optional<Duration> wait_delay;

  // Reads what is available; at end of file (or a read error) the stream ends.
  void Drain(Stream& s) {
    char buf[65536];
    // Reads until the pipe is empty, which relies on the non-blocking mode set in Start; a
    // blocking descriptor would hang here.
    for (;;) {
      ssize_t n = ::read(s.fd.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        Finish(s);
        return;
      }
      Deliver(s, std::string_view(buf, static_cast<size_t>(n)));
    }
  }

  void Deliver(Stream& s, std::string_view chunk) {
    switch (s.kind) {
      case Output::Kind::kCapture:
        s.captured.append(chunk);
        break;
      case Output::Kind::kChunks:
        if (s.callback) s.callback(chunk);
        break;
      case Output::Kind::kLines: {
        if (s.overlong) break;
        // What was pending holds no line feed: only the new bytes are scanned.
        size_t scan = s.pending.size();
        s.pending.append(chunk);
        size_t start = 0;
        // With "ab" pending and "c\nd" arriving, the search starts at 2, finds the line feed at 3,
        // delivers "abc" and keeps "d".
        for (size_t nl; (nl = s.pending.find('\n', scan)) != std::string::npos;
             start = scan = nl + 1) {
          // A line of exactly max_line bytes is still delivered.
          if (s.max_line > 0 && nl - start > s.max_line) {
            endOverlong(s);
            return;
          }
          if (s.callback) s.callback(std::string_view(s.pending).substr(start, nl - start));
        }
        s.pending.erase(0, start);
        // The unfinished line is bounded as well, so a child that never sends a line feed cannot
        // grow the buffer without end.
        if (s.max_line > 0 && s.pending.size() > s.max_line) endOverlong(s);
        break;
      }
      default:
        break;
    }
  }

  // Swapping gives the memory back, which clear would not. Drain keeps reading and discarding
  // afterwards, so the child does not block on a full pipe.
  static void endOverlong(Stream& s) {
    s.overlong = true;
    std::string().swap(s.pending);
  }

  void Finish(Stream& s) {
    // A last line without a line feed is still delivered, unless the stream went over its limit.
    if (s.kind == Output::Kind::kLines && !s.overlong && !s.pending.empty() && s.callback) {
      s.callback(s.pending);
    }
    s.pending.clear();
    s.eof = true;
    s.fd.reset();
  }

  void FeedStdin() {
    while (stdin_w.valid() && stdin_off < stdin_text.size()) {
      ssize_t n = WriteNoSigpipe(stdin_w.get(), stdin_text.data() + stdin_off,
                                 stdin_text.size() - stdin_off);
      if (n < 0 && errno == EINTR) continue;
      // The pipe is full; Wait calls again once it is writable.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0) break;  // the child closed its input: the rest is dropped
      stdin_off += static_cast<size_t>(n);
    }
    // Closing gives the child its end of input, at once when the text is empty.
    stdin_w.reset();
  }

  // Signals the group; when it has none, or signalling the group fails, the
  // child alone.
  Status Signal(int sig) {
    if (own_group && KillGroup(pid, sig).ok()) return base::Ok();
    // A child that no longer exists counts as signalled.
    if (::kill(pid, sig) != 0 && errno != ESRCH) return fs::PathError("kill", "", errno);
    return base::Ok();
  }

  // Collects the exit status once and reports whether the child has ended. Later calls return true
  // without waitpid, as the pid may by then belong to another process.
  bool Reap(bool block) {
    if (reaped) return true;
    int status = 0;
    for (;;) {
      pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
      if (r < 0 && errno == EINTR) continue;
      // Happens only without blocking: the child is still running.
      if (r == 0) return false;
      if (r < 0) {
        // Someone else reaped it (SIGCHLD ignored): its status is lost.
        exit = ExitState{};
      } else {
        exit = DecodeStatus(status);
      }
      reaped = true;
      pidfd.reset();
      return true;
    }
  }
};

Process::Process(std::unique_ptr<State> state) : s_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // Takes over the old process so that its destructor kills and reaps the child; overwriting s_
    // alone would free the State and leave the child running.
    Process gone(std::move(*this));
    s_ = std::move(other.s_);
  }
  return *this;
}

// A child whose exit was not collected is killed and then waited for, so it leaves no zombie. A
// moved-from or released Process does nothing.
Process::~Process() {
  if (!s_ || s_->pid <= 0 || s_->reaped) return;
  (void)s_->Signal(SIGKILL);
  s_->Reap(true);
}

pid_t Process::pid() const {
  return s_ ? s_->pid : -1;
}
// Gives -1 while the input text is being fed, so a caller cannot mix its own bytes into it.
int Process::stdin_fd() const {
  return s_->stdin_served ? -1 : s_->stdin_w.get();
}

void Process::CloseStdin() {
  if (!s_->stdin_served) s_->stdin_w.reset();
}

// The pipe is blocking here, so the call waits while the child does not read. After an error, part
// of the data may already have been written.
Status Process::WriteStdin(std::string_view data) {
  if (s_->stdin_served || !s_->stdin_w.valid())
    return base::Error("write: stdin is not an open pipe");
  while (!data.empty()) {
    ssize_t n = WriteNoSigpipe(s_->stdin_w.get(), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fs::PathError("write", "", errno);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

const std::string& Process::stdout_text() const {
  return s_->out.captured;
}
const std::string& Process::stderr_text() const {
  return s_->err.captured;
}

Result<Process> Process::Start(const Command& cmd) {
  if (cmd.argv.empty()) return base::Error("exec: no command");
  for (const auto& a : cmd.argv) {
    // A NUL inside an argument would silently cut it short in the C string handed to the child.
    if (HasNul(a)) return ExecFailure(cmd.argv[0], fs::ErrnoText(EINVAL));
  }
  auto state = std::make_unique<State>();
  state->name = cmd.argv[0];
  std::string path = cmd.argv[0];
  // Searches this process's PATH, not one set through cmd.env or cmd.env_changes.
  if (path.find('/') == std::string::npos) path = TAMSO_TRY(LookPath(path));
  // Checked up front for an error that names the directory; posix_spawn returns a bare code that
  // does not tell which step failed.
  if (!cmd.dir.empty()) {
    struct stat st;
    if (::stat(cmd.dir.c_str(), &st) != 0) return fs::PathError("chdir", cmd.dir, errno);
    if (!S_ISDIR(st.st_mode)) return fs::PathError("chdir", cmd.dir, ENOTDIR);
  }
  std::vector<std::string> env = BuildEnv(cmd);
  for (const auto& e : env) {
    if (HasNul(e)) return ExecFailure(cmd.argv[0], fs::ErrnoText(EINVAL));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  struct Cleanup {
    posix_spawn_file_actions_t* a;
    posix_spawnattr_t* b;
    // Runs on the early returns below as well, where a pipe cannot be made.
    ~Cleanup() {
      posix_spawn_file_actions_destroy(a);
      posix_spawnattr_destroy(b);
    }
  } cleanup{&actions, &attr};

  // The child's ends; closed in the parent once it runs.
  std::vector<fs::Fd> child_ends;
  auto plan_dup = [&](int from, int to) { posix_spawn_file_actions_adddup2(&actions, from, to); };

  switch (cmd.stdin_from.kind) {
    case Input::Kind::kNull:
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      break;
    case Input::Kind::kInherit:
      break;
    case Input::Kind::kFd:
      plan_dup(cmd.stdin_from.fd, 0);
      break;
    case Input::Kind::kText:
    case Input::Kind::kPipe: {
      auto [r, w] = TAMSO_TRY(MakePipe());
      // A blocking write of a long text could deadlock: the child waits for its output to be read
      // while we wait for it to read its input.
      if (cmd.stdin_from.kind == Input::Kind::kText) TAMSO_TRY(SetNonBlocking(w.get()));
      plan_dup(r.get(), 0);
      child_ends.push_back(std::move(r));
      state->stdin_w = std::move(w);
      state->stdin_served = cmd.stdin_from.kind == Input::Kind::kText;
      state->stdin_text = cmd.stdin_from.text;
      break;
    }
  }
  auto plan_output = [&](const Output& o, int target, State::Stream& s) -> Status {
    s.kind = o.kind;
    s.callback = o.callback;
    s.max_line = o.max_line;
    switch (o.kind) {
      case Output::Kind::kNull:
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
        break;
      case Output::Kind::kInherit:
        break;
      case Output::Kind::kFd:
        plan_dup(o.fd, target);
        break;
      default: {
        auto [r, w] = TAMSO_TRY(MakePipe());
        // Only our read end becomes non-blocking. The write end is a separate open file, so the
        // child sees an ordinary blocking pipe.
        TAMSO_TRY(SetNonBlocking(r.get()));
        plan_dup(w.get(), target);
        child_ends.push_back(std::move(w));
        s.fd = std::move(r);
        break;
      }
    }
    return base::Ok();
  };
  TAMSO_TRY(plan_output(cmd.stdout_to, 1, state->out));
  TAMSO_TRY(plan_output(cmd.stderr_to, 2, state->err));
  // The actions run in the order they were added. The closefrom step must stay last, because the
  // dup2 steps copy from descriptors it closes.
  if (!cmd.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, cmd.dir.c_str());
  // Nothing but the three standard descriptors reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // Blocked and ignored signals would pass through exec, so the child starts with an empty mask
  // and default handling.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (cmd.new_process_group) flags |= POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&attr, flags);
  // Group 0 means a new group whose id is the child's pid, which is why Signal can pass pid to
  // KillGroup. Without the flag above the value has no effect.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  // exec takes pointers to non-const characters, so they point into a copy, not into the caller's
  // command.
  std::vector<std::string> argv = cmd.argv;
  std::vector<char*> c_argv = CStrings(argv);
  std::vector<char*> c_env = CStrings(env);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, c_argv.data(), c_env.data());
  // posix_spawn returns the error code and does not promise to set errno.
  if (rc != 0) return fs::PathError("fork/exec", path, rc);
  state->pid = pid;
  state->own_group = cmd.new_process_group;
  // While the parent holds a copy of an output pipe's write end, reading it would never reach end
  // of file.
  child_ends.clear();

  // A descriptor that polls readable when the child exits (Linux 5.3+);
  // without it the child is polled for.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) state->pidfd.reset(pidfd);
  // The timeout counts from the start of the child, not from the call to Wait.
  if (cmd.timeout) state->deadline = Clock::now() + *cmd.timeout;
  state->terminate_grace = cmd.terminate_grace;
  state->wait_delay = cmd.wait_delay;
  // Writes what the pipe takes now; the rest goes out in Wait.
  if (state->stdin_served) state->FeedStdin();
  return Process(std::move(state));
}

// Does not block, and an empty value means still running. It reads no output either, so a child
// stuck on a full captured pipe will not end through this call alone.
Result<std::optional<ExitState>> Process::TryWait() {
  if (s_->Reap(false)) return std::optional<ExitState>(s_->exit);
  return std::optional<ExitState>();
}

void Process::Release() {
  if (!s_) return;
  s_->stdin_w.reset();
  s_->out.fd.reset();
  s_->err.fd.reset();
  s_->pidfd.reset();
  // Makes the destructor skip the kill and the wait, so the child lives on.
  s_->reaped = true;
}

Status Process::Kill(int sig) {
  return s_->Signal(sig);
}

Result<ExitState> Process::Wait(const base::Context& ctx, std::optional<Duration> timeout) {
  State& s = *s_;
  std::optional<Clock::time_point> deadline = s.deadline;
  // Replaces the deadline from Start and counts from this call.
  if (timeout) deadline = Clock::now() + *timeout;
  ContextWake wake(ctx);

  std::optional<base::Error> reason;  // why we killed the group
  bool exited_first = false;          // the child had ended before that
  std::optional<Clock::time_point> escalate_at;
  std::optional<Clock::time_point> drain_until;

  for (;;) {
    if (s.reaped) {
      // A descendant that inherited an output pipe can hold it open after the child has ended, so
      // the exit alone does not finish the wait.
      bool pending = (s.out.served() && !s.out.eof) || (s.err.served() && !s.err.eof);
      if (!pending || (drain_until && Clock::now() >= *drain_until)) break;
    }
    // Entered until a reason is found, so the first signal is sent once. The context is asked
    // before the deadline and wins when both have ended.
    if (!reason) {
      if (auto err = ctx.Err()) {
        reason = base::Error::Wrap(s.name, *err);
      } else if (deadline && Clock::now() >= *deadline) {
        reason = base::Error::Wrap(s.name, base::DeadlineExceeded());
      }
      if (reason) {
        // If the child ended by itself and only its output was outstanding, the caller gets the
        // exit state and not the reason.
        exited_first = s.reaped;
        if (s.terminate_grace) {
          (void)s.Signal(SIGTERM);
          // SIGTERM gives the group time to clean up; SIGKILL follows when the grace period has
          // passed.
          escalate_at = Clock::now() + *s.terminate_grace;
        } else {
          (void)s.Signal(SIGKILL);
        }
        // The group's members may hold the pipes a little longer.
        if (s.reaped) drain_until = Clock::now() + kKilledDrain;
      }
    }
    if (escalate_at && Clock::now() >= *escalate_at) {
      (void)s.Signal(SIGKILL);
      escalate_at.reset();
    }

    std::vector<pollfd> fds;
    auto watch = [&](int fd, short events) {
      // Skips descriptors that do not exist, such as a missing pidfd.
      if (fd >= 0) fds.push_back(pollfd{fd, events, 0});
    };
    if (s.out.served() && !s.out.eof) watch(s.out.fd.get(), POLLIN);
    if (s.err.served() && !s.err.eof) watch(s.err.fd.get(), POLLIN);
    if (s.stdin_served && s.stdin_w.valid()) watch(s.stdin_w.get(), POLLOUT);
    if (!s.reaped) watch(s.pidfd.get(), POLLIN);
    // Nothing empties the eventfd, so watching it after cancellation would make poll return at
    // once each time. The deadline is left out below for the same reason.
    if (!reason) watch(wake.fd(), POLLIN);

    std::optional<Clock::time_point> until;
    if (!reason) EarliestOf(until, deadline);
    EarliestOf(until, escalate_at);
    EarliestOf(until, drain_until);
    if (!s.reaped && !s.pidfd.valid()) EarliestOf(until, Clock::now() + kReapPoll);

    int n = ::poll(fds.data(), fds.size(), PollMillis(until));
    // The Process still owns the child after this error, so its destructor will kill it.
    if (n < 0 && errno != EINTR) return fs::PathError("poll", "", errno);

    // The streams are tried whatever poll reported; they are non-blocking, so an idle one costs a
    // single failed call.
    if (s.stdin_served && s.stdin_w.valid()) s.FeedStdin();
    if (s.out.served() && !s.out.eof) s.Drain(s.out);
    if (s.err.served() && !s.err.eof) s.Drain(s.err);
    if (!s.reaped && s.Reap(false)) {
      // Closed stdin lets a child that waits for input on its descendants end.
      s.stdin_w.reset();
      // After a kill the drain is short. Otherwise it is wait_delay, or unlimited when that is
      // unset; the maximum is only a marker, as adding it to the current time would overflow.
      Duration drain = reason ? kKilledDrain : s.wait_delay.value_or(Duration::max());
      if (drain != Duration::max()) drain_until = Clock::now() + drain;
    }
  }
  // Streams still open after the drain period are abandoned.
  if (s.out.served() && !s.out.eof) s.Finish(s.out);
  if (s.err.served() && !s.err.eof) s.Finish(s.err);
  // A timeout or cancellation outranks the exit state, because the child's death was then our
  // doing.
  if (reason && !exited_first) return *reason;
  return s.exit;
}

Result<std::optional<std::string>> Process::Read(const base::Context& ctx, Stream which) {
  State::Stream& st = which == Stream::kStdout ? s_->out : s_->err;
  if (st.kind != Output::Kind::kPipe) return base::Error("read: stream is not a pipe");
  // Bytes left over by ReadLine come first, which keeps the stream in order when the two calls are
  // mixed.
  if (!st.pending.empty()) {
    std::string chunk = std::move(st.pending);
    st.pending.clear();
    return std::optional<std::string>(std::move(chunk));
  }
  // An empty value means end of stream, and further calls repeat it.
  if (st.eof || !st.fd.valid()) return std::optional<std::string>();
  ContextWake wake(ctx);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(st.fd.get(), buf, sizeof buf);
    if (n > 0) return std::optional<std::string>(std::string(buf, static_cast<size_t>(n)));
    if (n == 0) {
      st.eof = true;
      st.fd.reset();
      return std::optional<std::string>();
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fs::PathError("read", "", errno);
    // Asked only when no data is waiting, so output that has already arrived can still be read
    // after cancellation.
    if (auto err = ctx.Err()) return *err;
    pollfd fds[2] = {{st.fd.get(), POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    // Without an eventfd only the stream is polled, in steps of 50 ms, so that the context is
    // asked again.
    if (::poll(fds, wake.fd() >= 0 ? 2 : 1, wake.fd() >= 0 ? -1 : 50) < 0 && errno != EINTR) {
      return fs::PathError("poll", "", errno);
    }
  }
}

Result<std::optional<std::string>> Process::ReadLine(const base::Context& ctx, Stream which) {
  State::Stream& st = which == Stream::kStdout ? s_->out : s_->err;
  // Taken out before Read is called, which would otherwise hand the same bytes back.
  std::string line = std::move(st.pending);
  st.pending.clear();
  for (;;) {
    if (size_t nl = line.find('\n'); nl != std::string::npos) {
      // From "a\nb\nc" this returns "a" and keeps "b\nc" for the next call.
      st.pending = line.substr(nl + 1);
      line.resize(nl);
      return std::optional<std::string>(std::move(line));
    }
    auto chunk = Read(ctx, which);
    if (!chunk.ok()) {
      // The partial line is put back, so a call after a cancelled one loses nothing.
      st.pending = std::move(line);
      return std::move(chunk).error();
    }
    if (!*chunk) {
      // A last line without a line feed is returned first; the call after it reports the end.
      if (line.empty()) return std::optional<std::string>();
      return std::optional<std::string>(std::move(line));
    }
    line += **chunk;
  }
}

// ---------------------------------------------------------------------------

Result<RunResult> Run(const base::Context& ctx, const Command& cmd) {
  // Wait does not serve kPipe streams and the caller never sees the Process, so nobody could read
  // or write them.
  if (cmd.stdin_from.kind == Input::Kind::kPipe || cmd.stdout_to.kind == Output::Kind::kPipe ||
      cmd.stderr_to.kind == Output::Kind::kPipe) {
    return base::Error("exec: pipes need a started Process");
  }
  // Avoids starting a child only to kill it at once.
  if (auto err = ctx.Err()) return *err;
  Process p = TAMSO_TRY(Process::Start(cmd));
  ExitState st = TAMSO_TRY(p.Wait(ctx));
  RunResult r;
  r.exit_code = st.exit_code;
  r.signaled = st.signaled;
  r.signal = st.signal;
  r.stdout_text = p.stdout_text();
  r.stderr_text = p.stderr_text();
  return r;
}

Result<std::string> Git(const base::Context& ctx, const std::string& dir,
                        const std::vector<std::string>& args) {
  Command cmd = MakeCommand({"git"});
  if (!dir.empty()) cmd.Arg("-C").Arg(dir);
  for (const auto& a : args)
    cmd.Arg(a);
  // Counts from the start of git and applies alongside the context, whichever ends first.
  cmd.timeout = std::chrono::seconds(5);
  RunResult r = TAMSO_TRY(Run(ctx, cmd));
  // Any unsuccessful run becomes an ExitError that carries git's stderr.
  if (!r.success()) {
    ExitState st{r.exit_code, r.signaled, r.signal};
    return base::Error::Of(ExitError{st, r.stderr_text});
  }
  return std::move(r.stdout_text);
}

Status KillGroup(pid_t pgid, int sig) {
  // kill treats 0 as the caller's own group and -1 as every process it may signal, so a group id
  // of 0 or 1 must not get through.
  if (pgid <= 1) return fs::PathError("kill", "", EINVAL);
  if (::kill(-pgid, sig) != 0 && errno != ESRCH) return fs::PathError("kill", "", errno);
  return base::Ok();
}

bool IsAlive(pid_t pid) {
  if (pid <= 0) return false;
  // Signal 0 only tests for existence; EPERM still proves that the process exists.
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // A zombie has ended; only its exit status is left.
  auto stat = fs::ReadFileNoFollow("/proc/" + std::to_string(pid) + "/stat", 4096);
  // When the state cannot be read, the successful kill test stands.
  if (!stat.ok()) return true;
  // The command name is in parentheses and may itself contain one: in "42 (a) b) S 1" the last ")"
  // is the right one, and the state letter follows two places on.
  size_t paren = stat->rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat->size()) return true;
  char state = (*stat)[paren + 2];
  return state != 'Z' && state != 'X';
}

Result<std::string> ExecutablePath() {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return fs::PathError("readlink", "/proc/self/exe", errno);
  // readlink adds no terminator, so the length has to come from its result.
  std::string path(buf, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  // Linux adds this suffix when the running file was removed or replaced; without it the path
  // tells where the program was.
  if (path.size() > deleted.size() && path.ends_with(deleted)) {
    path.resize(path.size() - deleted.size());
  }
  return path;
}

bool ReaderGone(int fd) {
  pollfd p{fd, POLLOUT, 0};
  // A zero timeout only samples the state, so the call does not block.
  if (::poll(&p, 1, 0) < 0) return false;
  // A pipe without a reader reports an error, a socket whose peer closed a
  // hang-up; a terminal that hung up reports both, but that is a hang-up.
  struct stat st {};
  if ((p.revents & (POLLERR | POLLHUP)) == 0 || ::fstat(fd, &st) != 0) return false;
  if (S_ISFIFO(st.st_mode)) return (p.revents & POLLERR) != 0;
  return S_ISSOCK(st.st_mode);
}

}  // namespace tamso::platform::proc
