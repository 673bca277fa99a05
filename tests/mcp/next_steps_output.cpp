/*
 * Encodes the steps as a compact JSON record, lets the hints rewrite that text and decodes the
 * result, so a test compares steps as they look after a full round trip.
 */
#include "next_steps_output.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json/record.h"

namespace tamso::mcp::testing {

namespace {

struct stepsOutput {
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD(stepsOutput) {
  field("next_steps", &Self::NextSteps);
}

}  // namespace

std::vector<NextStep> resolvedNextSteps(const ToolHints& hints,
                                        const std::vector<NextStep>& steps) {
  auto written = base::json::Encode(stepsOutput{steps}, base::json::kCompact);
  EXPECT_TRUE(written.ok());
  // EXPECT records the failure but goes on; this return keeps the missing value from being read.
  if (!written.ok()) return {};
  auto read = base::json::Decode<stepsOutput>(hints.outputJSON(*written));
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().text());
  if (!read.ok()) return {};
  return read->NextSteps;
}

}  // namespace tamso::mcp::testing
