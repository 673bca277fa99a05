/*
 * Table test of how a diagnostic's place is written: the file, then the line, the column and the
 * field path, as far as they are known.
 */
#include "cmd/test_files/yaml_diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamso::cmd {
namespace {

TEST(YAMLDiagnosticLocationTest, NamesTheLineColumnAndField) {
  struct Case {
    const char* name;
    YAMLDiagnosticPosition at;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"nothing known", {}, "tests/a.yaml"},
      {"line only", {.line = 3}, "tests/a.yaml:3"},
      {"line and column", {.line = 3, .column = 7}, "tests/a.yaml:3:7"},
      {"column without a line is dropped", {.column = 7}, "tests/a.yaml"},
      {"the _number forms when the others are zero",
       {.line_number = 4, .column_number = 2},
       "tests/a.yaml:4:2"},
      {"line and column win over the _number forms",
       {.line = 5, .line_number = 9, .column = 1, .column_number = 8},
       "tests/a.yaml:5:1"},
      {"field path trimmed",
       {.line = 2, .field_path = "  steps[0].tap \n"},
       "tests/a.yaml:2 steps[0].tap"},
      {"blank field path left out", {.line = 2, .field_path = " \t"}, "tests/a.yaml:2"},
  };
  // The case name goes with a failure, since every case shares one assertion.
  for (const Case& c : cases) {
    EXPECT_EQ(yamlDiagnosticLocation("tests/a.yaml", c.at), c.want) << c.name;
  }
}

}  // namespace
}  // namespace tamso::cmd
