// The lines of an error's text that say what to do next rather than what
// failed. The command line says each once, after its last line.
#pragma once

#include <string_view>

namespace tamso::base {

// The service errors' own hints (api::APIError adds them after its text).
inline constexpr std::string_view kSessionExpiredHint =
    "Session may have expired. Run 'tamso auth login' to re-authenticate.";
// The 401 hint when the key came from TAMSO_API_KEY, which signing in does
// not replace.
inline constexpr std::string_view kRejectedVariableKeyHint =
    "Hint: TAMSO_API_KEY holds a key the service rejects: set it to a valid API key, or unset it "
    "to use a stored sign-in.";
inline constexpr std::string_view kConcurrencyUpgradeHint =
    "Upgrade your plan for more concurrency: tamso auth billing";

// A line that starts with "Hint: ", or one of the service errors' one-line
// hints (those of a 401 and of a concurrency limit), blanks around it
// ignored.
bool IsHintLine(std::string_view line);

}  // namespace tamso::base
