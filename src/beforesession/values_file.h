// The per-session values of the before-session script, kept in
// .tamso/before-session-values.json so that later processes can use them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::beforesession {

using SessionValues = std::map<std::string, std::string>;

// The values file of a work directory.
std::string valuesPath(std::string_view workDir);

// Stores values under sessionID, replacing an earlier entry whole. Blank
// arguments or empty values do nothing.
base::Status SaveSessionValues(std::string_view workDir, std::string_view sessionID,
                               const SessionValues& values);
// A copy of the session's values; nothing when none are stored.
base::Result<std::optional<SessionValues>> LoadSessionValues(std::string_view workDir,
                                                             std::string_view sessionID);
// Forgets the session's values; the file goes with its last entry.
base::Status ClearSessionValues(std::string_view workDir, std::string_view sessionID);

}  // namespace tamso::beforesession
