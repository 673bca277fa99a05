// A depth-first walk of a file tree in lexical order that never follows a
// symbolic link (the root included).
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "base/error.h"

namespace tamso::build {

// fn sees every path with its lstat; returning an error ends the walk with
// it. A failed lstat or directory listing also ends the walk.
base::Status walkTree(
    const std::string& root,
    const std::function<base::Status(const std::string& path, const struct stat& st)>& fn);

}  // namespace tamso::build
