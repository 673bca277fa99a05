#include "util/filename.h"

#include "base/gotext.h"
#include "base/text.h"
#include "util/file_paths.h"

namespace tamso::util {

namespace {

bool Kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string SanitizeForFilename(std::string_view name) {
  std::string lowered = base::text::ToLower(name);
  std::string kept;
  for (char c : lowered) {
    if (c == ' ') c = '-';
    if (!Kept(c)) continue;
    // A run of "-" becomes one.
    if (c == '-' && !kept.empty() && kept.back() == '-') continue;
    kept += c;
  }
  size_t first = kept.find_first_not_of('-');
  if (first == std::string::npos) return "";
  size_t last = kept.find_last_not_of('-');
  return kept.substr(first, last - first + 1);
}

base::Result<std::string> SafeTestPath(const std::string& tests_dir, std::string_view alias) {
  std::string sanitized = SanitizeForFilename(alias);
  if (sanitized.empty()) {
    return base::Error("test alias " + base::Quote(alias) + " is empty after sanitization");
  }
  std::string joined = paths::Join({tests_dir, sanitized + ".yaml"});
  auto abs_dir = paths::Abs(tests_dir);
  if (!abs_dir.ok()) return base::Error::Wrap("cannot resolve tests directory", abs_dir.error());
  auto abs_path = paths::Abs(joined);
  if (!abs_path.ok()) return base::Error::Wrap("cannot resolve test path", abs_path.error());
  if (!abs_path->starts_with(*abs_dir + "/")) {
    return base::Error("test alias " + base::Quote(alias) +
                       " resolves outside the tests directory");
  }
  return joined;
}

}  // namespace tamso::util
