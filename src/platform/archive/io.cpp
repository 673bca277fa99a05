/*
 * Moves bytes between open descriptors and the archive streams, and translates file modes between
 * the st_mode layout and FileMode. FdReader can copy within the kernel or through a buffer; both
 * ways advance the descriptor's own offset, so a caller may change from CopyTo to Read between
 * calls. The two mode functions keep no state and mirror each other for the standard Unix file
 * types.
 */
#include "platform/archive/io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/archive/file_mode.h"
#include "platform/fs/fs.h"

namespace tamso::platform::archive {

Result<size_t> FdReader::Read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    return fs::PathError("read", path_, errno);
  }
}

Result<std::optional<size_t>> FdReader::CopyTo(int out, size_t n) {
  while (kernel_copy_) {
    // Null offsets make the kernel use and advance the positions of both descriptors, so a short
    // copy needs no bookkeeping here.
    ssize_t got = ::copy_file_range(fd_, nullptr, out, nullptr, n, 0);
    if (got > 0) return std::optional<size_t>(static_cast<size_t>(got));
    // At the end (or where a file system says so wrongly), Read decides.
    if (got == 0) break;
    if (errno == EINTR) continue;
    // Nothing was copied; the bytes go through Read and Write instead, which
    // report a fault of either side as theirs.
    kernel_copy_ = false;
  }
  return std::optional<size_t>();
}

Status FdWriter::Write(std::string_view data) {
  return fs::WriteAll(fd_, data, path_);
}

Result<std::string> ReadUpTo(Reader& r, size_t n) {
  std::string out;
  char buf[16384];
  while (out.size() < n) {
    // Asking for no more than is missing leaves the bytes past n in r: for n = 20000 the first
    // request is 16384 and, after a full read, the next is 3616.
    size_t want = std::min(sizeof buf, n - out.size());
    size_t got = TAMSO_TRY(r.Read(buf, want));
    if (got == 0) break;
    out.append(buf, got);
  }
  return out;
}

// A regular file gets no type bit, and neither does an unknown type: 0104755 becomes kModeSetuid |
// 0755.
FileMode FromUnixMode(uint32_t m) {
  FileMode mode = m & 0777;
  switch (m & S_IFMT) {
    case S_IFBLK:
      mode |= kModeDevice;
      break;
    case S_IFCHR:
      mode |= kModeDevice | kModeCharDevice;
      break;
    case S_IFDIR:
      mode |= kModeDir;
      break;
    case S_IFIFO:
      mode |= kModeNamedPipe;
      break;
    case S_IFLNK:
      mode |= kModeSymlink;
      break;
    case S_IFSOCK:
      mode |= kModeSocket;
      break;
    default:
      break;
  }
  if (m & S_ISGID) mode |= kModeSetgid;
  if (m & S_ISUID) mode |= kModeSetuid;
  if (m & S_ISVTX) mode |= kModeSticky;
  return mode;
}

uint32_t ToUnixMode(FileMode mode) {
  uint32_t m = 0;
  // A character device carries two type bits, so kModeDevice alone means a block device. A
  // combination without a case leaves the type bits 0.
  switch (mode & kModeType) {
    case 0:
      m = S_IFREG;
      break;
    case kModeDir:
      m = S_IFDIR;
      break;
    case kModeSymlink:
      m = S_IFLNK;
      break;
    case kModeNamedPipe:
      m = S_IFIFO;
      break;
    case kModeSocket:
      m = S_IFSOCK;
      break;
    case kModeDevice:
      m = S_IFBLK;
      break;
    case kModeDevice | kModeCharDevice:
      m = S_IFCHR;
      break;
    default:
      break;
  }
  if (mode & kModeSetuid) m |= S_ISUID;
  if (mode & kModeSetgid) m |= S_ISGID;
  if (mode & kModeSticky) m |= S_ISVTX;
  return m | (mode & 0777);
}

}  // namespace tamso::platform::archive
