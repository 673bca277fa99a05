#include "runinspect/run_cache.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "support/temp_dirs.h"

namespace tamso::runinspect {
namespace {

TEST(RunCacheTest, NamesMustBeSingleComponents) {
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "/abs", "a/b", "a\\b", std::string("a\0b", 3)}) {
    EXPECT_FALSE(isSingleCachePathComponent(bad)) << bad;
  }
  EXPECT_TRUE(isSingleCachePathComponent("7f3c-..x"));
  EXPECT_EQ(runCachePath("/root", "t", "f").value_or(""), "t/f");
  EXPECT_FALSE(runCachePath("", "t", "f"));
}

TEST(RunCacheTest, RoundTripAndReplace) {
  harness::TempDir dir;
  std::string root = (std::filesystem::path(dir.path()) / "cache").string();
  EXPECT_FALSE(readRunCacheFile(root, "t", "f"));
  writeRunCacheFile(root, "t", "f", "one");
  writeRunCacheFile(root, "t", "f", "two!");
  EXPECT_EQ(readRunCacheFile(root, "t", "f").value_or(""), "two!");
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(dir.path()) / "cache" / "t")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

// A write cut short (here by the file-size limit) must not leave a short
// entry that later reads would take for the artifact.
TEST(RunCacheTest, AWriteCutShortLeavesNoEntry) {
  harness::TempDir dir;
  std::string root = (std::filesystem::path(dir.path()) / "cache").string();
  writeRunCacheFile(root, "t", "old", "complete");

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  writeRunCacheFile(root, "t", "new", std::string(64 * 1024, 'x'));
  writeRunCacheFile(root, "t", "old", std::string(64 * 1024, 'y'));
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_FALSE(readRunCacheFile(root, "t", "new"));
  EXPECT_EQ(readRunCacheFile(root, "t", "old").value_or(""), "complete");
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(dir.path()) / "cache" / "t")) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace tamso::runinspect
