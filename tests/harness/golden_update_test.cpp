// The golden-file tests share one switch: every variable of the tree named
// like one (in the tests, the scripts and the documents) is the one that
// golden_update.h reads.
#include "support/golden_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/tree_paths.h"

namespace tamso::harness {
namespace {

namespace fs = std::filesystem;

// The names like TAMSO_..._GOLDEN_... in text.
std::vector<std::string> GoldenNames(const std::string& text) {
  auto name_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  std::vector<std::string> names;
  for (size_t at = text.find("GOLDEN"); at != std::string::npos; at = text.find("GOLDEN", at + 6)) {
    size_t from = at, to = at + 6;
    while (from > 0 && name_char(text[from - 1]))
      --from;
    while (to < text.size() && name_char(text[to]))
      ++to;
    const std::string name = text.substr(from, to - from);
    if (name.starts_with("TAMSO_")) names.push_back(name);
  }
  return names;
}

TEST(GoldenUpdate, EveryGoldenTestAndDocumentNamesTheOneSwitch) {
  const fs::path root = SourceDir();
  std::set<std::string> found;
  size_t read = 0;
  auto scan = [&](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ++read;
    for (const std::string& name : GoldenNames(text.str())) {
      found.insert(name + " in " + fs::relative(file, root).string());
      EXPECT_EQ(name, kUpdateGoldenVariable) << fs::relative(file, root);
    }
  };
  for (const char* dir : {"tests", "scripts", "docs", "fuzz", "bench"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      const std::string path = entry.path().string();
      if (!entry.is_regular_file() || path.find("/node_modules/") != std::string::npos) continue;
      scan(entry.path());
    }
  }
  scan(root / "README.md");
  EXPECT_GT(read, 1u);
  // The README and the golden tests name it.
  EXPECT_TRUE(found.count(std::string(kUpdateGoldenVariable) + " in README.md"));
  EXPECT_TRUE(found.count(std::string(kUpdateGoldenVariable) + " in tests/mcp/catalogue_test.cpp"));
}

}  // namespace
}  // namespace tamso::harness
