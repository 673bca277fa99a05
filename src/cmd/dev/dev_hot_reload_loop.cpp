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
#include "cmd/build/build_cmd.h"
#include "cmd/cmd.h"
#include "cmd/dev/dev_bringup_actions.h"
#include "cmd/dev/dev_build_push.h"
#include "cmd/dev/dev_controls.h"
#include "cmd/dev/dev_device_bringup.h"
#include "cmd/dev/dev_hot_reload_relay.h"
#include "cmd/dev/dev_output.h"
#include "cmd/dev/dev_rebuild_loop.h"
#include "cmd/dev/dev_start.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/device/before_session.h"
#include "cmd/device/device_actions.h"
#include "cmd/device/device_cmd.h"
#include "cmd/services.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "device/start_session.h"
#include "devloop/dev_context.h"
#include "devloop/loop_scaffold.h"
#include "devloop/session_errors.h"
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

constexpr char kCtrlC = 3;

class hotReloadLoop {
 public:
  hotReloadLoop(cli::Command& cmd, const devHotReloadStart& start)
      : cmd_(cmd),
        services_(services(cmd)),
        statusSources_(devStatusSources(services_)),
        start_(start),
        root_(start.selection.ProjectRoot),
        client_(api::NewClientWithDevMode(start.apiKey, start.devMode)) {}

  base::Status run() {
    base::Status st = bringUpAndLoop();
    if (loop_) loop_->close();
    return st;
  }

 private:
  bool stopRequested() const { return loop_->stopRequested(); }
  bool stoppedBy(const Error& err) const {
    return stopRequested() && devloop::isContextCanceledError(&err);
  }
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
  // Each step gives false when a requested stop ended it.
  base::Result<bool> startEngine();
  base::Result<bool> startSession();
  base::Result<bool> installAndLaunch();
  base::Status recordContext();
  void printReady();
  void prepareDeltaPush();
  base::Status eventLoop();
  // Sets done when the loop is to return with the status.
  base::Status rebuild(bool& done);
  bool drainKeysForStop();
  base::Status handleFailure(hotreload::RuntimeFailure failure, bool& done);
  void checkLiveness(bool& done);
  void startBackgroundUpload();
  void markContextStopped();

  cli::Command& cmd_;
  const Services& services_;
  const devloop::StatusFileSources statusSources_;
  const devHotReloadStart& start_;
  const std::string root_;
  api::Client client_;
  std::string providerName_;
  std::unique_ptr<hotreload::Manager> manager_;
  hotreload::StartResult result_;

  std::unique_ptr<deviceSessionMgr> sessions_;
  device::DeviceSession session_;
  int64_t sessionIndex_ = 0;
  bool sessionOwned_ = false;
  std::string bundleID_;
  bool manualDeepLink_ = false;
  std::string viewerURL_;
  std::string packagerHost_;
  std::string packagerScheme_;

  devloop::DevContext record_;
  privateRuntimePath statusPath_;
  privateRuntimePath manifestPath_;

  std::unique_ptr<devpush::ProxyS3Transport> transport_;
  std::shared_ptr<const build::AppManifest> cachedManifest_;

  base::SteadyTime nextTick_{};
  std::optional<base::SteadyTime> lastRebuildStart_;
  int64_t rebuildCount_ = 0;

  devBackgroundUpload upload_;

  // Last: its clean-ups run while everything above still exists.
  std::optional<devloop::devLoopScaffold> loop_;
};

void hotReloadLoop::configureManager() {
  const std::string& tunnel_url = start_.externalTunnel.tunnelURL;
  manager_ = hotreload::NewManager(providerName_, &start_.providerConfig, root_);
  manager_->SetAPIClient(&client_);
  manager_->SetTargetPlatform(hotreload::normalizeExpoPlatform(start_.devicePlatform));
  const devStartOptions& flags = start_.flags;
  manager_->SetForceHotReload(flags.forceHotReload);
  if (cmd_.Changed("ready-timeout")) {
    if (flags.readyTimeout < 1) {
      ui::PrintWarning("--ready-timeout must be a positive number of seconds; using default");
    } else {
      manager_->SetReadyTimeout(std::chrono::seconds(flags.readyTimeout));
    }
  }
  if (cmd_.Changed("prewarm-timeout")) {
    const int max = hotreload::maxBundlePrewarmTimeoutSeconds;
    if (flags.prewarmTimeout < 1 || flags.prewarmTimeout > max) {
      ui::PrintWarning(fmt::format(
          "--prewarm-timeout must be between 1 and {} seconds; using the configured or default "
          "value",
          max));
    } else {
      manager_->SetBundlePrewarmTimeout(std::chrono::seconds(flags.prewarmTimeout));
    }
  }
  if (!Trimmed(tunnel_url).empty()) manager_->SetExternalTunnelURL(Trimmed(tunnel_url));
  if (!Trimmed(start_.externalTunnel.deepLinkURL).empty()) {
    manager_->SetExternalDeepLinkURL(Trimmed(start_.externalTunnel.deepLinkURL));
  }
  manager_->SetLogCallback([](std::string_view line) { ui::PrintDim(fmt::format("  {}", line)); });
  const bool debug = rootFlags(cmd_).debug;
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
  providerName_ = !start_.externalTunnel.empty() ? "expo" : start_.provider;

  // Engine settings.
  configureManager();

  // Loop context, stopper and signals; from here on each step leaves its
  // clean-up with the scaffold.
  loop_.emplace(cmd_.Context(), root_, start_.contextName);
  loop_->takeStopSignals();

  if (!TAMSO_TRY(startEngine())) return base::Ok();
  if (!TAMSO_TRY(startSession())) return base::Ok();
  if (!TAMSO_TRY(installAndLaunch())) return base::Ok();
  TAMSO_TRY(recordContext());
  printReady();
  prepareDeltaPush();

  // Keys, ticker and the event loop.
  loop_->defer([this] { upload_.Cancel(); });
  loop_->readKeys();
  nextTick_ = base::RealClock().Steady() + defaultDevSessionPollInterval;
  return eventLoop();
}

base::Result<bool> hotReloadLoop::startEngine() {
  const std::string& name = start_.contextName;
  // Trace of the loop.
  if (start_.externalTunnel.empty()) {
    auto handoff = client_.ExportDevTraceHandoff(loop_->ctx());
    if (!handoff.ok()) {
      ui::PrintDebug(
          fmt::format("continuing without dev-loop trace context: {}", handoff.error().text()));
    } else {
      loop_->setCtx(api::WithTraceHandoff(loop_->ctx(), &*handoff));
      ui::PrintDebug(fmt::format("created dev-loop trace context: trace_id={}", handoff->TraceID));
    }
  }

  // Engine start, each dev-server process recorded for the next loop.
  manager_->SetDevServerProcessCallback([root = root_, name](int64_t pid) {
    (void)devloop::writeDevServerPIDFile(
        root, name, devloop::devServerPIDFile{pid, ::getpid(), base::Time::Now().UnixNanos()});
  });
  loop_->defer([this, name] {
    (void)removeManagedRuntimeFile(
        {root_, devloop::devContextFilePath(name, devloop::kDevServerPIDFile)});
  });
  ui::PrintInfo("Starting hot reload...");
  auto started = manager_->Start(loop_->ctx());
  if (!started.ok()) {
    if (stoppedBy(started.error())) return false;
    return Error::Wrap("failed to start hot reload", started.error());
  }
  result_ = *started;
  loop_->defer([this] { manager_->Stop(); });
  printHotReloadReady(start_.providerDisplayName, &result_);
  return true;
}

// A saved session of this context, else a new one.
base::Result<bool> hotReloadLoop::startSession() {
  sessions_ = TAMSO_TRY(getDeviceSessionMgr(cmd_));
  device::DeviceSessionManager& mgr = **sessions_;
  const base::Context& ctx = loop_->ctx();
  std::optional<devloop::SessionReuseResult> reused;
  if (auto saved = devloop::loadDevContext(root_, start_.contextName);
      saved.ok() && !saved->session_id.empty()) {
    reused = devloop::tryReuseDevContextSession(ctx, &mgr, &*saved, start_.devicePlatform);
  }
  if (reused) {
    TAMSO_TRY(acceptReusedDevSession(start_.flags));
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
    opts.DeviceRunnerID = Trimmed(start_.flags.deviceRunnerID);
    opts.SkipAppInstall = true;
    opts = TAMSO_TRY(withDevStartLaunchVars(services_, ctx, start_.flags, opts));
    managerSessionStarter starter(mgr);
    auto got = startDevSessionWithProgress(ctx, &starter, kDevSessionHintInterval, nullptr, opts);
    if (!got.ok()) {
      if (stoppedBy(got.error())) return false;
      return got.error();
    }
    session_ = got->Session;
    sessionIndex_ = got->Index;
    sessionOwned_ = true;
    rememberBeforeSessionBootValues(services_, mgr.WorkDir(), session_.SessionID);
    ui::PrintSuccess("Device session ready");
  }
  if (sessionOwned_) {
    loop_->defer([this] {
      base::Status stopped = (**sessions_).StopSession(base::Background(), sessionIndex_);
      if (!stopped.ok() && !devloop::isNoSessionAtIndexError(&stopped.error(), sessionIndex_)) {
        ui::PrintWarning(fmt::format("Failed to stop device session {}: {}", sessionIndex_,
                                     stopped.error().text()));
      }
    });
  }
  return true;
}

// The install, the launch and the deep link.
base::Result<bool> hotReloadLoop::installAndLaunch() {
  device::DeviceSessionManager& mgr = **sessions_;
  const base::Context& ctx = loop_->ctx();
  const devStopRequested stop_requested = [this] { return stopRequested(); };
  auto installed =
      TAMSO_TRY(installDevBuildWithRetries(ctx, mgr, sessionIndex_, start_.downloadURL,
                                           start_.packageName, base::RealClock(), stop_requested));
  if (installed.stopped) return false;
  bundleID_ = Trimmed(start_.packageName);
  if (bundleID_.empty()) bundleID_ = extractInstallBundleID(installed.reply);

  if (bareReactNativeIOS()) {
    std::tie(packagerHost_, packagerScheme_) = metroPackagerAddressFromTunnelURL(result_.TunnelURL);
  }
  if (!bundleID_.empty()) {
    auto launched = TAMSO_TRY(launchDevClientApp(ctx, mgr, sessionIndex_, bundleID_, packagerHost_,
                                                 packagerScheme_, stop_requested));
    if (launched.stopped) return false;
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
        TAMSO_TRY(openHotReloadDeepLink(ctx, mgr, sessionIndex_, result_.DeepLinkURL,
                                        start_.externalTunnel.fromDeepLink, stop_requested));
    if (opened.stopped) return false;
    manualDeepLink_ = opened.manualDeepLinkRequired;
  }
  if (!manualDeepLink_) fireAuthBypassAfterLaunch(services_, ctx, mgr, session_);
  viewerURL_ = devSessionViewerURL(&session_, start_.devMode);
  return true;
}

// The process file, the context record and the status file.
base::Status hotReloadLoop::recordContext() {
  const std::string& name = start_.contextName;
  const int64_t nonce = base::Time::Now().UnixNanos();
  TAMSO_TRY(loop_->writePIDFile(nonce));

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
  (void)devloop::saveDevContext(root_, record_);
  (void)devloop::setCurrentDevContext(root_, name);
  loop_->defer([this] { markContextStopped(); });

  statusPath_ = devloop::devStatusPath(root_, name);
  writeDevStatusIdle(statusSources_, statusPath_, statusContext(false));
  const std::string profile = Trimmed(start_.selection.Profile);
  const std::string hash = Trimmed(start_.selection.BuildDefinitionHash);
  updateDevStatusSnapshot(statusSources_, statusPath_, [&](devStatus& s) {
    bool changed = s.profile != profile || s.build_definition_hash != hash;
    s.profile = profile;
    s.build_definition_hash = hash;
    return changed;
  });
  return base::Ok();
}

// The cockpit, the ready footer and the browser; then the rebuild signal.
void hotReloadLoop::printReady() {
  const bool no_build = start_.flags.noBuild;
  const bool cockpit_builds = !no_build && !Trimmed(start_.platformKey).empty();
  const std::string cockpit_url =
      loop_->startCockpit(base::Background(), viewerURL_, cockpit_builds);
  printDevReadyFooter(cockpit_url, viewerURL_, result_.DeepLinkURL, manualDeepLink_,
                      bareReactNative(), no_build, start_.contextName, sessionIndex_);
  if (start_.openBrowser) {
    (void)ui::OpenBrowser(!Trimmed(cockpit_url).empty() ? cockpit_url : viewerURL_);
  }
  loop_->takeRebuildSignal();
  (**sessions_).StopIdleTimer(sessionIndex_);
}

// The delta push and its cached manifest.
void hotReloadLoop::prepareDeltaPush() {
  transport_ = std::make_unique<devpush::ProxyS3Transport>(client_, **sessions_);
  manifestPath_ =
      privateRuntimePath{root_, devloop::devContextFilePath(start_.contextName, "manifest.json")};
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
  writeDevStatusIdle(statusSources_, statusPath_, statusContext(cachedManifest_ != nullptr));
}

base::Status hotReloadLoop::eventLoop() {
  base::Chan<hotreload::RuntimeFailure>& failures = manager_->Failures();
  for (;;) {
    enum class event { none, key, cockpit, signal, tick, failure };
    event ev = event::none;
    char key = 0;
    std::optional<hotreload::RuntimeFailure> failure;
    base::Selector sel;
    sel.OnRecv<char>(*loop_->keys().keys, [&](std::optional<char> k) {
      if (!k) return;
      ev = event::key;
      key = *k;
    });
    sel.OnRecv<bool>(loop_->cockpitQueue(), [&](std::optional<bool> v) {
      if (v) ev = event::cockpit;
    });
    sel.OnRecv<int>(loop_->rebuildSignals(), [&](std::optional<int> v) {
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
    if (!sel.Wait(loop_->ctx()).ok()) return base::Ok();

    bool done = false;
    base::Status st = base::Ok();
    switch (ev) {
      case event::none:
        break;
      case event::key:
        if (key == 'q') {
          loop_->requestStop();
          return base::Ok();
        }
        if (key != 'r') break;
        [[fallthrough]];
      case event::cockpit:
      case event::signal:
        if (start_.flags.noBuild) {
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
  while (auto k = loop_->keys().keys->TryRecv()) {
    if (*k == 'q' || *k == kCtrlC) stop = true;
  }
  if (stop) loop_->requestStop();
  return stop;
}

void hotReloadLoop::checkLiveness(bool& done) {
  auto [ctx, cancel] = base::WithTimeout(loop_->ctx(), kDevSessionCheckTimeout);
  device::SessionAliveness alive = (**sessions_).CheckSessionAlive(ctx, &session_);
  cancel();
  if (alive.alive) return;
  hotreload::RuntimeFailure ended;
  ended.Kind = "device_session_ended";
  ended.Detail = alive.reason;
  ended.Fatal = false;
  ui::PrintWarning(formatHotReloadRuntimeFailure(ended));
  loop_->cancel()();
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
    auto recovered =
        recoverHotReloadRelayForDevLoop(loop_->ctx(), recoverer, requester, session_, providerName_,
                                        start_.devicePlatform, bundleID_);
    if (recovered.ok()) {
      result_ = *recovered;
      record_.tunnel_url = result_.TunnelURL;
      record_.deep_link_url = result_.DeepLinkURL;
      record_.transport = result_.Transport;
      record_.relay_id = result_.RelayID;
      record_.port = result_.DevServerPort;
      record_.last_activity = base::Time::Now();
      (void)devloop::saveDevContext(root_, record_);
      updateDevStatusHotReloadURLs(statusSources_, statusPath_, &result_);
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
  loop_->cancel()();
  done = true;
  return Error(text);
}

base::Status hotReloadLoop::rebuild(bool& done) {
  const base::SteadyTime now = base::RealClock().Steady();
  if (devRebuildRequestDropped(lastRebuildStart_, now)) {
    if (drainKeysForStop()) done = true;
    return base::Ok();
  }
  lastRebuildStart_ = now;
  ++rebuildCount_;
  const bool cache_warm = cachedManifest_ != nullptr;
  writeDevStatusRebuildStarted(statusSources_, statusPath_, statusContext(cache_warm),
                               rebuildCount_, start_.platformKey);

  sessionRebuildDeviceSide device_side(services_, **sessions_, session_);
  devBuildPushInputs in;
  in.ctx = loop_->ctx();
  in.cancelParent = loop_->cancel();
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
  in.publishLog = devStatusLogPublisher(services_, statusPath_);
  in.deviceSide = &device_side;
  in.debug = rootFlags(cmd_).debug;
  devRebuildResult result = devBuildAndDeltaPush(in);

  if (drainKeysForStop()) {
    done = true;
    return base::Ok();
  }
  if (stopRequested() && ((result.buildErr && devloop::isContextCanceledError(&*result.buildErr)) ||
                          (result.pushErr && devloop::isContextCanceledError(&*result.pushErr)))) {
    done = true;
    return base::Ok();
  }
  writeDevStatus(statusSources_, statusPath_, statusContext(cache_warm), rebuildCount_, result);

  const bool keys = loop_->keys().enabled;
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
    printRebuildSuccess(result, start_.devicePlatform);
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
  upload_.Start([this, inv = projectBuildInvocationFromDev(start_.selection),
                 path = statusPath_](const base::Context& ctx) {
    backgroundUploadBuild(services_, ctx, client_, inv, path);
  });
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
  (void)devloop::saveDevContext(root_, record_);
}

}  // namespace

base::Status runDevHotReloadLoop(cli::Command& cmd, const devHotReloadStart& start) {
  hotReloadLoop loop(cmd, start);
  return loop.run();
}

}  // namespace tamso::cmd
