// Helpers of the MCP server's tests: variables set for a test's lifetime, and
// a stand-in `tamso` on PATH that prints each argument it gets on a line, so a
// test can run a remedy's command line through a real shell.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::mcp::testing {

// A valid project configuration.
inline constexpr char kProjectConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

// Sets (or, with nullopt, removes) variables for its lifetime.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::map<std::string, std::optional<std::string>> vars) {
    for (const auto& [k, v] : vars) {
      const char* old = std::getenv(k.c_str());
      saved_[k] = old ? std::optional<std::string>(old) : std::nullopt;
      if (v) {
        setenv(k.c_str(), v->c_str(), 1);
      } else {
        unsetenv(k.c_str());
      }
    }
  }
  ~ScopedEnv() {
    for (const auto& [k, v] : saved_) {
      if (v) {
        setenv(k.c_str(), v->c_str(), 1);
      } else {
        unsetenv(k.c_str());
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A shell run of one command line in `cwd` with a `tamso` on PATH that
// prints its arguments, one per line.
struct ShellRun {
  int exit_code = -1;
  std::vector<std::string> args;  // what the stand-in program received
  std::string err;
};

inline ShellRun RunCommandLine(const std::string& line, const std::string& cwd) {
  harness::TempDir bin("tamso-mcp-bin-");
  bin.Write("tamso", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n", 0755);
  const char* path = std::getenv("PATH");
  harness::RunResult r = harness::RunProgram(
      "/bin/sh", {.args = {"-c", line},
                  .env = {{"PATH", bin.path() + ":" + (path ? path : "/usr/bin:/bin")}},
                  .cwd = cwd});
  ShellRun out{r.exit_code, {}, r.err};
  size_t start = 0;
  while (start < r.out.size()) {
    size_t nl = r.out.find('\n', start);
    if (nl == std::string::npos) nl = r.out.size();
    out.args.push_back(r.out.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

}  // namespace tamso::mcp::testing
