/*
 * Checks how the version string is chosen and which VERSION files are candidates. A built-in value
 * wins unless it is blank or "dev"; after that comes the first candidate with text in it, trimmed,
 * and "dev" is the last resort.
 */
#include <gtest/gtest.h>

#include "cmd/kit/cmd.h"
#include "support/temp_dirs.h"

namespace tamso::cmd {
namespace {

TEST(ResolveCLIVersion, BuiltInThenFilesThenDev) {
  harness::TempDir dir;
  dir.Write("blank/VERSION", "  \n\t");
  dir.Write("good/VERSION", "  v9.9.9\n");
  dir.Write("other/VERSION", "v1.0.0");
  // The missing and the blank file stand first, so both have to be passed over before v9.9.9 is
  // found.
  std::vector<std::string> candidates = {dir.Path("missing/VERSION"), dir.Path("blank/VERSION"),
                                         dir.Path("good/VERSION"), dir.Path("other/VERSION")};
  EXPECT_EQ(resolveCLIVersionFromCandidates("dev", candidates), "v9.9.9");
  EXPECT_EQ(resolveCLIVersionFromCandidates("  ", candidates), "v9.9.9");
  EXPECT_EQ(resolveCLIVersionFromCandidates(" v0.1.128 ", candidates), "v0.1.128");
  EXPECT_EQ(resolveCLIVersionFromCandidates("dev", {dir.Path("blank/VERSION")}), "dev");
  EXPECT_EQ(resolveCLIVersionFromCandidates("dev", {dir.path()}), "dev");  // a directory
  EXPECT_EQ(resolveCLIVersionFromCandidates("", {}), "dev");
}

TEST(VersionFileCandidates, OrderCleanedWithoutDuplicates) {
  // The doubled slash cleans to the same path, so the program's directory and its parent are
  // listed once.
  EXPECT_EQ(versionFileCandidatesFor("/opt/tamso/bin/tamso", "/opt/tamso/bin//tamso"),
            (std::vector<std::string>{"VERSION", "../../VERSION", "tamso-cli/VERSION",
                                      "/opt/tamso/bin/VERSION", "/opt/tamso/VERSION"}));
  EXPECT_EQ(versionFileCandidatesFor("tamso", ""),
            (std::vector<std::string>{"VERSION", "../../VERSION", "tamso-cli/VERSION"}));
  EXPECT_EQ(versionFileCandidatesFor("  ", " "),
            (std::vector<std::string>{"VERSION", "../../VERSION", "tamso-cli/VERSION"}));
  // The parent of bin is the current directory, whose VERSION already heads the list, so only
  // bin/VERSION is added.
  EXPECT_EQ(
      versionFileCandidatesFor("./bin/tamso", "/usr/local/bin/tamso"),
      (std::vector<std::string>{"VERSION", "../../VERSION", "tamso-cli/VERSION", "bin/VERSION",
                                "/usr/local/bin/VERSION", "/usr/local/VERSION"}));
}

}  // namespace
}  // namespace tamso::cmd
