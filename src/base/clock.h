// An injectable clock for components whose waits tests must control.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "base/context.h"
#include "base/time.h"

namespace tamso::base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time, for intervals and deadlines.
  virtual SteadyTime Steady() const = 0;
  // Wall-clock time.
  virtual Time Now() const = 0;
  // Waits d or until the context ends (its error then).
  virtual Status Sleep(const Context& ctx, Duration d) = 0;
  // Waits until Steady() reaches t, or until the context ends.
  virtual Status SleepUntil(const Context& ctx, SteadyTime t) { return Sleep(ctx, t - Steady()); }
};

// The process's real clock.
Clock& RealClock();

// A clock that moves only when told. Sleepers wake when Advance passes their
// wake-up time or their context ends.
class FakeClock : public Clock {
 public:
  explicit FakeClock(Time start = Time::FromUnix(1767225600));  // 2026-01-01T00:00:00Z
  SteadyTime Steady() const override;
  Time Now() const override;
  Status Sleep(const Context& ctx, Duration d) override;
  Status SleepUntil(const Context& ctx, SteadyTime t) override;

  void Advance(Duration d);
  // Number of threads currently inside Sleep.
  int Sleepers() const;
  // Blocks until at least n threads sleep (for deterministic tests). When
  // they do not come within deadline, the test would hang: the process ends
  // with a message that says how many came.
  void WaitForSleepers(int n, Duration deadline = std::chrono::minutes(2)) const;
  // Blocks until a thread sleeps until exactly `wake` (a wait that began at
  // a moment the test knows); false when none does within deadline.
  [[nodiscard]] bool WaitForSleeperUntil(SteadyTime wake,
                                         Duration deadline = std::chrono::minutes(2)) const;

 private:
  struct Sleeper {
    std::shared_ptr<Signal> signal;  // its wake-up signal
    Duration wake;                   // the elapsed time it sleeps until
  };
  // Sleeps until elapsed_ reaches wake.
  Status sleepTo(const Context& ctx, Duration wake);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Duration elapsed_{0};
  Time start_;
  std::vector<Sleeper> sleepers_;
};

}  // namespace tamso::base
