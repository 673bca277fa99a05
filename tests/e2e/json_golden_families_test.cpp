// The exact bytes of the JSON documents of the test and workflow families
// against a fixed organisation, held in testdata/json_golden_families/<row>.json
// (json_golden.h).
#include <string>
#include <vector>

#include "json_golden.h"

namespace tamso::harness {
namespace {

const std::vector<GoldenRow>& FamilyRows() {
  static const std::vector<GoldenRow> rows = {
      {"test_remote", {"test", "remote", "--json"}},
      {"test_remote_platform", {"test", "remote", "--platform", "android", "--json"}},
      {"test_status", {"test", "status", "Login", "--json"}},
      {"test_config_show", {"test", "config", "show", "Login"}},
  };
  return rows;
}

class FamilyGoldenTest : public JsonGoldenTest {};

TEST_P(FamilyGoldenTest, OutputMatchesItsFile) {
  CheckRow(GoldenDir("json_golden_families"));
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyGoldenTest, ::testing::ValuesIn(FamilyRows()),
                         [](const ::testing::TestParamInfo<GoldenRow>& info) {
                           return std::string(info.param.name);
                         });

TEST(JsonGoldenFamilyFiles, EachFileHasARow) {
  ExpectEachFileHasARow(GoldenDir("json_golden_families"), FamilyRows());
}

}  // namespace
}  // namespace tamso::harness
