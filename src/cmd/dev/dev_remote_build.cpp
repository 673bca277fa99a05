#include "cmd/dev/dev_remote_build.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/remote_builds.h"
#include "api/remote_builds_service.h"
#include "api/transfers_service.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/uuid.h"
#include "base/uuid_parse_error.h"
#include "build/metadata.h"
#include "build/remote_build_config.h"
#include "build/remote_build_source.h"
#include "buildselection/api_resolver.h"
#include "buildselection/resolve.h"
#include "cmd/dev/dev_start.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/kit/terminal_sink.h"
#include "cmd/remote_build/remote_build_wait.h"
#include "cmd/session/before_session.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "device/session_requester.h"
#include "device/worker_records.h"
#include "platform/fs/fs.h"
#include "ui/ui.h"

namespace tamso::cmd {

using base::text::Trimmed;

namespace {

std::chrono::nanoseconds since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start);
}

// Removes the temporary archive on every way out.
struct archiveRemover {
  std::string path;
  ~archiveRemover() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

devStatusContext firstBuildStatusContext(const device::DeviceSession& session,
                                         std::string_view viewerURL,
                                         std::string_view devicePlatform) {
  devStatusContext c;
  c.session = &session;
  c.viewerURL = std::string(viewerURL);
  c.platform = std::string(devicePlatform);
  c.deltaCacheWarm = false;
  return c;
}

}  // namespace

base::Result<api::BuildVersionDetail> appsRemoteDevBuildDetailResolver::GetBuildVersionDownloadURL(
    const base::Context& ctx, std::string_view buildVersionID) {
  return apps_.GetBuildVersionDownloadURL(ctx, buildVersionID);
}

managerRemoteDevInstallLauncher::managerRemoteDevInstallLauncher(const Services& s,
                                                                 device::DeviceSessionManager& mgr)
    : services_(s), mgr_(mgr), requester_(std::make_unique<device::managerRequester>(mgr)) {}
managerRemoteDevInstallLauncher::~managerRemoteDevInstallLauncher() = default;

base::Result<device::WorkerActionResponse> managerRemoteDevInstallLauncher::InstallAppForSession(
    const base::Context& ctx, int64_t index, const device::DeviceInstallRequest& req) {
  return mgr_.InstallAppForSession(ctx, index, req);
}

device::workerSessionRequester& managerRemoteDevInstallLauncher::requester() {
  return *requester_;
}

devloop::devAuthBypassFirer managerRemoteDevInstallLauncher::authBypass() {
  device::DeviceSessionManager* mgr = &mgr_;
  return [services = &services_, mgr](const base::Context& c, const device::DeviceSession& s) {
    fireAuthBypassAfterLaunch(*services, c, *mgr, s);
  };
}

base::Result<base::UUID> parseRemoteDevAppID(std::string_view appID) {
  const std::string_view text = base::text::TrimSpace(appID);
  std::optional<base::UUID> parsed = base::UUID::Parse(text);
  if (parsed) return *parsed;
  return base::Error::Wrap("app id must be a valid UUID",
                           base::Error(base::UUIDParseErrorText(text)));
}

// --- Trigger ---

base::Result<api::RemoteBuildRequest> remoteDevTriggerRequestFromProject(
    const base::UUID& appID, const std::string& sourceKey, const std::string& version,
    const projectDevInvocation& inv) {
  const std::string source_json =
      TAMSO_TRY(build::remoteBuildRequestSource(std::nullopt, sourceKey, ""));
  const build::remoteBuildPlatformConfig platform_cfg =
      build::remoteBuildPlatformConfigFromRecipe(inv.Platform, inv.AppID, inv.Recipe);
  api::RemoteBuildRequest req;
  req.config = TAMSO_TRY(build::remoteBuildConfigFromResolved(appID, platform_cfg));
  if (!req.source.UnmarshalJSON(source_json).ok()) {
    return base::Error("remote build source is required");
  }
  if (!version.empty()) req.version = version;
  req.set_as_current = true;
  const std::string hash = Trimmed(inv.BuildDefinitionHash);
  if (!hash.empty()) req.build_definition_hash = hash;
  return req;
}

base::Result<remoteDevBuildJob> triggerRemoteDevBuild(const base::Context& ctx,
                                                      const build::sourceUploadServices& services,
                                                      const projectDevInvocation& inv,
                                                      const remoteDevBuildProgressSink& progress) {
  const auto started = std::chrono::steady_clock::now();
  const base::UUID app_id = TAMSO_TRY(parseRemoteDevAppID(inv.AppID));

  publishRemoteDevBuildProgress(progress, "preparing", "capacity_check",
                                "Checking remote build capacity");
  auto capacity = services.remoteBuilds.CheckBuildRunnersAvailable(ctx, inv.Platform);
  if (!capacity.ok()) {
    ui::PrintWarning(
        "Build capacity preflight unavailable; continuing to authoritative admission: {}",
        capacity.error().text());
  } else if (!capacity->available && capacity->runner_count >= 0) {
    std::string reason = Trimmed(capacity->unavailable_reason.value_or(""));
    if (reason.empty()) reason = "no active runner";
    return base::Error(fmt::format("build capacity unavailable: {}", reason));
  }

  ui::Println();
  ui::PrintInfo("Remote building {}/{}...", inv.Profile, inv.Platform);
  ui::PrintInfo("Packaging current working tree...");
  ui::PrintDim("  Run from the app subdirectory when using a large monorepo.");
  publishRemoteDevBuildProgress(progress, "preparing", "packaging",
                                "Packaging current working tree");

  auto archive = build::createSourceArchiveIncludingWorkingTree(ctx, inv.ProjectRoot);
  if (!archive.ok()) {
    return base::Error::Wrap("failed to package current working tree", archive.error());
  }
  archiveRemover remover{*archive};

  struct stat st {};
  if (::stat(archive->c_str(), &st) != 0) {
    return base::Error::Wrap(
        "failed to stat source archive",
        base::Error(fmt::format("stat {}: {}", *archive, platform::fs::ErrnoText(errno))));
  }
  const int64_t size = static_cast<int64_t>(st.st_size);
  const double mb = static_cast<double>(size) / 1048576.0;
  ui::PrintDim(fmt::format("  Source snapshot: {:.1f} MB", mb));
  if (mb > kMaxRemoteDevSourceMB) {
    return base::Error(fmt::format("source archive too large ({:.0f} MB). Max 500 MB", mb));
  }

  publishRemoteDevBuildProgress(progress, "preparing", "uploading", "Uploading source snapshot");
  auto upload = services.remoteBuilds.GetRemoteBuildUploadURL(ctx, "source.tar.gz", size, app_id);
  if (!upload.ok()) {
    return base::Error::Wrap("failed to get remote build upload URL", upload.error());
  }
  const std::map<std::string, std::string> fields =
      upload->upload_fields.value_or(std::map<std::string, std::string>{});
  base::Status sent =
      services.transfers.UploadFileToPresignedPost(ctx, upload->upload_url, fields, *archive);
  if (!sent.ok()) return base::Error::Wrap("failed to upload source snapshot", sent.error());

  const std::string version = build::GenerateVersionStringForWorkDir(ctx, inv.ProjectRoot);
  api::RemoteBuildRequest req =
      TAMSO_TRY(remoteDevTriggerRequestFromProject(app_id, upload->source_key, version, inv));

  publishRemoteDevBuildProgress(progress, "preparing", "admission", "Submitting remote build");
  auto triggered = services.remoteBuilds.TriggerRemoteBuild(ctx, &req, inv.Recipe.TimeoutSeconds);
  if (!triggered.ok()) {
    return base::Error::Wrap("failed to trigger remote build", triggered.error());
  }
  return remoteDevBuildJob{triggered->build_job_id, started};
}

// --- Wait ---

remoteDevBuildWait waitRemoteDevBuild(const base::Context& ctx,
                                      const api::RemoteBuildsService& remote_builds,
                                      const remoteDevBuildJob& job,
                                      const remoteDevBuildProgressSink& progress,
                                      base::Duration poll_interval, bool debug) {
  remoteDevBuildWait out;
  out.result.jobID = job.jobID;
  auto forward = [&progress](const std::string& state, const std::string& phase,
                             const std::string& message) {
    publishRemoteDevBuildProgress(progress, state, phase, message);
  };
  const remoteBuildPollSettings settings{.interval = poll_interval, .debug = debug};
  remoteBuildPollResult polled =
      pollRemoteBuildStatusResultWithProgress(ctx, remote_builds, job.jobID, settings, forward);
  out.result.duration = since(job.started);
  if (!polled.err.ok()) {
    out.err = polled.err;
    return out;
  }
  const std::string version_id =
      polled.status ? Trimmed(polled.status->version_id.value_or("")) : std::string();
  if (version_id.empty()) {
    out.err = base::Error("remote build succeeded but returned no build version ID");
    return out;
  }
  out.result.versionID = version_id;
  out.result.version = Trimmed(polled.status->version.value_or(""));
  return out;
}

// --- Install ---

remoteDevInstallOutcome installRemoteDevBuild(const base::Context& ctx,
                                              remoteDevInstaller& installer,
                                              const device::DeviceSession& session,
                                              const api::BuildVersionDetail& detail,
                                              std::string_view bundleID) {
  const auto started = std::chrono::steady_clock::now();
  ui::PrintInfo("Installing remote build on device...");
  device::DeviceInstallRequest req;
  req.app_url = Trimmed(detail.download_url);
  req.bundle_id = Trimmed(bundleID);
  req.install_mode = "fast";
  auto answer = installer.InstallAppForSession(ctx, session.Index, req);
  remoteDevInstallOutcome out;
  out.duration = since(started);
  if (!answer.ok()) {
    out.err = base::Error::Wrap("install failed", answer.error());
    return out;
  }
  if (!answer->success) {
    std::string text = Trimmed(answer->error);
    if (text.empty()) text = "worker reported an unsuccessful install";
    out.err = base::Error(fmt::format("install failed: {}", text));
    return out;
  }
  out.bundleID = Trimmed(answer->bundle_id);
  if (out.bundleID.empty()) out.bundleID = Trimmed(bundleID);
  return out;
}

base::Status installAndLaunchRemoteDevBuild(
    const Services& s, const base::Context& ctx, remoteDevBuildDetailResolver& resolver,
    remoteDevInstallLauncher& launcher, const device::DeviceSession& session,
    std::string_view devicePlatform, const remoteDevBuildResult& build, std::string& bundleID,
    const privateRuntimePath& statusPath, std::string_view viewerURL,
    const remoteDevBuildProgressSink& progress) {
  const devStatusContext sc = firstBuildStatusContext(session, viewerURL, devicePlatform);
  auto result = [&build] {
    devRebuildResult r;
    r.buildMode = "remote";
    r.remoteJobID = build.jobID;
    return r;
  };

  auto detail = resolver.GetBuildVersionDownloadURL(ctx, build.versionID);
  if (!detail.ok()) {
    devRebuildResult r = result();
    r.pushErr = detail.error();
    r.elapsed = build.duration;
    writeDevStatus(devStatusSources(s), statusPath, sc, 0, r);
    return base::Error::Wrap("could not resolve remote build download URL", detail.error());
  }
  if (Trimmed(bundleID).empty()) bundleID = Trimmed(detail->package_name);

  publishRemoteDevBuildProgress(progress, "installing", "device_install",
                                "Installing remote build on device");
  remoteDevInstallOutcome installed =
      installRemoteDevBuild(ctx, launcher, session, *detail, bundleID);
  if (!installed.err.ok()) {
    devRebuildResult r = result();
    r.pushErr = installed.err.error();
    r.elapsed = build.duration + installed.duration;
    writeDevStatus(devStatusSources(s), statusPath, sc, 0, r);
    return installed.err;
  }
  if (!installed.bundleID.empty()) bundleID = installed.bundleID;

  publishRemoteDevBuildProgress(progress, "launching", "app_launch", "Launching remote build");
  devloop::tryLaunchInstalledApp(ctx, TerminalSink(), launcher.requester(), session, devicePlatform,
                                 bundleID, "", "", launcher.authBypass());

  devRebuildResult r = result();
  r.buildDuration = build.duration;
  r.pushDuration = installed.duration;
  r.elapsed = build.duration + installed.duration;
  r.newBundleID = bundleID;
  r.remoteVersionID = build.versionID;
  r.remoteVersion = build.version;
  writeDevStatus(devStatusSources(s), statusPath, sc, 0, r);

  ui::Println();
  ui::PrintSuccess("Remote dev loop ready");
  ui::PrintInfo("Installed remote build: {}", Trimmed(detail->version));
  if (!bundleID.empty()) {
    ui::PrintInfo("Installed app: {}",
                  devloop::formatInstalledAppIdentifier(devicePlatform, bundleID));
  }
  ui::Println();
  return base::Ok();
}

// --- Seed ---

base::Result<remoteDevSeedOutcome> seedLatestDevBuild(
    const base::Context& ctx, const api::AppsService& apps, remoteDevBuildDetailResolver& resolver,
    remoteDevInstallLauncher& launcher, const device::DeviceSession& session,
    std::string_view devicePlatform, std::string_view appID, std::string_view explicitVersionID) {
  std::string version_id = Trimmed(explicitVersionID);
  if (version_id.empty()) {
    buildselection::APIResolverClient lister(apps);
    auto picked = buildselection::SelectPreferredBuildVersionForBranch(ctx, lister, appID, "");
    if (!picked.ok()) {
      return base::Error::Wrap("could not resolve latest build to seed", picked.error());
    }
    for (const std::string& w : picked->Warnings)
      ui::PrintWarning(w);
    if (!picked->Build) return remoteDevSeedOutcome{};
    version_id = picked->Build->id;
  }
  ui::PrintInfo("Seeding existing build on device (interactive while the fresh build runs)...");
  auto detail = resolver.GetBuildVersionDownloadURL(ctx, version_id);
  if (!detail.ok()) {
    return base::Error::Wrap("could not resolve seed build download URL", detail.error());
  }
  const std::string package = Trimmed(detail->package_name);
  remoteDevInstallOutcome installed =
      installRemoteDevBuild(ctx, launcher, session, *detail, package);
  if (!installed.err.ok()) return installed.err.error();
  const std::string bundle = installed.bundleID.empty() ? package : installed.bundleID;
  devloop::tryLaunchInstalledApp(ctx, TerminalSink(), launcher.requester(), session, devicePlatform,
                                 bundle, "", "", launcher.authBypass());
  return remoteDevSeedOutcome{bundle, Trimmed(detail->version)};
}

}  // namespace tamso::cmd
