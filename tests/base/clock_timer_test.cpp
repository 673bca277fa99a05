#include "base/clock_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/clock.h"

namespace tamso::base {
namespace {

using namespace std::chrono_literals;

// Counts the calls of a timer's callback.
class Fired {
 public:
  void operator()() {
    {
      std::lock_guard lock(mu_);
      ++count_;
    }
    cv_.notify_all();
  }
  int count() const {
    std::lock_guard lock(mu_);
    return count_;
  }
  bool WaitFor(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 60s, [&] { return count_ >= n; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

TEST(ClockTimerTest, FiresOnceAtTheTimeOfTheLastArming) {
  FakeClock clock;
  Fired fired;
  ClockTimer timer(clock, std::ref(fired));
  const SteadyTime start = clock.Steady();
  timer.Arm(start + 10s);
  ASSERT_TRUE(clock.WaitForSleeperUntil(start + 10s));
  timer.Arm(start + 20s);
  ASSERT_TRUE(clock.WaitForSleeperUntil(start + 20s));
  clock.Advance(10s);
  // The timer's one thread went back to its sleep until the later time: the
  // earlier arming never fires.
  ASSERT_TRUE(clock.WaitForSleeperUntil(start + 20s));
  EXPECT_EQ(clock.Sleepers(), 1);
  EXPECT_EQ(fired.count(), 0);
  clock.Advance(10s);
  ASSERT_TRUE(fired.WaitFor(1));
  // Fired, it sleeps no more until armed again.
  timer.Arm(start + 30s);
  ASSERT_TRUE(clock.WaitForSleeperUntil(start + 30s));
  EXPECT_EQ(fired.count(), 1);
  clock.Advance(10s);
  ASSERT_TRUE(fired.WaitFor(2));
}

TEST(ClockTimerTest, ADisarmedTimerDoesNotFire) {
  FakeClock clock;
  Fired fired;
  ClockTimer timer(clock, std::ref(fired));
  const SteadyTime start = clock.Steady();
  timer.Arm(start + 1s);
  ASSERT_TRUE(clock.WaitForSleeperUntil(start + 1s));
  timer.Disarm();
  // Its sleep is over when Disarm returns: a driven clock counts no sleeper
  // that a test could take for the next arming's.
  EXPECT_EQ(clock.Sleepers(), 0);
  clock.Advance(5s);
  // Once the timer sleeps for a new arming, it has passed the disarmed one.
  timer.Arm(start + 10s);
  ASSERT_TRUE(clock.WaitForSleeperUntil(start + 10s));
  EXPECT_EQ(fired.count(), 0);
}

TEST(ClockTimerTest, ATimeThatHasPassedFiresAtOnce) {
  FakeClock clock;
  clock.Advance(1h);
  Fired fired;
  ClockTimer timer(clock, std::ref(fired));
  timer.Arm(clock.Steady() - 1s);
  EXPECT_TRUE(fired.WaitFor(1));
}

TEST(ClockTimerTest, OnTheRealClockItFiresNoSoonerThanItsTime) {
  Fired fired;
  ClockTimer timer(RealClock(), std::ref(fired));
  const SteadyTime due = RealClock().Steady() + 20ms;
  timer.Arm(due);
  ASSERT_TRUE(fired.WaitFor(1));
  EXPECT_GE(RealClock().Steady(), due);
}

TEST(ClockTimerTest, EndingAnArmedTimerNeverCallsIt) {
  FakeClock clock;
  std::atomic<int> calls = 0;
  {
    ClockTimer timer(clock, [&] { ++calls; });
    timer.Arm(clock.Steady() + 1s);
    ASSERT_TRUE(clock.WaitForSleeperUntil(clock.Steady() + 1s));
  }
  EXPECT_EQ(clock.Sleepers(), 0);
  clock.Advance(1h);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace tamso::base
