// The launch-configuration ids that the environment applies to every run and
// session started from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::launchvars {

inline constexpr std::string_view kInheritedEnvVar = "TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS";
inline constexpr int kMaxInheritedIDs = 50;

// At most 50 comma-separated UUIDs in any standard form, returned canonical
// (lower case, hyphenated) in order; none when disabled or unset.
base::Result<std::vector<std::string>> LoadInheritedIDs(bool disabled);
// Whether inherited ids are present (content unchecked).
bool HasInherited(bool disabled);

}  // namespace tamso::launchvars
