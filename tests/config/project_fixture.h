// Shared pieces of the project tests: temp git worktrees, environment
// overrides and error-code checks.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "config/config_error.h"
#include "gtest/gtest.h"
#include "platform/proc/proc.h"
#include "support/temp_dirs.h"

namespace tamso::config::testing {

using harness::TempDir;

// Sets (or with nothing, removes) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* key, std::optional<std::string> value) : key_(key) {
    if (const char* old = std::getenv(key)) old_ = old;
    if (value) {
      ::setenv(key, value->c_str(), 1);
    } else {
      ::unsetenv(key);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(key_, old_->c_str(), 1);
    } else {
      ::unsetenv(key_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* key_;
  std::optional<std::string> old_;
};

// Runs git with the arguments in dir; the test fails when git does.
inline void Git(const std::string& dir, std::vector<std::string> args) {
  std::vector<std::string> argv = {
      "git", "-C", dir, "-c", "user.name=Test", "-c", "user.email=test@example.com"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto run = platform::proc::Run(base::Background(), platform::proc::MakeCommand(argv));
  ASSERT_TRUE(run.ok()) << run.error().text();
  ASSERT_EQ(run->exit_code, 0) << run->stderr_text;
}

// Makes dir (and parents) a fresh git repository.
inline std::string GitInit(const std::string& dir) {
  std::filesystem::create_directories(dir);
  Git(dir, {"init", "-q"});
  return dir;
}

// The ConfigError code of a failed result, or "ok" / the plain error's text.
template <class R>
std::string CodeOf(const R& result) {
  if (result.ok()) return "ok";
  const ConfigError* ce = AsConfigError(result.error());
  if (!ce) return "not a ConfigError: " + result.error().text();
  return ce->Stage + "/" + ce->Code;
}

}  // namespace tamso::config::testing
