#include "json_golden.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "support/golden_file.h"
#include "support/text_search.h"
#include "support/tree_paths.h"

namespace tamso::harness {
namespace {

constexpr char kProjectYAML[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

}  // namespace

// Members are built in the order the class declares them, so org_ has to stay ahead of tags_ and
// library_, which take it.
JsonGoldenTest::JsonGoldenTest()
    : org_(ServeSampleOrganisation(svc_)),
      tags_(svc_, org_),
      library_(svc_, org_),
      vars_(svc_),
      wt_(kProjectYAML) {
  tags_.Add({"7d1c5c1e-0000-4000-8000-000000000001", "Smoke", "#22C55E", "Fast checks"});
  tags_.Add({"7d1c5c1e-0000-4000-8000-000000000002", "regression", "", ""});
  tags_.Attach(org_.login_test_id, "7d1c5c1e-0000-4000-8000-000000000001");
  // The angle brackets show how the program's JSON writes such characters.
  library_.AddModule({.id = "3e7c1a90-0000-4000-8000-000000000001",
                      .name = "Login Flow",
                      .description = "Signs in <with> the test account",
                      .blocks_json = R"([{"type": "instructions"}, {"type": "validation"}])"});
  vars_.Add("SIGNING_KEY", "secret-value", /*secret=*/true, "The release key", 2);
  vars_.Add("PLAIN", "v", /*secret=*/false);
  // The organisation has no device session running.
  svc_.On("GET", "/api/v1/execution/device-sessions/active",
          Authorized(org_.api_key, [](const RecordedRequest&) {
            return Reply::Json({{"sessions", nlohmann::json::array()}});
          }));
  defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
               .home = home_.path(),
               .cwd = wt_.root(),
               .timeout = std::chrono::milliseconds(60000)};
}

std::string JsonGoldenTest::Captured(const RunResult& r) const {
  std::string out = ReplaceAll(r.out, svc_.url(), "<service>");
  out = ReplaceAll(out, wt_.root(), "<worktree>");
  out = ReplaceAll(out, home_.path(), "<home>");
  // Only the digits are replaced: "avg_latency_ms": 12 becomes "avg_latency_ms": <ms>. The pattern
  // expects one space after the colon.
  static const std::regex latency_key(R"re(("[a-z_]*latency_ms": )\d+)re");
  static const std::regex latency_text(R"re(latency: \d+ms)re");
  out = std::regex_replace(out, latency_key, "$1<ms>");
  out = std::regex_replace(out, latency_text, "latency: <ms>");
  return "exit " + std::to_string(r.exit_code) + "\n" + out;
}

void JsonGoldenTest::CheckRow(const std::string& dir) {
  const GoldenRow& row = GetParam();
  RunOptions extra;
  // defaults_ sets the key for every run, so a signed-out row has to remove it.
  if (!row.signed_in) extra.unset = {"TAMSO_API_KEY"};
  const RunResult r = run(row.args, extra);
  const std::string got = Captured(r);
  ExpectGoldenFile(dir + "/" + row.name + ".json", got,
                   std::string(row.name) + "\n" + r.Describe());
}

std::string GoldenDir(const std::string& name) {
  return harness::SourceDir() + "/tests/e2e/testdata/" + name;
}

void ExpectEachFileHasARow(const std::string& dir, const std::vector<GoldenRow>& rows) {
  // Compares names without their extension: test_status.json needs a row called test_status.
  // Subdirectories are not searched.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string stem = entry.path().stem().string();
    bool found = false;
    for (const GoldenRow& row : rows)
      found = found || stem == row.name;
    EXPECT_TRUE(found) << entry.path() << " has no row";
  }
}

}  // namespace tamso::harness
