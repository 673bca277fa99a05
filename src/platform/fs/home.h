// The user's home folder: the one reader of it for every file the program
// keeps below it (the credential store, the run cache, the upload state, the
// version check, the user's skill folders).
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace tamso::platform::fs {

// $HOME without a final slash, when it is an absolute path. Unset or empty:
// "could not determine the home directory: HOME is not set"; relative: "...:
// HOME is not an absolute path".
base::Result<std::string> HomeDirectory();
// The same for a value of HOME as looked up (none: unset).
base::Result<std::string> HomeDirectoryOf(const std::optional<std::string>& home);

}  // namespace tamso::platform::fs
