// The remote-build dev loop: the first remote build runs while the device
// session is provisioned, an existing build may be seeded meanwhile, and
// every rebuild request afterwards triggers, waits for and installs a new
// remote build.
#include "cmd/dev/dev_remote_loop.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "api/apps.h"
#include "api/client.h"
#include "base/chan.h"
#include "base/context.h"
#include "base/text.h"
#include "base/time.h"
#include "base/trimmed.h"
#include "cli/command.h"
#include "cmd/build/remote_build_poll.h"
#include "cmd/cmd.h"
#include "cmd/dev/dev_commands.h"
#include "cmd/dev/dev_context.h"
#include "cmd/dev/dev_controls.h"
#include "cmd/dev/dev_device_bringup.h"
#include "cmd/dev/dev_output.h"
#include "cmd/dev/dev_rebuild_loop.h"
#include "cmd/dev/dev_remote_build.h"
#include "cmd/dev/dev_start.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/device/before_session.h"
#include "cmd/device/device_cmd.h"
#include "cmd/helpers.h"
#include "cmd/services.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "device/start_session.h"
#include "devloop/dev_context.h"
#include "devloop/loop_scaffold.h"
#include "devloop/session_errors.h"
#include "platform/fs/fs.h"
#include "platform/signal/signal.h"
#include "ui/layout.h"
#include "ui/ui.h"

namespace tamso::cmd {

using base::text::Trimmed;

namespace {

struct remoteDevBuildTrigger {
  remoteDevBuildJob job;
  std::optional<base::Error> err;
};

std::chrono::nanoseconds loopElapsedSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start);
}

base::Duration asDuration(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<base::Duration>(d);
}

}  // namespace

base::Status validateRemoteDevStartFlags(const devStartOptions& flags) {
  if (flags.noBuild) return base::Error("use either --remote or --no-build, not both");
  if (!blank(flags.tunnelURL)) return base::Error("use either --remote or --tunnel, not both");
  return base::Ok();
}

void writeDevStatusRemoteBuildRunning(const Services& services,
                                      const privateRuntimePath& statusPath,
                                      const device::DeviceSession* session,
                                      std::string_view viewerURL, std::string_view platform,
                                      std::string_view platformKey, std::string_view jobID,
                                      const std::vector<config::BuildCache>& caches,
                                      std::string_view seededVersion, bool seedInstalled) {
  (void)platformKey;
  devStatus s;
  s.state = "building";
  s.build_mode = "remote";
  s.pid = ::getpid();
  s.platform = Trimmed(platform);
  s.session_id = session ? session->SessionID : std::string();
  s.viewer_url = Trimmed(viewerURL);
  s.rebuild_count = 0;
  s.delta_cache_warm = false;
  s.build = devloop::BuildStatus{.state = "preparing",
                                 .remote_job_id = Trimmed(jobID),
                                 .seeded_version = Trimmed(seededVersion)};
  s.seeded_version = Trimmed(seededVersion);
  s.installed_seed = seedInstalled;
  devRebuildInfo info;
  info.started_at = base::FormatRFC3339Nano(base::Time::Now().UTC());
  info.seq = 0;
  info.status = "running";
  info.push_mode = "pending";
  info.remote_job_id = Trimmed(jobID);
  info.build_errors = {};
  info.logs.push_back(
      newDevRebuildLog("info", fmt::format("Remote build running for {}", s.platform)));
  for (const config::BuildCache& cache : caches) {
    info.logs.push_back(newDevRebuildLog(
        "info", fmt::format("Cache configured: {} ({})", cache.Key, fmt::join(cache.Paths, ", "))));
  }
  s.last_rebuild = std::move(info);
  writeDevStatusSnapshot(devStatusSources(services), statusPath, std::move(s));
}

namespace {

// The remote loop from its context on; its clean-ups run when it ends.
class remoteDevLoop {
 public:
  remoteDevLoop(cli::Command& cmd, const devStartOptions& flags, const std::string& apiKey,
                const projectDevInvocation& inv, std::string contextName)
      : cmd_(cmd),
        services_(services(cmd)),
        statusSources_(devStatusSources(services_)),
        flags_(flags),
        inv_(inv),
        root_(inv.ProjectRoot),
        platform_(inv.Platform),
        contextName_(std::move(contextName)),
        devMode_(rootFlags(cmd).dev),
        debug_(rootFlags(cmd).debug),
        client_(api::NewClientWithDevMode(apiKey, devMode_)),
        statusPath_(devloop::devStatusPath(root_, contextName_)),
        resolver_(client_) {}

  base::Status run();

 private:
  bool stopRequested() const { return loop_->stopRequested(); }
  // A cancellation caused by a requested stop ends the loop without error.
  bool stoppedBy(const base::Error& err) const {
    return stopRequested() && (devloop::isContextCanceledError(&err) || loop_->ctx().Done());
  }
  // Each step gives false when a requested stop ended it.
  base::Result<bool> startSession();
  base::Status recordContext();
  void printReady();
  bool seed();
  bool installFirstBuild();
  base::Status eventLoop();
  // One rebuild; true when the loop is to end.
  bool rebuild();
  // Takes out every waiting key; true when one of them asks to stop.
  bool drainKeysForStop();
  void printStillAlive() const {
    ui::PrintInfo("Device session stays alive — fix the issue and trigger a rebuild.");
  }
  void reportRebuildFailure(const char* what, const base::Error& err, devRebuildResult& r,
                            base::SteadyTime start);

  cli::Command& cmd_;
  const Services& services_;
  const devloop::StatusFileSources statusSources_;
  const devStartOptions& flags_;
  const projectDevInvocation& inv_;
  const std::string root_;
  const std::string platform_;
  const std::string contextName_;
  const bool devMode_;
  const bool debug_;
  const api::Client client_;
  const privateRuntimePath statusPath_;
  clientRemoteDevBuildDetailResolver resolver_;
  remoteDevBuildProgressSink progress_;

  // The first build's trigger and its registration in the status file run
  // on tasks of their own while the device is provisioned.
  base::Chan<remoteDevBuildTrigger> triggerQueue_{1};
  base::Chan<remoteDevBuildTrigger> registeredQueue_{1};
  std::thread triggerTask_;
  std::thread registrationTask_;

  std::unique_ptr<deviceSessionMgr> mgr_;
  std::unique_ptr<managerRemoteDevInstallLauncher> launcher_;
  device::DeviceSession session_;
  bool owned_ = true;
  std::string viewerURL_;
  std::string bundleID_;
  devStatusContext statusCtx_;
  int64_t rebuildNumber_ = 0;
  std::optional<base::SteadyTime> lastRebuildStart_;
  bool keysOpen_ = false;
  // Last: its clean-ups run while everything above still exists.
  std::optional<devloop::devLoopScaffold> loop_;
};

base::Status remoteDevLoop::run() {
  ui::PrintBanner(resolvedVersion());
  ui::Println();
  ui::PrintInfo("Remote dev loop ({} / {}/{})", inv_.Recipe.Framework, inv_.Profile, platform_);
  ui::PrintDim("Builds run on a Tamso build runner; this session keeps the device session alive.");
  ui::Println();

  loop_.emplace(cmd_.Context(), root_, contextName_);
  loop_->defer([this] {
    if (triggerTask_.joinable()) triggerTask_.join();
    if (registrationTask_.joinable()) registrationTask_.join();
  });
  loop_->takeStopSignals();

  mgr_ = TAMSO_TRY(getDeviceSessionMgr(cmd_));
  if (!TAMSO_TRY(startSession())) return base::Ok();
  (*mgr_)->StopIdleTimer(session_.Index);
  viewerURL_ = devSessionViewerURL(&session_, devMode_);
  TAMSO_TRY(recordContext());

  registrationTask_ = std::thread([this] {
    auto got = triggerQueue_.Recv(loop_->ctx());
    if (!got.ok() || !*got) return;
    remoteDevBuildTrigger t = std::move(**got);
    if (!t.err) setDevStatusRemoteJobID(statusSources_, statusPath_, t.job.jobID);
    registeredQueue_.TrySend(std::move(t));
  });
  printReady();

  launcher_ = std::make_unique<managerRemoteDevInstallLauncher>(services_, **mgr_);
  statusCtx_ = devStatusContext{.session = &session_,
                                .viewerURL = viewerURL_,
                                .platform = platform_,
                                .deltaCacheWarm = false};
  if (!seed()) return base::Ok();
  if (!installFirstBuild()) return base::Ok();

  devKeyInput& keys = loop_->readKeys();
  keysOpen_ = keys.keys != nullptr;
  printRebuildLoopControls(keys.enabled, false);
  ui::Println();
  return eventLoop();
}

base::Result<bool> remoteDevLoop::startSession() {
  bool reused = false;
  if (std::optional<devloop::SessionReuseResult> reuse =
          loop_->reusableSession(**mgr_, platform_)) {
    TAMSO_TRY(acceptReusedDevSession(flags_));
    session_ = reuse->Session;
    owned_ = reuse->SessionOwned;
    reused = true;
  }

  // The first build starts at once and runs while the device is provisioned.
  triggerTask_ = std::thread([this] {
    remoteDevBuildTrigger t;
    auto job = triggerRemoteDevBuild(loop_->ctx(), client_, inv_, {});
    if (job.ok()) {
      t.job = *job;
    } else {
      t.err = job.error();
    }
    triggerQueue_.TrySend(std::move(t));
  });

  if (!reused) {
    ui::PrintInfo("Starting cloud device session (build continues in background)...");
    device::StartSessionOptions opts;
    opts.Platform = platform_;
    opts.IdleTimeout = std::chrono::seconds(devIdleTimeoutSeconds(flags_, &cmd_, inv_));
    opts = TAMSO_TRY(withDevStartLaunchVars(services_, loop_->ctx(), flags_, opts));
    opts.AppLink.clear();
    managerSessionStarter starter(**mgr_);
    auto started =
        startDevSessionWithProgress(loop_->ctx(), &starter, kDevSessionHintInterval, nullptr, opts);
    if (!started.ok()) {
      if (stoppedBy(started.error())) return false;
      return started.error();
    }
    session_ = started->Session;
    session_.Index = started->Index;
    owned_ = true;
    rememberBeforeSessionBootValues(services_, root_, session_.SessionID);
  }
  if (owned_) loop_->stopSessionAtEnd(**mgr_, session_.Index);
  return true;
}

base::Status remoteDevLoop::recordContext() {
  const int64_t startedNano = base::Time::Now().UnixNanos();
  TAMSO_TRY(loop_->writePIDFile(startedNano));
  if (base::Status saved = loop_->saveRunningRecord(
          devloop::runningDevContextRecord(contextName_, inv_.Profile, platform_, "remote-xcode",
                                           session_, owned_, viewerURL_, startedNano));
      !saved.ok()) {
    ui::PrintDebug("failed to save dev context: {}", saved.error().text());
  }

  writeDevStatusRemoteBuildRunning(services_, statusPath_, &session_, viewerURL_, platform_,
                                   platform_, "", inv_.Recipe.Caches, "", false);
  updateDevStatusSnapshot(statusSources_, statusPath_, [&](devStatus& s) {
    s.profile = Trimmed(inv_.Profile);
    s.build_definition_hash = Trimmed(inv_.BuildDefinitionHash);
    return true;
  });
  progress_ = [this, path = statusPath_](const remoteDevBuildProgress& p) {
    setDevStatusBuildProgress(statusSources_, path, p.State, p.Phase, p.Message);
  };
  return base::Ok();
}

void remoteDevLoop::printReady() {
  const std::string cockpitURL = loop_->startCockpit(loop_->ctx(), viewerURL_, true);
  ui::Println();
  ui::PrintSuccess("Device ready — remote build in progress");
  printDevBrowserLinks(cockpitURL, viewerURL_);
  ui::PrintDim("Watch the build: tamso dev logs --build --follow");
  ui::Println();
  printNewTerminalHints(contextName_, session_.Index);
  ui::Println();

  loop_->takeRebuildSignal();
  if (effectiveDevOpenBrowser(flags_, cmd_, "")) {
    (void)ui::OpenBrowser(blank(cockpitURL) ? viewerURL_ : cockpitURL);
  }
}

bool remoteDevLoop::seed() {
  const std::string explicitVersion = Trimmed(flags_.buildVersionID);
  if (!flags_.seedLatest && explicitVersion.empty()) return true;
  auto seeded = seedLatestDevBuild(loop_->ctx(), client_, resolver_, *launcher_, session_,
                                   platform_, Trimmed(inv_.AppID), explicitVersion);
  if (!seeded.ok()) {
    if (stoppedBy(seeded.error())) return false;
    ui::PrintWarning("Seed install skipped: {}", seeded.error().text());
  } else if (!seeded->bundleID.empty()) {
    bundleID_ = seeded->bundleID;
    setDevStatusSeedInstalled(statusSources_, statusPath_, seeded->version);
    ui::PrintSuccess("Seeded build on device ({}) — hot-swap when the fresh build lands",
                     seeded->version);
  } else {
    ui::PrintInfo(
        "No existing build to seed; device stays on the home screen until the fresh build "
        "lands.");
  }
  return true;
}

bool remoteDevLoop::installFirstBuild() {
  const base::Context& ctx = loop_->ctx();
  auto got = registeredQueue_.Recv(ctx);
  if (!got.ok() || !*got) return !(stopRequested() || ctx.Done());
  remoteDevBuildTrigger first = std::move(**got);
  if (first.err) {
    if (stoppedBy(*first.err)) return false;
    devRebuildResult r;
    r.buildMode = "remote";
    r.buildErr = first.err;
    writeDevStatus(statusSources_, statusPath_, statusCtx_, 0, r);
    ui::PrintWarning("Failed to start remote build: {}", first.err->text());
    printStillAlive();
    return true;
  }
  remoteDevBuildWait waited =
      waitRemoteDevBuild(ctx, client_, first.job, progress_, kRemoteBuildPollInterval, debug_);
  if (!waited.err.ok()) {
    if (stoppedBy(waited.err.error())) return false;
    devRebuildResult r;
    r.buildMode = "remote";
    r.buildErr = waited.err.error();
    r.elapsed = loopElapsedSince(first.job.started);
    r.remoteJobID = first.job.jobID;
    writeDevStatus(statusSources_, statusPath_, statusCtx_, 0, r);
    ui::PrintWarning("Initial remote build failed: {}", waited.err.error().text());
    printStillAlive();
    return true;
  }
  base::Status installed =
      installAndLaunchRemoteDevBuild(services_, ctx, resolver_, *launcher_, session_, platform_,
                                     waited.result, bundleID_, statusPath_, viewerURL_, progress_);
  if (!installed.ok()) {
    if (stoppedBy(installed.error())) return false;
    ui::PrintWarning("{}", installed.error().text());
    printStillAlive();
  }
  return true;
}

bool remoteDevLoop::drainKeysForStop() {
  if (!keysOpen_) return false;
  bool stop = false;
  while (auto k = loop_->keys().keys->TryRecv()) {
    if (*k == 'q' || *k == '\x03') stop = true;
  }
  return stop;
}

void remoteDevLoop::reportRebuildFailure(const char* what, const base::Error& err,
                                         devRebuildResult& r, base::SteadyTime start) {
  r.elapsed = loopElapsedSince(start);
  writeDevStatus(statusSources_, statusPath_, statusCtx_, rebuildNumber_, r);
  ui::PrintWarning("{}: {}", what, err.text());
  printRebuildLoopControls(loop_->keys().enabled, true);
}

bool remoteDevLoop::rebuild() {
  const base::SteadyTime start = std::chrono::steady_clock::now();
  if (devRebuildRequestDropped(lastRebuildStart_, start)) {
    if (drainKeysForStop()) {
      loop_->requestStop();
      return true;
    }
    return false;
  }
  struct markStart {
    std::optional<base::SteadyTime>& last;
    base::SteadyTime at;
    ~markStart() { last = at; }
  } mark{lastRebuildStart_, start};
  ++rebuildNumber_;
  writeDevStatusRebuildStarted(statusSources_, statusPath_, statusCtx_, rebuildNumber_, platform_);

  const base::Context& ctx = loop_->ctx();
  devRebuildResult r;
  r.buildMode = "remote";
  auto job = triggerRemoteDevBuild(ctx, client_, inv_, progress_);
  if (!job.ok()) {
    if (stoppedBy(job.error())) return true;
    r.buildErr = job.error();
    reportRebuildFailure("Remote rebuild failed", job.error(), r, start);
    return false;
  }
  setDevStatusRemoteJobID(statusSources_, statusPath_, job->jobID);
  remoteDevBuildWait waited =
      waitRemoteDevBuild(ctx, client_, *job, progress_, kRemoteBuildPollInterval, debug_);
  if (!waited.err.ok()) {
    if (stoppedBy(waited.err.error())) return true;
    r.buildErr = waited.err.error();
    r.remoteJobID = job->jobID;
    reportRebuildFailure("Remote rebuild failed", waited.err.error(), r, start);
    return false;
  }
  r.remoteJobID = waited.result.jobID;
  r.remoteVersionID = waited.result.versionID;
  r.remoteVersion = waited.result.version;
  r.buildDuration = waited.result.duration;

  auto detail = client_.GetBuildVersionDownloadURL(ctx, waited.result.versionID);
  if (!detail.ok()) {
    if (stoppedBy(detail.error())) return true;
    base::Error err =
        base::Error::Wrap("could not resolve remote build download URL", detail.error());
    r.pushErr = err;
    reportRebuildFailure("Remote rebuild failed", err, r, start);
    return false;
  }

  setDevStatusBuildProgress(statusSources_, statusPath_, "installing", "device_install",
                            "Installing remote build on device");
  remoteDevInstallOutcome installed =
      installRemoteDevBuild(ctx, *launcher_, session_, *detail, bundleID_);
  r.pushDuration = installed.duration;
  if (!installed.err.ok()) {
    if (stoppedBy(installed.err.error())) return true;
    r.pushErr = installed.err.error();
    reportRebuildFailure("Install failed", installed.err.error(), r, start);
    return false;
  }
  if (!installed.bundleID.empty()) {
    bundleID_ = installed.bundleID;
    r.newBundleID = installed.bundleID;
  }
  setDevStatusBuildProgress(statusSources_, statusPath_, "launching", "app_launch",
                            "Launching rebuilt app");
  tryLaunchInstalledApp(ctx, launcher_->requester(), session_, platform_, bundleID_, "", "",
                        launcher_->authBypass());
  r.elapsed = loopElapsedSince(start);
  writeDevStatus(statusSources_, statusPath_, statusCtx_, rebuildNumber_, r);

  if (drainKeysForStop()) {
    loop_->requestStop();
    return true;
  }
  ui::PrintSuccess("Remote rebuilt + reinstalled ({}) - build: {}, device update: {}",
                   formatProgressDuration(asDuration(r.elapsed)),
                   formatProgressDuration(asDuration(r.buildDuration)),
                   formatProgressDuration(asDuration(r.pushDuration)));
  ui::Println();
  printRebuildLoopControls(loop_->keys().enabled, false);
  return false;
}

base::Status remoteDevLoop::eventLoop() {
  devKeyInput& keys = loop_->keys();
  auto nextTick = std::chrono::steady_clock::now() + defaultDevSessionPollInterval;
  for (;;) {
    enum class event { none, quit, rebuild, tick, keysClosed };
    event ev = event::none;
    base::Selector sel;
    if (keysOpen_) {
      sel.OnRecv<char>(*keys.keys, [&](std::optional<char> k) {
        if (!k) {
          ev = event::keysClosed;
        } else if (*k == 'q') {
          ev = event::quit;
        } else if (*k == 'r') {
          ev = event::rebuild;
        }
      });
    }
    sel.OnRecv<bool>(loop_->cockpitQueue(), [&](std::optional<bool>) { ev = event::rebuild; });
    sel.OnRecv<int>(loop_->rebuildSignals(), [&](std::optional<int>) { ev = event::rebuild; });
    const auto now = std::chrono::steady_clock::now();
    const auto wait = nextTick > now ? std::chrono::duration_cast<base::Duration>(nextTick - now)
                                     : base::Duration{0};
    sel.OnTimeout(wait, [&] { ev = event::tick; });
    if (!sel.Wait(loop_->ctx()).ok()) return base::Ok();

    switch (ev) {
      case event::quit:
        loop_->requestStop();
        return base::Ok();
      case event::rebuild:
        if (rebuild()) return base::Ok();
        break;
      case event::tick:
        nextTick = std::chrono::steady_clock::now() + defaultDevSessionPollInterval;
        if (!loop_->checkSessionAlive(**mgr_, session_)) return base::Ok();
        break;
      case event::keysClosed:
        keysOpen_ = false;
        break;
      case event::none:
        break;
    }
  }
}

}  // namespace

base::Status runDevRemoteRebuildOnly(cli::Command& cmd, const devStartOptions& flags,
                                     const std::string& api_key, const std::string& /*context*/,
                                     const projectDevInvocation& inv) {
  TAMSO_TRY(validateRemoteDevStartFlags(flags));
  if (blank(inv.AppID)) {
    return base::Error(fmt::format("app_id is required for remote development profile {}/{}",
                                   inv.Profile, inv.Platform));
  }
  const std::string context_name = TAMSO_TRY(
      devloop::resolveDevStartContextName(inv.ProjectRoot, getDevContextFlag(cmd), inv.Platform));
  if (printIfDevStartContextAlreadyRunning(inv.ProjectRoot, context_name)) return base::Ok();
  remoteDevLoop loop(cmd, flags, api_key, inv, context_name);
  return loop.run();
}

}  // namespace tamso::cmd
