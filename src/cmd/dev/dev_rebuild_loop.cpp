// The native rebuild loop (devloop/native_loop.h) wired to the commands: the
// first build through the build commands (or an upload of a recent local
// simulator build), the device session through the device commands, and
// each pass with the invocation's recipe.
#include "cmd/dev/dev_rebuild_loop.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/families.h"
#include "api/upload_build.h"
#include "base/trimmed.h"
#include "build/build_progress.h"
#include "build/eas.h"
#include "build/xcode.h"
#include "cli/command.h"
#include "cmd/build_start/build_continuation.h"
#include "cmd/dev/dev_build_push.h"
#include "cmd/dev/dev_commands.h"
#include "cmd/dev/dev_output.h"
#include "cmd/dev/dev_start.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/io/helpers.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/kit/terminal_sink.h"
#include "cmd/session/before_session.h"
#include "cmd/session/session_target.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "device/session_requester.h"
#include "device/start_session.h"
#include "device/worker_records.h"
#include "device/worker_request.h"
#include "devloop/dev_context.h"
#include "devloop/device_bringup.h"
#include "devloop/loop_controls.h"
#include "devloop/loop_scaffold.h"
#include "devloop/native_loop.h"
#include "devloop/session_errors.h"
#include "devpush/devpush.h"
#include "ui/output.h"
#include "ui/spinner.h"

namespace tamso::cmd {

using base::Error;
using base::Result;
using base::text::Trimmed;

namespace {

class appsBuildResolver final : public devloop::devRebuildBuildResolver {
 public:
  explicit appsBuildResolver(const api::AppsService& apps) : apps_(apps) {}
  Result<std::optional<api::BuildVersion>> GetLatestBuildVersion(const base::Context& ctx,
                                                                 std::string_view appID) override {
    return apps_.GetLatestBuildVersion(ctx, appID);
  }
  Result<api::BuildVersionDetail> GetBuildVersionDownloadURL(
      const base::Context& ctx, std::string_view buildVersionID) override {
    return apps_.GetBuildVersionDownloadURL(ctx, buildVersionID);
  }

 private:
  const api::AppsService& apps_;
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
                                               const api::Families& families,
                                               projectDevInvocation& inv) {
  const api::AppsService& apps = families.apps;
  const base::Context& cmdCtx = cmd.Context();
  const std::string root = inv.ProjectRoot;
  const std::string platformKey = inv.Platform;
  if (blank(inv.AppID)) inv = TAMSO_TRY(ensureDevApp(cmd, apps, inv));
  std::string appID = Trimmed(inv.AppID);
  inv.AppID = appID;

  // A build named with --build-version-id is the one installed first.
  const std::string named = Trimmed(flags.buildVersionID);
  bool needBuild = flags.build && named.empty();
  if (!needBuild && !flags.noBuild && named.empty()) {
    auto latest = apps.GetLatestBuildVersion(cmdCtx, appID);
    needBuild = !latest.ok() || !latest->has_value();
  }
  if (flags.noBuild) needBuild = false;

  std::string uploadedBuild = named;
  std::string localSimulatorBuildPath;
  if (needBuild && !flags.build && build::IsIOSPlatformKey(platformKey)) {
    if (std::optional<build::SimulatorBuildResult> sim = build::FindSimulatorBuild(root)) {
      ui::PrintInfo("Found local simulator build: {}",
                    std::filesystem::path(sim->Path).filename().string());
      if (std::optional<std::string> stale = staleSimulatorBuildWarning(*sim)) {
        ui::PrintWarning(*stale);
      }
      ui::StartSpinner("Uploading local simulator build...");
      auto uploaded = uploadExistingArtifact(cmdCtx, apps, sim->Path, appID, root);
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
    const bool interactive = ui::CanAsk();
    build::buildProgress progress;
    auto built = runDevClientBuild(cmd, projectBuildInvocationFromDev(inv), families, interactive,
                                   &progress);
    if (!built.ok()) return Error::Wrap("build failed", built.error());
    appID = Trimmed(built->Invocation.AppID);
    inv.AppID = appID;
    if (built->Upload) uploadedBuild = built->Upload->VersionID;
  } else if (!localSimulatorBuildPath.empty()) {
    ui::PrintDim("Using local simulator build for initial install");
  } else if (!named.empty()) {
    ui::PrintDim("Using build {} (--build-version-id)", named);
  } else if (!flags.build) {
    ui::PrintDim("Using latest uploaded build (pass --build to force rebuild)");
  }

  initialDevBuild out;
  out.localSimulatorBuildPath = localSimulatorBuildPath;
  appsBuildResolver resolver(apps);
  TAMSO_TRY(devloop::resolveDevRebuildInitialBuild(cmdCtx, resolver, appID, uploadedBuild,
                                                   out.selected, out.detail));
  return out;
}

}  // namespace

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

// What the native loop takes of the command's world: the app's first build
// through the build commands, the session through the device commands, the
// pass with the invocation's recipe.
class nativeLoopSteps final : public devloop::NativeLoopSteps {
 public:
  nativeLoopSteps(cli::Command& cmd, const devStartOptions& flags,
                  std::shared_ptr<const api::Families> families, projectDevInvocation inv)
      : cmd_(cmd),
        services_(services(cmd)),
        flags_(flags),
        inv_(std::move(inv)),
        devMode_(rootFlags(cmd).dev),
        families_(std::move(families)) {}

  base::Result<devloop::NativeInitialBuild> prepareInitialBuild() override;
  base::Result<std::optional<devloop::NativeLoopSession>> startSession(
      devloop::devLoopScaffold& loop, const devloop::NativeInitialBuild& first) override;
  base::Result<std::optional<devloop::NativeLaunched>> installAndLaunch(
      devloop::devLoopScaffold& loop, const devloop::NativeLoopSession& session,
      const devloop::NativeInitialBuild& first) override;
  devloop::devKeyInput readKeys(const base::Context& ctx,
                                std::function<void()> interrupt) override {
    return devloop::readStdinKeys(ctx, TerminalSink(), std::move(interrupt));
  }
  device::SessionAliveness checkSessionAlive(const base::Context& ctx,
                                             const device::DeviceSession& session) override {
    return mgr_->CheckSessionAlive(ctx, &session);
  }
  devRebuildResult buildAndPush(const devloop::RebuildPass& pass) override;
  void uploadInBackground(const base::Context& ctx, const privateRuntimePath& statusPath) override {
    backgroundUploadBuild(services_, ctx, families_->apps, projectBuildInvocationFromDev(inv_),
                          statusPath);
  }

  const projectDevInvocation& invocation() const { return inv_; }

 private:
  cli::Command& cmd_;
  const Services& services_;
  const devStartOptions& flags_;
  projectDevInvocation inv_;
  const bool devMode_;
  const std::shared_ptr<const api::Families> families_;
  api::BuildVersion selected_;
  std::unique_ptr<deviceSessionMgr> mgrHolder_;
  device::DeviceSessionManager* mgr_ = nullptr;
  std::unique_ptr<devpush::ProxyS3Transport> transport_;
  std::unique_ptr<sessionRebuildDeviceSide> deviceSide_;
};

base::Result<devloop::NativeInitialBuild> nativeLoopSteps::prepareInitialBuild() {
  initialDevBuild first = TAMSO_TRY(prepareInitialDevBuild(cmd_, flags_, *families_, inv_));
  selected_ = first.selected;
  devloop::NativeInitialBuild out;
  out.buildVersionID = first.selected.id;
  out.buildLabel = devloop::formatBuildVersionLabel(&first.selected);
  out.downloadURL = Trimmed(first.detail.download_url);
  out.bundleID = Trimmed(first.detail.package_name);
  out.localSimulatorBuildPath = first.localSimulatorBuildPath;
  return out;
}

base::Result<std::optional<devloop::NativeLoopSession>> nativeLoopSteps::startSession(
    devloop::devLoopScaffold& loop, const devloop::NativeInitialBuild& first) {
  mgrHolder_ = TAMSO_TRY(getDeviceSessionMgr(cmd_, families_));
  mgr_ = &**mgrHolder_;
  devloop::NativeLoopSession out;
  if (std::optional<devloop::SessionReuseResult> reuse =
          loop.reusableSession(*mgr_, inv_.Platform)) {
    TAMSO_TRY(acceptReusedDevSession(flags_));
    out.session = reuse->Session;
    out.owned = reuse->SessionOwned;
  } else {
    ui::PrintInfo("Starting cloud device session...");
    device::StartSessionOptions opts;
    opts.Platform = inv_.Platform;
    opts.AppID = inv_.AppID;
    opts.BuildVersionID = first.buildVersionID;
    opts.AppURL = first.downloadURL;
    opts.AppPackage = first.bundleID;
    opts.SkipAppInstall = true;
    opts.IdleTimeout = std::chrono::seconds(devIdleTimeoutSeconds(flags_, &cmd_, inv_));
    opts.DeviceRunnerID = Trimmed(flags_.deviceRunnerID);
    opts = TAMSO_TRY(withDevStartLaunchVars(services_, loop.ctx(), flags_, opts));
    devloop::managerSessionStarter starter(*mgr_, TerminalSink());
    Result<device::StartedSession> started = devloop::startDevSessionWithProgress(
        loop.ctx(), &starter, devloop::kDevSessionHintInterval, TerminalSink(), opts);
    if (!started.ok()) {
      if (devloop::isContextCanceledError(&started.error()) && loop.stopRequested()) {
        return std::optional<devloop::NativeLoopSession>();
      }
      return started.error();
    }
    out.session = started->Session;
    out.owned = true;
    rememberBeforeSessionBootValues(services_, mgr_->WorkDir(), out.session.SessionID);
  }
  if (out.owned) loop.stopSessionAtEnd(*mgr_, out.session.Index);
  transport_ = std::make_unique<devpush::ProxyS3Transport>(families_->devices, *mgr_);
  return std::optional<devloop::NativeLoopSession>(std::move(out));
}

base::Result<std::optional<devloop::NativeLaunched>> nativeLoopSteps::installAndLaunch(
    devloop::devLoopScaffold& loop, const devloop::NativeLoopSession& session,
    const devloop::NativeInitialBuild& first) {
  const base::Context& ctx = loop.ctx();
  const device::DeviceSession& s = session.session;
  Result<devActionOutcome> installed =
      installDevRebuildApp(ctx, *mgr_, s.Index, first.downloadURL, first.bundleID,
                           base::RealClock(), [&loop] { return loop.stopRequested(); });
  if (!installed.ok()) {
    if (devloop::isContextCanceledError(&installed.error()) && loop.stopRequested()) {
      return std::optional<devloop::NativeLaunched>();
    }
    return installed.error();
  }
  if (installed->stopped) return std::optional<devloop::NativeLaunched>();
  devloop::NativeLaunched out;
  out.bundleID = first.bundleID;
  if (out.bundleID.empty())
    out.bundleID = Trimmed(device::extractInstallBundleID(installed->reply));
  device::managerRequester requester(*mgr_);
  devloop::tryLaunchInstalledApp(ctx, TerminalSink(), requester, s, inv_.Platform, out.bundleID, "",
                                 "",
                                 [this](const base::Context& c, const device::DeviceSession& d) {
                                   fireAuthBypassAfterLaunch(services_, c, *mgr_, d);
                                 });
  mgr_->StopIdleTimer(s.Index);
  out.installedApp = devloop::formatInstalledAppIdentifier(inv_.Platform, out.bundleID);
  out.viewerURL = devloop::devSessionViewerURL(&s, devMode_);
  deviceSide_ = std::make_unique<sessionRebuildDeviceSide>(services_, *mgr_, session.session);
  return std::optional<devloop::NativeLaunched>(std::move(out));
}

devRebuildResult nativeLoopSteps::buildAndPush(const devloop::RebuildPass& pass) {
  devBuildPushInputs in;
  in.ctx = pass.ctx;
  in.cancelParent = pass.cancelParent;
  in.invocation = projectBuildInvocationFromDev(inv_);
  in.devicePlatform = inv_.Platform;
  in.bundleID = pass.bundleID;
  in.session = pass.session;
  in.deviceMgr = mgr_;
  in.apps = &families_->apps;
  in.transport = transport_.get();
  in.cachedManifest = pass.cachedManifest;
  in.manifestPath = pass.manifestPath;
  in.cwd = inv_.ProjectRoot;
  in.publishLog = devStatusLogPublisher(services_, pass.statusPath);
  in.deviceSide = deviceSide_.get();
  in.debug = rootFlags(cmd_).debug;
  return devBuildAndDeltaPush(in);
}

}  // namespace

base::Status runDevRebuildOnly(cli::Command& cmd, const devStartOptions& flags,
                               std::shared_ptr<const api::Families> families,
                               const std::string& context, const projectDevInvocation& inv) {
  const std::string contextName = TAMSO_TRY(devloop::resolveDevStartContextName(
      inv.ProjectRoot, Trimmed(context), inv.Platform, TerminalSink()));
  if (printIfDevStartContextAlreadyRunning(inv.ProjectRoot, contextName)) return base::Ok();
  nativeLoopSteps steps(cmd, flags, std::move(families), inv);
  devloop::NativeLoopOptions opts;
  fillDevLoopOptions(opts, cmd, flags, inv, contextName);
  opts.outputPath = inv.Recipe.OutputPath.value_or("");
  return devloop::runNativeLoop(cmd.Context(), opts, steps);
}

}  // namespace tamso::cmd
