// File-system primitives: descriptors and directory handles, no-follow reads
// and lookups below a directory, file identity, exclusive creation, atomic
// replacement, create-if-absent, owner-only modes and exclusive lock files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace tamso::platform::fs {

using base::Result;
using base::Status;

// ---------------------------------------------------------------------------
// Errors

// An operating-system failure on a path, written as Go writes *os.PathError
// ("open /x/y: no such file or directory") or, with a second path,
// *os.LinkError ("link /a /b: file exists"). Without a path it reads like
// *os.SyscallError ("flock: resource temporarily unavailable").
struct OsError {
  std::string op;
  std::string path;
  std::string new_path;  // link and rename only
  int code = 0;          // errno

  std::string Text() const;
};

// The error for a failed call `op` on `path` with errno `code`.
base::Error PathError(std::string op, std::string path, int code);
base::Error LinkError(std::string op, std::string old_path, std::string new_path, int code);

// The operating system's text for an errno, in Go's lower-case form.
std::string ErrnoText(int code);

// The errno of the first OsError in err's chain, or 0.
int Errno(const base::Error& err);
// Go's os.IsNotExist / IsExist / IsPermission, looking through the chain.
bool IsNotExist(const base::Error& err);
bool IsExist(const base::Error& err);
bool IsPermission(const base::Error& err);

// ---------------------------------------------------------------------------
// Descriptors

// An owned file descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int release();
  void reset(int fd = -1);
  // Closes now and reports a failure of close(2).
  Status Close();

 private:
  int fd_ = -1;
};

// An open directory and the path it was opened by (for messages).
class Dir {
 public:
  Dir() = default;
  Dir(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  int fd() const { return fd_.get(); }
  bool valid() const { return fd_.valid(); }
  const std::string& path() const { return path_; }
  // path() joined with a name below it.
  std::string Join(std::string_view name) const;
  Status Close() { return fd_.Close(); }

 private:
  Fd fd_;
  std::string path_;
};

// ---------------------------------------------------------------------------
// Metadata

enum class Kind { kRegular, kDirectory, kSymlink, kOther };

// A file-system object's identity: device and inode numbers.
struct FileId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const FileId&) const = default;
};

struct FileInfo {
  Kind kind = Kind::kOther;
  uint32_t perm = 0;  // the low twelve mode bits (permissions, setuid, setgid, sticky)
  int64_t size = 0;
  FileId id;
  uint32_t uid = 0;

  bool IsRegular() const { return kind == Kind::kRegular; }
  bool IsDir() const { return kind == Kind::kDirectory; }
  bool IsSymlink() const { return kind == Kind::kSymlink; }
  bool SameFile(const FileInfo& other) const { return id == other.id; }
};

// stat(2) follows a final symbolic link; lstat(2) does not.
Result<FileInfo> Stat(const std::string& path);
Result<FileInfo> Lstat(const std::string& path);
// The metadata of an open descriptor or directory handle.
Result<FileInfo> FdStat(int fd, const std::string& path_for_errors = "");
Result<FileInfo> DirStat(const Dir& dir);
// The metadata of `name` (one component) inside dir, without following a link.
Result<FileInfo> StatAt(const Dir& dir, std::string_view name);

// Whether the path names anything (without following a final link). Absence
// is false; any other failure is an error.
Result<bool> Exists(const std::string& path);

// ---------------------------------------------------------------------------
// Opening and reading

// open(2) with O_CLOEXEC added.
Result<Fd> Open(const std::string& path, int flags, mode_t mode = 0);

// Opens a directory by its path (links in the path are followed: the path is
// trusted as a whole).
Result<Dir> OpenDir(const std::string& path);

// Opens `name`, a single component, inside dir with O_NOFOLLOW and O_CLOEXEC
// added: a symbolic link as the name fails with ELOOP. Names that hold "/",
// or are "" or "..", are refused with EINVAL.
Result<Fd> OpenAt(const Dir& dir, std::string_view name, int flags, mode_t mode = 0);
// The directory `name` inside dir, refusing links.
Result<Dir> OpenDirAt(const Dir& dir, std::string_view name);
// A fresh handle of dir itself.
Result<Dir> ReopenDir(const Dir& dir);
// The names in dir, "." and ".." left out, in the order the system lists them.
Result<std::vector<std::string>> ReadDirNames(const Dir& dir);
// mkdir(2) of one component inside dir (the umask applies).
Status MkdirAt(const Dir& dir, std::string_view name, mode_t mode);

// Walks `rel` ("a/b/c", components split at "/"; empty and "." components
// are skipped) below dir, opening every component through the handle above it
// with O_NOFOLLOW. A link at any step fails with ELOOP; an absolute path or a
// ".." component fails with EINVAL. OpenBeneath opens the last component with
// `flags`; OpenDirBeneath opens it as a directory.
Result<Fd> OpenBeneath(const Dir& dir, std::string_view rel, int flags, mode_t mode = 0);
Result<Dir> OpenDirBeneath(const Dir& dir, std::string_view rel);

// Reads from fd until end of file or until `limit` bytes have been read.
// Callers that must detect an oversize file ask for one byte more than they
// accept.
Result<std::string> ReadAll(int fd, size_t limit, const std::string& path_for_errors = "");

// Reads a whole file (up to `limit` bytes) without following a final symbolic
// link; a link fails with ELOOP. A FIFO does not block the open.
Result<std::string> ReadFileNoFollow(const std::string& path, size_t limit = SIZE_MAX);
// The same for `name` inside dir.
Result<std::string> ReadFileAt(const Dir& dir, std::string_view name, size_t limit = SIZE_MAX);

// The whole of a file a user named (a link is followed): only a regular
// file of at most max_bytes is read; a FIFO, a device, a directory or a
// larger file is refused before any of it is read, and a failure says its
// cause ("open <path>: permission denied", "<path> is a directory",
// "<path> is not a regular file", "<path> is larger than <n> bytes").
Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes);

// Writes all of data, retrying short writes.
Status WriteAll(int fd, std::string_view data, const std::string& path_for_errors = "");
// Writes all of first and then all of second, together where the system
// takes both in one call.
Status WriteAll(int fd, std::string_view first, std::string_view second,
                const std::string& path_for_errors);

// ---------------------------------------------------------------------------
// Creating and replacing

// Creates a new file for writing with O_EXCL and O_NOFOLLOW and gives it
// exactly `perm` (the umask does not apply). An existing name fails with
// EEXIST (IsExist).
Result<Fd> CreateExclusive(const std::string& path, mode_t perm);
Result<Fd> CreateExclusiveAt(const Dir& dir, std::string_view name, mode_t perm);

// A temporary file beside its target, created exclusively. Its name is
// removed on destruction unless it was renamed over the target. Every step
// reports failures as OsError values.
class TempFile {
 public:
  // Creates `dir`/`pattern` with the last "*" in pattern replaced by a random
  // decimal number (appended when there is none), like Go's os.CreateTemp,
  // with permission bits `perm` exactly.
  static Result<TempFile> Create(const std::string& dir, std::string_view pattern,
                                 mode_t perm = 0600);
  // Create, after removing from dir the files of the same pattern that a
  // writer which was killed left there (RemoveStaleTempFiles).
  static Result<TempFile> CreateSweeping(const std::string& dir, std::string_view pattern,
                                         mode_t perm = 0600);
  // Removes from dir the stale files of the pattern (RemoveStaleTempFiles).
  static void SweepStale(const std::string& dir, std::string_view pattern);
  // Whether Create could have given this name for the pattern.
  static bool IsNameFor(std::string_view pattern, std::string_view name);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile();

  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }

  Status Write(std::string_view data);
  Status Chmod(mode_t perm);
  Status Sync();
  Status Close();
  // Renames the file over target (which it then is) and syncs the directory.
  Status RenameOver(const std::string& target);
  // RenameOver without the sync of the directory: for files whose loss in a
  // crash costs only a fetch again (downloads), never for state.
  Status RenameOverUnsynced(const std::string& target);
  // Hard-links the file as target; an existing target fails with EEXIST. The
  // temporary name is removed either way; the directory is synced on success.
  Status LinkAs(const std::string& target);
  // Removes the temporary name now.
  void Discard();

 private:
  TempFile(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Fd fd_;
  std::string path_;
  bool live_ = true;  // the temporary name still exists
};

// A temporary file that has not changed for this long is taken as one that a
// killed writer left behind.
inline constexpr base::Duration kStaleTempAge = std::chrono::hours(24);

// Removes the regular files directly in dir whose name `left_behind` accepts,
// that this user owns and that have not been modified for kStaleTempAge.
// Links, directories and other users' files are left alone. Failures are
// ignored: a sweep never fails the write it comes with.
void RemoveStaleTempFiles(const Dir& dir,
                          const std::function<bool(std::string_view name)>& left_behind);

struct WriteOptions {
  // Permission bits of the new file; 0600 when absent.
  std::optional<mode_t> perm;
  // Temporary name pattern; TempPatternFor(base name) when empty.
  std::string temp_pattern;
  // fsync the file before it is put in place.
  bool sync = true;
  // The directory of the temporary file when it is not to sit beside the
  // target (where ignore rules of the target's folder would see it); used
  // only when it is on the target's file system (TempDirFor). When it is
  // used, a failure to create the temporary there fails the write; when the
  // temporary cannot be moved from there because the target's folder is
  // another mount (EXDEV: a folder mounted into it), it is written beside
  // the target instead.
  std::string temp_dir;
};

// The temporary name pattern of a write of a file named base_name:
// "." + base_name + "." + kind + "-*", or, when the temporary would not fit
// in a file name of 255 bytes, with the name's first 64 bytes and 16
// hexadecimal digits of its SHA-256 in place of base_name, so every target
// has a short pattern of its own.
std::string TempPatternFor(std::string_view base_name, std::string_view kind = "tmp");

// preferred when it is a directory on the file system of target's directory
// (so that a rename or a link from it into that directory works), else
// target's directory.
std::string TempDirFor(const std::string& target, const std::string& preferred);

// Atomically replaces (or creates) path with data: a temporary file in the
// same directory (or opts.temp_dir) is written, synced, given its permission
// bits, closed, renamed over path, and the directory is synced. On any failure
// before the rename the temporary file is removed and path is untouched. Stale
// temporary files of the same pattern that killed writes left there (and
// beside path) are removed first.
Status ReplaceFile(const std::string& path, std::string_view data, const WriteOptions& opts = {});

// Creates path with data only when it does not exist: a temporary file is
// written and synced, then hard-linked as path. An existing path fails with an
// error for which IsExist is true and is never overwritten. The temporary file
// is always removed; stale ones are removed first, as by ReplaceFile.
Status CreateIfAbsent(const std::string& path, std::string_view data,
                      const WriteOptions& opts = {});

// Go's os.MkdirAll: creates path and missing parents with mode (the umask
// applies); an existing directory is fine, anything else in the way is an
// error (ENOTDIR).
Status MkdirAll(const std::string& path, mode_t mode);

// Removes a file or an empty directory, like os.Remove: a missing path is an
// error that IsNotExist recognises.
Status Remove(const std::string& path);
// Removes path and everything below it (links are removed, not followed);
// absence is fine.
Status RemoveAll(const std::string& path);

// ---------------------------------------------------------------------------
// Owner-only files and directories

inline constexpr mode_t kPrivateDirMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Creates path (and missing parents, each created 0700) and leaves the final
// directory at exactly 0700, whatever the umask. The final component must be
// a real directory, not a link to one.
Status EnsurePrivateDir(const std::string& path);
// Sets an existing directory handle's mode to 0700.
Status TightenDir(const Dir& dir);
// ReplaceFile with mode 0600.
Status WritePrivateFile(const std::string& path, std::string_view data);

// ---------------------------------------------------------------------------
// Exclusive lock files

// The payload of a lock that stayed busy until the deadline.
struct LockTimeoutError {
  std::string path;
  std::string Text() const { return "timed out waiting for lock " + path; }
};
bool IsLockTimeout(const base::Error& err);

struct LockOptions {
  // How long to keep trying; zero tries once.
  base::Duration timeout = std::chrono::seconds(5);
  // Pause between tries.
  base::Duration interval = std::chrono::milliseconds(20);
  // Mode of a lock file that has to be created.
  mode_t perm = 0600;
};

// An exclusive flock(2) on an open lock file, released on destruction. The
// lock file itself is kept.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept;
  ~FileLock();

  bool held() const { return fd_.valid(); }
  const std::string& path() const { return path_; }
  // Releases the lock and closes the file.
  Status Unlock();

 private:
  friend Result<std::optional<FileLock>> TryLock(const std::string&, mode_t);
  friend Result<FileLock> LockDescriptor(const base::Context&, Fd, std::string, const LockOptions&);
  FileLock(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Fd fd_;
  std::string path_;
};

// Opens (creating when missing) the lock file and tries LOCK_EX|LOCK_NB once:
// the lock, or nothing when another holder has it.
Result<std::optional<FileLock>> TryLock(const std::string& path, mode_t perm = 0600);

// Tries the lock every opts.interval until it is acquired, the timeout passes
// (a LockTimeoutError) or the context ends (its error, wrapped with the path).
Result<FileLock> Lock(const base::Context& ctx, const std::string& path,
                      const LockOptions& opts = {});

// The same on a descriptor that is already open, in any access mode (the
// lock then guards that very file even when its path is replaced); opts.perm
// is not used. The lock owns the descriptor.
Result<FileLock> LockDescriptor(const base::Context& ctx, Fd fd, std::string path,
                                const LockOptions& opts = {});

}  // namespace tamso::platform::fs
