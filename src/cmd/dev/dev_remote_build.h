// One remote build of the remote-build dev loop: the capacity check, the
// working-tree snapshot and its upload, the trigger, the wait with progress,
// the install and launch of the result, and the seed of an existing build
// while the fresh one runs.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "devloop/device_bringup.h"
#include "devloop/remote_loop.h"

namespace tamso::api {
class AppsService;
class RemoteBuildsService;
struct BuildVersionDetail;
struct RemoteBuildRequest;
}  // namespace tamso::api
namespace tamso::base {
struct UUID;
}
namespace tamso::build {
struct sourceUploadServices;
}
namespace tamso::device {
class DeviceSessionManager;
struct DeviceSession;
struct DeviceInstallRequest;
struct WorkerActionResponse;
}  // namespace tamso::device

namespace tamso::privatefs {
struct privateRuntimePath;
}

namespace tamso::cmd {

struct Services;
struct projectDevInvocation;
using privatefs::privateRuntimePath;

using devloop::publishRemoteDevBuildProgress;
using devloop::remoteDevBuildJob;
using devloop::remoteDevBuildProgress;
using devloop::remoteDevBuildProgressSink;
using devloop::remoteDevBuildResult;
using devloop::remoteDevBuildWait;
using devloop::remoteDevInstallOutcome;
using devloop::remoteDevSeedOutcome;

// --- Narrow views of the collaborators ---

class remoteDevBuildDetailResolver {
 public:
  virtual ~remoteDevBuildDetailResolver() = default;
  virtual base::Result<api::BuildVersionDetail> GetBuildVersionDownloadURL(
      const base::Context& ctx, std::string_view buildVersionID) = 0;
};

class remoteDevInstaller {
 public:
  virtual ~remoteDevInstaller() = default;
  virtual base::Result<device::WorkerActionResponse> InstallAppForSession(
      const base::Context& ctx, int64_t index, const device::DeviceInstallRequest& req) = 0;
};

class remoteDevInstallLauncher : public remoteDevInstaller {
 public:
  // The launch requests of the session.
  virtual device::workerSessionRequester& requester() = 0;
  // Fired after a launch; empty when there is nothing to fire.
  virtual devloop::devAuthBypassFirer authBypass() { return {}; }
};

// The apps family as a detail resolver.
class appsRemoteDevBuildDetailResolver final : public remoteDevBuildDetailResolver {
 public:
  explicit appsRemoteDevBuildDetailResolver(const api::AppsService& apps) : apps_(apps) {}
  base::Result<api::BuildVersionDetail> GetBuildVersionDownloadURL(
      const base::Context& ctx, std::string_view buildVersionID) override;

 private:
  const api::AppsService& apps_;
};

// The session manager as installer and launcher (with the services'
// auth-bypass runtime after each launch).
class managerRemoteDevInstallLauncher final : public remoteDevInstallLauncher {
 public:
  managerRemoteDevInstallLauncher(const Services& s, device::DeviceSessionManager& mgr);
  ~managerRemoteDevInstallLauncher() override;
  base::Result<device::WorkerActionResponse> InstallAppForSession(
      const base::Context& ctx, int64_t index, const device::DeviceInstallRequest& req) override;
  device::workerSessionRequester& requester() override;
  devloop::devAuthBypassFirer authBypass() override;

 private:
  const Services& services_;
  device::DeviceSessionManager& mgr_;
  std::unique_ptr<device::workerSessionRequester> requester_;
};

// --- Operations ---

// The snapshot bound, in 1,048,576-byte units.
inline constexpr double kMaxRemoteDevSourceMB = 500;

// "app id must be a valid UUID: ..." unless the trimmed text is one.
base::Result<base::UUID> parseRemoteDevAppID(std::string_view appID);

base::Result<remoteDevBuildJob> triggerRemoteDevBuild(const base::Context& ctx,
                                                      const build::sourceUploadServices& services,
                                                      const projectDevInvocation& inv,
                                                      const remoteDevBuildProgressSink& progress);
base::Result<api::RemoteBuildRequest> remoteDevTriggerRequestFromProject(
    const base::UUID& appID, const std::string& sourceKey, const std::string& version,
    const projectDevInvocation& inv);

// Polls the job every poll_interval (on failure the result still carries
// the job id and the duration); debug (--debug) shows status lines and
// the build log instead of a spinner.
remoteDevBuildWait waitRemoteDevBuild(const base::Context& ctx,
                                      const api::RemoteBuildsService& remote_builds,
                                      const remoteDevBuildJob& job,
                                      const remoteDevBuildProgressSink& progress,
                                      base::Duration poll_interval, bool debug = false);

// The installed bundle id (the given one when the worker reports none) and
// the time spent; failures carry the time spent too.
remoteDevInstallOutcome installRemoteDevBuild(const base::Context& ctx,
                                              remoteDevInstaller& installer,
                                              const device::DeviceSession& session,
                                              const api::BuildVersionDetail& detail,
                                              std::string_view bundleID);

// Installs and launches the first build, updating bundleID and writing the
// status file.
base::Status installAndLaunchRemoteDevBuild(
    const Services& s, const base::Context& ctx, remoteDevBuildDetailResolver& resolver,
    remoteDevInstallLauncher& launcher, const device::DeviceSession& session,
    std::string_view devicePlatform, const remoteDevBuildResult& build, std::string& bundleID,
    const privateRuntimePath& statusPath, std::string_view viewerURL,
    const remoteDevBuildProgressSink& progress);

// An empty bundle id without an error: there was nothing to seed.
base::Result<remoteDevSeedOutcome> seedLatestDevBuild(
    const base::Context& ctx, const api::AppsService& apps, remoteDevBuildDetailResolver& resolver,
    remoteDevInstallLauncher& launcher, const device::DeviceSession& session,
    std::string_view devicePlatform, std::string_view appID, std::string_view explicitVersionID);

}  // namespace tamso::cmd
