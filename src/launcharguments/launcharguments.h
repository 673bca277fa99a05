// Checks of ad-hoc iOS launch-argument tokens.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace tamso::launcharguments {

// Tokens, counted from 1, must be non-empty and free of NUL bytes.
base::Status Validate(const std::vector<std::string>& tokens);

}  // namespace tamso::launcharguments
