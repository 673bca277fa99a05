// Helpers private to the auth package (and its tests).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/credentials.h"
#include "base/error.h"
#include "base/time.h"

namespace tamso::auth {

// The state of TAMSO_API_KEY given its raw value and whether it is set.
APIKeyEnvironmentState classifyAPIKeyEnvironment(std::string_view raw, bool set);

// The expiry in a JWT's payload ("exp", whole seconds, local zone). The
// signature is not examined.
base::Result<base::Time> extractJWTExpiry(std::string_view token);

// White-space runs collapsed to single blanks, trimmed, cut to 80 bytes;
// "Tamso CLI" when nothing is left.
std::string normalizeDeviceLabel(std::string_view hostName);

// Replaces path (directly inside configDir) with data: owner-only, through a
// synced temporary sibling and an atomic rename; refuses a linked state
// directory and a destination that is not a regular file.
base::Status writePrivateFile(const std::string& configDir, const std::string& path,
                              std::string_view data);

namespace detail {
// Test seam: runs with the temporary file's path after it was written, synced
// and closed, just before it replaces the destination.
void SetBeforeReplaceHook(std::function<void(const std::string& tempPath)> hook);
}  // namespace detail

}  // namespace tamso::auth
