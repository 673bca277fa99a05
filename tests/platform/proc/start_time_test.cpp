/*
 * Checks how a process's start time is worked out, first on literal text and then on live
 * processes. The two parsers take strings shaped like the kernel's stat files, so their tests need
 * no particular process and give the same answer on each machine. The last test asks
 * StartTimeNanos about this process and a child it starts, and compares the answers with the wall
 * clock, with two seconds of slack.
 */
#include "platform/proc/start_time.h"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "platform/proc/proc.h"

namespace tamso::platform::proc {
namespace {

TEST(StartTime, StatLineFields) {
  // Counting from the state letter S, 4242 is the 20th field, so with the pid and the name before
  // it the 22nd of the line. Its neighbours 18 and 20 would show a count that is off by one.
  const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 4242 20 21";
  struct Case {
    std::string line;
    std::optional<int64_t> ticks;
  };
  const Case cases[] = {
      {"123 (tamso)" + tail, 4242},
      // A command name may hold spaces and parentheses; the last ')' ends it.
      {"123 (a b) c)" + tail, 4242},
      {"123 ((x)))" + tail + "\n", 4242},
      {"123 (tamso) S 1 2", std::nullopt},
      {"123 tamso S" + tail, std::nullopt},
      {"123 (tamso) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 x42 20", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseStatStartTicks(c.line), c.ticks) << c.line;
  }
}

TEST(StartTime, BootTime) {
  EXPECT_EQ(ParseBootTimeSeconds("cpu  1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n"),
            1700000000);
  // The number may end with the text instead of a newline.
  EXPECT_EQ(ParseBootTimeSeconds("btime 17"), 17);
  EXPECT_EQ(ParseBootTimeSeconds("cpu 1\nprocesses 9\n"), std::nullopt);
  EXPECT_EQ(ParseBootTimeSeconds("btime soon\n"), std::nullopt);
  EXPECT_EQ(ParseBootTimeSeconds(""), std::nullopt);
}

TEST(StartTime, OfLiveProcesses) {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  std::optional<int64_t> self = StartTimeNanos(::getpid());
  ASSERT_TRUE(self.has_value());
  // The boot time has whole seconds; allow for that.
  EXPECT_LE(*self, now + 2'000'000'000LL);
  EXPECT_GT(*self, 0);

  // A child started now started no earlier than the test.
  auto child = Process::Start(MakeCommand({"sleep", "30"}));
  ASSERT_TRUE(child.ok()) << child.error().text();
  std::optional<int64_t> started = StartTimeNanos(child->pid());
  ASSERT_TRUE(started.has_value());
  EXPECT_GE(*started, *self - 2'000'000'000LL);
  // The clock was read before the child started, so it is a lower bound for the child once the
  // slack is taken off.
  EXPECT_GE(*started, now - 2'000'000'000LL);
  (void)child->Kill();
  (void)child->Wait();

  EXPECT_EQ(StartTimeNanos(-1), std::nullopt);
}

}  // namespace
}  // namespace tamso::platform::proc
