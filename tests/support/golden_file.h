// A golden file: what a test got compared with the file, or, under
// TAMSO_UPDATE_GOLDEN=1 (golden_update.h), written to it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/golden_update.h"

namespace tamso::harness {

// `what` describes the run for a failure.
inline void ExpectGoldenFile(const std::string& path, const std::string& got,
                             const std::string& what = "") {
  if (UpdatingGoldenFiles()) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << got;
    return;
  }
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << path << " is missing; " << kUpdateGoldenVariable << "=1 writes it\n" << what;
  std::stringstream want;
  want << file.rdbuf();
  EXPECT_EQ(got, want.str()) << path << "\n" << what;
}

}  // namespace tamso::harness
