/*
 * Keeps artifact bytes on disk as root/task/file, reached through directory handles opened one
 * level at a time. Reading and writing both start with runCachePath as a gate, then
 * openOrCreateRunCacheDirectory, then the task directory. Only the write path creates directories,
 * and it also sweeps leftover temporary files. Failures go no further than this code: a read
 * becomes a miss and a write is dropped.
 */
#include "runinspect/run_cache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "base/encoding.h"
#include "platform/fs/home.h"
#include "privatefs/privatefs.h"
#include "runinspect/report.h"

namespace tamso::runinspect {

namespace fs = platform::fs;

// The names become path parts below the root, so a task id such as "../x" would otherwise lead out
// of it.
bool isSingleCachePathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.front() == '/') return false;
  // The length 3 is needed to include the NUL; without it the set would end after the backslash.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<std::string> runCachePath(std::string_view cache_root, std::string_view task_id,
                                        std::string_view file_name) {
  if (cache_root.empty() || !isSingleCachePathComponent(task_id) ||
      !isSingleCachePathComponent(file_name)) {
    return std::nullopt;
  }
  return std::string(task_id) + "/" + std::string(file_name);
}

namespace {

// Lets two spellings of one directory compare equal: "/a/b/../c/" becomes "/a/c". It works on the
// text alone and does not follow symbolic links. A lone "/" is kept.
std::string cleanPath(std::string_view path) {
  std::string clean = std::filesystem::path(std::string(path)).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/')
    clean.pop_back();
  return clean.empty() ? "." : clean;
}

// The name writeRunCacheFile writes an entry through: "." + the entry's
// name + ".tmp-" + lower-case hex digits.
bool isRunCacheTempName(std::string_view name) {
  constexpr std::string_view kTag = ".tmp-";
  // The tag must start at index 2 or later, leaving at least one character for the entry's name.
  // ".a.tmp-0f" has it at 2 and matches; "..tmp-0f" has it at 1 and does not.
  const size_t tag = name.rfind(kTag);
  if (name.empty() || name.front() != '.' || tag == std::string_view::npos || tag < 2) {
    return false;
  }
  std::string_view hex = name.substr(tag + kTag.size());
  return !hex.empty() && std::all_of(hex.begin(), hex.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// Removes what killed writers left in the task directories below the root.
void sweepRunCache(const fs::Dir& root) {
  auto tasks = fs::ReadDirNames(root);
  if (!tasks.ok()) return;
  for (const std::string& task : *tasks) {
    auto task_dir = fs::OpenDirAt(root, task);
    if (task_dir.ok()) fs::RemoveStaleTempFiles(*task_dir, isRunCacheTempName);
  }
}

}  // namespace

base::Result<fs::Dir> openOrCreateRunCacheDirectory(std::string_view cache_root, bool create) {
  std::string root = cleanPath(cache_root);
  std::string trusted;
  std::string rel;
  std::string fallback = DefaultCacheDir();
  // The default root is opened from the home directory, so ".tamso" may be missing too. For
  // another root just the last component is split off: "/data/x/cache" gives "/data/x" and
  // "cache".
  if (!fallback.empty() && root == cleanPath(fallback)) {
    trusted = TAMSO_TRY(platform::fs::HomeDirectory());
    rel = ".tamso/run-cache";
  } else {
    std::filesystem::path p(root);
    trusted = p.has_parent_path() ? p.parent_path().string() : ".";
    if (trusted.empty()) trusted = ".";
    rel = p.filename().string();
  }
  return create ? privatefs::CreateDirectory(trusted, rel) : privatefs::OpenDirectory(trusted, rel);
}

std::optional<std::string> readRunCacheFile(std::string_view cache_root, std::string_view task_id,
                                            std::string_view file_name) {
  if (!runCachePath(cache_root, task_id, file_name)) return std::nullopt;
  auto root = openOrCreateRunCacheDirectory(cache_root, false);
  if (!root.ok()) return std::nullopt;
  auto task_dir = privatefs::OpenDirectoryInRoot(*root, task_id);
  if (!task_dir.ok()) return std::nullopt;
  auto bytes = fs::ReadFileAt(*task_dir, file_name);
  if (!bytes.ok()) return std::nullopt;
  return std::move(bytes).value();
}

void writeRunCacheFile(std::string_view cache_root, std::string_view task_id,
                       std::string_view file_name, std::string_view bytes) {
  if (!runCachePath(cache_root, task_id, file_name)) return;
  auto root = openOrCreateRunCacheDirectory(cache_root, true);
  if (!root.ok()) return;
  sweepRunCache(*root);
  auto task_dir = privatefs::CreateDirectoryInRoot(*root, task_id);
  if (!task_dir.ok()) return;
  // The entry appears whole or not at all: the bytes go to a fresh name in
  // the task directory, which is renamed over the entry once complete.
  std::string temp = "." + std::string(file_name) + ".tmp-" + base::RandomHex(8);
  auto fd = fs::CreateExclusiveAt(*task_dir, temp, fs::kPrivateFileMode);
  if (!fd.ok()) return;
  // The mode given at creation is reduced by the umask, so fchmod sets it exactly. Close is part
  // of the test because it can report a failed write.
  bool written = ::fchmod(fd->get(), fs::kPrivateFileMode) == 0 &&
                 fs::WriteAll(fd->get(), bytes).ok() && fd->Close().ok();
  // Both names are relative to the same open directory, so the rename stays inside it even if its
  // path changes meanwhile.
  if (written && ::renameat(task_dir->fd(), temp.c_str(), task_dir->fd(),
                            std::string(file_name).c_str()) == 0) {
    return;
  }
  ::unlinkat(task_dir->fd(), temp.c_str(), 0);
}

}  // namespace tamso::runinspect
