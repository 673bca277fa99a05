/*
 * Drives the workflow screens through key presses and messages against a fake world, and checks
 * both the model's fields and the text it draws. A key press gives a new model and a command;
 * Results runs the command, and the message found in it is fed back to reach the next state.
 * OnList and OnDetail take that path to the list and the detail, so most tests start from one of
 * them. The model passed in is left as it was, so one model can be the start of several separate
 * branches. The client's data and failures live in the world and must be set before the command
 * that reads them is run.
 */
#include "tui/workflow_screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/text_split.h"
#include "platform/term/width.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"

namespace tamso::tui {
namespace {

using namespace testing_support;
using platform::term::StripAnsi;

// Update is called through a const reference, so the caller can feed the same model again for
// another branch. The follow-up command is handed back without being run; a caller that takes
// `.first` drops it.
std::pair<hubModel, Cmd> Feed(const hubModel& m, term::Msg msg) {
  return m.Update(msg);
}

// Messages of a command, the spinner's ticks left out.
std::vector<term::Msg> Results(const Cmd& cmd) {
  std::vector<term::Msg> out;
  for (term::Msg& msg : RunCmd(cmd)) {
    // The pointer form of any_cast gives null for another type instead of throwing, which makes it
    // a plain type test.
    if (!std::any_cast<term::SpinnerTickMsg>(&msg)) out.push_back(std::move(msg));
  }
  return out;
}

// An empty status leaves last_execution unset. Any other status, "not_run" included, gets a record
// with a last_run time, so the list has to go by the status to show "never" for such a workflow.
api::SimpleWorkflow Simple(std::string id, std::string name, std::string status) {
  api::SimpleWorkflow wf;
  wf.id = std::move(id);
  wf.name = std::move(name);
  wf.test_count = 2;
  if (!status.empty()) {
    api::CLIWorkflowLastExecution last;
    last.status = std::move(status);
    last.last_run = "2027-01-15T08:00:00Z";
    wf.last_execution = last;
  }
  return wf;
}

// The list holds three workflows, but the detail and the test info are set up for wf-1. It comes
// first because the cursor starts on row 0 and OnDetail opens the row under the cursor.
struct WorkflowWorld : FakeWorld {
  WorkflowWorld() {
    client.workflows().workflows.data = {Simple("wf-1", "Smoke", "passed"),
                                         Simple("wf-2", "Checkout", "failed"),
                                         Simple("wf/3", "Nightly", "not_run")};
    api::Workflow smoke;
    smoke.id = "wf-1";
    smoke.name = "Smoke";
    smoke.tests = {"t-1", "t-2"};
    client.workflows().workflow_by_id["wf-1"] = smoke;
    // The workflow itself lists its tests by id; the names and platforms that the detail screen
    // shows for t-1 and t-2 come from this second answer.
    api::WorkflowInfoResponse info;
    api::WorkflowInfoTestItem a;
    a.id = "t-1";
    a.name = "Login";
    a.platform = "ios";
    api::WorkflowInfoTestItem b;
    b.id = "t-2";
    b.name = "Search";
    b.platform = "android";
    info.test_info = {a, b};
    client.workflows().workflow_info["wf-1"] = info;
    // A workflow's runs: its history, its start and its cancel.
    client.runs();
  }
};

// The list screen with the world's workflows loaded.
hubModel OnList(const WorkflowWorld& world) {
  hubModel m = SignedIn(world);
  // The key press changes the view and sets the loading flag; the rows arrive later, with the list
  // message.
  auto [opened, cmd] = Press(m, "1");
  EXPECT_EQ(opened.currentView, viewWorkflowList);
  EXPECT_TRUE(opened.workflowsView.wfListLoading);
  // The messages need a named variable: Find returns a pointer into this vector, and a temporary
  // would be gone before the pointer is used.
  const auto msgs = Results(cmd);
  const auto* list = Find<WorkflowBrowseListMsg>(msgs);
  EXPECT_NE(list, nullptr);
  return Feed(opened, *list).first;
}

// Opens the first row of the list and feeds the answer back. On the way it checks the state
// between the two, where the id is already chosen but the screen still says that it is loading.
hubModel OnDetail(const WorkflowWorld& world) {
  hubModel m = OnList(world);
  auto [loading, cmd] = Press(m, "enter");
  EXPECT_EQ(loading.currentView, viewWorkflowDetail);
  EXPECT_EQ(loading.workflowsView.selectedWfID, "wf-1");
  EXPECT_NE(StripAnsi(loading.View()).find("Loading..."), std::string::npos);
  const auto msgs = Results(cmd);
  const auto* detail = Find<WorkflowDetailMsg>(msgs);
  EXPECT_NE(detail, nullptr);
  return Feed(loading, *detail).first;
}

TEST(WorkflowListTest, TheSearchMatchesNamesAndLastRunStatuses) {
  WorkflowWorld world;
  hubModel m = OnList(world);
  std::string screen = StripAnsi(m.View());
  EXPECT_NE(screen.find("Workflows  3"), std::string::npos) << screen;
  EXPECT_NE(screen.find("▸ Smoke"), std::string::npos) << screen;
  EXPECT_NE(screen.find("passed"), std::string::npos);
  // A workflow that never ran shows neither status nor time.
  EXPECT_NE(screen.find("Nightly                 --  never"), std::string::npos) << screen;

  struct Case {
    std::string query;
    std::vector<std::string> names;
    std::string header;
  };
  // "fail" finds Checkout by its status "failed", since no name contains it, and "SMO" finds Smoke
  // whatever the case. A query of blanks counts as no filter: all three rows stay and the header
  // shows the plain total instead of a "3/3".
  for (const Case& c : std::vector<Case>{{"fail", {"Checkout"}, "Workflows  1/3"},
                                         {"SMO", {"Smoke"}, "Workflows  1/3"},
                                         {"   ", {"Smoke", "Checkout", "Nightly"}, "Workflows  3"},
                                         {"zzz", {}, "Workflows  0/3"}}) {
    // Each case starts again from the unfiltered list, so no text is carried over from the case
    // before.
    hubModel searching = Press(m, "/").first;
    ASSERT_TRUE(searching.workflowsView.wfFilterMode);
    searching = Type(searching, c.query);
    std::vector<std::string> names;
    for (const WorkflowItem& item : filteredWorkflowItems(searching))
      names.push_back(item.Name);
    EXPECT_EQ(names, c.names) << c.query;
    std::string shown = StripAnsi(searching.View());
    EXPECT_NE(shown.find(c.header), std::string::npos) << c.query << "\n" << shown;
    if (c.names.empty()) EXPECT_NE(shown.find("No workflows match filter"), std::string::npos);
    // q goes into the text while editing.
    hubModel typed_q = Press(searching, "q").first;
    EXPECT_EQ(typed_q.currentView, viewWorkflowList);
    EXPECT_EQ(typed_q.workflowsView.wfFilterInput.Value(), c.query + "q");
    // enter keeps the text, esc clears it.
    hubModel kept = Press(searching, "enter").first;
    EXPECT_FALSE(kept.workflowsView.wfFilterMode);
    EXPECT_EQ(kept.workflowsView.wfFilterInput.Value(), c.query);
    EXPECT_EQ(Press(searching, "esc").first.workflowsView.wfFilterInput.Value(), "");
  }

  // Moving stops at the ends; esc goes back to the dashboard.
  EXPECT_EQ(Press(m, "k").first.workflowsView.wfCursor, 0);
  // Four moves over three rows go 0, 1, 2, 2, 2, and the down arrow stops at the same end as j.
  hubModel down = Press(Press(Press(Press(m, "j").first, "j").first, "j").first, "down").first;
  EXPECT_EQ(down.workflowsView.wfCursor, 2);
  EXPECT_EQ(Press(m, "esc").first.currentView, viewDashboard);
  // Outside the filter's edit mode q quits, unlike in the loop above, where it is typed into the
  // text.
  EXPECT_TRUE(IsQuit(Press(m, "q").second));

  // R fetches again.
  auto [again, fetch] = Press(m, "R");
  EXPECT_TRUE(again.workflowsView.wfListLoading);
  EXPECT_NE(Find<WorkflowBrowseListMsg>(Results(fetch)), nullptr);
}

// The time of a workflow's last run: the service's last_run, else the start
// of that run (started_at); "never" without one that reads as a time.
TEST(WorkflowListTest, TheLastRunTimeIsItsLastRunElseItsStart) {
  struct Case {
    std::string name;
    std::string status;
    std::optional<std::string> last_run, started_at;
    std::string when;
  };
  // The world's clock reads 2027-01-15T08:00:00Z.
  const std::vector<Case> cases = {
      {"last_run", "completed", "2027-01-15T07:55:00Z", std::nullopt, "5m ago"},
      {"started_at", "completed", std::nullopt, "2027-01-15T05:59:59.250Z", "2h ago"},
      {"both", "failed", "2027-01-15T07:55:00Z", "2027-01-15T06:00:00Z", "5m ago"},
      {"unreadable last_run", "passed", "yesterday", "2027-01-13T08:00:00Z", "2d ago"},
      {"unreadable both", "passed", "yesterday", "soon", "never"},
      {"neither", "completed", std::nullopt, std::nullopt, "never"},
      {"never ran", "not_run", std::nullopt, "2027-01-15T06:00:00Z", "never"},
  };
  // Ages are counted from the clock's 08:00:00. A start at 05:59:59.250 lies 2 hours and 0.75
  // seconds back and reads "2h ago", so fractions of a second must parse. A last_run that cannot
  // be read falls through to started_at, and "not_run" gives "never" even when a start is present.
  for (const Case& c : cases) {
    WorkflowWorld world;
    // The empty status gives a workflow without a run record; the case then puts in its own, so
    // that a missing last_run really is missing and does not take the helper's fixed time.
    api::SimpleWorkflow wf = Simple("wf-1", "Smoke", "");
    wf.last_execution = api::CLIWorkflowLastExecution{
        .status = c.status, .last_run = c.last_run, .started_at = c.started_at};
    world.client.workflows().workflows.data = {wf};
    hubModel m = OnList(world);
    const std::string screen = StripAnsi(m.View());
    std::string row;
    for (std::string_view line : base::text::SplitLines(screen)) {
      if (line.find("Smoke") != std::string_view::npos) row = line;
    }
    std::string status = c.status == "not_run" ? "--" : c.status;
    // Matching the end of the row checks the status, the two spaces and the time together, and
    // that nothing follows them.
    EXPECT_TRUE(row.ends_with(status + "  " + c.when)) << c.name << ": " << row;
  }
}

TEST(WorkflowListTest, NamesOfWideCharactersKeepTheColumnsInLine) {
  WorkflowWorld world;
  hubModel m = OnList(world);
  // The rows are put straight into the model without a last run. Each one therefore shows "--" and
  // "never", and the loop below picks the rows out of the screen by that "never".
  m.workflowsView.wfItems = {WorkflowItem{.ID = "a", .Name = "Smoke"},
                             WorkflowItem{.ID = "b", .Name = "登录测试"},
                             WorkflowItem{.ID = "c", .Name = "Café"}};
  std::vector<std::string> rows;
  std::string screen = StripAnsi(m.View());
  for (size_t at = 0, nl; (nl = screen.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string line = screen.substr(at, nl - at);
    if (line.find("never") != std::string::npos) rows.push_back(line);
  }
  ASSERT_EQ(rows.size(), 3u);
  for (const std::string& row : rows) {
    // The status must start at cell 28 in every row. The width is measured in terminal cells, not
    // bytes: the four Chinese characters take 8 cells but 12 bytes, so a name padded by its byte
    // count would pull its status to the left.
    EXPECT_EQ(platform::term::StringWidth(row.substr(0, row.find("--"))), 2 + 2 + 22 + 2) << row;
  }
}

TEST(WorkflowListTest, AnEmptyOrganisationSaysSo) {
  WorkflowWorld world;
  world.client.workflows().workflows.data.clear();
  std::string screen = StripAnsi(OnList(world).View());
  EXPECT_NE(screen.find("Workflows  0"), std::string::npos);
  // This text differs from "No workflows match filter", which is for a list that has rows but
  // shows none of them.
  EXPECT_NE(screen.find("No workflows found"), std::string::npos);
}

// The window is 12 rows high. With the cursor at index 14 (flow-15) it shows flow-9 to flow-20;
// with the cursor at index 2 it starts at the top and ends at flow-12. The cursor is set directly
// in the model, so the window has to be worked out from it when the screen is drawn.
TEST(WorkflowListTest, TheWindowFollowsTheCursor) {
  WorkflowWorld world;
  world.client.workflows().workflows.data.clear();
  for (int i = 1; i <= 20; ++i)
    world.client.workflows().workflows.data.push_back(
        Simple("id" + std::to_string(i), "flow-" + std::to_string(i), ""));
  hubModel m = OnList(world);
  m.workflowsView.wfCursor = 14;
  std::string screen = StripAnsi(m.View());
  EXPECT_EQ(screen.find("flow-8 "), std::string::npos) << screen;
  EXPECT_NE(screen.find("flow-9 "), std::string::npos);
  EXPECT_NE(screen.find("flow-20"), std::string::npos);
  m.workflowsView.wfCursor = 2;
  screen = StripAnsi(m.View());
  EXPECT_NE(screen.find("flow-12"), std::string::npos);
  EXPECT_EQ(screen.find("flow-13"), std::string::npos);
}

TEST(WorkflowDetailTest, ShowsTheTestsAndRunsTheNumberedActions) {
  WorkflowWorld world;
  hubModel m = OnDetail(world);
  ASSERT_TRUE(m.workflowsView.selectedWfDetail);
  std::string screen = StripAnsi(m.View());
  EXPECT_NE(screen.find("Smoke"), std::string::npos);
  EXPECT_NE(screen.find("(2)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Login"), std::string::npos);
  EXPECT_NE(screen.find("android"), std::string::npos);
  // The runs on this screen come from the run history, which the world leaves empty, and not from
  // the last status that the list shows for the same workflow.
  EXPECT_NE(screen.find("no runs yet"), std::string::npos);
  EXPECT_NE(screen.find("▸ [1] Run workflow"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[6] Sync tests"), std::string::npos);
  EXPECT_NE(screen.find("1-6 jump"), std::string::npos);

  // 7 and 0 name no action.
  for (std::string_view key : {"7", "0", "z"}) {
    auto [same, none] = Press(m, key);
    EXPECT_EQ(same.currentView, viewWorkflowDetail) << key;
    EXPECT_EQ(same.workflowsView.wfDetailCursor, 0) << key;
    EXPECT_FALSE(none) << key;
  }
  // Moving stops at the ends.
  hubModel moved = m;
  // Eight presses are more than the six actions need, so the cursor must stop at index 5, the last
  // one.
  for (int i = 0; i < 8; ++i)
    moved = Press(moved, "j").first;
  EXPECT_EQ(moved.workflowsView.wfDetailCursor, 5);

  // o opens the workflow's page, its id escaped.
  hubModel odd = m;
  odd.workflowsView.selectedWfDetail->ID = "wf/1 x";
  // A number key moves the cursor to its action and runs it in the same press: "2" leaves the
  // cursor at index 1 and the page is already opened. The slash becomes %2F and the space %20,
  // which keeps the id a single part of the path.
  EXPECT_EQ(Press(odd, "2").first.workflowsView.wfDetailCursor, 1);
  ASSERT_EQ(world.opened->size(), 1u);
  EXPECT_EQ(world.opened->back(), "https://app.invalid/workflows/wf%2F1%20x");

  // esc goes back to the list and forgets the workflow.
  hubModel back = Press(m, "esc").first;
  EXPECT_EQ(back.currentView, viewWorkflowList);
  EXPECT_FALSE(back.workflowsView.selectedWfDetail);
}

TEST(WorkflowDetailTest, DeleteAsksThenSendsTheDeleteAndReloadsTheList) {
  WorkflowWorld world;
  hubModel m = OnDetail(world);
  hubModel asking = Press(m, "x").first;
  ASSERT_TRUE(asking.workflowsView.wfConfirmDelete);
  std::string screen = StripAnsi(asking.View());
  EXPECT_NE(screen.find("Delete workflow \"Smoke\"? (y/n)"), std::string::npos);
  // The question takes the place of the action list while it is open.
  EXPECT_EQ(screen.find("ACTIONS"), std::string::npos);
  // Other keys leave the question open; n and esc close it.
  EXPECT_TRUE(Press(asking, "a").first.workflowsView.wfConfirmDelete);
  EXPECT_FALSE(Press(asking, "n").first.workflowsView.wfConfirmDelete);
  EXPECT_FALSE(Press(asking, "esc").first.workflowsView.wfConfirmDelete);

  auto [deleting, cmd] = Press(asking, "y");
  EXPECT_TRUE(deleting.workflowsView.wfDetailLoading);
  auto msgs = Results(cmd);
  const auto* deleted = Find<WorkflowDeletedMsg>(msgs);
  ASSERT_NE(deleted, nullptr);
  // The calls are read after Results, because the request is sent when the command runs and not
  // when y is pressed.
  auto calls = world.client.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "DeleteWorkflow wf-1"), calls.end());
  auto [listed, reload] = Feed(deleting, *deleted);
  EXPECT_EQ(listed.currentView, viewWorkflowList);
  EXPECT_TRUE(listed.workflowsView.wfListLoading);
  EXPECT_NE(Find<WorkflowBrowseListMsg>(Results(reload)), nullptr);

  // A failed delete keeps the detail.
  world.client.workflows().fail_delete_workflow = base::Error("nope");
  auto [again, cmd2] = Press(asking, "y");
  auto failed = Feed(again, *Find<WorkflowDeletedMsg>(Results(cmd2))).first;
  EXPECT_EQ(failed.currentView, viewWorkflowDetail);
  EXPECT_FALSE(failed.workflowsView.wfDetailLoading);
}

// Every finished test counts as passed and the failed count is left alone, so a screen drawn from
// this shows "0 failed".
api::CLIWorkflowStatusResponse Status(std::string status, int done, int total) {
  api::CLIWorkflowStatusResponse st;
  st.status = std::move(status);
  st.completed_tests = done;
  st.total_tests = total;
  st.passed_tests = done;
  return st;
}

TEST(WorkflowExecutionTest, FollowsARunFromItsStartToItsEnd) {
  WorkflowWorld world;
  hubModel list = OnList(world);
  auto [starting, start] = Press(list, "r");
  EXPECT_EQ(starting.currentView, viewWorkflowExecution);
  EXPECT_NE(StripAnsi(starting.View()).find("Starting: Smoke"), std::string::npos);
  EXPECT_NE(StripAnsi(starting.View()).find("Starting workflow..."), std::string::npos);
  // q does nothing; ctrl+c before the start answer quits.
  EXPECT_EQ(Press(starting, "q").first.currentView, viewWorkflowExecution);
  // An empty command shows that the key neither quits nor cancels.
  EXPECT_FALSE(Press(starting, "q").second);
  EXPECT_TRUE(IsQuit(Press(starting, "ctrl+c").second));

  auto msgs = Results(start);
  const auto* started = Find<WorkflowExecStartedMsg>(msgs);
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(started->TaskID, "task-1");
  hubModel running = Feed(starting, *started).first;
  EXPECT_EQ(running.workflowsView.wfExecTaskID, "task-1");

  // The progress is fed by hand and the commands that Feed returns are dropped, so the test
  // decides when each status arrives.
  running = Feed(running, WorkflowExecProgressMsg{"task-1", Status("running", 1, 4), {}}).first;
  std::string screen = StripAnsi(running.View());
  EXPECT_NE(screen.find("Running: Smoke"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Overall  1/4 tests complete  1 passed  0 failed"), std::string::npos);
  // 80 columns: a banner of 58 and a bar of 54 cells, a quarter filled.
  std::string bar;
  // A quarter of 54 cells is 13.5, and the part cell is dropped: 13 are filled and 41 are empty.
  // The two spaces before the bar and the newline after it make the search fail for a bar of any
  // other length.
  for (int i = 0; i < 13; ++i)
    bar += "█";
  for (int i = 13; i < 54; ++i)
    bar += "░";
  EXPECT_NE(screen.find("  " + bar + "\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Elapsed: 0s"), std::string::npos);
  EXPECT_NE(screen.find("ctrl+c cancel"), std::string::npos);
  // esc does nothing before the end.
  EXPECT_EQ(Press(running, "esc").first.currentView, viewWorkflowExecution);

  // A status in capitals ends the run.
  world.client.runs().workflow_status["task-1"] = Status("PASSED", 4, 4);
  // The poll is called directly once the final status is in place. It answers with a done message
  // instead of another progress message, because "PASSED" counts as final in capitals too.
  auto polled = Results(pollWorkflowStatusCmd(world.client, "task-1"));
  const auto* done = Find<WorkflowExecDoneMsg>(polled);
  ASSERT_NE(done, nullptr);
  auto [ended, more] = Feed(running, *done);
  // No command follows the done message, so the polling stops here.
  EXPECT_FALSE(more);
  screen = StripAnsi(ended.View());
  EXPECT_NE(screen.find("Passed: Smoke"), std::string::npos) << screen;
  EXPECT_NE(screen.find("o open report"), std::string::npos);
  // The returned model is not needed; what counts is the address that the key press adds to the
  // world's opened list.
  Press(ended, "o");
  ASSERT_FALSE(world.opened->empty());
  EXPECT_EQ(world.opened->back(), "https://app.invalid/workflows/wf-1");
  // Once the run is over ctrl+c quits, as it does before the start is answered; in between it
  // cancels the run.
  EXPECT_TRUE(IsQuit(Press(ended, "ctrl+c").second));
  EXPECT_EQ(Press(ended, "esc").first.currentView, viewWorkflowList);
}

TEST(WorkflowExecutionTest, CancelSendsTheRequestAndAFailedOneShowsItsError) {
  WorkflowWorld world;
  hubModel m = OnDetail(world);
  auto [starting, start] = Press(m, "r");
  hubModel running = Feed(starting, *Find<WorkflowExecStartedMsg>(Results(start))).first;
  running = Feed(running, WorkflowExecProgressMsg{"task-1", Status("running", 0, 2), {}}).first;

  // The failure must be set before Results runs the cancel command below.
  world.client.runs().fail_cancel_workflow = base::Error("cancel refused");
  // The task id is known by now, so ctrl+c sends a cancel request for it and the program stays
  // open.
  auto [cancelling, cancel] = Press(running, "ctrl+c");
  EXPECT_FALSE(IsQuit(cancel));
  const auto answers = Results(cancel);
  const auto* answer = Find<WorkflowCancelledMsg>(answers);
  ASSERT_NE(answer, nullptr);
  auto calls = world.client.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "CancelWorkflow task-1"), calls.end());
  hubModel ended = Feed(cancelling, *answer).first;
  // A refused cancel ends the run on this screen just the same, with the error shown and esc
  // working again.
  EXPECT_TRUE(ended.workflowsView.wfExecDone);
  EXPECT_NE(StripAnsi(ended.View()).find("Cancel failed: cancel refused"), std::string::npos);
  // Started from the detail, esc goes back there.
  EXPECT_EQ(Press(ended, "esc").first.currentView, viewWorkflowDetail);
}

TEST(WorkflowExecutionTest, AFailedStartShowsItsError) {
  WorkflowWorld world;
  world.client.runs().fail_execute_workflow = base::Error("quota reached");
  hubModel list = OnList(world);
  auto [starting, start] = Press(list, "r");
  auto [failed, none] = Feed(starting, *Find<WorkflowExecStartedMsg>(Results(start)));
  // Without a started task there is nothing to poll, so no command may follow.
  EXPECT_FALSE(none);
  EXPECT_TRUE(failed.workflowsView.wfExecDone);
  EXPECT_NE(StripAnsi(failed.View()).find("quota reached"), std::string::npos);
}

// "Timeout" stands for mixed case. An empty status is not final, so an answer without one keeps
// the polling going.
TEST(WorkflowExecutionTest, EveryFinalStatusEndsThePolling) {
  for (std::string status : {"completed", "passed", "failed", "cancelled", "error", "timeout",
                             "success", "failure", "Timeout"}) {
    EXPECT_TRUE(isFinalWorkflowStatus(status)) << status;
  }
  for (std::string status : {"running", "queued", "", "pending"})
    EXPECT_FALSE(isFinalWorkflowStatus(status)) << status;
}

TEST(WorkflowExecutionTest, ElapsedTimeIsWholeSeconds) {
  using std::chrono::milliseconds;
  struct Case {
    base::Duration d;
    std::string want;
  };
  // Times are rounded to the nearest second: 45.4 s gives "45s", while 64.5 s goes up to 65 s and
  // gives "1m5s". From an hour on, the minutes are written even when they are zero, as in
  // "1h0m3s".
  for (const Case& c : std::vector<Case>{{milliseconds(0), "0s"},
                                         {milliseconds(45'400), "45s"},
                                         {milliseconds(64'500), "1m5s"},
                                         {milliseconds(3'603'000), "1h0m3s"}}) {
    EXPECT_EQ(formatWorkflowElapsed(c.d), c.want);
  }
}

TEST(WorkflowSyncTest, ASecondSyncWhileOneRunsStartsNothing) {
  WorkflowWorld world;
  hubModel m = OnDetail(world);
  // The state of a running sync is set by hand, so that nothing but the key press under test could
  // start a command or change the progress text.
  m.workflowsView.wfSyncLoading = true;
  m.workflowsView.wfSyncProgress = "Syncing 1/2: Login...";
  auto [same, none] = Press(m, "y");
  EXPECT_FALSE(none);
  EXPECT_EQ(same.workflowsView.wfSyncProgress, "Syncing 1/2: Login...");
}

TEST(WorkflowSyncTest, AFailureBeforeTheFirstTestEndsWithTheSummary) {
  WorkflowWorld world;
  hubModel m = OnDetail(world);
  // The working directory holds no project.
  auto [syncing, cmd] = Press(m, "y");
  EXPECT_TRUE(syncing.workflowsView.wfSyncLoading);
  EXPECT_NE(StripAnsi(syncing.View()).find("Syncing tests..."), std::string::npos);
  const auto ends = Results(cmd);
  // The failure comes back as the same end message that closes a normal sync, with Err set, so the
  // loading flag is cleared in both cases.
  const auto* end = Find<WorkflowSyncMsg>(ends);
  ASSERT_NE(end, nullptr);
  ASSERT_TRUE(end->Err);
  hubModel done = Feed(syncing, *end).first;
  EXPECT_FALSE(done.workflowsView.wfSyncLoading);
  EXPECT_NE(StripAnsi(done.View()).find("Sync failed: Project configuration"), std::string::npos)
      << StripAnsi(done.View());
}

TEST(WorkflowSyncTest, OnlyTheLastEightLinesStayAfterTheEnd) {
  WorkflowWorld world;
  hubModel m = OnDetail(world);
  m.workflowsView.wfSyncLoading = true;
  // Ten results are two more than stay at the end. While the sync runs all ten are kept, test-1
  // included; after the end message test-3 to test-10 are left.
  for (int i = 1; i <= 10; ++i) {
    m = Feed(m, WorkflowSyncProgressMsg{"test-" + std::to_string(i), "imported", i, 10}).first;
  }
  std::string running = StripAnsi(m.View());
  EXPECT_NE(running.find("Syncing 10/10: test-10..."), std::string::npos);
  EXPECT_NE(running.find("test-1: imported"), std::string::npos);
  // The summary is made from the counts in this message, not from the ten "imported" lines fed
  // before it.
  hubModel done = Feed(m, WorkflowSyncMsg{8, 1, 1, 10, std::nullopt}).first;
  std::string after = StripAnsi(done.View());
  EXPECT_NE(after.find("Sync: 8/10 synced, 1 conflicts, 1 errors"), std::string::npos) << after;
  EXPECT_EQ(after.find("test-2: imported"), std::string::npos);
  EXPECT_NE(after.find("test-3: imported"), std::string::npos);
}

TEST(WorkflowCreateTest, NamesPicksAndCreatesAWorkflow) {
  WorkflowWorld world;
  // The new workflow gets this user as its owner, as the recorded create call shows further down.
  world.client.account().key.user_id = "user-7";
  hubModel m = OnList(world);
  // The tests to pick from are the hub's own list, set by hand here. The order matters, since the
  // key presses below reach the rows by position.
  m.tests = {TestItem{.ID = "t-1", .Name = "Login", .Platform = "iOS"},
             TestItem{.ID = "t-2", .Name = "Checkout", .Platform = "Android"},
             TestItem{.ID = "", .Name = "Draft", .Platform = "iOS"}};
  hubModel wizard = Press(m, "c").first;
  ASSERT_EQ(wizard.currentView, viewWorkflowCreate);
  EXPECT_NE(StripAnsi(wizard.View()).find("Step 1: Name"), std::string::npos);
  // No name, no next step; q goes into the name.
  EXPECT_EQ(Press(wizard, "enter").first.workflowsView.wfCreateStep, 0);
  wizard = Type(wizard, "Nightly q");
  EXPECT_EQ(wizard.workflowsView.wfCreateNameInput.Value(), "Nightly q");
  wizard = Press(wizard, "enter").first;
  ASSERT_EQ(wizard.workflowsView.wfCreateStep, 1);

  // p cycles the platform filter; a selection survives it.
  hubModel android = Press(wizard, "p").first;
  // The filter goes from none to Android, and two more presses bring it back to none.
  EXPECT_EQ(android.workflowsView.wfCreateTestPlatformFilter, "Android");
  EXPECT_NE(StripAnsi(android.View()).find("1/3 tests"), std::string::npos);
  // With the filter on Android, Checkout is the one row shown, so space picks it without moving
  // the cursor.
  android = Press(android, "space").first;
  EXPECT_EQ(Press(Press(android, "p").first, "p").first.workflowsView.wfCreateTestPlatformFilter,
            "");
  hubModel picked = Press(Press(android, "p").first, "p").first;
  // The local-only test has no id: it cannot be picked.
  picked = Press(Press(Press(picked, "j").first, "j").first, "space").first;
  std::string screen = StripAnsi(picked.View());
  EXPECT_NE(screen.find("[✓] Checkout"), std::string::npos) << screen;
  // Two moves down reach Draft, the third row, where space must change nothing: its box stays
  // empty and the count stays at 1.
  EXPECT_NE(screen.find("[ ] Draft"), std::string::npos);
  EXPECT_NE(screen.find("1 selected"), std::string::npos);

  hubModel confirm = Press(picked, "enter").first;
  ASSERT_EQ(confirm.workflowsView.wfCreateStep, 2);
  screen = StripAnsi(confirm.View());
  EXPECT_NE(screen.find("Name: Nightly q"), std::string::npos);
  EXPECT_NE(screen.find("Tests: Checkout (1)"), std::string::npos) << screen;
  EXPECT_EQ(Press(confirm, "esc").first.workflowsView.wfCreateStep, 1);
  // n leaves the wizard for the list, while esc goes back one step to the tests.
  EXPECT_EQ(Press(confirm, "n").first.currentView, viewWorkflowList);

  auto [creating, cmd] = Press(confirm, "y");
  // The create request uses the same loading flag as the detail screen, and while it is set a
  // further confirm is ignored. Otherwise a second key press would create the workflow twice.
  EXPECT_TRUE(creating.workflowsView.wfDetailLoading);
  // A second confirm while the first runs starts nothing.
  EXPECT_FALSE(Press(creating, "enter").second);
  const auto msgs = Results(cmd);
  const auto* created = Find<WorkflowCreatedMsg>(msgs);
  ASSERT_NE(created, nullptr);
  // The recorded call holds the typed name, the owner, the default schedule and t-2 alone, which
  // shows that the pick made under the filter reached the request.
  auto calls = world.client.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      "CreateWorkflow Nightly q owner=user-7 schedule=No Schedule t-2"),
            calls.end());
  auto [listed, reload] = Feed(creating, *created);
  EXPECT_EQ(listed.currentView, viewWorkflowList);
  EXPECT_TRUE(listed.workflowsView.wfListLoading);
  EXPECT_NE(Find<WorkflowBrowseListMsg>(Results(reload)), nullptr);
}

// The test step lets enter through with nothing picked, so the wizard does reach the confirm step.
// It is there that y is refused, with no command and no loading flag.
TEST(WorkflowCreateTest, NothingSelectedCreatesNothing) {
  WorkflowWorld world;
  hubModel m = OnList(world);
  hubModel wizard = Press(Type(Press(m, "c").first, "x"), "enter").first;
  hubModel confirm = Press(wizard, "enter").first;
  ASSERT_EQ(confirm.workflowsView.wfCreateStep, 2);
  auto [same, none] = Press(confirm, "y");
  EXPECT_FALSE(none);
  EXPECT_FALSE(same.workflowsView.wfDetailLoading);
}

}  // namespace
}  // namespace tamso::tui
