// The rules the build commands share for their settings: --env, secret
// names, --timeout and the platform word.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::cmd {

// [A-Za-z_][A-Za-z0-9_]*: the name of an environment variable or a secret.
bool validVariableName(std::string_view name);
// --env KEY=VALUE texts; nothing for an empty list.
base::Result<std::optional<std::map<std::string, std::string>>> parseRemoteBuildEnvOverrides(
    const std::vector<std::string>& values);
base::Result<std::vector<std::string>> mergeBuildSecretRefs(const std::vector<std::string>& base,
                                                            const std::vector<std::string>& extra);
base::Status validateBuildEnvSecretCollisions(const std::map<std::string, std::string>& env,
                                              const std::vector<std::string>& secrets);
base::Result<std::optional<int64_t>> remoteBuildTimeoutFlagSeconds(int64_t value, bool given);
// "ios" or "android" from a platform (default when empty), else
// "platform must be 'ios' or 'android'".
base::Result<std::string> normalizeMobilePlatform(std::string_view platform,
                                                  std::string_view fallback);

}  // namespace tamso::cmd
