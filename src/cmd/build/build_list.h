// The build metadata that `tamso build list` shows.
#pragma once

#include <string>
#include <string_view>

#include "base/json/value.h"

namespace tamso::cmd {

std::string extractBuildCommit(const base::json::Object& metadata);
std::string readMetadataString(const base::json::Object& metadata, std::string_view key);

}  // namespace tamso::cmd
