// The child-process machinery shared by the Metro and Expo dev servers: the
// tool and port checks, the child with its environment, the ready signal from
// an output line or the local status endpoint, the output readers, the exit
// watcher that reports an unexpected death, and the stop that ends the whole
// process tree.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hotreload/hotreload.h"

namespace tamso::hotreload {

using namespace std::chrono_literals;

// Every wait of a dev server; tests shorten them.
struct DevServerTimings {
  base::Duration StartLimit = 90s;
  base::Duration HealthInterval = 500ms;
  base::Duration HealthRequestLimit = 2s;
  base::Duration StopGrace = 2s;
  base::Duration ForcePause = 500ms;
};

// The texts and command that make one kind of dev server.
struct DevServerProfile {
  std::string Name;            // "React Native", "Expo"
  std::string Tool;            // the package binary run through npx
  std::string StartFailure;    // "failed to start %s: %w" prefix
  std::string TimeoutText;     // start time limit passed
  std::string EarlyExitText;   // exit before readiness
  std::string FatalPrefix;     // "Metro error", "Expo error"
  std::string UnexpectedExit;  // exit after readiness
  bool ClassifyHMR = false;    // Expo's hot-module-reload event lines
};

class DevServerProcess : public DevServer,
                         public DevServerDebugConfigurable,
                         public DevServerFailureReporter,
                         public DevServerOutputEmitter,
                         public DevServerProcessReporter {
 public:
  ~DevServerProcess() override;
  DevServerProcess(const DevServerProcess&) = delete;
  DevServerProcess& operator=(const DevServerProcess&) = delete;

  int Port = kDefaultDevServerPort;
  std::string WorkDir;
  DevServerTimings Timings;

  Status Start(const base::Context& ctx) override;
  Status Stop() override;
  int GetPort() override { return Port; }
  std::string Name() override { return profile_.Name; }
  void SetProxyURL(std::string_view url) override;
  void SetOutputCallback(DevServerOutputCallback cb) override;
  void SetProcessCallback(DevServerProcessCallback cb) override;
  void SetDebugMode(bool on) override;
  bool IsReady();
  base::Chan<RuntimeFailure>& Failures() override;

 protected:
  DevServerProfile profile_;
  DevServerProcess(DevServerProfile profile, std::string work_dir, int port);
  // The child's arguments after "npx", and its environment.
  virtual std::vector<std::string> Args(bool debug) const = 0;
  virtual std::vector<std::string> Environment(const std::string& proxy_url) const = 0;

 private:
  struct Core;
  struct Run;
  void stopLocked();
  std::shared_ptr<Core> core_;
};

// The project's own copy of the tool, in node_modules/.bin of the directory or
// one of its parents (where npx finds it without downloading anything).
bool ProjectHasTool(const std::string& work_dir, const std::string& tool);

// The proxy URL with its default port made explicit, and its host name; a
// text that is no URL comes back unchanged with no host name.
std::pair<std::string, std::string> normalizeProxyURL(std::string_view url);
bool isMetroReadyIndicator(std::string_view line);
bool isMetroFatalError(std::string_view line);
// "prefix", or "prefix: cause".
base::Error processExitError(std::string_view prefix, const std::optional<base::Error>& err);
// The program's environment without the entries that begin with `prefix`.
std::vector<std::string> environWithout(std::vector<std::string> env, std::string_view prefix);
std::vector<std::string> currentEnviron();

}  // namespace tamso::hotreload
