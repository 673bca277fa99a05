/*
 * Rounds durations and formats them as short text for progress lines and build times.
 */
#include "devloop/progress_durations.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "base/gotext.h"

namespace tamso::devloop {

// m must not be zero. With m = 1s, -1.5s leaves r = 500ms, which is no less than half, so the
// result is -2s.
base::Duration roundDuration(base::Duration d, base::Duration m) {
  auto r = d % m;
  if (d < base::Duration::zero()) {
    r = -r;
    if (r + r < m) return d + r;
    return d - m + r;
  }
  if (r + r < m) return d - r;
  return d + m - r;
}

std::string formatProgressDuration(base::Duration d) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  if (d <= base::Duration::zero()) return "0s";
  // The unit is chosen before rounding: 960ms takes the 100ms branch and still becomes 1s.
  if (d >= seconds(1)) return base::FormatDuration(roundDuration(d, seconds(1)));
  return base::FormatDuration(roundDuration(d, milliseconds(100)));
}

std::string formatBuildProgressDuration(base::Duration d) {
  const double seconds = std::chrono::duration<double>(d).count();
  // Rounding before the split keeps seconds below 60: 59.6s becomes 60 and prints "1m", not "60s".
  const int64_t total = static_cast<int64_t>(std::llround(seconds));
  if (total < 60) return fmt::format("{}s", total);
  const int64_t minutes = total / 60;
  const int64_t rest = total % 60;
  if (rest == 0) return fmt::format("{}m", minutes);
  return fmt::format("{}m{:02d}s", minutes, rest);
}

}  // namespace tamso::devloop
