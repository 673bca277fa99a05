// The wake-up mechanism shared by contexts and channels, so that one thread
// can wait on several sources at once (Selector).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace tamso::base {

// A one-shot wake-up flag that a waiting thread sleeps on.
class Signal {
 public:
  void Notify() {
    {
      std::lock_guard lock(mu_);
      fired_ = true;
    }
    cv_.notify_all();
  }
  // Waits until notified or until `until`; clears the flag.
  template <class TimePoint>
  void WaitUntil(const TimePoint& until) {
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, until, [&] { return fired_; });
    fired_ = false;
  }
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return fired_; });
    fired_ = false;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool fired_ = false;
};

// The set of signals registered on one source.
class Notifier {
 public:
  void Add(const std::shared_ptr<Signal>& s) {
    std::lock_guard lock(mu_);
    signals_.push_back(s);
  }
  void Remove(const std::shared_ptr<Signal>& s) {
    std::lock_guard lock(mu_);
    signals_.erase(std::remove(signals_.begin(), signals_.end(), s), signals_.end());
  }
  void NotifyAll() {
    std::vector<std::shared_ptr<Signal>> copy;
    {
      std::lock_guard lock(mu_);
      copy = signals_;
    }
    for (auto& s : copy)
      s->Notify();
  }

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<Signal>> signals_;
};

// A source a Selector can wait on.
class Waitable {
 public:
  virtual ~Waitable() = default;
  virtual void AddSignal(const std::shared_ptr<Signal>& s) const = 0;
  virtual void RemoveSignal(const std::shared_ptr<Signal>& s) const = 0;
};

}  // namespace tamso::base
