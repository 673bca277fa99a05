// Safe file names: a test's name becomes a file name that stays inside the
// tests directory, and a name the service suggests for a download names one
// file in the destination directory.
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

// A file name the service gives for a file saved here, checked before
// anything is written: refused when it is empty, "." or "..", or holds a
// slash, a backslash or a control character (C0, DEL, C1), since it could
// then step out of the destination directory or name no plain file.
base::Result<std::string> SafeServiceFileName(std::string_view name);

}  // namespace tamso::util
