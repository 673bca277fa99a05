#include "base/truncate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tamso::base {
namespace {

TEST(TruncateToInt64, TowardZeroWithinTheRangeAndAtItsBoundsBeyond) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    double in;
    int64_t want;
  };
  for (const Case& c : std::vector<Case>{
           {0.0, 0},
           {-0.0, 0},
           {42.7, 42},
           {-3.9, -3},
           {9007199254740993.0, 9007199254740992},
           {-9223372036854775808.0, kMin},
           {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
           {9223372036854775808.0, kMax},
           {1e300, kMax},
           {-1e300, kMin},
           {std::numeric_limits<double>::infinity(), kMax},
           {-std::numeric_limits<double>::infinity(), kMin},
           {std::nan(""), 0},
       }) {
    EXPECT_EQ(TruncateToInt64(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace tamso::base
