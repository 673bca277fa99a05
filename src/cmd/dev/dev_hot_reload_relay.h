// What the hot-reload loop does when its relay lease expires: a new relay
// from the manager, then the device pointed at it again (the new deep link
// for Expo, a relaunch against the new Metro address for bare React
// Native); and the Metro packager address behind a tunnel URL.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/context.h"
#include "base/error.h"
#include "devloop/hot_reload_loop.h"

namespace tamso::device {
struct DeviceSession;
class workerSessionRequester;
}  // namespace tamso::device
namespace tamso::hotreload {
class Manager;
struct StartResult;
}  // namespace tamso::hotreload

namespace tamso::cmd {

using device::workerSessionRequester;

using devloop::metroPackagerAddressFromTunnelURL;

// Points the device at a replacement relay.
base::Status retargetHotReloadDevice(const base::Context& ctx, workerSessionRequester& requester,
                                     const device::DeviceSession& session,
                                     std::string_view providerName, std::string_view devicePlatform,
                                     std::string_view bundleID,
                                     const hotreload::StartResult* result);

// What a relay recovery needs of the manager; hotreload::Manager through
// managerRelayRecoverer.
class hotReloadRelayRecoverer {
 public:
  virtual ~hotReloadRelayRecoverer() = default;
  virtual base::Result<hotreload::StartResult> RecoverRelay(const base::Context& ctx) = 0;
};

class managerRelayRecoverer final : public hotReloadRelayRecoverer {
 public:
  explicit managerRelayRecoverer(hotreload::Manager& m) : m_(m) {}
  base::Result<hotreload::StartResult> RecoverRelay(const base::Context& ctx) override;

 private:
  hotreload::Manager& m_;
};

// The manager's one relay replacement, then the device retarget.
base::Result<hotreload::StartResult> recoverHotReloadRelayForDevLoop(
    const base::Context& ctx, hotReloadRelayRecoverer& manager, workerSessionRequester& requester,
    const device::DeviceSession& session, std::string_view providerName,
    std::string_view devicePlatform, std::string_view bundleID);

}  // namespace tamso::cmd
