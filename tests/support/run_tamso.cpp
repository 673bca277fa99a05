/*
 * Starts a program as a child of the test process, on pipes or on a pseudo-terminal, feeds it
 * input and reports its output and how it ended. RunProgram covers a whole run, while PtySession
 * and PipeSession keep a child between calls, each with a reader thread that stores output under
 * mu_ and signals cv_. All of them go through PlaceChild and then Spawn. The end of a child is
 * first seen by Exited, which leaves it unreaped, so its pid and group stay valid for signals
 * until it is reaped.
 */
#include "support/run_tamso.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "support/cockpit_slot.h"
#include "support/fake_browser.h"
#include "support/json_capture.h"
#include "support/process_table.h"

extern char** environ;

namespace tamso::harness {

namespace {

using Clock = std::chrono::steady_clock;

// ---- children of this process ----

std::vector<ProcStat> OwnChildren() {
  // Zombies are included, unlike in LiveChildren, because KillAllChildren has to reap them too.
  std::vector<ProcStat> out;
  const pid_t self = getpid();
  for (const ProcStat& st : ProcessTable())
    if (st.ppid == self) out.push_back(st);
  return out;
}

// All are signalled before the first wait, so they end side by side and not one after the other.
void KillAllChildren() {
  for (const auto& c : OwnChildren())
    kill(c.pid, SIGKILL);
  for (const auto& c : OwnChildren())
    waitpid(c.pid, nullptr, 0);
}

// Orphans of the programs we start are handed to this process, so that none
// outlives the test: they are killed when it exits.
void AdoptOrphans() {
  static std::once_flag once;
  std::call_once(once, [] {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::atexit(KillAllChildren);
    // A child that exits before reading all of its input must not end the test.
    signal(SIGPIPE, SIG_IGN);
  });
}

// WNOWAIT leaves the ended child waitable, so KillGroup or Reap can still fetch its status. While
// it runs, WNOHANG makes waitid succeed with si_pid 0, which differs from pid.
bool Exited(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    // A child that was reaped already counts as ended, so a loop on this cannot run for ever.
    return errno == ECHILD;
  }
  return info.si_pid == pid;
}

// Kills what is left of a child's process group and reaps every member that is a
// child of this process (the leader, and orphans handed to us). Returns the
// leader's wait status.
int KillGroup(pid_t leader) {
  // A negative pid addresses the whole group. Spawn makes each child the leader of its own session
  // or group, so the child's pid is also the group's id.
  kill(-leader, SIGKILL);
  int leader_status = 0;
  bool leader_reaped = false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(500);
  while (true) {
    int status = 0;
    // Returns 0 while members remain but none has ended yet, and -1 when no child of this process
    // is left in the group. An orphan's pid is neither, so the loop goes on at once.
    pid_t r = waitpid(-leader, &status, WNOHANG);
    if (r == leader) {
      leader_status = status;
      leader_reaped = true;
    } else if (r == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else if (r <= 0) {
      break;
    }
  }
  // The loop may stop at its deadline before the leader was reaped; this wait blocks until it is,
  // so the status returned is the leader's.
  if (!leader_reaped) waitpid(leader, &leader_status, 0);
  return leader_status;
}

// Exit status 3 gives exit_code 3 and leaves signal alone; a child killed by SIGKILL gives
// exit_code -1 and signal 9.
void Decode(int status, RunResult& result) {
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exit_code = -1;
    result.signal = WTERMSIG(status);
  }
}

// ---- spawning ----

std::string ResolveProgram(const std::string& program, const std::string& path) {
  if (program.find('/') != std::string::npos) return program;
  size_t start = 0;
  // The comparison includes the end, so an empty last field is seen: "/bin:" yields "/bin" and
  // then "", which stands for the current directory.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // Not found: the bare name goes to posix_spawn, which does no PATH search of its own and takes
  // it as a path.
  return program;
}

// The descriptors belong to the receiver, who must close them. A start on pipes sets out, err and
// perhaps in; one on a terminal sets master alone. When posix_spawn fails, pid is -1 but the
// descriptors are still open.
struct Spawned {
  pid_t pid = -1;
  int in = -1;  // pipe to the child's stdin (or -1)
  int out = -1;
  int err = -1;
  int master = -1;  // pseudo-terminal
  int error = 0;    // errno of a failed start
};

// posix_spawn rather than fork: it does not copy this (large, sanitized) process's
// page tables, which makes starting a child several times cheaper.
Spawned Spawn(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const std::string& cwd, bool pty,
              int rows, int cols, bool stdin_pipe) {
  if (StartsDevLoop(args)) RequireCockpitSlot(args);
  AdoptOrphans();
  Spawned s;
  // The program is looked up in the PATH the child will get, not in that of this process.
  auto path_it = env.find("PATH");
  const std::string exe = ResolveProgram(program, path_it == env.end() ? "" : path_it->second);

  std::vector<std::string> argv_store{program};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  // The pointers are taken once argv_store is complete; adding to it later could move the strings
  // away from under them.
  std::vector<char*> argv;
  for (auto& a : argv_store)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store;
  for (const auto& [k, v] : env)
    env_store.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_store)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Ignored signals stay ignored across an exec, and AdoptOrphans ignores SIGPIPE here. Without
  // this reset the child would inherit that.
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;

  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  std::string slave_name;
  if (pty) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    s.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[256];
    if (s.master < 0 || grantpt(s.master) != 0 || unlockpt(s.master) != 0 ||
        ptsname_r(s.master, name, sizeof(name)) != 0) {
      s.error = errno;
      if (s.master >= 0) close(s.master);
      s.master = -1;
      posix_spawn_file_actions_destroy(&actions);
      posix_spawnattr_destroy(&attr);
      return s;
    }
    slave_name = name;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    // Set before the child starts, so that its first look at the size finds these rows and
    // columns.
    ioctl(s.master, TIOCSWINSZ, &ws);
    // A new session whose first terminal opened becomes its controlling terminal.
    flags |= POSIX_SPAWN_SETSID;
    posix_spawn_file_actions_addopen(&actions, 0, slave_name.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
  } else {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group with the child's own pid as its id, which kill(-pid) relies on.
    posix_spawnattr_setpgroup(&attr, 0);
    if (stdin_pipe) {
      // O_CLOEXEC keeps these ends out of other children, where a copy would hold the pipe open
      // and delay its end. The copies that dup2 makes in the child lose the flag.
      pipe2(in_pipe, O_CLOEXEC);
      posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    pipe2(out_pipe, O_CLOEXEC);
    pipe2(err_pipe, O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  }
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // File actions run in the order they were added, so this must follow the dup2 calls, whose
  // sources are among the descriptors it closes.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child has its own copies. If this process kept the write ends, its reads would never meet
  // the end of the output.
  for (int fd : {in_pipe[0], out_pipe[1], err_pipe[1]}) {
    if (fd >= 0) close(fd);
  }
  s.in = in_pipe[1];
  s.out = out_pipe[0];
  s.err = err_pipe[0];
  if (rc != 0) {
    // posix_spawn returns the error number, so errno is not used here.
    s.error = rc;
    return s;
  }
  s.pid = pid;
  return s;
}

void WriteStubBrowser(const TempDir& bin) {
  // These scripts succeed without doing anything, so a program that opens a page by one of these
  // names starts no real browser.
  for (const char* name : {"xdg-open", "x-www-browser", "www-browser"}) {
    bin.Write(name, "#!/bin/sh\nexit 0\n", 0755);
  }
}

// Where a child runs: a HOME of its own unless the options name one, the
// directory of the stub browser (or of the options' browser) first on PATH,
// the environment over both, and the working directory.
struct ChildPlace {
  // home and bin are null where the options bring their own. Whoever runs the child keeps them
  // until the run is over, as env and cwd may name their paths.
  std::unique_ptr<TempDir> home;
  std::unique_ptr<TempDir> bin;
  std::map<std::string, std::string> env;
  std::string cwd;
};

ChildPlace PlaceChild(const RunOptions& options) {
  ChildPlace place;
  if (options.home.empty()) place.home = std::make_unique<TempDir>("tamso-home-");
  const std::string home_path = place.home ? place.home->path() : options.home;
  std::string bin_dir;
  if (options.browser) {
    bin_dir = options.browser->bin_dir();
  } else {
    place.bin = std::make_unique<TempDir>("tamso-bin-");
    WriteStubBrowser(*place.bin);
    bin_dir = place.bin->path();
  }
  place.env = ChildEnvironment(options, home_path, bin_dir);
  // With neither home nor cwd in the options, the child starts in the fresh home made for it.
  place.cwd = options.cwd.empty() ? home_path : options.cwd;
  return place;
}

// Waits for the child to end, killing its process group once the deadline has
// passed; true when it had to.
bool AwaitExit(pid_t pid, Clock::time_point deadline) {
  bool killed = false;
  // The loop goes on after the kill until the child has ended, so on return it can be reaped. The
  // flag makes the group get the signal once.
  while (!Exited(pid)) {
    if (Clock::now() > deadline && !killed) {
      killed = true;
      kill(-pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return killed;
}

// Reaps an ended child and returns its wait status: with what is left of its
// group killed, or alone where its helpers are to outlive it.
int Reap(pid_t pid, bool keep_detached) {
  if (!keep_detached) return KillGroup(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Writes all of bytes to fd, or as much as it takes before an error.
void WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  // A negative fd writes nothing. The sessions' descriptors block, so there this call lasts until
  // the child has made room for all the bytes.
  while (fd >= 0 && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    }
  }
}

// One loop serves input, output and errors together. Writing all the input first could hang: a
// child whose output pipe is full stops reading its input.
RunResult RunOnPipes(const std::string& program, const RunOptions& options) {
  const ChildPlace place = PlaceChild(options);
  RunResult result;
  Spawned child = Spawn(program, options.args, place.env, place.cwd, /*pty=*/false, 0, 0,
                        options.stdin_data.has_value());
  if (child.pid < 0) {
    for (int fd : {child.in, child.out, child.err}) {
      if (fd >= 0) close(fd);
    }
    // The failed start is reported as a result, with the exit status a shell gives for a command
    // it cannot find.
    result.exit_code = 127;
    result.err = "cannot run " + program + ": " + std::strerror(child.error);
    return result;
  }
  for (int fd : {child.in, child.out, child.err}) {
    // Non-blocking, so that drain can read until nothing is left and a write to a full pipe
    // returns at once.
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  std::string input = options.stdin_data.value_or("");
  size_t written = 0;
  int in_fd = child.in;
  // Given but empty input closes the pipe, so the child reads an end of file at once.
  if (in_fd >= 0 && input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  int out_fd = child.out, err_fd = child.err;
  const auto deadline = Clock::now() + options.timeout;
  std::optional<Clock::time_point> exited_at;
  bool group_killed = false;
  int status = 0;
  char buf[65536];

  // Closing at the end sets the caller's fd to -1, which takes it out of the next poll and counts
  // as done below. An interrupted read is left for the next round.
  auto drain = [&](int& fd, std::string& into) {
    while (fd >= 0) {
      ssize_t n = read(fd, buf, sizeof(buf));
      if (n > 0) {
        into.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(fd);
        fd = -1;
      } else {
        break;
      }
    }
  };

  while (true) {
    pollfd fds[3];
    int count = 0;
    if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    if (count > 0) {
      // The short limit keeps the checks for exit and timeout below running while the child is
      // silent.
      poll(fds, static_cast<nfds_t>(count), 5);
    } else {
      // A child may close both outputs and run on; without a descriptor to poll, this keeps the
      // loop from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    drain(out_fd, result.out);
    drain(err_fd, result.err);
    if (in_fd >= 0) {
      ssize_t n = write(in_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A child that closed its input makes the write fail with EPIPE, as SIGPIPE is ignored; the
      // rest of the input is then dropped.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
    if (!exited_at && Exited(child.pid)) exited_at = Clock::now();
    // The loop does not stop here: it still collects what the child had written and waits to see
    // it end.
    if (!exited_at && Clock::now() > deadline && !result.timed_out) {
      result.timed_out = true;
      kill(-child.pid, SIGKILL);
    }
    if (exited_at) {
      const bool pipes_done = out_fd < 0 && err_fd < 0;
      const auto since = Clock::now() - *exited_at;
      // Helpers left in the group may hold the pipes; give them a moment, then stop them.
      if (!group_killed && !options.keep_detached &&
          (pipes_done || since > std::chrono::milliseconds(200))) {
        status = KillGroup(child.pid);
        group_killed = true;
      }
      // A helper holding stdout is killed with its group after 200 ms, which normally closes the
      // pipe. The 500 ms limit covers holders that survive, such as helpers kept by keep_detached
      // or processes that left the group.
      if (pipes_done || since > std::chrono::milliseconds(500)) break;
    }
  }
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) close(fd);
  }
  // Reached without a group kill only under keep_detached: the child alone is reaped and its
  // helpers run on.
  if (!group_killed) waitpid(child.pid, &status, 0);
  Decode(status, result);
  return result;
}

}  // namespace

std::string TamsoBinary() {
  return TAMSO_BINARY_PATH;
}

// Built in layers, each of which may override the one before: the kept variables, the fixed
// settings, options.env, and last options.unset, which removes a name even if options.env sets it.
std::map<std::string, std::string> ChildEnvironment(const RunOptions& options,
                                                    const std::string& home,
                                                    const std::string& bin_dir) {
  static const char* kKept[] = {"PATH",
                                "LANG",
                                "LANGUAGE",
                                "TZ",
                                "USER",
                                "LOGNAME",
                                "SHELL",
                                "TMPDIR",
                                "ASAN_OPTIONS",
                                "UBSAN_OPTIONS",
                                "LSAN_OPTIONS",
                                "ASAN_SYMBOLIZER_PATH",
                                "LLVM_SYMBOLIZER_PATH"};
  std::map<std::string, std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name(entry.substr(0, eq));
    // Besides the listed names, each variable that starts with LC_ is kept; anything else from the
    // test's own environment is dropped.
    bool keep = name.rfind("LC_", 0) == 0;
    for (const char* k : kKept)
      keep = keep || name == k;
    if (keep) env[name] = std::string(entry.substr(eq + 1));
  }
  const std::string path = env.count("PATH") ? env["PATH"] : "/usr/local/bin:/usr/bin:/bin";
  env["PATH"] = bin_dir.empty() ? path : bin_dir + ":" + path;
  env["HOME"] = home;
  // Without a service both URLs name a loopback port, so requests to them stay on this machine.
  const std::string service = options.service ? options.service->url() : "http://127.0.0.1:9";
  env["TAMSO_BACKEND_URL"] = service;
  env["TAMSO_APP_URL"] = service;
  for (const char* proxy :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    env[proxy] = "http://127.0.0.1:9";
  }
  env["TAMSO_TELEMETRY_DISABLED"] = "1";
  env["TAMSO_NO_UPDATE_NOTIFIER"] = "1";
  env["GIT_CONFIG_NOSYSTEM"] = "1";
  if (options.pty) env["TERM"] = "xterm-256color";
  // Helper programs (the SDK client) store their captures beside the test's.
  if (const std::string dir = CaptureDir(); !dir.empty()) {
    env[kCaptureDirVariable] = dir;
    env[kCaptureTestVariable] = CurrentTestName();
  }
  for (const auto& [k, v] : options.env)
    env[k] = v;
  for (const auto& k : options.unset)
    env.erase(k);
  return env;
}

std::string RunResult::Describe() const {
  std::ostringstream out;
  if (timed_out) out << "timed out; ";
  if (signal != 0) {
    out << "killed by signal " << signal;
  } else {
    out << "exit status " << exit_code;
  }
  // this->out is the captured text; the bare name is the local stream.
  out << "\n--- stdout ---\n" << this->out << "\n--- stderr ---\n" << err << "\n";
  if (!screen.empty()) out << "--- screen ---\n" << screen << "\n";
  return out.str();
}

RunOptions WithDefaults(RunOptions run, const RunOptions& defaults) {
  // rows, cols and timeout have no empty state, so a value equal to that of a fresh RunOptions
  // counts as not given, even if the run set it on purpose.
  const RunOptions blank;
  // The defaults come first: defaults {"--a"} and run {"b"} give "--a b".
  run.args.insert(run.args.begin(), defaults.args.begin(), defaults.args.end());
  std::vector<std::string> unset;
  for (const std::string& name : defaults.unset) {
    // Unsetting happens after setting, so a default unset of LANG would erase a LANG=C of the run.
    // Names that the run sets are therefore left out.
    if (!run.env.count(name)) unset.push_back(name);
  }
  unset.insert(unset.end(), run.unset.begin(), run.unset.end());
  run.unset = std::move(unset);
  run.env.insert(defaults.env.begin(), defaults.env.end());  // keeps the run's own
  if (run.service == nullptr) run.service = defaults.service;
  if (run.browser == nullptr) run.browser = defaults.browser;
  if (run.home.empty()) run.home = defaults.home;
  if (run.cwd.empty()) run.cwd = defaults.cwd;
  if (!run.stdin_data) run.stdin_data = defaults.stdin_data;
  if (run.timeout == blank.timeout) run.timeout = defaults.timeout;
  // Either side can switch this on, and a run cannot switch a default off; the same holds for pty.
  run.keep_detached = run.keep_detached || defaults.keep_detached;
  run.pty = run.pty || defaults.pty;
  if (run.rows == blank.rows) run.rows = defaults.rows;
  if (run.cols == blank.cols) run.cols = defaults.cols;
  if (run.steps.empty()) run.steps = defaults.steps;
  return run;
}

RunResult RunTamso(const RunOptions& options) {
  return RunProgram(TamsoBinary(), options);
}

RunResult RunProgram(const std::string& program, const RunOptions& options) {
  RunResult result;
  if (!options.pty) {
    result = RunOnPipes(program, options);
  } else {
    PtySession session(program, options);
    for (const auto& step : options.steps) {
      // A text that does not appear ends the steps, and Wait below still reports the output and
      // screen reached so far.
      if (!step.wait_for.empty() && !session.WaitForText(step.wait_for)) break;
      session.Send(step.send);
    }
    result = session.Wait();
  }
  if (program == TamsoBinary()) CaptureProgramOutput(options.args, result.out, result.exit_code);
  return result;
}

// ---- ChildSession ----

bool ChildSession::exited() {
  // reaped_ is asked first, as after reaping the pid may belong to another process.
  return reaped_ || Exited(pid_);
}

std::pair<std::map<std::string, std::string>, std::string> ChildSession::Place() {
  ChildPlace place = PlaceChild(options_);
  // The session takes over the folders, so they last beyond this call, as long as the child needs
  // them.
  home_ = std::move(place.home);
  bin_ = std::move(place.bin);
  return {std::move(place.env), std::move(place.cwd)};
}

// Unlike Reap, this ignores keep_detached: a child that nobody waited for goes with its whole
// group. After a Reap it does nothing.
void ChildSession::KillUnreaped() {
  if (reaped_) return;
  KillGroup(pid_);
  reaped_ = true;
}

bool ChildSession::AwaitExit(std::optional<std::chrono::milliseconds> timeout) {
  // The qualifier picks the free function, as the bare name would find this method. The time
  // counts from this call, not from the start of the child.
  return harness::AwaitExit(pid_, Clock::now() + timeout.value_or(options_.timeout));
}

void ChildSession::Reap() {
  wait_status_ = harness::Reap(pid_, options_.keep_detached);
  reaped_ = true;
}

// ---- PtySession ----

PtySession::PtySession(const std::string& program, RunOptions options)
    : ChildSession(std::move(options)), screen_(options_.rows, options_.cols) {
  // Set before Place, because ChildEnvironment adds TERM only when pty is set.
  options_.pty = true;
  const auto [env, cwd] = Place();
  Spawned child =
      Spawn(program, options_.args, env, cwd, /*pty=*/true, options_.rows, options_.cols, false);
  if (child.pid < 0) {
    // The destructor does not run when the constructor throws, so the terminal is closed here.
    if (child.master >= 0) close(child.master);
    throw std::runtime_error("cannot run " + program +
                             " on a terminal: " + std::strerror(child.error));
  }
  pid_ = child.pid;
  master_ = child.master;
  // The reader runs before the first input is sent, so output is drained while Send may block.
  reader_ = std::thread([this] { ReadLoop(); });
  if (options_.stdin_data) Send(*options_.stdin_data);
}

PtySession::~PtySession() {
  // The order matters: kill the child, stop and join the reader, then close master_, which
  // ReadLoop uses without a lock.
  KillUnreaped();
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) close(master_);
}

void PtySession::ReadLoop() {
  char buf[8192];
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    // The 20 ms limit lets the loop see stop_ while the terminal is silent.
    if (poll(&p, 1, 20) <= 0) continue;
    ssize_t n = read(master_, buf, sizeof(buf));
    if (n > 0) {
      std::string replies;
      {
        std::lock_guard lock(mu_);
        output_.append(buf, static_cast<size_t>(n));
        screen_.Feed(std::string_view(buf, static_cast<size_t>(n)));
        replies = screen_.TakeReplies();
      }
      cv_.notify_all();
      // Written after mu_ is released, so a write that blocks does not hold up the threads that
      // look at the screen.
      if (!replies.empty()) (void)!write(master_, replies.data(), replies.size());
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      {
        std::lock_guard lock(mu_);
        // On Linux a read from the master fails with EIO once no process holds the other side, so
        // that error marks the end too.
        eof_ = true;
      }
      cv_.notify_all();
      return;
    }
  }
}

void PtySession::Send(std::string_view keys) {
  if (master_ >= 0) WriteAll(master_, keys);
}

// Closing the master hangs up the terminal for the child. The reader is joined first, so it cannot
// read a closed descriptor. As it no longer runs, eof_ is set here; otherwise Wait would sit out
// its limits.
void PtySession::Hangup() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) close(master_);
  master_ = -1;
  {
    std::lock_guard lock(mu_);
    eof_ = true;
  }
  cv_.notify_all();
}

void PtySession::Resize(int rows, int cols) {
  {
    // The model changes before the child is told, so what it redraws for the new size meets a
    // screen of that size.
    std::lock_guard lock(mu_);
    screen_.Resize(rows, cols);
  }
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);
}

bool PtySession::WaitFor(const std::function<bool(const VtScreen&)>& pred,
                         std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // pred runs with mu_ held, so it must not call Screen, Output or Snapshot, which lock it again.
  // It is tested at once and after each piece of output; the end of the output does not cut the
  // wait short.
  return cv_.wait_for(lock, timeout, [&] { return pred(screen_); });
}

bool PtySession::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor([&](const VtScreen& s) { return s.Contains(text); }, timeout);
}

std::string PtySession::Screen() const {
  std::lock_guard lock(mu_);
  return screen_.Text();
}

VtScreen PtySession::Snapshot() const {
  std::lock_guard lock(mu_);
  return screen_;
}

std::string PtySession::Output() const {
  std::lock_guard lock(mu_);
  return output_;
}

RunResult PtySession::Wait(std::optional<std::chrono::milliseconds> timeout) {
  RunResult result;
  // A later call skips this and reports the stored status again, with timed_out false.
  if (!reaped_) {
    result.timed_out = AwaitExit(timeout);
    {
      std::unique_lock lock(mu_);
      // Gives the terminal a moment to end by itself. Reap then kills helpers that may hold it,
      // unless keep_detached is set, and the second wait collects the last output.
      cv_.wait_for(lock, std::chrono::milliseconds(200), [&] { return eof_; });
    }
    Reap();
    {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, std::chrono::milliseconds(300), [&] { return eof_; });
    }
  }
  Decode(wait_status_, result);
  std::lock_guard lock(mu_);
  result.out = output_;
  result.screen = screen_.Text();
  return result;
}

// ---- PipeSession ----

PipeSession::PipeSession(const std::string& program, RunOptions options)
    : ChildSession(std::move(options)) {
  options_.pty = false;
  const auto [env, cwd] = Place();
  Spawned child = Spawn(program, options_.args, env, cwd, /*pty=*/false, 0, 0, true);
  if (child.pid < 0) {
    for (int fd : {child.in, child.out, child.err}) {
      if (fd >= 0) close(fd);
    }
    throw std::runtime_error("cannot run " + program + ": " + std::strerror(child.error));
  }
  pid_ = child.pid;
  in_ = child.in;
  out_ = child.out;
  err_ = child.err;
  // CloseOutput writes a byte into this pipe to wake the reader from its poll.
  if (pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe: " + std::string(strerror(errno)));
  reader_ = std::thread([this] { ReadLoop(); });
  if (options_.stdin_data) Send(*options_.stdin_data);
}

PipeSession::~PipeSession() {
  KillUnreaped();
  CloseInput();
  CloseOutput();
  // Joined before wake_ is closed, since the reader polls its read end.
  if (reader_.joinable()) reader_.join();
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

// Once the session runs, this thread alone closes out_ and err_, so neither can be closed while it
// is being read.
void PipeSession::ReadLoop() {
  char buf[8192];
  for (;;) {
    // poll skips entries whose fd is -1, so an output that has ended needs no special case.
    pollfd p[3] = {{wake_[0], POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    {
      std::lock_guard lock(mu_);
      if (out_ < 0 && err_ < 0) break;
      p[1].fd = out_;
      p[2].fd = err_;
    }
    if (poll(p, 3, 100) < 0 && errno != EINTR) break;
    if (p[0].revents != 0) break;  // CloseOutput
    for (int i : {1, 2}) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      ssize_t n = read(p[i].fd, buf, sizeof(buf));
      std::lock_guard lock(mu_);
      if (n > 0) {
        (i == 1 ? out_text_ : err_text_).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(p[i].fd);
        (i == 1 ? out_ : err_) = -1;
      }
    }
    cv_.notify_all();
  }
  std::lock_guard lock(mu_);
  // After a wake-up the outputs may still be open; closing them makes the child's next write to
  // them fail.
  for (int* fd : {&out_, &err_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  reading_ = false;
  cv_.notify_all();
}

void PipeSession::Send(std::string_view bytes) {
  WriteAll(in_, bytes);
}

void PipeSession::CloseInput() {
  // The child reads an end of file once it has taken what was sent; a later Send finds -1 and
  // writes nothing.
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void PipeSession::CloseOutput() {
  (void)!write(wake_[1], "x", 1);
  std::unique_lock lock(mu_);
  // Returns once the reader has closed both outputs. If it had finished before, reading_ is
  // already false and this passes at once.
  cv_.wait(lock, [&] { return !reading_; });
}

std::string PipeSession::Out() const {
  std::lock_guard lock(mu_);
  return out_text_;
}

std::string PipeSession::Err() const {
  std::lock_guard lock(mu_);
  return err_text_;
}

RunResult PipeSession::Wait(std::optional<std::chrono::milliseconds> timeout) {
  RunResult result;
  if (!reaped_) {
    result.timed_out = AwaitExit(timeout);
    // Before the wait for the pipes: killing the group closes the ends its helpers hold. With
    // keep_detached they may stay open, so the wait below has a limit.
    Reap();
    std::unique_lock lock(mu_);
    // What the program wrote before it ended.
    cv_.wait_for(lock, std::chrono::milliseconds(300), [&] { return out_ < 0 && err_ < 0; });
  }
  Decode(wait_status_, result);
  std::lock_guard lock(mu_);
  result.out = out_text_;
  result.err = err_text_;
  return result;
}

}  // namespace tamso::harness
