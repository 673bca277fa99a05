// What a fake service family was asked, in order, from any thread: a fake
// derives from it and records each call it answers.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace tamso::harness {

class RecordedCalls {
 public:
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 protected:
  void record(std::string call) const {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }

 private:
  mutable std::mutex mu_;
  mutable std::vector<std::string> calls_;
};

}  // namespace tamso::harness
