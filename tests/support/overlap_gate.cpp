#include "support/overlap_gate.h"

#include <algorithm>

namespace tamso::harness {

void OverlapGate::HoldUntilOverlap(std::chrono::milliseconds cap) {
  std::lock_guard lock(mu_);
  holding_ = true;
  cap_ = cap;
}

OverlapGate::Inside::Inside(OverlapGate& gate) : gate_(gate) {
  std::unique_lock lock(gate_.mu_);
  gate_.most_ = std::max(gate_.most_, ++gate_.inside_);
  if (!gate_.holding_) return;
  if (gate_.inside_ >= 2) {
    gate_.holding_ = false;
    gate_.cv_.notify_all();
    return;
  }
  if (!gate_.cv_.wait_for(lock, gate_.cap_, [this] { return !gate_.holding_; })) {
    gate_.holding_ = false;  // alone for the whole cap: nobody waits again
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
