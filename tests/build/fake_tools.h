// Stand-ins for build tools (xcodebuild, npx, flutter, pod, bazel, swift,
// ./gradlew): small bash scripts that record each call (argv, working
// directory, environment) and then do what the test asked: print to stdout
// or stderr, start a background sleep, sleep, exit with a code. The folder
// of the fakes is put first on PATH for the helper's lifetime.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dirs.h"

namespace tamso::build::testing {

struct FakeCall {
  std::vector<std::string> argv;  // without the program itself
  std::string dir;                // physical working directory
  std::map<std::string, std::string> env;
};

class FakeTools {
 public:
  FakeTools();
  ~FakeTools();
  FakeTools(const FakeTools&) = delete;
  FakeTools& operator=(const FakeTools&) = delete;

  const std::string& dir() const { return dir_.path(); }

  // A fake on PATH.
  void Install(const std::string& name);
  // A fake at any path (./gradlew of a project), recorded under name.
  void InstallAt(const std::string& path, const std::string& name);

  void SetExit(const std::string& name, int code);
  void SetSleep(const std::string& name, const std::string& seconds);
  void SetStdout(const std::string& name, const std::string& text);
  void SetStderr(const std::string& name, const std::string& text);
  // The fake starts `sleep 300` in the background (sharing its output) and
  // records that pid.
  void SetBackgroundSleep(const std::string& name);

  int Calls(const std::string& name) const;
  std::optional<FakeCall> LastCall(const std::string& name) const;
  // The pid of the background sleep, once recorded (waits up to 10 s).
  std::optional<pid_t> WaitForBackgroundPid(const std::string& name) const;

 private:
  std::string File(const std::string& name, const std::string& ext) const;
  harness::TempDir dir_;
  std::optional<std::string> old_path_;
};

// The physical form of a path (links resolved).
std::string RealPath(const std::string& path);

}  // namespace tamso::build::testing
