// The dev loops' build-and-push pass (devloop/build_push.h) wired to the
// build commands: the recipe after its secrets check, the metadata of an
// uploaded build, the status file of this process, and the device side of a
// live session.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "cmd/build_start/build_continuation.h"
#include "cmd/dev/dev_output.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/kit/runtime_files.h"
#include "devloop/build_hooks.h"
#include "devloop/build_push.h"

namespace tamso::api {
class AppsService;
}
namespace tamso::device {
struct DeviceSession;
class DeviceSessionManager;
}  // namespace tamso::device

namespace tamso::cmd {

struct Services;

// Period of the progress tick of a dev build's commands.
inline constexpr base::Duration kDevRecipeQuietPeriodInterval = std::chrono::seconds(10);

// The recipe of the selection, after its secrets check, unfiltered in debug
// mode. Never a separate error: the result's Err tells.
devloop::BuildProgressResult runDevRecipeWithHooks(const base::Context& ctx,
                                                   const projectBuildInvocation& invocation,
                                                   const devloop::BuildProgressHooks* hooks,
                                                   bool debug = false);

using devloop::devRebuildDeviceSide;

// The device side of a pass on a live session: the session liveness watch,
// and launches through the manager with the services' auth-bypass runtime.
class sessionRebuildDeviceSide final : public devRebuildDeviceSide {
 public:
  // Both must outlive this.
  sessionRebuildDeviceSide(const Services& s, device::DeviceSessionManager& mgr,
                           const device::DeviceSession& session)
      : services_(s), mgr_(mgr), session_(session) {}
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
  const Services& services_;
  device::DeviceSessionManager& mgr_;
  const device::DeviceSession& session_;
};

// A pass's inputs as a dev loop holds them: the project's build as resolved
// by the build commands, and the recipe's output unfiltered in debug mode.
struct devBuildPushInputs : devloop::BuildPushInputs {
  projectBuildInvocation invocation;
  bool debug = false;  // --debug: the recipe's output unfiltered
};

// Publishes each rebuild log entry to the status file (the last 16 kept).
devRebuildLogPublisher devStatusLogPublisher(const Services& s,
                                             const privateRuntimePath& statusPath);

using devloop::kMaxDeltaBytes;

// One pass with the invocation's recipe (runDevRecipeWithHooks) and metadata.
devRebuildResult devBuildAndDeltaPush(const devBuildPushInputs& in);

// The full artifact as a build version, after a delta install. Reports
// only by dim lines and the status file's background_upload_status.
void backgroundUploadBuild(const Services& s, const base::Context& ctx,
                           const api::AppsService& apps, const projectBuildInvocation& invocation,
                           const privateRuntimePath& statusPath);

using devloop::uploadedArtifact;
using devloop::uploadExistingArtifact;
using devloop::uploadExistingArtifactWithMetadata;

}  // namespace tamso::cmd
