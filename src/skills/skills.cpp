#include "skills/skills.h"

#include <algorithm>

#include "base/gotext.h"
#include "skills/embedded.h"

namespace tamso::skills {

namespace {

constexpr std::string_view kPackageNames[] = {
    "tamso-cli",          "tamso-cli-create", "tamso-cli-analyze",      "tamso-cli-optimize-tests",
    "tamso-cli-dev-loop", "tamso-cli-tovra",  "tamso-cli-tovra-review", "tamso-cli-auth-bypass",
    "tamso-mcp",          "tamso-mcp-create", "tamso-mcp-analyze",      "tamso-mcp-dev-loop",
};

unsigned skillFileMode(std::string_view path) {
  return path.size() >= 8 && path.starts_with("scripts/") ? 0755 : 0644;
}

}  // namespace

base::Result<std::vector<File>> Files(std::string_view name) {
  if (std::find(std::begin(kPackageNames), std::end(kPackageNames), name) ==
      std::end(kPackageNames)) {
    return base::Error("unknown skill package " + base::Quote(name));
  }
  std::string prefix = std::string(name) + "/";
  std::vector<File> files;
  for (size_t i = 0; i < kEmbeddedFileCount; ++i) {
    const EmbeddedFile& f = kEmbeddedFiles[i];
    if (!f.path.starts_with(prefix)) continue;
    std::string path(f.path.substr(prefix.size()));
    unsigned mode = skillFileMode(path);
    files.push_back(File{.Path = std::move(path), .Content = std::string(f.content), .Mode = mode});
  }
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.Path < b.Path; });
  return files;
}

}  // namespace tamso::skills
