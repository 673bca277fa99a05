/*
 * Pins down how a status string is classified: whether it is terminal or active, which icon and
 * category it gets, and whether it counts as success. One test walks a table of statuses through
 * four functions. The other checks success for single runs and for workflows, where an explicit
 * flag, an error text or a second argument can outweigh the status word.
 */
#include "status/status.h"

#include <gtest/gtest.h>

namespace tamso::status {
namespace {

TEST(StatusTest, TerminalAndActiveSets) {
  struct Case {
    std::string status;
    bool terminal, active;
    std::string icon, category;
  };
  // Terminal and active are not complements: pending, the empty string and passed are neither, and
  // share the dim dot. The mixed-case rows require matching to ignore case.
  const Case cases[] = {
      {"completed", true, false, "✓", "success"}, {"COMPLETED", true, false, "✓", "success"},
      {"Completed", true, false, "✓", "success"}, {"success", true, false, "✓", "success"},
      {"failed", true, false, "✗", "error"},      {"failure", true, false, "✗", "error"},
      {"timeout", true, false, "⏱", "warning"},   {"cancelled", true, false, "⊘", "warning"},
      {"queued", false, true, "⏳", "dim"},        {"Running", false, true, "▶", "info"},
      {"starting", false, true, "▶", "info"},     {"verifying", false, true, "▶", "info"},
      {"stopping", false, true, "▶", "info"},     {"setup", false, true, "▶", "info"},
      {"pending", false, false, "●", "dim"},      {"", false, false, "●", "dim"},
      {"passed", false, false, "●", "dim"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsTerminal(c.status), c.terminal) << c.status;
    EXPECT_EQ(IsActive(c.status), c.active) << c.status;
    EXPECT_EQ(StatusIcon(c.status), c.icon) << c.status;
    EXPECT_EQ(StatusCategory(c.status), c.category) << c.status;
  }
}

TEST(StatusTest, Success) {
  EXPECT_FALSE(IsSuccess("success", false, ""));  // the explicit flag wins
  EXPECT_TRUE(IsSuccess("failed", true, "boom"));
  EXPECT_TRUE(IsSuccess("completed", std::nullopt, ""));
  EXPECT_TRUE(IsSuccess("SUCCESS", std::nullopt, ""));
  // Without a flag, a success status still fails once there is error text.
  EXPECT_FALSE(IsSuccess("completed", std::nullopt, "step 3 failed"));
  EXPECT_FALSE(IsSuccess("passed", std::nullopt, ""));
  for (const char* s : {"failed", "failure", "timeout", "cancelled", "running"}) {
    EXPECT_FALSE(IsSuccess(s, std::nullopt, "")) << s;
  }
  EXPECT_TRUE(IsWorkflowSuccess("completed", 0));
  EXPECT_TRUE(IsWorkflowSuccess("Success", 0));
  EXPECT_FALSE(IsWorkflowSuccess("completed", 1));
  EXPECT_FALSE(IsWorkflowSuccess("failed", 0));
}

}  // namespace
}  // namespace tamso::status
