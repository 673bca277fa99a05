// Helpers private to the auth package (and its tests).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/credentials.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace tamso::auth {

// The state of TAMSO_API_KEY given its raw value and whether it is set.
APIKeyEnvironmentState classifyAPIKeyEnvironment(std::string_view raw, bool set);

// What credentials send after "Bearer ": the unexpired access token, else
// the API key, each trimmed; "" when neither.
std::string keyToSend(const Credentials& creds, base::Time now);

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

// The device login's polling rules: the first pause ("interval" seconds,
// 5 seconds when not above 0), each next one half as long again but at most
// 15 seconds.
base::Duration pollInterval(int64_t intervalSeconds);
base::Duration nextPollInterval(base::Duration current);
std::string derefString(const std::optional<std::string>& value);
// The text "detail" member of a JSON object body, else "".
std::string decodeDetail(std::string_view body);
// Waits d; the context's error when it ends first.
base::Status sleepOrCancel(const base::Context& ctx, base::Duration d);

namespace detail {
// Test seam: runs with the temporary file's path after it was written, synced
// and closed, just before it replaces the destination.
void SetBeforeReplaceHook(std::function<void(const std::string& tempPath)> hook);
}  // namespace detail

}  // namespace tamso::auth
