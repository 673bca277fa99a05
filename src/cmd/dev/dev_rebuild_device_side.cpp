#include "cmd/dev/dev_build_push.h"
#include "cmd/kit/terminal_sink.h"
#include "cmd/session/before_session.h"
#include "device/session_requester.h"
#include "device/worker_records.h"
#include "devloop/device_bringup.h"
#include "devloop/loop_controls.h"

namespace tamso::cmd {

namespace {

devloop::devAuthBypassFirer managerAuthBypass(const Services& services,
                                              device::DeviceSessionManager& mgr) {
  return [&services, &mgr](const base::Context& c, const device::DeviceSession& s) {
    fireAuthBypassAfterLaunch(services, c, mgr, s);
  };
}

}  // namespace

void sessionRebuildDeviceSide::monitorSessionDuringRebuild(const base::Context& ctx,
                                                           const base::CancelFunc& cancelParent) {
  devloop::monitorSessionDuringRebuild(ctx, TerminalSink(), mgr_, session_, cancelParent);
}

base::Status sessionRebuildDeviceSide::launchIOSAppAfterDeltaInstall(
    const base::Context& ctx, const std::string& devicePlatform,
    const std::string& installedBundleID, const std::string& fallbackBundleID,
    const std::string& packagerHost, const std::string& packagerScheme) {
  device::managerRequester requester(mgr_);
  return devloop::launchIOSAppAfterDeltaInstall(ctx, requester, session_, devicePlatform,
                                                installedBundleID, fallbackBundleID, packagerHost,
                                                packagerScheme, managerAuthBypass(services_, mgr_));
}

void sessionRebuildDeviceSide::tryLaunchInstalledApp(const base::Context& ctx,
                                                     const std::string& devicePlatform,
                                                     const std::string& bundleID,
                                                     const std::string& packagerHost,
                                                     const std::string& packagerScheme) {
  device::managerRequester requester(mgr_);
  devloop::tryLaunchInstalledApp(ctx, TerminalSink(), requester, session_, devicePlatform, bundleID,
                                 packagerHost, packagerScheme, managerAuthBypass(services_, mgr_));
}

}  // namespace tamso::cmd
