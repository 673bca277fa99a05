// The start flags of a dev loop as one value: `dev` and `dev start` each bind
// their own, and the start hands it to the loop it chooses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

struct devStartOptions {
  std::string profile;
  std::string platform;
  std::string appID;
  std::string buildVersionID;
  bool build = false;
  bool noBuild = false;
  bool remote = false;
  bool seedLatest = false;
  std::string tunnelURL;
  std::vector<std::string> launchVars;
  std::vector<std::string> launchArgSets;
  std::vector<std::string> launchArguments;
  bool disableInheritedLaunchVars = false;
  std::string deviceRunnerID;
  int64_t port = 8081;
  int64_t timeout = 300;
  int64_t readyTimeout = 60;
  int64_t prewarmTimeout = 300;
  bool open = true;
  bool noOpen = false;
  bool forceHotReload = false;
  bool detach = false;
  bool json = false;
};

// Registers the start flags on cmd, bound to opts (which must outlive cmd).
void registerDevStartFlags(cli::Command& cmd, devStartOptions& opts);

}  // namespace tamso::cmd
