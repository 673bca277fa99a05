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
#include "cmd/build/build_cmd.h"
#include "cmd/cmd.h"
#include "cmd/dev/dev_build_push.h"
#include "cmd/dev/dev_commands.h"
#include "cmd/dev/dev_controls.h"
#include "cmd/dev/dev_device_bringup.h"
#include "cmd/dev/dev_output.h"
#include "cmd/dev/dev_start.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/device/before_session.h"
#include "cmd/device/device_actions.h"
#include "cmd/device/device_cmd.h"
#include "cmd/helpers.h"
#include "cmd/services.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "device/start_session.h"
#include "device/worker_request.h"
#include "devloop/dev_context.h"
#include "devloop/loop_scaffold.h"
#include "devloop/session_errors.h"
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
Result<initialDevBuild> prepareInitialDevBuild(cli::Command& cmd, const devStartOptions& flags,
                                               const api::Client& client,
                                               const std::string& api_key,
                                               projectDevInvocation& inv) {
  const base::Context& cmdCtx = cmd.Context();
  const std::string root = inv.ProjectRoot;
  const std::string platformKey = inv.Platform;
  if (blank(inv.AppID)) inv = TAMSO_TRY(ensureDevApp(cmd, client, inv));
  std::string appID = Trimmed(inv.AppID);
  inv.AppID = appID;

  bool needBuild = flags.build;
  if (!needBuild && !flags.noBuild) {
    auto latest = client.GetLatestBuildVersion(cmdCtx, appID);
    needBuild = !latest.ok() || !latest->has_value();
  }
  if (flags.noBuild) needBuild = false;

  std::string uploadedBuild;
  std::string localSimulatorBuildPath;
  if (needBuild && !flags.build && build::IsIOSPlatformKey(platformKey)) {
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
  } else if (!flags.build) {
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
  return installDevBuildWithRetries(
      ctx, mgr, index, appURL, bundleID, clock, stopRequested,
      {.progress = "Installing app on device...", .failure = "install failed"});
}

namespace {

// The native loop from its context on; its clean-ups run when it ends.
class nativeDevLoop {
 public:
  nativeDevLoop(cli::Command& cmd, const devStartOptions& flags, const std::string& apiKey,
                projectDevInvocation inv, std::string contextName)
      : cmd_(cmd),
        services_(services(cmd)),
        statusSources_(devStatusSources(services_)),
        flags_(flags),
        apiKey_(apiKey),
        inv_(std::move(inv)),
        root_(inv_.ProjectRoot),
        platformKey_(inv_.Platform),
        framework_(Trimmed(inv_.Recipe.Framework)),
        contextName_(std::move(contextName)),
        devMode_(rootFlags(cmd).dev),
        client_(api::NewClientWithDevMode(apiKey, devMode_)) {}

  base::Status run();

 private:
  enum class after { wait, quit };

  bool stopRequested() const { return loop_->stopRequested(); }
  // Each step gives false when a requested stop ended it.
  Result<bool> startSession();
  Result<bool> installAndLaunch();
  base::Status recordContext();
  void printReady();
  void loadCachedManifest();
  void watchDartFiles();
  base::Status eventLoop();
  after rebuild();
  void reportRebuild(const devRebuildResult& result);
  bool drainKeysForQuit();

  cli::Command& cmd_;
  const Services& services_;
  const devloop::StatusFileSources statusSources_;
  const devStartOptions& flags_;
  const std::string apiKey_;
  projectDevInvocation inv_;
  const std::string root_;
  const std::string platformKey_;
  const std::string framework_;
  const std::string contextName_;
  const bool devMode_;
  api::Client client_;
  initialDevBuild first_;

  std::unique_ptr<deviceSessionMgr> mgrHolder_;
  device::DeviceSessionManager* mgr_ = nullptr;
  device::DeviceSession session_;
  bool owned_ = false;
  std::string bundleID_;
  std::string viewerURL_;
  privateRuntimePath statusPath_;
  privateRuntimePath manifestPath_;
  devStatusContext statusCtx_;
  std::shared_ptr<const build::AppManifest> cachedManifest_;
  std::shared_ptr<livenessTicker> ticker_;
  std::shared_ptr<hotreload::FileWatcher> watcher_;
  std::unique_ptr<devpush::ProxyS3Transport> transport_;
  std::unique_ptr<sessionRebuildDeviceSide> deviceSide_;
  int64_t rebuildCount_ = 0;
  std::optional<base::SteadyTime> lastRebuildStart_;
  devBackgroundUpload backgroundUpload_;
  // Last: its clean-ups run while everything above still exists.
  std::optional<devloop::devLoopScaffold> loop_;
};

base::Status nativeDevLoop::run() {
  // The heading.
  ui::PrintBanner(resolvedVersion());
  ui::Println();
  ui::PrintInfo("Dev loop ({} / {}/{})", inv_.Recipe.Framework, inv_.Profile, platformKey_);
  ui::PrintDim("Press [r] to rebuild + reinstall once the device is ready");
  ui::Println();

  // The app and the build to install first.
  first_ = TAMSO_TRY(prepareInitialDevBuild(cmd_, flags_, client_, apiKey_, inv_));

  // Loop context, stopper and signals; from here on each step leaves its
  // clean-up with the scaffold.
  loop_.emplace(cmd_.Context(), root_, contextName_);
  loop_->takeStopSignals();

  mgrHolder_ = TAMSO_TRY(getDeviceSessionMgr(cmd_));
  mgr_ = &**mgrHolder_;
  bundleID_ = Trimmed(first_.detail.package_name);
  if (!TAMSO_TRY(startSession())) return base::Ok();
  if (!TAMSO_TRY(installAndLaunch())) return base::Ok();
  TAMSO_TRY(recordContext());
  printReady();
  loop_->defer([this] { backgroundUpload_.Cancel(); });
  loadCachedManifest();

  // Keys and liveness.
  loop_->readKeys();
  ticker_ = std::make_shared<livenessTicker>(defaultDevSessionPollInterval);
  loop_->defer([ticker = ticker_] { ticker->Stop(); });
  if (framework_ == "flutter") watchDartFiles();

  // Controls.
  printRebuildLoopControls(loop_->keys().enabled, false);
  ui::Println();
  transport_ = std::make_unique<devpush::ProxyS3Transport>(client_, *mgr_);
  deviceSide_ = std::make_unique<sessionRebuildDeviceSide>(services_, *mgr_, session_);
  return eventLoop();
}

Result<bool> nativeDevLoop::startSession() {
  if (std::optional<devloop::SessionReuseResult> reuse =
          loop_->reusableSession(*mgr_, platformKey_)) {
    TAMSO_TRY(acceptReusedDevSession(flags_));
    session_ = reuse->Session;
    owned_ = reuse->SessionOwned;
  } else {
    ui::PrintInfo("Starting cloud device session...");
    device::StartSessionOptions opts;
    opts.Platform = platformKey_;
    opts.AppID = inv_.AppID;
    opts.BuildVersionID = first_.selected.id;
    opts.AppURL = Trimmed(first_.detail.download_url);
    opts.AppPackage = bundleID_;
    opts.SkipAppInstall = true;
    opts.IdleTimeout = std::chrono::seconds(devIdleTimeoutSeconds(flags_, &cmd_, inv_));
    opts.DeviceRunnerID = Trimmed(flags_.deviceRunnerID);
    opts = TAMSO_TRY(withDevStartLaunchVars(services_, loop_->ctx(), flags_, opts));
    managerSessionStarter starter(*mgr_);
    Result<device::StartedSession> started =
        startDevSessionWithProgress(loop_->ctx(), &starter, kDevSessionHintInterval, nullptr, opts);
    if (!started.ok()) {
      if (devloop::isContextCanceledError(&started.error()) && stopRequested()) return false;
      return started.error();
    }
    session_ = started->Session;
    owned_ = true;
    rememberBeforeSessionBootValues(services_, mgr_->WorkDir(), session_.SessionID);
  }
  if (owned_) loop_->stopSessionAtEnd(*mgr_, session_.Index);
  return true;
}

Result<bool> nativeDevLoop::installAndLaunch() {
  const base::Context& ctx = loop_->ctx();
  Result<devActionOutcome> installed =
      installDevRebuildApp(ctx, *mgr_, session_.Index, first_.detail.download_url, bundleID_,
                           base::RealClock(), [this] { return stopRequested(); });
  if (!installed.ok()) {
    if (devloop::isContextCanceledError(&installed.error()) && stopRequested()) return false;
    return installed.error();
  }
  if (installed->stopped) return false;
  if (bundleID_.empty()) bundleID_ = Trimmed(extractInstallBundleID(installed->reply));
  managerRequester requester(*mgr_);
  tryLaunchInstalledApp(ctx, requester, session_, platformKey_, bundleID_, "", "",
                        [this](const base::Context& c, const device::DeviceSession& s) {
                          fireAuthBypassAfterLaunch(services_, c, *mgr_, s);
                        });
  mgr_->StopIdleTimer(session_.Index);
  viewerURL_ = devSessionViewerURL(&session_, devMode_);
  return true;
}

base::Status nativeDevLoop::recordContext() {
  // `dev rebuild` signals the process named by dev.pid, so the rebuild
  // signal is taken over first: its default action would end the process.
  loop_->takeRebuildSignal();
  const int64_t startedAt = nowNanos();
  TAMSO_TRY(loop_->writePIDFile(startedAt));
  (void)loop_->saveRunningRecord(devloop::runningDevContextRecord(
      contextName_, inv_.Profile, platformKey_, devloop::devContextProvider(framework_), session_,
      owned_, viewerURL_, startedAt));

  // The status file.
  statusPath_ = devloop::devStatusPath(root_, contextName_);
  manifestPath_ =
      privateRuntimePath{root_, devloop::devContextFilePath(contextName_, "manifest.json")};
  statusCtx_.session = &session_;
  statusCtx_.viewerURL = viewerURL_;
  statusCtx_.platform = platformKey_;
  writeDevStatusIdle(statusSources_, statusPath_, statusCtx_);
  const std::string profile = Trimmed(inv_.Profile);
  const std::string definitionHash = Trimmed(inv_.BuildDefinitionHash);
  updateDevStatusSnapshot(statusSources_, statusPath_, [&](devStatus& st) {
    if (st.profile == profile && st.build_definition_hash == definitionHash) return false;
    st.profile = profile;
    st.build_definition_hash = definitionHash;
    return true;
  });
  return base::Ok();
}

void nativeDevLoop::printReady() {
  const std::string cockpitURL =
      loop_->startCockpit(base::Background(), viewerURL_, !blank(platformKey_));
  ui::Println();
  ui::PrintSuccess("Dev loop ready");
  printDevBrowserLinks(cockpitURL, viewerURL_);
  ui::PrintInfo("Installed build: {}", formatBuildVersionLabel(&first_.selected));
  if (!bundleID_.empty()) {
    ui::PrintInfo("Installed app: {}", formatInstalledAppIdentifier(platformKey_, bundleID_));
  }
  ui::Println();
  printNewTerminalHints(contextName_, session_.Index);
  ui::Println();
  // The rebuild signal is registered before dev.pid exists.
  if (effectiveDevOpenBrowser(flags_, cmd_, "")) {
    (void)ui::OpenBrowser(!blank(cockpitURL) ? cockpitURL : viewerURL_);
  }
}

// The manifest of the bundle on the device: the saved one, else one of the
// recipe's output or of the uploaded simulator build.
void nativeDevLoop::loadCachedManifest() {
  auto loaded = build::LoadManifest(manifestPath_.trustedRoot, manifestPath_.relativePath);
  if (!loaded.ok()) {
    ui::PrintDim("  Could not load cached manifest: {}", loaded.error().text());
  } else if (*loaded) {
    cachedManifest_ = std::make_shared<const build::AppManifest>(std::move(**loaded));
  }
  auto seedFrom = [&](const std::string& app) -> bool {
    auto manifest = build::BuildManifest(app);
    if (!manifest.ok()) return false;
    if (!build::SaveManifest(*manifest, manifestPath_.trustedRoot, manifestPath_.relativePath).ok())
      return false;
    cachedManifest_ = std::make_shared<const build::AppManifest>(std::move(*manifest));
    return true;
  };
  if (!cachedManifest_) {
    const std::string output = Trimmed(inv_.Recipe.OutputPath.value_or(""));
    if (!output.empty()) {
      if (auto artifact = build::ResolveArtifactPath(root_, output); artifact.ok()) {
        (void)seedFrom(*artifact);
      }
    }
  }
  if (!cachedManifest_ && !first_.localSimulatorBuildPath.empty() &&
      seedFrom(first_.localSimulatorBuildPath)) {
    ui::PrintDebug("seeded delta manifest from DerivedData build");
  }
}

void nativeDevLoop::watchDartFiles() {
  auto made = hotreload::NewFileWatcher(root_, {".dart", ".yaml"},
                                        {"build", ".dart_tool", ".git", ".idea", ".vscode", "ios",
                                         "android", "web", "linux", "macos", "windows", ".tamso"},
                                        std::chrono::milliseconds(800));
  if (!made.ok()) {
    ui::PrintDebug("file watcher init failed: {}", made.error().text());
    return;
  }
  std::shared_ptr<hotreload::FileWatcher> w(std::move(*made));
  if (base::Status started = w->Start(loop_->ctx()); !started.ok()) {
    ui::PrintDebug("file watcher start failed: {}", started.error().text());
    w->Stop();
    return;
  }
  ui::PrintDim("  Watching .dart files — saves auto-trigger rebuild");
  watcher_ = w;
  loop_->defer([w] { w->Stop(); });
}

bool nativeDevLoop::drainKeysForQuit() {
  bool quit = false;
  while (std::optional<char> key = loop_->keys().keys->TryRecv()) {
    if (*key == 'q') quit = true;
  }
  return quit;
}

nativeDevLoop::after nativeDevLoop::rebuild() {
  const base::SteadyTime now = std::chrono::steady_clock::now();
  if (devRebuildRequestDropped(lastRebuildStart_, now)) {
    if (drainKeysForQuit()) {
      loop_->requestStop();
      return after::quit;
    }
    return after::wait;
  }
  ++rebuildCount_;
  devStatusContext c = statusCtx_;
  c.deltaCacheWarm = cachedManifest_ != nullptr;
  writeDevStatusRebuildStarted(statusSources_, statusPath_, c, rebuildCount_, platformKey_);

  devBuildPushInputs in;
  in.ctx = loop_->ctx();
  in.cancelParent = loop_->cancel();
  in.invocation = projectBuildInvocationFromDev(inv_);
  in.devicePlatform = platformKey_;
  in.bundleID = bundleID_;
  in.session = &session_;
  in.deviceMgr = mgr_;
  in.client = &client_;
  in.transport = transport_.get();
  in.cachedManifest = cachedManifest_.get();
  in.manifestPath = manifestPath_;
  in.cwd = root_;
  in.publishLog = devStatusLogPublisher(services_, statusPath_);
  in.deviceSide = deviceSide_.get();
  in.debug = rootFlags(cmd_).debug;
  devRebuildResult result = devBuildAndDeltaPush(in);
  lastRebuildStart_ = now;

  if (drainKeysForQuit()) {
    loop_->requestStop();
    return after::quit;
  }
  if (stopRequested()) {
    const std::optional<Error>& err = result.buildErr ? result.buildErr : result.pushErr;
    if (err && devloop::isContextCanceledError(&*err)) return after::quit;
  }
  writeDevStatus(statusSources_, statusPath_, c, rebuildCount_, result);
  reportRebuild(result);
  return after::wait;
}

void nativeDevLoop::reportRebuild(const devRebuildResult& result) {
  const bool keys = loop_->keys().enabled;
  if (result.buildErr) {
    ui::PrintWarning("Rebuild failed: {}", result.buildErr->text());
    printRebuildLoopControls(keys, true);
    return;
  }
  if (result.pushErr) {
    ui::PrintWarning("Push failed: {}", result.pushErr->text());
    printRebuildLoopControls(keys, true);
    return;
  }
  if (result.skipped) {
    ui::PrintInfo("No changes detected — skipping push");
    printRebuildLoopControls(keys, false);
    return;
  }
  if (result.manifest) cachedManifest_ = result.manifest;
  if (!result.newBundleID.empty()) bundleID_ = result.newBundleID;
  printRebuildSuccess(result, platformKey_);
  if (result.usedDelta) {
    ui::PrintDim("  ↻ Background: build uploaded to cloud");
    backgroundUpload_.Start(
        [this, statusPath = statusPath_,
         buildInv = projectBuildInvocationFromDev(inv_)](const base::Context& bgCtx) {
          backgroundUploadBuild(services_, bgCtx, client_, buildInv, statusPath);
        });
  }
  ui::Println();
  printRebuildLoopControls(keys, false);
}

base::Status nativeDevLoop::eventLoop() {
  base::Chan<char>& keys = *loop_->keys().keys;
  for (;;) {
    bool requested = false;
    bool quit = false;
    base::Selector sel;
    sel.OnRecv<char>(keys, [&](std::optional<char> key) {
      if (!key) return;
      if (*key == 'q') {
        loop_->requestStop();
        quit = true;
      } else if (*key == 'r') {
        requested = true;
      }
    });
    if (watcher_) {
      sel.OnRecv<hotreload::FileChangeEvent>(
          watcher_->Changes(), [&](std::optional<hotreload::FileChangeEvent> ev) {
            if (!ev) {
              watcher_.reset();  // the watcher ended: stop listening to it
              return;
            }
            ui::PrintInfo("File changed: {} — rebuilding...", formatChangedFiles(ev->Files));
            requested = true;
          });
    }
    sel.OnRecv<bool>(loop_->cockpitQueue(), [&](std::optional<bool>) { requested = true; });
    sel.OnRecv<int>(loop_->rebuildSignals(), [&](std::optional<int>) { requested = true; });
    sel.OnRecv<int>(ticker_->ticks, [&](std::optional<int>) {
      if (!loop_->checkSessionAlive(*mgr_, session_)) quit = true;
    });
    if (!sel.Wait(loop_->ctx()).ok()) return base::Ok();
    if (quit) return base::Ok();
    if (requested && rebuild() == after::quit) return base::Ok();
  }
}

}  // namespace

base::Status runDevRebuildOnly(cli::Command& cmd, const devStartOptions& flags,
                               const std::string& api_key, const std::string& context,
                               const projectDevInvocation& inv) {
  const std::string contextName = TAMSO_TRY(
      devloop::resolveDevStartContextName(inv.ProjectRoot, Trimmed(context), inv.Platform));
  if (printIfDevStartContextAlreadyRunning(inv.ProjectRoot, contextName)) return base::Ok();
  nativeDevLoop loop(cmd, flags, api_key, inv, contextName);
  return loop.run();
}

}  // namespace tamso::cmd
