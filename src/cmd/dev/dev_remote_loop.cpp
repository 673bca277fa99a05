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
#include "cmd/device/before_session.h"
#include "cmd/cmd.h"
#include "cmd/dev/dev_cockpit.h"
#include "cmd/dev/dev_commands.h"
#include "cmd/dev/dev_context.h"
#include "cmd/dev/dev_controls.h"
#include "cmd/dev/dev_device_bringup.h"
#include "cmd/dev/dev_output.h"
#include "cmd/dev/dev_remote_build.h"
#include "cmd/dev/dev_start.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/device/device_cmd.h"
#include "cmd/helpers.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "device/start_session.h"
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

base::Status validateRemoteDevStartFlags() {
  if (devStartNoBuild) return base::Error("use either --remote or --no-build, not both");
  if (!blank(devStartTunnelURL)) return base::Error("use either --remote or --tunnel, not both");
  return base::Ok();
}

void writeDevStatusRemoteBuildRunning(const privateRuntimePath& statusPath,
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
  writeDevStatusSnapshot(statusPath, std::move(s));
}

base::Status runDevRemoteRebuildOnly(cli::Command& cmd, const std::string& api_key,
                                     const std::string& /*context*/,
                                     const projectDevInvocation& inv) {
  TAMSO_TRY(validateRemoteDevStartFlags());
  if (blank(inv.AppID)) {
    return base::Error(fmt::format("app_id is required for remote development profile {}/{}",
                                   inv.Profile, inv.Platform));
  }
  const bool dev_mode = rootFlags().dev;
  const api::Client client = api::NewClientWithDevMode(api_key, dev_mode);
  const std::string& root = inv.ProjectRoot;
  const std::string platform = inv.Platform;
  const std::string context_name =
      TAMSO_TRY(resolveDevStartContextName(root, getDevContextFlag(cmd), platform));
  if (printIfDevStartContextAlreadyRunning(root, context_name)) return base::Ok();

  const int64_t idle_seconds = devIdleTimeoutSeconds(&cmd, inv);
  const bool open_browser = effectiveDevOpenBrowser(cmd, "");

  ui::PrintBanner(resolvedVersion());
  ui::Println();
  ui::PrintInfo("Remote dev loop ({} / {}/{})", inv.Recipe.Framework, inv.Profile, platform);
  ui::PrintDim("Builds run on a Tamso build runner; this session keeps the device session alive.");
  ui::Println();

  const std::vector<config::BuildCache> caches = inv.Recipe.Caches;

  // State the clean-ups refer to lives above them.
  std::pair<base::Context, base::CancelFunc> loop = base::WithCancel(cmd.Context());
  const base::Context& ctx = loop.first;
  const base::CancelFunc& cancel = loop.second;
  std::atomic<int32_t> interrupted{0};
  devLoopStopper stopper{
      cancel, root, context_name, &interrupted, forceCleanupDevContext, exitDevLoopProcess};
  auto stopRequested = [&interrupted] { return interrupted.load() > 0; };
  base::Chan<int> signals(2);
  base::Chan<remoteDevBuildTrigger> trigger_queue(1);
  base::Chan<remoteDevBuildTrigger> registered_queue(1);
  std::thread trigger_task;
  std::thread registration_task;
  std::unique_ptr<deviceSessionMgr> mgr;
  device::DeviceSession session;
  bool owned = true;
  std::optional<platform::fs::Dir> context_dir;
  std::unique_ptr<devCockpitServer> cockpit;
  base::Chan<bool> cockpit_queue(1);
  base::Chan<int> rebuild_signals(1);
  devKeyInput keys;
  std::string viewer_url;
  const std::string pid_name = "dev.pid";
  const int64_t started_nano = base::Time::Now().UnixNanos();
  const privateRuntimePath status_path = devStatusPath(root, context_name);
  const privateRuntimePath pid_path{root, devContextFilePath(context_name, pid_name)};
  std::function<void()> stopSignals;

  devCleanupStack cleanups;
  cleanups.push([&] {
    if (trigger_task.joinable()) trigger_task.join();
    if (registration_task.joinable()) registration_task.join();
  });
  cleanups.push([&] { cancel(); });
  platform::signal::Notify(signals, {SIGINT, SIGTERM});
  cleanups.push([&] { platform::signal::Stop(signals); });
  stopSignals = startDevLoopSignalHandler(signals, &stopper);
  cleanups.push([&] { stopSignals(); });

  // A cancellation caused by a requested stop ends the loop without error.
  auto stoppedBy = [&](const base::Error& err) {
    return stopRequested() && (isContextCanceledError(&err) || ctx.Done());
  };

  mgr = TAMSO_TRY(getDeviceSessionMgr(cmd));

  bool reused = false;
  if (auto saved = loadDevContext(root, context_name); saved.ok() && !blank(saved->session_id)) {
    if (auto reuse = tryReuseDevContextSession(ctx, &**mgr, &*saved, platform)) {
      TAMSO_TRY(validateLaunchSettingsForSessionReuse(devStartLaunchVars, devStartLaunchArgSets,
                                                      devStartLaunchArguments,
                                                      devDisableInheritedLaunchVars));
      session = reuse->Session;
      owned = reuse->SessionOwned;
      reused = true;
      warnInheritedLaunchSettingsIgnoredForReusedDevSession();
    }
  }

  // The first build starts at once and runs while the device is provisioned.
  trigger_task = std::thread([&trigger_queue, &client, &ctx, inv_copy = inv] {
    remoteDevBuildTrigger t;
    auto job = triggerRemoteDevBuild(ctx, client, inv_copy, {});
    if (job.ok()) {
      t.job = *job;
    } else {
      t.err = job.error();
    }
    trigger_queue.TrySend(std::move(t));
  });

  if (!reused) {
    ui::PrintInfo("Starting cloud device session (build continues in background)...");
    device::StartSessionOptions opts;
    opts.Platform = platform;
    opts.IdleTimeout = std::chrono::seconds(idle_seconds);
    opts = TAMSO_TRY(withDevStartLaunchVars(ctx, opts));
    opts.AppLink.clear();
    managerSessionStarter starter(**mgr);
    auto started =
        startDevSessionWithProgress(ctx, &starter, kDevSessionHintInterval, nullptr, opts);
    if (!started.ok()) {
      if (stoppedBy(started.error())) return base::Ok();
      return started.error();
    }
    session = started->Session;
    session.Index = started->Index;
    owned = true;
    rememberBeforeSessionBootValues(root, session.SessionID);
  }

  if (owned) {
    cleanups.push([&] {
      base::Status st = (*mgr)->StopSession(base::Background(), session.Index);
      if (!st.ok() && !isNoSessionAtIndexError(&st.error(), session.Index)) {
        ui::PrintWarning("Failed to stop device session: {}", st.error().text());
      }
    });
  }

  (*mgr)->StopIdleTimer(session.Index);
  viewer_url = devSessionViewerURL(&session, dev_mode);

  auto dir = pid_path.openOrCreateDirectory(true);
  if (!dir.ok()) return base::Error::Wrap("failed to create dev context directory", dir.error());
  context_dir.emplace(std::move(*dir));
  cleanups.push([&] { context_dir.reset(); });
  TAMSO_TRY(writeDevCtxPIDFileInRoot(*context_dir, pid_name, ::getpid(), started_nano));
  cleanups.push([&] { (void)removeManagedRuntimeFile(pid_path); });

  DevContext record;
  record.name = context_name;
  record.profile = inv.Profile;
  record.platform = platform;
  record.platform_key = platform;
  record.provider = "remote-xcode";
  record.session_id = session.SessionID;
  record.session_index = session.Index;
  record.session_owned = owned;
  record.viewer_url = viewer_url;
  record.pid = ::getpid();
  record.started_at_nano = started_nano;
  record.state = "running";
  record.created_at = base::Time::NowLocal();
  record.last_activity = record.created_at;
  if (auto saved = saveDevContext(root, record); !saved.ok()) {
    ui::PrintDebug("failed to save dev context: {}", saved.error().text());
  }
  (void)setCurrentDevContext(root, context_name);
  cleanups.push([&, record]() mutable {
    record.state = "stopped";
    record.pid = 0;
    if (owned) {
      record.session_id.clear();
      record.session_index = 0;
      record.viewer_url.clear();
    }
    record.last_activity = base::Time::NowLocal();
    (void)saveDevContext(root, record);
  });

  writeDevStatusRemoteBuildRunning(status_path, &session, viewer_url, platform, platform, "",
                                   caches, "", false);
  updateDevStatusSnapshot(status_path, [&](devStatus& s) {
    s.profile = Trimmed(inv.Profile);
    s.build_definition_hash = Trimmed(inv.BuildDefinitionHash);
    return true;
  });
  const remoteDevBuildProgressSink progress = [&status_path](const remoteDevBuildProgress& p) {
    setDevStatusBuildProgress(status_path, p.State, p.Phase, p.Message);
  };

  registration_task = std::thread([&trigger_queue, &registered_queue, &status_path, &ctx] {
    auto got = trigger_queue.Recv(ctx);
    if (!got.ok() || !*got) return;
    remoteDevBuildTrigger t = std::move(**got);
    if (!t.err) setDevStatusRemoteJobID(status_path, t.job.jobID);
    registered_queue.TrySend(std::move(t));
  });

  std::string cockpit_url;
  auto started_cockpit =
      startDevCockpitForContext(ctx, root, context_name, viewer_url, true, &cockpit_queue,
                                [&stopper] { stopper.RequestStop(); });
  if (!started_cockpit.ok()) {
    ui::PrintWarning("Local cockpit unavailable: {}", started_cockpit.error().text());
  } else {
    cockpit = std::move(*started_cockpit);
    cockpit_url = cockpit->URL();
    cleanups.push([&] { cockpit->Close(); });
  }

  ui::Println();
  ui::PrintSuccess("Device ready — remote build in progress");
  printDevBrowserLinks(cockpit_url, viewer_url);
  ui::PrintDim("Watch the build: tamso dev logs --build --follow");
  ui::Println();
  printNewTerminalHints(context_name, session.Index);
  ui::Println();

  platform::signal::Notify(rebuild_signals, {RebuildSignal()});
  cleanups.push([&] { platform::signal::Stop(rebuild_signals); });
  if (open_browser) {
    (void)ui::OpenBrowser(blank(cockpit_url) ? viewer_url : cockpit_url);
  }

  clientRemoteDevBuildDetailResolver resolver(client);
  managerRemoteDevInstallLauncher launcher(**mgr);
  std::string bundle_id;
  const devStatusContext status_ctx{
      .session = &session, .viewerURL = viewer_url, .platform = platform, .deltaCacheWarm = false};
  auto printStillAlive = [] {
    ui::PrintInfo("Device session stays alive — fix the issue and trigger a rebuild.");
  };

  // Seed.
  const std::string explicit_version = Trimmed(devStartBuildVerID);
  if (devStartSeedLatest || !explicit_version.empty()) {
    auto seeded = seedLatestDevBuild(ctx, client, resolver, launcher, session, platform,
                                     Trimmed(inv.AppID), explicit_version);
    if (!seeded.ok()) {
      if (stoppedBy(seeded.error())) return base::Ok();
      ui::PrintWarning("Seed install skipped: {}", seeded.error().text());
    } else if (!seeded->bundleID.empty()) {
      bundle_id = seeded->bundleID;
      setDevStatusSeedInstalled(status_path, seeded->version);
      ui::PrintSuccess("Seeded build on device ({}) — hot-swap when the fresh build lands",
                       seeded->version);
    } else {
      ui::PrintInfo(
          "No existing build to seed; device stays on the home screen until the fresh build "
          "lands.");
    }
  }

  // First build.
  {
    auto got = registered_queue.Recv(ctx);
    if (!got.ok() || !*got) {
      if (stopRequested() || ctx.Done()) return base::Ok();
    } else {
      remoteDevBuildTrigger first = std::move(**got);
      if (first.err) {
        if (stoppedBy(*first.err)) return base::Ok();
        devRebuildResult r;
        r.buildMode = "remote";
        r.buildErr = first.err;
        writeDevStatus(status_path, status_ctx, 0, r);
        ui::PrintWarning("Failed to start remote build: {}", first.err->text());
        printStillAlive();
      } else {
        remoteDevBuildWait waited =
            waitRemoteDevBuild(ctx, client, first.job, progress, kRemoteBuildPollInterval);
        if (!waited.err.ok()) {
          if (stoppedBy(waited.err.error())) return base::Ok();
          devRebuildResult r;
          r.buildMode = "remote";
          r.buildErr = waited.err.error();
          r.elapsed = loopElapsedSince(first.job.started);
          r.remoteJobID = first.job.jobID;
          writeDevStatus(status_path, status_ctx, 0, r);
          ui::PrintWarning("Initial remote build failed: {}", waited.err.error().text());
          printStillAlive();
        } else {
          base::Status installed = installAndLaunchRemoteDevBuild(
              ctx, resolver, launcher, session, platform, waited.result, bundle_id, status_path,
              viewer_url, progress);
          if (!installed.ok()) {
            if (stoppedBy(installed.error())) return base::Ok();
            ui::PrintWarning("{}", installed.error().text());
            printStillAlive();
          }
        }
      }
    }
  }

  keys = readStdinKeys(ctx, [&stopper] { stopper.RequestStop(); });
  cleanups.push([&] {
    if (keys.restore) keys.restore();
  });
  auto next_tick = std::chrono::steady_clock::now() + defaultDevSessionPollInterval;
  printRebuildLoopControls(keys.enabled, false);
  ui::Println();

  int64_t rebuild_number = 0;
  std::optional<std::chrono::steady_clock::time_point> last_rebuild_start;
  bool keys_open = keys.keys != nullptr;

  // Takes out every waiting key; true when one of them asks to stop.
  auto drainKeysForStop = [&] {
    if (!keys_open) return false;
    bool stop = false;
    while (auto k = keys.keys->TryRecv()) {
      if (*k == 'q' || *k == '\x03') stop = true;
    }
    return stop;
  };

  // One rebuild; true when the loop is to end.
  auto rebuild = [&]() -> bool {
    const auto now = std::chrono::steady_clock::now();
    if (last_rebuild_start && now - *last_rebuild_start < std::chrono::seconds(1)) {
      if (drainKeysForStop()) {
        stopper.RequestStop();
        return true;
      }
      return false;
    }
    const auto start = now;
    struct markStart {
      std::optional<std::chrono::steady_clock::time_point>& last;
      std::chrono::steady_clock::time_point at;
      ~markStart() { last = at; }
    } mark{last_rebuild_start, start};
    ++rebuild_number;
    writeDevStatusRebuildStarted(status_path, status_ctx, rebuild_number, platform);

    devRebuildResult r;
    r.buildMode = "remote";
    auto fail = [&](const char* what, const base::Error& err) {
      r.elapsed = loopElapsedSince(start);
      writeDevStatus(status_path, status_ctx, rebuild_number, r);
      ui::PrintWarning("{}: {}", what, err.text());
      printRebuildLoopControls(keys.enabled, true);
    };

    auto job = triggerRemoteDevBuild(ctx, client, inv, progress);
    if (!job.ok()) {
      if (stoppedBy(job.error())) return true;
      r.buildErr = job.error();
      fail("Remote rebuild failed", job.error());
      return false;
    }
    setDevStatusRemoteJobID(status_path, job->jobID);
    remoteDevBuildWait waited =
        waitRemoteDevBuild(ctx, client, *job, progress, kRemoteBuildPollInterval);
    if (!waited.err.ok()) {
      if (stoppedBy(waited.err.error())) return true;
      r.buildErr = waited.err.error();
      r.remoteJobID = job->jobID;
      fail("Remote rebuild failed", waited.err.error());
      return false;
    }
    r.remoteJobID = waited.result.jobID;
    r.remoteVersionID = waited.result.versionID;
    r.remoteVersion = waited.result.version;
    r.buildDuration = waited.result.duration;

    auto detail = client.GetBuildVersionDownloadURL(ctx, waited.result.versionID);
    if (!detail.ok()) {
      if (stoppedBy(detail.error())) return true;
      base::Error err =
          base::Error::Wrap("could not resolve remote build download URL", detail.error());
      r.pushErr = err;
      fail("Remote rebuild failed", err);
      return false;
    }

    setDevStatusBuildProgress(status_path, "installing", "device_install",
                              "Installing remote build on device");
    remoteDevInstallOutcome installed =
        installRemoteDevBuild(ctx, launcher, session, *detail, bundle_id);
    r.pushDuration = installed.duration;
    if (!installed.err.ok()) {
      if (stoppedBy(installed.err.error())) return true;
      r.pushErr = installed.err.error();
      fail("Install failed", installed.err.error());
      return false;
    }
    if (!installed.bundleID.empty()) {
      bundle_id = installed.bundleID;
      r.newBundleID = installed.bundleID;
    }
    setDevStatusBuildProgress(status_path, "launching", "app_launch", "Launching rebuilt app");
    tryLaunchInstalledApp(ctx, launcher.requester(), session, platform, bundle_id, "", "",
                          launcher.authBypass());
    r.elapsed = loopElapsedSince(start);
    writeDevStatus(status_path, status_ctx, rebuild_number, r);

    if (drainKeysForStop()) {
      stopper.RequestStop();
      return true;
    }
    ui::PrintSuccess("Remote rebuilt + reinstalled ({}) - build: {}, device update: {}",
                     formatProgressDuration(asDuration(r.elapsed)),
                     formatProgressDuration(asDuration(r.buildDuration)),
                     formatProgressDuration(asDuration(r.pushDuration)));
    ui::Println();
    printRebuildLoopControls(keys.enabled, false);
    return false;
  };

  for (;;) {
    enum class event { none, quit, rebuild, tick, keysClosed };
    event ev = event::none;
    base::Selector sel;
    if (keys_open) {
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
    sel.OnRecv<bool>(cockpit_queue, [&](std::optional<bool>) { ev = event::rebuild; });
    sel.OnRecv<int>(rebuild_signals, [&](std::optional<int>) { ev = event::rebuild; });
    const auto now = std::chrono::steady_clock::now();
    const auto wait = next_tick > now ? std::chrono::duration_cast<base::Duration>(next_tick - now)
                                      : base::Duration{0};
    sel.OnTimeout(wait, [&] { ev = event::tick; });
    if (!sel.Wait(ctx).ok()) return base::Ok();

    switch (ev) {
      case event::quit:
        stopper.RequestStop();
        return base::Ok();
      case event::rebuild:
        if (rebuild()) return base::Ok();
        break;
      case event::tick: {
        next_tick = std::chrono::steady_clock::now() + defaultDevSessionPollInterval;
        std::pair<base::Context, base::CancelFunc> check =
            base::WithTimeout(ctx, kDevSessionCheckTimeout);
        device::SessionAliveness alive = (*mgr)->CheckSessionAlive(check.first, &session);
        check.second();
        if (!alive.alive) {
          ui::PrintWarning("Device session ended ({}).", alive.reason);
          cancel();
          return base::Ok();
        }
        break;
      }
      case event::keysClosed:
        keys_open = false;
        break;
      case event::none:
        break;
    }
  }
}

}  // namespace tamso::cmd
