#include "base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace tamso::base {
namespace {

using namespace std::chrono_literals;

TEST(FakeClockTest, MovesOnlyWhenAdvanced) {
  FakeClock clock;
  EXPECT_EQ(FormatRFC3339(clock.Now()), "2026-01-01T00:00:00Z");
  SteadyTime start = clock.Steady();
  clock.Advance(90s);
  EXPECT_EQ(FormatRFC3339(clock.Now()), "2026-01-01T00:01:30Z");
  EXPECT_EQ(clock.Steady() - start, 90s);

  FakeClock other(Time::FromUnix(0));
  other.Advance(1500ms);
  EXPECT_EQ(FormatRFC3339Nano(other.Now()), "1970-01-01T00:00:01.5Z");
}

TEST(FakeClockTest, AdvanceWakesOnlySleepersWhoseTimePassed) {
  FakeClock clock;
  std::atomic<bool> short_done = false, long_done = false;
  std::optional<Status> short_status, long_status;
  std::thread short_sleeper([&] {
    short_status = clock.Sleep(Background(), 10s);
    short_done = true;
  });
  std::thread long_sleeper([&] {
    long_status = clock.Sleep(Background(), 1h);
    long_done = true;
  });
  clock.WaitForSleepers(2);
  EXPECT_EQ(clock.Sleepers(), 2);

  clock.Advance(9s);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(short_done);

  clock.Advance(1s);
  short_sleeper.join();
  ASSERT_TRUE(short_status.has_value());
  EXPECT_TRUE(short_status->ok());
  EXPECT_FALSE(long_done);
  EXPECT_EQ(clock.Sleepers(), 1);

  clock.Advance(2h);
  long_sleeper.join();
  EXPECT_TRUE(long_status->ok());
  EXPECT_EQ(clock.Sleepers(), 0);
}

TEST(FakeClockTest, AWaitForASleeperUntilATimeSeesOnlyThatSleep) {
  FakeClock clock;
  const SteadyTime start = clock.Steady();
  std::thread sleeper([&] { (void)clock.Sleep(Background(), 10s); });
  EXPECT_TRUE(clock.WaitForSleeperUntil(start + 10s));
  EXPECT_FALSE(clock.WaitForSleeperUntil(start + 5s, 10ms));
  EXPECT_FALSE(clock.WaitForSleeperUntil(start + 11s, 10ms));
  clock.Advance(10s);
  sleeper.join();
  EXPECT_FALSE(clock.WaitForSleeperUntil(start + 10s, 10ms)) << "it woke";
}

TEST(FakeClockTest, SleepUntilEndsAtThatTimeHoweverTheClockMovedBefore) {
  FakeClock clock;
  const SteadyTime start = clock.Steady();
  clock.Advance(4s);
  std::thread sleeper([&] { EXPECT_TRUE(clock.SleepUntil(Background(), start + 10s).ok()); });
  EXPECT_TRUE(clock.WaitForSleeperUntil(start + 10s));
  clock.Advance(6s);
  sleeper.join();
  EXPECT_EQ(clock.Sleepers(), 0);
  // A time that has passed returns at once, without sleeping.
  EXPECT_TRUE(clock.SleepUntil(Background(), start).ok());
  auto [ctx, cancel] = WithCancel(Background());
  cancel();
  EXPECT_TRUE(Is(clock.SleepUntil(ctx, start + 1h).error(), Canceled()));
}

TEST(FakeClockTest, SleepEndsWithTheContext) {
  FakeClock clock;
  auto [ctx, cancel] = WithCancel(Background());
  std::optional<Status> status;
  std::thread sleeper([&, ctx = ctx] { status = clock.Sleep(ctx, 1h); });
  clock.WaitForSleepers(1);
  cancel();
  sleeper.join();
  ASSERT_FALSE(status->ok());
  EXPECT_TRUE(Is(status->error(), Canceled()));
  EXPECT_EQ(clock.Sleepers(), 0);

  // An ended context fails at once, even for no wait at all.
  EXPECT_TRUE(Is(clock.Sleep(ctx, 0s).error(), Canceled()));
  EXPECT_TRUE(Is(clock.Sleep(ctx, 1h).error(), Canceled()));
  // No wait returns at once.
  EXPECT_TRUE(clock.Sleep(Background(), 0s).ok());
  EXPECT_TRUE(clock.Sleep(Background(), -1s).ok());
}

TEST(RealClockTest, SleepsAndStopsForTheContext) {
  Clock& clock = RealClock();
  EXPECT_EQ(&clock, &RealClock());
  SteadyTime start = clock.Steady();
  EXPECT_TRUE(clock.Sleep(Background(), 10ms).ok());
  EXPECT_GE(clock.Steady() - start, 10ms);

  auto [ctx, cancel] = WithTimeout(Background(), 20ms);
  start = clock.Steady();
  Status st = clock.Sleep(ctx, 1h);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(Is(st.error(), DeadlineExceeded()));
  EXPECT_LT(clock.Steady() - start, 30s);

  Time now = clock.Now();
  EXPECT_LE((Time::Now().Sub(now)), 5s);
}

// A wait for sleepers that never come ends the test with a message, rather
// than hanging the suite.
TEST(FakeClockDeathTest, WaitingPastTheDeadlineEndsTheTestSayingWhy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FakeClock clock;
  EXPECT_DEATH(clock.WaitForSleepers(1, 50ms),
               "FakeClock::WaitForSleepers: 0 of 1 sleepers after 50ms");
  std::thread sleeper([&] { (void)clock.Sleep(Background(), 1s); });
  clock.WaitForSleepers(1, 1min);  // one that comes in time
  clock.Advance(1s);
  sleeper.join();
}

}  // namespace
}  // namespace tamso::base
