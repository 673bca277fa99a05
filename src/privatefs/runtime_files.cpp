/*
 * Opens, rewrites, reads, tightens and removes private files through a handle on their parent
 * directory. Functions taking a plain path open the parent by its path as given and apply their
 * care to the last element. The managed ones take a privateRuntimePath, whose parent is reached by
 * the component-by-component walk of OpenDirectory or CreateDirectory. Both kinds open the file
 * through openThrough and write through writeAndClosePrivateFile. Directory handles are closed
 * before each function returns, and close errors are reported with the first failure or on their
 * own.
 */
#include "privatefs/runtime_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "base/gotext.h"
#include "privatefs/privatefs.h"

namespace tamso::privatefs {

namespace fs = platform::fs;

namespace {

// Go's errors.Join of a primary failure and a later one: both texts, one a
// line; the primary stays reachable.
base::Error joinErrors(const base::Error& primary, const base::Status& later) {
  if (later.ok()) return primary;
  return base::Error::WithCause(primary.text() + "\n" + later.error().text(), primary);
}

base::Status closeJoined(base::Status primary, fs::Fd& file) {
  // The file is closed whatever primary says. After a successful write, a close error becomes the
  // result, since some systems report a failed write only then.
  base::Status closed = file.Close();
  if (!primary.ok()) return joinErrors(primary.error(), closed);
  return closed;
}

struct splitPath {
  std::string dir;
  std::string name;
};

splitPath splitFull(const std::string& path) {
  std::filesystem::path p(path);
  std::string dir = p.parent_path().string();
  // A bare name such as "state" has an empty parent path, which must become "." to be opened as a
  // directory.
  return {dir.empty() ? "." : dir, p.filename().string()};
}

std::string trimTrailingSlashes(std::string_view s) {
  // The last character is kept, so "/" stays "/" and does not become empty.
  while (s.size() > 1 && s.back() == '/')
    s.remove_suffix(1);
  return std::string(s);
}

// Go's filepath.IsLocal on a "/"-separated path.
bool isLocal(std::string_view rel) {
  if (rel.empty() || rel.front() == '/') return false;
  // Only the normalized form counts: "a/../b" becomes "b" and passes, while "a/../../b" becomes
  // "../b" and fails.
  std::string clean = std::filesystem::path(std::string(rel)).lexically_normal().string();
  return clean != ".." && !clean.starts_with("../");
}

// Takes ownership of dir and closes it in every case; an open file does not depend on the handle
// it was opened through. If that close fails, the file is closed too and only the error is
// returned.
base::Result<fs::Fd> openThrough(fs::Dir dir, std::string_view name, int flags) {
  auto file = fs::OpenAt(dir, name, flags, fs::kPrivateFileMode);
  base::Status closed = dir.Close();
  if (!file.ok()) return joinErrors(file.error(), closed);
  if (!closed.ok()) {
    fs::Fd f = std::move(file).value();
    return joinErrors(closed.error(), f.Close());
  }
  return file;
}

}  // namespace

base::Result<fs::Fd> openPrivateRuntimeFile(const std::string& path, int flags) {
  splitPath parts = splitFull(path);
  fs::Dir dir = TAMSO_TRY(fs::OpenDir(parts.dir));
  return openThrough(std::move(dir), parts.name, flags);
}

base::Status writeAndClosePrivateFile(fs::Fd file, std::string_view data) {
  base::Status st;
  // The mode comes first, so that new data is never written while an existing file still has wider
  // permissions. Each step runs only if the one before it succeeded, but the file is closed
  // regardless.
  if (::fchmod(file.get(), fs::kPrivateFileMode) != 0) {
    st = fs::PathError("chmod", "", errno);
  } else if (::ftruncate(file.get(), 0) != 0) {
    st = fs::PathError("truncate", "", errno);
  } else {
    st = fs::WriteAll(file.get(), data);
  }
  return closeJoined(std::move(st), file);
}

base::Status writePrivateRuntimeFile(const std::string& path, std::string_view data) {
  // O_TRUNC is left out on purpose of order: the old content is cut only after the mode has been
  // set.
  fs::Fd file = TAMSO_TRY(openPrivateRuntimeFile(path, O_WRONLY | O_CREAT));
  return writeAndClosePrivateFile(std::move(file), data);
}

base::Result<bool> tightenExistingPrivateRuntimeFile(const std::string& path) {
  base::Error not_regular("private runtime path is not a regular file: " + path);
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the
  // regular-file check below then refuses.
  auto opened = openPrivateRuntimeFile(path, O_RDONLY | O_NONBLOCK);
  if (!opened.ok()) {
    if (fs::IsNotExist(opened.error())) return false;
    // ELOOP is how the open reports a link as the last element, so it gets the same message as
    // other non-regular files.
    if (fs::Errno(opened.error()) == ELOOP) return not_regular;
    return opened.error();
  }
  fs::Fd file = std::move(opened).value();
  // Type check and fchmod both use the open descriptor, so they apply to the same file even if the
  // name is replaced meanwhile.
  auto info = fs::FdStat(file.get(), path);
  if (!info.ok()) return joinErrors(info.error(), file.Close());
  if (!info->IsRegular()) return joinErrors(not_regular, file.Close());
  if (::fchmod(file.get(), fs::kPrivateFileMode) != 0) {
    return joinErrors(fs::PathError("chmod", path, errno), file.Close());
  }
  TAMSO_TRY(file.Close());
  return true;
}

std::string privateRuntimePath::String() const {
  // Joins without checking: with an absolute relativePath, the path operator drops the root and
  // gives relativePath alone. Only openOrCreateDirectory validates.
  return (std::filesystem::path(trustedRoot) / relativePath).string();
}

std::string privateRuntimePath::fileName() const {
  // Trailing slashes go first, so "cache/run.json/" gives "run.json" and not an empty name.
  std::string rel = trimTrailingSlashes(relativePath);
  size_t slash = rel.rfind('/');
  return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

base::Result<fs::Dir> privateRuntimePath::openOrCreateDirectory(bool create) const {
  std::string name = fileName();
  if (!isLocal(relativePath) || name == "." || name.empty()) {
    return base::Error("open managed runtime file: invalid relative path " +
                       base::Quote(relativePath));
  }
  std::string rel = trimTrailingSlashes(relativePath);
  // Normalizing removes inner ".." elements, which the directory walk would refuse: "a/../b" has
  // the parent "a/..", which becomes ".". A bare file name has an empty parent and also uses ".",
  // the root itself.
  std::string dir = std::filesystem::path(rel).parent_path().lexically_normal().string();
  if (dir.empty()) dir = ".";
  return create ? privatefs::CreateDirectory(trustedRoot, dir)
                : privatefs::OpenDirectory(trustedRoot, dir);
}

base::Result<fs::Fd> openOrCreateManagedRuntimeFile(const privateRuntimePath& path, int flags) {
  // Without O_CREAT, a missing directory gives an error and is not created as a side effect of
  // reading.
  fs::Dir dir = TAMSO_TRY(path.openOrCreateDirectory((flags & O_CREAT) != 0));
  return openThrough(std::move(dir), path.fileName(), flags);
}

base::Result<std::string> readManagedRuntimeFile(const privateRuntimePath& path) {
  fs::Dir dir = TAMSO_TRY(path.openOrCreateDirectory(false));
  auto data = fs::ReadFileAt(dir, path.fileName());
  base::Status closed = dir.Close();
  if (!data.ok()) return joinErrors(data.error(), closed);
  // The data is returned only if the directory handle also closed without error.
  TAMSO_TRY(closed);
  return data;
}

base::Status writeManagedRuntimeFile(const privateRuntimePath& path, std::string_view data) {
  fs::Fd file = TAMSO_TRY(openOrCreateManagedRuntimeFile(path, O_WRONLY | O_CREAT));
  return writeAndClosePrivateFile(std::move(file), data);
}

base::Status removeManagedRuntimeFile(const privateRuntimePath& path) {
  fs::Dir dir = TAMSO_TRY(path.openOrCreateDirectory(false));
  std::string name = path.fileName();
  base::Status st;
  // Flag 0 makes unlinkat remove a file or the link itself, not a link's target or a directory.
  // errno is stored before dir.Close() can change it, and a missing file is reported as an error.
  if (::unlinkat(dir.fd(), name.c_str(), 0) != 0)
    st = fs::PathError("remove", dir.Join(name), errno);
  base::Status closed = dir.Close();
  if (!st.ok()) return joinErrors(st.error(), closed);
  return closed;
}

}  // namespace tamso::privatefs
