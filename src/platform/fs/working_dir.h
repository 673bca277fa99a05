// The process's working directory.
#pragma once

#include <string>

#include "base/error.h"

namespace tamso::platform::fs {

// The working directory; a failure is a "getwd" path error.
base::Result<std::string> Getwd();

}  // namespace tamso::platform::fs
