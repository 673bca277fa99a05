/*
 * Wraps Linux file calls and turns a failing one into an error with the operation, path and errno.
 * Functions that take a Dir and a name accept one plain component and do not follow a link there;
 * the Beneath functions walk a longer path in such steps. Whole-file writes fill a temporary file
 * first and then rename or link it to the target, so readers of that path do not see half-written
 * content. A TempFile deletes its file unless a rename has taken it over, and a FileLock holds a
 * flock until it is unlocked or destroyed.
 */
#include "platform/fs/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "base/encoding.h"
#include "platform/fs/working_dir.h"

namespace tamso::platform::fs {

namespace {

// The bytes a file name may take on the common file systems, the digits of
// the number that takes a temporary pattern's "*", and what a temporary of a
// name too long for it keeps: the name's start and digits of its digest.
constexpr size_t kMaxFileName = 255;
constexpr size_t kTempNumberDigits = 10;
constexpr size_t kLongNameHead = 64;
constexpr size_t kLongNameDigestDigits = 16;

// Works on the text alone, without asking the file system: "a/b//" gives "a", "/a" gives "/", and
// both "a" and "" give ".".
std::string DirOf(std::string_view path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/')
    --end;  // trailing separators
  size_t slash = path.substr(0, end).rfind('/');
  if (slash == std::string_view::npos) return ".";
  size_t dir_end = slash;
  while (dir_end > 0 && path[dir_end - 1] == '/')
    --dir_end;
  if (dir_end == 0) return "/";
  return std::string(path.substr(0, dir_end));
}

// The counterpart of DirOf: "a/b/" gives "b", "///" gives "/", and an empty path gives ".".
std::string BaseOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path.empty() ? "." : std::string(path);
}

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = Kind::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = Kind::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = Kind::kSymlink;
  } else {
    info.kind = Kind::kOther;
  }
  // Keeps the set-user-ID, set-group-ID and sticky bits along with the nine permission bits.
  info.perm = st.st_mode & 07777;
  info.size = st.st_size;
  // Device and inode together identify a file; an inode number alone repeats across file systems.
  info.id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  info.uid = st.st_uid;
  return info;
}

// A single name inside a directory: not empty, no separator, not "..".
bool ValidName(std::string_view name) {
  // "." passes here, so callers that create something refuse it themselves.
  return !name.empty() && name.find('/') == std::string_view::npos && name != "..";
}

// Retries when a signal interrupts the open, and adds O_CLOEXEC so that programs started later do
// not inherit the descriptor.
int OpenAtRetry(int dirfd, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dirfd, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens a directory without following a final link. Linux reports a link as
// ENOTDIR under O_DIRECTORY; it is reported as ELOOP, like any refused link.
int OpenDirNoFollow(int dirfd, const char* name, int flags = O_RDONLY) {
  int fd = OpenAtRetry(dirfd, name, flags | O_DIRECTORY | O_NOFOLLOW, 0);
  if (fd < 0 && errno == ENOTDIR) {
    struct stat st;
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      errno = ELOOP;
    } else {
      // fstatat may have overwritten errno, so the original code is put back for the caller.
      errno = ENOTDIR;
    }
  }
  return fd;
}

// Syncing a file covers its content; the directory has to be synced as well for a new name in it
// to survive a crash.
Status SyncDir(const std::string& dir) {
  int fd = OpenAtRetry(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return PathError("open", dir, errno);
  Fd owned(fd);
  if (::fsync(fd) != 0) return PathError("sync", dir, errno);
  return owned.Close();
}

uint32_t RandomNumber() {
  uint32_t v = 0;
  if (::getrandom(&v, sizeof v, 0) != sizeof v) {
    // getrandom cannot fail for four bytes once the pool is ready; fall back
    // to something that still differs between calls.
    static std::atomic<uint32_t> counter{0};
    // The atomic counter gives threads that fall back at the same time different values.
    v = static_cast<uint32_t>(::getpid()) * 2654435761u + counter.fetch_add(1);
  }
  return v;
}

// Sets a directory's mode without following a final link. Works on a
// directory whose own bits deny reading (no descriptor is opened).
Status ChmodDirNoFollow(const std::string& path, mode_t mode) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return PathError("lstat", path, errno);
  if (S_ISLNK(st.st_mode)) return PathError("chmod", path, ELOOP);
  if (!S_ISDIR(st.st_mode)) return PathError("chmod", path, ENOTDIR);
  // A link swapped in meanwhile makes this fail rather than follow it.
  if (::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0) {
    // EOPNOTSUPP is how a link met at this point is reported, so the caller gets the same ELOOP as
    // from the check above.
    return PathError("chmod", path, errno == EOPNOTSUPP ? ELOOP : errno);
  }
  return base::Ok();
}

// Creates missing parents first, by recursion: for "a/b/c" with "a" present it makes "a/b", then
// "a/b/c". Directories that already exist are left as they are, so mode and exact apply just to
// those made here. A link to a directory counts as present, since stat follows it.
Status MkdirAllImpl(const std::string& path, mode_t mode, bool exact) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Ok();
    return PathError("mkdir", path, ENOTDIR);
  }
  std::string parent = DirOf(path);
  // "." and "/" end the recursion, as does a path that is its own parent.
  if (parent != path && parent != "." && parent != "/") {
    TAMSO_TRY(MkdirAllImpl(parent, mode, exact));
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    // Saved first, because the lstat below may overwrite errno.
    int err = errno;
    // Created meanwhile by someone else, or a trailing "." / "..".
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return base::Ok();
    return PathError("mkdir", path, err);
  }
  // mkdir narrows the mode by the umask; exact asks for the full mode whatever the umask.
  if (exact) TAMSO_TRY(ChmodDirNoFollow(path, mode));
  return base::Ok();
}

}  // namespace

// ---------------------------------------------------------------------------
// Errors

std::string ErrnoText(int code) {
  const char* desc = ::strerrordesc_np(code);
  if (!desc) return "errno " + std::to_string(code);
  std::string text(desc);
  // Lowers the first letter so the text reads on after a colon: "No such file" becomes "no such
  // file". Two leading capitals are taken for an acronym and kept.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// A rename error reads "rename a b: no such file or directory"; empty paths are left out.
std::string OsError::Text() const {
  std::string text = op;
  if (!path.empty()) text += " " + path;
  if (!new_path.empty()) text += " " + new_path;
  return text + ": " + ErrnoText(code);
}

base::Error PathError(std::string op, std::string path, int code) {
  return base::Error::Of(OsError{std::move(op), std::move(path), "", code});
}

base::Error LinkError(std::string op, std::string old_path, std::string new_path, int code) {
  return base::Error::Of(OsError{std::move(op), std::move(old_path), std::move(new_path), code});
}

// Gives 0 for an error that carries no OsError, so the predicates below answer false for it.
int Errno(const base::Error& err) {
  const OsError* os = base::As<OsError>(err);
  return os ? os->code : 0;
}

bool IsNotExist(const base::Error& err) {
  return Errno(err) == ENOENT;
}

bool IsExist(const base::Error& err) {
  int code = Errno(err);
  // A directory that still has entries is reported as ENOTEMPTY, and that counts as existing too.
  return code == EEXIST || code == ENOTEMPTY;
}

bool IsPermission(const base::Error& err) {
  int code = Errno(err);
  return code == EACCES || code == EPERM;
}

// ---------------------------------------------------------------------------
// Descriptors

Fd& Fd::operator=(Fd&& other) noexcept {
  // Closes the descriptor held so far and leaves the other object at -1, so one owner remains to
  // close it.
  if (this != &other) reset(other.release());
  return *this;
}

Fd::~Fd() {
  reset();
}

int Fd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Status Fd::Close() {
  if (fd_ < 0) return base::Ok();
  // Given up before the close, so that neither a second Close nor the destructor closes a number
  // the system may have handed out again.
  int fd = release();
  // Linux releases the descriptor even when close reports EINTR: never retry.
  if (::close(fd) != 0 && errno != EINTR) return PathError("close", "", errno);
  return base::Ok();
}

// An empty name or "." gives the directory's own path, and no second slash is added after a root
// path: "/" and "etc" give "/etc".
std::string Dir::Join(std::string_view name) const {
  if (path_.empty()) return std::string(name);
  if (name.empty() || name == ".") return path_;
  if (path_.back() == '/') return path_ + std::string(name);
  return path_ + "/" + std::string(name);
}

// ---------------------------------------------------------------------------
// Metadata

Result<FileInfo> Stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return PathError("stat", path, errno);
  return InfoOf(st);
}

Result<FileInfo> Lstat(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return PathError("lstat", path, errno);
  return InfoOf(st);
}

Result<FileInfo> FdStat(int fd, const std::string& path_for_errors) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return PathError("stat", path_for_errors, errno);
  return InfoOf(st);
}

Result<FileInfo> DirStat(const Dir& dir) {
  return FdStat(dir.fd(), dir.path());
}

Result<FileInfo> StatAt(const Dir& dir, std::string_view name) {
  std::string n(name);
  if (!ValidName(name)) return PathError("lstat", dir.Join(name), EINVAL);
  struct stat st;
  // A link is described as itself, not as the file it points to.
  if (::fstatat(dir.fd(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return PathError("lstat", dir.Join(name), errno);
  }
  return InfoOf(st);
}

Result<std::string> Getwd() {
  std::string buf(4096, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return PathError("getwd", "", errno);
    // ERANGE means the path did not fit, so the buffer doubles from 4096 to 8192 and so on; the
    // result is cut at its terminator afterwards.
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

// A link whose target is missing still exists here, because lstat looks at the link. Failures
// other than ENOENT are returned as errors instead of being read as absence.
Result<bool> Exists(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return PathError("lstat", path, errno);
}

// ---------------------------------------------------------------------------
// Opening and reading

Result<Fd> Open(const std::string& path, int flags, mode_t mode) {
  int fd = OpenAtRetry(AT_FDCWD, path.c_str(), flags, mode);
  if (fd < 0) return PathError("open", path, errno);
  return Fd(fd);
}

// Follows a link at the end of the path, unlike OpenDirAt.
Result<Dir> OpenDir(const std::string& path) {
  int fd = OpenAtRetry(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return PathError("open", path, errno);
  return Dir(Fd(fd), path);
}

Result<Fd> OpenAt(const Dir& dir, std::string_view name, int flags, mode_t mode) {
  if (!ValidName(name)) return PathError("open", dir.Join(name), EINVAL);
  std::string n(name);
  // Plain opens fail with ELOOP on a link through O_NOFOLLOW. Directory opens need OpenDirNoFollow
  // to get the same code, while O_CREAT needs the branch that passes the mode on.
  int fd = (flags & O_DIRECTORY) && !(flags & O_CREAT)
               ? OpenDirNoFollow(dir.fd(), n.c_str(), flags)
               : OpenAtRetry(dir.fd(), n.c_str(), flags | O_NOFOLLOW, mode);
  if (fd < 0) return PathError("open", dir.Join(name), errno);
  return Fd(fd);
}

Result<Dir> OpenDirAt(const Dir& dir, std::string_view name) {
  if (!ValidName(name)) return PathError("open", dir.Join(name), EINVAL);
  std::string n(name);
  int fd = OpenDirNoFollow(dir.fd(), n.c_str());
  if (fd < 0) return PathError("open", dir.Join(name), errno);
  return Dir(Fd(fd), dir.Join(name));
}

Result<Dir> ReopenDir(const Dir& dir) {
  // Opening "." through the descriptor reaches the same directory even if its path has been
  // renamed, and gives a separate read offset.
  int fd = OpenAtRetry(dir.fd(), ".", O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return PathError("open", dir.path(), errno);
  return Dir(Fd(fd), dir.path());
}

Status MkdirAt(const Dir& dir, std::string_view name, mode_t mode) {
  // "." names the directory itself, so it cannot be created.
  if (!ValidName(name) || name == ".") return PathError("mkdir", dir.Join(name), EINVAL);
  std::string n(name);
  if (::mkdirat(dir.fd(), n.c_str(), mode) != 0) return PathError("mkdir", dir.Join(name), errno);
  return base::Ok();
}

namespace {

// Splits rel into its components, or fails for an absolute path or "..".
Result<std::vector<std::string>> SplitBeneath(const Dir& dir, std::string_view rel,
                                              const char* op) {
  if (!rel.empty() && rel.front() == '/') return PathError(op, dir.Join(rel), EINVAL);
  std::vector<std::string> parts;
  size_t start = 0;
  // "a//./b" gives {"a", "b"}, while "" and "." give no parts. ".." is refused wherever it stands,
  // even in "a/../b", because it could lead out of dir.
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    std::string_view part = rel.substr(start, slash - start);
    if (part == "..") return PathError(op, dir.Join(rel), EINVAL);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = slash + 1;
  }
  return parts;
}

// Opens every component but the last as a directory, refusing links.
Result<Dir> WalkDirs(const Dir& dir, const std::vector<std::string>& parts, size_t count) {
  // Starts from a descriptor of its own, so the caller's handle stays open while each assignment
  // below closes the directory just left.
  Dir current = TAMSO_TRY(ReopenDir(dir));
  for (size_t i = 0; i < count; ++i) {
    current = TAMSO_TRY(OpenDirAt(current, parts[i]));
  }
  return current;
}

}  // namespace

Result<Fd> OpenBeneath(const Dir& dir, std::string_view rel, int flags, mode_t mode) {
  auto parts = TAMSO_TRY(SplitBeneath(dir, rel, "open"));
  // No parts means the path names dir itself, which is not a file to open; OpenDirBeneath returns
  // dir in that case.
  if (parts.empty()) return PathError("open", dir.Join(rel), EINVAL);
  // Each step is relative to an open descriptor, so replacing an already passed component with a
  // link does not redirect the walk.
  Dir parent = TAMSO_TRY(WalkDirs(dir, parts, parts.size() - 1));
  return OpenAt(parent, parts.back(), flags, mode);
}

Result<Dir> OpenDirBeneath(const Dir& dir, std::string_view rel) {
  auto parts = TAMSO_TRY(SplitBeneath(dir, rel, "open"));
  return WalkDirs(dir, parts, parts.size());
}

// Reads to the end or to limit, whichever comes first, and does not say which it was. A caller
// that must notice longer input asks for one byte more, as ReadRegularFile does.
Result<std::string> ReadAll(int fd, size_t limit, const std::string& path_for_errors) {
  std::string out;
  char buf[65536];
  while (out.size() < limit) {
    size_t want = std::min(sizeof buf, limit - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("read", path_for_errors, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

namespace {

Result<std::string> ReadOpened(Fd fd, size_t limit, const std::string& path) {
  // Opened non-blocking so that a FIFO cannot stall the open; reads block.
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) {
    return PathError("fcntl", path, errno);
  }
  std::string data = TAMSO_TRY(ReadAll(fd.get(), limit, path));
  // Fd::Close reports an error without a path, so the path is added here.
  TAMSO_TRY(fd.Close().Wrap(path));
  return data;
}

}  // namespace

Result<std::string> ReadFileNoFollow(const std::string& path, size_t limit) {
  Fd fd = TAMSO_TRY(Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  return ReadOpened(std::move(fd), limit, path);
}

Result<std::string> ReadFileAt(const Dir& dir, std::string_view name, size_t limit) {
  Fd fd = TAMSO_TRY(OpenAt(dir, name, O_RDONLY | O_NONBLOCK));
  return ReadOpened(std::move(fd), limit, dir.Join(name));
}

Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes) {
  // Non-blocking, so that a FIFO cannot stall the open; it is refused next.
  Fd fd = TAMSO_TRY(Open(path, O_RDONLY | O_NONBLOCK));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return PathError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return base::Error(path + " is a directory");
  if (!S_ISREG(st.st_mode)) return base::Error(path + " is not a regular file");
  const std::string too_large = path + " is larger than " + std::to_string(max_bytes) + " bytes";
  // Refuses by the recorded size before reading anything; the check after the read covers a file
  // that grows meanwhile.
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return base::Error(too_large);
  // The extra byte reveals an oversized file: with max_bytes 100, up to 101 bytes are read, and
  // getting 101 means refusal.
  std::string data = TAMSO_TRY(ReadOpened(std::move(fd), max_bytes + 1, path));
  if (data.size() > max_bytes) return base::Error(too_large);
  return data;
}

Status WriteAll(int fd, std::string_view data, const std::string& path_for_errors) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("write", path_for_errors, errno);
    }
    // A write may take fewer bytes than offered, so the loop goes on with the remainder.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

// Sends both pieces with one call where possible, so they need not be joined in memory first.
Status WriteAll(int fd, std::string_view first, std::string_view second,
                const std::string& path_for_errors) {
  while (!first.empty()) {
    iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                      {const_cast<char*>(second.data()), second.size()}};
    ssize_t n = ::writev(fd, parts, 2);
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("write", path_for_errors, errno);
    }
    const auto written = static_cast<size_t>(n);
    if (written < first.size()) {
      first.remove_prefix(written);
      continue;
    }
    // The call finished first and perhaps part of second: with 10 and 100 bytes and 30 written,
    // second loses 20. Emptying first then ends the loop, and the plain WriteAll sends the rest.
    second.remove_prefix(written - first.size());
    first = {};
  }
  return WriteAll(fd, second, path_for_errors);
}

// ---------------------------------------------------------------------------
// Creating and replacing

namespace {

Result<Fd> CreateExclusiveIn(int dirfd, const std::string& name, const std::string& path,
                             mode_t perm) {
  // O_EXCL makes the open fail with EEXIST if the name is taken, even by a link that points
  // nowhere.
  int fd = OpenAtRetry(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, perm);
  if (fd < 0) return PathError("open", path, errno);
  Fd owned(fd);
  // The umask may have narrowed the bits; set them exactly.
  if (::fchmod(fd, perm) != 0) {
    // Saved before unlinkat can change errno; the new file is removed so that a failed creation
    // leaves nothing behind.
    int err = errno;
    ::unlinkat(dirfd, name.c_str(), 0);
    return PathError("chmod", path, err);
  }
  return owned;
}

}  // namespace

Result<Fd> CreateExclusive(const std::string& path, mode_t perm) {
  return CreateExclusiveIn(AT_FDCWD, path, path, perm);
}

Result<Fd> CreateExclusiveAt(const Dir& dir, std::string_view name, mode_t perm) {
  if (!ValidName(name) || name == ".") return PathError("open", dir.Join(name), EINVAL);
  return CreateExclusiveIn(dir.fd(), std::string(name), dir.Join(name), perm);
}

// The number replaces the last "*" of the pattern, or goes at the end when there is none:
// "log-*.tmp" may become "log-4711.tmp". The file is made with O_EXCL, so an existing one is never
// reused.
Result<TempFile> TempFile::Create(const std::string& dir, std::string_view pattern, mode_t perm) {
  if (pattern.find('/') != std::string_view::npos) {
    return base::Error("pattern contains path separator");
  }
  std::string prefix(pattern), suffix;
  if (size_t star = pattern.rfind('*'); star != std::string_view::npos) {
    prefix = std::string(pattern.substr(0, star));
    suffix = std::string(pattern.substr(star + 1));
  }
  std::string base = dir.empty() ? "." : dir;
  if (base.back() != '/') base += '/';
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string path = base + prefix + std::to_string(RandomNumber()) + suffix;
    auto fd = CreateExclusive(path, perm);
    if (fd.ok()) return TempFile(std::move(fd).value(), std::move(path));
    // Only a taken name is worth another number; a missing directory or a denied permission would
    // fail the same way each time.
    if (!IsExist(fd.error())) return std::move(fd).error();
  }
  return PathError("createtemp", base + prefix + "*" + suffix, EEXIST);
}

Result<TempFile> TempFile::CreateSweeping(const std::string& dir, std::string_view pattern,
                                          mode_t perm) {
  SweepStale(dir, pattern);
  return Create(dir, pattern, perm);
}

void TempFile::SweepStale(const std::string& dir, std::string_view pattern) {
  // Sweeping is best effort: a directory that cannot be opened is skipped, and the creation that
  // follows reports its own error.
  if (auto opened = OpenDir(dir.empty() ? "." : dir); opened.ok()) {
    RemoveStaleTempFiles(*opened,
                         [pattern](std::string_view name) { return IsNameFor(pattern, name); });
  }
}

// Recognises the names Create makes from this pattern: ".a.tmp-*" matches ".a.tmp-42" but not
// ".a.tmp-4x". The two must split the pattern in the same way, or leftovers would go unnoticed.
bool TempFile::IsNameFor(std::string_view pattern, std::string_view name) {
  std::string_view prefix = pattern, suffix;
  if (size_t star = pattern.rfind('*'); star != std::string_view::npos) {
    prefix = pattern.substr(0, star);
    suffix = pattern.substr(star + 1);
  }
  // The name must be strictly longer than both ends together, which leaves at least one digit and
  // keeps prefix and suffix from overlapping.
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return false;
  }
  std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<std::vector<std::string>> ReadDirNames(const Dir& dir) {
  // A descriptor of its own: closedir closes it, and the handle's offset is
  // left alone.
  int listing = ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return PathError("open", dir.path(), errno);
  DIR* stream = ::fdopendir(listing);
  if (stream == nullptr) {
    const int code = errno;
    ::close(listing);
    return PathError("fdopendir", dir.path(), code);
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure. Clearing errno before each call is what
  // tells the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  // Read before closedir, which may set errno itself.
  const int code = errno;
  ::closedir(stream);
  if (code != 0) return PathError("readdirent", dir.path(), code);
  return names;
}

void RemoveStaleTempFiles(const Dir& dir,
                          const std::function<bool(std::string_view name)>& left_behind) {
  auto names = ReadDirNames(dir);
  if (!names.ok()) return;
  const uid_t me = ::geteuid();
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(kStaleTempAge).count();
  const time_t cutoff = ::time(nullptr) - static_cast<time_t>(age);
  for (const std::string& name : *names) {
    if (!left_behind(name)) continue;
    struct stat st {};
    if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Removes just regular files of this user that are older than the cutoff: a recent one may
    // belong to a write still in progress in another process.
    if (!S_ISREG(st.st_mode) || st.st_uid != me || st.st_mtime > cutoff) continue;
    ::unlinkat(dir.fd(), name.c_str(), 0);
  }
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), live_(other.live_) {
  // Otherwise both objects would unlink the same path, and the moved-from one would do so while
  // the file is still in use.
  other.live_ = false;
}

TempFile::~TempFile() {
  Discard();
}

// Can be called repeatedly: once live_ is false the path is left alone, since another file may
// have that name by then.
void TempFile::Discard() {
  fd_.reset();
  if (live_) {
    ::unlink(path_.c_str());
    live_ = false;
  }
}

Status TempFile::Write(std::string_view data) {
  return WriteAll(fd_.get(), data, path_);
}

Status TempFile::Chmod(mode_t perm) {
  if (::fchmod(fd_.get(), perm) != 0) return PathError("chmod", path_, errno);
  return base::Ok();
}

Status TempFile::Sync() {
  if (::fsync(fd_.get()) != 0) return PathError("sync", path_, errno);
  return base::Ok();
}

Status TempFile::Close() {
  if (!fd_.valid()) return base::Ok();
  int fd = fd_.release();
  // EINTR counts as closed, as in Fd::Close, but errors here carry the file's path.
  if (::close(fd) != 0 && errno != EINTR) return PathError("close", path_, errno);
  return base::Ok();
}

Status TempFile::RenameOver(const std::string& target) {
  TAMSO_TRY(RenameOverUnsynced(target));
  // An error from this sync comes after the rename, so target already has the new content.
  return SyncDir(DirOf(target));
}

Status TempFile::RenameOverUnsynced(const std::string& target) {
  TAMSO_TRY(Close());
  // The file was already renamed or discarded, so there is nothing left to move.
  if (!live_) return PathError("rename", path_, ENOENT);
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    return LinkError("rename", path_, target, errno);
  }
  // The old name is no longer ours, so the destructor must not unlink it.
  live_ = false;
  return base::Ok();
}

// link fails with EEXIST when target is taken, so an existing file is not replaced, as a rename
// would do. The temporary name goes away on success and on failure; after success the content
// lives on under target.
Status TempFile::LinkAs(const std::string& target) {
  Status closed = Close();
  if (!closed.ok()) {
    Discard();
    return closed;
  }
  if (!live_) return PathError("link", path_, ENOENT);
  int rc = ::link(path_.c_str(), target.c_str());
  // Saved before Discard, whose close and unlink may change errno.
  int err = errno;
  Discard();
  if (rc != 0) return LinkError("link", path_, target, err);
  return SyncDir(DirOf(target));
}

namespace {

// The temporary file of a write of path, in opts.temp_dir when it serves,
// else beside path, once the stale ones of its pattern are gone from both. A
// temp_dir that serves but takes no new file fails the write: the temporary
// never goes back beside the target, where ignore rules would not see it.
Result<TempFile> CreateWriteTemp(const std::string& path, const WriteOptions& opts) {
  const std::string pattern =
      opts.temp_pattern.empty() ? TempPatternFor(BaseOf(path)) : opts.temp_pattern;
  // Without a requested mode, the file is readable and writable by its owner alone.
  const mode_t perm = opts.perm.value_or(0600);
  const std::string beside = DirOf(path);
  const std::string dir = opts.temp_dir.empty() ? beside : TempDirFor(path, opts.temp_dir);
  if (dir == beside) return TempFile::CreateSweeping(beside, pattern, perm);
  // Leftovers of killed writes from the time they were made beside it.
  TempFile::SweepStale(beside, pattern);
  return TempFile::CreateSweeping(dir, pattern, perm);
}

Result<TempFile> WriteTemp(const std::string& path, std::string_view data,
                           const WriteOptions& opts) {
  TempFile tmp = TAMSO_TRY(CreateWriteTemp(path, opts));
  TAMSO_TRY(tmp.Write(data));
  // Content is synced before the caller renames or links the file, so that after a crash the
  // target does not name a file whose data was never stored.
  if (opts.sync) TAMSO_TRY(tmp.Sync());
  TAMSO_TRY(tmp.Close());
  return tmp;
}

}  // namespace

// The same base name gives the same pattern each time, which lets a later write find the leftovers
// of earlier ones. "notes.txt" with kind "tmp" gives ".notes.txt.tmp-*".
std::string TempPatternFor(std::string_view base_name, std::string_view kind) {
  const std::string tail = "." + std::string(kind) + "-*";
  std::string pattern = "." + std::string(base_name) + tail;
  // The "*" is not part of the final name, hence the minus one; a 32-bit number takes up to ten
  // digits. The example above needs 16 - 1 + 10 = 25 bytes.
  if (pattern.size() - 1 + kTempNumberDigits <= kMaxFileName) return pattern;
  size_t keep = std::min(base_name.size(), kLongNameHead);
  // Moves the cut back to the start of a UTF-8 character: if a two-byte character occupies bytes
  // 63 and 64, keep goes from 64 to 63.
  while (keep > 0 && keep < base_name.size() &&
         (static_cast<unsigned char>(base_name[keep]) & 0xC0) == 0x80)
    --keep;
  // The digest covers the whole name, so long names with the same start still get different
  // patterns.
  return "." + std::string(base_name.substr(0, keep)) + "-" +
         base::Sha256Hex(base_name).substr(0, kLongNameDigestDigits) + tail;
}

// Uses preferred only if it is a directory on the same device as the target's folder, because
// rename and link do not cross file systems. Any doubt, including a failed stat, gives the folder
// beside the target.
std::string TempDirFor(const std::string& target, const std::string& preferred) {
  const std::string beside = DirOf(target);
  struct stat there {};
  struct stat here {};
  if (::stat(preferred.c_str(), &there) != 0 || !S_ISDIR(there.st_mode) ||
      ::stat(beside.c_str(), &here) != 0 || there.st_dev != here.st_dev) {
    return beside;
  }
  return preferred;
}

namespace {

// A rename or link from opts.temp_dir failed because it is another mount than
// the target's folder (a folder mounted into the project, even of the same
// file system): the temporary has to sit beside the target.
bool OtherMount(const Status& moved, const WriteOptions& opts) {
  // TempDirFor compares devices and cannot see this case, since two mounts of one file system
  // share a device number; it shows up as EXDEV.
  return !moved.ok() && !opts.temp_dir.empty() && Errno(moved.error()) == EXDEV;
}

WriteOptions Beside(WriteOptions opts) {
  opts.temp_dir.clear();
  return opts;
}

}  // namespace

Status ReplaceFile(const std::string& path, std::string_view data, const WriteOptions& opts) {
  TempFile tmp = TAMSO_TRY(WriteTemp(path, data, opts));
  Status moved = tmp.RenameOver(path);
  if (!OtherMount(moved, opts)) return moved;
  // Removes the first temporary before the content is written a second time, rather than holding
  // both until return.
  tmp.Discard();
  TempFile beside = TAMSO_TRY(WriteTemp(path, data, Beside(opts)));
  return beside.RenameOver(path);
}

Status CreateIfAbsent(const std::string& path, std::string_view data, const WriteOptions& opts) {
  TempFile tmp = TAMSO_TRY(WriteTemp(path, data, opts));
  Status linked = tmp.LinkAs(path);
  if (!OtherMount(linked, opts)) return linked;
  // LinkAs has already discarded the first temporary, so it needs no Discard here.
  TempFile beside = TAMSO_TRY(WriteTemp(path, data, Beside(opts)));
  return beside.LinkAs(path);
}

Status MkdirAll(const std::string& path, mode_t mode) {
  // Not exact: new directories get mode as narrowed by the umask.
  return MkdirAllImpl(path, mode, false);
}

Status Remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return base::Ok();
  int unlink_err = errno;
  // Tries both calls instead of asking for the type first, which could change in between. For a
  // directory with entries, unlink gives EISDIR and rmdir ENOTEMPTY, and the latter is reported.
  if (::rmdir(path.c_str()) == 0) return base::Ok();
  int rmdir_err = errno;
  // Like Go: report the rmdir error only when the path is a directory.
  if (rmdir_err != ENOTDIR && (unlink_err == EISDIR || unlink_err == EPERM)) {
    return PathError("remove", path, rmdir_err);
  }
  return PathError("remove", path, unlink_err);
}

// A path that does not exist is no error, and a link is removed without touching its target.
Status RemoveAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return PathError("unlinkat", path, ec.value());
  return base::Ok();
}

// ---------------------------------------------------------------------------
// Owner-only files and directories

Status EnsurePrivateDir(const std::string& path_in) {
  // "link/" would resolve the link: check the name itself.
  std::string path = path_in;
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  // Missing parents are created with the private mode too, while existing parents keep theirs.
  TAMSO_TRY(MkdirAllImpl(path, kPrivateDirMode, true));
  // Also needed when the directory already existed, as its mode was not touched above. A link to a
  // directory gets past MkdirAllImpl and is refused here with ELOOP.
  return ChmodDirNoFollow(path, kPrivateDirMode);
}

Status TightenDir(const Dir& dir) {
  // Acts on the open descriptor, so the mode reaches this directory whatever its path now names.
  if (::fchmod(dir.fd(), kPrivateDirMode) != 0) return PathError("chmod", dir.path(), errno);
  return base::Ok();
}

Status WritePrivateFile(const std::string& path, std::string_view data) {
  WriteOptions opts;
  // The temporary file gets this mode before any data is written, so the content is at no time
  // exposed under wider bits.
  opts.perm = kPrivateFileMode;
  return ReplaceFile(path, data, opts);
}

// ---------------------------------------------------------------------------
// Exclusive lock files

bool IsLockTimeout(const base::Error& err) {
  return base::As<LockTimeoutError>(err) != nullptr;
}

namespace {

Result<Fd> OpenLockFile(const std::string& path, mode_t perm) {
  // Without O_EXCL, an existing lock file is opened and used. The file is only a place to hold the
  // flock: its presence does not mean locked, and Unlock leaves it there.
  return Open(path, O_RDWR | O_CREAT | O_NOFOLLOW, perm);
}

// True when acquired, false when another holder has it.
Result<bool> TryFlock(int fd, const std::string& path) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return PathError("flock", path, errno);
  }
}

}  // namespace

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    (void)Unlock();
    // The lock held so far was given up just above; the other object ends up without a descriptor,
    // so its destructor unlocks nothing.
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
  }
  return *this;
}

FileLock::~FileLock() {
  (void)Unlock();
}

Status FileLock::Unlock() {
  if (!fd_.valid()) return base::Ok();
  Status unlocked;
  // Unlocked explicitly, because a flock belongs to the open file description: a duplicate
  // descriptor in a child process would keep it held after our close.
  if (::flock(fd_.get(), LOCK_UN) != 0) unlocked = PathError("flock", path_, errno);
  Status closed = fd_.Close();
  // The descriptor is closed even when unlocking failed, and the earlier error is the one
  // reported.
  if (!unlocked.ok()) return unlocked;
  return closed;
}

Result<std::optional<FileLock>> TryLock(const std::string& path, mode_t perm) {
  Fd fd = TAMSO_TRY(OpenLockFile(path, perm));
  bool got = TAMSO_TRY(TryFlock(fd.get(), path));
  // A lock held elsewhere is an empty optional, not an error; fd closes on return.
  if (!got) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(std::move(fd), path));
}

Result<FileLock> Lock(const base::Context& ctx, const std::string& path, const LockOptions& opts) {
  // Checked before the open, so a cancelled call does not create the lock file.
  if (auto err = ctx.Err()) return base::Error::Wrap("lock " + path, *err);
  Fd fd = TAMSO_TRY(OpenLockFile(path, opts.perm));
  return LockDescriptor(ctx, std::move(fd), path, opts);
}

// Takes ownership of fd: on success it moves into the FileLock, and on a timeout, cancellation or
// error it is closed.
Result<FileLock> LockDescriptor(const base::Context& ctx, Fd fd, std::string path,
                                const LockOptions& opts) {
  // Fixed once on the steady clock, so retries do not extend it and changes to the system time do
  // not affect it.
  auto deadline = std::chrono::steady_clock::now() + opts.timeout;
  if (auto err = ctx.Err()) return base::Error::Wrap("lock " + path, *err);
  for (;;) {
    if (TAMSO_TRY(TryFlock(fd.get(), path))) return FileLock(std::move(fd), std::move(path));
    auto now = std::chrono::steady_clock::now();
    // Tested after an attempt, so a timeout of zero still tries once.
    if (now >= deadline) return base::Error::Of(LockTimeoutError{path});
    // Sleeps no longer than the time left: with an interval of 100 ms and 30 ms remaining it waits
    // 30 ms, then makes a last attempt.
    auto pause = std::min<base::Duration>(opts.interval, deadline - now);
    if (auto slept = base::Sleep(ctx, pause); !slept.ok()) {
      return base::Error::Wrap("lock " + path, slept.error());
    }
  }
}

}  // namespace tamso::platform::fs
