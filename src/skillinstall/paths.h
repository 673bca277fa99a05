// File-system steps shared by the installer and the scan. Private to the
// package.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::skillinstall {

// A "/"-separated relative path: valid UTF-8, no empty, "." or ".." element,
// no backslash, not the record's name.
bool validPackagePath(std::string_view path);

// path with every link followed, absolute (the path must exist).
base::Result<std::string> resolvePath(const std::string& path);
// Whether something is at path, not following a final link; errors other
// than absence are returned.
base::Result<bool> lexists(const std::string& path);
// a joined with b, cleaned.
std::string joinClean(std::string_view a, std::string_view b);
// The parent directory of path (cleaned).
std::string parentDir(const std::string& path);
// The last element of path.
std::string baseName(const std::string& path);

}  // namespace tamso::skillinstall
