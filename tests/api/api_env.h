// Shared pieces of the service client's tests: an environment without CI,
// agent or proxy variables, and a clock that records retry waits.
#pragma once

#include <stdlib.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"

namespace tamso::api::testing {

inline const char* const kClientEnv[] = {
    "GITHUB_ACTIONS",
    "GITHUB_EVENT_PATH",
    "GITHUB_REPOSITORY",
    "GITHUB_SERVER_URL",
    "GITHUB_RUN_ID",
    "GITHUB_ACTOR",
    "GITHUB_SHA",
    "GITHUB_REF_NAME",
    "TAMSO_PR_HEAD_SHA",
    "BUILDKITE",
    "BUILDKITE_REPO",
    "BUILDKITE_PULL_REQUEST",
    "BUILDKITE_COMMIT",
    "BUILDKITE_BRANCH",
    "BUILDKITE_PULL_REQUEST_HEAD_COMMIT",
    "BUILDKITE_BUILD_ID",
    "BUILDKITE_BUILD_URL",
    "BUILDKITE_BUILD_CREATOR",
    "CODEX_SHELL",
    "CODEX_CI",
    "CODEX_THREAD_ID",
    "CODEX_INTERNAL_ORIGINATOR_OVERRIDE",
    "CURSOR_AGENT",
    "CURSOR_EXTENSION_HOST_ROLE",
    "CLAUDE_CODE_REMOTE",
    "CLAUDECODE",
    "CURSOR_CONVERSATION_ID",
    "TAMSO_BACKEND_URL",
    "TAMSO_BACKEND_PORT",
    "HTTP_PROXY",
    "http_proxy",
    "HTTPS_PROXY",
    "https_proxy",
    "NO_PROXY",
    "no_proxy",
    "ALL_PROXY",
    "all_proxy",
};

// Clears the variables above for its lifetime and sets the given ones.
class CleanEnv {
 public:
  explicit CleanEnv(const std::map<std::string, std::string>& vars = {}) {
    for (const char* name : kClientEnv) {
      if (const char* v = getenv(name)) saved_[name] = v;
      unsetenv(name);
    }
    Set(vars);
  }
  ~CleanEnv() {
    for (const char* name : kClientEnv)
      unsetenv(name);
    for (const auto& [k, v] : saved_)
      setenv(k.c_str(), v.c_str(), 1);
  }
  void Set(const std::map<std::string, std::string>& vars) {
    for (const auto& [k, v] : vars)
      setenv(k.c_str(), v.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> saved_;
};

// Records every wait and returns at once (or with the context's error).
class RecordingClock : public base::Clock {
 public:
  base::SteadyTime Steady() const override { return std::chrono::steady_clock::now(); }
  base::Time Now() const override { return base::Time::Now(); }
  base::Status Sleep(const base::Context& ctx, base::Duration d) override {
    size_t n;
    {
      std::lock_guard lock(mu_);
      sleeps_.push_back(d);
      n = sleeps_.size();
    }
    if (on_sleep) on_sleep(n);
    if (auto err = ctx.Err()) return *err;
    return base::Ok();
  }
  std::vector<base::Duration> sleeps() const {
    std::lock_guard lock(mu_);
    return sleeps_;
  }

  // Runs inside the n-th wait (1-based), before it returns.
  std::function<void(size_t n)> on_sleep;

 private:
  mutable std::mutex mu_;
  std::vector<base::Duration> sleeps_;
};

}  // namespace tamso::api::testing
