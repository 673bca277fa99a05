// The hot-reload dev loop: the engine start, the device session (reused or
// new), the install and launch of the dev build, the context, status and
// cockpit of the loop, then one event loop over keys, cockpit requests, the
// rebuild signal, the liveness ticker and the engine's runtime failures,
// and the clean-ups in the reverse order of their set-up. What the loop
// takes of the outside world (the engine, the device, the pass) comes
// through HotReloadLoopSteps.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/chan.h"
#include "base/context.h"
#include "base/error.h"
#include "device/session.h"
#include "devloop/loop_steps.h"
#include "hotreload/hotreload.h"

namespace tamso::devloop {

class devLoopScaffold;

// Host name, colon and port ("443" for https, "80" otherwise when the URL
// names none) and the scheme ("https" when it has none); both empty when the
// URL gives no host name.
std::pair<std::string, std::string> metroPackagerAddressFromTunnelURL(std::string_view tunnelURL);

struct HotReloadSession {
  device::DeviceSession session;
  bool owned = false;  // the loop stops it at the end
};

struct HotReloadLaunched {
  std::string bundleID;         // may be empty
  bool manualDeepLink = false;  // the developer opens the deep link by hand
  std::string viewerURL;
};

// The steps the loop takes of the outside world.
class HotReloadLoopSteps : public LoopSessionSteps, public RebuildPassSteps {
 public:
  // The loop's context with the trace hand-off of the loop, when there is one.
  virtual base::Context traceLoop(const base::Context& ctx) = 0;
  // The hot reload engine; each dev-server process it starts is told to
  // onDevServerProcess.
  virtual base::Result<hotreload::StartResult> startEngine(
      const base::Context& ctx, std::function<void(int64_t pid)> onDevServerProcess) = 0;
  virtual void stopEngine() = 0;
  // The engine's runtime failures; the same queue for the loop's life.
  virtual base::Chan<hotreload::RuntimeFailure>& engineFailures() = 0;
  // A replacement relay, the device pointed at it.
  virtual base::Result<hotreload::StartResult> recoverRelay(const base::Context& ctx,
                                                            const device::DeviceSession& session,
                                                            std::string_view bundleID) = 0;
  // The device session: the context's saved one when it can be reused, else
  // a new one started under loop.ctx(); the stop of an owned session is left
  // with loop. None when a requested stop ended the start.
  virtual base::Result<std::optional<HotReloadSession>> startSession(
      devLoopScaffold& loop, const hotreload::StartResult& engine) = 0;
  // The dev build installed and launched with the packager address, and the
  // deep link opened. None when a requested stop ended it.
  virtual base::Result<std::optional<HotReloadLaunched>> installAndLaunch(
      devLoopScaffold& loop, const HotReloadSession& session, const hotreload::StartResult& engine,
      std::string_view packagerHost, std::string_view packagerScheme) = 0;
  // The session lives as long as the loop.
  virtual void stopIdleTimer(const device::DeviceSession& session) = 0;
};

struct HotReloadLoopOptions : LoopOptions {
  std::string devicePlatform;
  std::string providerName;  // "expo" or "react-native"
  std::string providerDisplayName;
  int providerPort = 0;    // the configured dev-server port
  bool noBuild = false;    // --no-build: no rebuilds
  bool traceLoop = false;  // the loop has a trace of its own
  std::string localSimulatorBuildPath;
};

// The loop until it ends: no error when it ends by `q`, a stop request or
// the end of the session, the error of a fatal runtime failure otherwise;
// the clean-ups have run when it returns.
base::Status runHotReloadLoop(const base::Context& parent, const HotReloadLoopOptions& options,
                              HotReloadLoopSteps& steps);

}  // namespace tamso::devloop
