// The twelve agent skill packages the program carries: a read-only tree of
// Markdown and YAML files, compiled in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::skills {

// One file of a package.
struct File {
  std::string Path;  // inside the package, "/"-separated: "agents/openai.yaml"
  std::string Content;
  unsigned Mode = 0644;  // 0755 below "scripts/", else 0644
};

// The files of the package named exactly `name`, sorted by Path in byte
// order. Fails with "unknown skill package %q" for another name.
base::Result<std::vector<File>> Files(std::string_view name);

// The SKILL.md texts, in catalogue order.
extern const std::string_view TamsoCLIContent;
extern const std::string_view TamsoCLICreateContent;
extern const std::string_view TamsoCLIAnalyzeContent;
extern const std::string_view TamsoCLIOptimizeContent;
extern const std::string_view TamsoCLIDevLoopContent;
extern const std::string_view TamsoCLITovraContent;
extern const std::string_view TamsoCLITovraReviewContent;
extern const std::string_view TamsoCLIAuthBypassContent;
extern const std::string_view TamsoMCPContent;
extern const std::string_view TamsoMCPCreateContent;
extern const std::string_view TamsoMCPAnalyzeContent;
extern const std::string_view TamsoMCPDevLoopContent;

}  // namespace tamso::skills
