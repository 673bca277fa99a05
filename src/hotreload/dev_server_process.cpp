/*
 * Runs one dev-server child at a time and decides when it is usable, failed or gone. Start
 * launches the child and waits on several sources at once: the exit watcher, the stderr reader,
 * the ready notifier, a time limit and the caller's context. The watcher and the health poller are
 * detached threads that share Core and never touch the DevServerProcess itself. Start holds
 * Core::mu until it returns, so Stop, IsReady and the setters block meanwhile, and ending the
 * caller's context is the way to cut a start short. After readiness the watcher turns an unplanned
 * exit into a RuntimeFailure.
 */
#include "hotreload/dev_server_process.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "base/url.h"
#include "hotreload/expo_server.h"
#include "platform/http/http.h"
#include "platform/net/port_check.h"
#include "platform/proc/proc.h"

// POSIX leaves the declaration of environ to the program; currentEnviron reads it.
extern char** environ;

namespace tamso::hotreload {
namespace proc = platform::proc;

namespace {

// A line of exactly 65536 bytes still passes; one byte more makes the reader of that stream drop
// it and all that follows.
constexpr size_t kMaxLine = 64 * 1024;
constexpr std::string_view kNodeDownload = "https://nodejs.org/";

// Matched as substrings without regard to case, so a line with a prefix or a trailing URL still
// counts.
const std::vector<std::string_view> metroReadyIndicators = {
    "Metro waiting on", "Logs for your project", "Starting Metro", "Metro Bundler ready",
    "Development server running"};

std::string PortInUseText(int port) {
  return fmt::format(
      "port {0} is already in use. Stop the existing process or use --port to specify a "
      "different port\n\nTo kill the process using port {0}, run:\n  lsof -ti :{0} | xargs kill "
      "-9\n\nOr specify a different port:\n  tamso dev --port 8082",
      port);
}

// stat follows the symbolic links that npm puts in .bin. The regular-file test is needed because a
// searchable directory also passes X_OK.
bool IsExecutable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// One signal that reaches the ready queue once.
struct readyNotifier {
  base::Chan<bool> ch{1};
  std::atomic<bool> fired{false};
  void Signal() {
    // A log line and the health poller may signal at the same moment; the exchange lets one of
    // them send. The flag stays true after the queue is read, which the stderr reader relies on.
    if (!fired.exchange(true)) ch.TrySend(true);
  }
};
std::shared_ptr<readyNotifier> newReadyNotifier() {
  return std::make_shared<readyNotifier>();
}

// The tree of a child started in its own process group.
void killProcessGroup(pid_t pid) {
  (void)proc::KillGroup(pid, SIGTERM);
}
void forceKillProcessGroup(pid_t pid) {
  (void)proc::KillGroup(pid, SIGKILL);
}

// A transport failure and a status other than 200 both mean "not yet"; the poller simply tries
// again.
bool checkHealth(const base::Context& ctx, const platform::http::Client& client, int port) {
  auto resp = client.Do(
      ctx, platform::http::Request{.url = fmt::format("http://127.0.0.1:{}/status", port)});
  return resp.ok() && resp->status == 200;
}

// The stdout reader: each line to the callback, ready lines to the notifier,
// and for Expo the hot-module-reload events.
std::function<void(std::string_view)> streamStdout(DevServerOutputCallback callback,
                                                   std::shared_ptr<readyNotifier> ready,
                                                   bool classify) {
  // Held by pointer because std::function may be copied, and the copies must share one flag.
  auto over = std::make_shared<bool>(false);
  return [callback, ready, classify, over](std::string_view raw) {
    if (*over) return;
    if (raw.size() > kMaxLine) {
      *over = true;
      return;
    }
    std::string line(raw);
    // Lines that end in CR LF would otherwise keep the CR and show it in the output.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (callback) callback(DevServerOutput{"stdout", line});
    if (isMetroReadyIndicator(line)) ready->Signal();
    // The raw line has already gone out as "stdout"; a recognised event is sent in addition, as a
    // second "hmr" record.
    if (classify && callback) {
      std::string event = classifyHMREvent(line);
      if (!event.empty()) callback(DevServerOutput{"hmr", event});
    }
  };
}

}  // namespace

// Tries the directory, then each parent. For /a/b it looks under /a/b, /a and /, then stops,
// because the parent of the root is the root itself. An empty work_dir means the current
// directory.
bool ProjectHasTool(const std::string& work_dir, const std::string& tool) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(work_dir.empty() ? "." : work_dir, ec);
  if (ec) return false;
  for (;;) {
    if (IsExecutable((dir / "node_modules" / ".bin" / tool).string())) return true;
    auto parent = dir.parent_path();
    if (parent == dir || parent.empty()) return false;
    dir = parent;
  }
}

struct DevServerProcess::Core {
  // Offers a failure without waiting; dropped when the queue is full.
  friend void emitFailure(Core& core, RuntimeFailure failure) {
    core.failureCh.TrySend(std::move(failure));
  }
  // Guards the fields down to processDone, except failureCh, which is used without it by Failures.
  std::mutex mu;
  bool ready = false;
  bool stopping = false;
  std::string proxyURL;
  DevServerOutputCallback outputCallback;
  DevServerProcessCallback processCallback;
  bool debugMode = false;
  base::Chan<RuntimeFailure> failureCh{4};
  // The current child.
  pid_t pid = 0;
  // Counts the children started, so that the watcher of an earlier child can tell that its run is
  // no longer the current one.
  uint64_t generation = 0;
  base::CancelFunc cancel;
  std::shared_ptr<base::Chan<Status>> processDone;
  // Tasks still running, so destruction waits for them.
  std::mutex tasks_mu;
  std::condition_variable tasks_cv;
  int tasks = 0;

  void TaskStarted() {
    std::lock_guard lock(tasks_mu);
    ++tasks;
  }
  void TaskEnded() {
    std::lock_guard lock(tasks_mu);
    // Notified under the lock, so the waiting destructor cannot miss the change to zero.
    if (--tasks == 0) tasks_cv.notify_all();
  }
};

// A port of zero or less selects the default, 8081.
DevServerProcess::DevServerProcess(DevServerProfile profile, std::string work_dir, int port)
    : Port(port > 0 ? port : kDefaultDevServerPort),
      WorkDir(std::move(work_dir)),
      profile_(std::move(profile)),
      core_(std::make_shared<Core>()) {}

DevServerProcess::~DevServerProcess() {
  (void)Stop();
  // The detached threads may still be running after Stop; waiting here means that no output
  // callback or health request of theirs is left behind when the owner goes on.
  std::unique_lock lock(core_->tasks_mu);
  core_->tasks_cv.wait(lock, [&] { return core_->tasks == 0; });
}

// Takes effect at the next Start, which builds the child's environment from it.
void DevServerProcess::SetProxyURL(std::string_view url) {
  std::lock_guard lock(core_->mu);
  core_->proxyURL = std::string(url);
}
// Start takes a copy for its readers, so a change does not reach a child that is already running.
void DevServerProcess::SetOutputCallback(DevServerOutputCallback cb) {
  std::lock_guard lock(core_->mu);
  core_->outputCallback = std::move(cb);
}
void DevServerProcess::SetProcessCallback(DevServerProcessCallback cb) {
  std::lock_guard lock(core_->mu);
  core_->processCallback = std::move(cb);
}
void DevServerProcess::SetDebugMode(bool on) {
  std::lock_guard lock(core_->mu);
  core_->debugMode = on;
}
bool DevServerProcess::IsReady() {
  std::lock_guard lock(core_->mu);
  return core_->ready;
}
base::Chan<RuntimeFailure>& DevServerProcess::Failures() {
  return core_->failureCh;
}

Status DevServerProcess::Stop() {
  std::lock_guard lock(core_->mu);
  stopLocked();
  return {};
}

// The caller must hold mu. With no child it just resets the flags, so a repeated stop does no
// harm.
void DevServerProcess::stopLocked() {
  Core& c = *core_;
  c.ready = false;
  // Set before the signals: the watcher takes mu after the exit and must find it true, or a wanted
  // stop would be reported as a failure.
  c.stopping = true;
  if (c.cancel) {
    c.cancel();
    c.cancel = nullptr;
  }
  if (c.pid > 0) {
    killProcessGroup(c.pid);
    bool exited = false;
    if (c.processDone) {
      // The watcher sends to processDone without taking mu, so this wait can succeed while mu is
      // held. With the default timings it lasts at most 2 s.
      auto [wait, stop] = base::WithTimeout(base::Background(), Timings.StopGrace);
      auto got = c.processDone->Recv(wait);
      stop();
      exited = got.ok() && got->has_value();
    }
    // Whatever of the tree outlived the direct child goes too.
    forceKillProcessGroup(c.pid);
    // No exit was seen within the grace time, so the killed tree gets a moment to disappear before
    // the caller goes on, perhaps to reuse the port.
    if (!exited) std::this_thread::sleep_for(Timings.ForcePause);
  }
  c.pid = 0;
  c.processDone.reset();
}

// Returns success once a ready signal wins. On any failure after the launch, the child's group is
// killed and the pid is back at 0 before the error is returned.
Status DevServerProcess::Start(const base::Context& ctx) {
  std::shared_ptr<Core> core = core_;
  std::lock_guard lock(core->mu);
  DevServerOutputCallback callback = core->outputCallback;

  // These three checks come before anything is created, so their early returns have nothing to
  // undo.
  if (!proc::LookPath("npx").ok()) {
    return base::Error("npx not found. Install Node.js: " + std::string(kNodeDownload));
  }
  if (!ProjectHasTool(WorkDir, profile_.Tool)) {
    return base::Error(fmt::format(
        "{0} is not installed in this project (no node_modules/.bin/{0} in {1} or its parent "
        "directories); install the project's dependencies first, for example with npm install",
        profile_.Tool, WorkDir));
  }
  if (!platform::net::CanListen(Port)) return base::Error(PortInUseText(Port));

  // Named, not a structured binding, so that lambdas may capture them.
  auto cancellable = base::WithCancel(ctx);
  // Derived from the caller's context: the run ends with either that context or cancel, also after
  // Start has returned.
  base::Context run_ctx = cancellable.first;
  base::CancelFunc cancel = cancellable.second;

  auto ready = newReadyNotifier();
  // One slot each, filled with TrySend, so a thread never blocks when Start has already stopped
  // listening.
  auto errors = std::make_shared<base::Chan<base::Error>>(1);
  auto done = std::make_shared<base::Chan<Status>>(1);
  const bool classify = profile_.ClassifyHMR;
  const std::string fatal_prefix = profile_.FatalPrefix;

  // "--no": npx never downloads a package; the project's own tool runs.
  std::vector<std::string> argv = {"npx", "--no"};
  for (auto& a : Args(core->debugMode))
    argv.push_back(std::move(a));
  proc::Command cmd = proc::MakeCommand(std::move(argv));
  cmd.dir = WorkDir;
  cmd.env = Environment(core->proxyURL);
  cmd.new_process_group = true;  // so that the whole tree can be ended
  cmd.terminate_grace = Timings.StopGrace;
  cmd.wait_delay = std::chrono::seconds(1);
  cmd.stdout_to = proc::Output::Lines(streamStdout(callback, ready, classify));
  auto err_over = std::make_shared<bool>(false);
  cmd.stderr_to =
      proc::Output::Lines([callback, errors, ready, fatal_prefix, err_over](std::string_view raw) {
        if (*err_over) return;
        if (raw.size() > kMaxLine) {
          *err_over = true;
          return;
        }
        std::string line(raw);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (callback) callback(DevServerOutput{"stderr", line});
        // After readiness a fatal line is only output: the start has
        // succeeded even when the starter has not woken up to it yet.
        if (isMetroFatalError(line) && !ready->fired.load()) {
          errors->TrySend(base::Error(fatal_prefix + ": " + line));
          *err_over = true;
        }
      });

  // The run of an earlier child that died on its own ends with it.
  if (core->cancel) core->cancel();
  if (core->pid > 0) (void)proc::KillGroup(core->pid, SIGKILL);
  core->cancel = nullptr;
  core->pid = 0;
  auto started = proc::Process::Start(cmd);
  if (!started.ok()) {
    cancel();
    return base::Error::Wrap(profile_.StartFailure, started.error());
  }
  proc::Process child = std::move(started).value();

  // Cleared only once a new child exists; an earlier stop had set it.
  core->stopping = false;
  core->pid = child.pid();
  // Runs with mu held, so the callback must not call a method of this object that locks it.
  if (core->processCallback) core->processCallback(core->pid);
  core->cancel = cancel;
  core->processDone = done;
  const uint64_t generation = ++core->generation;
  const std::string name = profile_.Name;
  const std::string unexpected = profile_.UnexpectedExit;
  const int port = Port;

  // Exit watcher; it also serves the output readers above.
  core->TaskStarted();
  // The thread owns the child and takes copies of the name, text and port, because it must not
  // depend on the DevServerProcess.
  std::thread([core, child = std::move(child), run_ctx, done, generation, name, unexpected,
               port]() mutable {
    auto waited = child.Wait(run_ctx);
    std::optional<base::Error> exit_err;
    // An exit with code 0 leaves exit_err empty, but it still counts as an exit: early before
    // readiness, unexpected after it.
    if (!waited.ok()) {
      exit_err = waited.error();
    } else if (!waited->success()) {
      exit_err = base::Error::Of(proc::ExitError{*waited, ""});
    }
    // Must come before mu is locked. Start and stopLocked hold mu while they wait for this
    // message, so the other order would leave them waiting until their time limit.
    done->TrySend(exit_err ? Status(*exit_err) : Status());
    {
      std::lock_guard lock(core->mu);
      // Reports only a death nobody asked for: the server was ready, no stop is under way, no
      // newer child has replaced this one and the run was not cancelled.
      if (core->ready && !core->stopping && core->generation == generation && !run_ctx.Done()) {
        RuntimeFailure failure;
        failure.Kind = std::string(kFailureLocalDevServerDown);
        failure.Provider = name;
        failure.Port = port;
        failure.Detail = exit_err ? unexpected + ": " + exit_err->text() : unexpected;
        failure.Fatal = true;
        failure.Err = exit_err;
        emitFailure(*core, std::move(failure));
      }
    }
    core->TaskEnded();
  }).detach();

  // Health poller.
  const DevServerTimings timings = Timings;
  core->TaskStarted();
  std::thread([core, run_ctx, ready, port, timings] {
    platform::http::Client client({.timeout = timings.HealthRequestLimit});
    // The first request goes out one interval after the launch. Cancelling the run makes Sleep
    // fail, which ends the loop.
    while (base::Sleep(run_ctx, timings.HealthInterval).ok()) {
      if (checkHealth(run_ctx, client, port)) {
        ready->Signal();
        break;
      }
    }
    core->TaskEnded();
  }).detach();

  Status result;
  bool is_ready = false;
  bool exited = false;
  base::Selector sel;
  // The outcomes race and the first one decides the result; is_ready and exited record which it
  // was for the cleanup below.
  sel.OnRecv<Status>(*done, [&](std::optional<Status> st) {
    exited = true;
    result =
        processExitError(profile_.EarlyExitText,
                         st && !st->ok() ? std::optional<base::Error>(st->error()) : std::nullopt);
  });
  sel.OnRecv<base::Error>(*errors, [&](std::optional<base::Error> err) {
    result = err ? *err : base::Error(fatal_prefix);
  });
  sel.OnRecv<bool>(ready->ch, [&](std::optional<bool>) { is_ready = true; });
  sel.OnTimeout(Timings.StartLimit, [&] { result = base::Error(profile_.TimeoutText); });
  if (auto st = sel.Wait(ctx); !st.ok()) result = st;
  // The caller's end also ends the run context, whose child may report first.
  if (auto err = ctx.Err(); err && !is_ready) {
    exited = false;
    result = *err;
  }

  if (is_ready) {
    core->ready = true;
    return {};
  }
  // stopLocked would not do here: the exit message has already been taken from the queue, so it
  // would wait out the whole grace time for a second one.
  if (exited) {
    // The child is gone; anything it left in its group goes with the run.
    core->ready = false;
    (void)proc::KillGroup(core->pid, SIGKILL);
    core->pid = 0;
    core->processDone.reset();
    if (core->cancel) core->cancel();
    core->cancel = nullptr;
    return result;
  }
  stopLocked();
  return result;
}

// An http host a.b without a port becomes a.b:80, an https one a.b:443. A colon in the host name
// marks an IPv6 address, which needs brackets to keep its port apart: ::1 becomes [::1]:80. Other
// schemes and explicit ports stay as they are.
std::pair<std::string, std::string> normalizeProxyURL(std::string_view raw) {
  auto parsed = base::url::Parse(raw);
  if (!parsed.ok()) return {std::string(raw), ""};
  base::url::URL u = std::move(parsed).value();
  std::string hostname = u.Hostname();
  if (u.Port().empty() && !hostname.empty()) {
    std::string host = hostname.find(':') != std::string::npos ? "[" + hostname + "]" : hostname;
    if (u.scheme == "http") u.host = host + ":80";
    if (u.scheme == "https") u.host = host + ":443";
  }
  return {u.String(), hostname};
}

bool isMetroReadyIndicator(std::string_view line) {
  std::string lower = base::text::ToLower(line);
  for (auto indicator : metroReadyIndicators) {
    if (lower.find(base::text::ToLower(indicator)) != std::string::npos) return true;
  }
  return false;
}

bool isMetroFatalError(std::string_view line) {
  std::string lower = base::text::ToLower(line);
  return lower.find("error") != std::string::npos && lower.find("fatal") != std::string::npos;
}

base::Error processExitError(std::string_view prefix, const std::optional<base::Error>& err) {
  if (!err) return base::Error(std::string(prefix));
  return base::Error::Wrap(prefix, *err);
}

// A plain starts_with test: the prefix "PORT" also removes "PORTAL=1", so include the "=" to drop
// a single variable.
std::vector<std::string> environWithout(std::vector<std::string> env, std::string_view prefix) {
  std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
  return env;
}

std::vector<std::string> currentEnviron() {
  std::vector<std::string> env;
  // The array ends with a null pointer, and may itself be null after clearenv.
  for (char** e = environ; e && *e; ++e)
    env.emplace_back(*e);
  return env;
}

}  // namespace tamso::hotreload
