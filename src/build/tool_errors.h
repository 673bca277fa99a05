// Failures of build commands that come from a missing or misused build tool,
// recognised in the command's error output, with a fix-it text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamso::build {

// An error payload: the error's text is Message alone; callers find it with
// base::As and show Guidance (lines joined by line feeds).
struct BuildToolError {
  std::string Message;
  std::string Guidance;

  std::string Text() const { return Message; }
};

// The tool error that the joined error output of a failed command shows, or
// nothing. The command text decides only whether a missing Gradle counts.
std::optional<BuildToolError> parseBuildToolError(std::string_view output,
                                                  std::string_view command);

}  // namespace tamso::build
