// The exact bytes of each command's JSON output against a fixed organisation,
// held in testdata/json_golden/<row>.json ("exit <status>" on the first line,
// then standard output). The paths of the run's HOME and worktree and the
// service's address are written as <home>, <worktree> and <service>, and
// measured latencies as <ms>.
// TAMSO_UPDATE_JSON_GOLDEN=1 writes the files from what the program prints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_launch_vars.h"
#include "support/fake_library.h"
#include "support/fake_tags.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

constexpr char kProjectYAML[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

struct GoldenRow {
  const char* name;  // the file under testdata/json_golden, without ".json"
  std::vector<std::string> args;
  bool signed_in = true;
};

const std::vector<GoldenRow>& Rows() {
  static const std::vector<GoldenRow> rows = {
      {"auth_status", {"auth", "status", "--json"}},
      {"auth_status_signed_out", {"auth", "status", "--json"}, false},
      {"ping", {"ping", "--json"}},
      {"ping_signed_out", {"ping", "--json"}, false},
      {"doctor", {"doctor", "--json"}},
      {"config_show", {"config", "show", "--json"}},
      {"config_validate", {"config", "validate", "--json"}},
      {"tag_list", {"tag", "list", "--json"}},
      {"tag_list_search", {"tag", "list", "--json", "--search", "REG"}},
      {"tag_get", {"tag", "get", "Login", "--json"}},
      {"module_list", {"module", "list", "--json"}},
      {"module_insert", {"module", "insert", "Login Flow", "--json"}},
      {"build_secret_list", {"--json", "build", "secret", "list"}},
      {"build_list", {"build", "list", "--json"}},
      {"device_list", {"device", "list", "--json"}},
      {"dev_list", {"dev", "list", "--json"}},
      {"sync", {"sync", "--json"}},
      {"app_list", {"app", "list", "--json"}},
      {"test_list", {"test", "list", "--json"}},
      {"workflow_list", {"workflow", "list", "--json"}},
  };
  return rows;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string GoldenPath(const GoldenRow& row) {
  return std::string(TAMSO_TEST_SOURCE_DIR) + "/tests/e2e/testdata/json_golden/" + row.name +
         ".json";
}

class JsonGoldenTest : public TamsoTest, public ::testing::WithParamInterface<GoldenRow> {
 protected:
  JsonGoldenTest()
      : org_(ServeSampleOrganisation(svc_)), tags_(svc_, org_), library_(svc_, org_), vars_(svc_) {
    tags_.Add({"7d1c5c1e-0000-4000-8000-000000000001", "Smoke", "#22C55E", "Fast checks"});
    tags_.Add({"7d1c5c1e-0000-4000-8000-000000000002", "regression", "", ""});
    tags_.Attach(org_.login_test_id, "7d1c5c1e-0000-4000-8000-000000000001");
    library_.AddModule({.id = "3e7c1a90-0000-4000-8000-000000000001",
                        .name = "Login Flow",
                        .description = "Signs in <with> the test account",
                        .blocks_json = R"([{"type": "instructions"}, {"type": "validation"}])"});
    vars_.Add("SIGNING_KEY", "secret-value", /*secret=*/true, "The release key", 2);
    vars_.Add("PLAIN", "v", /*secret=*/false);
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .home = home_.path(),
                 .cwd = wt_.root(),
                 .timeout = std::chrono::milliseconds(60000)};
  }

  // "exit <status>", then standard output with this run's paths and address marked.
  std::string Captured(const RunResult& r) const {
    std::string out = Replaced(r.out, svc_.url(), "<service>");
    out = Replaced(out, wt_.root(), "<worktree>");
    out = Replaced(out, home_.path(), "<home>");
    static const std::regex latency_key(R"re(("[a-z_]*latency_ms": )\d+)re");
    static const std::regex latency_text(R"re(latency: \d+ms)re");
    out = std::regex_replace(out, latency_key, "$1<ms>");
    out = std::regex_replace(out, latency_text, "latency: <ms>");
    return "exit " + std::to_string(r.exit_code) + "\n" + out;
  }

  SampleOrganisation org_;
  FakeTags tags_;
  FakeLibrary library_;
  FakeLaunchVars vars_;
  TempDir home_{"tamso-golden-home-"};
  TempWorktree wt_{kProjectYAML};
};

TEST_P(JsonGoldenTest, OutputMatchesItsFile) {
  const GoldenRow& row = GetParam();
  RunOptions extra;
  if (!row.signed_in) extra.unset = {"TAMSO_API_KEY"};
  const RunResult r = run(row.args, extra);
  const std::string got = Captured(r);
  const std::string path = GoldenPath(row);
  const char* update = std::getenv("TAMSO_UPDATE_JSON_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << got;
    return;
  }
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << path << " is missing; TAMSO_UPDATE_JSON_GOLDEN=1 writes it\n"
                    << r.Describe();
  std::stringstream want;
  want << file.rdbuf();
  EXPECT_EQ(got, want.str()) << row.name << "\n" << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(Commands, JsonGoldenTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<GoldenRow>& info) {
                           return std::string(info.param.name);
                         });

// Every file of the directory belongs to a row, so a removed row leaves no
// stale file behind.
TEST(JsonGoldenFiles, EachFileHasARow) {
  const std::string dir = std::string(TAMSO_TEST_SOURCE_DIR) + "/tests/e2e/testdata/json_golden";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string stem = entry.path().stem().string();
    bool found = false;
    for (const GoldenRow& row : Rows())
      found = found || stem == row.name;
    EXPECT_TRUE(found) << entry.path() << " has no row";
  }
}

}  // namespace
}  // namespace tamso::harness
