/*
 * Formats the parts of a text report: durations, one-line descriptions, platform names, shortened
 * texts, and the tables of test steps and workflow children. The helpers are tested on plain
 * strings. The two table writers print to a string stream that is compared whole, so a change of
 * one blank in a column shows up.
 */
#include "cmd/report_print/report_render.h"

#include <gtest/gtest.h>

#include <sstream>

#include "api/executions.h"
#include "api/reports.h"

namespace tamso::cmd {
namespace {

TEST(ComputeDuration, FormsAndOrder) {
  struct Case {
    const char* start;
    const char* end;
    const char* want;
  };
  // Traced: 03:04:05 to 03:05:20 is 75 seconds, so 1m 15s. A start of 04:04:05+01:00 is 03:04:05
  // UTC, 30 seconds before its end. A time without a zone counts as UTC. February 2024 has 29
  // days, so the fifth row spans 1 + 24 hours, shown as 25h and not in days. The empty results
  // come from an end before the start, a blank instead of T, a fraction without a zone, impossible
  // dates and an empty start.
  const Case cases[] = {
      {"2026-01-02T03:04:05Z", "2026-01-02T03:05:20Z", "1m 15s"},
      {"2026-01-02T03:04:05.250Z", "2026-01-02T03:04:06Z", "<1s"},
      {"2026-01-02T04:04:05+01:00", "2026-01-02T03:04:35Z", "30s"},
      {"2026-01-02T03:04:05", "2026-01-02T05:04:05Z", "2h"},
      {"2024-02-28T23:00:00", "2024-03-01T00:00:00", "25h"},
      {"2026-01-02T03:04:05Z", "2026-01-02T03:04:05Z", "<1s"},
      {"2026-01-02T03:05:00Z", "2026-01-02T03:04:00Z", ""},
      {"2026-01-02 03:04:05", "2026-01-02T03:05:05Z", ""},
      {"2026-01-02T03:04:05.5", "2026-01-02T03:05:05Z", ""},
      {"2026-02-30T00:00:00", "2026-03-02T00:00:00Z", ""},
      {"2026-13-01T00:00:00", "2027-01-01T00:00:00Z", ""},
      {"", "2026-01-02T03:05:05Z", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(computeDuration(c.start, c.end), c.want) << c.start << " .. " << c.end;
  }
}

TEST(SanitizeDesc, OneLineWithSingleBlanks) {
  EXPECT_EQ(sanitizeDesc("  Tap\n the \r\n login\t\tbutton  "), "Tap the login button");
  EXPECT_EQ(sanitizeDesc("\n\t\r"), "");
  EXPECT_EQ(sanitizeDesc("a     b"), "a b");
}

TEST(ReportPlatformLabel, KnownPlatformsAnyCase) {
  EXPECT_EQ(reportPlatformLabel("IOS"), "iOS");
  EXPECT_EQ(reportPlatformLabel("ios-DEV"), "iOS");
  EXPECT_EQ(reportPlatformLabel("Android"), "Android");
  EXPECT_EQ(reportPlatformLabel("android-dev"), "Android");
  EXPECT_EQ(reportPlatformLabel("web"), "web");
  // An unknown name is returned as it came, and the trailing blank makes this one unknown because
  // nothing is trimmed.
  EXPECT_EQ(reportPlatformLabel("ios "), "ios ");
}

TEST(CutWithEllipsis, BytesAndCharacterStarts) {
  // The numbers are the longest length kept whole and the bytes kept when cutting: 37 plus three
  // dots is 40 again. In the last case each euro sign takes 3 bytes, so the text is 45 bytes long
  // and byte 37 lies inside the first sign.
  EXPECT_EQ(cutWithEllipsis(std::string(40, 'a'), 40, 37), std::string(40, 'a'));
  EXPECT_EQ(cutWithEllipsis(std::string(41, 'a'), 40, 37), std::string(37, 'a') + "...");
  // A character across the cut is left out whole.
  EXPECT_EQ(cutWithEllipsis(std::string(36, 'a') + "€€€", 40, 37), std::string(36, 'a') + "...");
}

TEST(TestReportSteps, WidthsFollowTheWidestStep) {
  std::vector<api::ReportContextStepResponse> steps(2);
  steps[0].execution_order = 9;
  steps[0].step_type = "Tap";
  steps[0].effective_status = "Warning";
  steps[0].effective_status_reason = "slow";
  steps[1].execution_order = 100;
  steps[1].step_type = "validation";
  steps[1].effective_status_reason = "not shown without a failure";
  std::ostringstream out;
  // The order column is as wide as 100, so 9 gets two blanks in front. The reason is indented by 2
  // + 3 + 12 + 4 = 21 to stand under the description, and is printed for the warning but not for
  // the step without a status. Types are lowercased.
  writeTestReportSteps(out, steps);
  EXPECT_EQ(out.str(),
            "    9  tap         "
            "  " +
                std::string(40, ' ') + "  ⚠\n" + std::string(2 + 3 + 12 + 4, ' ') + "slow\n" +
                "  100  validation  "
                "  " +
                std::string(40, ' ') + "  ·\n");
}

TEST(WorkflowReportTests, NameWidthBetweenTwentyAndThirty) {
  std::vector<api::CLIChildTaskReportInfo> children(1);
  children[0].test_name = "Short";
  children[0].success = false;
  children[0].error_message = "boom";
  std::ostringstream out;
  // The error message of a failed child goes on a line of its own below it.
  writeWorkflowReportTests(out, children);
  // "Short" padded to 20, an empty platform padded to 8.
  EXPECT_EQ(out.str(), "   1  Short" + std::string(15 + 2 + 8, ' ') + "  ✗  -\n      boom\n");
}

}  // namespace
}  // namespace tamso::cmd
