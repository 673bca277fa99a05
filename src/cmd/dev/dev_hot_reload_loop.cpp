// The hot-reload dev loop: the engine start, the device session (reused or
// new), the install and launch of the dev build, the context, status and
// cockpit of the loop, then one event loop over keys, cockpit requests, the
// rebuild signal, the liveness ticker and the engine's runtime failures,
// and the clean-ups in the reverse order of their set-up.
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/trace_handoff.h"
#include "base/chan.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/trimmed.h"
#include "build/manifest.h"
#include "cli/command.h"
#include "cmd/device/before_session.h"
#include "cmd/build/build_cmd.h"
#include "cmd/cmd.h"
#include "cmd/dev/dev_bringup_actions.h"
#include "cmd/dev/dev_build_push.h"
#include "cmd/dev/dev_cockpit.h"
#include "cmd/dev/dev_context.h"
#include "cmd/dev/dev_controls.h"
#include "cmd/dev/dev_device_bringup.h"
#include "cmd/dev/dev_hot_reload_relay.h"
#include "cmd/dev/dev_output.h"
#include "cmd/dev/dev_start.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/device/device_actions.h"
#include "cmd/device/device_cmd.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "device/start_session.h"
#include "devpush/devpush.h"
#include "hotreload/diagnostics.h"
#include "hotreload/manager.h"
#include "platform/fs/fs.h"
#include "platform/signal/signal.h"
#include "ui/output.h"

namespace tamso::cmd {

namespace {

using base::Error;
using base::text::Trimmed;

constexpr base::Duration kRebuildDebounce = std::chrono::seconds(1);
constexpr int kRebuildLogEntries = 16;
constexpr char kCtrlC = 3;

class hotReloadLoop {
 public:
  hotReloadLoop(cli::Command& cmd, const devHotReloadStart& start)
      : cmd_(cmd),
        start_(start),
        root_(start.selection.ProjectRoot),
        client_(api::NewClientWithDevMode(start.apiKey, start.devMode)) {}

  base::Status run() {
    base::Status st = bringUpAndLoop();
    defers_.run();
    return st;
  }

 private:
  bool stopRequested() const { return interrupted_.load() > 0; }
  bool stoppedBy(const Error& err) const { return stopRequested() && isContextCanceledError(&err); }
  bool bareReactNative() const { return providerName_ == "react-native"; }
  bool bareReactNativeIOS() const { return bareReactNative() && start_.devicePlatform == "ios"; }

  devStatusContext statusContext(bool deltaCacheWarm) const {
    devStatusContext c;
    c.session = &session_;
    c.viewerURL = viewerURL_;
    c.tunnelURL = result_.TunnelURL;
    c.deepLinkURL = result_.DeepLinkURL;
    c.transport = result_.Transport;
    c.platform = start_.devicePlatform;
    c.deltaCacheWarm = deltaCacheWarm;
    return c;
  }

  void configureManager();
  base::Status bringUpAndLoop();
  base::Status eventLoop();
  // Sets done when the loop is to return with the status.
  base::Status rebuild(bool& done);
  bool drainKeysForStop();
  base::Status handleFailure(hotreload::RuntimeFailure failure, bool& done);
  void checkLiveness(bool& done);
  void startBackgroundUpload();
  void cancelBackgroundUpload();
  void markContextStopped();

  cli::Command& cmd_;
  const devHotReloadStart& start_;
  const std::string root_;
  api::Client client_;
  std::string providerName_;
  std::unique_ptr<hotreload::Manager> manager_;
  hotreload::StartResult result_;

  base::Context loopCtx_;
  base::CancelFunc loopCancel_;
  std::atomic<int32_t> interrupted_{0};
  std::unique_ptr<devLoopStopper> stopper_;
  base::Chan<int> signals_{2};
  std::function<void()> stopSignalHandler_;

  std::unique_ptr<deviceSessionMgr> sessions_;
  device::DeviceSession session_;
  int64_t sessionIndex_ = 0;
  bool sessionOwned_ = false;
  std::string bundleID_;
  bool manualDeepLink_ = false;
  std::string viewerURL_;
  std::string packagerHost_;
  std::string packagerScheme_;

  std::optional<platform::fs::Dir> contextDir_;
  DevContext record_;
  privateRuntimePath statusPath_;
  privateRuntimePath manifestPath_;

  base::Chan<bool> cockpitQueue_{1};
  std::unique_ptr<devCockpitServer> cockpit_;
  base::Chan<int> rebuildSignals_{1};
  std::unique_ptr<devpush::ProxyS3Transport> transport_;
  std::shared_ptr<const build::AppManifest> cachedManifest_;

  devKeyInput keys_;
  base::SteadyTime nextTick_{};
  std::optional<base::SteadyTime> lastRebuildStart_;
  int64_t rebuildCount_ = 0;

  base::CancelFunc uploadCancel_;
  std::thread upload_;

  devCleanupStack defers_;
};

void hotReloadLoop::configureManager() {
  const std::string& tunnel_url = start_.externalTunnel.tunnelURL;
  manager_ = hotreload::NewManager(providerName_, &start_.providerConfig, root_);
  manager_->SetAPIClient(&client_);
  manager_->SetTargetPlatform(hotreload::normalizeExpoPlatform(start_.devicePlatform));
  manager_->SetForceHotReload(devStartForceHotReload);
  if (cmd_.Changed("ready-timeout")) {
    if (devStartReadyTimeout < 1) {
      ui::PrintWarning("--ready-timeout must be a positive number of seconds; using default");
    } else {
      manager_->SetReadyTimeout(std::chrono::seconds(devStartReadyTimeout));
    }
  }
  if (cmd_.Changed("prewarm-timeout")) {
    const int max = hotreload::maxBundlePrewarmTimeoutSeconds;
    if (devStartPrewarmTimeout < 1 || devStartPrewarmTimeout > max) {
      ui::PrintWarning(fmt::format(
          "--prewarm-timeout must be between 1 and {} seconds; using the configured or default "
          "value",
          max));
    } else {
      manager_->SetBundlePrewarmTimeout(std::chrono::seconds(devStartPrewarmTimeout));
    }
  }
  if (!Trimmed(tunnel_url).empty()) manager_->SetExternalTunnelURL(Trimmed(tunnel_url));
  if (!Trimmed(start_.externalTunnel.deepLinkURL).empty()) {
    manager_->SetExternalDeepLinkURL(Trimmed(start_.externalTunnel.deepLinkURL));
  }
  manager_->SetLogCallback([](std::string_view line) { ui::PrintDim(fmt::format("  {}", line)); });
  const bool debug = rootFlags().debug;
  manager_->SetDebugMode(debug);
  if (debug) {
    manager_->SetDevServerOutputCallback([](const hotreload::DevServerOutput& out) {
      if (Trimmed(out.Line).empty()) return;
      if (out.Stream == "stderr") {
        ui::PrintWarning(fmt::format("[expo][stderr] {}", out.Line));
      } else {
        ui::PrintDim(fmt::format("  [expo][stdout] {}", out.Line));
      }
    });
  }
}

base::Status hotReloadLoop::bringUpAndLoop() {
  const bool external = !start_.externalTunnel.empty();
  providerName_ = external ? "expo" : start_.provider;
  const std::string& name = start_.contextName;

  // Engine settings.
  configureManager();

  // Loop context, stopper and signals.
  auto [loop_ctx, loop_cancel] = base::WithCancel(cmd_.Context());
  loopCtx_ = loop_ctx;
  loopCancel_ = loop_cancel;
  defers_.push([this] { loopCancel_(); });
  stopper_ = std::make_unique<devLoopStopper>(devLoopStopper{
      loopCancel_, root_, name, &interrupted_, forceCleanupDevContext, exitDevLoopProcess});
  platform::signal::Notify(signals_, {SIGINT, SIGTERM});
  defers_.push([this] { platform::signal::Stop(signals_); });
  stopSignalHandler_ = startDevLoopSignalHandler(signals_, stopper_.get());
  defers_.push([this] { stopSignalHandler_(); });

  // Trace of the loop.
  if (!external) {
    auto handoff = client_.ExportDevTraceHandoff(loopCtx_);
    if (!handoff.ok()) {
      ui::PrintDebug(
          fmt::format("continuing without dev-loop trace context: {}", handoff.error().text()));
    } else {
      loopCtx_ = api::WithTraceHandoff(loopCtx_, &*handoff);
      ui::PrintDebug(fmt::format("created dev-loop trace context: trace_id={}", handoff->TraceID));
    }
  }

  // Engine start, each dev-server process recorded for the next loop.
  manager_->SetDevServerProcessCallback([root = root_, name](int64_t pid) {
    (void)writeDevServerPIDFile(root, name,
                                devServerPIDFile{pid, ::getpid(), base::Time::Now().UnixNanos()});
  });
  defers_.push([this, name] {
    (void)removeManagedRuntimeFile({root_, devContextFilePath(name, kDevServerPIDFile)});
  });
  ui::PrintInfo("Starting hot reload...");
  auto started = manager_->Start(loopCtx_);
  if (!started.ok()) {
    if (stoppedBy(started.error())) return base::Ok();
    return Error::Wrap("failed to start hot reload", started.error());
  }
  result_ = *started;
  defers_.push([this] { manager_->Stop(); });
  printHotReloadReady(start_.providerDisplayName, &result_);

  // Device session: a saved one of this context, else a new one.
  sessions_ = TAMSO_TRY(getDeviceSessionMgr(cmd_));
  device::DeviceSessionManager& mgr = **sessions_;
  std::optional<SessionReuseResult> reused;
  if (auto saved = loadDevContext(root_, name); saved.ok() && !saved->session_id.empty()) {
    reused = tryReuseDevContextSession(loopCtx_, &mgr, &*saved, start_.devicePlatform);
  }
  if (reused) {
    TAMSO_TRY(validateLaunchSettingsForSessionReuse(devStartLaunchVars, devStartLaunchArgSets,
                                                    devStartLaunchArguments,
                                                    devDisableInheritedLaunchVars));
    warnInheritedLaunchSettingsIgnoredForReusedDevSession();
    session_ = reused->Session;
    sessionIndex_ = reused->Session.Index;
    sessionOwned_ = reused->SessionOwned;
  } else {
    ui::PrintInfo("Starting cloud device session...");
    device::StartSessionOptions opts;
    opts.Platform = start_.devicePlatform;
    opts.AppID = start_.selection.AppID;
    opts.BuildVersionID = start_.buildVersionID;
    opts.AppURL = Trimmed(start_.downloadURL);
    opts.AppLink = result_.DeepLinkURL;
    opts.AppPackage = Trimmed(start_.packageName);
    opts.IdleTimeout = std::chrono::seconds(start_.idleSeconds);
    opts.DeviceRunnerID = Trimmed(devStartDeviceRunnerID);
    opts.SkipAppInstall = true;
    opts = TAMSO_TRY(withDevStartLaunchVars(loopCtx_, opts));
    managerSessionStarter starter(mgr);
    auto got =
        startDevSessionWithProgress(loopCtx_, &starter, kDevSessionHintInterval, nullptr, opts);
    if (!got.ok()) {
      if (stoppedBy(got.error())) return base::Ok();
      return got.error();
    }
    session_ = got->Session;
    sessionIndex_ = got->Index;
    sessionOwned_ = true;
    rememberBeforeSessionBootValues(mgr.WorkDir(), session_.SessionID);
    ui::PrintSuccess("Device session ready");
  }
  if (sessionOwned_) {
    defers_.push([this] {
      base::Status stopped = (**sessions_).StopSession(base::Background(), sessionIndex_);
      if (!stopped.ok() && !isNoSessionAtIndexError(&stopped.error(), sessionIndex_)) {
        ui::PrintWarning(fmt::format("Failed to stop device session {}: {}", sessionIndex_,
                                     stopped.error().text()));
      }
    });
  }

  // Install.
  const devStopRequested stop_requested = [this] { return stopRequested(); };
  auto installed =
      TAMSO_TRY(installDevBuildWithRetries(loopCtx_, mgr, sessionIndex_, start_.downloadURL,
                                           start_.packageName, base::RealClock(), stop_requested));
  if (installed.stopped) return base::Ok();
  bundleID_ = Trimmed(start_.packageName);
  if (bundleID_.empty()) bundleID_ = extractInstallBundleID(installed.reply);

  // Launch and deep link.
  if (bareReactNativeIOS()) {
    std::tie(packagerHost_, packagerScheme_) = metroPackagerAddressFromTunnelURL(result_.TunnelURL);
  }
  if (!bundleID_.empty()) {
    auto launched = TAMSO_TRY(launchDevClientApp(loopCtx_, mgr, sessionIndex_, bundleID_,
                                                 packagerHost_, packagerScheme_, stop_requested));
    if (launched.stopped) return base::Ok();
  } else {
    ui::PrintWarning(
        "Build metadata has no package_name and worker did not return bundle_id; skipping "
        "explicit launch and opening deep link directly");
  }
  if (bareReactNative()) {
    ui::PrintInfo(fmt::format("Metro tunnel: {}", result_.TunnelURL));
    ui::PrintDim("  Bare React Native hot reload is active. The app loads its JS bundle");
    ui::PrintDim("  from the Metro server via the relay tunnel.");
  } else {
    auto opened =
        TAMSO_TRY(openHotReloadDeepLink(loopCtx_, mgr, sessionIndex_, result_.DeepLinkURL,
                                        start_.externalTunnel.fromDeepLink, stop_requested));
    if (opened.stopped) return base::Ok();
    manualDeepLink_ = opened.manualDeepLinkRequired;
  }
  if (!manualDeepLink_) fireAuthBypassAfterLaunch(loopCtx_, mgr, session_);
  viewerURL_ = devSessionViewerURL(&session_, start_.devMode);

  // Process file.
  const privateRuntimePath pid_path{root_, devContextFilePath(name, "dev.pid")};
  auto dir = pid_path.openOrCreateDirectory(true);
  if (!dir.ok()) return Error::Wrap("failed to create dev context directory", dir.error());
  contextDir_ = std::move(*dir);
  defers_.push([this] {
    if (contextDir_) (void)contextDir_->Close();
  });
  const int64_t nonce = base::Time::Now().UnixNanos();
  TAMSO_TRY(writeDevCtxPIDFileInRoot(*contextDir_, "dev.pid", ::getpid(), nonce));
  defers_.push([pid_path] { (void)removeManagedRuntimeFile(pid_path); });

  // Context record.
  record_.name = name;
  record_.profile = start_.selection.Profile;
  record_.platform = start_.platformKey;
  record_.platform_key = start_.platformKey;
  record_.provider = providerName_;
  record_.session_id = session_.SessionID;
  record_.session_index = sessionIndex_;
  record_.session_owned = sessionOwned_;
  record_.viewer_url = viewerURL_;
  record_.tunnel_url = result_.TunnelURL;
  record_.deep_link_url = result_.DeepLinkURL;
  record_.transport = result_.Transport;
  record_.relay_id = result_.RelayID;
  record_.pid = ::getpid();
  record_.started_at_nano = nonce;
  record_.state = "running";
  record_.port = result_.DevServerPort > 0        ? result_.DevServerPort
                 : start_.providerConfig.Port > 0 ? start_.providerConfig.Port
                                                  : 8081;
  record_.created_at = base::Time::Now();
  record_.last_activity = record_.created_at;
  (void)saveDevContext(root_, record_);
  (void)setCurrentDevContext(root_, name);
  defers_.push([this] { markContextStopped(); });

  // Status.
  statusPath_ = devStatusPath(root_, name);
  writeDevStatusIdle(statusPath_, statusContext(false));
  const std::string profile = Trimmed(start_.selection.Profile);
  const std::string hash = Trimmed(start_.selection.BuildDefinitionHash);
  updateDevStatusSnapshot(statusPath_, [&](devStatus& s) {
    bool changed = s.profile != profile || s.build_definition_hash != hash;
    s.profile = profile;
    s.build_definition_hash = hash;
    return changed;
  });

  // Cockpit.
  const bool cockpit_builds = !devStartNoBuild && !Trimmed(start_.platformKey).empty();
  auto cockpit =
      startDevCockpitForContext(base::Background(), root_, name, viewerURL_, cockpit_builds,
                                &cockpitQueue_, [this] { stopper_->RequestStop(); });
  std::string cockpit_url;
  if (!cockpit.ok()) {
    ui::PrintWarning(fmt::format("Local cockpit unavailable: {}", cockpit.error().text()));
  } else {
    cockpit_ = std::move(*cockpit);
    cockpit_url = cockpit_->URL();
    defers_.push([this] { cockpit_->Close(); });
  }

  printDevReadyFooter(cockpit_url, viewerURL_, result_.DeepLinkURL, manualDeepLink_,
                      bareReactNative(), devStartNoBuild, name, sessionIndex_);
  if (start_.openBrowser) {
    (void)ui::OpenBrowser(!Trimmed(cockpit_url).empty() ? cockpit_url : viewerURL_);
  }

  // Rebuild signal.
  platform::signal::Notify(rebuildSignals_, {RebuildSignal()});
  defers_.push([this] { platform::signal::Stop(rebuildSignals_); });

  mgr.StopIdleTimer(sessionIndex_);

  // Delta push and its cached manifest.
  transport_ = std::make_unique<devpush::ProxyS3Transport>(client_, mgr);
  manifestPath_ = privateRuntimePath{root_, devContextFilePath(name, "manifest.json")};
  auto loaded = build::LoadManifest(root_, manifestPath_.relativePath);
  if (!loaded.ok()) {
    ui::PrintDim(fmt::format("  Could not load cached manifest: {}", loaded.error().text()));
  } else if (*loaded) {
    cachedManifest_ = std::make_shared<const build::AppManifest>(std::move(**loaded));
  }
  if (!cachedManifest_ && !start_.localSimulatorBuildPath.empty()) {
    auto built = build::BuildManifest(start_.localSimulatorBuildPath);
    if (built.ok()) {
      (void)build::SaveManifest(*built, root_, manifestPath_.relativePath);
      cachedManifest_ = std::make_shared<const build::AppManifest>(std::move(*built));
      ui::PrintDebug("seeded delta manifest from DerivedData build");
    }
  }
  writeDevStatusIdle(statusPath_, statusContext(cachedManifest_ != nullptr));

  // Keys, ticker and the event loop.
  defers_.push([this] { cancelBackgroundUpload(); });
  keys_ = readStdinKeys(loopCtx_, [this] { stopper_->RequestStop(); });
  defers_.push([this] {
    if (keys_.restore) keys_.restore();
  });
  nextTick_ = base::RealClock().Steady() + defaultDevSessionPollInterval;
  defers_.push([this] { nextTick_ = {}; });
  return eventLoop();
}

base::Status hotReloadLoop::eventLoop() {
  base::Chan<hotreload::RuntimeFailure>& failures = manager_->Failures();
  for (;;) {
    enum class event { none, key, cockpit, signal, tick, failure };
    event ev = event::none;
    char key = 0;
    std::optional<hotreload::RuntimeFailure> failure;
    base::Selector sel;
    sel.OnRecv<char>(*keys_.keys, [&](std::optional<char> k) {
      if (!k) return;
      ev = event::key;
      key = *k;
    });
    sel.OnRecv<bool>(cockpitQueue_, [&](std::optional<bool> v) {
      if (v) ev = event::cockpit;
    });
    sel.OnRecv<int>(rebuildSignals_, [&](std::optional<int> v) {
      if (v) ev = event::signal;
    });
    sel.OnRecv<hotreload::RuntimeFailure>(failures,
                                          [&](std::optional<hotreload::RuntimeFailure> f) {
                                            if (!f) return;
                                            ev = event::failure;
                                            failure = std::move(f);
                                          });
    const base::SteadyTime now = base::RealClock().Steady();
    const base::Duration until_tick =
        nextTick_ > now ? base::Duration(nextTick_ - now) : base::Duration::zero();
    sel.OnTimeout(until_tick, [&] { ev = event::tick; });
    if (!sel.Wait(loopCtx_).ok()) return base::Ok();

    bool done = false;
    base::Status st = base::Ok();
    switch (ev) {
      case event::none:
        break;
      case event::key:
        if (key == 'q') {
          stopper_->RequestStop();
          return base::Ok();
        }
        if (key != 'r') break;
        [[fallthrough]];
      case event::cockpit:
      case event::signal:
        if (devStartNoBuild) {
          ui::PrintWarning("Rebuild disabled (--no-build). Use your local dev server to reload.");
          break;
        }
        st = rebuild(done);
        break;
      case event::tick:
        nextTick_ = base::RealClock().Steady() + defaultDevSessionPollInterval;
        checkLiveness(done);
        break;
      case event::failure:
        st = handleFailure(std::move(*failure), done);
        break;
    }
    if (done || !st.ok()) return st;
  }
}

bool hotReloadLoop::drainKeysForStop() {
  bool stop = false;
  while (auto k = keys_.keys->TryRecv()) {
    if (*k == 'q' || *k == kCtrlC) stop = true;
  }
  if (stop) stopper_->RequestStop();
  return stop;
}

void hotReloadLoop::checkLiveness(bool& done) {
  auto [ctx, cancel] = base::WithTimeout(loopCtx_, kDevSessionCheckTimeout);
  device::SessionAliveness alive = (**sessions_).CheckSessionAlive(ctx, &session_);
  cancel();
  if (alive.alive) return;
  hotreload::RuntimeFailure ended;
  ended.Kind = "device_session_ended";
  ended.Detail = alive.reason;
  ended.Fatal = false;
  ui::PrintWarning(formatHotReloadRuntimeFailure(ended));
  loopCancel_();
  done = true;
}

base::Status hotReloadLoop::handleFailure(hotreload::RuntimeFailure failure, bool& done) {
  if (!failure.Fatal) {
    ui::PrintWarning(formatHotReloadRuntimeFailure(failure));
    return base::Ok();
  }
  if (failure.Kind == "relay_lease_expired") {
    managerRequester requester(**sessions_);
    managerRelayRecoverer recoverer(*manager_);
    auto recovered = recoverHotReloadRelayForDevLoop(
        loopCtx_, recoverer, requester, session_, providerName_, start_.devicePlatform, bundleID_);
    if (recovered.ok()) {
      result_ = *recovered;
      record_.tunnel_url = result_.TunnelURL;
      record_.deep_link_url = result_.DeepLinkURL;
      record_.transport = result_.Transport;
      record_.relay_id = result_.RelayID;
      record_.port = result_.DevServerPort;
      record_.last_activity = base::Time::Now();
      (void)saveDevContext(root_, record_);
      updateDevStatusHotReloadURLs(statusPath_, &result_);
      if (bareReactNativeIOS()) {
        std::tie(packagerHost_, packagerScheme_) =
            metroPackagerAddressFromTunnelURL(result_.TunnelURL);
      }
      ui::PrintSuccess("Hot reload relay recovered");
      return base::Ok();
    }
    if (stoppedBy(recovered.error())) {
      done = true;
      return base::Ok();
    }
    failure.Detail = appendRuntimeFailureDetail(
        failure.Detail, fmt::format("relay recovery failed: {}", recovered.error().text()));
  }
  const std::string text = formatHotReloadRuntimeFailure(failure);
  loopCancel_();
  done = true;
  return Error(text);
}

base::Status hotReloadLoop::rebuild(bool& done) {
  const base::SteadyTime now = base::RealClock().Steady();
  if (lastRebuildStart_ && now - *lastRebuildStart_ < kRebuildDebounce) {
    if (drainKeysForStop()) done = true;
    return base::Ok();
  }
  lastRebuildStart_ = now;
  ++rebuildCount_;
  const bool cache_warm = cachedManifest_ != nullptr;
  writeDevStatusRebuildStarted(statusPath_, statusContext(cache_warm), rebuildCount_,
                               start_.platformKey);

  sessionRebuildDeviceSide device_side(**sessions_, session_);
  devBuildPushInputs in;
  in.ctx = loopCtx_;
  in.cancelParent = loopCancel_;
  in.invocation = projectBuildInvocationFromDev(start_.selection);
  in.devicePlatform = start_.devicePlatform;
  in.bundleID = bundleID_;
  in.session = &session_;
  in.deviceMgr = &**sessions_;
  in.client = &client_;
  in.transport = transport_.get();
  in.cachedManifest = cachedManifest_.get();
  in.manifestPath = manifestPath_;
  in.cwd = root_;
  in.packagerHost = packagerHost_;
  in.packagerScheme = packagerScheme_;
  in.publishLog = [path = statusPath_](const std::string& at, const std::string& message,
                                       const std::string& kind) {
    appendDevStatusRebuildLog(path, kRebuildLogEntries, devRebuildLogEntry{at, message, kind});
  };
  in.deviceSide = &device_side;
  devRebuildResult result = devBuildAndDeltaPush(in);

  if (drainKeysForStop()) {
    done = true;
    return base::Ok();
  }
  if (stopRequested() && ((result.buildErr && isContextCanceledError(&*result.buildErr)) ||
                          (result.pushErr && isContextCanceledError(&*result.pushErr)))) {
    done = true;
    return base::Ok();
  }
  writeDevStatus(statusPath_, statusContext(cache_warm), rebuildCount_, result);

  const bool keys = keys_.enabled;
  if (result.buildErr) {
    ui::PrintWarning(fmt::format("Rebuild failed: {}", result.buildErr->text()));
    if (keys) ui::PrintDim("  [r] retry rebuild    [q]/Ctrl+C quit");
  } else if (result.pushErr) {
    ui::PrintWarning(fmt::format("Push failed: {}", result.pushErr->text()));
    if (keys) ui::PrintDim("  [r] retry rebuild    [q]/Ctrl+C quit");
  } else if (result.skipped) {
    ui::PrintInfo("No changes detected — skipping push");
    if (keys) ui::PrintDim("  [r] rebuild    [q]/Ctrl+C quit");
  } else {
    if (result.manifest) cachedManifest_ = result.manifest;
    if (!result.newBundleID.empty()) bundleID_ = result.newBundleID;
    const std::string took = formatProgressDuration(result.elapsed);
    const std::string timing = formatRebuildTimingSummary(result);
    if (result.dataPreserved) {
      ui::PrintSuccess(fmt::format("Rebuilt ({}) - {}", took, timing));
      ui::PrintDim("  App data preserved");
    } else {
      ui::PrintSuccess(fmt::format("Rebuilt + reinstalled ({}) - {}", took, timing));
      if (start_.devicePlatform == "ios") ui::PrintDim("  Note: iOS reinstalls clear app data");
    }
    if (result.usedDelta) {
      ui::PrintDim("  ↻ Background: build uploaded to cloud");
      startBackgroundUpload();
    }
    ui::Println();
    if (keys) ui::PrintDim("  [r] rebuild    [q]/Ctrl+C quit");
  }
  return base::Ok();
}

void hotReloadLoop::startBackgroundUpload() {
  cancelBackgroundUpload();
  auto [ctx, cancel] = base::WithCancel(base::Background());
  uploadCancel_ = cancel;
  upload_ = std::thread([this, ctx = ctx, inv = projectBuildInvocationFromDev(start_.selection),
                         path = statusPath_] { backgroundUploadBuild(ctx, client_, inv, path); });
}

void hotReloadLoop::cancelBackgroundUpload() {
  if (uploadCancel_) uploadCancel_();
  uploadCancel_ = nullptr;
  if (upload_.joinable()) upload_.join();
}

void hotReloadLoop::markContextStopped() {
  record_.state = "stopped";
  record_.pid = 0;
  record_.tunnel_url.clear();
  record_.deep_link_url.clear();
  record_.transport.clear();
  record_.relay_id.clear();
  if (sessionOwned_) {
    record_.session_id.clear();
    record_.session_index = 0;
    record_.viewer_url.clear();
  }
  (void)saveDevContext(root_, record_);
}

}  // namespace

base::Status runDevHotReloadLoop(cli::Command& cmd, const devHotReloadStart& start) {
  hotReloadLoop loop(cmd, start);
  return loop.run();
}

}  // namespace tamso::cmd
