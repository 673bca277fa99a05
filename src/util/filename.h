// Safe file names for tests: a test's name becomes a file name that stays
// inside the tests directory.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::util {

// Lower case, spaces to "-", only a-z, 0-9, "-" and "_" kept, runs of "-"
// folded into one, "-" trimmed from both ends. "Login Flow" is "login-flow".
std::string SanitizeForFilename(std::string_view name);

// The tests directory joined with the sanitized alias and ".yaml". Fails when
// nothing is left of the alias or the path would leave the directory.
base::Result<std::string> SafeTestPath(const std::string& tests_dir, std::string_view alias);

}  // namespace tamso::util
