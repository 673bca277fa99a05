#include "cmd/doctor/doctor.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamso::cmd {
namespace {

TEST(DoctorCountTest, CountsByStatus) {
  std::vector<DoctorCheck> checks = {{"Version", "warning"},
                                     {"Authentication", "error"},
                                     {"API Connection", "ok"},
                                     {"Project Config", "warning"}};
  EXPECT_EQ(countDoctorChecks(checks, "warning"), 2);
  EXPECT_EQ(countDoctorChecks(checks, "error"), 1);
  EXPECT_EQ(countDoctorChecks(checks, "ok"), 1);
  EXPECT_EQ(countDoctorChecks({}, "ok"), 0);
}

}  // namespace
}  // namespace tamso::cmd
