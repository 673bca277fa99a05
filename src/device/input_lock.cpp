// The per-device input lock: one lock file per session identity in the
// project's .tamso folder, so typed text reaches a device from one process
// at a time.
#include <fmt/format.h>

#include <chrono>

#include "base/encoding.h"
#include "device/worker_request.h"

namespace tamso::device {

namespace {
constexpr auto kLockTick = std::chrono::milliseconds(25);
}  // namespace

std::string inputLockFileName(std::string_view durableIdentity) {
  std::string digest = base::Sha256(durableIdentity);
  return fmt::format("device-input-{}.lock", base::HexEncode(digest.substr(0, 10)));
}

base::Result<platform::fs::FileLock> lockDeviceFile(const base::Context& ctx,
                                                    const std::string& path) {
  if (auto err = ctx.Err()) return *err;
  auto next = std::chrono::steady_clock::now() + kLockTick;
  for (;;) {
    std::optional<platform::fs::FileLock> lock = TAMSO_TRY(platform::fs::TryLock(path, 0600));
    if (lock) return std::move(*lock);
    // Another holder: try again on the next tick.
    auto wait = next - std::chrono::steady_clock::now();
    if (wait.count() < 0) wait = decltype(wait)::zero();
    if (base::Status slept = base::Sleep(ctx, wait); !slept.ok()) return slept.error();
    next += kLockTick;
    if (next < std::chrono::steady_clock::now())
      next = std::chrono::steady_clock::now() + kLockTick;
  }
}

}  // namespace tamso::device
