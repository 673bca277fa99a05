/*
 * Supplies real time from the system clocks and a hand-driven time for tests. The fake keeps one
 * elapsed offset under mu_, from which both its steady and its wall time derive. Sleepers register
 * a signal and a wake offset, Advance moves the offset and notifies them, and they recheck for
 * themselves. The WaitFor methods watch the same list through cv_.
 */
#include "base/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/gotext.h"

namespace tamso::base {

namespace {

class SystemClock : public Clock {
 public:
  SteadyTime Steady() const override { return std::chrono::steady_clock::now(); }
  Time Now() const override { return Time::Now(); }
  // The qualifier reaches the free function; a plain Sleep would find this member and recurse.
  Status Sleep(const Context& ctx, Duration d) override { return base::Sleep(ctx, d); }
};

}  // namespace

Clock& RealClock() {
  static SystemClock* clock = new SystemClock();  // lives for the process
  return *clock;
}

FakeClock::FakeClock(Time start) : start_(start) {}

SteadyTime FakeClock::Steady() const {
  std::lock_guard lock(mu_);
  return SteadyTime() + elapsed_;
}

Time FakeClock::Now() const {
  std::lock_guard lock(mu_);
  return start_.Add(elapsed_);
}

Status FakeClock::Sleep(const Context& ctx, Duration d) {
  if (auto err = ctx.Err()) return *err;
  if (d <= Duration::zero()) return Ok();
  Duration wake;
  {
    std::lock_guard lock(mu_);
    wake = elapsed_ + d;
  }
  return sleepTo(ctx, wake);
}

Status FakeClock::SleepUntil(const Context& ctx, SteadyTime t) {
  if (auto err = ctx.Err()) return *err;
  // Steady() is elapsed_ past the epoch, so taking the epoch away gives the offset to wait for.
  return sleepTo(ctx, t - SteadyTime());
}

Status FakeClock::sleepTo(const Context& ctx, Duration wake) {
  auto signal = std::make_shared<Signal>();
  const Waitable& done = ctx.done();
  done.AddSignal(signal);
  bool woke = false;
  {
    std::unique_lock lock(mu_);
    if (elapsed_ < wake) {
      sleepers_.push_back({signal, wake});
      cv_.notify_all();
      while (elapsed_ < wake && !ctx.Done()) {
        // The lock is dropped while waiting so that Advance, which needs mu_, can move the time.
        lock.unlock();
        signal->Wait();
        lock.lock();
      }
      std::erase_if(sleepers_, [&](const Sleeper& s) { return s.signal == signal; });
    }
    // Read under the lock and put before the context's error: a sleeper whose time has come
    // returns Ok even if its context ended too.
    woke = elapsed_ >= wake;
  }
  done.RemoveSignal(signal);
  if (woke) return Ok();
  if (auto err = ctx.Err()) return *err;
  return Ok();
}

void FakeClock::Advance(Duration d) {
  std::vector<std::shared_ptr<Signal>> wake;
  {
    std::lock_guard lock(mu_);
    elapsed_ += d;
    // Takes all sleepers, due or not. One with wake at 5s finds elapsed_ at 3s after Advance(3s)
    // and waits again.
    for (const Sleeper& s : sleepers_)
      wake.push_back(s.signal);
  }
  for (auto& s : wake)
    s->Notify();
}

int FakeClock::Sleepers() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(sleepers_.size());
}

void FakeClock::WaitForSleepers(int n, Duration deadline) const {
  std::unique_lock lock(mu_);
  if (cv_.wait_for(lock, deadline, [&] { return static_cast<int>(sleepers_.size()) >= n; })) return;
  const std::string message = "FakeClock::WaitForSleepers: " + std::to_string(sleepers_.size()) +
                              " of " + std::to_string(n) + " sleepers after " +
                              FormatDuration(deadline) + "\n";
  std::fputs(message.c_str(), stderr);
  std::abort();
}

bool FakeClock::WaitForSleeperUntil(SteadyTime wake, Duration deadline) const {
  const Duration at = wake - SteadyTime();
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, deadline, [&] {
    return std::any_of(sleepers_.begin(), sleepers_.end(),
                       [&](const Sleeper& s) { return s.wake == at; });
  });
}

}  // namespace tamso::base
