/*
 * Turns a configured output path or glob into one existing artifact and classifies artifacts by
 * their names. A path is first tried as a literal name and expanded as a glob only when nothing
 * exists there; the newest match then wins. The glob recurses on the directory part until it has
 * no wildcards, then lists directories on the way back out.
 */
#include "build/artifact.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/glob.h"
#include "base/text.h"
#include "build/archive_safety.h"

namespace tamso::build {

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool HasMeta(std::string_view s) {
  return s.find_first_of("*?[\\") != std::string_view::npos;
}

std::pair<std::string, std::string> SplitLast(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string CleanDir(std::string dir) {
  if (dir.empty()) return ".";
  return cleanArchivePath(dir);
}

// The names in dir matching pattern, in lexical order, joined to dir.
base::Status GlobIn(const std::string& dir, const std::string& pattern,
                    std::vector<std::string>& out) {
  struct stat st {};
  // A missing or unreadable directory counts as no match, not as an error.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    bool matched = TAMSO_TRY(base::glob::Match(pattern, n));
    if (matched) out.push_back(dir == "/" ? "/" + n : (dir == "." ? n : dir + "/" + n));
  }
  return {};
}

// filepath.Glob: matches in lexical order; a malformed pattern fails.
base::Result<std::vector<std::string>> Glob(const std::string& pattern) {
  // Done before any directory is read, so a pattern the matcher rejects fails even where no entry
  // would be compared with it.
  TAMSO_TRY(base::glob::Match(pattern, ""));
  std::vector<std::string> out;
  if (!HasMeta(pattern)) {
    struct stat st {};
    if (::lstat(pattern.c_str(), &st) == 0) out.push_back(pattern);
    return out;
  }
  auto [dir_part, file] = SplitLast(pattern);
  std::string dir = CleanDir(dir_part);
  if (!HasMeta(dir)) {
    TAMSO_TRY(GlobIn(dir, file, out));
    return out;
  }
  // Recursing on an unchanged pattern would never end.
  if (dir == pattern) return base::glob::ErrBadPattern();
  auto dirs = TAMSO_TRY(Glob(dir));
  for (const auto& d : dirs)
    TAMSO_TRY(GlobIn(d, file, out));
  return out;
}

}  // namespace

base::Result<std::string> ResolveArtifactPath(const std::string& workDir,
                                              const std::string& outputPath) {
  if (!outputPath.empty() && outputPath.front() == '/') {
    if (Exists(outputPath)) return outputPath;
    auto matches = Glob(outputPath);
    // Here a malformed pattern is reported as not found; the relative branch below reports it
    // separately.
    if (!matches.ok() || matches->empty()) return base::Error("artifact not found: " + outputPath);
    return getMostRecentFile(*matches);
  }
  std::string joined = cleanArchivePath(workDir + "/" + outputPath);
  if (Exists(joined)) return joined;
  auto matches = Glob(joined);
  if (!matches.ok()) return base::Error::Wrap("invalid glob pattern", matches.error());
  if (matches->empty()) return base::Error("artifact not found: " + outputPath);
  return getMostRecentFile(*matches);
}

base::Result<std::string> getMostRecentFile(const std::vector<std::string>& paths) {
  if (paths.empty()) return base::Error("no files provided");
  const std::string* best = nullptr;
  int64_t best_time = 0;
  for (const auto& p : paths) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) continue;
    int64_t t = static_cast<int64_t>(st.st_mtim.tv_sec);
    // The strict comparison keeps the earlier path on a tie: times 100, 200, 200 pick the second.
    // Paths that cannot be read are passed over, and if none is picked the first path is returned.
    if (t > best_time) {
      best_time = t;
      best = &p;
    }
  }
  return best ? *best : paths.front();
}

std::string PlatformFromFilePath(const std::string& path) {
  const std::string lower = base::text::ToLower(path);
  for (const char* s : {".apk", ".aab"}) {
    if (std::string_view(lower).ends_with(s)) return "android";
  }
  // ".gz" also covers ".tar.gz", but "app.tgz" does not end in ".gz" and needs its own entry.
  for (const char* s : {".ipa", ".app", ".app.zip", ".gz", ".tgz"}) {
    if (std::string_view(lower).ends_with(s)) return "ios";
  }
  return "";
}

bool IsTarGz(const std::string& path) {
  const std::string lower = base::text::ToLower(path);
  return std::string_view(lower).ends_with(".gz") || std::string_view(lower).ends_with(".tgz");
}

bool IsAppBundle(const std::string& path) {
  // Unlike the checks above, this one is case-sensitive, and a trailing slash makes it fail.
  if (!std::string_view(path).ends_with(".app")) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace tamso::build
