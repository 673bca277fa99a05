// The calls a hub test's fakes received, in order. Fakes that share a log
// (ShareLogOf) record into one, so a test sees the order across families.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tamso::tui::testing_support {

class CallLog {
 public:
  std::vector<std::string> Calls() const {
    std::lock_guard lock(log_->mu);
    return log_->calls;
  }
  // Records into other's log from now on.
  void ShareLogOf(const CallLog& other) { log_ = other.log_; }

 protected:
  // The number of calls of this name so far in the log, this one included.
  size_t Record(std::string call) const {
    std::lock_guard lock(log_->mu);
    log_->calls.push_back(call);
    return static_cast<size_t>(std::count(log_->calls.begin(), log_->calls.end(), call));
  }
  // An optional argument as recorded: its text, or <none>.
  template <typename T>
  static std::string Opt(const std::optional<T>& v) {
    if (!v) return "<none>";
    if constexpr (std::is_same_v<T, bool>) {
      return *v ? "true" : "false";
    } else {
      return std::string(*v);
    }
  }
  // Guards what a fake keeps of its calls besides the log.
  mutable std::mutex mu_;

 private:
  struct logState {
    std::mutex mu;
    std::vector<std::string> calls;
  };
  std::shared_ptr<logState> log_ = std::make_shared<logState>();
};

}  // namespace tamso::tui::testing_support
