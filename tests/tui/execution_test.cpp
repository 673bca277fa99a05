// The hub's single-test run monitor: opening it, its start, monitor and
// cancel commands, its keys and its screen.
#include "tui/execution.h"

#include <gtest/gtest.h>

#include <set>

#include "hub_fakes.h"
#include "platform/term/width.h"
#include "support/temp_dirs.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// Every status carries the task ID task-1, the same ID most tests put in their
// ExecutionStartedMsg. Success, Duration and ErrorMessage keep their defaults, so a test that
// wants a passed run must set Success itself; the word "completed" alone does not do it here.
sse::TestStatus RunStatus(std::string status, int64_t completed = 0, int64_t total = 0,
                          std::string step = "") {
  sse::TestStatus s;
  s.TaskID = "task-1";
  s.Status = std::move(status);
  s.CompletedSteps = completed;
  s.TotalSteps = total;
  s.CurrentStep = std::move(step);
  return s;
}

// A world whose monitor reports the given statuses, then returns the outcome.
// Set both before Services(): the monitor keeps a copy of them, since a run's
// monitor task starts with the update that handles its start and may outlive
// a test that never waits for it.
struct RunWorld {
  FakeWorld world;
  harness::TempWorktree project{kProjectYAML};
  std::vector<sse::TestStatus> progress;
  sse::TestOutcome outcome;

  // A run starts and is cancelled through the runs family.
  std::shared_ptr<const HubServices> Services() {
    // Starting a run needs a project, so the working directory points at the temporary worktree
    // that holds the project YAML. The start test uses a plain FakeWorld to cover the refusal
    // outside one.
    world.cwd = project.root();
    world.client.runs();
    // Works on a copy of the fake world's services, so that monitorTest can be replaced before the
    // result is shared as const.
    auto s = std::make_shared<HubServices>(*world.Services());
    s->monitorTest = [progress = progress, outcome = outcome](
                         const base::Context&, const api::RunsService&, const std::string&,
                         const std::string&,
                         const std::function<void(const sse::TestStatus&)>& on_progress) {
      for (const auto& st : progress)
        on_progress(st);
      return outcome;
    };
    return s;
  }
  // Brings a hub to the test list through its own messages: the sign-in first, which supplies the
  // client, then a list with the single test t-1. The commands those updates return are dropped,
  // so no load they ask for runs. The view is then set directly, which makes "r" act on t-1.
  hubModel Hub() {
    hubModel m = newHubModel("v1.2.3", false, Services());
    m = m.Update(term::Msg(AuthMsg{world.client, "key-1", std::nullopt})).first;
    TestItem login{.ID = "t-1", .Name = "Login flow", .Platform = "ios"};
    m = m.Update(term::Msg(TestListMsg{.Tests = {login}})).first;
    m.currentView = viewTestList;
    return m;
  }
};

// Colour codes can fall in the middle of a phrase, so they are stripped before the tests search
// the text.
std::string RunScreen(const hubModel& m) {
  return term::StripAnsi(m.View());
}

// The rule character takes several bytes in UTF-8, so std::string(n, c) cannot build the line; n
// counts characters, not bytes.
std::string RunRule(int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += "─";
  return out;
}

// Feeds messages to the hub, running each returned command that answers at
// once, until the run has ended or nothing follows.
hubModel DriveRun(hubModel m, std::vector<term::Msg> msgs) {
  // Messages are handled first in, first out, so progress reaches the model before the result that
  // follows it. Each update works on the model the previous one returned.
  while (!msgs.empty()) {
    term::Msg msg = msgs.front();
    msgs.erase(msgs.begin());
    // A tick passed in by the caller is still delivered, but its follow-up command is not run.
    bool is_tick =
        std::any_cast<executionTickMsg>(&msg) || std::any_cast<term::SpinnerTickMsg>(&msg);
    auto [next, cmd] = m.Update(msg);
    m = std::move(next);
    if (is_tick || !cmd) continue;
    for (auto& out : RunCmd(cmd)) {
      // A running monitor answers each tick by asking for another, so queueing ticks here could
      // keep the loop from ever emptying.
      if (std::any_cast<executionTickMsg>(&out) || std::any_cast<term::SpinnerTickMsg>(&out)) {
        continue;
      }
      msgs.push_back(out);
    }
  }
  return m;
}

TEST(ExecutionOpenTest, TheListAndTheDetailOpenTheMonitorOnTheirTest) {
  RunWorld rw;
  hubModel m = rw.Hub();
  auto [running, init] = Press(m, "r");
  EXPECT_EQ(running.currentView, viewExecution);
  ASSERT_TRUE(running.executionModel);
  EXPECT_EQ(running.executionModel->testID, "t-1");
  EXPECT_EQ(running.executionModel->testName, "Login flow");
  EXPECT_TRUE(running.executionModel->client == rw.world.client)
      << "the run goes through the hub's own families";
  EXPECT_EQ(running.executionModel->phase, phaseStarting);
  EXPECT_TRUE(init);
  std::string screen = RunScreen(running);
  EXPECT_NE(screen.find("Login flow"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Starting execution"), std::string::npos);
  EXPECT_NE(screen.find("ctrl+c"), std::string::npos);

  // The hub is a value and Press returns a new one, so m is still on the list and can be copied
  // for the second way in.
  hubModel detail = m;
  detail.currentView = viewTestDetail;
  detail.testScreens.selectedTestDetail =
      std::make_shared<const TestDetail>(TestDetail{.ID = "t-9", .Name = "Checkout"});
  auto [from_detail, cmd] = Press(detail, "r");
  EXPECT_EQ(from_detail.currentView, viewExecution);
  ASSERT_TRUE(from_detail.executionModel);
  // t-9 is not in the loaded list, so the ID can only have come from the selected detail.
  EXPECT_EQ(from_detail.executionModel->testID, "t-9");
}

TEST(ExecutionStartTest, TheStartSendsOneRetryAndReportsItsOutcome) {
  RunWorld rw;
  auto services = rw.Services();
  std::shared_ptr<const api::Families> client = rw.world.client;
  // Runs the start command on its own, without a hub, so its single reply can be inspected
  // directly.
  auto started = RunCmd(startMonitoredExecutionCmd(services, client, "run-a", "t-1", "L"));
  ASSERT_EQ(started.size(), 1u);
  const auto* ok = std::any_cast<ExecutionStartedMsg>(&started[0]);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->RunID, "run-a");
  EXPECT_EQ(ok->TaskID, "task-1");
  EXPECT_EQ(ok->TestID, "t-1");
  EXPECT_FALSE(ok->Err);
  EXPECT_EQ(rw.world.client.Calls().back(), "ExecuteTest t-1 retries=1");

  // A failed start answers with ExecutionDoneMsg instead of ExecutionStartedMsg, so the run ends
  // without passing through the monitor. The service's text is kept behind a prefix that says
  // which step failed.
  rw.world.client.runs().fail_execute = base::Error("service said no");
  auto failed = RunCmd(startMonitoredExecutionCmd(services, client, "run-a", "t-1", "L"));
  const auto* done = std::any_cast<ExecutionDoneMsg>(&failed.at(0));
  ASSERT_NE(done, nullptr);
  ASSERT_TRUE(done->Err);
  EXPECT_EQ(done->Err->text(), "failed to start test: service said no");

  // Outside a project nothing is sent.
  FakeWorld outside;
  // Comparing the number of calls catches a request of any kind, not just another ExecuteTest.
  size_t before = outside.client.Calls().size();
  auto refused =
      RunCmd(startMonitoredExecutionCmd(outside.Services(), outside.client, "run-a", "t-1", "L"));
  const auto* no_project = std::any_cast<ExecutionDoneMsg>(&refused.at(0));
  ASSERT_NE(no_project, nullptr);
  ASSERT_TRUE(no_project->Err);
  // The text names the repair command.
  EXPECT_NE(no_project->Err->text().find("run 'tamso "), std::string::npos)
      << no_project->Err->text();
  EXPECT_EQ(outside.client.Calls().size(), before);
}

TEST(ExecutionMonitorTest, ProgressDrawsThePipelineStepsAndTheResult) {
  RunWorld rw;
  rw.progress = {RunStatus("running", 2, 5, "Tap login")};
  sse::TestStatus final_status = RunStatus("completed", 5, 5);
  final_status.Success = true;
  final_status.Duration = "12.0s";
  rw.outcome.status = final_status;
  hubModel m = Press(rw.Hub(), "r").first;
  std::string run_id = m.executionModel->runID;
  // The follow-up command of this update is dropped. The test builds the monitor command itself
  // below, so that it can stop between the progress message and the result.
  m = m.Update(term::Msg(ExecutionStartedMsg{.RunID = run_id, .TaskID = "task-1", .TestID = "t-1"}))
          .first;
  EXPECT_EQ(m.executionModel->phase, phaseQueued);
  // The report link needs only the task ID, so it is there as soon as the start is known and
  // before any status arrives.
  EXPECT_EQ(m.executionModel->reportURL, "https://app.invalid/tests/report?taskId=task-1");

  // One step at a time: the progress message first.
  Cmd wait = monitorExecutionCmd(m.services, m.client, run_id, "task-1", "t-1", false);
  auto first = RunCmd(wait);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_NE(std::any_cast<ExecutionProgressMsg>(&first[0]), nullptr);
  // Handling one progress message returns the command that waits for the next one; it is kept in
  // next and run only after the screen has been checked.
  auto [progressed, next] = m.Update(first[0]);
  EXPECT_EQ(progressed.executionModel->phase, phaseRunning);
  std::string screen = RunScreen(progressed);
  // 2 of 5 completed steps gives 40%.
  EXPECT_NE(screen.find("2/5 steps  40%"), std::string::npos) << screen;
  // With two steps completed, row 3 is the running one and takes its text from CurrentStep. Row 4
  // has no name yet and falls back to its number.
  EXPECT_NE(screen.find(" 3.  Tap login"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" 4.  Step 4"), std::string::npos) << screen;
  // Done, running and queued rows: the step numbers in one column, whatever
  // cells their icons take.
  std::set<int> columns;
  // For each row, finds the step number, walks back to the start of its line and measures the text
  // between them in terminal cells. Bytes would not do, since the icons are multibyte and differ
  // in length. Equal widths collapse into one set entry, so a size of 1 means the numbers line up.
  for (int n = 1; n <= 5; ++n) {
    const std::string number = " " + std::to_string(n) + ".";
    size_t at = screen.find(number + "  ");
    ASSERT_NE(at, std::string::npos) << number << "\n" << screen;
    size_t line = screen.rfind('\n', at);
    // No newline before the match means the row is on the first line, which starts at 0.
    line = line == std::string::npos ? 0 : line + 1;
    columns.insert(term::StringWidth(screen.substr(line, at - line)));
  }
  EXPECT_EQ(columns.size(), 1u) << screen;
  EXPECT_NE(screen.find("report: https://app.invalid/tests/report?taskId=task-1"),
            std::string::npos);
  EXPECT_EQ(screen.find("Test passed"), std::string::npos);

  // Running next yields the message after the progress one, and DriveRun follows from there to the
  // end of the run.
  hubModel ended = DriveRun(progressed, RunCmd(next));
  ASSERT_TRUE(ended.executionModel);
  EXPECT_TRUE(ended.executionModel->done);
  EXPECT_TRUE(ended.executionModel->success);
  screen = RunScreen(ended);
  EXPECT_NE(screen.find("  ✓ Test passed"), std::string::npos) << screen;
  EXPECT_NE(screen.find("duration: 12.0s"), std::string::npos) << screen;
  // The figures now come from the outcome's final status, 5 of 5, and no longer from the last
  // progress message.
  EXPECT_NE(screen.find("5/5 steps  100%"), std::string::npos) << screen;
  EXPECT_NE(screen.find("esc"), std::string::npos);
  // The key hints change with the end of the run: leaving with esc replaces cancelling.
  EXPECT_EQ(screen.find("ctrl+c"), std::string::npos);
}

TEST(ExecutionMonitorTest, FailuresOfTheMonitorEndTheRunWithTheirText) {
  // One way for a run to end badly: what the monitor reports on the way, what it returns, and the
  // error text and result line that must follow.
  struct Case {
    std::string name;
    std::vector<sse::TestStatus> progress;
    sse::TestOutcome outcome;
    bool success;
    std::string shown;
    // What the result says: a follow lost on its own leaves the run's outcome
    // unknown; every other failure is a failed test.
    std::string result = "  ✗ Test failed";
  };
  // Success is left unset, so this terminal status counts as a failure and its ErrorMessage
  // becomes the shown text.
  sse::TestStatus failed = RunStatus("failed", 1, 3);
  failed.ErrorMessage = "element not found";
  // The cases differ in where the failure is found: in the outcome's error, in the last progress
  // status when the outcome is empty, in the outcome's status, or nowhere at all. In the last case
  // the run still ends as failed, with an empty message.
  std::vector<Case> cases = {
      {"monitor error without a status",
       {},
       {std::nullopt, base::Error("stream and poll failed")},
       false,
       // The follow failed on its own: the run may still be going.
       "lost sight of the run, which may still be going: stream and poll failed",
       "  ⚠ Outcome unknown"},
      {"an error status with a message",
       {[] {
         // The outcome beside this status is empty, so "device lost" can reach the screen only if
         // the model keeps the message from the progress status.
         auto s = RunStatus("error");
         s.ErrorMessage = "device lost";
         return s;
       }()},
       {std::nullopt, std::nullopt},
       false,
       "device lost"},
      {"a failed terminal status", {}, {failed, std::nullopt}, false, "element not found"},
      {"the queue closes without a result",
       {RunStatus("running")},
       {std::nullopt, std::nullopt},
       false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunWorld rw;
    rw.progress = c.progress;
    rw.outcome = c.outcome;
    hubModel m = Press(rw.Hub(), "r").first;
    std::string run_id = m.executionModel->runID;
    m = DriveRun(
        m, {term::Msg(ExecutionStartedMsg{.RunID = run_id, .TaskID = "task-1", .TestID = "t-1"})});
    ASSERT_TRUE(m.executionModel);
    EXPECT_TRUE(m.executionModel->done);
    EXPECT_EQ(m.executionModel->success, c.success);
    EXPECT_EQ(m.executionModel->errorMsg, c.shown);
    std::string screen = RunScreen(m);
    EXPECT_NE(screen.find(c.result), std::string::npos) << screen;
    // An unknown outcome must not also be shown as a failure, since the run may yet pass.
    if (c.result != "  ✗ Test failed") EXPECT_EQ(screen.find("Test failed"), std::string::npos);
    // Searching for an empty string always succeeds, so the case without a message has nothing to
    // check here.
    if (!c.shown.empty()) EXPECT_NE(screen.find(c.shown), std::string::npos);
  }
}

TEST(ExecutionMonitorTest, AFullQueueKeepsTheNewestStatusesAndTheResult) {
  RunWorld rw;
  for (int i = 0; i < 40; ++i)
    rw.progress.push_back(RunStatus("running", i, 50));
  sse::TestStatus final_status = RunStatus("completed", 50, 50);
  final_status.Success = true;
  rw.outcome.status = final_status;
  hubModel m = Press(rw.Hub(), "r").first;
  std::string run_id = m.executionModel->runID;
  m = DriveRun(
      m, {term::Msg(ExecutionStartedMsg{.RunID = run_id, .TaskID = "task-1", .TestID = "t-1"})});
  EXPECT_TRUE(m.executionModel->done);
  EXPECT_TRUE(m.executionModel->success);
}

TEST(ExecutionKeysTest, CtrlCCancelsTheRunOnceItsTaskIsKnown) {
  RunWorld rw;
  hubModel m = Press(rw.Hub(), "r").first;
  std::string run_id = m.executionModel->runID;
  m = m.Update(term::Msg(ExecutionStartedMsg{.RunID = run_id, .TaskID = "task-1", .TestID = "t-1"}))
          .first;
  // Neither esc nor q leaves a run that goes on.
  EXPECT_EQ(Press(m, "esc").first.currentView, viewExecution);
  // Esc is checked by the view, q by the absence of a command: quitting would need one.
  EXPECT_FALSE(Press(m, "q").second);

  // The press only marks the run as cancelled and returns the request. The run is done once the
  // service's answer has been handled, so cancelled without done is a real state in between.
  auto [cancelling, cancel] = Press(m, "ctrl+c");
  EXPECT_TRUE(cancelling.executionModel->cancelled);
  EXPECT_FALSE(cancelling.executionModel->done);
  auto answer = RunCmd(cancel);
  ASSERT_EQ(answer.size(), 1u);
  ASSERT_NE(std::any_cast<ExecutionCancelledMsg>(&answer[0]), nullptr);
  EXPECT_EQ(rw.world.client.Calls().back(), "CancelTest task-1");
  // A second ctrl+c after asking quits at once.
  EXPECT_TRUE(IsQuit(Press(cancelling, "ctrl+c").second));

  hubModel cancelled = cancelling.Update(answer[0]).first;
  EXPECT_TRUE(cancelled.executionModel->done);
  // A result that arrives later still shows the cancel.
  sse::TestStatus passed = RunStatus("completed");
  passed.Success = true;
  // The run is already done and cancelled when this passed status comes in; the cancelled flag
  // takes precedence when the result line is chosen.
  cancelled = cancelled
                  .Update(term::Msg(ExecutionDoneMsg{
                      .RunID = run_id, .Status = std::make_shared<const sse::TestStatus>(passed)}))
                  .first;
  std::string screen = RunScreen(cancelled);
  EXPECT_NE(screen.find("  ⊘ Execution cancelled"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Test passed"), std::string::npos);
  EXPECT_TRUE(IsQuit(Press(cancelled, "q").second));
}

TEST(ExecutionKeysTest, CtrlCBeforeTheStartReplyCancelsWhenTheReplyArrives) {
  RunWorld rw;
  hubModel m = Press(rw.Hub(), "r").first;
  std::string run_id = m.executionModel->runID;
  // No task ID is known yet, so there is nothing to send. The press is remembered in the cancelled
  // flag, and the monitor stays open to wait for the start reply.
  auto [waiting, none] = Press(m, "ctrl+c");
  EXPECT_FALSE(none);
  EXPECT_TRUE(waiting.executionModel->cancelled);
  EXPECT_EQ(waiting.currentView, viewExecution);

  // The reply supplies the missing ID, and the remembered cancel goes out with exactly that one,
  // task-7.
  auto [started, cmds] = waiting.Update(
      term::Msg(ExecutionStartedMsg{.RunID = run_id, .TaskID = "task-7", .TestID = "t-1"}));
  auto out = RunCmd(cmds);
  auto calls = rw.world.client.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "CancelTest task-7"), calls.end());
  bool answered = false;
  // The update may return several commands at once, so the cancel answer is looked for among all
  // the messages instead of at a fixed place.
  for (const auto& msg : out)
    answered |= std::any_cast<ExecutionCancelledMsg>(&msg) != nullptr;
  EXPECT_TRUE(answered);
  hubModel ended = DriveRun(started, out);
  EXPECT_TRUE(ended.executionModel->done);
  EXPECT_TRUE(ended.executionModel->cancelled);

  // A start that fails leaves nothing to cancel.
  auto [failed, nothing] = waiting.Update(
      term::Msg(ExecutionStartedMsg{.RunID = run_id, .Err = base::Error("no device")}));
  EXPECT_FALSE(nothing);
  EXPECT_TRUE(failed.executionModel->done);
}

TEST(ExecutionMessagesTest, MessagesOfAnotherRunAreDroppedAndTheHubsReachTheHub) {
  RunWorld rw;
  hubModel m = Press(rw.Hub(), "r").first;
  std::string run_id = m.executionModel->runID;
  // Each kind of run message is sent with a foreign RunID. A hub can receive these when a command
  // of an earlier run answers after a new monitor was opened.
  std::vector<term::Msg> strangers = {
      term::Msg(ExecutionDoneMsg{.RunID = "earlier", .Err = base::Error("old run failed")}),
      term::Msg(ExecutionCancelledMsg{.RunID = "earlier"}),
      term::Msg(ExecutionStartedMsg{.RunID = "earlier", .TaskID = "task-old"}),
      term::Msg(executionTickMsg{"earlier"}),
  };
  for (const auto& msg : strangers) {
    auto [next, cmd] = m.Update(msg);
    EXPECT_FALSE(cmd);
    EXPECT_FALSE(next.executionModel->done);
    // An accepted start would have stored task-old here, and a later ctrl+c would then cancel the
    // wrong task.
    EXPECT_EQ(next.executionModel->taskID, "");
  }
  // The answers of the hub's own loads are applied behind the monitor, which
  // stays on screen as it was.
  hubModel behind = m;
  // Set by hand so that clearing it proves the list answer was applied.
  behind.loading = true;
  auto [listed, runs] =
      behind.Update(term::Msg(TestListMsg{.Tests = {TestItem{.ID = "t-1", .Name = "Login flow"},
                                                    TestItem{.ID = "t-2", .Name = "Checkout"}}}));
  EXPECT_FALSE(listed.loading);
  EXPECT_EQ(listed.tests.size(), 2u);
  EXPECT_EQ(listed.currentView, viewExecution);
  // Compares pointers, not contents: the hub must keep the very same monitor object while it
  // applies its own data.
  EXPECT_EQ(listed.executionModel, m.executionModel);
  hubModel recent =
      listed.Update(term::Msg(RecentRunsMsg{.Runs = {RecentRun{.TestID = "x"}}})).first;
  EXPECT_EQ(recent.dashboard.recentRuns.size(), 1u);
  EXPECT_EQ(recent.currentView, viewExecution);
  EXPECT_EQ(recent.executionModel, m.executionModel);
  // The tick keeps going only while the run goes on.
  EXPECT_TRUE(m.Update(term::Msg(executionTickMsg{run_id})).second);
  hubModel ended =
      m.Update(term::Msg(ExecutionDoneMsg{.RunID = run_id, .Err = base::Error("x")})).first;
  EXPECT_FALSE(ended.Update(term::Msg(executionTickMsg{run_id})).second);
}

TEST(ExecutionLeaveTest, EscAfterTheEndReturnsToTheDashboardAndRefreshesRecentRuns) {
  RunWorld rw;
  api::CLIEnhancedHistoryResponse history;
  history.items.push_back({});
  history.items.back().id = "task-1";
  history.items.back().status = "completed";
  // The refresh reads the history of each listed test; t-1 is the only one in this hub, so one
  // entry gives one recent run.
  rw.world.client.runs().history["t-1"] = history;
  hubModel m = Press(rw.Hub(), "r").first;
  std::string run_id = m.executionModel->runID;
  // A done message with neither status nor error is enough to end the run, which is what lets esc
  // leave.
  m = m.Update(term::Msg(ExecutionDoneMsg{.RunID = run_id})).first;
  auto [left, refresh] = Press(m, "esc");
  EXPECT_EQ(left.currentView, viewDashboard);
  EXPECT_FALSE(left.executionModel);
  auto out = RunCmd(refresh);
  ASSERT_EQ(out.size(), 1u);
  const auto* runs = std::any_cast<RecentRunsMsg>(&out[0]);
  ASSERT_NE(runs, nullptr);
  ASSERT_EQ(runs->Runs.size(), 1u);
  EXPECT_EQ(runs->Runs[0].TaskID, "task-1");
  EXPECT_EQ(left.Update(out[0]).first.dashboard.recentRuns.size(), 1u);

  // Without a client the screen is left with no refresh.
  hubModel offline = m;
  // Built from m, which still holds the ended monitor. The update function is called directly, so
  // the case covers the monitor's own handling of esc.
  offline.client = nullptr;
  EXPECT_FALSE(updateExecution(offline, term::Msg(KeyOf("esc"))).second);
}

TEST(ExecutionViewTest, StepsPipelineAndWidths) {
  RunWorld rw;
  hubModel m = Press(rw.Hub(), "r").first;
  // A copy of the monitor's model lets the test set phase, status and width by hand and draw it
  // without the hub around it.
  tui::executionModel e = *m.executionModel;
  e.phase = phaseRunning;
  // More completed steps than the total: the percentage is not capped, so 7 of 5 gives 140%.
  e.status = std::make_shared<const sse::TestStatus>(RunStatus("running", 7, 5));
  std::string screen = term::StripAnsi(e.View());
  EXPECT_NE(screen.find("7/5 steps  140%"), std::string::npos) << screen;
  // A longer rule contains every shorter one, so finding 60 characters only shows a minimum. The
  // absence of 61 fixes the length.
  EXPECT_NE(screen.find(RunRule(60)), std::string::npos) << screen;
  EXPECT_EQ(screen.find(RunRule(61)), std::string::npos);
  EXPECT_NE(screen.find("  ✓  Waiting for device"), std::string::npos) << screen;
  // In a narrow terminal the full rule shrinks to the width, 30. The inner rule is indented by two
  // cells and leaves two more on the right, which gives 26.
  e.width = 30;
  screen = term::StripAnsi(e.View());
  EXPECT_NE(screen.find(RunRule(30) + "\n"), std::string::npos);
  EXPECT_EQ(screen.find(RunRule(31)), std::string::npos);
  EXPECT_NE(screen.find("\n  " + RunRule(26) + "\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("  " + RunRule(27)), std::string::npos);

  // While the phase was running only the earlier rows were ticked; the completed phase ticks the
  // "Running test" row as well.
  e.done = true;
  e.phase = phaseCompleted;
  screen = term::StripAnsi(e.View());
  EXPECT_NE(screen.find("  ✓  Running test"), std::string::npos) << screen;
}

}  // namespace
}  // namespace tamso::tui
