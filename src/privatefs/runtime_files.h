// Owner-only runtime files (0600) that other processes of the same user
// read: opened through a handle on their parent directory so that no link or
// ".." element can redirect them, and rewritten in place.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/fs/fs.h"

namespace tamso::privatefs {

// Opens the last element of path through a handle on its parent directory
// (a link as that element is refused); a file created here gets 0600.
base::Result<platform::fs::Fd> openPrivateRuntimeFile(const std::string& path, int flags);
// Opens (creating) path, sets 0600, truncates, writes data and closes.
base::Status writePrivateRuntimeFile(const std::string& path, std::string_view data);
// Sets an existing regular file to 0600. A missing file gives false without
// an error; anything but a regular file gives false with
// "private runtime path is not a regular file: <path>".
base::Result<bool> tightenExistingPrivateRuntimeFile(const std::string& path);
// Steps 0600, truncate, write and close on an open file.
base::Status writeAndClosePrivateFile(platform::fs::Fd file, std::string_view data);

// A runtime file named by a trusted root and a relative path below it; every
// directory on the way must be a real directory (owner-only when created).
struct privateRuntimePath {
  std::string trustedRoot;
  std::string relativePath;

  std::string String() const;
  // The handle of the file's parent directory, created (0700) when asked.
  // A relative path that is empty, absolute, leads above the root or ends
  // in "." is refused with "open managed runtime file: invalid relative
  // path "<path>"".
  base::Result<platform::fs::Dir> openOrCreateDirectory(bool create) const;
  // The file's name inside that directory.
  std::string fileName() const;
};

// Creates the directory part only when flags hold O_CREAT.
base::Result<platform::fs::Fd> openOrCreateManagedRuntimeFile(const privateRuntimePath& path,
                                                              int flags);
base::Result<std::string> readManagedRuntimeFile(const privateRuntimePath& path);
base::Status writeManagedRuntimeFile(const privateRuntimePath& path, std::string_view data);
base::Status removeManagedRuntimeFile(const privateRuntimePath& path);

}  // namespace tamso::privatefs
