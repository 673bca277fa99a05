// The hot-reload dev loop (devloop/hot_reload_loop.h) wired to the commands:
// the engine configured from the start flags, the device session through the
// device commands, and each pass with the selection's recipe.
#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "api/families.h"
#include "api/trace_handoff.h"
#include "api/trace_service.h"
#include "base/chan.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/trimmed.h"
#include "cli/command.h"
#include "cmd/dev/dev_bringup_actions.h"
#include "cmd/dev/dev_build_push.h"
#include "cmd/dev/dev_hot_reload_relay.h"
#include "cmd/dev/dev_start.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/kit/terminal_sink.h"
#include "cmd/session/before_session.h"
#include "cmd/session/session_target.h"
#include "config/base_urls.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "device/session_requester.h"
#include "device/start_session.h"
#include "device/worker_records.h"
#include "devloop/dev_context.h"
#include "devloop/device_bringup.h"
#include "devloop/hot_reload_loop.h"
#include "devloop/loop_controls.h"
#include "devloop/loop_scaffold.h"
#include "devloop/session_errors.h"
#include "devpush/devpush.h"
#include "hotreload/diagnostics.h"
#include "hotreload/manager.h"
#include "ui/output.h"

namespace tamso::cmd {

namespace {

using base::Error;
using base::text::Trimmed;

// The engine as the start flags configure it.
std::unique_ptr<hotreload::Manager> configuredHotReloadManager(cli::Command& cmd,
                                                               const devHotReloadStart& start,
                                                               const std::string& providerName,
                                                               const api::Families& families) {
  const std::string& tunnel_url = start.externalTunnel.tunnelURL;
  auto manager =
      hotreload::NewManager(providerName, &start.providerConfig, start.selection.ProjectRoot);
  manager->SetRelayServices({.hotReload = families.hotReload,
                             .trace = families.trace,
                             .baseURL = config::GetBackendURL(start.devMode)});
  manager->SetTargetPlatform(hotreload::normalizeExpoPlatform(start.devicePlatform));
  const devStartOptions& flags = start.flags;
  manager->SetForceHotReload(flags.forceHotReload);
  if (cmd.Changed("ready-timeout")) {
    if (flags.readyTimeout < 1) {
      ui::PrintWarning("--ready-timeout must be a positive number of seconds; using default");
    } else {
      manager->SetReadyTimeout(std::chrono::seconds(flags.readyTimeout));
    }
  }
  if (cmd.Changed("prewarm-timeout")) {
    const int max = hotreload::maxBundlePrewarmTimeoutSeconds;
    if (flags.prewarmTimeout < 1 || flags.prewarmTimeout > max) {
      ui::PrintWarning(fmt::format(
          "--prewarm-timeout must be between 1 and {} seconds; using the configured or default "
          "value",
          max));
    } else {
      manager->SetBundlePrewarmTimeout(std::chrono::seconds(flags.prewarmTimeout));
    }
  }
  if (!Trimmed(tunnel_url).empty()) manager->SetExternalTunnelURL(Trimmed(tunnel_url));
  if (!Trimmed(start.externalTunnel.deepLinkURL).empty()) {
    manager->SetExternalDeepLinkURL(Trimmed(start.externalTunnel.deepLinkURL));
  }
  manager->SetLogCallback([](std::string_view line) { ui::PrintDim(fmt::format("  {}", line)); });
  const bool debug = rootFlags(cmd).debug;
  manager->SetDebugMode(debug);
  if (debug) {
    manager->SetDevServerOutputCallback([](const hotreload::DevServerOutput& out) {
      if (Trimmed(out.Line).empty()) return;
      if (out.Stream == "stderr") {
        ui::PrintWarning(fmt::format("[expo][stderr] {}", out.Line));
      } else {
        ui::PrintDim(fmt::format("  [expo][stdout] {}", out.Line));
      }
    });
  }
  return manager;
}

// What the hot-reload loop takes of the command's world.
class hotReloadLoopSteps final : public devloop::HotReloadLoopSteps {
 public:
  hotReloadLoopSteps(cli::Command& cmd, const devHotReloadStart& start, std::string providerName)
      : cmd_(cmd),
        services_(services(cmd)),
        start_(start),
        providerName_(std::move(providerName)),
        families_(start.families),
        manager_(configuredHotReloadManager(cmd, start, providerName_, *families_)) {}

  base::Context traceLoop(const base::Context& ctx) override;
  base::Result<hotreload::StartResult> startEngine(
      const base::Context& ctx, std::function<void(int64_t pid)> onDevServerProcess) override {
    manager_->SetDevServerProcessCallback(std::move(onDevServerProcess));
    return manager_->Start(ctx);
  }
  void stopEngine() override { manager_->Stop(); }
  base::Chan<hotreload::RuntimeFailure>& engineFailures() override { return manager_->Failures(); }
  base::Result<hotreload::StartResult> recoverRelay(const base::Context& ctx,
                                                    const device::DeviceSession& session,
                                                    std::string_view bundleID) override {
    device::managerRequester requester(**sessions_);
    managerRelayRecoverer recoverer(*manager_);
    return recoverHotReloadRelayForDevLoop(ctx, recoverer, requester, session, providerName_,
                                           start_.devicePlatform, bundleID);
  }
  base::Result<std::optional<devloop::HotReloadSession>> startSession(
      devloop::devLoopScaffold& loop, const hotreload::StartResult& engine) override;
  base::Result<std::optional<devloop::HotReloadLaunched>> installAndLaunch(
      devloop::devLoopScaffold& loop, const devloop::HotReloadSession& session,
      const hotreload::StartResult& engine, std::string_view packagerHost,
      std::string_view packagerScheme) override;
  void stopIdleTimer(const device::DeviceSession& session) override {
    (**sessions_).StopIdleTimer(session.Index);
  }
  devloop::devKeyInput readKeys(const base::Context& ctx,
                                std::function<void()> interrupt) override {
    return devloop::readStdinKeys(ctx, TerminalSink(), std::move(interrupt));
  }
  device::SessionAliveness checkSessionAlive(const base::Context& ctx,
                                             const device::DeviceSession& session) override {
    return (**sessions_).CheckSessionAlive(ctx, &session);
  }
  devRebuildResult buildAndPush(const devloop::RebuildPass& pass) override;
  void uploadInBackground(const base::Context& ctx, const privateRuntimePath& statusPath) override {
    backgroundUploadBuild(services_, ctx, families_->apps,
                          projectBuildInvocationFromDev(start_.selection), statusPath);
  }

 private:
  cli::Command& cmd_;
  const Services& services_;
  const devHotReloadStart& start_;
  const std::string providerName_;
  const std::shared_ptr<const api::Families> families_;
  std::unique_ptr<hotreload::Manager> manager_;
  std::unique_ptr<deviceSessionMgr> sessions_;
  std::unique_ptr<devpush::ProxyS3Transport> transport_;
};

base::Context hotReloadLoopSteps::traceLoop(const base::Context& ctx) {
  auto handoff = families_->trace.ExportDevTraceHandoff(ctx);
  if (!handoff.ok()) {
    ui::PrintDebug(
        fmt::format("continuing without dev-loop trace context: {}", handoff.error().text()));
    return ctx;
  }
  ui::PrintDebug(fmt::format("created dev-loop trace context: trace_id={}", handoff->TraceID));
  return api::WithTraceHandoff(ctx, &*handoff);
}

// A saved session of this context, else a new one.
base::Result<std::optional<devloop::HotReloadSession>> hotReloadLoopSteps::startSession(
    devloop::devLoopScaffold& loop, const hotreload::StartResult& engine) {
  sessions_ = TAMSO_TRY(getDeviceSessionMgr(cmd_, families_));
  device::DeviceSessionManager& mgr = **sessions_;
  const base::Context& ctx = loop.ctx();
  const std::string& root = start_.selection.ProjectRoot;
  std::optional<devloop::SessionReuseResult> reused;
  if (auto saved = devloop::loadDevContext(root, start_.contextName);
      saved.ok() && !saved->session_id.empty()) {
    reused = devloop::tryReuseDevContextSession(ctx, TerminalSink(), &mgr, &*saved,
                                                start_.devicePlatform);
  }
  devloop::HotReloadSession out;
  if (reused) {
    TAMSO_TRY(acceptReusedDevSession(start_.flags));
    out.session = reused->Session;
    out.owned = reused->SessionOwned;
  } else {
    ui::PrintInfo("Starting cloud device session...");
    device::StartSessionOptions opts;
    opts.Platform = start_.devicePlatform;
    opts.AppID = start_.selection.AppID;
    opts.BuildVersionID = start_.buildVersionID;
    opts.AppURL = Trimmed(start_.downloadURL);
    opts.AppLink = engine.DeepLinkURL;
    opts.AppPackage = Trimmed(start_.packageName);
    opts.IdleTimeout = std::chrono::seconds(start_.idleSeconds);
    opts.DeviceRunnerID = Trimmed(start_.flags.deviceRunnerID);
    opts.SkipAppInstall = true;
    opts = TAMSO_TRY(withDevStartLaunchVars(services_, ctx, start_.flags, opts));
    devloop::managerSessionStarter starter(mgr, TerminalSink());
    auto got = devloop::startDevSessionWithProgress(ctx, &starter, devloop::kDevSessionHintInterval,
                                                    TerminalSink(), opts);
    if (!got.ok()) return got.error();
    out.session = got->Session;
    out.session.Index = got->Index;
    out.owned = true;
    rememberBeforeSessionBootValues(services_, mgr.WorkDir(), out.session.SessionID);
    ui::PrintSuccess("Device session ready");
  }
  if (out.owned) {
    loop.defer([this, index = out.session.Index] {
      base::Status stopped = (**sessions_).StopSession(base::Background(), index);
      if (!stopped.ok() && !devloop::isNoSessionAtIndexError(&stopped.error(), index)) {
        ui::PrintWarning(
            fmt::format("Failed to stop device session {}: {}", index, stopped.error().text()));
      }
    });
  }
  transport_ = std::make_unique<devpush::ProxyS3Transport>(families_->devices, mgr);
  return std::optional<devloop::HotReloadSession>(std::move(out));
}

// The install, the launch and the deep link.
base::Result<std::optional<devloop::HotReloadLaunched>> hotReloadLoopSteps::installAndLaunch(
    devloop::devLoopScaffold& loop, const devloop::HotReloadSession& session,
    const hotreload::StartResult& engine, std::string_view packagerHost,
    std::string_view packagerScheme) {
  using launched = std::optional<devloop::HotReloadLaunched>;
  device::DeviceSessionManager& mgr = **sessions_;
  const base::Context& ctx = loop.ctx();
  const int64_t index = session.session.Index;
  const devStopRequested stop_requested = [&loop] { return loop.stopRequested(); };
  auto installed = TAMSO_TRY(installDevBuildWithRetries(
      ctx, mgr, index, start_.downloadURL, start_.packageName, base::RealClock(), stop_requested));
  if (installed.stopped) return launched();
  devloop::HotReloadLaunched out;
  out.bundleID = Trimmed(start_.packageName);
  if (out.bundleID.empty()) out.bundleID = device::extractInstallBundleID(installed.reply);

  if (!out.bundleID.empty()) {
    auto app = TAMSO_TRY(launchDevClientApp(ctx, mgr, index, out.bundleID, packagerHost,
                                            packagerScheme, stop_requested));
    if (app.stopped) return launched();
  } else {
    ui::PrintWarning(
        "Build metadata has no package_name and worker did not return bundle_id; skipping "
        "explicit launch and opening deep link directly");
  }
  if (providerName_ == "react-native") {
    ui::PrintInfo(fmt::format("Metro tunnel: {}", engine.TunnelURL));
    ui::PrintDim("  Bare React Native hot reload is active. The app loads its JS bundle");
    ui::PrintDim("  from the Metro server via the relay tunnel.");
  } else {
    auto opened = TAMSO_TRY(openHotReloadDeepLink(
        ctx, mgr, index, engine.DeepLinkURL, start_.externalTunnel.fromDeepLink, stop_requested));
    if (opened.stopped) return launched();
    out.manualDeepLink = opened.manualDeepLinkRequired;
  }
  if (!out.manualDeepLink) fireAuthBypassAfterLaunch(services_, ctx, mgr, session.session);
  out.viewerURL = devloop::devSessionViewerURL(&session.session, start_.devMode);
  return launched(std::move(out));
}

devRebuildResult hotReloadLoopSteps::buildAndPush(const devloop::RebuildPass& pass) {
  sessionRebuildDeviceSide device_side(services_, **sessions_, *pass.session);
  devBuildPushInputs in;
  in.ctx = pass.ctx;
  in.cancelParent = pass.cancelParent;
  in.invocation = projectBuildInvocationFromDev(start_.selection);
  in.devicePlatform = start_.devicePlatform;
  in.bundleID = pass.bundleID;
  in.session = pass.session;
  in.deviceMgr = &**sessions_;
  in.apps = &families_->apps;
  in.transport = transport_.get();
  in.cachedManifest = pass.cachedManifest;
  in.manifestPath = pass.manifestPath;
  in.cwd = start_.selection.ProjectRoot;
  in.packagerHost = pass.packagerHost;
  in.packagerScheme = pass.packagerScheme;
  in.publishLog = devStatusLogPublisher(services_, pass.statusPath);
  in.deviceSide = &device_side;
  in.debug = rootFlags(cmd_).debug;
  return devBuildAndDeltaPush(in);
}

}  // namespace

base::Status runDevHotReloadLoop(cli::Command& cmd, const devHotReloadStart& start) {
  const std::string providerName = !start.externalTunnel.empty() ? "expo" : start.provider;
  hotReloadLoopSteps steps(cmd, start, providerName);
  devloop::HotReloadLoopOptions opts;
  fillDevLoopOptions(opts, cmd, start.flags, start.selection, start.contextName);
  opts.platformKey = start.platformKey;
  opts.out = &TerminalSink(start.openBrowser ? BrowserChoice::kOpen : BrowserChoice::kKeepClosed);
  opts.devicePlatform = start.devicePlatform;
  opts.providerName = providerName;
  opts.providerDisplayName = start.providerDisplayName;
  opts.providerPort = start.providerConfig.Port;
  opts.noBuild = start.flags.noBuild;
  opts.traceLoop = start.externalTunnel.empty();
  opts.localSimulatorBuildPath = start.localSimulatorBuildPath;
  return devloop::runHotReloadLoop(cmd.Context(), opts, steps);
}

}  // namespace tamso::cmd
