/*
 * Counts the callers that hold an Inside and keeps the peak, all under one mutex. While holding_
 * is set, arrivals wait on cv_. The caller that reaches the limit, or one whose cap runs out,
 * clears holding_ and wakes the rest.
 */
#include "support/overlap_gate.h"

#include <algorithm>

namespace tamso::harness {

void OverlapGate::HoldUntilInside(int n, std::chrono::milliseconds cap) {
  HoldAtLimit(n, std::chrono::milliseconds(0), cap);
}

void OverlapGate::HoldAtLimit(int limit, std::chrono::milliseconds linger,
                              std::chrono::milliseconds cap) {
  std::lock_guard lock(mu_);
  holding_ = true;
  until_inside_ = limit;
  linger_ = linger;
  cap_ = cap;
}

OverlapGate::Inside::Inside(OverlapGate& gate) : gate_(gate) {
  std::unique_lock lock(gate_.mu_);
  gate_.most_ = std::max(gate_.most_, ++gate_.inside_);
  if (!gate_.holding_) return;
  if (gate_.inside_ >= gate_.until_inside_) {
    // With a limit of 8, the eighth caller lingers here. A ninth finds 9 > 8, skips the wait and
    // clears holding_, which also ends the linger of the eighth.
    if (gate_.inside_ == gate_.until_inside_) {
      // At the limit: a moment for one more to come beside them.
      gate_.cv_.wait_for(lock, gate_.linger_,
                         [this] { return !gate_.holding_ || gate_.inside_ > gate_.until_inside_; });
    }
    gate_.holding_ = false;
    gate_.cv_.notify_all();
    return;
  }
  if (!gate_.cv_.wait_for(lock, gate_.cap_, [this] { return !gate_.holding_; })) {
    gate_.holding_ = false;  // held for the whole cap: nobody waits again
    gate_.cv_.notify_all();
  }
}

OverlapGate::Inside::~Inside() {
  std::lock_guard lock(gate_.mu_);
  --gate_.inside_;
}

int OverlapGate::MostInside() const {
  std::lock_guard lock(mu_);
  return most_;
}

}  // namespace tamso::harness
