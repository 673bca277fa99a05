// The Expo dev-client record of a build as it is made and checked, the
// environment the Expo tooling runs with, and the bounded sink of its output.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cmd/build/build_cmd.h"

namespace tamso::cmd {

using build::newExpoDevClientBuildMetadata;
std::vector<std::string> recipeProcessEnvironment(const std::map<std::string, std::string>& env);

// A write sink that keeps at most maxBytes and never reports a short write.
struct boundedCommandOutput {
  std::string buffer;
  size_t maxBytes = 0;
  bool exceeded = false;
  size_t Write(std::string_view bytes);
};

}  // namespace tamso::cmd
