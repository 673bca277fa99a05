// The native rebuild loop: an uploaded build on a cloud device, then one
// build-and-push pass per rebuild request (key, cockpit, rebuild signal or,
// for Flutter, a saved file) until the developer quits or the session ends.
#include "cmd/dev/dev_rebuild_loop.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "api/apps.h"
#include "api/client.h"
#include "base/chan.h"
#include "base/gotext.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "build/artifact.h"
#include "build/eas.h"
#include "build/manifest.h"
#include "build/xcode.h"
#include "cli/command.h"
#include "cmd/device/before_session.h"
#include "cmd/build/build_cmd.h"
#include "cmd/cmd.h"
#include "cmd/dev/dev_build_push.h"
#include "cmd/dev/dev_cockpit.h"
#include "cmd/dev/dev_commands.h"
#include "cmd/dev/dev_context.h"
#include "cmd/dev/dev_controls.h"
#include "cmd/dev/dev_device_bringup.h"
#include "cmd/dev/dev_output.h"
#include "cmd/dev/dev_start.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/device/device_actions.h"
#include "cmd/device/device_cmd.h"
#include "cmd/helpers.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "device/start_session.h"
#include "device/worker_request.h"
#include "devpush/devpush.h"
#include "hotreload/watcher.h"
#include "platform/fs/fs.h"
#include "platform/signal/signal.h"
#include "ui/layout.h"
#include "ui/output.h"
#include "ui/spinner.h"

namespace tamso::cmd {

using base::Error;
using base::Result;
using base::text::Trimmed;

namespace {

constexpr auto kStaleSimulatorBuild = std::chrono::hours(4);
constexpr int kStatusLogLines = 16;

// "Tue Mar 4 09:30" in the local zone.
std::string simulatorBuildTime(const base::Time& t) {
  std::time_t secs = static_cast<std::time_t>(t.unix_seconds);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char head[16], clock[8];
  std::strftime(head, sizeof head, "%a %b", &tm);
  std::strftime(clock, sizeof clock, "%H:%M", &tm);
  return fmt::format("{} {} {}", head, tm.tm_mday, clock);
}

int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class clientBuildResolver final : public devRebuildBuildResolver {
 public:
  explicit clientBuildResolver(const api::Client& client) : client_(client) {}
  Result<std::optional<api::BuildVersion>> GetLatestBuildVersion(const base::Context& ctx,
                                                                 std::string_view appID) override {
    return client_.GetLatestBuildVersion(ctx, appID);
  }
  Result<api::BuildVersionDetail> GetBuildVersionDownloadURL(
      const base::Context& ctx, std::string_view buildVersionID) override {
    return client_.GetBuildVersionDownloadURL(ctx, buildVersionID);
  }

 private:
  const api::Client& client_;
};

// A queue that gets a token every interval until stopped.
class livenessTicker {
 public:
  explicit livenessTicker(base::Duration interval) {
    auto [ctx, cancel] = base::WithCancel(base::Background());
    cancel_ = cancel;
    task_ = std::thread([this, ctx = ctx, interval] {
      while (base::RealClock().Sleep(ctx, interval).ok())
        ticks.TrySend(0);
    });
  }
  ~livenessTicker() { Stop(); }
  void Stop() {
    if (cancel_) cancel_();
    if (task_.joinable()) task_.join();
  }
  base::Chan<int> ticks{1};

 private:
  base::CancelFunc cancel_;
  std::thread task_;
};

// What the device gets first.
struct initialDevBuild {
  api::BuildVersion selected;
  api::BuildVersionDetail detail;
  std::string localSimulatorBuildPath;  // the simulator bundle uploaded, if any
};

// The app (chosen or created when the selection has none) and the build to
// install first: the latest upload, a local simulator build, or a fresh
// build of the recipe. inv's app id is updated.
Result<initialDevBuild> prepareInitialDevBuild(cli::Command& cmd, const api::Client& client,
                                               const std::string& api_key,
                                               projectDevInvocation& inv) {
  const base::Context& cmdCtx = cmd.Context();
  const std::string root = inv.ProjectRoot;
  const std::string platformKey = inv.Platform;
  if (blank(inv.AppID)) inv = TAMSO_TRY(ensureDevApp(cmd, client, inv));
  std::string appID = Trimmed(inv.AppID);
  inv.AppID = appID;

  bool needBuild = devStartBuild;
  if (!needBuild && !devStartNoBuild) {
    auto latest = client.GetLatestBuildVersion(cmdCtx, appID);
    needBuild = !latest.ok() || !latest->has_value();
  }
  if (devStartNoBuild) needBuild = false;

  std::string uploadedBuild;
  std::string localSimulatorBuildPath;
  if (needBuild && !devStartBuild && build::IsIOSPlatformKey(platformKey)) {
    if (std::optional<build::SimulatorBuildResult> sim = build::FindSimulatorBuild(root)) {
      ui::PrintInfo("Found local simulator build: {}",
                    std::filesystem::path(sim->Path).filename().string());
      if (sim->Age() > kStaleSimulatorBuild) {
        ui::PrintWarning("Local simulator build is {} old (built {})", formatBuildAge(sim->Age()),
                         simulatorBuildTime(sim->ModTime));
      }
      ui::StartSpinner("Uploading local simulator build...");
      auto uploaded = uploadExistingArtifact(cmdCtx, client, sim->Path, appID, root);
      ui::StopSpinner();
      if (!uploaded.ok()) {
        ui::PrintDebug("local simulator upload failed, falling back to configured build: {}",
                       uploaded.error().text());
      } else {
        ui::PrintSuccess("Uploaded local simulator build from DerivedData");
        localSimulatorBuildPath = sim->Path;
        uploadedBuild = uploaded->VersionID;
        needBuild = false;
      }
    }
  }
  if (needBuild) {
    ui::PrintInfo("Building {}...", platformKey);
    const bool interactive = ui::IsInteractive();
    buildProgress progress;
    auto built = performLocalBuild(cmd, projectBuildInvocationFromDev(inv), api_key, false,
                                   interactive, true, &progress);
    if (!built.ok()) return Error::Wrap("build failed", built.error());
    appID = Trimmed(built->Invocation.AppID);
    inv.AppID = appID;
    if (built->Upload) uploadedBuild = built->Upload->VersionID;
  } else if (!localSimulatorBuildPath.empty()) {
    ui::PrintDim("Using local simulator build for initial install");
  } else if (!devStartBuild) {
    ui::PrintDim("Using latest uploaded build (pass --build to force rebuild)");
  }

  initialDevBuild out;
  out.localSimulatorBuildPath = localSimulatorBuildPath;
  clientBuildResolver resolver(client);
  TAMSO_TRY(resolveDevRebuildInitialBuild(cmdCtx, resolver, appID, uploadedBuild, out.selected,
                                          out.detail));
  return out;
}

}  // namespace

bool devRebuildRequestDropped(const std::optional<base::SteadyTime>& lastStart,
                              base::SteadyTime now) {
  return lastStart && now - *lastStart < kDevRebuildDebounce;
}

void devBackgroundUpload::Start(std::function<void(const base::Context& ctx)> work) {
  Cancel();
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel_ = cancel;
  task_ = std::thread([ctx = ctx, work = std::move(work)] { work(ctx); });
}

void devBackgroundUpload::Cancel() {
  if (cancel_) cancel_();
  cancel_ = nullptr;
  if (task_.joinable()) task_.join();
}

Result<devActionOutcome> installDevRebuildApp(const base::Context& ctx,
                                              device::DeviceSessionManager& mgr, int64_t index,
                                              std::string_view appURL, std::string_view bundleID,
                                              base::Clock& clock,
                                              const devStopRequested& stopRequested) {
  return installDevBuildWithRetries(ctx, mgr, index, appURL, bundleID, clock, stopRequested,
                                    {.progress = "Installing app on device...",
                                     .failure = "install failed"});
}

base::Status runDevRebuildOnly(cli::Command& cmd, const std::string& api_key,
                               const std::string& context, const projectDevInvocation& invocation) {
  projectDevInvocation inv = invocation;
  const std::string root = inv.ProjectRoot;
  const std::string platformKey = inv.Platform;
  const std::string framework = base::text::Trimmed(inv.Recipe.Framework);

  // Client, context, time-out and browser.
  const bool devMode = rootFlags().dev;
  api::Client client = api::NewClientWithDevMode(api_key, devMode);
  const std::string contextName =
      TAMSO_TRY(resolveDevStartContextName(root, Trimmed(context), platformKey));
  if (printIfDevStartContextAlreadyRunning(root, contextName)) return base::Ok();
  const int64_t idleSeconds = devIdleTimeoutSeconds(&cmd, inv);
  const bool openBrowser = effectiveDevOpenBrowser(cmd, "");
  const base::Context& cmdCtx = cmd.Context();

  // The heading.
  ui::PrintBanner(resolvedVersion());
  ui::Println();
  ui::PrintInfo("Dev loop ({} / {}/{})", inv.Recipe.Framework, inv.Profile, platformKey);
  ui::PrintDim("Press [r] to rebuild + reinstall once the device is ready");
  ui::Println();

  // The app and the build to install first.
  initialDevBuild first = TAMSO_TRY(prepareInitialDevBuild(cmd, client, api_key, inv));
  const std::string appID = inv.AppID;
  const api::BuildVersion& selected = first.selected;
  const api::BuildVersionDetail& detail = first.detail;
  const std::string& localSimulatorBuildPath = first.localSimulatorBuildPath;

  // Loop context, stopper and signals. Everything from here on is undone
  // by the clean-up stack in reverse order; what the clean-ups reach is
  // declared before it, so it outlives the stack.
  auto loopScope = base::WithCancel(cmdCtx);
  const base::Context& ctx = loopScope.first;
  const base::CancelFunc& cancel = loopScope.second;
  std::atomic<int32_t> interrupted{0};
  devLoopStopper stopper{
      cancel, root, contextName, &interrupted, forceCleanupDevContext, exitDevLoopProcess};
  auto stopRequested = [&interrupted] { return interrupted.load() > 0; };
  base::Chan<int> signals(2);
  std::unique_ptr<deviceSessionMgr> mgrHolder;
  base::Chan<bool> cockpitQueue(1);
  base::Chan<int> rebuildSignals(1);
  devBackgroundUpload backgroundUpload;
  devCleanupStack cleanups;
  cleanups.push([cancel = cancel] { cancel(); });
  platform::signal::Notify(signals, {SIGINT, SIGTERM});
  cleanups.push([&signals] { platform::signal::Stop(signals); });
  std::function<void()> stopSignals = startDevLoopSignalHandler(signals, &stopper);
  cleanups.push([stopSignals] { stopSignals(); });

  // The device session.
  mgrHolder = TAMSO_TRY(getDeviceSessionMgr(cmd));
  device::DeviceSessionManager& mgr = **mgrHolder;
  std::string bundleID = Trimmed(detail.package_name);

  device::DeviceSession session;
  bool owned = false;
  bool reused = false;
  if (Result<DevContext> saved = loadDevContext(root, contextName);
      saved.ok() && !blank(saved->session_id)) {
    if (std::optional<SessionReuseResult> reuse =
            tryReuseDevContextSession(ctx, &mgr, &*saved, platformKey)) {
      TAMSO_TRY(validateLaunchSettingsForSessionReuse(devStartLaunchVars, devStartLaunchArgSets,
                                                      devStartLaunchArguments,
                                                      devDisableInheritedLaunchVars));
      session = reuse->Session;
      owned = reuse->SessionOwned;
      reused = true;
      warnInheritedLaunchSettingsIgnoredForReusedDevSession();
    }
  }
  if (!reused) {
    ui::PrintInfo("Starting cloud device session...");
    device::StartSessionOptions opts;
    opts.Platform = platformKey;
    opts.AppID = appID;
    opts.BuildVersionID = selected.id;
    opts.AppURL = Trimmed(detail.download_url);
    opts.AppPackage = bundleID;
    opts.SkipAppInstall = true;
    opts.IdleTimeout = std::chrono::seconds(idleSeconds);
    opts.DeviceRunnerID = Trimmed(devStartDeviceRunnerID);
    opts = TAMSO_TRY(withDevStartLaunchVars(ctx, opts));
    managerSessionStarter starter(mgr);
    Result<device::StartedSession> started =
        startDevSessionWithProgress(ctx, &starter, kDevSessionHintInterval, nullptr, opts);
    if (!started.ok()) {
      if (isContextCanceledError(&started.error()) && stopRequested()) return base::Ok();
      return started.error();
    }
    session = started->Session;
    owned = true;
    rememberBeforeSessionBootValues(mgr.WorkDir(), session.SessionID);
  }
  if (owned) {
    cleanups.push([manager = &mgr, index = session.Index] {
      base::Status stopped = manager->StopSession(base::Background(), index);
      if (!stopped.ok() && !isNoSessionAtIndexError(&stopped.error(), index)) {
        ui::PrintWarning("Failed to stop device session: {}", stopped.error().text());
      }
    });
  }

  // Install, launch, viewer.
  {
    Result<devActionOutcome> installed = installDevRebuildApp(
        ctx, mgr, session.Index, detail.download_url, bundleID, base::RealClock(), stopRequested);
    if (!installed.ok()) {
      if (isContextCanceledError(&installed.error()) && stopRequested()) return base::Ok();
      return installed.error();
    }
    if (installed->stopped) return base::Ok();
    if (bundleID.empty()) bundleID = Trimmed(extractInstallBundleID(installed->reply));
  }
  {
    managerRequester requester(mgr);
    tryLaunchInstalledApp(ctx, requester, session, platformKey, bundleID, "", "",
                          [&mgr](const base::Context& c, const device::DeviceSession& s) {
                            fireAuthBypassAfterLaunch(c, mgr, s);
                          });
  }
  mgr.StopIdleTimer(session.Index);
  const std::string viewerURL = devSessionViewerURL(&session, devMode);

  // Context folder, dev.pid and the context record. `dev rebuild`
  // signals the process named by dev.pid, so the rebuild signal is taken
  // over first: its default action would end the process.
  platform::signal::Notify(rebuildSignals, {RebuildSignal()});
  cleanups.push([&rebuildSignals] { platform::signal::Stop(rebuildSignals); });
  const privateRuntimePath pidPath{root, devContextFilePath(contextName, "dev.pid")};
  Result<platform::fs::Dir> opened = pidPath.openOrCreateDirectory(true);
  if (!opened.ok()) return Error::Wrap("failed to create dev context directory", opened.error());
  auto contextDir = std::make_shared<platform::fs::Dir>(std::move(*opened));
  cleanups.push([contextDir] { (void)contextDir->Close(); });
  const int64_t pid = static_cast<int64_t>(::getpid());
  const int64_t startedAt = nowNanos();
  TAMSO_TRY(writeDevCtxPIDFileInRoot(*contextDir, "dev.pid", pid, startedAt));
  cleanups.push([contextDir] { (void)::unlinkat(contextDir->fd(), "dev.pid", 0); });

  DevContext record;
  record.name = contextName;
  record.profile = inv.Profile;
  record.platform = platformKey;
  record.platform_key = platformKey;
  record.provider = devContextProvider(framework);
  record.session_id = session.SessionID;
  record.session_index = session.Index;
  record.session_owned = owned;
  record.viewer_url = viewerURL;
  record.pid = pid;
  record.started_at_nano = startedAt;
  record.state = "running";
  record.created_at = base::Time::NowLocal();
  record.last_activity = record.created_at;
  (void)saveDevContext(root, record);
  (void)setCurrentDevContext(root, contextName);
  cleanups.push([&root, record, owned] {
    DevContext stopped = record;
    stopped.state = "stopped";
    stopped.pid = 0;
    stopped.last_activity = base::Time::NowLocal();
    if (owned) {
      stopped.session_id.clear();
      stopped.session_index = 0;
      stopped.viewer_url.clear();
    }
    (void)saveDevContext(root, stopped);
  });

  // The status file.
  const privateRuntimePath statusPath = devStatusPath(root, contextName);
  const privateRuntimePath manifestPath{root, devContextFilePath(contextName, "manifest.json")};
  devStatusContext statusCtx;
  statusCtx.session = &session;
  statusCtx.viewerURL = viewerURL;
  statusCtx.platform = platformKey;
  writeDevStatusIdle(statusPath, statusCtx);
  const std::string profile = Trimmed(inv.Profile);
  const std::string definitionHash = Trimmed(inv.BuildDefinitionHash);
  updateDevStatusSnapshot(statusPath, [&](devStatus& st) {
    if (st.profile == profile && st.build_definition_hash == definitionHash) return false;
    st.profile = profile;
    st.build_definition_hash = definitionHash;
    return true;
  });

  // The cockpit.
  std::string cockpitURL;
  {
    auto cockpit = startDevCockpitForContext(base::Background(), root, contextName, viewerURL,
                                             !blank(platformKey), &cockpitQueue,
                                             [&stopper] { stopper.RequestStop(); });
    if (!cockpit.ok()) {
      ui::PrintWarning("Local cockpit unavailable: {}", cockpit.error().text());
    } else {
      std::shared_ptr<devCockpitServer> server(std::move(*cockpit));
      cockpitURL = server->URL();
      cleanups.push([server] { server->Close(); });
    }
  }

  // Ready.
  ui::Println();
  ui::PrintSuccess("Dev loop ready");
  printDevBrowserLinks(cockpitURL, viewerURL);
  ui::PrintInfo("Installed build: {}", formatBuildVersionLabel(&selected));
  if (!bundleID.empty()) {
    ui::PrintInfo("Installed app: {}", formatInstalledAppIdentifier(platformKey, bundleID));
  }
  ui::Println();
  printNewTerminalHints(contextName, session.Index);
  ui::Println();

  // Browser (the rebuild signal is registered before dev.pid exists).
  if (openBrowser) (void)ui::OpenBrowser(!blank(cockpitURL) ? cockpitURL : viewerURL);

  cleanups.push([&backgroundUpload] { backgroundUpload.Cancel(); });

  // The manifest of the bundle on the device.
  std::shared_ptr<const build::AppManifest> cachedManifest;
  {
    auto loaded = build::LoadManifest(manifestPath.trustedRoot, manifestPath.relativePath);
    if (!loaded.ok()) {
      ui::PrintDim("  Could not load cached manifest: {}", loaded.error().text());
    } else if (*loaded) {
      cachedManifest = std::make_shared<const build::AppManifest>(std::move(**loaded));
    }
  }
  auto seedFrom = [&](const std::string& app) -> bool {
    auto manifest = build::BuildManifest(app);
    if (!manifest.ok()) return false;
    if (!build::SaveManifest(*manifest, manifestPath.trustedRoot, manifestPath.relativePath).ok())
      return false;
    cachedManifest = std::make_shared<const build::AppManifest>(std::move(*manifest));
    return true;
  };
  if (!cachedManifest) {
    const std::string output = Trimmed(inv.Recipe.OutputPath.value_or(""));
    if (!output.empty()) {
      if (auto artifact = build::ResolveArtifactPath(root, output); artifact.ok()) {
        (void)seedFrom(*artifact);
      }
    }
  }
  if (!cachedManifest && !localSimulatorBuildPath.empty() && seedFrom(localSimulatorBuildPath)) {
    ui::PrintDebug("seeded delta manifest from DerivedData build");
  }

  // Keys and liveness.
  devKeyInput keys = readStdinKeys(ctx, [&stopper] { stopper.RequestStop(); });
  cleanups.push([restore = keys.restore] {
    if (restore) restore();
  });
  auto ticker = std::make_shared<livenessTicker>(defaultDevSessionPollInterval);
  cleanups.push([ticker] { ticker->Stop(); });

  // The Flutter file watcher.
  std::shared_ptr<hotreload::FileWatcher> watcher;
  if (framework == "flutter") {
    auto made = hotreload::NewFileWatcher(root, {".dart", ".yaml"},
                                          {"build", ".dart_tool", ".git", ".idea", ".vscode", "ios",
                                           "android", "web", "linux", "macos", "windows", ".tamso"},
                                          std::chrono::milliseconds(800));
    if (!made.ok()) {
      ui::PrintDebug("file watcher init failed: {}", made.error().text());
    } else {
      std::shared_ptr<hotreload::FileWatcher> w(std::move(*made));
      if (base::Status started = w->Start(ctx); !started.ok()) {
        ui::PrintDebug("file watcher start failed: {}", started.error().text());
        w->Stop();
      } else {
        ui::PrintDim("  Watching .dart files — saves auto-trigger rebuild");
        watcher = w;
        cleanups.push([w] { w->Stop(); });
      }
    }
  }

  // Controls.
  printRebuildLoopControls(keys.enabled, false);
  ui::Println();

  // The wait loop.
  devpush::ProxyS3Transport transport(client, mgr);
  sessionRebuildDeviceSide deviceSide(mgr, session);
  int64_t rebuildCount = 0;
  std::optional<base::SteadyTime> lastRebuildStart;

  // Takes out the waiting keys; true when one of them was `q`.
  auto drainKeysForQuit = [&] {
    bool quit = false;
    while (std::optional<char> key = keys.keys->TryRecv()) {
      if (*key == 'q') quit = true;
    }
    return quit;
  };

  enum class after { wait, quit };
  auto rebuild = [&]() -> after {
    const base::SteadyTime now = std::chrono::steady_clock::now();
    if (devRebuildRequestDropped(lastRebuildStart, now)) {
      if (drainKeysForQuit()) {
        stopper.RequestStop();
        return after::quit;
      }
      return after::wait;
    }
    const base::SteadyTime started = now;
    ++rebuildCount;
    devStatusContext c = statusCtx;
    c.deltaCacheWarm = cachedManifest != nullptr;
    writeDevStatusRebuildStarted(statusPath, c, rebuildCount, platformKey);

    devBuildPushInputs in;
    in.ctx = ctx;
    in.cancelParent = cancel;
    in.invocation = projectBuildInvocationFromDev(inv);
    in.devicePlatform = platformKey;
    in.bundleID = bundleID;
    in.session = &session;
    in.deviceMgr = &mgr;
    in.client = &client;
    in.transport = &transport;
    in.cachedManifest = cachedManifest.get();
    in.manifestPath = manifestPath;
    in.cwd = root;
    in.publishLog = [&statusPath](const std::string& at, const std::string& message,
                                  const std::string& kind) {
      appendDevStatusRebuildLog(statusPath, kStatusLogLines, devRebuildLogEntry{at, message, kind});
    };
    in.deviceSide = &deviceSide;
    devRebuildResult result = devBuildAndDeltaPush(in);
    lastRebuildStart = started;

    if (drainKeysForQuit()) {
      stopper.RequestStop();
      return after::quit;
    }
    if (stopRequested()) {
      const std::optional<Error>& err = result.buildErr ? result.buildErr : result.pushErr;
      if (err && isContextCanceledError(&*err)) return after::quit;
    }
    writeDevStatus(statusPath, c, rebuildCount, result);

    if (result.buildErr) {
      ui::PrintWarning("Rebuild failed: {}", result.buildErr->text());
      printRebuildLoopControls(keys.enabled, true);
      return after::wait;
    }
    if (result.pushErr) {
      ui::PrintWarning("Push failed: {}", result.pushErr->text());
      printRebuildLoopControls(keys.enabled, true);
      return after::wait;
    }
    if (result.skipped) {
      ui::PrintInfo("No changes detected — skipping push");
      printRebuildLoopControls(keys.enabled, false);
      return after::wait;
    }
    if (result.manifest) cachedManifest = result.manifest;
    if (!result.newBundleID.empty()) bundleID = result.newBundleID;
    const std::string took = formatProgressDuration(result.elapsed);
    const std::string timing = formatRebuildTimingSummary(result);
    if (result.dataPreserved) {
      ui::PrintSuccess("Rebuilt ({}) - {}", took, timing);
      ui::PrintDim("  App data preserved");
    } else {
      ui::PrintSuccess("Rebuilt + reinstalled ({}) - {}", took, timing);
      if (platformKey == "ios") ui::PrintDim("  Note: iOS reinstalls clear app data");
    }
    if (result.usedDelta) {
      ui::PrintDim("  ↻ Background: build uploaded to cloud");
      backgroundUpload.Start([&client, statusPath, buildInv = projectBuildInvocationFromDev(inv)](
                                 const base::Context& bgCtx) {
        backgroundUploadBuild(bgCtx, client, buildInv, statusPath);
      });
    }
    ui::Println();
    printRebuildLoopControls(keys.enabled, false);
    return after::wait;
  };

  for (;;) {
    bool requested = false;
    bool quit = false;
    base::Selector sel;
    sel.OnRecv<char>(*keys.keys, [&](std::optional<char> key) {
      if (!key) return;
      if (*key == 'q') {
        stopper.RequestStop();
        quit = true;
      } else if (*key == 'r') {
        requested = true;
      }
    });
    if (watcher) {
      sel.OnRecv<hotreload::FileChangeEvent>(
          watcher->Changes(), [&](std::optional<hotreload::FileChangeEvent> ev) {
            if (!ev) {
              watcher.reset();  // the watcher ended: stop listening to it
              return;
            }
            ui::PrintInfo("File changed: {} — rebuilding...", formatChangedFiles(ev->Files));
            requested = true;
          });
    }
    sel.OnRecv<bool>(cockpitQueue, [&](std::optional<bool>) { requested = true; });
    sel.OnRecv<int>(rebuildSignals, [&](std::optional<int>) { requested = true; });
    sel.OnRecv<int>(ticker->ticks, [&](std::optional<int>) {
      auto [checkCtx, cancelCheck] = base::WithTimeout(ctx, kDevSessionCheckTimeout);
      device::SessionAliveness alive = mgr.CheckSessionAlive(checkCtx, &session);
      cancelCheck();
      if (alive.alive) return;
      ui::PrintWarning("Device session ended ({}).", alive.reason);
      cancel();
      quit = true;
    });
    if (!sel.Wait(ctx).ok()) return base::Ok();
    if (quit) return base::Ok();
    if (requested && rebuild() == after::quit) return base::Ok();
  }
}

}  // namespace tamso::cmd
