// The key help at the foot of the hub's screens: hints kept whole and broken
// between them at the window's edge, on every screen of the screen table.
#include "tui/key_help.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/term/width.h"
#include "support/temp_dirs.h"
#include "tui/execution.h"
#include "tui/hub_fakes.h"
#include "tui/screens.h"
#include "tui/styles.h"

namespace tamso::tui {
namespace {

using namespace testing_support;
using platform::term::StringWidth;
using platform::term::StripAnsi;

// Each case draws a row of hints and compares the text with its escape sequences removed. A line
// opens with two blanks, two more part one hint from the next, and a break drops the blanks
// between the hints it separates. The full row at 80 columns shows the count: the hints up to "esc
// back" end at cell 77, and "q quit" with its two blanks would reach 85, so it starts a second
// line.
TEST(KeyHelpLayoutTest, HintsBreakBetweenTwoHintsAtTheWindowsEdge) {
  const std::vector<keyHint> hints = {{"enter", "detail"}, {"r", "run"},    {"x", "delete"},
                                      {"/", "search"},     {"t", "tags"},   {"a", "app"},
                                      {"S", "refresh"},    {"esc", "back"}, {"q", "quit"}};
  struct Case {
    const char* name;
    std::vector<keyHint> hints;
    int64_t width;
    std::string want;
  };
  // The cases at 19 and 18 columns pin the edge: the indent of 2, 9 for "abcd efgh", 2 blanks and
  // 6 for "q quit" make 19, which still fits. In the wide-character case the second hint takes 7
  // cells, so the row would need 10 + 2 + 7 = 19 and breaks at 16. Counted one cell a character it
  // would come to exactly 16 and stay on one line.
  const std::vector<Case> cases = {
      {"fits", {{"esc", "back"}, {"q", "quit"}}, 80, "  esc back  q quit\n"},
      {"wider than the window", hints, 80,
       "  enter detail  r run  x delete  / search  t tags  a app  S refresh  esc back\n"
       "  q quit\n"},
      {"a size not known yet is 80 columns", hints, 0,
       "  enter detail  r run  x delete  / search  t tags  a app  S refresh  esc back\n"
       "  q quit\n"},
      {"exactly the width", {{"abcd", "efgh"}, {"q", "quit"}}, 19, "  abcd efgh  q quit\n"},
      {"one column less", {{"abcd", "efgh"}, {"q", "quit"}}, 18, "  abcd efgh\n  q quit\n"},
      {"narrow", hints, 30,
       "  enter detail  r run\n  x delete  / search  t tags\n  a app  S refresh  esc back\n"
       "  q quit\n"},
      {"a hint wider than the window stands whole on its line",
       {{"esc", "back"}, {"enter/o", "open the report"}, {"q", "quit"}},
       12,
       "  esc back\n  enter/o open the report\n  q quit\n"},
      {"wide characters count two cells",
       {{"↑/↓", "move"}, {"界", "界界"}},
       16,
       "  ↑/↓ move\n  界 界界\n"},
      {"no hints", {}, 80, "  \n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripAnsi(keyHelp(c.hints, c.width)), c.want) << c.name;
  }
  // Every hint is drawn by helpKeyRender, in its colours.
  EXPECT_EQ(keyHelp({{"esc", "back"}, {"q", "quit"}}, 80),
            "  " + helpKeyRender("esc", "back") + "  " + helpKeyRender("q", "quit") + "\n");
}

// A sentence has no hints to break between, so the comma is the breaking point: it stays at the
// line's end and the blank after it is dropped. At 40 columns "r to refresh," ends at cell 15 and
// the next clause with its blank needs 30 more, so each of them gets a line. A single clause is
// left whole even when its 17 cells exceed a window of 10.
TEST(KeyHelpLayoutTest, SentencesBreakAfterACommaNeverInsideAClause) {
  const std::string long_text =
      "enter to continue, / to search, r to refresh, backspace to change platform, esc to "
      "cancel";
  struct Case {
    const char* name;
    std::string text;
    int64_t width;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"fits", "enter to continue, esc to cancel", 80, "  enter to continue, esc to cancel\n"},
      {"wider than the window", long_text, 80,
       "  enter to continue, / to search, r to refresh, backspace to change platform,\n"
       "  esc to cancel\n"},
      {"narrow", long_text, 40,
       "  enter to continue, / to search,\n  r to refresh,\n  backspace to change platform,\n"
       "  esc to cancel\n"},
      {"one clause", "enter to select", 10, "  enter to select\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripAnsi(keyHelpSentence(c.text, styles().helpStyle, c.width)), c.want) << c.name;
  }
}

// --- Every screen's key help on a standard terminal ---

api::App ShopApp() {
  // The id is the key under which FillWorld files this app's builds, and the one version counted
  // here is the single build listed there. Change them together, or the builds screen has no row.
  api::App a;
  a.id = "a1";
  a.name = "Shop";
  a.platform = "ios";
  a.versions_count = 1;
  a.latest_version = "1.0.0";
  return a;
}

// An organisation with a row on every list, so that each screen shows the
// key help of its rows.
void FillWorld(FakeWorld& w) {
  // Every screen is visited: every family the hub's screens call is faked.
  w.client.integrations();
  w.client.projects();
  w.client.reports();
  w.client.account().key.org_id = "org-1";
  // The ids tie the fake's tables together: "t1" is also the key of the run history and a member
  // of the workflow "Smoke". An id changed in one place leaves the screen behind it without its
  // rows.
  w.client.tests().tests = {RemoteTest("t1", "Login"), RemoteTest("t2", "Checkout")};
  w.client.runs().history["t1"] = OneRun("r1", "passed", "2027-01-15T07:00:00Z");

  api::SimpleWorkflow wf;
  wf.id = "wf-1";
  wf.name = "Smoke";
  wf.test_count = 1;
  wf.last_execution = api::CLIWorkflowLastExecution{.status = "passed"};
  w.client.workflows().workflows.data = {wf};
  // The workflow is given twice, as a row of the list and as the full record looked up by id. Both
  // carry "wf-1", so opening the row finds the record.
  api::Workflow smoke;
  smoke.id = "wf-1";
  smoke.name = "Smoke";
  smoke.tests = {"t1"};
  w.client.workflows().workflow_by_id["wf-1"] = smoke;
  api::CLIWorkflowStatusResponse run;
  run.execution_id = "e1";
  run.workflow_id = "wf-1";
  run.status = "passed";
  run.started_at = "2027-01-15T07:00:00Z";
  w.client.runs().workflow_history["wf-1"].executions = {run};

  w.client.apps().apps = {ShopApp()};
  api::BuildVersion build;
  build.id = "b1";
  build.version = "1.0.0";
  w.client.apps().builds["a1"] = {build};

  api::ActiveDeviceSessionItem session;
  session.id = "s1";
  session.platform = "ios";
  session.status = "running";
  w.client.devices().sessions.sessions = {session};

  api::CLITagResponse tag;
  tag.id = "tag-1";
  tag.name = "smoke";
  w.client.tags().tags = {tag};

  api::CLIModuleResponse module;
  module.id = "m1";
  module.name = "Sign in";
  w.client.library().modules.result = {module};
  // The detail is answered from a table of its own, keyed by the id of the list's row. The scripts
  // further down are set up in the same two places.
  w.client.library().module_details["m1"].result = module;
  api::OrgLaunchVariable var;
  var.id = "lv1";
  var.key = "API_HOST";
  var.value = "example.invalid";
  var.is_secret = false;
  w.client.library().launch_vars.result = {var};
  api::CLIScriptInfo script;
  script.id = "sc1";
  script.name = "seed";
  script.code = "echo seed";
  w.client.library().scripts.scripts = {script};
  w.client.library().script_details["sc1"] = script;
}

// One state of a screen: the keys from the signed-in dashboard, then what
// the state sets that no key reaches at model level.
struct ScreenState {
  std::string name;
  std::vector<std::string> keys;
  // Left empty for a state that keys alone reach; Open tests it first, since calling an empty
  // std::function throws.
  std::function<void(hubModel&)> set = nullptr;
};

// The states of every screen in the screen table, each with its own key
// help: the list and its modes, the detail and its questions, each step of
// a wizard.
std::map<int, std::vector<ScreenState>> StatesByScreen() {
  // Replaces the execution by an ended copy instead of changing it in place, so another model that
  // shares the pointer keeps its running one. It dereferences the model's execution, which must
  // therefore have been opened before.
  auto done = [](hubModel& m) {
    auto ended = std::make_shared<executionModel>(*m.executionModel);
    ended->done = true;
    ended->reportURL = "https://app.invalid/tests/report?taskId=task-1";
    m.executionModel = ended;
  };
  // Keyed by view number, with the keys counted from the dashboard: "2", "enter", "u" passes
  // through the app list and the builds to the upload wizard. A name typed into a wizard is
  // spelled out one key at a time, as in "N", "i", "g", "h", "t". Every state has to end on the
  // view it is filed under, which the test asserts.
  return {
      {viewDashboard,
       {{"dashboard", {}},
        {"error dashboard",
         {},
         [](hubModel& m) { m.err = base::Error("failed to fetch tests: down"); }}}},
      {viewTestList,
       {{"test list", {"/", "enter"}},
        {"filtered test list", {"/", "L", "enter"}},
        {"delete question", {"/", "enter", "x"}},
        {"tag picker", {"/", "enter", "t"}},
        {"app picker", {"/", "enter", "a"}}}},
      {viewRunsList, {{"all runs", {}, [](hubModel& m) { m.currentView = viewRunsList; }}}},
      {viewCreateTest, {{"create-test wizard", {"0"}}}},
      {viewExecution,
       {{"running test", {}, [](hubModel& m) { m = openExecution(m, "t1", "Login").first; }},
        {"ended test",
         {},
         [done](hubModel& m) {
           // The execution is opened first because the next step copies it; the command that
           // openExecution returns beside the model is dropped, so nothing runs.
           m = openExecution(m, "t1", "Login").first;
           done(m);
         }}}},
      {viewTestRuns, {{"test runs", {"/", "enter", "enter", "h"}}}},
      {viewWorkflowRuns, {{"workflow runs", {"1", "enter", "h"}}}},
      {viewAppList, {{"apps", {"2"}}}},
      {viewAppDetail, {{"builds", {"2", "enter"}}}},
      {viewCreateApp, {{"create-app wizard", {"2", "c"}}}},
      {viewUploadBuild, {{"upload-build wizard", {"2", "enter", "u"}}}},
      {viewSettings, {{"settings", {"8"}}}},
      {viewHelp,
       {{"sign-in", {"?"}},
        {"help and status",
         {"?"},
         [](hubModel& m) {
           // The checks are handed in as the message that carries them, so the screen takes its
           // rows through Update as it would in use. Without this message the same key "?" gives
           // the state called "sign-in" above.
           HealthCheckMsg checks;
           checks.Checks = {{"Authentication", "ok", "", "Authenticated"},
                            {"API Connection", "ok", "", "Connected"},
                            {"Project Config", "ok", "", "Configured"},
                            {"Build System", "warning", "", "Not detected"},
                            {"App Linked", "warning", "", "No app linked"},
                            {"Build Uploaded", "warning", "", "No build"},
                            {"Tests Configured", "warning", "", "No tests"}};
           checks.ProjectConfigStatus.State = "configured";
           m = m.Update(term::Msg(checks)).first;
         }}}},
      {viewTestDetail,
       {{"test detail", {"/", "enter", "enter"}}, {"rename", {"/", "enter", "enter", "n"}}}},
      {viewWorkflowList, {{"workflows", {"1"}}, {"search", {"1", "/"}}}},
      {viewWorkflowDetail, {{"workflow detail", {"1", "enter"}}}},
      {viewWorkflowCreate,
       {{"name step", {"1", "c"}},
        {"tests step", {"1", "c", "N", "i", "g", "h", "t", "enter"}},
        {"tests search", {"1", "c", "N", "i", "g", "h", "t", "enter", "/"}}}},
      {viewWorkflowExecution,
       {{"starting workflow", {"1", "r"}},
        {"running workflow", {"1", "r"}, [](hubModel& m) { m.workflowsView.wfExecTaskID = "e1"; }},
        {"ended workflow",
         {"1", "r"},
         [](hubModel& m) {
           // The task id is what sets this state apart from "starting workflow", which is reached
           // by the same keys and has none set. The done flag then turns the running state into
           // the ended one.
           m.workflowsView.wfExecTaskID = "e1";
           m.workflowsView.wfExecDone = true;
         }}}},
      {viewWorkflowSettings,
       {{"workflow settings", {"1", "enter", "s"}},
        {"workflow settings not loaded",
         {"1", "enter", "s"},
         [](hubModel& m) {
           m.workflowsView.wfSettingsLoadErr =
               base::Error("failed to load the workflow's settings");
         }}}},
      {viewModuleList,
       {{"module list", {"3"}, [](hubModel& m) { m.currentView = viewModuleList; }}}},
      {viewModuleDetail,
       {{"module detail",
         {"3"},
         [](hubModel& m) {
           // Key 3 opens the library, not the stand-alone module list, so the view is switched by
           // hand. Pressing enter from there leads to the stand-alone detail instead of the
           // library's own detail mode.
           m.currentView = viewModuleList;
           m = PressKeys(m, {"enter"});
         }}}},
      {viewTagList, {{"tags", {"4"}}}},
      {viewDeviceList,
       {{"device sessions", {"5"}},
        {"start: platform", {"5", "n"}},
        {"start: app", {"5", "n", "1"}},
        {"start: device", {"5", "n", "1", "enter"}},
        {"start: launch variables", {"5", "n", "1", "enter", "enter"}}}},
      {viewDeviceDetail, {{"device session", {"5", "enter"}}}},
      {viewLibrary,
       {{"modules tab", {"3"}},
        {"module", {"3", "enter"}},
        {"launch variables tab", {"3", "2"}},
        {"launch variable form", {"3", "2", "n"}},
        {"variables tab", {"3", "3"}},
        {"scripts tab", {"3", "4"}},
        {"script", {"3", "4", "enter"}},
        {"files tab", {"3", "5"}},
        {"delete question", {"3", "2", "d"}}}},
      {viewIntegrations, {{"integrations", {"7"}}}},
  };
}

// The state on a terminal `width` columns wide and 24 rows high.
hubModel Open(const std::string& project, const ScreenState& state, int64_t width) {
  // Builds a fresh world for each call, so the wide and the standard model of one state start from
  // equal data and share no recorded changes. The order matters: the window size comes first, then
  // the sign-in with its loads, then the keys, which need loaded rows to act on, and last the
  // fields that no key reaches.
  FakeWorld world;
  world.cwd = project;
  FillWorld(world);
  hubModel m = newHubModel("v1.2.3", false, world.Services());
  m = m.Update(term::Msg(term::WindowSizeMsg{static_cast<int>(width), 24})).first;
  // The sign-in message yields a model and a command for its loads. Both go to SettleCmd before
  // the first key is pressed.
  auto [signed_in, loads] = m.Update(term::Msg(AuthMsg{world.client, "key-1", std::nullopt}));
  m = PressKeys(SettleCmd(std::move(signed_in), loads), state.keys);
  if (state.set) state.set(m);
  return m;
}

// Drops the lines at the end that are empty or hold nothing but blanks, so that the last entry is
// the last line with text. {"a", "", "b", "  ", ""} becomes {"a", "", "b"}: a blank line in the
// middle stays.
std::vector<std::string> WithoutBlankEnd(std::vector<std::string> lines) {
  while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos)
    lines.pop_back();
  return lines;
}

// On 80 columns every screen says what it says on a terminal wide enough for
// its key help on one line, within the 80 columns: the key help ends it on
// one line or more, broken only between two hints, and the screen fitted to
// 80x24 keeps all of them.
TEST(KeyHelpLayoutTest, EveryScreensKeyHelpIsWholeAt80Columns) {
  harness::TempWorktree project(kProjectYAML);
  auto states = StatesByScreen();
  // Walks the view numbers upwards and stops at the first one the screen table does not know, so
  // the views have to be numbered without a gap for this loop to reach them all.
  for (int v = viewDashboard; findScreen(v) != nullptr; ++v) {
    // A screen added to the table without a state stops the test here. Otherwise states[v] would
    // insert an empty entry and the screen would pass without being drawn.
    ASSERT_TRUE(states.contains(v)) << "view " << v << " has no state in the table";
    for (const ScreenState& state : states[v]) {
      const std::string at = "view " + std::to_string(v) + " " + state.name;
      // At 1000 columns the key help is expected on a single line, which makes this model the
      // reference for the one at 80.
      hubModel wide = Open(project.root(), state, 1000);
      hubModel standard = Open(project.root(), state, 80);
      // Keys that lead to another screen would make the checks below pass for the wrong view, so
      // the state is abandoned at once.
      ASSERT_EQ(standard.currentView, v) << at;
      const std::string screen = standard.renderScreen();
      auto lines = WithoutBlankEnd(DrawnLines(StripAnsi(screen)));
      for (const std::string& line : lines) {
        // A command line shown for pasting stays whole (the library's hints).
        if (line.find(": tamso ") != std::string::npos) continue;
        EXPECT_LE(StringWidth(line), 80) << at << ": " << line;
      }
      EXPECT_EQ(Flat(screen), Flat(wide.renderScreen())) << at;

      auto wide_lines = WithoutBlankEnd(DrawnLines(StripAnsi(wide.renderScreen())));
      ASSERT_FALSE(wide_lines.empty()) << at;
      // With the blank end removed, the last line at 1000 columns is the whole key help, indent
      // included.
      const std::string keys = wide_lines.back();
      // The last lines that hold the hints, joined again where they broke.
      size_t count = 0;
      // Tries the last line, then the last two, up to four, and keeps the smallest number that
      // gives the reference again. The bound on lines.size() keeps the unsigned subtraction below
      // from wrapping round.
      for (size_t k = 1; k <= 4 && k <= lines.size() && count == 0; ++k) {
        std::string joined;
        for (size_t i = lines.size() - k; i < lines.size(); ++i) {
          // Puts back what the break removed: one blank after a comma, where a sentence was
          // broken, and two between hints. "esc back" and "q quit" become "esc back  q quit".
          if (!joined.empty()) joined += joined.ends_with(",") ? " " : "  ";
          // Takes off the two-blank indent. The minimum guards lines shorter than that, for which
          // substr would throw.
          joined += lines[i].substr(std::min<size_t>(2, lines[i].size()));
        }
        if ("  " + joined == keys) count = k;
      }
      // A count of zero means that no group of closing lines joins up to the reference: a hint was
      // lost, altered or split, or the help needs more than four lines.
      ASSERT_NE(count, 0u) << at << ": the hints at 80 columns are not those of\n"
                           << keys << "\n"
                           << StripAnsi(screen);
      std::vector<std::string> help(lines.end() - static_cast<std::ptrdiff_t>(count), lines.end());

      // renderScreen gives the screen at its full height, while View gives it fitted to the 24
      // rows. When the fitting takes lines away, the lines of the key help must not be among them.
      auto fitted = WithoutBlankEnd(DrawnLines(StripAnsi(standard.View())));
      EXPECT_LE(fitted.size(), 24u) << at;
      // Stops before the iterator arithmetic below could step in front of the first line.
      ASSERT_GE(fitted.size(), count) << at;
      EXPECT_EQ(
          std::vector<std::string>(fitted.end() - static_cast<std::ptrdiff_t>(count), fitted.end()),
          help)
          << at << "\n"
          << StripAnsi(standard.View());
    }
  }
}

}  // namespace
}  // namespace tamso::tui
