// One build-and-push pass of a dev loop: the local recipe run with its
// rebuild-log hooks, the manifest comparison with the bundle on the device,
// and the cheapest way to bring the device up to date (skip, delta zip with
// a delta install, or a full upload and install); the background upload of
// the full build after a delta; and the upload of an existing artifact as a
// build version.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/json/value.h"
#include "cmd/build/build_cmd.h"
#include "cmd/dev/dev_output.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/runtime_files.h"
#include "devloop/build_hooks.h"

namespace tamso::api {
class Client;
}
namespace tamso::build {
struct AppManifest;
}
namespace tamso::device {
struct DeviceSession;
class DeviceSessionManager;
}  // namespace tamso::device
namespace tamso::devpush {
class WorkerTransport;
}

namespace tamso::cmd {

// Period of the progress tick of a dev build's commands.
inline constexpr base::Duration kDevRecipeQuietPeriodInterval = std::chrono::seconds(10);

// The recipe of the selection, after its secrets check, unfiltered in debug
// mode. Never a separate error: the result's Err tells.
devloop::BuildProgressResult runDevRecipeWithHooks(const base::Context& ctx,
                                                   const projectBuildInvocation& invocation,
                                                   const devloop::BuildProgressHooks* hooks,
                                                   bool debug = false);

// What a pass needs of the loop's device handling.
class devRebuildDeviceSide {
 public:
  virtual ~devRebuildDeviceSide() = default;
  // Watches the session until ctx ends, cancelling the loop (cancelParent)
  // when the session has ended.
  virtual void monitorSessionDuringRebuild(const base::Context& ctx,
                                           const base::CancelFunc& cancelParent) = 0;
  // Relaunches the app after a delta install (iOS only).
  virtual base::Status launchIOSAppAfterDeltaInstall(const base::Context& ctx,
                                                     const std::string& devicePlatform,
                                                     const std::string& installedBundleID,
                                                     const std::string& fallbackBundleID,
                                                     const std::string& packagerHost,
                                                     const std::string& packagerScheme) = 0;
  // Launches the app after a full install; a failure is only a warning.
  virtual void tryLaunchInstalledApp(const base::Context& ctx, const std::string& devicePlatform,
                                     const std::string& bundleID, const std::string& packagerHost,
                                     const std::string& packagerScheme) = 0;
};

// The device side of a pass on a live session: the session liveness watch,
// and launches through the manager with the process's auth-bypass runtime.
class sessionRebuildDeviceSide final : public devRebuildDeviceSide {
 public:
  // Both must outlive this.
  sessionRebuildDeviceSide(device::DeviceSessionManager& mgr, const device::DeviceSession& session)
      : mgr_(mgr), session_(session) {}
  void monitorSessionDuringRebuild(const base::Context& ctx,
                                   const base::CancelFunc& cancelParent) override;
  base::Status launchIOSAppAfterDeltaInstall(const base::Context& ctx,
                                             const std::string& devicePlatform,
                                             const std::string& installedBundleID,
                                             const std::string& fallbackBundleID,
                                             const std::string& packagerHost,
                                             const std::string& packagerScheme) override;
  void tryLaunchInstalledApp(const base::Context& ctx, const std::string& devicePlatform,
                             const std::string& bundleID, const std::string& packagerHost,
                             const std::string& packagerScheme) override;

 private:
  device::DeviceSessionManager& mgr_;
  const device::DeviceSession& session_;
};

struct devBuildPushInputs {
  base::Context ctx;  // the loop's
  base::CancelFunc cancelParent;
  projectBuildInvocation invocation;
  std::string devicePlatform;
  std::string bundleID;  // may be empty
  const device::DeviceSession* session = nullptr;
  device::DeviceSessionManager* deviceMgr = nullptr;
  const api::Client* client = nullptr;
  devpush::WorkerTransport* transport = nullptr;
  const build::AppManifest* cachedManifest = nullptr;  // none before the first pass
  privateRuntimePath manifestPath;
  std::string cwd;
  std::string packagerHost;
  std::string packagerScheme;
  devRebuildLogPublisher publishLog;
  devRebuildDeviceSide* deviceSide = nullptr;
  bool debug = false;  // --debug: the recipe's output unfiltered
};

// Publishes each rebuild log entry to the status file (the last 16 kept).
devRebuildLogPublisher devStatusLogPublisher(const privateRuntimePath& statusPath);

// Deltas of this size or more take the full route.
inline constexpr int64_t kMaxDeltaBytes = 20 * 1024 * 1024;

devRebuildResult devBuildAndDeltaPush(const devBuildPushInputs& in);

// The full artifact as a build version, after a delta install. Reports
// only by dim lines and the status file's background_upload_status.
void backgroundUploadBuild(const base::Context& ctx, const api::Client& client,
                           const projectBuildInvocation& invocation,
                           const privateRuntimePath& statusPath);

struct uploadedArtifact {
  std::string DownloadURL;
  std::string BundleID;  // the build version's package name
  std::string VersionID;
};
base::Result<uploadedArtifact> uploadExistingArtifactWithMetadata(
    const base::Context& ctx, const api::Client& client, const std::string& artifactPath,
    const std::string& appID, const std::string& workDir,
    const std::optional<base::json::Object>& metadata);
base::Result<uploadedArtifact> uploadExistingArtifact(const base::Context& ctx,
                                                      const api::Client& client,
                                                      const std::string& artifactPath,
                                                      const std::string& appID,
                                                      const std::string& workDir);

}  // namespace tamso::cmd
