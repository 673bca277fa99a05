// The worker actions of a hot-reload bring-up: the install of the dev build
// with its retries while the device prepares, the launch of the dev client
// and the opening of the hot reload deep link, each with its debug lines.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json/declare.h"

namespace tamso::device {
class DeviceSessionManager;
}

namespace tamso::cmd {

// The body of a worker action: "/install" sends the mode, the address and
// the bundle id; "/launch" the bundle id and the packager's host and scheme;
// "/open_url" the link. Unset fields are left out.
struct devActionBody {
  std::optional<std::string> install_mode;
  std::optional<std::string> app_url;
  std::optional<std::string> bundle_id;
  std::optional<std::string> packager_host;
  std::optional<std::string> packager_scheme;
  std::optional<std::string> url;
};
TAMSO_JSON_RECORD_DECLARE(devActionBody);

// " k=v k=v" sorted by key, app_url masked; "" for an empty body.
std::string formatDevActionDebugPayload(const devActionBody& body);

// Whether a stop was requested (the loop's stop counter is not zero): a
// cancellation then means the loop is ending, not failing.
using devStopRequested = std::function<bool()>;

struct devActionOutcome {
  bool stopped = false;  // ended by a requested stop: the caller returns success
  std::string reply;     // the worker's reply
};

// The words of an install: its progress line and the start of its failure.
struct devInstallTexts {
  std::string_view progress = "Installing dev build on device...";
  std::string_view failure = "device started but app install failed";
};

// "/install" of the dev build; a 503 is tried again after 1, 2 and 4 seconds.
base::Result<devActionOutcome> installDevBuildWithRetries(
    const base::Context& ctx, device::DeviceSessionManager& mgr, int64_t index,
    std::string_view appURL, std::string_view bundleID, base::Clock& clock,
    const devStopRequested& stopRequested, const devInstallTexts& texts = {});

// "/launch" of the dev client; the packager fields only with a host.
base::Result<devActionOutcome> launchDevClientApp(const base::Context& ctx,
                                                  device::DeviceSessionManager& mgr, int64_t index,
                                                  std::string_view bundleID,
                                                  std::string_view packagerHost,
                                                  std::string_view packagerScheme,
                                                  const devStopRequested& stopRequested);

struct devDeepLinkOutcome {
  bool stopped = false;
  // The worker has no "/open_url": the developer opens the link by hand.
  bool manualDeepLinkRequired = false;
};

// "/open_url" of the hot reload deep link.
base::Result<devDeepLinkOutcome> openHotReloadDeepLink(const base::Context& ctx,
                                                       device::DeviceSessionManager& mgr,
                                                       int64_t index, std::string_view deepLink,
                                                       bool tunnelFromDeepLink,
                                                       const devStopRequested& stopRequested);

}  // namespace tamso::cmd
