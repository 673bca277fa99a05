// A timer on a Clock that can be armed again before it fires, as a quiet
// period that each new event starts over.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/context.h"

namespace tamso::base {

class Clock;

// Calls `fire` from a thread of its own once the clock reaches the time of
// the last Arm, unless Disarm or another Arm comes first. `fire` runs under
// the timer's lock: it must not call Arm or Disarm, and once one of them (or
// the destructor) returns, no call of an earlier arming comes and the earlier
// sleep has ended.
class ClockTimer {
 public:
  ClockTimer(Clock& clock, std::function<void()> fire);
  ~ClockTimer();
  ClockTimer(const ClockTimer&) = delete;
  ClockTimer& operator=(const ClockTimer&) = delete;

  // Fires at `due` (at once when it has passed) instead of any earlier time.
  void Arm(SteadyTime due);
  void Disarm();

 private:
  void run();
  // Cancels the sleep under way, if any, and waits until it has ended.
  void endSleep(std::unique_lock<std::mutex>& lock);

  Clock& clock_;
  std::function<void()> fire_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable woke_;  // a sleep has ended
  std::optional<SteadyTime> due_;
  uint64_t arming_ = 0;        // counts Arm and Disarm calls
  uint64_t sleeps_ended_ = 0;  // counts the loop's sleeps that have ended
  CancelFunc cancel_sleep_;
  bool quit_ = false;
  std::thread thread_;  // last: starts once the rest is made
};

}  // namespace tamso::base
