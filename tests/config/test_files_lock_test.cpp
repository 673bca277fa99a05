#include "config/test_files_lock.h"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "support/temp_dirs.h"

namespace tamso::config {
namespace {

using harness::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The lock file sits in .tamso beside the tests folder, names the process
// that holds it, and one that finds it held says whom it waits for, then
// fails naming it when the holder keeps it; once given up it is taken.
TEST(TestFilesLock, ASecondHolderWaitsNamingTheFirstThenTakesOrFails) {
  TempDir root;
  const std::string tests = root.Path(".tamso/tests");
  root.Write(".tamso/tests/login.yaml", "");
  const std::string path = TestFilesLockPath(tests);
  EXPECT_EQ(path, root.Path(".tamso/tests.lock"));

  std::optional<platform::fs::FileLock> first;
  {
    auto taken = LockTestFiles(base::Background(), tests, {.holder = "tamso test push"});
    ASSERT_TRUE(taken.ok()) << taken.error().text();
    first.emplace(std::move(taken).value());
  }
  const std::string holder = "process " + std::to_string(::getpid()) + " (tamso test push)";
  EXPECT_EQ(root.Read(".tamso/tests.lock"), std::to_string(::getpid()) + " tamso test push\n");

  std::vector<std::string> told;
  auto busy = LockTestFiles(base::Background(), tests,
                            {.holder = "tamso test pull",
                             .timeout = 400ms,
                             .notice_after = 100ms,
                             .waiting = [&](std::string_view other) { told.emplace_back(other); }});
  ASSERT_FALSE(busy.ok());
  EXPECT_THAT(told, ElementsAre(holder));
  const TestFilesBusy* named = base::As<TestFilesBusy>(busy.error());
  ASSERT_NE(named, nullptr) << busy.error().text();
  EXPECT_EQ(busy.error().text(), holder + " is syncing this project's tests and still holds " +
                                     path + "; try again when it has finished");

  first.reset();
  told.clear();
  auto second =
      LockTestFiles(base::Background(), tests,
                    {.holder = "tamso test pull",
                     .timeout = 5s,
                     .notice_after = 1s,
                     .waiting = [&](std::string_view other) { told.emplace_back(other); }});
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(root.Read(".tamso/tests.lock"), std::to_string(::getpid()) + " tamso test pull\n");
}

// A context that ends while the lock is held ends the wait with its error,
// not with the holder's sentence.
TEST(TestFilesLock, AnEndedContextEndsTheWait) {
  TempDir root;
  const std::string tests = root.Path(".tamso/tests");
  root.Write(".tamso/tests/login.yaml", "");
  auto held = LockTestFiles(base::Background(), tests, {.holder = "tamso hub"});
  ASSERT_TRUE(held.ok()) << held.error().text();
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  auto waited = LockTestFiles(ctx, tests, {.holder = "tamso test push", .timeout = 5s});
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(base::As<TestFilesBusy>(waited.error()), nullptr);
  EXPECT_THAT(waited.error().text(), HasSubstr("failed to lock the project's test files"));
}

}  // namespace
}  // namespace tamso::config
