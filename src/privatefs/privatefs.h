// Owner-only state directories below a trusted root. Every component of the
// relative path is looked up through the handle of the directory above it,
// never through a symbolic link, and checked to be the directory that was
// inspected a moment before; the caller gets an open handle and opens its
// files relative to it.
//
//   auto dir = TAMSO_TRY(privatefs::CreateDirectory(home + "/.tamso", "run-cache/abc"));
//   // dir.fd() is .tamso/run-cache/abc, now 0700.
//
// Without creation a missing component gives the platform's not-found error
// (platform::fs::IsNotExist), which callers treat as "nothing stored yet".
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/fs/fs.h"

namespace tamso::privatefs {

using platform::fs::Dir;

// Opens the existing directory rel below the trusted root. The root's own
// path is trusted as a whole (links in it are followed).
base::Result<Dir> OpenDirectory(const std::string& root, std::string_view rel);
// Opens rel below the root, creating missing components (mode 0700), and
// leaves the final directory at 0700. "." names the root itself, whose mode
// is left alone.
base::Result<Dir> CreateDirectory(const std::string& root, std::string_view rel);
// The same below an open directory handle, which stays open and owned by the
// caller.
base::Result<Dir> OpenDirectoryInRoot(const Dir& parent, std::string_view rel);
base::Result<Dir> CreateDirectoryInRoot(const Dir& parent, std::string_view rel);

}  // namespace tamso::privatefs
