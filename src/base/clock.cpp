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
  auto signal = std::make_shared<Signal>();
  const Waitable& done = ctx.done();
  done.AddSignal(signal);
  bool woke = false;
  {
    std::unique_lock lock(mu_);
    const Duration wake = elapsed_ + d;
    ++sleepers_;
    signals_.push_back(signal);
    cv_.notify_all();
    while (elapsed_ < wake && !ctx.Done()) {
      lock.unlock();
      signal->Wait();
      lock.lock();
    }
    woke = elapsed_ >= wake;
    --sleepers_;
    std::erase(signals_, signal);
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
    wake = signals_;
  }
  for (auto& s : wake)
    s->Notify();
}

int FakeClock::Sleepers() const {
  std::lock_guard lock(mu_);
  return sleepers_;
}

void FakeClock::WaitForSleepers(int n, Duration deadline) const {
  std::unique_lock lock(mu_);
  if (cv_.wait_for(lock, deadline, [&] { return sleepers_ >= n; })) return;
  const std::string message = "FakeClock::WaitForSleepers: " + std::to_string(sleepers_) + " of " +
                              std::to_string(n) + " sleepers after " + FormatDuration(deadline) +
                              "\n";
  std::fputs(message.c_str(), stderr);
  std::abort();
}

}  // namespace tamso::base
