// The native rebuild loop's first install with its retries while the device
// prepares (the loop itself is devloop/native_loop.h, wired by
// `runDevRebuildOnly` in dev_start.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "cmd/dev/dev_bringup_actions.h"

namespace tamso::device {
class DeviceSessionManager;
}

namespace tamso::cmd {

// "/install" of the build ("fast", the download address, the bundle id when
// known) for the session's index; a 503 on one of the first three attempts
// is tried again after 1, 2 and 4 seconds. Failures read "install failed:
// ..." with the --build hint; a cancellation after a requested stop is an
// outcome with stopped set.
base::Result<devActionOutcome> installDevRebuildApp(const base::Context& ctx,
                                                    device::DeviceSessionManager& mgr,
                                                    int64_t index, std::string_view appURL,
                                                    std::string_view bundleID, base::Clock& clock,
                                                    const devStopRequested& stopRequested);

}  // namespace tamso::cmd
