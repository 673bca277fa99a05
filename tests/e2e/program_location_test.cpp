// The program is where the README and the scripts say it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/run_tamso.h"
#include "support/tree_paths.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;

// A path that cannot be opened gives an empty string, not an error, so a missing script or README
// appears as a failed HasSubstr in the test.
std::string ReadSource(const std::string& relative) {
  std::ifstream in(harness::SourceDir() + "/" + relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ProgramLocation, TopOfTheBuildTreeAsDocumented) {
  namespace fs = std::filesystem;
  const fs::path built = fs::path(harness::BinaryDir()) / "tamso";
  // Compares the files themselves, not the spelling of their paths, so a symlink or a relative
  // path to the same program still passes.
  EXPECT_TRUE(fs::equivalent(TamsoBinary(), built)) << TamsoBinary();
  RunResult r = RunTamso({.args = {"version"}});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();

  EXPECT_THAT(ReadSource("scripts/tamso"), HasSubstr("exec \"$root/build/release/tamso\" \"$@\""));
  EXPECT_THAT(ReadSource("scripts/demo-run"), HasSubstr("tree=\"$root/build/demo\""));
  EXPECT_THAT(ReadSource("scripts/demo-run"), HasSubstr("tamso=\"$tree/tamso\""));
  EXPECT_THAT(ReadSource("README.md"), HasSubstr("(`build/demo`)"));
  // The line break is part of the expected text, so rewrapping this README paragraph fails the
  // test.
  EXPECT_THAT(ReadSource("README.md"), HasSubstr("The release program\nis `build/release/tamso`"));
}

}  // namespace
}  // namespace tamso::harness
