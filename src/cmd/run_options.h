// The run commands' free-text flags turned into checked values: runtime
// variables (--var), inline launch environment values (--launch-env) and an
// initial location (--location). Each parser returns the first problem.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::cmd {

using StringMap = std::map<std::string, std::string>;

// One or more ASCII letters, digits, hyphens and underscores; a hyphen or
// underscore is never first, last or next to another one.
bool isValidVariableName(std::string_view name);

// KEY=VALUE pairs; no values give no map at all. Keys are trimmed, values
// kept exactly; a repeated key keeps its last value.
base::Result<std::optional<StringMap>> parseRuntimeVars(const std::vector<std::string>& values);
base::Result<std::optional<StringMap>> parseLaunchEnvVars(const std::vector<std::string>& values);

// [A-Za-z_][A-Za-z0-9_.-]*
bool isValidLaunchEnvKey(std::string_view key);
// DYLD_, SIMCTL_CHILD_ or DRAVIMEL_ in any letter case.
bool isReservedLaunchEnvKey(std::string_view key);

struct Location {
  double latitude = 0;
  double longitude = 0;
};
// "lat,lng" in decimal or exponent notation, within the globe's bounds.
base::Result<Location> parseLocation(std::string_view value);

}  // namespace tamso::cmd
