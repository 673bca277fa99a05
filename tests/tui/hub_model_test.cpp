/*
 * Drives the hub's model without a terminal: a test builds a model over a FakeWorld, feeds it keys
 * or messages, and checks the model, the command and the drawn text that come back. Update is
 * called on a const model and returns the next one, so a test can branch several times from one
 * state. Commands do nothing until RunCmd or IsQuit calls them, and their messages reach a model
 * only when the test passes them to Update. Fakes and world fields must be set before Services()
 * or a command takes them, because that step fixes the families and copies the token, directory
 * and time.
 */
#include <gtest/gtest.h>

#include "platform/term/width.h"
#include "support/temp_dirs.h"
#include "tui/execution.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"
#include "tui/screens.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// The second argument is the dev flag. The timeout is held twice, as the number 1800 and as the
// input's text, and both must start out equal. No command is run here, so the client and key are
// still empty.
TEST(HubModelTest, AFreshModelStartsOnTheDashboardLoadingAndSignedOut) {
  FakeWorld world;
  hubModel m = newHubModel("v0.1.0", true, world.Services());
  EXPECT_EQ(m.currentView, viewDashboard);
  EXPECT_TRUE(m.loading);
  EXPECT_TRUE(m.devMode);
  EXPECT_EQ(m.version, "v0.1.0");
  EXPECT_EQ(m.settingsView.timeout, 1800);
  EXPECT_EQ(m.settingsView.timeoutInput.Value(), "1800");
  EXPECT_EQ(m.settingsView.timeoutInput.placeholder, "timeout seconds");
  EXPECT_EQ(m.settingsView.timeoutInput.char_limit, 8);
  EXPECT_EQ(m.testList.filterInput.placeholder, "filter tests...");
  EXPECT_FALSE(m.testList.filterInput.Focused());
  EXPECT_EQ(m.client, nullptr);
  EXPECT_EQ(m.apiKey, "");
  EXPECT_EQ(m.dashboard.focus, focusActions);
}

TEST(HubModelTest, StartUpTicksTheSpinnerAndSignsInFromTheStoredToken) {
  FakeWorld signed_out;
  // Init's command is a batch; RunCmd expands it, so the spinner tick and the sign-in result come
  // back in one list and are found by type, not by position.
  auto msgs = RunCmd(newHubModel("v1", false, signed_out.Services()).Init());
  ASSERT_NE(Find<platform::term::SpinnerTickMsg>(msgs), nullptr);
  const AuthMsg* auth = Find<AuthMsg>(msgs);
  ASSERT_NE(auth, nullptr);
  // Must be an ASSERT: the next line dereferences the optional error.
  ASSERT_TRUE(auth->Err);
  EXPECT_EQ(auth->Err->text(), "not authenticated — run 'tamso auth login' first");
  EXPECT_EQ(auth->Client, nullptr);

  FakeWorld signed_in;
  signed_in.token = "tok";
  // Reassigning msgs destroys the messages auth pointed into, so auth has to be looked up again
  // before it is used.
  msgs = RunCmd(newHubModel("v1", false, signed_in.Services()).Init());
  auth = Find<AuthMsg>(msgs);
  ASSERT_NE(auth, nullptr);
  EXPECT_FALSE(auth->Err);
  EXPECT_EQ(auth->Token, "tok");
  // Compares by identity: HubFamilies' own operator== checks that the message carries the very
  // families value this world handed out.
  EXPECT_EQ(auth->Client, signed_in.client);
  EXPECT_TRUE(signed_in.client.Calls().empty()) << "sign-in makes no service call";
}

TEST(HubModelTest, AFailedSignInOpensTheSignInScreen) {
  FakeWorld world;
  hubModel m = newHubModel("v1", false, world.Services());
  // The message is handed straight to Update, so the outcome depends only on the error and not on
  // how the stored token was read.
  auto [next, cmd] =
      m.Update(platform::term::Msg(AuthMsg{nullptr, "", base::Error("not authenticated")}));
  EXPECT_EQ(next.currentView, viewHelp);
  EXPECT_FALSE(next.loading);
  ASSERT_TRUE(next.authErr);
  EXPECT_EQ(next.authErr->text(), "not authenticated");
  EXPECT_TRUE(next.healthLoading);
  // The checks find no credentials: the sign-in layout shows the reason.
  HealthCheckMsg checks;
  checks.Checks = {{"Authentication", "error", "", "Not authenticated"}};
  // Delivers the health result by hand in place of running cmd. The reason text must survive from
  // authErr to the drawn screen, even though the check's own message is worded with a capital N.
  next = next.Update(platform::term::Msg(checks)).first;
  EXPECT_NE(platform::term::StripAnsi(next.View()).find("not authenticated"), std::string::npos);
}

TEST(HubModelTest, ASignInStoresTheClientAndLoadsTestsMetricsAndRecentRuns) {
  // Loading tests first resolves the project from the working directory, so the world needs a
  // directory with a project configuration; the default one makes the load fail before any service
  // call.
  harness::TempWorktree project(kProjectYAML);
  FakeWorld world;
  world.cwd = project.root();
  // The three families used here are faked before Services() below converts the client. Taking a
  // new fake after that conversion records a test failure. The tests are given out of order, so
  // the sorted list cannot come from passing them through.
  world.client.tests().tests = {RemoteTest("t-b", "beta"), RemoteTest("t-a", "Alpha"),
                                RemoteTest("t-c", "gamma")};
  world.client.reports().metrics.total_tests = 3;
  // The times cover three cases: a whole second, a fraction of a second, and text that is no time.
  // With 09:00:00.5 after 08:00:00, run-b must come before run-a, and run-c gets the zero time and
  // goes last.
  world.client.runs().history["t-a"] = OneRun("run-a", "passed", "2027-01-15T08:00:00Z");
  world.client.runs().history["t-b"] = OneRun("run-b", "failed", "2027-01-15T09:00:00.5Z");
  world.client.runs().history["t-c"] = OneRun("run-c", "running", "not a time");

  hubModel m = newHubModel("v1", false, world.Services());
  auto [signed_in, loads] = m.Update(platform::term::Msg(AuthMsg{world.client, "key", {}}));
  EXPECT_TRUE(signed_in.isAuthenticated());
  EXPECT_EQ(signed_in.apiKey, "key");
  EXPECT_TRUE(signed_in.loading) << "loading stays on until the test list arrives";
  // Runs both loads to their end on this thread. The list and data pointers below point into msgs,
  // so msgs must stay unchanged until both have been fed to the model.
  auto msgs = RunCmd(loads);
  const TestListMsg* list = Find<TestListMsg>(msgs);
  const DashboardDataMsg* data = Find<DashboardDataMsg>(msgs);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(data, nullptr);
  ASSERT_FALSE(list->Err) << list->Err->text();
  ASSERT_EQ(list->Tests.size(), 3u);
  EXPECT_EQ(list->Tests[0].Name, "Alpha") << "sorted by lower-cased name";
  EXPECT_EQ(list->Tests[1].Name, "beta");
  EXPECT_EQ(list->Tests[0].SyncStatus, "remote-only");

  hubModel loaded = signed_in.Update(platform::term::Msg(*data)).first;
  ASSERT_TRUE(loaded.dashboard.metrics);
  EXPECT_EQ(loaded.dashboard.metrics->total_tests, 3);
  // The dashboard data went in first and left loading alone; the test list is what ends loading,
  // and its arrival also returns the command that fetches the recent runs.
  auto [listed, recent_cmd] = loaded.Update(platform::term::Msg(*list));
  EXPECT_FALSE(listed.loading);
  EXPECT_EQ(listed.tests.size(), 3u);
  auto recent = RunCmd(recent_cmd);
  const RecentRunsMsg* runs = Find<RecentRunsMsg>(recent);
  ASSERT_NE(runs, nullptr);
  ASSERT_EQ(runs->Runs.size(), 3u);
  EXPECT_EQ(runs->Runs[0].TaskID, "run-b") << "newest first";
  EXPECT_EQ(runs->Runs[1].TaskID, "run-a");
  EXPECT_EQ(runs->Runs[2].TaskID, "run-c") << "an unreadable time sorts last";
  EXPECT_TRUE(runs->Runs[2].Time.IsZero());
  // OneRun gives every run a duration of 12.4 seconds, which is shown as whole seconds.
  EXPECT_EQ(runs->Runs[0].Duration, "12s");
  EXPECT_EQ(runs->Runs[0].TestName, "beta");
  auto calls = world.client.Calls();
  // Searches the whole log rather than fixed positions, so the test does not tie the loads to an
  // order among themselves.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ListOrgTests 200 0"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "GetTestEnhancedHistory t-a 1 0"), calls.end());

  hubModel shown = listed.Update(platform::term::Msg(*runs)).first;
  std::string screen = platform::term::StripAnsi(shown.View());
  EXPECT_NE(screen.find("Tests 3"), std::string::npos) << screen;
  EXPECT_NE(screen.find("beta"), std::string::npos);
  EXPECT_NE(screen.find("failed"), std::string::npos);
}

// Eight tests with a limit of 5 must give five runs from five calls: the limit cuts the requests
// too, not just the result. An empty test list still delivers a message, with no runs in it.
TEST(HubModelTest, RecentRunsAskForAtMostFiveTestsAndKeepFive) {
  FakeWorld world;
  std::vector<TestItem> tests;
  for (int i = 0; i < 8; ++i) {
    std::string id = "t" + std::to_string(i);
    tests.push_back(TestItem{.ID = id, .Name = id});
    world.client.runs().history[id] =
        OneRun("r" + std::to_string(i), "passed", "2027-01-15T08:00:00Z");
  }
  auto msgs = RunCmd(fetchRecentRunsCmd(world.client, tests, 5));
  ASSERT_NE(Find<RecentRunsMsg>(msgs), nullptr);
  EXPECT_EQ(Find<RecentRunsMsg>(msgs)->Runs.size(), 5u);
  EXPECT_EQ(world.client.Calls().size(), 5u);
  auto none = RunCmd(fetchRecentRunsCmd(world.client, {}, 5));
  EXPECT_TRUE(Find<RecentRunsMsg>(none)->Runs.empty());
}

TEST(HubModelTest, TestLoadFailuresBecomeTheHubsError) {
  FakeWorld world;  // no project in the working directory
  // Takes the fake before the first command takes the families, and keeps the reference so that
  // the failure can be switched on later, when a first take would be refused.
  FakeTests& tests = world.client.tests();
  auto msgs = RunCmd(fetchTestsCmd(world.Services(), world.client));
  const TestListMsg* list = Find<TestListMsg>(msgs);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->Err);
  // A configuration failure names its repair command and keeps its cause.
  EXPECT_EQ(list->Err->text(), "Project configuration is invalid; run 'tamso config validate'");
  ASSERT_TRUE(list->Err->cause());
  EXPECT_TRUE(list->Err->cause()->text().starts_with("resolve current project: "))
      << list->Err->cause()->text();
  // The project is resolved before the service is asked, so a bad configuration costs no call.
  EXPECT_TRUE(world.client.Calls().empty());

  harness::TempWorktree project(kProjectYAML);
  world.cwd = project.root();
  tests.fail_tests = base::Error("boom");
  // Services() is built anew because it copies the working directory when called; the earlier one
  // would still point at the directory without a project.
  msgs = RunCmd(fetchTestsCmd(world.Services(), world.client));
  EXPECT_EQ(Find<TestListMsg>(msgs)->Err->text(), "failed to fetch tests: boom");

  hubModel m = SignedIn(world);
  hubModel failed = m.Update(platform::term::Msg(*Find<TestListMsg>(msgs))).first;
  ASSERT_TRUE(failed.err);
  std::string screen = platform::term::StripAnsi(failed.View());
  EXPECT_NE(screen.find("failed to fetch tests: boom"), std::string::npos);
  // The error replaces the dashboard's normal content, so the statistics heading must be gone as
  // well as the error shown.
  EXPECT_EQ(screen.find("STATS"), std::string::npos);
}

TEST(HubModelTest, TheSignInGateGuardsScreensThatNeedAClient) {
  FakeWorld world;
  hubModel m = SignedOut(world);
  m.currentView = viewWorkflowList;
  // The key itself does not matter to the gate: a plain movement key on a guarded screen leads to
  // the sign-in screen and starts the health checks.
  auto [gated, cmd] = Press(m, "up");
  EXPECT_EQ(gated.currentView, viewHelp);
  ASSERT_TRUE(gated.authErr);
  EXPECT_EQ(gated.authErr->text(),
            "Sign in required. Press Enter on 'Log in' (or 'a' for API key).");
  EXPECT_TRUE(gated.healthLoading);

  // Starts again from m, which Press left on the workflow list. Esc, q and ctrl+c must work ahead
  // of the gate, or a signed-out user could not leave the screen.
  auto [back, none] = Press(m, "esc");
  EXPECT_EQ(back.currentView, viewDashboard);
  EXPECT_FALSE(none);
  // IsQuit runs the command and accepts only a bare QuitMsg; a quit wrapped in a batch would count
  // as no quit.
  EXPECT_TRUE(IsQuit(Press(m, "q").second));
  EXPECT_TRUE(IsQuit(Press(m, "ctrl+c").second));

  // A client without an API key is not signed in.
  m.client = world.client;
  EXPECT_FALSE(m.isAuthenticated());
  EXPECT_EQ(Press(m, "j").first.currentView, viewHelp);

  // The dashboard, settings and help screens take keys without a client.
  hubModel settings = SignedOut(world);
  settings.currentView = viewSettings;
  EXPECT_EQ(Press(settings, "j").first.settingsView.cursor, 1);
  hubModel help = SignedOut(world);
  help.currentView = viewHelp;
  EXPECT_EQ(Press(help, "esc").first.currentView, viewDashboard);
}

TEST(HubModelTest, EveryViewHasOneScreenWithKeysMessagesAndDrawing) {
  // Counts through the view values as integers, so it relies on them being consecutive with these
  // two at the ends. A view with a screen added after viewIntegrations would be missed here and
  // would break the null check below; move the bound along with it.
  for (int v = viewDashboard; v <= viewIntegrations; ++v) {
    const hubScreen* screen = findScreen(v);
    ASSERT_NE(screen, nullptr) << "view " << v;
    EXPECT_EQ(screen->id, v);
    EXPECT_NE(screen->key, nullptr) << "view " << v;
    EXPECT_NE(screen->message, nullptr) << "view " << v;
    EXPECT_NE(screen->render, nullptr) << "view " << v;
  }
  EXPECT_EQ(findScreen(viewIntegrations + 1), nullptr);
  EXPECT_EQ(findScreen(-1), nullptr);

  // A view without a screen draws the dashboard and takes its keys.
  FakeWorld world;
  hubModel unknown = SignedIn(world);
  unknown.currentView = static_cast<view>(viewIntegrations + 1);
  EXPECT_NE(platform::term::StripAnsi(unknown.View()).find("QUICK ACTIONS"), std::string::npos);
  // The key 8 opens the settings from the dashboard, which shows that the fallback covers keys as
  // well as drawing.
  EXPECT_EQ(Press(unknown, "8").first.currentView, viewSettings);
}

// ctrl+c quits from every screen and every mode of one: lists and their
// loads, search and edit inputs, questions, wizards and overlays. Only a run
// that is going keeps it, to cancel the run.
TEST(HubModelTest, CtrlCQuitsFromEveryScreenButARunItCancels) {
  harness::TempWorktree project(kProjectYAML);
  FakeWorld world;
  world.cwd = project.root();
  world.client.apps().apps = {api::App{.id = "a1", .name = "Shop", .platform = "ios"}};
  hubModel base = SignedIn(world);
  // Copies base and changes only the current view, so the cases stay independent and a screen is
  // tested without the data that opening it normally would load.
  auto on = [&](view v) {
    hubModel m = base;
    m.currentView = v;
    return m;
  };
  struct Case {
    std::string name;
    hubModel model;
  };
  std::vector<Case> cases;
  for (int v = viewDashboard; v <= viewIntegrations; ++v)
    cases.push_back({"view " + std::to_string(v), on(static_cast<view>(v))});
  cases.push_back({"signed out, workflows", [&] {
                     hubModel m = SignedOut(world);
                     m.currentView = viewWorkflowList;
                     return m;
                   }()});
  cases.push_back({"error dashboard", [&] {
                     hubModel m = base;
                     m.err = base::Error("failed to fetch tests: down");
                     return m;
                   }()});
  // Keeps only the model; the command that the key started is dropped, so loads begun by opening a
  // screen never finish in these cases.
  cases.push_back({"test search input", Press(base, "/").first});
  cases.push_back({"workflow search input", [&] {
                     hubModel m = on(viewWorkflowList);
                     m.workflowsView.wfFilterMode = true;
                     return m;
                   }()});
  cases.push_back({"workflow create name", Press(on(viewWorkflowList), "c").first});
  cases.push_back({"app search input", [&] {
                     hubModel m = on(viewAppList);
                     m.appsView.reportFilterMode = true;
                     return m;
                   }()});
  cases.push_back({"create-app wizard", Press(on(viewAppList), "c").first});
  cases.push_back({"upload-build wizard", openUploadBuild(base, "a1", "Shop").first});
  cases.push_back({"create-test wizard", Press(base, "0").first});
  cases.push_back({"device list load that hangs", [&] {
                     hubModel m = on(viewDeviceList);
                     m.devicesView.devicesLoading = true;
                     return m;
                   }()});
  cases.push_back({"device stop question", [&] {
                     hubModel m = on(viewDeviceList);
                     m.devicesView.deviceConfirmStop = true;
                     return m;
                   }()});
  cases.push_back({"device start overlay", Press(on(viewDeviceList), "n").first});
  cases.push_back({"device detail", [&] {
                     hubModel m = on(viewDeviceDetail);
                     m.devicesView.devicesLoading = true;
                     return m;
                   }()});
  cases.push_back({"library edit form", [&] {
                     hubModel m = on(viewLibrary);
                     m.library.libraryTabValue = libTabLaunchVars;
                     m.library.libraryModeValue = libModeEdit;
                     return m;
                   }()});
  cases.push_back({"tag name input", [&] {
                     hubModel m = on(viewTagList);
                     m.tagsView.tagCreateActive = true;
                     return m;
                   }()});
  cases.push_back({"ended run monitor", [&] {
                     hubModel m = openExecution(base, "t1", "Login").first;
                     // The run's model is held by shared pointer, so copying the hub model does
                     // not copy it. The test changes a fresh copy and swaps it in, leaving other
                     // holders untouched.
                     auto done = std::make_shared<executionModel>(*m.executionModel);
                     done->done = true;
                     m.executionModel = done;
                     return m;
                   }()});
  cases.push_back({"ended workflow run", [&] {
                     hubModel m = on(viewWorkflowExecution);
                     // A task ID with the done flag set is an ended run, where ctrl+c quits. The
                     // same ID without the flag, further down, is a run still going.
                     m.workflowsView.wfExecTaskID = "task-1";
                     m.workflowsView.wfExecDone = true;
                     return m;
                   }()});
  for (const Case& c : cases) {
    EXPECT_TRUE(IsQuit(Press(c.model, "ctrl+c").second)) << c.name;
  }
  // The create wizards and the device overlay were open when ctrl+c came.
  for (const Case& c : cases) {
    // Guards the setup: had a key opened nothing, its case would still quit from the screen
    // beneath and pass without testing the wizard or overlay.
    if (c.name == "create-app wizard") EXPECT_TRUE(c.model.createAppModel) << c.name;
    if (c.name == "create-test wizard") EXPECT_TRUE(c.model.createModel) << c.name;
    if (c.name == "device start overlay") EXPECT_TRUE(c.model.devicesView.deviceStartPicking);
    if (c.name == "workflow create name") EXPECT_EQ(c.model.currentView, viewWorkflowCreate);
  }

  // A run that is going: ctrl+c cancels it, the hub stays.
  hubModel running = openExecution(base, "t1", "Login").first;
  auto [cancelling, cancel] = Press(running, "ctrl+c");
  EXPECT_FALSE(IsQuit(cancel));
  EXPECT_TRUE(cancelling.executionModel->cancelled);
  hubModel workflow_run = on(viewWorkflowExecution);
  workflow_run.workflowsView.wfExecTaskID = "task-1";
  auto [still, cancel_workflow] = Press(workflow_run, "ctrl+c");
  EXPECT_FALSE(IsQuit(cancel_workflow));
  EXPECT_EQ(still.currentView, viewWorkflowExecution);
}

TEST(HubModelTest, ScreensOfLaterVersionsSayTheyAreNotAvailable) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  for (view v : {viewRunsList}) {
    hubModel shown = m;
    shown.currentView = v;
    std::string screen = platform::term::StripAnsi(shown.View());
    EXPECT_NE(screen.find("is not available in this version."), std::string::npos)
        << "view " << v << "\n"
        << screen;
    // A key the placeholder does not know must leave the view in place, while esc and q still lead
    // out of it.
    EXPECT_EQ(Press(shown, "x").first.currentView, v);
    EXPECT_EQ(Press(shown, "esc").first.currentView, viewDashboard);
    EXPECT_TRUE(IsQuit(Press(shown, "q").second));
  }
  // Sub-model screens without their sub-model draw the dashboard.
  hubModel wizard = m;
  // Sets the view without opening the wizard, so createModel is empty and both drawing and keys
  // must fall back to the dashboard.
  wizard.currentView = viewCreateTest;
  EXPECT_NE(platform::term::StripAnsi(wizard.View()).find("QUICK ACTIONS"), std::string::npos);
  EXPECT_EQ(Press(wizard, "8").first.currentView, viewSettings);
}

TEST(HubModelTest, OnlyTheHubsOwnSpinnerTicksAdvanceIt) {
  FakeWorld world;
  hubModel m = newHubModel("v1", false, world.Services());
  platform::term::Spinner other = newSpinner();
  // Ticks are told apart by spinner ID, so the rest of the test means something only if the two
  // IDs differ.
  ASSERT_NE(other.ID(), m.spinner.ID());
  auto msgs = RunCmd(other.Tick());
  ASSERT_EQ(msgs.size(), 1u);
  auto [unchanged, none] = m.Update(msgs[0]);
  EXPECT_FALSE(none);
  EXPECT_EQ(unchanged.spinner.View(), m.spinner.View());

  auto own = RunCmd(m.spinner.Tick());
  // A tick that is accepted moves the frame and returns the command for the next tick; that
  // returned command is what keeps the animation going.
  auto [ticked, next] = m.Update(own[0]);
  EXPECT_TRUE(next);
  EXPECT_NE(ticked.spinner.View(), m.spinner.View());
  // The same tick again is stale: no second chain of ticks.
  EXPECT_FALSE(ticked.Update(own[0]).second);

  // Once loading is over the ticks stop; a refresh starts them again.
  hubModel idle = ticked;
  idle.loading = false;
  auto idle_tick = RunCmd(idle.spinner.Tick());
  EXPECT_FALSE(idle.Update(idle_tick[0]).second);
  auto [refreshing, cmd] = Press(idle, "R");
  // Seeing a tick among the refresh's messages is not enough: it is fed back, and ticks turns true
  // only if the refreshing model answers with a further tick command.
  bool ticks = false;
  for (const auto& msg : RunCmd(cmd)) {
    if (std::any_cast<platform::term::SpinnerTickMsg>(&msg)) {
      ticks = static_cast<bool>(refreshing.Update(msg).second);
    }
  }
  EXPECT_TRUE(ticks);
}

TEST(HubModelTest, WindowSizesAreStoredAndOtherMessagesChangeNothing) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  auto [sized, cmd] = m.Update(platform::term::Msg(platform::term::WindowSizeMsg{40, 12}));
  EXPECT_EQ(sized.width, 40);
  EXPECT_EQ(sized.height, 12);
  EXPECT_FALSE(cmd);
  // A type local to this test, so no handler can recognise it. The last check sends a message
  // holding no value at all, which must also pass without a command.
  struct Unknown {};
  auto [same, none] = sized.Update(platform::term::Msg(Unknown{}));
  EXPECT_FALSE(none);
  EXPECT_EQ(same.View(), sized.View());
  EXPECT_FALSE(sized.Update(platform::term::Msg()).second);
}

TEST(HubModelTest, FilterModeSendsOtherMessagesToTheFilterInputButKeysToTheScreen) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  m = Press(m, "/").first;
  ASSERT_TRUE(m.testList.filterMode);
  ASSERT_TRUE(m.testList.filterInput.Focused());
  EXPECT_EQ(m.currentView, viewTestList);
  // A key goes to the screen's handler, which types it into the filter.
  hubModel typed = Press(m, "a").first;
  // The letter must end up as text in the filter and must not open the app picker, so typing takes
  // precedence over shortcuts while the filter is active.
  EXPECT_EQ(typed.testList.filterInput.Value(), "a");
  EXPECT_FALSE(typed.testList.filterAppPickerOn);
  // Other messages reach the input and change nothing visible here.
  struct Blink {};
  EXPECT_FALSE(m.Update(platform::term::Msg(Blink{})).second);
}

}  // namespace
}  // namespace tamso::tui
