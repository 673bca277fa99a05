/*
 * Starts, supervises and stops one hot reload session: a local dev server paired with a tunnel
 * that makes it publicly reachable. A start opens the tunnel first, hands its address to the dev
 * server, launches the server and then waits until content can be reached through the tunnel.
 * After that, background tasks watch both sides, try one local restart when the server dies, and
 * put what they cannot repair on a deduplicated failure queue. A lost relay is replaced on
 * request, at most once per start. The mutex mu guards the session state and recoveryMu keeps the
 * two kinds of recovery apart, while the shared context tells background tasks to end. With an
 * external tunnel address no dev server is launched and the readiness checks are advisory.
 */
#include "hotreload/manager.h"

#include <fmt/format.h>

#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <thread>

#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "config/base_urls.h"

namespace tamso::hotreload {

namespace {

constexpr const char* kReadyTimeoutEnv = "TAMSO_READY_TIMEOUT";
constexpr const char* kPrewarmTimeoutEnv = "TAMSO_PREWARM_TIMEOUT";

bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// A whole number of seconds as Go's Atoi reads it; none when it is not one
// or does not fit a duration.
std::optional<int64_t> WholeSeconds(std::string_view text) {
  // std::from_chars does not accept a leading plus sign, so it is removed first: "+90" reads as
  // 90, while a lone "+" becomes empty and gives none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Parsing must use up the whole text. "90s" and "1.5" both stop early, so they are rejected
  // instead of being cut to 90 and 1.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The largest number of seconds whose nanosecond count still fits in 64 signed bits, 9223372036.
  // Negative numbers pass through here, and the callers reject them with their own lower bounds.
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1'000'000'000;
  if (n > kMaxSeconds) return std::nullopt;
  return n;
}

// getenv returns null for an unset variable. That is mapped to empty text, so unset, empty and
// whitespace-only variables all look the same to the callers, which then use the default without a
// warning.
std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return base::text::Trimmed(v ? v : "");
}

// Wraps err as the cause and also prints its text under "Details". The suggested command carries
// --force-hot-reload because runExpoGates skips the manifest and bundle checks when that setting
// is on. A platform other than "android" is shown as ios.
base::Error ManifestReadinessError(std::string_view platform, const base::Error& err) {
  std::string p = platform == "android" ? "android" : "ios";
  std::string text = fmt::format(
      "Expo is running and the Tamso relay is reachable, but Tamso could not prove the first {0} "
      "manifest through the relay.\n"
      "\n"
      "Try diagnostic launch mode:\n"
      "  {1}\n"
      "\n"
      "If the app loads, you can keep working. If the app shows a project load error, restart "
      "Expo/Metro or send:\n"
      "  tamso device report --session-id <session-id> --json\n"
      "\n"
      "Details: {2}",
      p, base::ShownCommand::Of("tamso", "dev", "--platform", p, "--force-hot-reload").Shown(),
      err.text());
  return base::Error::WithCause(std::move(text), err);
}

}  // namespace

// ---- the failure queue ----

std::string runtimeFailureDedupeKey(const RuntimeFailure& f) {
  // Detail and Err are left out on purpose of the key: two reports that differ just in wording
  // count as the same failure. A non-fatal metro_500 from expo on port 8081 with relay r1 gives
  // "metro_500|false|expo|8081|r1", and its fatal twin gets a different key and is not suppressed
  // by it.
  return fmt::format("{}|{}|{}|{}|{}", f.Kind, f.Fatal ? "true" : "false", f.Provider, f.Port,
                     f.RelayID);
}

// Returns true when the failure was queued. False means that it had no kind, repeated a recent
// one, or found the queue full.
bool runtimeFailureQueue::emit(RuntimeFailure failure, std::string_view provider, int port,
                               std::string_view relay_id) {
  if (failure.Kind.empty()) return false;
  // Defaults are filled in before the key is built, so a report with a blank provider and one that
  // names the same provider end up with equal keys.
  RuntimeFailure completed = failure.WithDefaults(provider, port, relay_id);
  {
    std::lock_guard lock(mu_);
    base::SteadyTime now = clock().Steady();
    // Dropping expired keys first means that a key still present is inside the window. The time is
    // that of the first report and a suppressed repeat does not renew it: with a window of 30
    // seconds, a report at 0 passes, one at 10 is dropped, and one at 30 passes again.
    std::erase_if(failureLast, [&](const auto& kv) { return now - kv.second >= window_; });
    std::string key = runtimeFailureDedupeKey(completed);
    if (failureLast.contains(key)) return false;
    failureLast[key] = now;
  }
  // A full queue loses the failure; its key still counts.
  return failures_.TrySend(std::move(completed));
}

// Forgets the keys as well as the waiting failures, so that a new session can report a failure
// that the previous one had just reported.
void runtimeFailureQueue::reset() {
  std::lock_guard lock(mu_);
  failureLast.clear();
  while (failures_.TryRecv()) {
  }
}

// A non-fatal local_dev_server_down, such as the warning built from a single odd health check,
// does not trigger a restart. The fatal flag is what separates the two.
bool shouldRecoverLocalDevServer(const RuntimeFailure& f) {
  return f.Fatal && f.Kind == kFailureLocalDevServerDown;
}

// Turns a failure into the final report after recovery did not work. With Detail "exited" and the
// error "port busy" the result reads "exited; local dev server restart failed: port busy". Err is
// replaced, so the cause a reader can reach is the restart error and no longer the first one.
RuntimeFailure failureWithRestartError(RuntimeFailure failure, const base::Error& restart_err) {
  std::string restart_text = "local dev server restart failed: " + restart_err.text();
  std::string detail = base::text::Trimmed(failure.Detail);
  if (detail.empty()) {
    // Text that is already present is not added again, so passing the same failure through here
    // twice does not make Detail grow.
    failure.Detail = restart_text;
  } else if (!Contains(failure.Detail, restart_text)) {
    failure.Detail = detail + "; " + restart_text;
  }
  failure.Fatal = true;
  failure.Err = restart_err;
  return failure;
}

// Classifies a health check that failed for a reason other than a refused connection. The result
// is not fatal, so it is reported without starting a recovery. The caller fills in Provider.
RuntimeFailure runtimeFailureFromLocalHealthCheck(const DiagnosticCheck& check, int port) {
  RuntimeFailure f;
  f.Port = port;
  f.Fatal = false;
  // Matches details such as "status 500" or "status 503": the server answered, but with a server
  // error, so it is not counted as down.
  if (Contains(base::text::ToLower(check.Detail), "status 5")) {
    f.Kind = std::string(kFailureMetro500);
    f.Detail = fmt::format("{}: {}", check.Name, check.Detail);
  } else {
    f.Kind = std::string(kFailureLocalDevServerDown);
    f.Detail = "local dev server health check warning: " + check.Detail;
  }
  return f;
}

// The tests run in order and the first match wins, so a check whose name contains both "manifest"
// and "bundle" is reported as a manifest failure. A check that fits none of them yields no failure
// and appears in the log alone.
std::optional<RuntimeFailure> runtimeFailureFromDiagnostic(const DiagnosticCheck& check, int port) {
  std::string name = base::text::ToLower(check.Name);
  RuntimeFailure f;
  if (Contains(name, "manifest")) {
    f.Kind = std::string(kFailureManifestUnhealthy);
  } else if (Contains(name, "bundle")) {
    f.Kind = std::string(kFailureBundleSlow);
  } else if (Contains(name, "metro") && Contains(base::text::ToLower(check.Detail), "status 5")) {
    f.Kind = std::string(kFailureMetro500);
  } else {
    return std::nullopt;
  }
  f.Detail = fmt::format("{}: {}", check.Name, check.Detail);
  f.Port = port;
  return f;
}

// ---- timeouts from the environment ----

TimeoutSetting readyTimeoutFromEnv() {
  std::string raw = EnvValue(kReadyTimeoutEnv);
  if (raw.empty()) return {defaultReadyTimeout, ""};
  if (auto n = WholeSeconds(raw); n && *n > 0) return {std::chrono::seconds(*n), ""};
  return {
      defaultReadyTimeout,
      fmt::format("Ignoring {}={}: expected a positive number of seconds; using default {}",
                  kReadyTimeoutEnv, base::Quote(raw), base::FormatDuration(defaultReadyTimeout))};
}

// Works like readyTimeoutFromEnv but with an upper bound too. A value above the maximum is not
// lowered to it: the default is used and the warning names the limit.
TimeoutSetting bundlePrewarmTimeoutFromEnv() {
  std::string raw = EnvValue(kPrewarmTimeoutEnv);
  if (raw.empty()) return {defaultBundlePrewarmTimeout, ""};
  if (auto n = WholeSeconds(raw); n && *n >= 1 && *n <= maxBundlePrewarmTimeoutSeconds) {
    return {std::chrono::seconds(*n), ""};
  }
  return {defaultBundlePrewarmTimeout,
          fmt::format("Ignoring {}={}: expected a positive number of seconds no greater than {}; "
                      "using default {}",
                      kPrewarmTimeoutEnv, base::Quote(raw), maxBundlePrewarmTimeoutSeconds,
                      base::FormatDuration(defaultBundlePrewarmTimeout))};
}

std::unique_ptr<ExternalTunnelBackend> NewExternalTunnelBackend(std::string url) {
  return std::make_unique<ExternalTunnelBackend>(std::move(url));
}

// ---- the manager ----

// The manager's background tasks, counted so that destruction can wait.
struct Manager::Tasks {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;
};

// The provider config is copied, so the caller's pointer need not outlive this call. failures_
// reads the timings parameter and must therefore be initialised before timings_ moves from it;
// members are initialised in the order in which the class declares them, not in the order written
// here. The environment is read once, at construction, and its warnings are kept until the first
// start.
Manager::Manager(std::string provider_name, const config::ProviderConfig* provider_config,
                 std::string work_dir, ManagerTimings timings)
    : providerName(std::move(provider_name)),
      providerConfig(provider_config ? std::make_unique<config::ProviderConfig>(*provider_config)
                                     : nullptr),
      workDir(std::move(work_dir)),
      failures_(timings.Clock, timings.DedupWindow),
      timings_(std::move(timings)),
      tasks_(std::make_shared<Tasks>()) {
  TimeoutSetting ready = readyTimeoutFromEnv();
  readyTimeout = ready.Value;
  readyTimeoutWarning = ready.Warning;
  TimeoutSetting prewarm = bundlePrewarmTimeoutFromEnv();
  bundlePrewarmTimeout = prewarm.Value;
  bundlePrewarmTimeoutWarning = prewarm.Warning;
}

// The first step cancels the context and stops both sides, which lets the background tasks finish.
// The wait comes after mu is released because those tasks take mu themselves, for example in
// emitRuntimeFailure, and would otherwise never get to zero. It is needed because the tasks hold a
// plain pointer to this manager.
Manager::~Manager() {
  {
    std::lock_guard lock(mu);
    cleanupLocked(false);
  }
  std::unique_lock lock(tasks_->mu);
  tasks_->cv.wait(lock, [&] { return tasks_->count == 0; });
}

std::unique_ptr<Manager> NewManager(std::string provider_name,
                                    const config::ProviderConfig* provider_config,
                                    std::string work_dir, ManagerTimings timings) {
  return std::make_unique<Manager>(std::move(provider_name), provider_config, std::move(work_dir),
                                   std::move(timings));
}

void Manager::SetRelayServices(RelayServices services) {
  relayServices.emplace(std::move(services));
}
// The setters store without taking mu, while the start and the background tasks read these fields
// without it too. They therefore belong before Start.
void Manager::SetLogCallback(std::function<void(std::string_view)> cb) {
  onLog = std::move(cb);
}
void Manager::SetDevServerOutputCallback(DevServerOutputCallback cb) {
  onDevServerOutput = std::move(cb);
}
void Manager::SetDevServerProcessCallback(DevServerProcessCallback cb) {
  onDevServerProcess = std::move(cb);
}
void Manager::SetDebugMode(bool on) {
  debugMode = on;
}
// Trims and ignores case, so " Android " selects android. Other text, including an empty string,
// selects ios.
void Manager::SetTargetPlatform(std::string_view platform) {
  targetPlatform =
      base::text::ToLower(base::text::Trimmed(platform)) == "android" ? "android" : "ios";
}
void Manager::SetForceHotReload(bool on) {
  forceHotReload = on;
}
// Zero or a negative duration leaves the value from the environment or the default in place. An
// accepted value also drops the pending warning, since the ignored environment value no longer
// matters.
void Manager::SetReadyTimeout(base::Duration d) {
  if (d <= base::Duration::zero()) return;
  readyTimeout = d;
  readyTimeoutWarning.clear();
}
void Manager::SetBundlePrewarmTimeout(base::Duration d) {
  if (d <= base::Duration::zero()) return;
  bundlePrewarmTimeout = d;
  bundlePrewarmTimeoutWarning.clear();
}
void Manager::SetExternalTunnelURL(std::string url) {
  externalTunnelURL = std::move(url);
}
void Manager::SetExternalDeepLinkURL(std::string url) {
  externalDeepLinkURL = std::move(url);
}

// The format string is checked at run time, so a placeholder without a matching argument throws
// fmt::format_error instead of failing to compile. Text from outside should be passed as an
// argument, not as the format, because its braces would be parsed.
template <class... Args>
void Manager::log(std::string_view format, Args&&... args) {
  if (!onLog) return;
  onLog(fmt::vformat(format, fmt::make_format_args(args...)));
}

// The arguments are evaluated by the caller even when debug mode is off; what is saved is the
// formatting and the callback.
template <class... Args>
void Manager::debugLog(std::string_view format, Args&&... args) {
  if (debugMode) log(format, std::forward<Args>(args)...);
}

// Runs fn on a detached thread that the destructor can still wait for. The count goes up before
// the thread exists, so the destructor cannot see zero while a task is about to begin.
void Manager::spawn(std::function<void()> fn) {
  {
    std::lock_guard lock(tasks_->mu);
    ++tasks_->count;
  }
  // The thread holds its own share of Tasks. The destructor may return as soon as the count
  // reaches zero, while this thread is still releasing the mutex, so the mutex must be able to
  // outlive the manager.
  std::thread([tasks = tasks_, fn = std::move(fn)] {
    fn();
    std::lock_guard lock(tasks->mu);
    --tasks->count;
    tasks->cv.notify_all();
  }).detach();
}

DiagnosticCheck Manager::localHealthCheck(int port) const {
  // An injected check takes the place of the real Metro probe, for both the monitor and the
  // recovery.
  if (timings_.LocalHealthCheck) return timings_.LocalHealthCheck(port);
  return checkMetroHealth(port);
}

bool Manager::IsRunning() {
  std::lock_guard lock(mu);
  return running;
}

void Manager::resetRuntimeFailuresLocked() {
  failures_.reset();
}

// The caller must hold mu. It works from any partial state, which is why a failed start, Stop and
// the destructor can share it: each part is tested before it is stopped, and a second call finds
// nothing left to stop. Errors from the two Stop calls are dropped so that the rest of the cleanup
// still runs.
void Manager::cleanupLocked(bool log_stop_lines) {
  // Cancelling comes first so that the monitor and the forwarding tasks see the end of the session
  // before the tunnel and the server go away under them.
  if (cancel) cancel();
  cancel = nullptr;
  ctx.reset();
  if (tunnel) {
    (void)tunnel->Stop();
    tunnel.reset();
    if (log_stop_lines) log("Tunnel stopped");
  }
  if (devServer) {
    (void)devServer->Stop();
    devServer.reset();
    if (log_stop_lines) log("Dev server stopped");
  }
  running = false;
  resetRuntimeFailuresLocked();
}

// Does not wait for the background tasks, which end by themselves once the context is cancelled;
// the destructor does the waiting.
void Manager::Stop() {
  std::lock_guard lock(mu);
  log("Cleaning up hot reload resources...");
  cleanupLocked(true);
  log("Cleanup complete");
}

// Holds mu until the start has succeeded or been cleaned up, so Stop and IsRunning block
// meanwhile. To abort a start that is still waiting, cancel the parent context. The log callback
// is also called with mu held.
Result<StartResult> Manager::Start(const base::Context& parent) {
  std::lock_guard lock(mu);
  if (running) return base::Error("hot reload is already running");
  resetRuntimeFailuresLocked();
  // Both flags are cleared, so each start has one local restart and one relay recovery to spend.
  localRecoveryAttempted = false;
  relayRecoveryAttempted = false;
  auto [manager_ctx, manager_cancel] = base::WithCancel(parent);
  ctx = manager_ctx;
  cancel = manager_cancel;
  auto result = startLocked(manager_ctx);
  // startLocked can return after the tunnel or the dev server has been stored, and it leaves them
  // running. This call is what stops them.
  if (!result.ok()) cleanupLocked(false);
  return result;
}

Result<StartResult> Manager::startLocked(const base::Context& mctx) {
  if (!readyTimeoutWarning.empty()) {
    // Passed as an argument because the warning quotes an environment value that could contain
    // braces. It is cleared afterwards, so a later start does not repeat it.
    log("{}", readyTimeoutWarning);
    readyTimeoutWarning.clear();
  }
  if (!bundlePrewarmTimeoutWarning.empty()) {
    log("{}", bundlePrewarmTimeoutWarning);
    bundlePrewarmTimeoutWarning.clear();
  }
  if (!externalTunnelURL.empty()) return startExternal();

  log("Preparing {} dev server...", providerName);
  std::shared_ptr<DevServer> server = TAMSO_TRY(createDevServer());
  if (onDevServerOutput) {
    // The factory returns the plain DevServer interface, so optional abilities are found by a
    // cast. A server without one gives null and is left as it is. Callbacks have to be in place
    // before Start, because output and the process id can arrive during it.
    if (auto* emitter = dynamic_cast<DevServerOutputEmitter*>(server.get())) {
      emitter->SetOutputCallback(onDevServerOutput);
    }
  }
  if (onDevServerProcess) {
    if (auto* reporter = dynamic_cast<DevServerProcessReporter*>(server.get())) {
      reporter->SetProcessCallback(onDevServerProcess);
    }
  }
  if (auto* debuggable = dynamic_cast<DevServerDebugConfigurable*>(server.get())) {
    debuggable->SetDebugMode(debugMode);
  }

  const int port = server->GetPort();
  std::string public_url;
  // The tunnel is created before the server runs because the server must know the public address
  // when it launches; SetProxyURL below has to come before Start for the same reason.
  if (auto st = createTunnelBackend(mctx, port, &public_url); !st.ok()) {
    return base::Error::Wrap("failed to create tunnel", st.error());
  }
  debugLog("Tunnel ready: {}", public_url);

  server->SetProxyURL(public_url);
  debugLog("Configured proxy URL for bundle rewriting");

  log("Starting {} dev server...", providerName);
  if (auto st = server->Start(mctx); !st.ok()) {
    return base::Error::Wrap("failed to start dev server", st.error());
  }
  devServer = server;
  log("{} dev server ready", server->Name());
  debugLog("{} dev server port: {}", server->Name(), port);

  // Supervision begins after the server is ready, so the time it takes to launch is not watched as
  // a tunnel problem.
  tunnel->StartHealthMonitor(mctx);

  if (providerName == "expo") {
    TAMSO_TRY(runExpoGates(mctx, port, public_url));
  }
  if (providerName == "react-native") {
    log("Waiting for Metro tunnel to become externally reachable...");
    auto [result, err] =
        WaitForMetroTunnel(mctx, port, public_url, readyTimeout, timings_.ReadinessInterval);
    if (!err.ok()) {
      return base::Error::Wrap(
          "Metro tunnel is not externally reachable yet; launching the bare React Native app "
          "would likely show a white screen (increase --ready-timeout or set "
          "TAMSO_READY_TIMEOUT if Metro needs longer to start)",
          err.error());
    }
    log("Metro tunnel is reachable");
  }

  std::string deep_link = server->GetDeepLinkURL(public_url);
  // Set after the readiness checks have passed. The tasks started below may call recovery, which
  // refuses to work unless this is true; they wait on mu until Start returns.
  running = true;
  watchRuntimeFailures(mctx, server, tunnel);
  if (debugMode) {
    // Runs in the background so that advisory checks do not delay the result of the start.
    spawn([this, port, public_url] { runDiagnostics(port, public_url); });
  }

  StartResult out;
  out.TunnelURL = public_url;
  out.DeepLinkURL = deep_link;
  out.Transport = transportPreference;
  if (auto* info = dynamic_cast<TunnelBackendInfoProvider*>(tunnel.get())) {
    TunnelBackendInfo meta = info->Metadata();
    // A blank transport from the backend keeps the configured preference set above.
    if (!base::text::Trimmed(meta.Transport).empty()) out.Transport = meta.Transport;
    out.RelayID = meta.RelayID;
  }
  out.DevServerPort = port;
  return out;
}

// The steps go from cheap to costly, and each relies on the one before: the transport must answer,
// then a manifest must be served, then the bundle named by that manifest is warmed, and finally
// the manifest path is checked as the device will use it. The first failure ends the start.
Status Manager::runExpoGates(const base::Context& mctx, int port, const std::string& public_url) {
  const base::Duration interval = timings_.ReadinessInterval;

  log("Verifying Expo relay readiness...");
  debugLog("Waiting for Expo relay transport...");
  if (auto [result, err] =
          WaitForExpoMetroTransport(mctx, port, public_url, readyTimeout, interval);
      !err.ok()) {
    return base::Error::Wrap(
        "Expo relay transport is not ready yet; launching the dev client would likely show a "
        "project load error (increase --ready-timeout or set TAMSO_READY_TIMEOUT if Metro needs "
        "longer to start)",
        err.error());
  }
  debugLog("Expo relay transport is ready");
  log("Expo relay transport verified");

  // The forced mode skips the manifest and bundle steps, but it comes after the transport check,
  // so an unreachable relay still fails the start.
  if (forceHotReload) {
    log("Skipped manifest and bundle proof because --force-hot-reload is set.");
    debugLog(
        "Launching anyway; the dev client may show a project load error if the first manifest "
        "or bundle is still generating.");
    return {};
  }

  log("Warming Expo manifest through relay...");
  debugLog("Waiting for Expo manifest to be served through the relay...");
  ManifestFetchOutcome fetched = waitForExpoManifestFetch(
      mctx, port, public_url, timings_.ManifestReadyTimeout, interval, targetPlatform);
  if (!fetched.Err.ok()) return ManifestReadinessError(targetPlatform, fetched.Err.error());
  debugLog("Expo manifest is being served through the relay");

  log("Warming Expo bundle through relay...");
  debugLog("Prewarming Expo bundle through the relay...");
  // Reuses the manifest fetched above instead of asking for another, so the bundle warmed is the
  // one that this manifest refers to.
  auto [prewarm, prewarm_err] = WaitForExpoBundlePrewarmFromManifest(
      mctx, port, public_url, bundlePrewarmTimeout, fetched.Fetch);
  if (!prewarm_err.ok()) {
    return base::Error::Wrap(
        "Expo bundle could not be prewarmed through the relay yet; launching the dev client "
        "would likely show a project load error (increase --prewarm-timeout or set "
        "TAMSO_PREWARM_TIMEOUT for a large cold bundle)",
        prewarm_err.error());
  }
  if (!prewarm.Checks.empty()) {
    debugLog("Expo bundle prewarm complete: {}", prewarm.Checks.front().Detail);
  } else {
    debugLog("Expo bundle prewarm complete");
  }

  log("Checking device manifest path through relay...");
  debugLog("Checking device-safe Expo manifest path through the relay...");
  // Gives the user a plain line about the delay and keeps the technical detail for debug mode.
  auto on_slow = [this](const DiagnosticCheck& attempt) {
    log("Metro is still warming; waiting before launching device.");
    debugLog("Device-safe Expo manifest path is still slow: {}", attempt.Detail);
  };
  auto [head, head_err] = WaitForExpoManifestHeadReady(
      mctx, public_url, timings_.ManifestReadyTimeout, interval, targetPlatform, on_slow);
  if (!head_err.ok()) return ManifestReadinessError(targetPlatform, head_err.error());
  if (!head.Checks.empty()) {
    debugLog("Device-safe Expo manifest path verified: {}", head.Checks.front().Detail);
  } else {
    debugLog("Device-safe Expo manifest path verified");
  }
  log("Expo relay readiness verified");
  return {};
}

// No dev server is created, so devServer stays null, the returned port is 0 and no health monitor
// or failure forwarding is started. The caller, Start, has already set ctx.
Result<StartResult> Manager::startExternal() {
  const std::string url = externalTunnelURL;
  tunnel = NewExternalTunnelBackend(url);
  running = true;
  log("Using external tunnel: {}", url);
  if (providerName == "expo" && debugMode) {
    log("External tunnel readiness checks are advisory; Tamso does not own the external dev "
        "server lifecycle.");
    // The task takes its own copy because cleanupLocked resets ctx, possibly while the task is
    // still running.
    base::Context mctx = *ctx;
    spawn([this, mctx, url] { runExternalExpoDiagnostics(mctx, url); });
  }
  // An address set by the caller wins over the built one. Without it and without an app scheme,
  // the returned link is empty and the start still succeeds.
  std::string deep_link = base::text::Trimmed(externalDeepLinkURL);
  if (deep_link.empty()) deep_link = buildExpoDeepLink(url);
  StartResult out;
  out.TunnelURL = url;
  out.DeepLinkURL = deep_link;
  out.Transport = "external";
  return out;
}

std::string Manager::buildExpoDeepLink(std::string_view tunnel_url) const {
  if (!providerConfig || providerConfig->AppScheme.empty()) return "";
  // The tunnel address becomes a query value, so its own "?", "&" and similar characters must be
  // escaped or they would be read as part of the outer link. With AppScheme "myapp" the link's
  // scheme is "exp+myapp" when the prefix is on and "myapp" when it is off.
  std::string escaped = base::url::QueryEscape(tunnel_url);
  if (providerConfig->UseExpPrefix) {
    return fmt::format("exp+{}://expo-development-client/?url={}", providerConfig->AppScheme,
                       escaped);
  }
  return fmt::format("{}://expo-development-client/?url={}", providerConfig->AppScheme, escaped);
}

Result<std::unique_ptr<DevServer>> Manager::createDevServer() {
  // A missing config acts like a default one. A port of zero or less becomes 8081, so a React
  // Native project can run without any config, while Expo still stops at the missing app scheme.
  config::ProviderConfig cfg = providerConfig ? *providerConfig : config::ProviderConfig{};
  const int port = cfg.Port > 0 ? cfg.Port : kDefaultDevServerPort;
  if (providerName == "expo") {
    if (cfg.AppScheme.empty()) return base::Error("app_scheme is required for Expo");
    ExpoDevServerFactory factory = expoDevServerFactory();
    if (!factory) {
      return base::Error(
          "Expo dev server factory is not registered; link the hot reload providers "
          "(hotreload/providers) and call RegisterDevServerFactories");
    }
    return factory(workDir, cfg.AppScheme, port, cfg.UseExpPrefix);
  }
  if (providerName == "react-native") {
    BareRNDevServerFactory factory = bareRNDevServerFactory();
    if (!factory) {
      return base::Error(
          "bare React Native dev server factory is not registered; link the hot reload "
          "providers (hotreload/providers) and call RegisterDevServerFactories");
    }
    return factory(workDir, port);
  }
  if (providerName == "swift") {
    return base::Error(
        "swift hot reload is not available — use [r] in tamso dev to rebuild + reinstall");
  }
  if (providerName == "android") {
    return base::Error(
        "android hot reload is not available — use [r] in tamso dev to rebuild + reinstall");
  }
  return base::Error("unknown provider: " + providerName);
}

Status Manager::createTunnelBackend(const base::Context& mctx, int port, std::string* public_url) {
  // The preference is always the relay.
  return startRelayTunnel(mctx, port, public_url);
}

// On success sets both tunnel and *public_url; on failure neither is touched. Connectivity is
// tested before a relay is created, so an unreachable backend is reported as such.
Status Manager::startRelayTunnel(const base::Context& mctx, int port, std::string* public_url) {
  log("Connecting backend relay...");
  debugLog("Checking backend relay connectivity...");
  // Null when SetRelayServices was not called. Otherwise it points into the manager's own
  // optional, not at a copy.
  const RelayServices* services = relayServices ? &*relayServices : nullptr;
  TAMSO_TRY(CheckRelayConnectivity(mctx, services, timings_.Relay));
  debugLog("Backend relay connectivity OK");
  debugLog("Creating backend-owned relay...");
  std::shared_ptr<RelayTunnelBackend> backend =
      NewRelayTunnelBackend(services, providerName, timings_.Relay);
  if (debugMode) {
    // Called from the relay's tasks; onLog is fixed before Start.
    auto forward = onLog;
    // Captures a copy of the callback rather than this, so a late line from the relay does not
    // touch the manager.
    backend->SetLogCallback([forward](std::string_view line) {
      if (forward) forward(line);
    });
  }
  auto url = backend->Start(mctx, port);
  // The backend is not yet stored in tunnel, so cleanupLocked would not find it. It has to be
  // stopped here.
  if (!url.ok()) {
    (void)backend->Stop();
    return url.error();
  }
  tunnel = backend;
  *public_url = *url;
  return {};
}

// ---- runtime failures ----

void Manager::watchRuntimeFailures(base::Context mctx, std::shared_ptr<DevServer> dev_server,
                                   std::shared_ptr<TunnelBackend> tunnel_backend) {
  // The channel is a member reached by a bare pointer. Each task therefore also captures the
  // shared pointer of its owner, which keeps the channel alive after cleanupLocked has dropped the
  // manager's reference.
  if (auto* reporter = dynamic_cast<DevServerFailureReporter*>(dev_server.get())) {
    base::Chan<RuntimeFailure>* source = &reporter->Failures();
    spawn([this, mctx, dev_server, source] { forwardRuntimeFailures(mctx, dev_server, source); });
  }
  if (auto* reporter = dynamic_cast<TunnelFailureReporter*>(tunnel_backend.get())) {
    base::Chan<RuntimeFailure>* source = &reporter->Failures();
    spawn([this, mctx, tunnel_backend, source] {
      forwardRuntimeFailures(mctx, tunnel_backend, source);
    });
  }
  spawn([this, mctx, dev_server] { monitorLocalDevServerHealth(mctx, dev_server); });
}

// The unnamed parameter is there just to keep the owner of source alive. The loop ends when the
// receive fails, as on a cancelled context, or yields no value.
void Manager::forwardRuntimeFailures(base::Context mctx, std::shared_ptr<void>,
                                     base::Chan<RuntimeFailure>* source) {
  for (;;) {
    auto got = source->Recv(mctx);
    if (!got.ok() || !got->has_value()) return;
    (void)handleRuntimeFailure(mctx, std::move(**got));
  }
}

// Returns true when recovery dealt with the failure and nothing was reported. On false the failure
// went to the queue, with the restart error added if a recovery was tried.
bool Manager::handleRuntimeFailure(const base::Context& fctx, RuntimeFailure failure) {
  if (shouldRecoverLocalDevServer(failure)) {
    auto [reported, absorbed] = tryRecoverLocalDevServer(fctx, std::move(failure));
    if (absorbed) return true;
    failure = std::move(reported);
  }
  emitRuntimeFailure(std::move(failure));
  return false;
}

void Manager::monitorLocalDevServerHealth(base::Context mctx,
                                          std::shared_ptr<DevServer> dev_server) {
  base::Clock& clock = timings_.Clock ? *timings_.Clock : base::RealClock();
  // Counts refusals in a row. If the limit were 3, the first two would pass silently and the third
  // would be fatal; a passed check or another kind of failure in between starts the count again.
  int refusals = 0;
  // Sleeps before it checks, so a server that has just been verified is not probed at once. A
  // cancelled context makes the sleep fail, which is how the loop ends.
  while (clock.Sleep(mctx, timings_.HealthInterval).ok()) {
    const int port = dev_server->GetPort();
    DiagnosticCheck check = localHealthCheck(port);
    if (check.Passed) {
      refusals = 0;
      continue;
    }
    if (isConnectionRefusedMessage(check.Detail)) {
      if (++refusals < localDevServerFailuresBeforeFatal) continue;
      RuntimeFailure fatal;
      fatal.Kind = std::string(kFailureLocalDevServerDown);
      fatal.Provider = dev_server->Name();
      fatal.Port = port;
      fatal.Detail = "local dev server health check failed: " + check.Detail;
      fatal.Fatal = true;
      // When recovery fails, the fatal report is already out and monitoring stops for this
      // session. After a successful recovery the count starts afresh.
      if (!handleRuntimeFailure(mctx, std::move(fatal))) return;
      refusals = 0;
      continue;
    }
    refusals = 0;
    // The server still answers in some form, so this is a warning and the loop goes on. Repeats at
    // each interval are thinned out by the queue's window.
    RuntimeFailure warning = runtimeFailureFromLocalHealthCheck(check, port);
    warning.Provider = dev_server->Name();
    emitRuntimeFailure(std::move(warning));
  }
}

// Returns the failure and whether it was absorbed. recoveryMu is held throughout, so two reports
// of the same crash are handled one after the other: the second finds the server healthy and is
// absorbed too. mu is held just for short reads and writes, because a restart can take long and
// Stop must still be able to get in.
std::pair<RuntimeFailure, bool> Manager::tryRecoverLocalDevServer(const base::Context& fctx,
                                                                  RuntimeFailure failure) {
  std::lock_guard recovery(recoveryMu);
  auto fail = [&](base::Error err) {
    return std::make_pair(failureWithRestartError(failure, err), false);
  };

  std::shared_ptr<DevServer> server;
  std::shared_ptr<TunnelBackend> backend;
  std::string provider;
  bool is_running = false, attempted = false;
  {
    std::lock_guard lock(mu);
    server = devServer;
    backend = tunnel;
    provider = providerName;
    is_running = running;
    attempted = localRecoveryAttempted;
  }
  if (!is_running || !server || !backend) {
    return fail(base::Error("hot reload manager is no longer running"));
  }
  const int port = server->GetPort();
  // Checked before the attempt flag, so a server that is back is accepted even when the single
  // restart has been spent, and a brief outage does not spend it.
  if (localHealthCheck(port).Passed) {
    log("Local {} dev server is responsive again; continuing.", server->Name());
    return {failure, true};
  }
  if (attempted) return fail(base::Error("local dev server restart already attempted"));
  std::string public_url = base::text::Trimmed(backend->PublicURL());
  if (public_url.empty()) return fail(base::Error("tunnel URL is unavailable"));
  {
    // Marked before the restart begins, so a restart that fails also counts. Giving up earlier,
    // for example for lack of a tunnel address, does not use up the attempt.
    std::lock_guard lock(mu);
    localRecoveryAttempted = true;
  }
  log("Local {} dev server stopped; restarting once...", server->Name());
  if (auto st = server->Stop(); !st.ok()) {
    return fail(base::Error::Wrap("failed to stop stale local dev server", st.error()));
  }
  if (auto st = server->Start(fctx); !st.ok()) {
    return fail(base::Error::Wrap("failed to restart local dev server", st.error()));
  }
  if (auto st = waitForRecoveredDevServer(fctx, provider, port, public_url); !st.ok()) {
    return fail(
        base::Error::Wrap("local dev server restarted but relay path did not recover", st.error()));
  }
  log("Local {} dev server restarted", server->Name());
  return {failure, true};
}

// A running process is not enough for the two tunnelled providers: the path through the public
// address must work again. Other providers get a single local health check.
Status Manager::waitForRecoveredDevServer(const base::Context& wctx, const std::string& provider,
                                          int port, const std::string& public_url) {
  if (provider == "expo") {
    return WaitForExpoMetroTransport(wctx, port, public_url, readyTimeout,
                                     timings_.ReadinessInterval)
        .second;
  }
  if (provider == "react-native") {
    return WaitForMetroTunnel(wctx, port, public_url, readyTimeout, timings_.ReadinessInterval)
        .second;
  }
  DiagnosticCheck check = localHealthCheck(port);
  if (!check.Passed) return base::Error(fmt::format("{}: {}", check.Name, check.Detail));
  return {};
}

// Copies the defaults while holding mu and emits after releasing it. mu is also held during Start
// and Stop, so a report made then waits for them. A null tunnel gives a null cast and leaves the
// relay id blank.
void Manager::emitRuntimeFailure(RuntimeFailure failure) {
  if (failure.Kind.empty()) return;
  std::string provider, relay_id;
  int port = 0;
  {
    std::lock_guard lock(mu);
    provider = providerName;
    if (devServer) port = devServer->GetPort();
    if (auto* info = dynamic_cast<TunnelBackendInfoProvider*>(tunnel.get())) {
      relay_id = info->Metadata().RelayID;
    }
  }
  failures_.emit(std::move(failure), provider, port, relay_id);
}

// Replaces an expired relay and restarts the dev server against the new address. The locks are
// taken in the order recoveryMu, relayRecoveryMu, mu; holding the first keeps a local restart from
// running at the same time. On failure nothing is cleaned up here, so ending the session is left
// to the caller.
Result<StartResult> Manager::RecoverRelay(const base::Context& given) {
  std::lock_guard recovery(recoveryMu);
  std::lock_guard relay_recovery(relayRecoveryMu);

  std::shared_ptr<DevServer> server;
  std::shared_ptr<TunnelBackend> backend;
  std::string provider;
  std::optional<base::Context> mctx;
  bool is_running = false;
  {
    std::lock_guard lock(mu);
    if (relayRecoveryAttempted) return base::Error("relay recovery already attempted");
    // Set before the remaining checks, so a call that is refused further down also uses up the one
    // attempt until the next Start.
    relayRecoveryAttempted = true;
    server = devServer;
    backend = tunnel;
    provider = providerName;
    mctx = ctx;
    is_running = running;
  }
  // An external tunnel runs without a dev server of ours: say why it cannot
  // recover before saying that nothing runs.
  auto* reacquirer = dynamic_cast<TunnelBackendReacquirer*>(backend.get());
  if (is_running && backend && !reacquirer) {
    return base::Error("active tunnel does not support relay recovery");
  }
  // Once past this check reacquirer cannot be null: a running session with a backend that lacks
  // the ability has already returned above.
  if (!is_running || !server || !backend) {
    return base::Error("hot reload manager is no longer running");
  }

  log("Relay lease expired; creating a new relay once...");
  RelayReacquireResult re = TAMSO_TRY(reacquirer->Reacquire(given));
  std::string public_url = base::text::Trimmed(re.TunnelURL);
  if (public_url.empty()) public_url = base::text::Trimmed(backend->PublicURL());
  if (public_url.empty()) return base::Error("replacement relay URL is unavailable");

  // The server has to be restarted, not just told, because the proxy address is handed over when
  // it launches.
  server->SetProxyURL(public_url);
  log("Restarting local {} dev server for the new relay...", server->Name());
  if (auto st = server->Stop(); !st.ok()) {
    return base::Error::Wrap("failed to stop local dev server during relay recovery", st.error());
  }
  // The server runs under the session's context rather than the caller's. Otherwise the end of the
  // caller's request would also end the restarted server's context.
  const base::Context run_ctx = mctx ? *mctx : given;
  if (auto st = server->Start(run_ctx); !st.ok()) {
    return base::Error::Wrap("failed to restart local dev server during relay recovery",
                             st.error());
  }
  const int port = server->GetPort();
  if (auto st = waitForRecoveredDevServer(run_ctx, provider, port, public_url); !st.ok()) {
    return base::Error::Wrap("replacement relay did not become reachable", st.error());
  }

  // The backend's own metadata takes precedence, then the values returned by Reacquire, and last
  // "relay" for a blank transport.
  std::string transport = base::text::Trimmed(re.Transport);
  if (transport.empty()) transport = "relay";
  std::string relay_id = base::text::Trimmed(re.RelayID);
  if (auto* info = dynamic_cast<TunnelBackendInfoProvider*>(backend.get())) {
    TunnelBackendInfo meta = info->Metadata();
    if (!base::text::Trimmed(meta.RelayID).empty()) relay_id = meta.RelayID;
    if (!base::text::Trimmed(meta.Transport).empty()) transport = meta.Transport;
  }
  log("Relay recovered: {}", relay_id);
  StartResult out;
  out.TunnelURL = public_url;
  out.DeepLinkURL = server->GetDeepLinkURL(public_url);
  out.Transport = transport;
  out.RelayID = relay_id;
  out.DevServerPort = port;
  return out;
}

// ---- advisory diagnostics ----

void Manager::runDiagnostics(int port, std::string public_url) {
  DiagnosticResult result =
      RunPostStartupDiagnosticsForPlatform(port, public_url, providerName, targetPlatform);
  for (const DiagnosticCheck& check : result.Checks) {
    if (check.Passed) {
      log("[hmr diagnostic] {}: {}", check.Name, check.Detail);
      continue;
    }
    log("[hmr diagnostic] {}: advisory warning ({})", check.Name, check.Detail);
    if (auto failure = runtimeFailureFromDiagnostic(check, port)) {
      emitRuntimeFailure(std::move(*failure));
    }
  }
  if (!result.AllPassed) {
    log("[hmr diagnostic] Advisory checks did not all pass; verify the device session before "
        "treating this as a hard failure");
  }
}

// Logs its findings and queues no failure, since the server behind the address belongs to someone
// else. Port 0 stands for the absent local server.
void Manager::runExternalExpoDiagnostics(base::Context dctx, std::string public_url) {
  auto [fetch, check] = checkExpoManifestContractForPlatformWithTimeout(
      dctx, 0, public_url, targetPlatform, timings_.ExternalManifestTimeout);
  // After a cancellation a failed check may reflect the stop rather than the tunnel, so its
  // outcome is not logged.
  if (dctx.Done()) return;
  if (!check.Passed) {
    log("[hmr diagnostic] External Expo manifest: advisory warning ({})", check.Detail);
    return;
  }
  log("[hmr diagnostic] External Expo manifest: {}", check.Detail);
  // Needs the manifest fetched above, which is why a failed manifest check returns before reaching
  // this step.
  DiagnosticCheck prewarm = checkExpoBundlePrewarmFromManifestWithTimeout(
      dctx, 0, public_url, fetch, bundlePrewarmTimeout);
  if (dctx.Done()) return;
  if (prewarm.Passed) {
    log("[hmr diagnostic] External Expo bundle prewarm: {}", prewarm.Detail);
  } else {
    log("[hmr diagnostic] External Expo bundle prewarm: advisory warning ({})", prewarm.Detail);
  }
}

}  // namespace tamso::hotreload
