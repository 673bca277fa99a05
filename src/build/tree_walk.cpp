/*
 * Visits a path, then, if it is a directory, its sorted entries recursively, stopping at the first
 * error. Each directory is listed completely and closed before its children are visited, so depth
 * does not add open directory handles.
 */
#include "build/tree_walk.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/fs/fs.h"

namespace tamso::build {

namespace {

base::Result<std::vector<std::string>> ListWalkedNames(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return platform::fs::PathError("open", dir, errno);
  std::vector<std::string> names;
  // A null from readdir means either the end or a failure, told apart only by errno, so it is
  // cleared before every call.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (n != "." && n != "..") names.emplace_back(n);
    errno = 0;
  }
  // Saved first because closedir may change errno.
  int err = errno;
  ::closedir(d);
  if (err != 0) return platform::fs::PathError("readdirent", dir, err);
  std::sort(names.begin(), names.end());
  return names;
}

base::Status Walk(const std::string& path, const struct stat& st,
                  const std::function<base::Status(const std::string&, const struct stat&)>& fn) {
  // fn runs before the directory is listed, so entries it adds or removes there affect the walk.
  TAMSO_TRY(fn(path, st));
  if (!S_ISDIR(st.st_mode)) return {};
  auto names = TAMSO_TRY(ListWalkedNames(path));
  for (const auto& name : names) {
    std::string child = path == "/" ? "/" + name : path + "/" + name;
    struct stat cst {};
    if (::lstat(child.c_str(), &cst) != 0) return platform::fs::PathError("lstat", child, errno);
    TAMSO_TRY(Walk(child, cst, fn));
  }
  return {};
}

}  // namespace

base::Status walkTree(
    const std::string& root,
    const std::function<base::Status(const std::string&, const struct stat&)>& fn) {
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) return platform::fs::PathError("lstat", root, errno);
  return Walk(root, st, fn);
}

}  // namespace tamso::build
