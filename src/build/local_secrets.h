// The check that a local build's secrets are set in this process's
// environment before its commands run.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace tamso::build {

// An error naming every secret that is not set.
base::Status validateLocalSecretEnvironment(const std::vector<std::string>& names);

}  // namespace tamso::build
