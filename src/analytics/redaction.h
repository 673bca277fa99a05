// Scrubbing of the free text that telemetry sends: the values typed on the
// command line are replaced where they stand as whole tokens, then a chain of
// patterns removes credentials, e-mail addresses, web addresses and home or
// drive paths, and the result is capped at 500 characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace tamso::analytics {

// Written in place of a value the user typed.
inline constexpr std::string_view kCommandInputMarker = "<command-input>";
// The prefix of the service's API keys.
inline constexpr std::string_view kServiceAPIKeyPrefix = "ts_";
// Texts longer than this many characters are cut.
inline constexpr size_t kMaxSanitizedRunes = 500;

// The values of this run to redact: the positional arguments and the values
// of the non-bool flags set on the command line (each element of a list),
// trimmed, without empties and duplicates, longest first (equal lengths in
// byte order).
std::vector<std::string> commandDiagnosticRedactions(const cli::Command& cmd,
                                                     const std::vector<std::string>& args);

// text with each redaction replaced in list order, then sanitizeString.
std::string sanitizeDiagnosticString(std::string_view text,
                                     const std::vector<std::string>& redactions);

// text trimmed, scrubbed by the pattern chain and capped.
std::string sanitizeString(std::string_view text);

// text with each occurrence of value that stands as a whole token replaced by
// "<command-input>"; unchanged when either is empty.
std::string redactCommandInput(std::string_view text, std::string_view value);

// Whether the occurrence text[start, end) is bounded by non-token characters
// (or the text's edges).
bool hasCommandInputBoundary(std::string_view text, size_t start, size_t end);

// A Unicode letter or decimal digit, "_" or "-".
bool isCommandInputTokenRune(char32_t r);

}  // namespace tamso::analytics
