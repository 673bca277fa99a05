// Files that the process writing them holds (an flock on the file) while it
// writes them, so that another process can tell the files of a writer that
// is gone (killed) from those of one still at work.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/fs/fs.h"

namespace tamso::platform::fs {

// An exclusive flock on the file open as fd, taken through a duplicate of it
// (close-on-exec): the hold lasts until both are closed, so fd may be closed
// first. Another holder makes it fail with EWOULDBLOCK.
Result<Fd> HoldFile(int fd, const std::string& path_for_errors = "");

// Removes the regular files directly in dir whose name left_behind accepts,
// that this user owns and that no process holds (HoldFile): their writer is
// gone. Links, directories and other users' files are left alone; failures
// are ignored.
void RemoveUnheldFiles(const Dir& dir,
                       const std::function<bool(std::string_view name)>& left_behind);

}  // namespace tamso::platform::fs
