#include "devloop/hot_reload_loop.h"

#include <fmt/format.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "build/manifest.h"
#include "devloop/dev_context.h"
#include "devloop/loop_output.h"
#include "devloop/loop_scaffold.h"
#include "devloop/rebuild_requests.h"
#include "devloop/session_errors.h"
#include "hotreload/hotreload.h"
#include "privatefs/runtime_files.h"
#include "progress/dev_loop.h"

namespace tamso::devloop {

using base::Error;
using base::text::Trimmed;

std::pair<std::string, std::string> metroPackagerAddressFromTunnelURL(std::string_view tunnelURL) {
  auto parsed = base::url::Parse(Trimmed(tunnelURL));
  if (!parsed.ok()) return {};
  const std::string host = parsed->Hostname();
  if (host.empty()) return {};
  std::string port = parsed->Port();
  if (port.empty()) port = parsed->scheme == "https" ? "443" : "80";
  std::string scheme = parsed->scheme.empty() ? "https" : parsed->scheme;
  return {host + ":" + port, scheme};
}

namespace {

class hotReloadLoop {
 public:
  hotReloadLoop(const HotReloadLoopOptions& options, HotReloadLoopSteps& steps)
      : opts_(options),
        out_(loopOut(options)),
        steps_(steps),
        clock_(loopClock(options)),
        root_(options.root) {}

  base::Status run(const base::Context& parent) {
    base::Status st = bringUpAndLoop(parent);
    if (loop_) loop_->close();
    reportLoopEnd(out_, st, loop_ && loop_->stopRequested());
    return st;
  }

 private:
  bool stopRequested() const { return loop_->stopRequested(); }
  bool stoppedBy(const Error& err) const { return stopRequested() && isContextCanceledError(&err); }
  bool bareReactNative() const { return opts_.providerName == "react-native"; }
  bool bareReactNativeIOS() const { return bareReactNative() && opts_.devicePlatform == "ios"; }

  devStatusContext statusContext(bool deltaCacheWarm) const {
    devStatusContext c;
    c.session = &session_.session;
    c.viewerURL = viewerURL_;
    c.tunnelURL = result_.TunnelURL;
    c.deepLinkURL = result_.DeepLinkURL;
    c.transport = result_.Transport;
    c.platform = opts_.devicePlatform;
    c.deltaCacheWarm = deltaCacheWarm;
    return c;
  }

  base::Status bringUpAndLoop(const base::Context& parent);
  // Each step gives false when a requested stop ended it.
  base::Result<bool> startEngine();
  base::Result<bool> startSession();
  base::Result<bool> installAndLaunch();
  base::Status recordContext();
  void reportReady();
  void prepareDeltaPush();
  base::Status eventLoop();
  // Sets done when the loop is to return with the status. A request of
  // another process that comes too soon is deferred, not dropped.
  base::Status rebuild(bool& done, bool byAnotherProcess);
  bool drainKeysForStop();
  base::Status handleFailure(hotreload::RuntimeFailure failure, bool& done);
  void checkLiveness(bool& done);
  void markContextStopped();

  const HotReloadLoopOptions& opts_;
  progress::Sink& out_;
  HotReloadLoopSteps& steps_;
  base::Clock& clock_;
  const std::string root_;
  hotreload::StartResult result_;

  HotReloadSession session_;
  std::string bundleID_;
  bool manualDeepLink_ = false;
  std::string viewerURL_;
  std::string packagerHost_;
  std::string packagerScheme_;

  DevContext record_;
  privateRuntimePath statusPath_;
  privateRuntimePath manifestPath_;
  std::shared_ptr<const build::AppManifest> cachedManifest_;

  base::Chan<int>* ticks_ = nullptr;
  std::optional<base::SteadyTime> lastRebuildStart_;
  int64_t rebuildCount_ = 0;

  devBackgroundUpload upload_;

  // Last: its clean-ups run while everything above still exists.
  std::optional<devLoopScaffold> loop_;
};

base::Status hotReloadLoop::bringUpAndLoop(const base::Context& parent) {
  // Loop context, stopper and signals; from here on each step leaves its
  // clean-up with the scaffold.
  loop_.emplace(parent, root_, opts_.contextName, out_);
  loop_->takeStopSignals();
  TAMSO_TRY(loop_->claimPIDFile(base::Time::Now().UnixNanos()));

  if (!TAMSO_TRY(startEngine())) return base::Ok();
  if (!TAMSO_TRY(startSession())) return base::Ok();
  if (!TAMSO_TRY(installAndLaunch())) return base::Ok();
  TAMSO_TRY(recordContext());
  // Keys are read before the ready text names them: a key pressed as soon as
  // it shows is neither echoed nor left to a line-buffered terminal.
  loop_->defer([this] { upload_.Cancel(); });
  loop_->useKeys(steps_.readKeys(loop_->ctx(), [this] { loop_->stopper().RequestStop(); }));
  reportReady();
  prepareDeltaPush();

  // Ticker and the event loop.
  ticks_ = &loop_->startLivenessTicker(clock_, opts_.livenessInterval);
  return eventLoop();
}

base::Result<bool> hotReloadLoop::startEngine() {
  const std::string& name = opts_.contextName;
  // Trace of the loop.
  if (opts_.traceLoop) loop_->setCtx(steps_.traceLoop(loop_->ctx()));

  // Engine start, each dev-server process recorded for the next loop.
  auto onDevServerProcess = [root = root_, name](int64_t pid) {
    (void)writeDevServerPIDFile(root, name,
                                devServerPIDFile{pid, ::getpid(), base::Time::Now().UnixNanos()});
  };
  loop_->defer([this, name] {
    (void)privatefs::removeManagedRuntimeFile({root_, devContextFilePath(name, kDevServerPIDFile)});
  });
  out_.Info("Starting hot reload...");
  auto started = steps_.startEngine(loop_->ctx(), onDevServerProcess);
  if (!started.ok()) {
    if (stoppedBy(started.error())) return false;
    return Error::Wrap("failed to start hot reload", started.error());
  }
  result_ = *started;
  loop_->defer([this] { steps_.stopEngine(); });
  out_.Success(
      fmt::format("Hot reload ready: {} server and tunnel are running", opts_.providerDisplayName));
  if (!result_.RelayID.empty()) out_.Debug(fmt::format("  relay: {}", result_.RelayID));
  if (!result_.TunnelURL.empty()) out_.Debug(fmt::format("  tunnel: {}", result_.TunnelURL));
  return true;
}

base::Result<bool> hotReloadLoop::startSession() {
  auto started = steps_.startSession(*loop_, result_);
  if (!started.ok())
    return stoppedBy(started.error()) ? false : base::Result<bool>(started.error());
  if (*started) session_ = std::move(**started);
  return started->has_value();
}

base::Result<bool> hotReloadLoop::installAndLaunch() {
  if (bareReactNativeIOS()) {
    std::tie(packagerHost_, packagerScheme_) = metroPackagerAddressFromTunnelURL(result_.TunnelURL);
  }
  std::optional<HotReloadLaunched> launched =
      TAMSO_TRY(steps_.installAndLaunch(*loop_, session_, result_, packagerHost_, packagerScheme_));
  if (!launched) return false;
  bundleID_ = launched->bundleID;
  manualDeepLink_ = launched->manualDeepLink;
  viewerURL_ = launched->viewerURL;
  return true;
}

// The process file, the context record and the status file.
base::Status hotReloadLoop::recordContext() {
  const std::string& name = opts_.contextName;
  const int64_t nonce = loop_->pidStamp();
  TAMSO_TRY(loop_->writePIDFile(nonce));

  record_.name = name;
  record_.profile = opts_.profile;
  record_.platform = opts_.platformKey;
  record_.platform_key = opts_.platformKey;
  record_.provider = opts_.providerName;
  record_.session_id = session_.session.SessionID;
  record_.session_index = session_.session.Index;
  record_.session_owned = session_.owned;
  record_.viewer_url = viewerURL_;
  record_.tunnel_url = result_.TunnelURL;
  record_.deep_link_url = result_.DeepLinkURL;
  record_.transport = result_.Transport;
  record_.relay_id = result_.RelayID;
  record_.pid = ::getpid();
  record_.started_at_nano = nonce;
  record_.state = "running";
  record_.port = result_.DevServerPort > 0 ? result_.DevServerPort
                 : opts_.providerPort > 0  ? opts_.providerPort
                                           : 8081;
  record_.created_at = base::Time::Now();
  record_.last_activity = record_.created_at;
  (void)saveDevContext(root_, record_);
  (void)setCurrentDevContext(root_, name);
  loop_->defer([this] { markContextStopped(); });

  statusPath_ = devStatusPath(root_, name);
  writeDevStatusIdle(opts_.statusSources, statusPath_, statusContext(false));
  const std::string profile = Trimmed(opts_.profile);
  const std::string hash = Trimmed(opts_.buildDefinitionHash);
  updateDevStatusSnapshot(opts_.statusSources, statusPath_, [&](devStatus& s) {
    bool changed = s.profile != profile || s.build_definition_hash != hash;
    s.profile = profile;
    s.build_definition_hash = hash;
    return changed;
  });
  return base::Ok();
}

// The cockpit, and the loop ready for the developer.
void hotReloadLoop::reportReady() {
  using progress::DeepLink;
  const bool cockpitBuilds = !opts_.noBuild && !Trimmed(opts_.platformKey).empty();
  const std::string cockpitURL = loop_->startCockpit(base::Background(), viewerURL_, cockpitBuilds);
  out_.Ready({.loop = progress::Loop::kHotReload,
              .cockpit = cockpitURL,
              .viewer = viewerURL_,
              .deepLink = result_.DeepLinkURL,
              .link = bareReactNative() ? DeepLink::kTunnel
                      : manualDeepLink_ ? DeepLink::kManual
                                        : DeepLink::kOpened,
              .context = opts_.contextName,
              .sessionIndex = session_.session.Index,
              .rebuilds = !opts_.noBuild});
  steps_.stopIdleTimer(session_.session);
}

// The cached manifest of the delta push.
void hotReloadLoop::prepareDeltaPush() {
  manifestPath_ = privateRuntimePath{root_, devContextFilePath(opts_.contextName, "manifest.json")};
  auto loaded = build::LoadManifest(root_, manifestPath_.relativePath);
  if (!loaded.ok()) {
    out_.ManifestUnread(loaded.error().text());
  } else if (*loaded) {
    cachedManifest_ = std::make_shared<const build::AppManifest>(std::move(**loaded));
  }
  if (!cachedManifest_ && !opts_.localSimulatorBuildPath.empty()) {
    auto built = build::BuildManifest(opts_.localSimulatorBuildPath);
    if (built.ok()) {
      (void)build::SaveManifest(*built, root_, manifestPath_.relativePath);
      cachedManifest_ = std::make_shared<const build::AppManifest>(std::move(*built));
      out_.Debug("seeded delta manifest from DerivedData build");
    }
  }
  writeDevStatusIdle(opts_.statusSources, statusPath_, statusContext(cachedManifest_ != nullptr));
}

base::Status hotReloadLoop::eventLoop() {
  base::Chan<hotreload::RuntimeFailure>& failures = steps_.engineFailures();
  base::Chan<char>* keys = loop_->keys().keys.get();
  for (;;) {
    enum class event { none, key, cockpit, signal, tick, failure };
    event ev = event::none;
    char key = 0;
    std::optional<hotreload::RuntimeFailure> failure;
    base::Selector sel;
    if (keys) {
      sel.OnRecv<char>(*keys, [&](std::optional<char> k) {
        if (!k) return;
        ev = event::key;
        key = *k;
      });
    }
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
    sel.OnRecv<int>(*ticks_, [&](std::optional<int>) { ev = event::tick; });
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
        if (opts_.noBuild) {
          out_.Warning("Rebuild disabled (--no-build). Use your local dev server to reload.");
          break;
        }
        st = rebuild(done, ev != event::key);
        break;
      case event::tick:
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
  const bool stop = devloop::drainKeysForStop(loop_->keys().keys.get(), kDevStopKeys);
  if (stop) loop_->requestStop();
  return stop;
}

void hotReloadLoop::checkLiveness(bool& done) {
  auto [ctx, cancel] = base::WithTimeout(loop_->ctx(), kDevSessionCheckTimeout);
  device::SessionAliveness alive = steps_.checkSessionAlive(ctx, session_.session);
  cancel();
  if (alive.alive) return;
  hotreload::RuntimeFailure ended;
  ended.Kind = "device_session_ended";
  ended.Detail = alive.reason;
  ended.Fatal = false;
  out_.Warning(formatHotReloadRuntimeFailure(ended));
  loop_->cancel()();
  done = true;
}

base::Status hotReloadLoop::handleFailure(hotreload::RuntimeFailure failure, bool& done) {
  if (!failure.Fatal) {
    out_.Warning(formatHotReloadRuntimeFailure(failure));
    return base::Ok();
  }
  if (failure.Kind == "relay_lease_expired") {
    auto recovered = steps_.recoverRelay(loop_->ctx(), session_.session, bundleID_);
    if (recovered.ok()) {
      result_ = *recovered;
      record_.tunnel_url = result_.TunnelURL;
      record_.deep_link_url = result_.DeepLinkURL;
      record_.transport = result_.Transport;
      record_.relay_id = result_.RelayID;
      record_.port = result_.DevServerPort;
      record_.last_activity = base::Time::Now();
      (void)saveDevContext(root_, record_);
      updateDevStatusHotReloadURLs(opts_.statusSources, statusPath_, &result_);
      if (bareReactNativeIOS()) {
        std::tie(packagerHost_, packagerScheme_) =
            metroPackagerAddressFromTunnelURL(result_.TunnelURL);
      }
      out_.Success("Hot reload relay recovered");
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

base::Status hotReloadLoop::rebuild(bool& done, bool byAnotherProcess) {
  const base::SteadyTime now = clock_.Steady();
  if (devRebuildRequestDropped(lastRebuildStart_, now)) {
    if (drainKeysForStop()) {
      done = true;
      return base::Ok();
    }
    if (byAnotherProcess) {
      loop_->deferRebuildRequest(clock_, devRebuildDebounceLeft(*lastRebuildStart_, now));
    }
    return base::Ok();
  }
  lastRebuildStart_ = now;
  ++rebuildCount_;
  const bool cacheWarm = cachedManifest_ != nullptr;
  writeDevStatusRebuildStarted(opts_.statusSources, statusPath_, statusContext(cacheWarm),
                               rebuildCount_, opts_.platformKey);

  RebuildPass pass = loop_->rebuildPass(session_.session, bundleID_, cachedManifest_.get());
  pass.packagerHost = packagerHost_;
  pass.packagerScheme = packagerScheme_;
  devRebuildResult result = steps_.buildAndPush(pass);

  // A pass that the loop's end cut short is left running: the end records it
  // as cancelled. Any other pass is recorded as it ended, also before a quit.
  const bool cutShort = passCutShort(loop_->ctx(), result);
  if (!cutShort) {
    writeDevStatus(opts_.statusSources, statusPath_, statusContext(cacheWarm), rebuildCount_,
                   result);
  }
  if (drainKeysForStop() || cutShort) {
    done = true;
    return base::Ok();
  }

  out_.Rebuilt(localRebuildReport(result, progress::Loop::kHotReload, opts_.devicePlatform,
                                  loop_->keys().enabled));
  if (!result.buildErr && !result.pushErr && !result.skipped) {
    takeSuccessfulPass(
        result, cachedManifest_, bundleID_, upload_,
        [this](const base::Context& ctx) { steps_.uploadInBackground(ctx, statusPath_); });
  }
  return base::Ok();
}

void hotReloadLoop::markContextStopped() {
  record_.state = "stopped";
  record_.pid = 0;
  record_.tunnel_url.clear();
  record_.deep_link_url.clear();
  record_.transport.clear();
  record_.relay_id.clear();
  if (session_.owned) {
    record_.session_id.clear();
    record_.session_index = 0;
    record_.viewer_url.clear();
  }
  (void)saveDevContext(root_, record_);
}

}  // namespace

base::Status runHotReloadLoop(const base::Context& parent, const HotReloadLoopOptions& options,
                              HotReloadLoopSteps& steps) {
  return hotReloadLoop(options, steps).run(parent);
}

}  // namespace tamso::devloop
