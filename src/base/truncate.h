// A float's integer part as an int64, defined for every float.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tamso::base {

// v truncated toward zero; values beyond the int64 range give its bounds and
// NaN gives 0 (a plain cast of those is undefined behaviour).
inline int64_t TruncateToInt64(double v) {
  // -2^63 and 2^63 are exact as doubles.
  constexpr double kLow = -9223372036854775808.0;
  constexpr double kHigh = 9223372036854775808.0;
  if (std::isnan(v)) return 0;
  if (v < kLow) return std::numeric_limits<int64_t>::min();
  if (v >= kHigh) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(v);
}

}  // namespace tamso::base
