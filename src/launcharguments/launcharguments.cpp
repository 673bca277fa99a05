/*
 * Checks tokens in order and stops at the first bad one, so an error names a single token.
 */
#include "launcharguments/launcharguments.h"

#include <fmt/format.h>

namespace tamso::launcharguments {

base::Status Validate(const std::vector<std::string>& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].empty()) {
      return base::Error(fmt::format("iOS launch argument token {} cannot be empty", i + 1));
    }
    // A std::string can hold a NUL, but a C string would end there.
    if (tokens[i].find('\0') != std::string::npos) {
      return base::Error(
          fmt::format("iOS launch argument token {} cannot contain NUL bytes", i + 1));
    }
  }
  return base::Ok();
}

}  // namespace tamso::launcharguments
