#include "base/clock_timer.h"

#include <tuple>
#include <utility>

#include "base/clock.h"

namespace tamso::base {

ClockTimer::ClockTimer(Clock& clock, std::function<void()> fire)
    : clock_(clock), fire_(std::move(fire)), thread_([this] { run(); }) {}

ClockTimer::~ClockTimer() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
    ++arming_;
    if (cancel_sleep_) cancel_sleep_();
  }
  cv_.notify_one();
  thread_.join();
}

void ClockTimer::Arm(SteadyTime due) {
  {
    std::unique_lock lock(mu_);
    ++arming_;
    due_ = due;
    endSleep(lock);
  }
  cv_.notify_one();
}

void ClockTimer::Disarm() {
  std::unique_lock lock(mu_);
  ++arming_;
  due_.reset();
  endSleep(lock);
}

void ClockTimer::endSleep(std::unique_lock<std::mutex>& lock) {
  if (!cancel_sleep_) return;
  cancel_sleep_();
  // Once the call returns the earlier sleep is over, also on the clock's
  // side: a driven clock no longer counts it among its sleepers. (The loop
  // may already sleep again, for the new arming.)
  const uint64_t ended = sleeps_ended_;
  woke_.wait(lock, [&] { return sleeps_ended_ != ended; });
}

void ClockTimer::run() {
  std::unique_lock lock(mu_);
  while (!quit_) {
    if (!due_) {
      cv_.wait(lock);
      continue;
    }
    const SteadyTime due = *due_;
    const uint64_t arming = arming_;
    Context ctx;
    std::tie(ctx, cancel_sleep_) = WithCancel(Background());
    lock.unlock();
    (void)clock_.SleepUntil(ctx, due);
    const bool reached = clock_.Steady() >= due;
    lock.lock();
    cancel_sleep_ = nullptr;
    ++sleeps_ended_;
    woke_.notify_all();
    // Armed again, disarmed or ending meanwhile: the loop takes the new state.
    if (arming != arming_ || !reached) continue;
    due_.reset();
    fire_();
  }
}

}  // namespace tamso::base
