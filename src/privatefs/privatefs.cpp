/*
 * Walks a relative path one component at a time, holding an open handle on the directory reached
 * so far and opening the next one through it. Each component is inspected, created if asked,
 * opened, and then compared with what was inspected; only after that is the previous handle
 * closed. With creation, the last directory is finally set to 0700. A failure on the way closes
 * the handles opened here and adds any close error to the first one. The four public functions
 * differ only in where the walk starts and whether it may create.
 */
#include "privatefs/privatefs.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include "base/gotext.h"
#include "privatefs/hooks.h"

namespace tamso::privatefs {

namespace fs = platform::fs;
using base::Error;
using base::Result;
using base::Status;

namespace detail {
namespace {

// Guards the function that Hook() returns; both the setter and RunHook take it before touching
// that function.
std::mutex hook_mu;
std::function<void(std::string_view)>& Hook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

void RunHook(std::string_view component) {
  std::function<void(std::string_view)> hook;
  {
    // The hook is copied under the lock but called after its release, so a hook may itself call
    // SetAfterInspectHook without deadlocking on this non-recursive mutex.
    std::lock_guard lock(hook_mu);
    hook = Hook();
  }
  if (hook) hook(component);
}

}  // namespace

// Replaces the hook for the whole process; an empty function turns it off, because RunHook tests
// for that before calling.
void SetAfterInspectHook(std::function<void(std::string_view)> hook) {
  std::lock_guard lock(hook_mu);
  Hook() = std::move(hook);
}

}  // namespace detail

namespace {

// Two failures that happened together: both texts on separate lines; the
// first stays reachable by kind.
Error Join(const Error& first, const Status& second) {
  if (second.ok()) return first;
  return Error::WithCause(first.text() + "\n" + second.error().text(), first);
}

// Go's filepath.IsLocal for "/"-separated paths.
bool IsLocal(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  // Clean the path lexically and see whether it climbs out.
  std::vector<std::string_view> stack;
  size_t start = 0;
  // The bound is inclusive so that a trailing slash still yields a last, empty part: for "a/",
  // start becomes 2, which equals the size.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view part = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") {
      // Fails at the first step that climbs above the start, even if later parts would lead back
      // down, as in "../a/b".
      if (stack.empty()) return false;
      stack.pop_back();
    } else if (!part.empty() && part != ".") {
      stack.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

// Keeps empty, "." and ".." parts as they are: "a//b" gives "a", "" and "b". The caller skips or
// refuses them.
std::vector<std::string> Split(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    parts.emplace_back(path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

Result<fs::Dir> OpenVerifiedDirectory(const fs::Dir& current, const std::string& name,
                                      const fs::FileInfo& inspected) {
  fs::Dir next = TAMSO_TRY(fs::OpenDirAt(current, name));
  Result<fs::FileInfo> opened = fs::DirStat(next);
  if (!opened.ok()) {
    Error err = opened.error();
    return Join(err, next.Close());
  }
  // The name may have been given to another directory between inspection and opening, so the
  // identity is taken from the open handle and not from a second lookup by name.
  if (!opened->SameFile(inspected)) {
    Error err(fmt::format(
        "open managed directory {}: component {} changed while opening; retry the operation",
        current.path(), base::Quote(name)));
    return Join(err, next.Close());
  }
  return next;
}

Result<fs::Dir> OpenOrCreateDirectoryComponent(const fs::Dir& current, const std::string& name,
                                               bool create) {
  Result<fs::FileInfo> info = fs::StatAt(current, name);
  if (!info.ok() && create && fs::IsNotExist(info.error())) {
    Status made = fs::MkdirAt(current, name, 0700);
    // "Already exists" is no failure here: another process may have created the component since
    // the first look. The second StatAt then decides whether what is there can be used.
    if (!made.ok() && !fs::IsExist(made.error())) return std::move(made).error();
    info = fs::StatAt(current, name);
  }
  if (!info.ok()) return std::move(info).error();
  if (info->IsDir()) {
    // The hook must run between the inspection and the opening, since that is the interval
    // OpenVerifiedDirectory checks.
    detail::RunHook(name);
    return OpenVerifiedDirectory(current, name, *info);
  }
  return Error(
      fmt::format("open managed directory {}: replace the symlink or non-directory component {} "
                  "with a real directory",
                  current.path(), base::Quote(name)));
}

// Takes ownership of dir: it is handed back on success and closed on each failure path.
Result<fs::Dir> TightenDirectory(fs::Dir dir, const fs::FileInfo& inspected) {
  // Opening "." through the handle gives a descriptor for fchmod without looking the directory up
  // by its path again.
  Result<fs::Fd> self = fs::OpenAt(dir, ".", O_RDONLY);
  if (!self.ok()) {
    Error err = self.error();
    return Join(err, dir.Close());
  }
  std::optional<Error> failure;
  Result<fs::FileInfo> info = fs::FdStat(self->get(), dir.path());
  if (!info.ok()) {
    failure = info.error();
  } else if (!info->SameFile(inspected)) {
    failure = Error(fmt::format(
        "secure private directory {}: directory changed while opening; retry the operation",
        dir.path()));
  } else if (::fchmod(self->get(), 0700) != 0) {
    failure = fs::PathError("chmod", dir.path(), errno);
  }
  Status closed = self->Close();
  // A failed close counts as a failure too, so the directory is not returned even if its mode was
  // already changed.
  if (!closed.ok()) failure = failure ? Join(*failure, closed) : closed.error();
  if (failure) return Join(*failure, dir.Close());
  return dir;
}

Result<fs::Dir> OpenOrCreateDirectoryInRoot(const fs::Dir& parent, std::string_view rel,
                                            bool create) {
  if (!IsLocal(rel)) {
    return Error(
        fmt::format("open managed directory {}: use a relative path within the trusted root",
                    base::Quote(rel)));
  }
  std::vector<std::string> parts = Split(rel);
  // IsLocal lets "a/../b" through because it stays inside the root, but walking it would need a
  // step upwards, so a ".." in any position is refused here.
  for (const auto& p : parts) {
    if (p == "..") {
      return Error(fmt::format("open managed directory {}: parent traversal is not allowed",
                               base::Quote(rel)));
    }
  }
  // The walk closes each handle it leaves, so it starts from a handle of its own; otherwise the
  // first step would close the caller's parent.
  fs::Dir current = TAMSO_TRY(fs::ReopenDir(parent));
  bool names_parent = true;
  for (const auto& name : parts) {
    if (name.empty() || name == ".") continue;
    names_parent = false;
    // The next directory is opened while current is still open, because the lookup goes through
    // it. For "run-cache/abc", run-cache is closed only once abc is open.
    Result<fs::Dir> next = OpenOrCreateDirectoryComponent(current, name, create);
    Status closed = current.Close();
    if (!next.ok()) return Join(next.error(), closed);
    if (!closed.ok()) {
      Error err = closed.error();
      return Join(err, next->Close());
    }
    current = std::move(next).value();
  }
  // Only the last directory is tightened; existing ones on the way keep their modes. If the parts
  // were all empty or ".", the result is the parent itself and its mode stays as it is.
  if (!create || names_parent) return current;
  Result<fs::FileInfo> info = fs::DirStat(current);
  if (!info.ok()) {
    Error err = info.error();
    return Join(err, current.Close());
  }
  return TightenDirectory(std::move(current), *info);
}

Result<fs::Dir> OpenOrCreateDirectory(const std::string& root, std::string_view rel, bool create) {
  fs::Dir root_dir = TAMSO_TRY(fs::OpenDir(root));
  Result<fs::Dir> dir = OpenOrCreateDirectoryInRoot(root_dir, rel, create);
  // The result holds its own handle, so the root's can be closed whether or not the walk
  // succeeded.
  Status closed = root_dir.Close();
  if (!dir.ok()) return Join(dir.error(), closed);
  if (!closed.ok()) {
    Error err = closed.error();
    return Join(err, dir->Close());
  }
  return dir;
}

}  // namespace

Result<fs::Dir> OpenDirectory(const std::string& root, std::string_view rel) {
  return OpenOrCreateDirectory(root, rel, false);
}

Result<fs::Dir> CreateDirectory(const std::string& root, std::string_view rel) {
  return OpenOrCreateDirectory(root, rel, true);
}

Result<fs::Dir> OpenDirectoryInRoot(const fs::Dir& parent, std::string_view rel) {
  return OpenOrCreateDirectoryInRoot(parent, rel, false);
}

Result<fs::Dir> CreateDirectoryInRoot(const fs::Dir& parent, std::string_view rel) {
  return OpenOrCreateDirectoryInRoot(parent, rel, true);
}

}  // namespace tamso::privatefs
