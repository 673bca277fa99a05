// The exact bytes of each command's JSON output against a fixed organisation,
// held in testdata/json_golden/<row>.json (json_golden.h).
#include "json_golden.h"

#include <string>
#include <vector>

namespace tamso::harness {
namespace {

// One table serves both checks: the parameterised suite makes a test of each row, and a plain test
// takes the same directory and table the other way, from files to rows. A new row therefore needs
// a file of its name, and a removed row must take its file along.
const std::vector<GoldenRow>& Rows() {
  // Built on the first call, so the suite and the file check can both read it without depending on
  // the order in which globals are initialised.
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

class CommandGoldenTest : public JsonGoldenTest {};

TEST_P(CommandGoldenTest, OutputMatchesItsFile) {
  CheckRow(GoldenDir("json_golden"));
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandGoldenTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<GoldenRow>& info) {
                           // gtest puts this into the test's name, so row names must be unique and
                           // hold just letters, digits and underscores: tag_list gives
                           // Commands/CommandGoldenTest.OutputMatchesItsFile/tag_list.
                           return std::string(info.param.name);
                         });

TEST(JsonGoldenFiles, EachFileHasARow) {
  ExpectEachFileHasARow(GoldenDir("json_golden"), Rows());
}

}  // namespace
}  // namespace tamso::harness
