// Pieces of the native rebuild loop (`runDevRebuildOnly`, declared in
// dev_start.h) that stand on their own: the first install with its retries
// while the device prepares, the debounce of rebuild requests, the rebuild
// signal, and the background upload that may follow a delta rebuild.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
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

inline constexpr base::Duration kDevRebuildDebounce = std::chrono::seconds(1);

// Whether a rebuild request at now is dropped: one began less than a second
// before (lastStart is none before the first rebuild).
bool devRebuildRequestDropped(const std::optional<base::SteadyTime>& lastStart,
                              base::SteadyTime now);

// At most one background upload at a time, each on a task of its own under
// a cancellable background context.
class devBackgroundUpload {
 public:
  devBackgroundUpload() = default;
  ~devBackgroundUpload() { Cancel(); }
  devBackgroundUpload(const devBackgroundUpload&) = delete;
  devBackgroundUpload& operator=(const devBackgroundUpload&) = delete;

  // Cancels the running upload (if any), then runs work on a new task.
  void Start(std::function<void(const base::Context& ctx)> work);
  // Cancels the running upload and waits for its task to end.
  void Cancel();

 private:
  base::CancelFunc cancel_;
  std::thread task_;
};

}  // namespace tamso::cmd
