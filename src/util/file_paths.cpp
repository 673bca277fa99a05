/*
 * Works on paths as text, with Clean giving the normal form that Join, Dir, Rel and Abs build on.
 * Only EvalSymlinks, and Abs for a relative path, ask the system; the rest neither need the path
 * to exist nor notice symbolic links.
 */
#include "util/file_paths.h"

#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "platform/fs/fs.h"

namespace tamso::util::paths {

namespace {

// Empty elements are skipped, so "/a//b/" gives "a" and "b" and the caller must remember the root
// itself. The views point into path, which must outlive them.
std::vector<std::string_view> Split(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

}  // namespace

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> kept;
  size_t climbs = 0;  // leading ".." elements of a relative path
  for (std::string_view elem : Split(path)) {
    if (elem == ".") continue;
    if (elem == "..") {
      // More elements than climbs means the last one is a name that ".." can cancel. "a/../../b"
      // drops "a", keeps the second ".." and gives "../b"; "/../a" gives "/a".
      if (kept.size() > climbs) {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(elem);
        ++climbs;
      }
      continue;
    }
    kept.push_back(elem);
  }
  std::string out = (rooted ? "/" : "") + base::text::Join(kept, "/");
  return out.empty() ? "." : out;
}

// An absolute element does not start over: "a" and "/b" give "a/b".
std::string Join(std::initializer_list<std::string_view> elems) {
  std::string joined;
  bool any = false;
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    if (any) joined += '/';
    joined += e;
    any = true;
  }
  return any ? Clean(joined) : "";
}

bool IsAbs(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string Dir(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash stays in the part cleaned, so that "/a" gives "/" and not ".".
  return Clean(path.substr(0, slash + 1));
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

base::Result<std::string> Rel(std::string_view base, std::string_view target) {
  std::string b = Clean(base), t = Clean(target);
  if (b == t) return std::string(".");
  // Split would take "." for a directory to climb out of; an empty base has no elements.
  if (b == ".") b.clear();
  if (IsAbs(b) != IsAbs(t)) {
    return base::Error("Rel: can't make " + std::string(target) + " relative to " +
                       std::string(base));
  }
  std::vector<std::string_view> be = Split(b), te = Split(t);
  size_t common = 0;
  while (common < be.size() && common < te.size() && be[common] == te[common])
    ++common;
  std::string out;
  for (size_t i = common; i < be.size(); ++i) {
    // The name of the directory a ".." left is unknown, so no text can lead back into it: base
    // "../x" with target "y" fails.
    if (be[i] == "..") {
      return base::Error("Rel: can't make " + std::string(target) + " relative to " +
                         std::string(base));
    }
    if (!out.empty()) out += '/';
    // One step up for each base element past the common part: from "/a/b/c" to "/a/d" gives
    // "../../d".
    out += "..";
  }
  for (size_t i = common; i < te.size(); ++i) {
    if (!out.empty()) out += '/';
    out += te[i];
  }
  return out.empty() ? std::string(".") : out;
}

base::Result<std::string> Abs(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return platform::fs::PathError("getwd", "", ec.value());
  return Join({cwd.string(), path});
}

base::Result<std::string> EvalSymlinks(const std::string& path) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  if (ec) return platform::fs::PathError("lstat", path, ec.value());
  return resolved.string();
}

size_t ComponentCount(std::string_view rel) {
  // Split would count "." as one element.
  if (rel == ".") return 0;
  return Split(rel).size();
}

}  // namespace tamso::util::paths
