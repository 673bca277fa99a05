// Environment variables set (or removed) for one test's lifetime.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace tamso::testing {

// Swaps the process environment for a scope: the constructor records what each named variable held
// before changing it, and the destructor puts that back. Nested objects undo in reverse order, so
// the outermost restores the original values.
class ScopedEnvVars {
 public:
  // nullopt removes the variable.
  explicit ScopedEnvVars(const std::map<std::string, std::optional<std::string>>& vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name.c_str());
      // Copied before Apply runs, because setenv may invalidate the pointer from getenv. A
      // variable that was unset is kept as nullopt, not as an empty string, so the destructor
      // removes it again.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      Apply(name, value);
    }
  }
  ~ScopedEnvVars() {
    for (const auto& [name, value] : saved_)
      Apply(name, value);
  }
  // A copy would restore the saved values a second time, at the end of its own life.
  ScopedEnvVars(const ScopedEnvVars&) = delete;
  ScopedEnvVars& operator=(const ScopedEnvVars&) = delete;

  // The proxy variables in both letter cases, all removed, then `set` applied.
  static std::map<std::string, std::optional<std::string>> Proxies(
      const std::map<std::string, std::string>& set = {}) {
    std::map<std::string, std::optional<std::string>> vars;
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY",
                             "no_proxy", "ALL_PROXY", "all_proxy"}) {
      vars[name] = std::nullopt;
    }
    // Comes after the removals so that its entries win: {"http_proxy": "p"} sets that one and
    // leaves the other seven removed.
    for (const auto& [k, v] : set)
      vars[k] = v;
    return vars;
  }

 private:
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace tamso::testing
