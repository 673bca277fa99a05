// The handlers of the setup, app, workflow and device-session messages and
// the loads behind them, fed to Update with a recording client.
#include <gtest/gtest.h>

#include <thread>

#include "platform/term/width.h"
#include "support/temp_dirs.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"
#include "ui/output.h"

namespace tamso::tui {
namespace {

using namespace testing_support;
namespace term = platform::term;

// What the screen shows, without its styles.
std::string Shown(const hubModel& m) {
  // Style codes can fall in the middle of a phrase, so they are removed before tests search the
  // screen for plain text.
  return term::StripAnsi(m.View());
}

// Update leaves the model it is called on as it was and returns the next one with the command to
// run. Tests rely on this to feed several different messages to one starting model.
std::pair<hubModel, Cmd> Feed(const hubModel& m, term::Msg msg) {
  return m.Update(msg);
}

// The platform and the number of versions are parameters because the start overlay chooses its
// apps by them; the name follows from the id, so "old" is shown as "App old".
api::App App(std::string id, std::string platform, int64_t versions) {
  api::App a;
  a.id = std::move(id);
  a.name = "App " + a.id;
  a.platform = std::move(platform);
  a.versions_count = versions;
  return a;
}

api::ActiveDeviceSessionItem Session(std::string id, std::string status) {
  api::ActiveDeviceSessionItem s;
  s.id = std::move(id);
  s.status = std::move(status);
  return s;
}

// --- Setup actions ---

TEST(SetupActionHandlerTest, ALoginStepSignsInAgainOrExplainsTheFailure) {
  FakeWorld world;
  hubModel m = SignedOut(world);
  m.currentView = viewHelp;
  // Set beforehand so that the false expected below can only come from the handler: a failed
  // sign-in must not leave a jump to the dashboard waiting for a later one.
  m.returnToDashboardAfterAuth = true;
  auto [failed, check] = Feed(m, SetupActionMsg{"login", base::Error("canceled")});
  EXPECT_EQ(failed.currentView, viewHelp);
  EXPECT_FALSE(failed.returnToDashboardAfterAuth);
  ASSERT_TRUE(failed.authErr);
  // The step's own text, "canceled", is replaced by a fixed sentence that tells the user which
  // keys to press next.
  EXPECT_EQ(failed.authErr->text(),
            "authentication canceled or failed; press Enter for browser login or 'a' for API key");
  EXPECT_TRUE(failed.healthLoading);
  // The loading flag and the command go together: the flag shows that a check is under way, and
  // the command's HealthCheckMsg is its answer.
  EXPECT_NE(Find<HealthCheckMsg>(RunCmd(check)), nullptr);

  // The token is put into the world before the second model is made, and the sign-in command must
  // bring back this very value in its AuthMsg.
  world.token = "tok";
  hubModel again = SignedOut(world);
  again.authErr = base::Error("old");
  auto [ok, cmd] = Feed(again, SetupActionMsg{"login", std::nullopt});
  EXPECT_TRUE(ok.loading);
  EXPECT_FALSE(ok.authErr);
  // The command yields several messages, at least a spinner tick and the result of the sign-in, so
  // each is looked up by type and not by position.
  auto msgs = RunCmd(cmd);
  EXPECT_NE(Find<term::SpinnerTickMsg>(msgs), nullptr);
  ASSERT_NE(Find<AuthMsg>(msgs), nullptr);
  EXPECT_EQ(Find<AuthMsg>(msgs)->Token, "tok");
}

TEST(SetupActionHandlerTest, AConfigurationStepRereadsTheProjectOrShowsItsError) {
  harness::TempWorktree project(kProjectYAML);
  FakeWorld world;
  world.cwd = project.root();
  hubModel m = SignedIn(world);
  m.currentView = viewHelp;
  // The status is blanked after sign-in, so "configured" below can only come from the handler
  // reading the project in the working directory again.
  m.projectConfigStatus = {};
  auto [done, check] = Feed(m, SetupActionMsg{"init", std::nullopt});
  EXPECT_EQ(done.projectConfigStatus.State, "configured");
  EXPECT_EQ(done.currentView, viewHelp);
  EXPECT_TRUE(done.healthLoading);
  EXPECT_NE(Find<HealthCheckMsg>(RunCmd(check)), nullptr);

  // The failure is fed to the same starting model, not to the one that succeeded. Unlike a failed
  // login, it leaves the help screen for the dashboard, keeps the step's own text in the error and
  // starts no health check.
  auto [failed, none] = Feed(m, SetupActionMsg{"init", base::Error("init failed")});
  EXPECT_EQ(failed.currentView, viewDashboard);
  EXPECT_FALSE(failed.loading);
  ASSERT_TRUE(failed.err);
  EXPECT_NE(failed.err->text().find("init failed"), std::string::npos);
  EXPECT_FALSE(none);
}

// --- Dashboard figures ---

TEST(DashboardDataHandlerTest, AFailedLoadShowsItsErrorInPlaceOfTheFigures) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  auto [failed, none] =
      m.Update(term::Msg(DashboardDataMsg{std::nullopt, base::Error("503 busy")}));
  // With no figures loaded yet, the error takes their place. The same failure after a successful
  // load is treated differently further down.
  EXPECT_FALSE(failed.dashboard.metrics);
  EXPECT_EQ(term::StripAnsi(renderStats(failed)), "  Failed to load metrics: 503 busy");
  EXPECT_FALSE(none);
  api::DashboardMetrics mt;
  mt.total_tests = 4;
  auto loaded = failed.Update(term::Msg(DashboardDataMsg{mt, std::nullopt})).first;
  // A successful load must also clear the earlier error text, or the stats would have both an
  // error and figures to choose from.
  EXPECT_TRUE(loaded.dashboard.metricsErr.empty());
  EXPECT_NE(term::StripAnsi(renderStats(loaded)).find("Tests 4"), std::string::npos);
  // A later failure keeps the figures on show.
  auto kept = loaded.Update(term::Msg(DashboardDataMsg{std::nullopt, base::Error("x")})).first;
  EXPECT_NE(term::StripAnsi(renderStats(kept)).find("Tests 4"), std::string::npos);
  // A refresh loads them afresh.
  auto refreshed = Press(failed, "R").first;
  // The refresh starts from the failed model, so this shows that pressing R drops the old error at
  // once, before any new answer has come.
  EXPECT_EQ(term::StripAnsi(renderStats(refreshed)), "  Loading metrics...");
}

// --- Recent runs ---

TEST(RecentRunsLoadTest, AsksForTheFirstFiveTestsWithAnIdAndListsNewestFirst) {
  FakeWorld world;
  std::vector<TestItem> tests;
  // The test without an id comes first on purpose. If it used up one of the five places, only t1
  // to t4 would be asked for.
  tests.push_back(TestItem{.ID = "", .Name = "draft"});
  for (int i = 1; i <= 7; ++i) {
    std::string id = "t" + std::to_string(i);
    tests.push_back(TestItem{.ID = id, .Name = "Test " + id});
    // The start time grows with the number: t1 ran at 01:00 and t7 at 07:00. The list is therefore
    // handed over oldest first, the reverse of the order expected back.
    world.client.runs().history[id] =
        OneRun("run-" + id, "passed", "2027-01-15T0" + std::to_string(i) + ":00:00Z");
  }
  // This replaces the run stored in the loop. A start time that can't be read must not drop the
  // run from the list.
  world.client.runs().history["t3"] = OneRun("run-t3", "failed", "not a time");
  auto msgs = RunCmd(fetchRecentRunsCmd(world.client, tests, 5));
  const RecentRunsMsg* runs = Find<RecentRunsMsg>(msgs);
  ASSERT_NE(runs, nullptr);
  EXPECT_FALSE(runs->Err);
  std::vector<std::string> got;
  for (const RecentRun& r : runs->Runs)
    got.push_back(r.TestID);
  // The limit is applied to the tests as given, before any sorting, so t6 and t7 are missing
  // although their runs are newer. Of the five asked for, t5, t4, t2 and t1 go by time from 05:00
  // down to 01:00, and t3, whose time can't be read, goes last.
  EXPECT_EQ(got, (std::vector<std::string>{"t5", "t4", "t2", "t1", "t3"}));
  auto calls = world.client.Calls();
  EXPECT_EQ(calls.size(), 5u);
  for (const std::string& call : calls) {
    // The two spaces after the method's name are how an empty id would look in the log.
    EXPECT_EQ(call.find("GetTestEnhancedHistory  "), std::string::npos) << "an empty id was asked";
    // The spaces around the id make it match as a whole argument and not as part of a longer one.
    EXPECT_EQ(call.find(" t6 "), std::string::npos);
  }
  EXPECT_EQ(runs->Runs[0].Duration, "12s");
  EXPECT_EQ(runs->Runs[0].TaskID, "run-t5");
}

// --- Apps ---

TEST(AppHandlersTest, ListsAndBuildsAreStoredAndFailuresShownAboveWhatIsHeld) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  m.currentView = viewAppList;
  // Set to true so that the false checked after the failed load is the handler's doing. A flag
  // left on would keep the screen loading after the answer had come.
  m.appsView.appsLoading = true;
  m.appsView.apps = {App("old", "ios", 1)};

  auto [failed, c1] = Feed(m, AppListMsg{{}, base::Error("failed to fetch apps: down")});
  EXPECT_FALSE(failed.appsView.appsLoading);
  EXPECT_EQ(failed.appsView.apps.size(), 1u) << "the old list stays";
  std::string screen = Shown(failed);
  EXPECT_NE(screen.find("✗ failed to fetch apps: down\n  Press R to retry, or esc to go back."),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("App old"), std::string::npos) << screen;
  EXPECT_FALSE(c1);

  // Fed to the model that holds the error, to show that a good answer both replaces the old list
  // and takes the error off the screen.
  auto [stored, c2] = Feed(failed, AppListMsg{{App("a1", "ios", 2)}, std::nullopt});
  ASSERT_EQ(stored.appsView.apps.size(), 1u);
  EXPECT_EQ(stored.appsView.apps[0].id, "a1");
  EXPECT_EQ(Shown(stored).find("failed to fetch apps"), std::string::npos) << Shown(stored);

  // Builds are kept only for the app on show.
  stored.appsView.selectedAppID = "a1";
  stored.appsView.appsLoading = true;
  // The message names the app it was loaded for. Since a0 is not the selected app its builds are
  // dropped, and the loading flag stays on because the answer for a1 is still to come.
  auto [late, c3] = Feed(stored, AppBuildVersionsMsg{"a0", {api::BuildVersion{.id = "b0"}}, {}});
  EXPECT_TRUE(late.appsView.appBuilds.empty()) << "builds of an app the user has left";
  EXPECT_TRUE(late.appsView.appsLoading);
  auto [builds, c4] = Feed(late, AppBuildVersionsMsg{"a1", {api::BuildVersion{.id = "b1"}}, {}});
  ASSERT_EQ(builds.appsView.appBuilds.size(), 1u);
  EXPECT_FALSE(builds.appsView.appsLoading);
  // As with the app list, a failed load keeps the builds already held, here b1, and only adds the
  // error.
  auto [no_builds, c5] =
      Feed(builds, AppBuildVersionsMsg{"a1", {}, base::Error("failed to fetch builds: gone")});
  EXPECT_EQ(no_builds.appsView.appBuilds.size(), 1u);
  // The builds' error is shown on the app's own screen, so the view is switched before the screen
  // is read.
  no_builds.currentView = viewAppDetail;
  EXPECT_NE(Shown(no_builds).find("✗ failed to fetch builds: gone"), std::string::npos)
      << Shown(no_builds);
}

TEST(AppHandlersTest, DeletesCloseTheConfirmationAndReloadWhatTheyChanged) {
  FakeWorld world;
  world.client.apps().apps = {App("a1", "ios", 1)};
  world.client.apps().builds["a1"] = {api::BuildVersion{.id = "b1"}};
  hubModel m = SignedIn(world);
  m.appsView.confirmDelete = true;
  m.appsView.deleteTarget = "a1";
  m.appsView.selectedAppID = "a1";

  struct Case {
    std::string name;
    term::Msg msg;
    bool loading;
    // What the reload must ask for. A deleted app reloads the app list, while a deleted build
    // reloads only the builds of the selected app.
    std::string call;  // "" for no command
  };
  const std::vector<Case> cases = {
      {"app deleted", AppDeletedMsg{}, true, "ListApps  1 100"},
      {"app delete failed", AppDeletedMsg{base::Error("no")}, false, ""},
      {"build deleted", BuildDeletedMsg{}, true, "ListBuildVersions a1"},
      {"build delete failed", BuildDeletedMsg{base::Error("no")}, false, ""},
  };
  for (const Case& c : cases) {
    // Each case gets its own client with the same apps and builds, so that its log holds only the
    // requests of that case.
    HubFamilies client;
    client.apps().apps = world.client.apps().apps;
    client.apps().builds = world.client.apps().builds;
    hubModel start = m;
    start.client = client;
    auto [next, cmd] = Feed(start, c.msg);
    // The confirmation closes and its target is cleared after a failure too, so the dialog can't
    // stay open on a delete that has already been answered.
    EXPECT_FALSE(next.appsView.confirmDelete) << c.name;
    EXPECT_TRUE(next.appsView.deleteTarget.empty()) << c.name;
    EXPECT_EQ(next.appsView.appsLoading, c.loading) << c.name;
    auto msgs = RunCmd(cmd);
    if (c.call.empty()) {
      EXPECT_TRUE(msgs.empty()) << c.name;
      EXPECT_TRUE(client.Calls().empty()) << c.name;
    } else {
      EXPECT_EQ(client.Calls(), (std::vector<std::string>{c.call})) << c.name;
    }
  }

  // Without a selected app, nothing to reload.
  hubModel none = m;
  // The reload after a build delete needs the id of the app on show. With none selected the
  // handler returns no command and must leave the loading flag off, since no answer would come to
  // clear it.
  none.appsView.selectedAppID.clear();
  auto [after, cmd] = Feed(none, BuildDeletedMsg{});
  EXPECT_FALSE(after.appsView.appsLoading);
  EXPECT_FALSE(cmd);
}

TEST(AppLoadsTest, TheAppsAndBuildsLoadsWrapTheirFailuresAndSkipAnEmptyApp) {
  FakeWorld world;
  world.client.apps().apps = {App("a1", "ios", 1), App("a2", "android", 0)};
  auto msgs = RunCmd(fetchAppsCmd(world.client));
  ASSERT_NE(Find<AppListMsg>(msgs), nullptr);
  EXPECT_EQ(Find<AppListMsg>(msgs)->Apps.size(), 2u);
  EXPECT_EQ(world.client.Calls(), (std::vector<std::string>{"ListApps  1 100"}));

  world.client.apps().fail_apps = base::Error("down");
  msgs = RunCmd(fetchAppsCmd(world.client));
  ASSERT_TRUE(Find<AppListMsg>(msgs)->Err);
  // The load puts its own words in front of the service's error: "down" becomes "failed to fetch
  // apps: down", which is the text the list screen shows.
  EXPECT_EQ(Find<AppListMsg>(msgs)->Err->text(), "failed to fetch apps: down");

  msgs = RunCmd(fetchAppBuildsCmd(world.client, "missing"));
  ASSERT_TRUE(Find<AppBuildVersionsMsg>(msgs)->Err);
  EXPECT_EQ(Find<AppBuildVersionsMsg>(msgs)->Err->text(), "failed to fetch builds: no such app");
  // A failed answer carries the app's id as well, because the handler uses the id to decide
  // whether the answer is for the app on show.
  EXPECT_EQ(Find<AppBuildVersionsMsg>(msgs)->AppID, "missing");

  // The log already holds the earlier loads, so the number of calls is compared before and after
  // instead of expecting an empty log.
  size_t calls = world.client.Calls().size();
  msgs = RunCmd(fetchAppBuildsCmd(world.client, ""));
  // An empty id still produces a message, one without an error, so whoever waits for the load gets
  // an answer even though nothing was sent.
  ASSERT_NE(Find<AppBuildVersionsMsg>(msgs), nullptr);
  EXPECT_FALSE(Find<AppBuildVersionsMsg>(msgs)->Err);
  EXPECT_EQ(world.client.Calls().size(), calls) << "an empty app id is not asked for";
}

TEST(AppLoadsTest, ManageAppsLoadsTheAppsAndALateAnswerLeavesTheDashboardAlone) {
  FakeWorld world;
  world.client.apps().fail_apps = base::Error("down");
  hubModel m = SignedIn(world);
  auto [apps, cmd] = Press(m, "2");
  EXPECT_EQ(apps.currentView, viewAppList);
  EXPECT_TRUE(apps.appsView.appsLoading);
  // The load runs to its end here, but its message is held back until the user has left the
  // screen, which makes the answer a late one.
  auto msgs = RunCmd(cmd);
  ASSERT_NE(Find<AppListMsg>(msgs), nullptr);
  hubModel left = Press(apps, "esc").first;
  ASSERT_EQ(left.currentView, viewDashboard);
  // The whole dashboard is captured before the late failure arrives, so that any change to it, not
  // only an error line, would be noticed.
  std::string before = term::StripAnsi(left.View());
  hubModel after = left.Update(msgs[0]).first;
  EXPECT_EQ(after.currentView, viewDashboard);
  EXPECT_FALSE(after.err);
  EXPECT_EQ(term::StripAnsi(after.View()), before);
}

// --- Workflows ---

api::SimpleWorkflow SimpleWf(std::string id, std::string name, std::optional<std::string> status,
                             std::optional<std::string> last_run) {
  api::SimpleWorkflow w;
  w.id = std::move(id);
  w.name = std::move(name);
  w.test_count = 2;
  // Without a status the workflow has no last execution at all, and last_run is then ignored. This
  // differs from a workflow whose last execution has the status "not_run".
  if (status) {
    w.last_execution = api::CLIWorkflowLastExecution{};
    w.last_execution->status = *status;
    w.last_execution->last_run = std::move(last_run);
  }
  return w;
}

TEST(WorkflowLoadsTest, TheListKeepsTheLastRunOfWorkflowsThatRan) {
  FakeWorld world;
  world.client.workflows().workflows.data = {
      SimpleWf("w1", "Nightly", "passed", "2027-01-15T08:00:00.25Z"),
      SimpleWf("w2", "Never", "not_run", "2027-01-15T08:00:00Z"),
      SimpleWf("w3", "Bad time", "failed", "yesterday"), SimpleWf("w4", "Fresh", std::nullopt, {})};
  auto msgs = RunCmd(fetchWorkflowBrowseListCmd(world.client));
  const auto* list = Find<WorkflowBrowseListMsg>(msgs);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Workflows.size(), 4u);
  EXPECT_EQ(list->Workflows[0].LastRunStatus, "passed");
  EXPECT_EQ(list->Workflows[0].LastRunTime, *base::ParseRFC3339("2027-01-15T08:00:00.25Z"));
  EXPECT_EQ(list->Workflows[0].TestCount, 2);
  // "not_run" counts as never having run: the status becomes empty, and the time is dropped
  // although it could be read.
  EXPECT_EQ(list->Workflows[1].LastRunStatus, "");
  EXPECT_TRUE(list->Workflows[1].LastRunTime.IsZero());
  EXPECT_EQ(list->Workflows[2].LastRunStatus, "failed");
  // "yesterday" is not a valid time, so the time stays zero, but the status "failed" is still
  // worth showing and is kept.
  EXPECT_TRUE(list->Workflows[2].LastRunTime.IsZero());
  EXPECT_EQ(list->Workflows[3].LastRunStatus, "");

  world.client.workflows().fail_workflows = base::Error("down");
  msgs = RunCmd(fetchWorkflowBrowseListCmd(world.client));
  ASSERT_TRUE(Find<WorkflowBrowseListMsg>(msgs)->Err);
  // Unlike the app list load, this one passes the service's error on unchanged. The words "failed
  // to load workflows" appear only once the message has been handled and the screen is drawn.
  EXPECT_EQ(Find<WorkflowBrowseListMsg>(msgs)->Err->text(), "down");
}

TEST(WorkflowLoadsTest, TheDetailTakesInfoAndHistoryWhenThereAreAny) {
  FakeWorld world;
  api::Workflow wf;
  wf.id = "w1";
  wf.name = "Nightly";
  // The workflow lists three tests while its info below names only two, so the count shows which
  // of the two sources was used.
  wf.tests = {"t1", "t2", "t3"};
  world.client.workflows().workflow_by_id["w1"] = wf;
  world.client.workflows().workflow_by_id["w2"] = wf;
  // The second workflow is a copy for which neither info nor history is stored, so both of those
  // requests fail for it.
  world.client.workflows().workflow_by_id["w2"].id = "w2";
  api::WorkflowInfoResponse info;
  info.test_info = {api::WorkflowInfoTestItem{.id = "t1", .name = "Login"},
                    api::WorkflowInfoTestItem{.id = "t2", .name = "Checkout"}};
  world.client.workflows().workflow_info["w1"] = info;
  api::CLIWorkflowHistoryResponse history;
  history.executions = {
      api::CLIWorkflowStatusResponse{.status = "not_run", .started_at = "2027-01-15T08:00:00Z"}};
  world.client.runs().workflow_history["w1"] = history;

  auto msgs = RunCmd(fetchWorkflowDetailCmd(world.client, "w1"));
  const auto* detail = Find<WorkflowDetailMsg>(msgs);
  ASSERT_NE(detail, nullptr);
  ASSERT_TRUE(detail->Workflow);
  EXPECT_EQ(detail->WorkflowID, "w1");
  // The info wins over the workflow's own list: two tests with their names, not three ids.
  EXPECT_EQ(detail->Workflow->TestCount, 2);
  EXPECT_EQ(detail->Workflow->TestNames, (std::vector<std::string>{"Login", "Checkout"}));
  // The detail keeps "not_run" and its time as they came, whereas the browse list turns the same
  // status into an empty one.
  EXPECT_EQ(detail->Workflow->LastRunStatus, "not_run");
  EXPECT_FALSE(detail->Workflow->LastRunTime.IsZero());
  // The three requests go out one after another in this order, beginning with the workflow itself.
  EXPECT_EQ(world.client.Calls(), (std::vector<std::string>{"GetWorkflow w1", "GetWorkflowInfo w1",
                                                            "GetWorkflowHistory w1 1 0"}));

  // Info and history failing leave the workflow's own fields.
  msgs = RunCmd(fetchWorkflowDetailCmd(world.client, "w2"));
  detail = Find<WorkflowDetailMsg>(msgs);
  ASSERT_TRUE(detail->Workflow);
  EXPECT_EQ(detail->Workflow->TestCount, 3);
  // Without info the names fall back to the test ids, and the count to the length of the
  // workflow's own list. Neither failure becomes an error of the detail.
  EXPECT_EQ(detail->Workflow->TestNames, (std::vector<std::string>{"t1", "t2", "t3"}));
  EXPECT_EQ(detail->Workflow->LastRunStatus, "");

  msgs = RunCmd(fetchWorkflowDetailCmd(world.client, "gone"));
  // Only the request for the workflow itself can fail the whole load. The message then has an
  // error and no workflow.
  ASSERT_TRUE(Find<WorkflowDetailMsg>(msgs)->Err);
  EXPECT_FALSE(Find<WorkflowDetailMsg>(msgs)->Workflow);

  size_t calls = world.client.Calls().size();
  msgs = RunCmd(fetchWorkflowDetailCmd(world.client, ""));
  EXPECT_FALSE(Find<WorkflowDetailMsg>(msgs)->Err);
  EXPECT_EQ(world.client.Calls().size(), calls) << "an empty workflow id is not asked for";
}

TEST(WorkflowLoadsTest, OnlyFinalStatusesEndAStatusPoll) {
  FakeWorld world;
  struct Case {
    std::string status;
    bool done;
  };
  // "Completed" and "FAILED" are spelled with capitals to show that case does not matter when a
  // status is judged final.
  const std::vector<Case> cases = {{"Completed", true}, {"passed", true},  {"FAILED", true},
                                   {"cancelled", true}, {"error", true},   {"running", false},
                                   {"queued", false},   {"timeout", true}, {"success", true},
                                   {"failure", true}};
  for (const Case& c : cases) {
    world.client.runs().workflow_status["run-" + c.status] =
        api::CLIWorkflowStatusResponse{.status = c.status};
  }
  // Each poll pauses two seconds first: they run at once.
  std::vector<std::vector<term::Msg>> results(cases.size());
  // The results vector has its full size before the first thread starts, so each thread writes to
  // an element of its own and nothing is moved underneath it.
  std::vector<std::thread> threads;
  for (size_t i = 0; i < cases.size(); ++i) {
    // The index is captured by value because the loop goes on changing i while the threads run;
    // the rest is captured by reference and outlives them.
    threads.emplace_back([&, i] {
      results[i] = RunCmd(pollWorkflowStatusCmd(world.client, "run-" + cases[i].status));
    });
  }
  // All threads must have ended before the results are read, and a std::thread destroyed while
  // still joinable would end the program.
  for (auto& t : threads)
    t.join();
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    if (c.done) {
      ASSERT_NE(Find<WorkflowExecDoneMsg>(results[i]), nullptr) << c.status;
      EXPECT_EQ(Find<WorkflowExecDoneMsg>(results[i])->TaskID, "run-" + c.status);
      // The status is compared without regard to case but handed on as the service spelled it, so
      // "FAILED" arrives as "FAILED".
      EXPECT_EQ(Find<WorkflowExecDoneMsg>(results[i])->Status->status, c.status);
    } else {
      ASSERT_NE(Find<WorkflowExecProgressMsg>(results[i]), nullptr) << c.status;
      EXPECT_FALSE(Find<WorkflowExecProgressMsg>(results[i])->Err) << c.status;
    }
  }
}

TEST(WorkflowLoadsTest, ARunWithoutATaskIdIsNotPolled) {
  FakeWorld world;
  auto msgs = RunCmd(pollWorkflowStatusCmd(world.client, ""));
  ASSERT_NE(Find<WorkflowExecProgressMsg>(msgs), nullptr);
  EXPECT_TRUE(Find<WorkflowExecProgressMsg>(msgs)->Err);
  EXPECT_TRUE(world.client.Calls().empty());
  // Its answer does not start another poll.
  hubModel m = SignedIn(world);
  m.currentView = viewWorkflowExecution;
  // An error for a real run makes the handler poll again. Here there is no id to ask about, so
  // polling again would repeat the same error forever.
  EXPECT_FALSE(m.Update(msgs[0]).second);
}

TEST(WorkflowLoadsTest, AClosedSyncQueueEndsTheSyncWithAnError) {
  auto ch = std::make_shared<workflowSyncQueue>(1);
  // The message is queued before the wait, so the first waitForSyncMsg finds it there and returns
  // it unchanged.
  ASSERT_TRUE(ch->TrySend({term::Msg(WorkflowSyncProgressMsg{"Login", "synced", 1, 2})}));
  auto msgs = RunCmd(waitForSyncMsg(ch));
  ASSERT_NE(Find<WorkflowSyncProgressMsg>(msgs), nullptr);
  EXPECT_EQ(Find<WorkflowSyncProgressMsg>(msgs)->TestName, "Login");
  // Once the queue is closed and empty, no result can come any more. The wait then makes up a
  // final WorkflowSyncMsg with an error, so the screen does not stay in its syncing state.
  ch->Close();
  msgs = RunCmd(waitForSyncMsg(ch));
  ASSERT_NE(Find<WorkflowSyncMsg>(msgs), nullptr);
  ASSERT_TRUE(Find<WorkflowSyncMsg>(msgs)->Err);
  EXPECT_EQ(Find<WorkflowSyncMsg>(msgs)->Err->text(), "sync channel closed unexpectedly");
}

// A signed-in model on the detail screen of the given workflow, with that detail still loading.
// This is the state in which a WorkflowDetailMsg for the same id is accepted.
hubModel OnWorkflowDetail(const FakeWorld& world, std::string id) {
  hubModel m = SignedIn(world);
  m.currentView = viewWorkflowDetail;
  m.workflowsView.selectedWfID = std::move(id);
  m.workflowsView.wfDetailLoading = true;
  return m;
}

TEST(WorkflowHandlersTest, ListAndDetailResultsAreStoredOnlyForWhatIsOnShow) {
  FakeWorld world;
  hubModel m = OnWorkflowDetail(world, "w1");
  m.workflowsView.wfListLoading = true;
  auto list = Feed(m, WorkflowBrowseListMsg{{WorkflowItem{.ID = "w1"}}, {}}).first;
  EXPECT_FALSE(list.workflowsView.wfListLoading);
  EXPECT_EQ(list.workflowsView.wfItems.size(), 1u);
  auto failed = Feed(list, WorkflowBrowseListMsg{{}, base::Error("down")}).first;
  EXPECT_EQ(failed.workflowsView.wfItems.size(), 1u);
  hubModel failed_list = failed;
  // The error belongs to the list screen, so a copy is switched to that view to read it, while the
  // original stays on the detail for the steps below.
  failed_list.currentView = viewWorkflowList;
  EXPECT_NE(Shown(failed_list).find("✗ failed to load workflows: down"), std::string::npos)
      << Shown(failed_list);

  // A cursor away from the top makes it visible that a newly stored detail resets it to 0.
  failed.workflowsView.wfDetailCursor = 4;
  auto other = Feed(failed, WorkflowDetailMsg{"w0", WorkflowItem{.ID = "w0"}, {}}).first;
  EXPECT_FALSE(other.workflowsView.selectedWfDetail) << "the detail of a workflow left behind";
  // The dropped answer must not end the loading state, because the detail of w1 is still on its
  // way.
  EXPECT_TRUE(other.workflowsView.wfDetailLoading);
  auto detail =
      Feed(other, WorkflowDetailMsg{"w1", WorkflowItem{.ID = "w1", .Name = "N"}, {}}).first;
  ASSERT_TRUE(detail.workflowsView.selectedWfDetail);
  EXPECT_EQ(detail.workflowsView.selectedWfDetail->Name, "N");
  EXPECT_EQ(detail.workflowsView.wfDetailCursor, 0);
  EXPECT_FALSE(detail.workflowsView.wfDetailLoading);
  auto broken = Feed(detail, WorkflowDetailMsg{"w1", std::nullopt, base::Error("gone")}).first;
  EXPECT_TRUE(broken.workflowsView.selectedWfDetail) << "the old detail stays";
  EXPECT_NE(Shown(broken).find("✗ failed to load the workflow: gone"), std::string::npos)
      << Shown(broken);

  // The id alone is not enough: w1 is still selected here, but the user is on the dashboard, so
  // the answer is dropped and the name stays "N" instead of "Late".
  hubModel away = detail;
  away.currentView = viewDashboard;
  auto late =
      Feed(away, WorkflowDetailMsg{"w1", WorkflowItem{.ID = "w1", .Name = "Late"}, {}}).first;
  EXPECT_EQ(late.workflowsView.selectedWfDetail->Name, "N");
  EXPECT_EQ(late.currentView, viewDashboard);
}

TEST(WorkflowHandlersTest, CreatesAndDeletesOpenTheListAndReloadIt) {
  FakeWorld world;
  hubModel m = OnWorkflowDetail(world, "w1");
  m.workflowsView.selectedWfDetail = WorkflowItem{.ID = "w1"};
  struct Case {
    std::string name;
    term::Msg msg;
    view want;
    // Whether the list is loaded again. It stands for two things that must agree: the list's
    // loading flag and a command that brings a WorkflowBrowseListMsg.
    bool reload;
  };
  const std::vector<Case> cases = {
      {"created", WorkflowCreatedMsg{"w9", "New", {}}, viewWorkflowList, true},
      {"create failed", WorkflowCreatedMsg{"", "", base::Error("no")}, viewWorkflowDetail, false},
      {"deleted", WorkflowDeletedMsg{}, viewWorkflowList, true},
      {"delete failed", WorkflowDeletedMsg{base::Error("no")}, viewWorkflowDetail, false},
  };
  for (const Case& c : cases) {
    auto [next, cmd] = Feed(m, c.msg);
    // The detail's loading flag is on at the start and goes off in all four cases, so a failed
    // create or delete gives the detail screen back to the user.
    EXPECT_FALSE(next.workflowsView.wfDetailLoading) << c.name;
    EXPECT_EQ(next.currentView, c.want) << c.name;
    EXPECT_EQ(next.workflowsView.wfListLoading, c.reload) << c.name;
    EXPECT_EQ(Find<WorkflowBrowseListMsg>(RunCmd(cmd)) != nullptr, c.reload) << c.name;
  }
  // The deleted workflow's detail is dropped as well, so it can't be shown again after the
  // workflow is gone.
  EXPECT_FALSE(Feed(m, WorkflowDeletedMsg{}).first.workflowsView.selectedWfDetail);
}

TEST(WorkflowHandlersTest, ARunIsPolledUntilItEndsAndOnlyWhileItIsOnShow) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  m.currentView = viewWorkflowExecution;

  auto [failed, none] = Feed(m, WorkflowExecStartedMsg{"", base::Error("quota")});
  // A start that failed counts as done, since there is no run to wait for; the error goes into the
  // model's general err.
  EXPECT_TRUE(failed.workflowsView.wfExecDone);
  ASSERT_TRUE(failed.err);
  EXPECT_EQ(failed.err->text(), "quota");
  EXPECT_FALSE(none);

  // A start without an error but also without a task id ends the same way, as a poll would have
  // nothing to ask for.
  auto [no_id, no_poll] = Feed(m, WorkflowExecStartedMsg{"", std::nullopt});
  EXPECT_TRUE(no_id.workflowsView.wfExecDone);
  EXPECT_FALSE(no_poll) << "a run without a task id is not polled";

  auto [started, poll] = Feed(m, WorkflowExecStartedMsg{"run-1", std::nullopt});
  EXPECT_EQ(started.workflowsView.wfExecTaskID, "run-1");
  EXPECT_TRUE(poll);

  api::CLIWorkflowStatusResponse running{.status = "running", .completed_tests = 1};
  auto [progressed, again] = Feed(started, WorkflowExecProgressMsg{"run-1", running, {}});
  ASSERT_TRUE(progressed.workflowsView.wfExecStatus);
  EXPECT_EQ(progressed.workflowsView.wfExecStatus->completed_tests, 1);
  EXPECT_TRUE(again);
  // A failed poll brings no status. The last known one, with one completed test, stays on show,
  // and the returned command tries again.
  auto [errored, still] =
      Feed(progressed, WorkflowExecProgressMsg{"run-1", std::nullopt, base::Error("timeout")});
  EXPECT_EQ(errored.workflowsView.wfExecStatus->completed_tests, 1);
  EXPECT_TRUE(still) << "a failed poll polls again";

  // Progress for another run returns no command. Each poll is started by the answer to the one
  // before, so returning none is what ends the chain.
  EXPECT_FALSE(Feed(progressed, WorkflowExecProgressMsg{"run-0", running, {}}).second)
      << "the poll of another run ends";
  hubModel away = progressed;
  away.currentView = viewDashboard;
  EXPECT_FALSE(Feed(away, WorkflowExecProgressMsg{"run-1", running, {}}).second)
      << "the poll of a run the user has left ends";

  api::CLIWorkflowStatusResponse passed{.status = "passed"};
  // The end of another run must not mark the run on show as done.
  EXPECT_FALSE(Feed(progressed, WorkflowExecDoneMsg{"run-0", passed, "", {}})
                   .first.workflowsView.wfExecDone);
  auto [done, end] = Feed(progressed, WorkflowExecDoneMsg{"run-1", passed, "", {}});
  EXPECT_TRUE(done.workflowsView.wfExecDone);
  EXPECT_EQ(done.workflowsView.wfExecStatus->status, "passed");
  EXPECT_FALSE(end);
  // A cancel that was answered with an error still ends the run on the screen.
  EXPECT_TRUE(
      Feed(progressed, WorkflowCancelledMsg{base::Error("x")}).first.workflowsView.wfExecDone);
}

TEST(WorkflowHandlersTest, SettingsLoadAndSave) {
  FakeWorld world;
  hubModel m = OnWorkflowDetail(world, "w1");
  m.currentView = viewWorkflowSettings;
  m.workflowsView.wfSettingsLoading = true;
  // The cursor and the dirty flag start with leftover values, so that loading the settings can be
  // seen to reset them.
  m.workflowsView.wfSettingsCursor = 3;
  m.workflowsView.wfSettingsDirty = true;
  m.workflowsView.selectedWfDetail = WorkflowItem{.ID = "w1"};
  api::Workflow wf;
  wf.id = "w1";
  wf.tests = {"t1", "t2"};

  // A failed load stays on the editor, which shows it.
  auto failed = Feed(m, WorkflowSettingsMsg{"w1", std::nullopt, {}, {}, base::Error("x")}).first;
  EXPECT_EQ(failed.currentView, viewWorkflowSettings);
  EXPECT_FALSE(failed.workflowsView.wfSettingsLoading);
  ASSERT_TRUE(failed.workflowsView.wfSettingsLoadErr);
  // The handler puts its own words in front of the bare "x", so the editor can show the text as it
  // stands.
  EXPECT_EQ(failed.workflowsView.wfSettingsLoadErr->text(),
            "failed to load the workflow's settings: x");

  auto stale = Feed(m, WorkflowSettingsMsg{"w0", wf, {}, {}, {}}).first;
  EXPECT_TRUE(stale.workflowsView.wfSettingsLoading) << "settings of another workflow";

  auto loaded =
      Feed(m, WorkflowSettingsMsg{"w1", wf, {TestItem{.ID = "t1"}}, {App("a", "ios", 1)}, {}})
          .first;
  const auto& s = loaded.workflowsView;
  EXPECT_FALSE(s.wfSettingsLoading);
  // The selected tests come from the workflow and not from the list of known tests: t2 is selected
  // although the list holds only t1.
  EXPECT_EQ(s.wfSettingsTestToggle, (std::set<std::string>{"t1", "t2"}));
  EXPECT_EQ(s.wfSettingsAllTests.size(), 1u);
  EXPECT_EQ(s.wfSettingsApps.size(), 1u);
  EXPECT_EQ(s.wfSettingsCursor, 0);
  EXPECT_FALSE(s.wfSettingsDirty);

  // A save ends when both of its request chains have answered.
  hubModel saving = loaded;
  // The state while a save is under way, with one flag for each of the two request chains. The
  // stored id ties the answers to the workflow being saved.
  saving.workflowsView.wfSettingsLoading = true;
  saving.workflowsView.wfSettingsSaveID = "w1";
  saving.workflowsView.wfSettingsSavingTests = true;
  saving.workflowsView.wfSettingsSavingOverrides = true;
  // The last field of the message tells which of the two chains has answered. After the first one
  // the editor stays open and keeps loading.
  auto half = Feed(saving, WorkflowSettingsSavedMsg{{}, "w1", true}).first;
  EXPECT_EQ(half.currentView, viewWorkflowSettings);
  EXPECT_TRUE(half.workflowsView.wfSettingsLoading);
  // The second answer completes the save: the screen goes back to the detail, which is loaded
  // again to show what was saved.
  auto [saved, reload] = Feed(half, WorkflowSettingsSavedMsg{{}, "w1", false});
  EXPECT_EQ(saved.currentView, viewWorkflowDetail);
  EXPECT_TRUE(saved.workflowsView.wfDetailLoading);
  auto msgs = RunCmd(reload);
  ASSERT_NE(Find<WorkflowDetailMsg>(msgs), nullptr);
  EXPECT_EQ(Find<WorkflowDetailMsg>(msgs)->WorkflowID, "w1");
  // Here the failure comes first and the success second. The later success must not hide the
  // failure, so the editor stays open for another try and nothing is reloaded.
  auto failed_half = Feed(saving, WorkflowSettingsSavedMsg{base::Error("x"), "w1", false}).first;
  auto [not_saved, none] = Feed(failed_half, WorkflowSettingsSavedMsg{{}, "w1", true});
  EXPECT_EQ(not_saved.currentView, viewWorkflowSettings);
  EXPECT_FALSE(not_saved.workflowsView.wfSettingsLoading);
  EXPECT_FALSE(none);
}

TEST(WorkflowHandlersTest, SyncProgressIsReadMessageByMessageAndSummarised) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  auto ch = std::make_shared<workflowSyncQueue>(1);
  m.workflowsView.wfSyncCh = ch;
  m.workflowsView.wfSyncLoading = true;
  auto [progress, next] = Feed(m, WorkflowSyncProgressMsg{"Login", "pushed", 1, 4});
  EXPECT_EQ(progress.workflowsView.wfSyncProgress, "Syncing 1/4: Login...");
  EXPECT_EQ(progress.workflowsView.wfSyncResults, (std::vector<std::string>{"Login: pushed"}));
  // Handling one message returns the command that reads the next, so the queue is read one message
  // at a time. Without this command the sync would stall after its first line.
  ASSERT_TRUE(next);
  ch->Close();
  EXPECT_NE(Find<WorkflowSyncMsg>(RunCmd(next)), nullptr);

  struct Case {
    WorkflowSyncMsg msg;
    std::string want;
  };
  // The numbers are synced, conflicts, errors and total. {3, 1, 0, 4} gives "3/4 synced, 1
  // conflicts"; counts of zero are left out. One conflict or error turns the line from the success
  // style to the warning style, and an error of the whole sync replaces the counts.
  const std::vector<Case> cases = {
      {{3, 1, 0, 4, {}}, ui::WarningStyle.Render("  Sync: 3/4 synced, 1 conflicts")},
      {{4, 0, 0, 4, {}}, ui::SuccessStyle.Render("  Sync: 4/4 synced")},
      {{2, 1, 1, 4, {}}, ui::WarningStyle.Render("  Sync: 2/4 synced, 1 conflicts, 1 errors")},
      {{0, 0, 0, 0, base::Error("boom")}, ui::ErrorStyle.Render("  Sync failed: boom")},
  };
  for (const Case& c : cases) {
    // Each case starts from the model that still holds the queue, so the cleared queue checked
    // below is the work of this message.
    auto [done, cmd] = Feed(progress, c.msg);
    EXPECT_EQ(done.workflowsView.wfSyncSummary, c.want);
    EXPECT_FALSE(done.workflowsView.wfSyncLoading);
    EXPECT_TRUE(done.workflowsView.wfSyncDone);
    EXPECT_FALSE(done.workflowsView.wfSyncCh);
    EXPECT_FALSE(cmd);
  }
  // Without a queue there is nothing to read the next message from, so a stray progress message
  // must not return a command.
  m.workflowsView.wfSyncCh.reset();
  EXPECT_FALSE(Feed(m, WorkflowSyncProgressMsg{"x", "y", 1, 1}).second);
}

// --- Device sessions ---

TEST(DeviceLoadsTest, TheKeyIsCheckedOnlyWithoutAKnownOrganisation) {
  struct Case {
    std::string name;
    std::string org;
    std::optional<base::Error> key_err;
    std::string key_org;
    std::vector<std::string> calls;
    std::string err;
    std::string got_org;
  };
  // Ids are trimmed before they are judged. " org-1 " is known and needs no key check, while " "
  // counts as empty and leads to ValidateAPIKey. A key whose own organisation is blank fails with
  // "organization ID missing", and the sessions are then not asked for.
  const std::vector<Case> cases = {
      {"known", " org-1 ", {}, "", {"GetActiveDeviceSessions org-1"}, "", "org-1"},
      {"looked up",
       "",
       {},
       " org-2 ",
       {"ValidateAPIKey", "GetActiveDeviceSessions org-2"},
       "",
       "org-2"},
      {"key fails",
       " ",
       base::Error("401"),
       "",
       {"ValidateAPIKey"},
       "failed to authenticate: 401",
       ""},
      {"no org",
       "",
       {},
       "  ",
       {"ValidateAPIKey"},
       "failed to authenticate: organization ID missing",
       ""},
  };
  for (const Case& c : cases) {
    HubFamilies client;
    client.account().fail_key = c.key_err;
    client.account().key.org_id = c.key_org;
    client.devices().sessions.sessions = {Session("s1", "running")};
    auto msgs = RunCmd(fetchDeviceSessionsCmd(client, c.org));
    const auto* list = Find<DeviceSessionListMsg>(msgs);
    ASSERT_NE(list, nullptr) << c.name;
    EXPECT_EQ(client.Calls(), c.calls) << c.name;
    EXPECT_EQ(list->Err ? list->Err->text() : "", c.err) << c.name;
    // The organisation that was found goes back with the list, so the handler can store it and
    // later loads can do without the key check.
    EXPECT_EQ(list->OrgID, c.got_org) << c.name;
    EXPECT_EQ(list->Sessions.size(), c.err.empty() ? 1u : 0u) << c.name;
  }
}

TEST(DeviceHandlersTest, TheListIsStoredWithItsOrganisationAndFailuresShown) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  m.devicesView.devicesLoading = true;
  m.devicesView.deviceCursor = 3;
  auto stored = Feed(m, DeviceSessionListMsg{{Session("s1", "running")}, " org-1 ", {}}).first;
  EXPECT_FALSE(stored.devicesView.devicesLoading);
  // The handler trims the id too, so " org-1 " is stored as "org-1".
  EXPECT_EQ(stored.devicesView.deviceOrgID, "org-1");
  EXPECT_EQ(stored.devicesView.deviceCursor, 3);
  EXPECT_EQ(stored.devicesView.deviceSessions.size(), 1u);
  auto kept = Feed(stored, DeviceSessionListMsg{{}, "", {}}).first;
  // An answer without an organisation keeps the one already known instead of erasing it.
  EXPECT_EQ(kept.devicesView.deviceOrgID, "org-1");
  auto failed = Feed(stored, DeviceSessionListMsg{{}, "", base::Error("down")}).first;
  EXPECT_EQ(failed.devicesView.deviceSessions.size(), 1u);
  failed.currentView = viewDeviceList;
  EXPECT_NE(Shown(failed).find("✗ failed to load device sessions: down"), std::string::npos)
      << Shown(failed);
}

TEST(DeviceHandlersTest, PollTicksGoOnOnlyWhileTheirChainAndScreenAreCurrent) {
  FakeWorld world;
  hubModel start = SignedIn(world);
  // The sequence numbers name the poll chain now in force. A tick with another number belongs to
  // an older chain and must end, or two chains would poll side by side.
  start.devicesView.deviceListPollSeq = 4;
  start.devicesView.deviceDetailPollSeq = 7;
  start.devicesView.selectedDeviceID = "s1";
  start.devicesView.deviceSessions = {Session("s1", " Starting "), Session("s2", "running")};

  struct Case {
    std::string name;
    view screen;
    term::Msg tick;
    bool loading_before;
    bool has_client;
    std::string status;  // of s1
    bool next_tick;
    // Whether the tick also loads the sessions. While a load is still under way the tick only sets
    // the next timer, so that requests don't pile up.
    bool fetch;
  };
  const std::vector<Case> cases = {
      {"list, moving, idle", viewDeviceList, DeviceListPollTickMsg{4}, false, true, "starting",
       true, true},
      {"list, moving, loading", viewDeviceList, DeviceListPollTickMsg{4}, true, true, "starting",
       true, false},
      {"list, settled", viewDeviceList, DeviceListPollTickMsg{4}, false, true, "running", false,
       false},
      {"list, old chain", viewDeviceList, DeviceListPollTickMsg{3}, false, true, "starting", false,
       false},
      {"list, other screen", viewDashboard, DeviceListPollTickMsg{4}, false, true, "starting",
       false, false},
      {"list, no client", viewDeviceList, DeviceListPollTickMsg{4}, false, false, "starting", false,
       false},
      {"detail, stopping", viewDeviceDetail, DeviceDetailPollTickMsg{7}, false, true, "STOPPING",
       true, true},
      {"detail, old chain", viewDeviceDetail, DeviceDetailPollTickMsg{6}, false, true, "queued",
       false, false},
      {"detail, settled", viewDeviceDetail, DeviceDetailPollTickMsg{7}, false, true, "stopped",
       false, false},
      {"detail, on the list", viewDeviceList, DeviceDetailPollTickMsg{7}, false, true,
       "provisioning", false, false},
  };
  for (const Case& c : cases) {
    hubModel m = start;
    m.currentView = c.screen;
    m.devicesView.devicesLoading = c.loading_before;
    if (!c.has_client) m.client = nullptr;
    // Only the status of s1 varies. The other session, s2, is running and so settled, which leaves
    // s1 to decide whether the list is still moving.
    m.devicesView.deviceSessions[0].status = c.status;
    auto [next, cmd] = Feed(m, c.tick);
    EXPECT_EQ(static_cast<bool>(cmd), c.next_tick) << c.name;
    EXPECT_EQ(next.devicesView.devicesLoading, c.loading_before || c.fetch) << c.name;
    if (!cmd) continue;
    // A stopped program: a timer answers nothing at once, a batch its parts.
    auto [stopped, stop] = base::WithCancel(base::Background());
    // The context is cancelled before the command runs, so the test does not sit through the
    // poll's pause.
    stop();
    term::Msg out = cmd(stopped);
    auto* batch = std::any_cast<term::BatchMsg>(&out);
    // A lone timer is not a batch. When a load is due the command is a batch of two parts, the
    // load and the next timer, so the kind of the answer tells the two cases apart.
    EXPECT_EQ(batch != nullptr, c.fetch) << c.name;
    if (batch) EXPECT_EQ(batch->cmds.size(), 2u) << c.name;
  }

  // A detail poll for a session that is gone ends.
  hubModel gone = start;
  gone.currentView = viewDeviceDetail;
  gone.devicesView.selectedDeviceID = "s9";
  // The selected id matches neither session, so there is no status left to wait for.
  EXPECT_FALSE(Feed(gone, DeviceDetailPollTickMsg{7}).second);
}

TEST(DeviceHandlersTest, TheStartOverlayTakesAppsOnlyForThePlatformItWaitsFor) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  // A reference into m, so the lines below change the model itself before it is fed.
  auto& d = m.devicesView;
  d.deviceStartPicking = true;
  d.deviceStartStep = 1;
  d.deviceStartPlatform = "android";
  d.deviceStartLoading = true;
  d.deviceStartAppCursor = 2;
  std::vector<api::App> apps = {App("a1", "Android", 1), App("a2", "ios", 3),
                                App("a3", "android", 0), App("a4", " android ", 0)};
  // Each app tests one rule. a1 matches "android" in spite of its capital and has a version; a2 is
  // for ios; a3 matches but has no version. a4 counts no versions either, but its current version
  // is enough, and its padded platform is trimmed. That leaves a1 and a4.
  apps[3].current_version = "2.0";

  auto ignored = Feed(m, DeviceStartAppListMsg{"ios", apps, {}}).first;
  EXPECT_TRUE(ignored.devicesView.deviceStartLoading) << "apps of another platform";
  // A message with an empty platform is taken for whatever platform the overlay is waiting for,
  // while a different platform is ignored.
  auto taken = Feed(m, DeviceStartAppListMsg{"", apps, {}}).first;
  EXPECT_FALSE(taken.devicesView.deviceStartLoading);
  std::vector<std::string> ids;
  for (const auto& a : taken.devicesView.deviceStartApps)
    ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a1", "a4"}));
  EXPECT_EQ(taken.devicesView.deviceStartAppCursor, 0);
  auto failed = Feed(m, DeviceStartAppListMsg{"android", {}, base::Error("down")}).first;
  EXPECT_EQ(failed.devicesView.deviceStartErr, "down");
  EXPECT_TRUE(failed.devicesView.deviceStartApps.empty());

  hubModel closed = m;
  // With the overlay closed the answer is dropped whole, so even the loading flag keeps its value.
  closed.devicesView.deviceStartPicking = false;
  EXPECT_TRUE(
      Feed(closed, DeviceStartAppListMsg{"", apps, {}}).first.devicesView.deviceStartLoading);
}

TEST(DeviceHandlersTest, StartsAndStopsReloadTheSessions) {
  FakeWorld world;
  // This fakes the device family, which the reload after a start needs; otherwise the command
  // would answer with an error.
  world.client.devices();
  hubModel m = SignedIn(world);
  m.devicesView.deviceOrgID = "org-1";
  auto& d = m.devicesView;
  d.deviceStarting = true;
  d.deviceStartPicking = true;
  d.deviceStartStep = 2;
  d.deviceStartPlatform = "ios";
  d.deviceStartErr = "old";
  d.deviceStartFilterInput.SetValue("pix");
  d.deviceConfirmStop = true;
  d.deviceStopTarget = "s1";

  auto [failed, none] = Feed(m, DeviceStartedMsg{"", "ios", "", base::Error("no devices")});
  EXPECT_FALSE(failed.devicesView.deviceStarting);
  EXPECT_EQ(failed.devicesView.deviceStartErr, "no devices");
  // After a failed start the overlay stays open with the new error in place of "old", so the user
  // can choose again.
  EXPECT_TRUE(failed.devicesView.deviceStartPicking);
  EXPECT_FALSE(none);

  auto [started, reload] = Feed(m, DeviceStartedMsg{"run-1", "ios", "https://v.invalid", {}});
  const auto& s = started.devicesView;
  // A successful start puts the overlay back to its first step and clears platform, error and
  // filter, so the next opening begins clean.
  EXPECT_FALSE(s.deviceStartPicking);
  EXPECT_EQ(s.deviceStartStep, 0);
  EXPECT_TRUE(s.deviceStartPlatform.empty());
  EXPECT_TRUE(s.deviceStartErr.empty());
  EXPECT_EQ(s.deviceStartFilterInput.Value(), "");
  EXPECT_TRUE(started.devicesView.devicesLoading);
  ASSERT_NE(Find<DeviceSessionListMsg>(RunCmd(reload)), nullptr);
  // The organisation is already in the model, so the reload uses it directly. Only the last log
  // entry is looked at.
  EXPECT_EQ(world.client.Calls().back(), "GetActiveDeviceSessions org-1");

  auto [stopped, again] = Feed(m, DeviceStoppedMsg{});
  EXPECT_FALSE(stopped.devicesView.deviceConfirmStop);
  EXPECT_TRUE(stopped.devicesView.deviceStopTarget.empty());
  EXPECT_TRUE(stopped.devicesView.devicesLoading);
  EXPECT_TRUE(again);
  // A failed stop reloads nothing, since the sessions have not changed as far as the program
  // knows.
  auto [not_stopped, nothing] = Feed(m, DeviceStoppedMsg{base::Error("x")});
  EXPECT_FALSE(not_stopped.devicesView.devicesLoading);
  EXPECT_FALSE(nothing);
}

TEST(DeviceHandlersTest, DeviceSessionsLoadsTheListAndStartsANewPollChain) {
  FakeWorld world;
  // The model knows no organisation yet, so the list load has to get it from the key; "org-7" in
  // the answer shows that it did.
  world.client.account().key.org_id = "org-7";
  world.client.devices();
  hubModel m = SignedIn(world);
  m.devicesView.deviceListPollSeq = 2;
  m.devicesView.deviceStartPicking = true;
  auto [devices, cmd] = Press(m, "5");
  EXPECT_EQ(devices.currentView, viewDeviceList);
  // Opening the screen raises the number from 2 to 3, so a tick left over from an earlier visit no
  // longer matches and its chain ends.
  EXPECT_EQ(devices.devicesView.deviceListPollSeq, 3);
  EXPECT_FALSE(devices.devicesView.deviceStartPicking);
  EXPECT_TRUE(devices.devicesView.devicesLoading);
  ASSERT_TRUE(cmd);
  term::Msg out = cmd(base::Background());
  auto* batch = std::any_cast<term::BatchMsg>(&out);
  ASSERT_NE(batch, nullptr);
  ASSERT_EQ(batch->cmds.size(), 2u);
  // Only the first part of the batch is run, the one that loads the list. Running the command
  // itself gave just the batch, not the results of its parts.
  auto list = batch->cmds[0](base::Background());
  ASSERT_NE(std::any_cast<DeviceSessionListMsg>(&list), nullptr);
  EXPECT_EQ(std::any_cast<DeviceSessionListMsg>(&list)->OrgID, "org-7");
}

TEST(DeviceHandlersTest, TransitionalStatuses) {
  for (std::string_view s : {"queued", " Provisioning ", "STARTING", "stopping"})
    EXPECT_TRUE(isDeviceStatusTransitional(s)) << s;
  // The whole word has to match: "start" is not taken for "starting", and an empty status counts
  // as settled, so neither keeps a poll going.
  for (std::string_view s : {"running", "stopped", "", "start"})
    EXPECT_FALSE(isDeviceStatusTransitional(s)) << s;
}

}  // namespace
}  // namespace tamso::tui
