// How the dev loops start a cloud device session with visible progress, pick
// the build a native loop installs first, launch an installed app, name
// builds and apps in output, address a session's hosted viewer, and tell the
// errors they treat specially. Every line goes to the sink the caller gives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace tamso::api {
struct BuildVersion;
struct BuildVersionDetail;
}  // namespace tamso::api
namespace tamso::device {
class DeviceSessionManager;
struct DeviceSession;
struct StartSessionOptions;
struct StartedSession;
class workerSessionRequester;
}  // namespace tamso::device
namespace tamso::progress {
class Sink;
}

namespace tamso::devloop {

// Starts one cloud device session; DeviceSessionManager through
// managerSessionStarter, which shows the start's warnings on its sink unless
// the options route them elsewhere.
class devSessionStarter {
 public:
  virtual ~devSessionStarter() = default;
  virtual base::Result<device::StartedSession> StartSession(
      const base::Context& ctx, const device::StartSessionOptions& opts) = 0;
};

class managerSessionStarter final : public devSessionStarter {
 public:
  // Both must outlive the starter.
  managerSessionStarter(device::DeviceSessionManager& mgr, progress::Sink& out)
      : mgr_(mgr), out_(out) {}
  base::Result<device::StartedSession> StartSession(
      const base::Context& ctx, const device::StartSessionOptions& opts) override;

 private:
  device::DeviceSessionManager& mgr_;
  progress::Sink& out_;
};

inline constexpr base::Duration kDevSessionHintInterval = std::chrono::seconds(30);

// The start on a task of its own, reported to out as a step, with a hint line
// every interval (30 seconds when not positive). The starter's result unchanged;
// a null starter fails with "device session starter is required".
base::Result<device::StartedSession> startDevSessionWithProgress(
    const base::Context& ctx, devSessionStarter* starter, base::Duration hintInterval,
    progress::Sink& out, const device::StartSessionOptions& opts,
    base::Clock& clock = base::RealClock());

// The hosted viewer address of a session, or "".
std::string devSessionViewerURL(const device::DeviceSession* session, bool devMode);

// Where a native loop takes its first build from.
class devRebuildBuildResolver {
 public:
  virtual ~devRebuildBuildResolver() = default;
  virtual base::Result<std::optional<api::BuildVersion>> GetLatestBuildVersion(
      const base::Context& ctx, std::string_view appID) = 0;
  virtual base::Result<api::BuildVersionDetail> GetBuildVersionDownloadURL(
      const base::Context& ctx, std::string_view buildVersionID) = 0;
};

// The uploaded build when its id is given, else the app's latest, with its
// download detail.
base::Status resolveDevRebuildInitialBuild(const base::Context& ctx,
                                           devRebuildBuildResolver& resolver,
                                           std::string_view appID,
                                           std::string_view uploadedBuildVersionID,
                                           api::BuildVersion& selected,
                                           api::BuildVersionDetail& detail);

// Fires the loop's auth-bypass deep link after a launch; never fails.
using devAuthBypassFirer =
    std::function<void(const base::Context& ctx, const device::DeviceSession& session)>;

// "/launch" of the app, checked as action "launch", then the auth-bypass
// deep link (when fireAuthBypass is set).
base::Status launchInstalledApp(const base::Context& ctx, device::workerSessionRequester& requester,
                                const device::DeviceSession& session, std::string_view appID,
                                std::string_view packagerHost, std::string_view packagerScheme,
                                const devAuthBypassFirer& fireAuthBypass = {});
// Shows a failed launch as a warning on out instead.
void tryLaunchInstalledApp(const base::Context& ctx, progress::Sink& out,
                           device::workerSessionRequester& requester,
                           const device::DeviceSession& session, std::string_view platform,
                           std::string_view appID, std::string_view packagerHost,
                           std::string_view packagerScheme,
                           const devAuthBypassFirer& fireAuthBypass = {});
// iOS only: relaunches the reported bundle id, else the fallback one.
base::Status launchIOSAppAfterDeltaInstall(
    const base::Context& ctx, device::workerSessionRequester& requester,
    const device::DeviceSession& session, std::string_view platform,
    std::string_view reportedBundleID, std::string_view fallbackBundleID,
    std::string_view packagerHost, std::string_view packagerScheme,
    const devAuthBypassFirer& fireAuthBypass = {});

// "Bundle ID", "Package name" or "App identifier".
std::string appIdentifierLabel(std::string_view platform);
std::string formatInstalledAppIdentifier(std::string_view platform, std::string_view appID);
std::string formatBuildVersionLabel(const api::BuildVersion* build);
// The address with its query hidden.
std::string maskPresignedURL(std::string_view address);

}  // namespace tamso::devloop
