// One build-and-push pass of a dev loop: the recipe run with its rebuild-log
// hooks, the manifest comparison with the bundle on the device, and the
// cheapest way to bring the device up to date (skip, delta zip with a delta
// install, or a full upload and install); the background upload of the full
// build after a delta; and the upload of an existing artifact as a build
// version. What the pass needs of the project's build and of the device comes
// from its caller.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/json/forward.h"
#include "devloop/build_hooks.h"
#include "devloop/rebuild_log.h"
#include "privatefs/runtime_files.h"

namespace tamso::api {
class AppsService;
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

namespace tamso::progress {
class Sink;
}

namespace tamso::devloop {

struct devRebuildResult;
struct StatusFileSources;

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

// The build a pass makes, as the project's recipe names it.
struct BuildPushProject {
  std::string root;  // the project's root
  std::string profile;
  std::string platform;
  std::string appID;
  std::string outputPath;  // the recipe's output_path as written
};

// What a pass needs of the project's build.
struct BuildPushSteps {
  // The recipe run with the pass's hooks, after the caller's own checks.
  std::function<BuildProgressResult(const base::Context& ctx, const BuildProgressHooks* hooks)>
      runRecipe;
  // The metadata recorded with an uploaded build that took buildDuration;
  // what it runs ends with ctx.
  std::function<base::Result<base::json::Object>(const base::Context& ctx,
                                                 base::Duration buildDuration)>
      buildMetadata;
};

struct BuildPushInputs {
  base::Context ctx;  // the loop's
  base::CancelFunc cancelParent;
  BuildPushProject project;
  BuildPushSteps steps;
  std::string devicePlatform;
  std::string bundleID;  // may be empty
  const device::DeviceSession* session = nullptr;
  device::DeviceSessionManager* deviceMgr = nullptr;
  const api::AppsService* apps = nullptr;  // the builds uploaded
  devpush::WorkerTransport* transport = nullptr;
  const build::AppManifest* cachedManifest = nullptr;  // none before the first pass
  privatefs::privateRuntimePath manifestPath;
  std::string cwd;
  std::string packagerHost;
  std::string packagerScheme;
  devRebuildLogPublisher publishLog;
  devRebuildDeviceSide* deviceSide = nullptr;
  progress::Sink* out = nullptr;  // the pass's lines; shown nowhere when null
};

// Deltas of this size or more take the full route.
inline constexpr int64_t kMaxDeltaBytes = 20 * 1024 * 1024;

devRebuildResult runBuildPushPass(const BuildPushInputs& in);

// The full artifact as a build version, after a delta install. Reports
// only by dim lines on out and the status file's background_upload_status.
void backgroundUploadBuild(const base::Context& ctx, progress::Sink& out,
                           const api::AppsService& apps, const BuildPushProject& project,
                           const BuildPushSteps& steps, const StatusFileSources& sources,
                           const privatefs::privateRuntimePath& statusPath);

struct uploadedArtifact {
  std::string DownloadURL;
  std::string BundleID;  // the build version's package name
  std::string VersionID;
};
base::Result<uploadedArtifact> uploadExistingArtifactWithMetadata(
    const base::Context& ctx, const api::AppsService& apps, const std::string& artifactPath,
    const std::string& appID, const std::string& workDir,
    const std::optional<base::json::Object>& metadata);
base::Result<uploadedArtifact> uploadExistingArtifact(const base::Context& ctx,
                                                      const api::AppsService& apps,
                                                      const std::string& artifactPath,
                                                      const std::string& appID,
                                                      const std::string& workDir);

}  // namespace tamso::devloop
