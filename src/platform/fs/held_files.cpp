/*
 * Marks files in use with flock and clears away those nobody has locked. HoldFile takes the lock
 * without waiting, and RemoveUnheldFiles tries the same lock on each candidate, where getting it
 * shows that no holder remains.
 */
#include "platform/fs/held_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tamso::platform::fs {

Result<Fd> HoldFile(int fd, const std::string& path_for_errors) {
  Fd hold(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!hold.valid()) return PathError("dup", path_for_errors, errno);
  while (::flock(hold.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return PathError("flock", path_for_errors, errno);
  }
  return hold;
}

void RemoveUnheldFiles(const Dir& dir,
                       const std::function<bool(std::string_view name)>& left_behind) {
  auto names = ReadDirNames(dir);
  if (!names.ok()) return;
  const uid_t me = ::geteuid();
  for (const std::string& name : *names) {
    if (!left_behind(name)) continue;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOFOLLOW makes a link
    // fail to open.
    Fd fd(::openat(dir.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) continue;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != me) {
      continue;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is at work
    // The name may have been renamed or replaced since it was opened.
    struct stat named {};
    // unlinkat goes by name, so the name must still lead to the inode that was locked.
    if (::fstatat(dir.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
      continue;
    }
    ::unlinkat(dir.fd(), name.c_str(), 0);
  }
}

}  // namespace tamso::platform::fs
