/*
 * Drives the run cache's free functions against real folders: names are checked, entries written
 * and read back, and the tree listed afterwards for leftovers. Each test that touches the disk has
 * its own TempDir and a `cache` root below it, which the first write has to create. The tests take
 * no result from a write, so its outcome is judged by a later read or directory listing.
 */
#include "runinspect/run_cache.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "support/temp_dirs.h"

namespace tamso::runinspect {
namespace {

TEST(RunCacheTest, NamesMustBeSingleComponents) {
  // The last name is built with its length, 3, because a plain literal would end at the NUL and
  // arrive as "a", a valid name.
  for (const std::string& bad :
       std::vector<std::string>{"", ".", "..", "/abs", "a/b", "a\\b", std::string("a\0b", 3)}) {
    EXPECT_FALSE(isSingleCachePathComponent(bad)) << bad;
  }
  EXPECT_TRUE(isSingleCachePathComponent("7f3c-..x"));
  // The path is relative: the root "/root" is required but does not appear in the result.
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
  for (auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(dir.path()) / "cache" / "t")) {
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
  // Passing the file-size limit raises SIGXFSZ, which by default ends the process; ignored, it
  // lets the write call fail with an error instead.
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit drops, so the process may raise it again without privileges. At 4096
  // bytes, a 64 KiB write stops after a sixteenth.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  writeRunCacheFile(root, "t", "new", std::string(64 * 1024, 'x'));
  writeRunCacheFile(root, "t", "old", std::string(64 * 1024, 'y'));
  // The limit holds for the whole process, so it is lifted before the checks and before later
  // tests write files.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_FALSE(readRunCacheFile(root, "t", "new"));
  EXPECT_EQ(readRunCacheFile(root, "t", "old").value_or(""), "complete");
  for (auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(dir.path()) / "cache" / "t")) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

// A write clears what killed writers left in any task's folder: stale
// temporaries go, fresh ones and the entries themselves stay.
TEST(RunCacheTest, AWriteRemovesStaleTemporariesOfEveryTask) {
  harness::TempDir dir;
  const std::filesystem::path root = std::filesystem::path(dir.path()) / "cache";
  writeRunCacheFile(root.string(), "old-task", "device_logs.txt", "logs");
  const auto stale = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  const auto place = [&](const std::string& task, const std::string& name, bool old) {
    std::filesystem::create_directories(root / task);
    // The stream is a temporary that closes at the end of this statement; a later flush would
    // overwrite the old time set below.
    std::ofstream(root / task / name) << "partial";
    if (old) std::filesystem::last_write_time(root / task / name, stale);
  };
  place("old-task", ".device_logs.txt.tmp-0123456789abcdef", true);
  place("old-task", ".network_requests.json.tmp-00ff00ff00ff00ff", true);
  place("old-task", ".perf.json.tmp-fedcba9876543210", false);
  // As old as the stale ones, but without the leading dot and the long suffix, so it must survive.
  place("old-task", "notes.tmp-0123", true);
  place("other", ".device_state.jsonl.tmp-aaaaaaaaaaaaaaaa", true);
  // Ages a real entry too, which shows that age alone does not get a file removed.
  std::filesystem::last_write_time(root / "old-task" / "device_logs.txt", stale);

  writeRunCacheFile(root.string(), "new-task", "perf.json", "{}");

  std::set<std::string> left;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    left.insert(std::filesystem::relative(e.path(), root).string());
  }
  // "other" loses its only file, yet its empty folder stays.
  EXPECT_EQ(left, (std::set<std::string>{"new-task", "new-task/perf.json", "old-task",
                                         "old-task/.perf.json.tmp-fedcba9876543210",
                                         "old-task/device_logs.txt", "old-task/notes.tmp-0123",
                                         "other"}));
  EXPECT_EQ(readRunCacheFile(root.string(), "old-task", "device_logs.txt").value_or(""), "logs");
}

}  // namespace
}  // namespace tamso::runinspect
