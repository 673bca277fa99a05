// The calls a hub test's fakes received, in order, shared by every fake of
// one recording client.
#pragma once

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tamso::tui::testing_support {

class CallLog {
 public:
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 protected:
  // The number of calls of this name so far, this one included.
  size_t Record(std::string call) const {
    std::lock_guard lock(mu_);
    calls_.push_back(call);
    return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), call));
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
  mutable std::mutex mu_;

 private:
  mutable std::vector<std::string> calls_;
};

}  // namespace tamso::tui::testing_support
