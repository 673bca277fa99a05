// The `auth` commands: sign-in, sign-out, status, billing and the bridge of a
// hosted agent's key into the credential store.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"

namespace tamso::cmd {

// "less than a minute", "1 minute", "59 minutes", "2 hours",
// "1 hour 30 minutes" (minutes rounded half up).
std::string formatDuration(base::Duration d);

// A token as status shows it: more than 12 characters as the first 8, "..."
// and the last 4; otherwise "****".
std::string maskToken(std::string_view token);

}  // namespace tamso::cmd
