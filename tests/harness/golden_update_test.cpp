// The golden-file tests share one switch: every variable of the tree named
// like one (in the tests, the scripts and the documents) is the one that
// golden_update.h reads.
#include "support/golden_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/tree_paths.h"

namespace tamso::harness {
namespace {

namespace fs = std::filesystem;

TEST(GoldenUpdate, EveryGoldenTestAndDocumentNamesTheOneSwitch) {
  const fs::path root = SourceDir();
  const std::regex name("TAMSO_[A-Z0-9_]*GOLDEN[A-Z0-9_]*");
  std::set<std::string> found;
  size_t readers = 0;
  auto scan = [&](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    for (std::sregex_iterator it(body.begin(), body.end(), name), end; it != end; ++it) {
      found.insert(it->str() + " in " + fs::relative(file, root).string());
      if (it->str() != kUpdateGoldenVariable) {
        ADD_FAILURE() << fs::relative(file, root) << " names " << it->str() << ", not "
                      << kUpdateGoldenVariable;
      }
    }
  };
  for (const char* dir : {"tests", "scripts", "docs", "fuzz", "bench"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      const std::string path = entry.path().string();
      if (!entry.is_regular_file() || path.find("/node_modules/") != std::string::npos) continue;
      scan(entry.path());
      ++readers;
    }
  }
  scan(root / "README.md");
  EXPECT_GT(readers, 0u);
  // The README and the golden tests name it.
  EXPECT_TRUE(found.count(std::string(kUpdateGoldenVariable) + " in README.md"));
}

}  // namespace
}  // namespace tamso::harness
