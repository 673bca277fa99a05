// The table of screens: every answer of a load or an action belongs to one
// screen's row, and arrives whatever screen shows.
#include "tui/screens.h"

#include <gtest/gtest.h>

#include "hub_fakes.h"
#include "support/temp_dirs.h"
#include "tui/create_test.h"
#include "tui/integrations.h"
#include "tui/library.h"
#include "tui/run_history.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// One row of the table. The name appears only in failure messages; owner is the one view whose row
// must take msg, which is kept type-erased so that answers of unrelated types fit in one list.
struct Answer {
  std::string name;
  view owner;
  term::Msg msg;
  // The answer counts only on its own screen (a poll, the detail of the
  // shown workflow): elsewhere it is dropped on purpose.
  bool ownScreenOnly = false;
};

// Builds the table afresh on each call. The ids in it (a1, t1, w1, task-1) repeat those that
// Selected puts into the hub, so an answer naming its subject meets a screen open on that same
// subject. Change an id in one place and it has to change in the other.
std::vector<Answer> Answers() {
  // Some answers carry this error and others an empty error slot, so the table sends both failures
  // and good results through the hub.
  base::Error boom("boom");
  api::App shop{.id = "a1", .name = "Shop", .platform = "ios"};
  api::BuildVersion build;
  build.id = "b1";
  build.version = "1.2.0";
  auto detail = std::make_shared<TestDetail>();
  detail->ID = "t1";
  detail->Name = "Login";
  detail->Platform = "ios";
  api::ActiveDeviceSessionItem session;
  session.id = "d1";
  session.status = "running";
  api::CLIEnhancedHistoryItem run;
  run.id = "run-1";
  run.status = "passed";
  api::CLIWorkflowStatusResponse workflow_run;
  workflow_run.status = "passed";
  // A trailing true sets ownScreenOnly. The github connect poll has none although it is a poll, so
  // it is held to the stricter rule: it must have the same effect behind another screen as on its
  // own.
  return {
      {"dashboard metrics", viewDashboard, DashboardDataMsg{api::DashboardMetrics{}, boom}},
      {"recent runs", viewDashboard, RecentRunsMsg{{RecentRun{.TestName = "Login"}}, {}}},
      {"dev loop ended", viewDashboard, DevLoopDoneMsg{boom, "port in use"}},
      {"tests", viewTestList,
       TestListMsg{.Tests = {TestItem{.ID = "t1", .Name = "Login"}}, .Warning = "slow"}},
      {"filter tags", viewTestList, FilterTagsMsg{{api::CLITagResponse{}}, {}}},
      {"filter apps", viewTestList, FilterAppsMsg{{shop}, {}}},
      {"test deleted", viewTestList, TestDeletedMsg{"Login", "t1", true, true, "kept file", {}}},
      {"all runs", viewRunsList, AllRunsMsg{{RecentRun{.TestName = "Login"}}, {}}},
      {"test history", viewTestRuns, TestHistoryMsg{{run}, {}}},
      {"report json copied", viewTestRuns, ReportJSONActionMsg{"task-1", "tamso x", {}}},
      {"report command copied", viewTestRuns, ReportCommandActionMsg{"tamso y", boom}},
      {"workflow history", viewWorkflowRuns, WorkflowHistoryMsg{{workflow_run}, {}}},
      {"apps", viewAppList, AppListMsg{{shop}, {}}},
      {"app deleted", viewAppList, AppDeletedMsg{boom}},
      {"builds", viewAppDetail, AppBuildVersionsMsg{"a1", {build}, {}}},
      {"build deleted", viewAppDetail, BuildDeletedMsg{boom}},
      {"setup checks", viewHelp,
       HealthCheckMsg{{{"Authentication", "ok", "", "signed in"}}, {}, {}}},
      {"migration done", viewHelp, ProjectConfigMigrationDoneMsg{boom}},
      {"setup step done", viewHelp, SetupActionMsg{"initialize_project", boom}},
      {"test detail", viewTestDetail, TestDetailMsg{detail, {}}},
      {"test synced", viewTestDetail, TestSyncActionMsg{"diff", "t1", "no changes", {}}},
      {"test renamed", viewTestDetail, TestRenamedMsg{"Login", "Sign in", "t1", "", boom, "t1"}},
      {"workflows", viewWorkflowList,
       WorkflowBrowseListMsg{{WorkflowItem{.ID = "w1", .Name = "Nightly"}}, {}}},
      {"workflow detail", viewWorkflowDetail,
       WorkflowDetailMsg{"w1", WorkflowItem{.ID = "w1", .Name = "Nightly"}, {}}, true},
      {"workflow deleted", viewWorkflowDetail, WorkflowDeletedMsg{}},
      {"workflow sync progress", viewWorkflowDetail, WorkflowSyncProgressMsg{"Login", "ok", 1, 2}},
      {"workflow synced", viewWorkflowDetail, WorkflowSyncMsg{1, 0, 0, 1, {}}},
      {"workflow created", viewWorkflowCreate, WorkflowCreatedMsg{"w2", "Smoke", {}}},
      {"workflow run started", viewWorkflowExecution, WorkflowExecStartedMsg{"", boom}},
      {"workflow run progress", viewWorkflowExecution,
       WorkflowExecProgressMsg{"task-1", workflow_run, {}}, true},
      {"workflow run done", viewWorkflowExecution,
       WorkflowExecDoneMsg{"task-1", workflow_run, "", {}}},
      {"workflow run cancelled", viewWorkflowExecution, WorkflowCancelledMsg{boom}},
      {"workflow settings", viewWorkflowSettings,
       WorkflowSettingsMsg{"w1", api::Workflow{}, {}, {}, {}}, true},
      {"workflow settings saved", viewWorkflowSettings,
       WorkflowSettingsSavedMsg{boom, "w1", false}},
      {"modules", viewModuleList, ModuleListMsg{{ModuleItem{.ID = "m1", .Name = "Auth"}}, {}}},
      {"module detail", viewModuleDetail,
       ModuleDetailMsg{ModuleItem{.ID = "m1", .Name = "Auth"}, {}}},
      {"module deleted", viewModuleDetail, ModuleDeletedMsg{boom}},
      {"tags", viewTagList, TagListMsg{{TagItem{.ID = "g1", .Name = "smoke"}}, {}}},
      {"tag created", viewTagList, TagCreatedMsg{"", "smoke", boom}},
      {"tag deleted", viewTagList, TagDeletedMsg{boom}},
      {"tag picker rows", viewTagList,
       tagPickerDataMsg{{tagPickerItem{.Name = "smoke"}}, {}, "t1"}},
      {"test tags saved", viewTagList, TagsSyncedMsg{boom, "t1"}},
      {"device sessions", viewDeviceList, DeviceSessionListMsg{{session}, "org-1", {}}},
      {"device list poll", viewDeviceList, DeviceListPollTickMsg{0}, true},
      {"device start apps", viewDeviceList, DeviceStartAppListMsg{"ios", {shop}, {}}},
      {"device started", viewDeviceList, DeviceStartedMsg{"", "", "", boom}},
      {"device stopped", viewDeviceList, DeviceStoppedMsg{boom}},
      {"device detail poll", viewDeviceDetail, DeviceDetailPollTickMsg{0}, true},
      {"launch variables", viewLibrary,
       LaunchVarListMsg{{LaunchVarItem{.ID = "l1", .Key = "HOST"}}, {}}},
      {"launch variable saved", viewLibrary, LaunchVarSavedMsg{boom}},
      {"launch variable deleted", viewLibrary, LaunchVarDeletedMsg{boom}},
      {"variables", viewLibrary, VariableListMsg{{VariableItem{.ID = "v1", .Name = "USER"}}, {}}},
      {"variable saved", viewLibrary, VariableSavedMsg{boom}},
      {"variable deleted", viewLibrary, VariableDeletedMsg{boom}},
      {"scripts", viewLibrary, ScriptListMsg{{ScriptItem{.ID = "s1", .Name = "seed"}}, {}}},
      {"script detail", viewLibrary, ScriptDetailMsg{ScriptItem{.ID = "s1", .Name = "seed"}, {}}},
      {"script updated", viewLibrary, ScriptUpdatedMsg{boom}},
      {"script deleted", viewLibrary, ScriptDeletedMsg{boom}},
      {"files", viewLibrary, FileListMsg{{FileItem{.ID = "f1", .Filename = "a.json"}}, {}}},
      {"file updated", viewLibrary, FileUpdatedMsg{boom}},
      {"file deleted", viewLibrary, FileDeletedMsg{boom}},
      {"repositories", viewIntegrations, IntegrationsStatusMsg{nullptr, boom}},
      {"github connect started", viewIntegrations, IntegrationsConnectStartedMsg{{}, {}, boom}},
      {"github connect poll", viewIntegrations, IntegrationsPollTickMsg{0}},
      {"github connect check", viewIntegrations, IntegrationsConnectCheckMsg{nullptr, boom, 0}},
      {"configuration published", viewIntegrations, IntegrationsPublishDoneMsg{"", boom}},
  };
}

// A signed-in hub that has the test, app, workflow, run and device that the
// answers above name open in their screens.
hubModel Selected(const FakeWorld& world) {
  // Starts from a signed-in hub and fills the fields directly instead of pressing keys, so no load
  // runs and the state holds just what the lines below set.
  hubModel m = SignedIn(world);
  m.width = 100;
  m.height = 40;
  m.appsView.selectedAppID = "a1";
  // A delete question is left open here, and a stop question for the device below, so that the
  // deleted and stopped answers arrive while their question is still pending.
  m.appsView.confirmDelete = true;
  auto detail = std::make_shared<TestDetail>();
  detail->ID = "t1";
  detail->Name = "Login";
  detail->Platform = "ios";
  m.testScreens.openTestID = "t1";
  m.testScreens.selectedTestDetail = detail;
  // The picker is open for t1, the test that both the tag picker rows and the saved tags answers
  // name.
  m.tagsView.tagPickerActive = true;
  m.tagsView.tagPickerTestID = "t1";
  m.workflowsView.selectedWfID = "w1";
  // The same task id as in the run progress and run done answers, so they speak of the run that is
  // being watched.
  m.workflowsView.wfExecTaskID = "task-1";
  m.workflowsView.wfExecStartTime = world.now;
  // A save is under way for w1, which is the workflow named by the settings saved answer.
  m.workflowsView.wfSettingsSavingTests = true;
  m.workflowsView.wfSettingsSaveID = "w1";
  // The start dialog is picking an app for ios, the platform that the start apps answer carries.
  m.devicesView.deviceStartPicking = true;
  m.devicesView.deviceStartStep = 1;
  m.devicesView.deviceStartPlatform = "ios";
  m.devicesView.deviceConfirmStop = true;
  m.runHistory.selectedTestID = "t1";
  m.runHistory.selectedWorkflowID = "w1";
  return m;
}

// Takes the hub by value, so the caller's copy keeps its view. It sets the field alone: nothing is
// loaded as a result, and two results of On for one hub differ in nothing but currentView.
hubModel On(hubModel m, view v) {
  m.currentView = v;
  return m;
}

// Every screen's drawing but the wizards' and the run monitor's.
std::string EveryScreen(const hubModel& m) {
  // Two hubs are compared through this text, so a difference in state that no screen draws goes
  // unnoticed here. The heading with the view's number tells a reader of a failed comparison which
  // screen differs.
  std::string out;
  // Relies on the views being numbered in one run from viewDashboard to viewIntegrations. A view
  // numbered outside that range would be left out of the comparison.
  for (int v = viewDashboard; v <= viewIntegrations; ++v) {
    const hubScreen* screen = findScreen(v);
    // A number without a row is passed over, as is a screen that draws through a model of its own.
    if (screen == nullptr || screen->ownModel != nullptr) continue;
    out += "--- view " + std::to_string(v) + "\n" + On(m, static_cast<view>(v)).View();
  }
  return out;
}

// The views whose row takes msg.
std::vector<int> Takers(const hubModel& m, const term::Msg& msg) {
  // Asks the rows directly, without going through Update, so currentView is not consulted by this
  // loop. The list comes out in the order of the view numbers.
  std::vector<int> views;
  for (int v = viewDashboard; v <= viewIntegrations; ++v) {
    // Only the truth of the result counts: it says whether the row takes msg, and the changed hub
    // it may hold is dropped. Since m is const, each row is asked about the same state.
    if (findScreen(v)->message(m, msg)) views.push_back(v);
  }
  return views;
}

// Comparing with a list of exactly one view catches two mistakes at once: an answer that no row
// takes gives an empty list, and one that two rows take gives a list of two.
TEST(ScreensTest, EveryAnswerBelongsToTheRowOfOneScreen) {
  FakeWorld world;
  hubModel m = Selected(world);
  for (const Answer& a : Answers()) {
    EXPECT_EQ(Takers(m, a.msg), std::vector<int>{a.owner}) << a.name;
  }
  // What every screen shares is the hub's own; a wizard's answers reach it
  // only through its own model.
  std::vector<std::pair<std::string, term::Msg>> none = {
      {"sign-in", AuthMsg{world.client, "key-2", std::nullopt}},
      {"key", KeyOf("j")},
      {"window size", term::WindowSizeMsg{80, 24}},
      {"app created", AppCreatedMsg{"a2", "New", "ios", {}}},
      {"test created", TestCreatedMsg{"t2", "New", "ios", {}}},
      {"create-test apps", CreateTestAppsMsg{{}, {}}},
  };
  // The tick is obtained by running the spinner's own command, so it is a message the hub's
  // spinner really produces.
  auto tick = RunCmd(m.spinner.Tick());
  // Must stop the test on failure, because tick[0] is read below.
  ASSERT_EQ(tick.size(), 1u);
  none.push_back({"idle spinner tick", tick[0]});
  for (const auto& [name, msg] : none) {
    EXPECT_TRUE(Takers(m, msg).empty()) << name;
  }
  // A screen whose own work runs keeps the spinner turning.
  hubModel tags = m;
  // Each copy sets one loading flag and leaves the others as they were, so the same tick that no
  // row took above must now be taken by just the row whose work is running.
  tags.tagsView.tagLoading = true;
  EXPECT_EQ(Takers(tags, tick[0]), std::vector<int>{viewTagList});
  hubModel workflows = m;
  workflows.workflowsView.wfListLoading = true;
  EXPECT_EQ(Takers(workflows, tick[0]), std::vector<int>{viewWorkflowList});
  hubModel library = m;
  library.library.scriptsLoading = true;
  EXPECT_EQ(Takers(library, tick[0]), std::vector<int>{viewLibrary});
}

// An answer that comes while another screen shows, or behind an open wizard,
// changes the hub as it would on its own screen; the wizard keeps the screen.
TEST(ScreensTest, AnAnswerArrivingWhileAnotherScreenShowsIsApplied) {
  // The create-test wizard is opened below and needs a project on disk to be built.
  harness::TempWorktree project(kProjectYAML);
  FakeWorld world;
  // Set before Selected builds the hub from this world, so that the hub starts inside the project.
  world.cwd = project.root();
  hubModel base = Selected(world);
  hubModel wizard = openCreateTest(base).first;
  // Without an open wizard the second half of the loop would compare two ordinary screens and
  // prove nothing, so the test stops here.
  ASSERT_EQ(wizard.currentView, viewCreateTest);
  ASSERT_TRUE(wizard.createModel);
  for (const Answer& a : Answers()) {
    if (a.ownScreenOnly) continue;
    // The reference result: the answer arrives on its owner's screen. Both hubs start from the
    // same base, so any difference afterwards comes from the view that was showing.
    auto [shown, shown_cmd] = On(base, a.owner).Update(a.msg);
    // Settings serves as the other screen because no answer in the table belongs to it.
    auto [elsewhere, elsewhere_cmd] = On(base, viewSettings).Update(a.msg);
    // EveryScreen sets currentView itself before each drawing, so the differing views of the two
    // hubs do not disturb the comparison.
    EXPECT_EQ(EveryScreen(elsewhere), EveryScreen(shown)) << a.name;
    // Compares only whether a follow-up command exists, not what it would do when run.
    EXPECT_EQ(static_cast<bool>(elsewhere_cmd), static_cast<bool>(shown_cmd)) << a.name;

    // The reference for the wizard case is taken from the wizard's hub moved to the owner's view,
    // not from base, so whatever opening the wizard changed is present on both sides.
    auto [beside, beside_cmd] = On(wizard, a.owner).Update(a.msg);
    auto [behind, behind_cmd] = wizard.Update(a.msg);
    EXPECT_EQ(behind.currentView, viewCreateTest) << a.name;
    EXPECT_EQ(behind.createModel, wizard.createModel) << a.name;
    EXPECT_EQ(EveryScreen(behind), EveryScreen(beside)) << a.name;
    EXPECT_EQ(static_cast<bool>(behind_cmd), static_cast<bool>(beside_cmd)) << a.name;
  }
}

// The answers that count only on their own screen change nothing elsewhere.
TEST(ScreensTest, AnAnswerForItsOwnScreenOnlyIsDroppedElsewhere) {
  FakeWorld world;
  // No project is needed here, since no wizard is opened.
  hubModel base = On(Selected(world), viewSettings);
  for (const Answer& a : Answers()) {
    if (!a.ownScreenOnly) continue;
    // An unchanged drawing is not enough: a dropped answer must also return no command, so a poll
    // tick that arrives here starts no further work.
    auto [elsewhere, cmd] = base.Update(a.msg);
    EXPECT_EQ(EveryScreen(elsewhere), EveryScreen(base)) << a.name;
    EXPECT_FALSE(cmd) << a.name;
  }
}

}  // namespace
}  // namespace tamso::tui
