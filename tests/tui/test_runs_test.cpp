// A test's run history at model level: entry from the detail, the fetch and
// its failure, the cursor, the report link, and the two clipboard copies.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/term/width.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// Serves as the fake's history key, the detail's ID and part of the expected command texts, so all
// of them must use this constant.
constexpr char kTestID[] = "c1b2c3d4-0000-4000-8000-000000000001";

// The duration 42.4 appears on the screen as "42s". Without a task, enhanced_task stays unset, and
// the run's own id has to address the report.
api::CLIEnhancedHistoryItem Run(std::string id, std::string status, std::string task = "") {
  api::CLIEnhancedHistoryItem run;
  run.id = std::move(id);
  run.status = std::move(status);
  run.duration = 42.4;
  if (!task.empty()) {
    run.enhanced_task = api::CLIEnhancedTask{};
    run.enhanced_task->id = std::move(task);
  }
  return run;
}

// The runs screen's families (runs and their reports) faked.
hubModel OnRuns(FakeWorld& world) {
  world.client.reports();
  // The blanks around task-1 are deliberate input: links, messages and commands are expected to
  // hold the trimmed "task-1".
  world.client.runs().history[kTestID].items = {Run("r1", "passed", " task-1 "),
                                                Run("r2", "failed")};
  hubModel m = SignedIn(world);
  // The history key is pressed on the detail screen, so the view, the loaded detail and the open
  // test's ID are all put in place before it.
  m.currentView = viewTestDetail;
  auto d = std::make_shared<TestDetail>();
  d->ID = kTestID;
  d->Name = "login";
  m.testScreens.selectedTestDetail = d;
  m.testScreens.openTestID = kTestID;
  // Press hands back the fetch as a command that has not run yet. This leaves a moment to see the
  // loading state before RunCmd produces the messages.
  auto [opened, cmd] = Press(m, "h");
  EXPECT_EQ(opened.currentView, viewTestRuns);
  EXPECT_TRUE(opened.runHistory.reportLoading);
  EXPECT_NE(platform::term::StripAnsi(opened.View()).find("Loading runs..."), std::string::npos);
  hubModel loaded = opened;
  // Each message goes through Update as in the running program; the model is kept and any further
  // command is dropped.
  for (const auto& msg : RunCmd(cmd))
    loaded = loaded.Update(msg).first;
  EXPECT_FALSE(loaded.runHistory.reportLoading);
  return loaded;
}

TEST(TestRunsTest, TheDetailsHistoryActionListsTheRunsWithTheirLink) {
  FakeWorld world;
  hubModel m = OnRuns(world);
  // Looking at the last call also shows that opening the list requests nothing more after the
  // history.
  EXPECT_EQ(world.client.Calls().back(),
            std::string("GetTestEnhancedHistory ") + kTestID + " 20 0");
  std::string screen = platform::term::StripAnsi(m.View());
  EXPECT_NE(screen.find("Runs 2"), std::string::npos) << screen;
  EXPECT_NE(screen.find("passed"), std::string::npos) << screen;
  EXPECT_NE(screen.find("42s"), std::string::npos) << screen;
  EXPECT_NE(screen.find("link: https://app.invalid/tests/report?taskId=task-1"), std::string::npos)
      << screen;
  // The second run has no task: its own ID addresses it.
  hubModel down = Press(m, "j").first;
  EXPECT_EQ(selectedTestRunTaskID(down), "r2");
  // The returned pair is ignored, yet the URL is recorded: the report has been opened by the time
  // Press returns.
  Press(down, "enter");
  ASSERT_EQ(world.opened->size(), 1u);
  EXPECT_EQ(world.opened->back(), "https://app.invalid/tests/report?taskId=r2");
  EXPECT_EQ(Press(Press(down, "j").first, "k").first.runHistory.testRunCursor, 0);
  EXPECT_EQ(Press(m, "esc").first.currentView, viewTestDetail);
  EXPECT_TRUE(IsQuit(Press(m, "q").second));
}

TEST(TestRunsTest, AFailedFetchShowsItsError) {
  FakeWorld world;
  hubModel m = OnRuns(world);
  // The first load succeeded, so two runs are listed. Emptying the fake's history makes only the
  // refresh fail.
  world.client.runs().history.clear();
  auto [reloading, cmd] = Press(m, "R");
  EXPECT_TRUE(reloading.runHistory.reportLoading);
  // The old rows go when the refresh starts, not when its answer arrives, so a failure cannot
  // leave outdated runs beside the error.
  EXPECT_TRUE(reloading.runHistory.testRuns.empty());
  hubModel failed = reloading;
  for (const auto& msg : RunCmd(cmd))
    failed = failed.Update(msg).first;
  std::string screen = platform::term::StripAnsi(failed.View());
  EXPECT_NE(screen.find("No runs found"), std::string::npos) << screen;
  EXPECT_NE(screen.find("failed to fetch test history: no history"), std::string::npos) << screen;
}

TEST(TestRunsTest, CopiesTheReportBodyAndTheReportCommand) {
  FakeWorld world;
  hubModel m = OnRuns(world);
  // The unsorted keys, the uneven spacing and the line break would not survive parsing and
  // printing again, so only an untouched body passes.
  const std::string body = "{\"b\": 1,\n  \"a\": [2]}";
  // Stored under the trimmed ID, so the fetch finds it only if the blanks of the run's task are
  // removed first.
  world.client.reports().report_bodies["task-1"] = body;
  auto [fetching, fetch] = Press(m, "c");
  EXPECT_TRUE(fetching.runHistory.reportJSONPending);
  EXPECT_NE(platform::term::StripAnsi(fetching.View()).find("Fetching report JSON..."),
            std::string::npos);
  hubModel copied = fetching;
  for (const auto& msg : RunCmd(fetch))
    copied = copied.Update(msg).first;
  ASSERT_EQ(world.clipboard->size(), 1u);
  EXPECT_EQ(world.clipboard->back(), body) << "the body byte for byte";
  EXPECT_EQ(copied.runHistory.reportJSONStatus, "Copied report JSON to clipboard for task-1");
  EXPECT_FALSE(copied.runHistory.reportJSONPending);

  // The key does two things: it turns on the command line in the view at once, and it returns a
  // command that writes the same text to the clipboard.
  auto [showing, copy] = Press(copied, "y");
  EXPECT_TRUE(showing.runHistory.reportJSONCommand);
  for (const auto& msg : RunCmd(copy))
    showing = showing.Update(msg).first;
  EXPECT_EQ(world.clipboard->back(), "tamso test report task-1 --json");
  EXPECT_EQ(showing.runHistory.reportJSONStatus, "Copied report command to clipboard");
  EXPECT_NE(platform::term::StripAnsi(showing.View()).find("json: tamso test report task-1 --json"),
            std::string::npos);

  // A failed fetch says what to run instead.
  hubModel other = Press(m, "j").first;
  // No body is stored for r2, so this fetch fails. The status then names r2, the run's own id,
  // since that run has no task.
  auto [failing, fail] = Press(other, "c");
  for (const auto& msg : RunCmd(fail))
    failing = failing.Update(msg).first;
  EXPECT_TRUE(failing.runHistory.reportJSONError);
  EXPECT_EQ(failing.runHistory.reportJSONStatus,
            "failed to fetch report JSON: no report. Run: tamso test report r2 --json");
}

TEST(WorkflowRunsTest, ListsAWorkflowsRunsWithEscapedReportLinks) {
  FakeWorld world;
  api::CLIWorkflowStatusResponse a;
  // The blank and the ampersand need escaping in a query: "ex 1&2" becomes "ex+1%262", where %26
  // is the ampersand and the last 2 belongs to the id.
  a.execution_id = "ex 1&2";
  a.status = "completed";
  a.completed_tests = 3;
  a.total_tests = 4;
  a.duration = "2m";
  api::CLIWorkflowStatusResponse b;
  // This run has no execution_id, so the link falls back to the workflow's ID, trimmed to "wf-9".
  b.workflow_id = " wf-9 ";
  b.status = "failed";
  world.client.runs().workflow_history["wf-9"].executions = {a, b};
  hubModel m = SignedIn(world);
  // Opened by a direct call, not from a workflow's detail; esc is still expected to lead to that
  // detail view.
  auto [opened, cmd] = openWorkflowRuns(m, "wf-9", "Nightly");
  EXPECT_EQ(opened.currentView, viewWorkflowRuns);
  for (const auto& msg : RunCmd(cmd))
    opened = opened.Update(msg).first;
  EXPECT_EQ(world.client.Calls().back(), "GetWorkflowHistory wf-9 20 0");
  std::string screen = platform::term::StripAnsi(opened.View());
  EXPECT_NE(screen.find("Runs 2"), std::string::npos) << screen;
  EXPECT_NE(screen.find("3/4 tests  2m"), std::string::npos) << screen;
  EXPECT_NE(screen.find("link: https://app.invalid/workflows/report?taskId=ex+1%262"),
            std::string::npos)
      << screen;
  hubModel second = Press(opened, "down").first;
  EXPECT_EQ(selectedWorkflowRunReportURL(second),
            "https://app.invalid/workflows/report?taskId=wf-9");
  EXPECT_EQ(Press(opened, "esc").first.currentView, viewWorkflowDetail);

  // A failed refresh leaves no runs and says why.
  world.client.runs().workflow_history.clear();
  auto [reloading, reload] = Press(opened, "R");
  for (const auto& msg : RunCmd(reload))
    reloading = reloading.Update(msg).first;
  std::string failed = platform::term::StripAnsi(reloading.View());
  EXPECT_NE(failed.find("No runs found"), std::string::npos) << failed;
  EXPECT_NE(failed.find("failed to fetch workflow history: no history"), std::string::npos)
      << failed;
}

// The screen's lines, each without its margins, joined by one blank: a
// sentence wrapped over lines reads as one. Every line fits the width.
std::string Flowed(const std::string& view, int width) {
  // Styling is removed first, since an escape sequence at the edge of a line would hide the blanks
  // to be trimmed.
  std::string screen = platform::term::StripAnsi(view);
  std::string out;
  size_t at = 0;
  // The comparison includes the size so that the last line is read even without a line break after
  // it. For "a\n" the second pass starts at 2, finds an empty line and moves on to 3, which ends
  // the loop.
  while (at <= screen.size()) {
    size_t end = std::min(screen.find('\n', at), screen.size());
    std::string line = screen.substr(at, end - at);
    EXPECT_LE(platform::term::StringWidth(line), width) << line;
    size_t first = line.find_first_not_of(' ');
    size_t last = line.find_last_not_of(' ');
    // Blank lines have no first character and add nothing, so a gap between paragraphs does not
    // show in the result.
    if (first != std::string::npos) out += line.substr(first, last - first + 1) + " ";
    at = end + 1;
  }
  return out;
}

// The totals cover three situations for two listed runs: 0 is below the number listed, 2 equals
// it, and 57 exceeds it. Only the last may produce the notice.
TEST(RunHistoryTest, AHistoryThatHoldsPartOfTheRunsSaysHowManyAndHowToSeeThemAll) {
  for (int64_t total : {0, 2, 57}) {
    SCOPED_TRACE(total);
    const bool part = total > 2;
    FakeWorld world;
    world.client.reports();
    // The qualifier is required: a TEST body is a member of a class derived from testing::Test,
    // whose own Run would be found first. The free function OnRuns can use the plain name.
    world.client.runs().history[kTestID].items = {tui::Run("r1", "passed"),
                                                  tui::Run("r2", "failed")};
    world.client.runs().history[kTestID].total_count = total;
    hubModel m = SignedIn(world);
    // The notice with its full test ID is longer than 60 columns, so it must wrap, and Flowed puts
    // it together again.
    m.width = 60;
    auto [tests, load] = openTestRuns(m, kTestID, "login");
    for (const auto& msg : RunCmd(load))
      tests = tests.Update(msg).first;
    std::string screen = Flowed(tests.View(), m.width);
    const std::string said =
        std::string("The newest 2 of 57 runs; all of them: tamso test history ") + kTestID +
        " --limit 57";
    EXPECT_EQ(screen.find(said) != std::string::npos, part) << screen;
    // The sentence above contains 57 and could not match for the other totals anyway; this shorter
    // search proves that they show no notice at all.
    EXPECT_EQ(screen.find("The newest") != std::string::npos, part) << screen;

    api::CLIWorkflowStatusResponse a;
    a.execution_id = "ex-1";
    a.status = "completed";
    world.client.runs().workflow_history["wf-9"].executions = {a};
    world.client.runs().workflow_history["wf-9"].total_count = total;
    auto [flows, fetch] = openWorkflowRuns(m, "wf-9", "Nightly");
    for (const auto& msg : RunCmd(fetch))
      flows = flows.Update(msg).first;
    screen = Flowed(flows.View(), m.width);
    // Only one workflow run is listed, so a total of 2 already counts as part here, unlike for the
    // test runs above: "The newest 1 of 2 runs", with --limit 2.
    const bool flow_part = total > 1;
    EXPECT_EQ(screen.find("The newest 1 of " + std::to_string(total) +
                          " runs; all of them: tamso workflow history wf-9 --limit " +
                          std::to_string(total)) != std::string::npos,
              flow_part)
        << screen;
  }
}

// The three dots count towards the limit: "abcdef" at 5 keeps two letters and becomes "ab...". At
// 2 there is no room for dots, so the text is simply cut, and a text exactly as long as the limit
// stays whole.
TEST(TestRunsTest, TruncateTextCountsBytes) {
  struct Case {
    std::string value;
    int max;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{{"abcdef", 0, ""},
                                         {"abcdef", 6, "abcdef"},
                                         {"abcdef", 2, "ab"},
                                         {"abcdef", 5, "ab..."}}) {
    EXPECT_EQ(truncateText(c.value, c.max), c.want) << c.value << " " << c.max;
  }
}

// The screen's lines that hold the report command, without their indent.
std::vector<std::string> HistoryCommandLines(const hubModel& m) {
  // Lines are collected with their leading blanks, which the expected values contain too.
  std::vector<std::string> out;
  std::string screen = platform::term::StripAnsi(m.View());
  bool in_command = false;
  size_t start = 0;
  while (start < screen.size()) {
    size_t nl = screen.find('\n', start);
    if (nl == std::string::npos) nl = screen.size();
    std::string line = screen.substr(start, nl - start);
    start = nl + 1;
    // rfind with position 0 tests for a prefix. Continuation lines start with eight blanks, the
    // width of "  json: ", and count only directly after a command line; any other line ends the
    // block.
    if (line.rfind("  json: ", 0) == 0)
      in_command = true;
    else if (line.rfind("        ", 0) != 0)
      in_command = false;
    if (in_command) out.push_back(line);
  }
  return out;
}

// On one line the label, "tamso test report" and the 22-character task ID would take 48 columns.
// Wrapped, the second line needs 8 + 22 + 7 = 37 and fits in 40.
TEST(TestRunsTest, TheReportCommandWrapsOnWholeWordsAtANarrowWidth) {
  FakeWorld world;
  world.client.runs().history[kTestID].items = {tui::Run("r1", "passed", "task-2026-history-wrap")};
  hubModel m = SignedIn(world);
  m.width = 40;
  m.height = 30;
  auto detail = std::make_shared<TestDetail>();
  detail->ID = kTestID;
  m.testScreens.selectedTestDetail = detail;
  m.testScreens.openTestID = kTestID;
  m.currentView = viewTestDetail;
  auto [opened, cmd] = Press(m, "h");
  for (const auto& msg : RunCmd(cmd))
    opened = opened.Update(msg).first;
  // The clipboard command is not run: the line appears from the key press alone.
  hubModel shown = Press(opened, "y").first;
  std::vector<std::string> lines = HistoryCommandLines(shown);
  EXPECT_EQ(lines, (std::vector<std::string>{"  json: tamso test report",
                                             "        task-2026-history-wrap --json"}));
  for (const std::string& line : lines)
    EXPECT_LE(platform::term::StringWidth(line), 40) << line;

  // A task ID longer than a line is cut between characters, nothing lost.
  const std::string long_task(50, 't');
  // A row holds 30 characters after the eight blanks, so the 50 letters split into 30 and 20, and
  // " --json" still fits behind the second part.
  world.client.runs().history[kTestID].items = {tui::Run("r1", "passed", long_task)};
  // The refresh keeps the command line switched on, so y is not pressed again. Pressing it a
  // second time here would add a step the test does not need.
  auto [reloaded, reload] = Press(shown, "R");
  for (const auto& msg : RunCmd(reload))
    reloaded = reloaded.Update(msg).first;
  lines = HistoryCommandLines(reloaded);
  EXPECT_EQ(lines, (std::vector<std::string>{"  json: tamso test report",
                                             "        " + std::string(30, 't'),
                                             "        " + std::string(20, 't') + " --json"}));
  for (const std::string& line : lines)
    EXPECT_LE(platform::term::StringWidth(line), 40) << line;
}

TEST(RunHistoryWindowTest, BothHistoriesScrollAWindowCentredOnTheCursor) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  // Wide enough for the test history's key help on one line (on 80 columns it
  // takes two, and the screen one line more).
  m.width = 100;
  // The rows go straight into the model without a fetch. Two-digit labels keep the searches below
  // exact: an unpadded "st1" would also be found in "st10".
  for (int i = 0; i < 20; ++i) {
    m.runHistory.testRuns.push_back(tui::Run("r" + std::to_string(i), fmt::format("st{:02}", i)));
    api::CLIWorkflowStatusResponse run;
    run.execution_id = "e" + std::to_string(i);
    run.status = fmt::format("st{:02}", i);
    m.runHistory.workflowRuns.push_back(run);
  }
  struct Case {
    int64_t height, cursor;
    int first, end;
  };
  // Height 20 shows 10 rows and height 15 shows 5, ten fewer than the height, while 12 still shows
  // 5. Cursor 7 at height 20 starts at 7 - 5 = 2 and ends before 12. Near either end the window
  // stops at the list's edge: cursor 19 with 5 rows gives 15 to 20. At height 40 all 20 rows fit.
  const Case cases[] = {{20, 0, 0, 10}, {20, 15, 10, 20}, {20, 7, 2, 12},
                        {15, 0, 0, 5},  {12, 19, 15, 20}, {40, 9, 0, 20}};
  for (view v : {viewTestRuns, viewWorkflowRuns}) {
    for (const Case& c : cases) {
      hubModel at = m;
      at.currentView = v;
      at.height = c.height;
      // Both cursors are set, so one table of cases serves whichever view is drawn.
      at.runHistory.testRunCursor = c.cursor;
      at.runHistory.workflowRunCursor = c.cursor;
      std::string screen = platform::term::StripAnsi(at.View());
      // Every row is checked, hidden ones included, so a window that is too large fails just like
      // one that is too small.
      for (int i = 0; i < 20; ++i) {
        bool shown = screen.find(fmt::format("st{:02}", i)) != std::string::npos;
        EXPECT_EQ(shown, i >= c.first && i < c.end)
            << "view " << v << " height " << c.height << " cursor " << c.cursor << " row " << i;
      }
      // Each arrow appears only when rows are hidden on its side: the window 2 to 12 shows both, 0
      // to 20 shows neither.
      EXPECT_EQ(screen.find("↑ more") != std::string::npos, c.first > 0) << screen;
      EXPECT_EQ(screen.find("↓ more") != std::string::npos, c.end < 20) << screen;
    }
  }
}

}  // namespace
}  // namespace tamso::tui
