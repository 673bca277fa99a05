/*
 * Runs the status printers and compares what reaches standard error and standard output, byte for
 * byte, with the expected text. Stderr and Capture run a callable and hand back what it wrote, so
 * one callable can be replayed under different settings. Two process-wide settings shape the
 * result: the terminal flags, held by a scoped object until its block ends, and quiet mode, which
 * stays as set until the next SetQuietMode call. That is why the tests check plain output first
 * and mostly switch quiet mode on last.
 */
#include "ui/progress.h"

#include <gtest/gtest.h>

#include "ui/ui_fixture.h"

namespace tamso::ui {
namespace {

using ProgressTest = UiTest;

// Carriage return, then the erase-to-end-of-line sequence: a new status replaces the one on the
// current row, and no tail of a longer old line stays visible.
const std::string kClear = "\r\x1b[K";
const std::string kRunIcon = "▶";  // "info" renders unstyled

// The flags are in the order input, output, error.
internal::TerminalFlags OnTerminal() {
  return {true, true, true};
}

// Step counts win over the percentage: with 45 percent and 2 of 5 steps the line shows [2/5
// steps]. The percentage appears only when the step total is 0, and a zero percentage is left out
// as well.
TEST_F(ProgressTest, VerboseStatusLines) {
  struct Case {
    std::string name;
    std::function<void()> print;
    std::string want;
  };
  // Rows 0 and 2 are run again by index after the loop, so inserting or moving rows ahead of them
  // changes what those later checks test.
  const Case cases[] = {
      {"steps and step line", [] { PrintVerboseStatus("running", 45, "Tap login", 2, 5, "12s"); },
       "▶ running [2/5 steps]" + S(kDim, " (12s)") + "\n  " + S(kDim, "→") + " Tap login\n"},
      {"percentage without steps", [] { PrintVerboseStatus("Running", 45, "", 0, 0, ""); },
       "▶ Running [45%]\n"},
      {"neither", [] { PrintVerboseStatus("running", 0, "", 0, 0, ""); }, "▶ running\n"},
      {"display text hides the step line",
       [] { PrintVerboseStatus("queued", 0, "Boot", 0, 3, "1s"); },
       S(kDim, "⏳") + " Setting up device..." + S(kDim, " (1s)") + "\n"},
      {"timeout", [] { PrintVerboseStatus("TIMEOUT", 0, "", 0, 0, ""); },
       S(kWarning, "⏱") + " Test timed out\n"},
      {"unknown word", [] { PrintVerboseStatus("pending", 0, "", 0, 0, ""); },
       S(kDim, "●") + " pending\n"},
      {"completed", [] { PrintVerboseStatus("completed", 100, "", 5, 5, "30s"); },
       S(kSuccess, "✓") + " completed [5/5 steps]" + S(kDim, " (30s)") + "\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Stderr(c.print), c.want) << c.name;
  {
    // On a terminal the verbose line gains the clearing prefix but keeps its newline, unlike the
    // basic line, which stays open.
    testing::ScopedTerminalFlags tty(OnTerminal());
    EXPECT_EQ(Stderr(cases[2].print), kClear + "▶ running\n");
  }
  SetQuietMode(true);
  EXPECT_EQ(Stderr(cases[0].print), "");
}

// The basic form puts the step name on the status line itself and takes no elapsed time.
TEST_F(ProgressTest, BasicStatusLines) {
  auto starting = [] { PrintBasicStatus("starting", 0, "", 0, 0); };
  auto running = [] { PrintBasicStatus("running", 0, "Tap login", 1, 4); };
  auto percent = [] { PrintBasicStatus("running", 30, "", 0, 0); };
  EXPECT_EQ(Stderr(starting), "▶ Setting up device...\n");
  EXPECT_EQ(Stderr(running), "▶ running [1/4 steps]" + S(kDim, " → Tap login") + "\n");
  EXPECT_EQ(Stderr(percent), "▶ running [30%]\n");
  {
    // Without a closing newline the cursor stays on the row, so the next status can start with
    // kClear and overwrite it.
    testing::ScopedTerminalFlags tty(OnTerminal());
    EXPECT_EQ(Stderr(starting), kClear + "▶ Setting up device...");  // left open in place
    EXPECT_EQ(Stderr(running), kClear + "▶ running [1/4 steps]" + S(kDim, " → Tap login"));
  }
  SetQuietMode(true);  // compact lines print in quiet mode too
  EXPECT_EQ(Stderr(percent), "▶ running [30%]\n");
}

// One child for each state of the optional outcome: passed, failed and not yet known. The empty
// platform and durations exercise the parts that may be absent.
std::vector<ChildTestInfo> Children() {
  return {
      {"login", "ios", "completed", true, "12s"},
      {"checkout", "", "failed", false, ""},
      {"search", "android", "running", std::nullopt, ""},
  };
}

// The outcome decides the word: "completed" with true reads "passed", while a child without an
// outcome shows its own status. An empty platform drops the parentheses, and an empty duration
// drops the last column.
const std::string kChildLines =
    "  ✓ login (ios)  passed  12s\n"
    "  ✗ checkout  failed\n"
    "  ▶ search (android)  running\n";

TEST_F(ProgressTest, VerboseWorkflowStatusAndChildLines) {
  auto [err, out] =
      Capture([] { PrintVerboseWorkflowStatus("running", 2, 3, 1, 1, "1m2s", Children()); });
  EXPECT_EQ(err, "▶ running [2/3 tests] (" + S(kSuccess, "1") + " passed, " + S(kError, "1") +
                     " failed)" + S(kDim, " (1m2s)") + "\n");
  EXPECT_EQ(out, kChildLines);  // child lines go to standard output

  // A test total of 0 drops the [n/m tests] part. One nonzero count is enough to show both, hence
  // "0 passed" beside "2 failed"; the next call has both at 0 and the parentheses vanish.
  std::tie(err, out) = Capture([] { PrintVerboseWorkflowStatus("queued", 0, 0, 0, 2, "", {}); });
  EXPECT_EQ(err, S(kDim, "⏳") + " queued (" + S(kSuccess, "0") + " passed, " + S(kError, "2") +
                     " failed)\n");
  std::tie(err, out) = Capture([] { PrintVerboseWorkflowStatus("queued", 0, 0, 0, 0, "", {}); });
  EXPECT_EQ(err, S(kDim, "⏳") + " queued\n");

  SetQuietMode(true);
  // Quiet mode silences the child lines too, though they go to the other stream.
  std::tie(err, out) =
      Capture([] { PrintVerboseWorkflowStatus("running", 2, 3, 1, 1, "1m2s", Children()); });
  EXPECT_EQ(err + out, "");
}

TEST_F(ProgressTest, ChildLinesOnATerminalLoseTheServiceControls) {
  testing::ScopedTerminalFlags tty({false, true, false});  // standard output is a terminal
  // A window-title sequence ended by BEL, then a clear-screen sequence. Both must vanish whole, so
  // "lo" and "gin" join to "login" with no leftover such as "0;x".
  const std::string hostile = "\x1b]0;x\x07\x1b[2J";
  auto [err, out] = Capture([&] {
    PrintVerboseWorkflowStatus("running", 0, 2, 0, 0, "",
                               {{"lo" + hostile + "gin", "i\nos", "run" + hostile + "ning",
                                 std::nullopt, "1" + hostile + "2s"},
                                {"pay", "", "x", false, "3s\x1b[K"}});
  });
  // The newline inside the platform becomes a space, which keeps each child on one row. The second
  // child reads "failed" because its outcome is false, whatever its status word "x" says.
  EXPECT_EQ(out,
            "  ▶ login (i os)  running  12s\n"
            "  ✗ pay  failed  3s\n");
}

TEST_F(ProgressTest, BasicWorkflowStatus) {
  // The capital R is printed as given, yet the icon is still the running one: the icon lookup
  // ignores case.
  auto print = [] { PrintBasicWorkflowStatus("Running", 1, 3, Children()); };
  auto [err, out] = Capture(print);
  EXPECT_EQ(err, "▶ Running [1/3 tests]\n");
  EXPECT_EQ(out, kChildLines);
  {
    testing::ScopedTerminalFlags tty(OnTerminal());
    std::tie(err, out) = Capture(print);
    EXPECT_EQ(err, kClear + "▶ Running [1/3 tests]");
    EXPECT_EQ(out, "");  // no child lines on a terminal
  }
  SetQuietMode(true);
  // Unlike the verbose form, the basic workflow line is still printed in quiet mode. With 0 tests
  // in total it has no counter.
  std::tie(err, out) = Capture([] { PrintBasicWorkflowStatus("completed", 0, 0, {}); });
  EXPECT_EQ(err, S(kSuccess, "✓") + " completed\n");
}

TEST_F(ProgressTest, WorkflowChildLinesCanGoToStandardError) {
  SetQuietMode(true);  // as in machine output
  auto [err, out] =
      Capture([] { PrintBasicWorkflowStatus("Running", 1, 3, Children(), ChildLines::kStderr); });
  // With both on one stream the order shows: the status line ends first, then the children follow.
  EXPECT_EQ(err, "▶ Running [1/3 tests]\n" + kChildLines);
  EXPECT_EQ(out, "");
  // Verbose output is suppressed in quiet mode, so it must be off before the same routing can be
  // checked here.
  SetQuietMode(false);
  std::tie(err, out) = Capture([] {
    PrintVerboseWorkflowStatus("running", 2, 3, 0, 0, "", Children(), ChildLines::kStderr);
  });
  EXPECT_EQ(err, "▶ running [2/3 tests]\n" + kChildLines);
  EXPECT_EQ(out, "");
}

TEST_F(ProgressTest, TestResultBlock) {
  const std::string report =
      "  " + S(kDim, "Live Report:") + " " + S(kLink, "https://r.test/1") + "\n";
  struct Case {
    std::string status, first_line;
  };
  // Each known status has its own icon and colour. "Passed" falls through to the dim question mark
  // because, unlike the progress lines, this block does not ignore case.
  const Case cases[] = {
      {"passed", S(kGreen, "✓ login")},    {"failed", S(kRed, "✗ login")},
      {"timeout", S(kWarning, "⏱ login")}, {"cancelled", S(kWarning, "⊘ login")},
      {"Passed", S(kDim, "? login")},  // compared exactly
  };
  SetQuietMode(true);  // printed in quiet mode as well
  for (const Case& c : cases) {
    EXPECT_EQ(Stderr([&] { PrintTestResult("login", c.status, "https://r.test/1", ""); }),
              c.first_line + "\n" + report)
        << c.status;
  }
  // The error line comes last, after the report link, and only when the message is not empty, as
  // the loop above shows with "".
  EXPECT_EQ(
      Stderr([] { PrintTestResult("login", "failed", "https://r.test/1", "element missing"); }),
      S(kRed, "✗ login") + "\n" + report + "  " + S(kDim, "Error:") + " " +
          S(kError, "element missing") + "\n");
}

}  // namespace
}  // namespace tamso::ui
