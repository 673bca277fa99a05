// Free-text bodies given inline with --body or read with --body-file (a file,
// or - for standard input): exactly one of the two, trimmed, never empty,
// bounded in bytes and characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/command.h"

namespace tamso::cmd {

struct commandBodyOptions {
  std::string body;
  std::string bodyFile;
};

// Limits of 0 or less mean none.
inline constexpr int64_t kAnnotationBodyByteLimit = 65536;

// Registers --body (with the caller's usage) and --body-file on the
// command's own flags, bound to options.
void addCommandBodyFlags(cli::Command& cmd, commandBodyOptions& options, std::string body_usage);
// The trimmed body. Whether a flag was given comes from the command's flags.
base::Result<std::string> readCommandBody(const cli::Command& cmd, std::string_view body,
                                          std::string_view body_file, std::string_view kind,
                                          int64_t byte_limit, int64_t char_limit);
// "<kind> exceeds <limit>" when the text is over either limit.
base::Status enforceCommandBodyLimit(std::string_view body, std::string_view kind,
                                     int64_t byte_limit, int64_t char_limit);
// "4000 characters", "64 KiB" (exactly 65536 bytes) or "1000 bytes".
std::string formatCommandBodyLimit(int64_t limit, bool characters);

void addAnnotationBodyFlags(cli::Command& cmd, commandBodyOptions& options);
base::Result<std::string> readAnnotationBody(const cli::Command& cmd,
                                             const commandBodyOptions& options);

}  // namespace tamso::cmd
