// The remote-build dev loop (devloop/remote_loop.h) wired to the commands:
// the session through the device commands, and each remote build through
// the operations of dev_remote_build.h.
#include "cmd/dev/dev_remote_loop.h"

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/families.h"
#include "base/context.h"
#include "base/trimmed.h"
#include "build/remote_build_source.h"
#include "cli/command.h"
#include "cmd/dev/dev_commands.h"
#include "cmd/dev/dev_context.h"
#include "cmd/dev/dev_remote_build.h"
#include "cmd/dev/dev_start.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/io/helpers.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/kit/terminal_sink.h"
#include "cmd/remote_build/remote_build_wait.h"
#include "cmd/session/before_session.h"
#include "cmd/session/session_target.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "device/start_session.h"
#include "devloop/dev_context.h"
#include "devloop/device_bringup.h"
#include "devloop/loop_controls.h"
#include "devloop/loop_scaffold.h"
#include "devloop/remote_loop.h"
#include "devloop/session_errors.h"
#include "ui/output.h"

namespace tamso::cmd {

using base::text::Trimmed;

// Blank --tunnel text counts as not given. The checks run in order, so --remote with both other
// flags reports only the --no-build conflict. Whether --remote itself is set is not looked at: the
// caller must already be on the remote path.
base::Status validateRemoteDevStartFlags(const devStartOptions& flags) {
  if (flags.noBuild) return base::Error("use either --remote or --no-build, not both");
  if (!blank(flags.tunnelURL)) return base::Error("use either --remote or --tunnel, not both");
  return base::Ok();
}

void writeDevStatusRemoteBuildRunning(const Services& services,
                                      const privateRuntimePath& statusPath,
                                      const device::DeviceSession* session,
                                      std::string_view viewerURL, std::string_view platform,
                                      std::string_view /*platformKey*/, std::string_view jobID,
                                      const std::vector<config::BuildCache>& caches,
                                      std::string_view seededVersion, bool seedInstalled) {
  // Lives for this one call and hands session on as a bare pointer, null included. platformKey
  // goes into no field.
  const devStatusContext c{
      .session = session, .viewerURL = std::string(viewerURL), .platform = std::string(platform)};
  devloop::writeDevStatusRemoteBuildRunning(devStatusSources(services), statusPath, c, jobID,
                                            caches, seededVersion, seedInstalled);
}

namespace {

// What the remote loop takes of the command's world.
class remoteLoopSteps final : public devloop::RemoteLoopSteps {
 public:
  // cmd, flags and inv are kept by reference and must outlive this object; families is shared.
  // resolver_ is built from families_, not from the parameter, which the move has emptied by then.
  remoteLoopSteps(cli::Command& cmd, const devStartOptions& flags,
                  std::shared_ptr<const api::Families> families, const projectDevInvocation& inv)
      : cmd_(cmd),
        services_(services(cmd)),
        flags_(flags),
        inv_(inv),
        devMode_(rootFlags(cmd).dev),
        debug_(rootFlags(cmd).debug),
        families_(std::move(families)),
        resolver_(families_->apps) {}

  base::Result<std::optional<devloop::RemoteLoopSession>> startSession(
      devloop::devLoopScaffold& loop, const std::function<void()>& startFirstBuild) override;
  base::Result<devloop::remoteDevBuildJob> triggerBuild(
      const base::Context& ctx, const remoteDevBuildProgressSink& progress) override {
    // Like waitBuild, this needs no device session, so the first build can run while startSession
    // is still bringing one up.
    return triggerRemoteDevBuild(
        ctx, {.remoteBuilds = families_->remoteBuilds, .transfers = families_->transfers}, inv_,
        progress);
  }
  remoteDevBuildWait waitBuild(const base::Context& ctx, const remoteDevBuildJob& job,
                               const remoteDevBuildProgressSink& progress) override {
    return waitRemoteDevBuild(ctx, families_->remoteBuilds, job, progress, kRemoteBuildPollInterval,
                              debug_);
  }
  base::Result<remoteDevSeedOutcome> seed(const base::Context& ctx,
                                          const device::DeviceSession& session) override {
    // launcher() depends on the manager that startSession stores, so a seed can come only after
    // it. Whitespace-only ids arrive as empty text.
    return seedLatestDevBuild(ctx, families_->apps, resolver_, launcher(), session, inv_.Platform,
                              Trimmed(inv_.AppID), Trimmed(flags_.buildVersionID));
  }
  base::Status installFirstBuild(const base::Context& ctx, const device::DeviceSession& session,
                                 const remoteDevBuildResult& build, std::string& bundleID,
                                 const privateRuntimePath& statusPath, std::string_view viewerURL,
                                 const remoteDevBuildProgressSink& progress) override {
    return installAndLaunchRemoteDevBuild(services_, ctx, resolver_, launcher(), session,
                                          inv_.Platform, build, bundleID, statusPath, viewerURL,
                                          progress);
  }
  base::Result<api::BuildVersionDetail> buildDetail(const base::Context& ctx,
                                                    std::string_view versionID) override {
    return families_->apps.GetBuildVersionDownloadURL(ctx, versionID);
  }
  remoteDevInstallOutcome install(const base::Context& ctx, const device::DeviceSession& session,
                                  const api::BuildVersionDetail& detail,
                                  std::string_view bundleID) override {
    return installRemoteDevBuild(ctx, launcher(), session, detail, bundleID);
  }
  void launch(const base::Context& ctx, const device::DeviceSession& session,
              std::string_view bundleID) override {
    // The loop gets no result back from a launch, so it cannot branch on one that failed. The same
    // launcher supplies both the request channel and the auth-bypass hook.
    devloop::tryLaunchInstalledApp(ctx, TerminalSink(), launcher().requester(), session,
                                   inv_.Platform, bundleID, "", "", launcher().authBypass());
  }
  devloop::devKeyInput readKeys(const base::Context& ctx,
                                std::function<void()> interrupt) override {
    return devloop::readStdinKeys(ctx, TerminalSink(), std::move(interrupt));
  }
  device::SessionAliveness checkSessionAlive(const base::Context& ctx,
                                             const device::DeviceSession& session) override {
    return (*mgr_)->CheckSessionAlive(ctx, &session);
  }

 private:
  // Built on first use because the manager it wraps exists only once startSession has stored it;
  // calling this earlier would dereference an empty mgr_. Seeding, installs and launches then
  // share the one object.
  managerRemoteDevInstallLauncher& launcher() {
    if (!launcher_)
      launcher_ = std::make_unique<managerRemoteDevInstallLauncher>(services_, **mgr_);
    return *launcher_;
  }

  cli::Command& cmd_;
  const Services& services_;
  const devStartOptions& flags_;
  const projectDevInvocation& inv_;
  const bool devMode_;
  const bool debug_;
  // Declared before resolver_, which holds a reference into it: members are initialised in this
  // order and destroyed in reverse.
  const std::shared_ptr<const api::Families> families_;
  appsRemoteDevBuildDetailResolver resolver_;
  // Declared before launcher_, so the launcher, which refers to the manager, is destroyed first.
  std::unique_ptr<deviceSessionMgr> mgr_;
  std::unique_ptr<managerRemoteDevInstallLauncher> launcher_;
};

base::Result<std::optional<devloop::RemoteLoopSession>> remoteLoopSteps::startSession(
    devloop::devLoopScaffold& loop, const std::function<void()>& startFirstBuild) {
  mgr_ = TAMSO_TRY(getDeviceSessionMgr(cmd_, families_));
  device::DeviceSessionManager& mgr = **mgr_;
  devloop::RemoteLoopSession out;
  out.owned = true;
  bool reused = false;
  if (std::optional<devloop::SessionReuseResult> reuse = loop.reusableSession(mgr, inv_.Platform)) {
    // Stands ahead of startFirstBuild, so a running session that cannot be accepted with these
    // flags ends the start before any build is triggered.
    TAMSO_TRY(acceptReusedDevSession(flags_));
    out.session = reuse->Session;
    out.owned = reuse->SessionOwned;
    reused = true;
  }
  // Called before the session start so that both proceed together, as the message below tells the
  // user. An error return after this point leaves a build already started.
  startFirstBuild();

  if (!reused) {
    ui::PrintInfo("Starting cloud device session (build continues in background)...");
    device::StartSessionOptions opts;
    opts.Platform = inv_.Platform;
    opts.IdleTimeout = std::chrono::seconds(devIdleTimeoutSeconds(flags_, &cmd_, inv_));
    opts = TAMSO_TRY(withDevStartLaunchVars(services_, loop.ctx(), flags_, opts));
    // Drops whatever link the options carry by now. It has to follow withDevStartLaunchVars, whose
    // result replaces the whole options struct.
    opts.AppLink.clear();
    devloop::managerSessionStarter starter(mgr, TerminalSink());
    auto started = devloop::startDevSessionWithProgress(
        loop.ctx(), &starter, devloop::kDevSessionHintInterval, TerminalSink(), opts);
    if (!started.ok()) return started.error();
    out.session = started->Session;
    // The starter reports the index beside the session, and the calls below address the session by
    // out.session.Index, so it has to be copied in first.
    out.session.Index = started->Index;
    out.owned = true;
    // Only for a session started here: a reused one was booted earlier, without the values of this
    // run.
    rememberBeforeSessionBootValues(services_, inv_.ProjectRoot, out.session.SessionID);
  }
  // A new session is stopped when the loop ends. A reused one is stopped only if the reuse result
  // reported it as owned; otherwise it is left running.
  if (out.owned) loop.stopSessionAtEnd(mgr, out.session.Index);
  mgr.StopIdleTimer(out.session.Index);
  out.viewerURL = devloop::devSessionViewerURL(&out.session, devMode_);
  return std::optional<devloop::RemoteLoopSession>(std::move(out));
}

}  // namespace

base::Status runDevRemoteRebuildOnly(cli::Command& cmd, const devStartOptions& flags,
                                     std::shared_ptr<const api::Families> families,
                                     const std::string& /*context*/,
                                     const projectDevInvocation& inv) {
  TAMSO_TRY(validateRemoteDevStartFlags(flags));
  // startDevLoop has already put --app-id into inv, so a blank id here means that neither the flag
  // nor the resolved selection gave one.
  if (blank(inv.AppID)) {
    return base::Error(fmt::format("app_id is required for remote development profile {}/{}",
                                   inv.Profile, inv.Platform));
  }
  const std::string contextName = TAMSO_TRY(devloop::resolveDevStartContextName(
      inv.ProjectRoot, getDevContextFlag(cmd), inv.Platform, TerminalSink()));
  // A loop already running for this context counts as success: nothing is built and the command
  // ends with exit code 0.
  if (printIfDevStartContextAlreadyRunning(inv.ProjectRoot, contextName)) return base::Ok();
  // steps borrows cmd, flags and inv, and opts.caches points into inv, so the loop has to finish
  // within this call, as it does.
  remoteLoopSteps steps(cmd, flags, std::move(families), inv);
  devloop::RemoteLoopOptions opts;
  fillDevLoopOptions(opts, cmd, flags, inv, contextName);
  opts.caches = &inv.Recipe.Caches;
  // A version id alone is enough to ask for a seed: with seedLatest unset, a blank id gives false
  // and "v1" gives true.
  opts.seed = flags.seedLatest || !Trimmed(flags.buildVersionID).empty();
  return devloop::runRemoteLoop(cmd.Context(), opts, steps);
}

}  // namespace tamso::cmd
