// The options of an exploration launch, the checks on them and the launch
// request built from them once the app and the launch variables are known.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/forward.h"
#include "base/error.h"
#include "base/uuid.h"

namespace tamso::exploration {

// The flags of `explore run`.
struct exploreRunOptions {
  std::string build_id;
  std::string platform;
  int64_t explorers = 3;
  std::string strategy = "balanced";
  std::string instructions;
  std::string auth_instructions;
  std::vector<std::string> launch_vars;
  std::vector<std::string> launch_env;
  bool no_inherited_launch_vars = false;
  std::string device_model;
  std::string os_version;
  std::chrono::nanoseconds max_duration = std::chrono::minutes(30);
  std::chrono::nanoseconds idle_timeout = std::chrono::minutes(15);
  std::chrono::nanoseconds timeout = std::chrono::minutes(45);
  bool no_wait = false;
  bool open = false;
};

// "", "ios" or "android" (trimmed, lower case), else an error.
base::Result<std::string> normalizeExplorePlatform(std::string_view value);
// "balanced", "hard_edges", "journey_focus" or "surface_sweep", else an error.
base::Result<std::string> normalizeExploreStrategy(std::string_view value);
// The bounds (inclusive) and whole seconds of a duration flag.
base::Status validateExploreDuration(std::string_view flag_name, std::chrono::nanoseconds value,
                                     std::chrono::nanoseconds minimum,
                                     std::chrono::nanoseconds maximum);

// The flag values that the checks normalise.
struct checkedExploreFlags {
  std::string platform;  // may be empty
  std::string strategy;
};
// The checks that need no service, in their order: platform, strategy,
// explorer count, the two durations, the wait's time-out, the two texts.
base::Result<checkedExploreFlags> checkExploreRunFlags(const exploreRunOptions& opts);

// The app's platform normalised, and checked against --platform.
base::Result<std::string> checkExploreAppPlatform(const checkedExploreFlags& flags,
                                                  std::string_view app_id,
                                                  std::string_view app_platform);

// The parsed launch-configuration ids, each a UUID.
base::Result<std::vector<base::UUID>> parseExploreLaunchVarIDs(const std::vector<std::string>& ids);
// --build-id trimmed and parsed; none when empty.
base::Result<std::optional<base::UUID>> parseExploreBuildID(std::string_view value);

// The request body of the launch.
api::ExplorationLaunchRequest exploreLaunchRequest(
    const exploreRunOptions& opts, const checkedExploreFlags& flags, std::string_view app_platform,
    std::optional<std::map<std::string, std::string>> env_vars,
    std::vector<base::UUID> launch_var_ids, std::optional<base::UUID> build_id);

}  // namespace tamso::exploration
