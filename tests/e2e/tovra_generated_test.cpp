// The graph documents of a large generated app graph through the binary:
// every JSON and text form is held to the SHA-256 digest of the copy it was
// checked against, so that a faster reader or writer changes no byte.
//
// TAMSO_UPDATE_GOLDEN=1 rewrites the digests from the program's output.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "support/fake_builds.h"
#include "support/fake_service.h"
#include "support/fake_tovra.h"
#include "support/golden_update.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/tree_paths.h"

namespace tamso::harness {
namespace {

// Builds one large app graph, prints it through several tovra commands and compares the SHA-256
// digest of each output with a stored list. The graph is set up once per test from the two sizes
// below, so changing either size, the generator or the output format changes the digests. In
// update mode the same loop gathers fresh digests and writes the list at the end instead of
// comparing.
constexpr size_t kScreens = 2000;
constexpr size_t kEdges = 8000;

std::string DigestPath() {
  return harness::SourceDir() + "/tests/e2e/fixtures/tovra/generated.sha256";
}

// "<digest>  <name>" lines.
std::map<std::string, std::string> ReadDigests() {
  // Reading by whitespace means a name must not contain a space. If the file cannot be opened the
  // map stays empty, and the lookup for a case then fails with the path in its message.
  std::map<std::string, std::string> out;
  std::ifstream in(DigestPath());
  std::string digest, name;
  while (in >> digest >> name)
    out[name] = digest;
  return out;
}

class TovraGeneratedTest : public TamsoTest {
 protected:
  TovraGeneratedTest() : builds_(svc_), tovra_(svc_, kKey) {
    app_id_ = builds_.AddApp("Generated Shop", "Android");
    // The graph is stored under the app's id, so the app has to be added first. With 2000 screens
    // and 8000 edges, the limit of 20000 used below is above both numbers.
    tovra_.SetGraph(app_id_, GeneratedTovraGraph(app_id_, kScreens, kEdges));
    defaults_ = {.env = {{"TAMSO_API_KEY", kKey}}, .home = home_.path()};
  }

  static constexpr char kKey[] = "tovra-generated-key";
  TempDir home_{"tamso-tovra-generated-home-"};
  FakeBuilds builds_;
  FakeTovra tovra_;
  std::string app_id_;
};

TEST_F(TovraGeneratedTest, EveryFormKeepsItsDigest) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool json;
  } cases[] = {
      {"graph.json", {"graph", "--limit", "20000"}, true},
      {"graph_default_limit.json", {"graph"}, true},
      {"graph_limit_300.json", {"graph", "--limit", "300"}, true},
      {"graph.txt", {"graph", "--limit", "20000"}, false},
      {"graph_limit_300.txt", {"graph", "--limit", "300"}, false},
      {"brief.json", {"brief"}, true},
      {"brief.txt", {"brief"}, false},
      {"search.json", {"search", "checkout screen 12"}, true},
      {"search_limit_5.json", {"search", "checkout screen 12", "--limit", "5"}, true},
      {"search.txt", {"search", "checkout screen 12"}, false},
      {"area.json", {"area", "Checkout", "--limit", "20000"}, true},
      {"area_limit_50.json", {"area", "check", "--limit", "50"}, true},
      {"area.txt", {"area", "Checkout"}, false},
  };
  const bool update = harness::UpdatingGoldenFiles();
  const std::map<std::string, std::string> want = ReadDigests();
  std::ostringstream written;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"tovra"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--app", app_id_});
    if (c.json) args.push_back("--json");
    RunResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    // The document goes to standard output in JSON mode and to standard error as text; the other
    // stream must stay empty.
    const std::string& printed = c.json ? r.out : r.err;
    EXPECT_EQ(c.json ? r.err : r.out, "");
    // Guards against storing or accepting the digest of an output that is nearly empty.
    ASSERT_GT(printed.size(), 100u);
    const std::string digest = base::Sha256Hex(printed);
    written << digest << "  " << c.name << "\n";
    if (update) continue;
    auto it = want.find(c.name);
    // This has to be an assertion that ends the test, since the next line reads through the
    // iterator.
    ASSERT_NE(it, want.end()) << "no digest for " << c.name << " in " << DigestPath();
    EXPECT_EQ(digest, it->second) << "the output differs from the checked copy";
  }
  // The list is written after the loop, so a command that fails part way ends the test with the
  // old file untouched.
  if (update) std::ofstream(DigestPath(), std::ios::binary) << written.str();
}

}  // namespace
}  // namespace tamso::harness
