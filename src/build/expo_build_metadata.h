// The Expo dev-client record of a build: derived from app.json or from the
// project's dynamic Expo config through the Expo tooling, and read back from
// a build's metadata as the Expo provider's scheme. Also the environment the
// Expo tooling runs with and the bounded sink of its output.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/forward.h"
#include "build/expo_dev_client.h"

namespace tamso::base {
class Context;
}
namespace tamso::config {
struct ProviderConfig;
}

namespace tamso::build {

// Runs the project's dynamic Expo config and returns its JSON output.
using expoConfigResolver = std::function<base::Result<std::string>(
    const base::Context& ctx, const std::string& project_root,
    const std::map<std::string, std::string>& env)>;

// The record of an Expo project (framework "expo"), none for another; the
// resolver is asked only when the project has a dynamic config.
base::Result<std::optional<expoDevClientBuildMetadata>> deriveExpoBuildMetadataWithResolver(
    const base::Context& ctx, const std::string& project_root, std::string_view framework,
    const std::map<std::string, std::string>& env, const expoConfigResolver& resolver);
// `expo config --json` of the project's own Expo, or of npx without downloads.
base::Result<std::string> resolveExpoConfigWithTooling(
    const base::Context& ctx, const std::string& project_root,
    const std::map<std::string, std::string>& env);
// The Expo provider's scheme recorded in a build's metadata, none without one.
base::Result<std::optional<config::ProviderConfig>> expoProviderConfigFromBuildMetadata(
    const base::json::Object* metadata);

// This process's environment with the recipe's variables, CI=1 and
// EXPO_NO_TELEMETRY=1 over it.
std::vector<std::string> recipeProcessEnvironment(const std::map<std::string, std::string>& env);

// A write sink that keeps at most maxBytes and never reports a short write.
struct boundedCommandOutput {
  std::string buffer;
  size_t maxBytes = 0;
  bool exceeded = false;
  size_t Write(std::string_view bytes);
};

}  // namespace tamso::build
