// How the dev loops and the build commands show the time a build took.
#pragma once

#include <string>

#include "base/context.h"

namespace tamso::devloop {

// Go's Duration.Round: to the nearest multiple of m, halves away from zero.
base::Duration roundDuration(base::Duration d, base::Duration m);
// "0s", "300ms", "45s", "2m5s", "1h0m3s".
std::string formatProgressDuration(base::Duration d);
// "7s", "1m05s", "2m", "62m05s".
std::string formatBuildProgressDuration(base::Duration d);

}  // namespace tamso::devloop
