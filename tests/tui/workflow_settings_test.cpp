/*
 * Drives the hub's workflow settings editor with key presses and messages against a fake client,
 * then checks the resulting model, the rendered text and the client calls. Feeding a message gives
 * back a new model and a command. The client calls are made when a test runs that command, and its
 * answers reach a model when the test feeds them in. A test therefore decides when and in what
 * order answers arrive, and can branch several times from one model, since the earlier model stays
 * as it was. The fake world is shared by these branches: its call log keeps growing, and changes
 * to its data show up at the next load.
 */
#include "tui/workflow_settings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/term/width.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"

namespace tamso::tui {
namespace {

using namespace testing_support;
using platform::term::StripAnsi;

// The platform is kept as spelled by the caller. The shared fixture uses "iOS" and the window test
// uses "ios"; the iOS picker offers both.
api::App WfSettingsApp(std::string id, std::string name, std::string platform) {
  api::App a;
  a.id = std::move(id);
  a.name = std::move(name);
  a.platform = std::move(platform);
  return a;
}

api::SimpleTest WfSettingsTest(std::string id, std::string name, std::string platform) {
  api::SimpleTest t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.platform = std::move(platform);
  return t;
}

// A workflow "wf-1" ("Smoke") with two listed tests and one beyond the
// listed page, an iOS app override, a location and a run configuration.
struct WfSettingsWorld : FakeWorld {
  // The values are picked to meet edge cases, and many expected strings below are spelled from
  // them, so changing one here means changing those too.
  WfSettingsWorld() {
    api::Workflow wf;
    wf.id = "wf-1";
    wf.name = "Smoke";
    // "t-far" is missing from the client's test list below and stands first here. That shows
    // whether an unlisted test survives a save and where in the sent list it ends up.
    wf.tests = {"t-far", "t-1"};
    // "app-ios-2" is the third app overall but the second iOS app, so a picker that opens on index
    // 1 has looked the app up among the filtered matches.
    wf.build_config = base::json::Object{{"ios_build", {{"app_id", "app-ios-2"}}}};
    wf.override_build_config = true;
    // One coordinate is a JSON number and the other a string, so both kinds pass through display,
    // editing and saving. A save without edits has to send each back in its own kind.
    wf.location_config = base::json::Object{{"latitude", 37.7749}, {"longitude", "-122.4194"}};
    wf.override_location = true;
    // A max_retries of 0 is shown as "(default)" and opens as an empty input, while parallelism 2
    // is shown as a number.
    wf.run_config = api::WorkflowRunConfig{.parallelism = 2, .max_retries = 0};
    client.workflows().workflow_by_id["wf-1"] = wf;
    client.tests().tests = {WfSettingsTest("t-1", "Login", "ios"),
                            WfSettingsTest("t-2", "Checkout", "android")};
    client.apps().apps = {WfSettingsApp("app-ios-1", "Shop iOS", "iOS"),
                          WfSettingsApp("app-and-1", "Shop Android", "Android"),
                          WfSettingsApp("app-ios-2", "Shop Beta", "iOS")};
  }
};

std::pair<hubModel, Cmd> WfSettingsFeed(const hubModel& m, term::Msg msg) {
  // The model passed in is const and stays usable, which lets a test feed different messages to
  // the same state and compare the outcomes.
  return m.Update(msg);
}

// Messages of a command, the spinner's ticks left out.
std::vector<term::Msg> WfSettingsResults(const Cmd& cmd) {
  // Runs the command, so its client calls happen here, once for each time this is called. Ticks
  // are dropped because the tests count the remaining messages or expect none, and a spinner tick
  // would upset both.
  std::vector<term::Msg> out;
  for (term::Msg& msg : RunCmd(cmd)) {
    if (!std::any_cast<term::SpinnerTickMsg>(&msg)) out.push_back(std::move(msg));
  }
  return out;
}

// The hub on the detail of wf-1.
hubModel WfSettingsOnDetail(const FakeWorld& world) {
  // Puts the hub straight into the detail view instead of navigating there. The id and the detail
  // item are both filled in: the name "Smoke" is in the editor's title before any answer has
  // arrived.
  hubModel m = SignedIn(world);
  m.currentView = viewWorkflowDetail;
  m.workflowsView.selectedWfID = "wf-1";
  m.workflowsView.selectedWfDetail = WorkflowItem{.ID = "wf-1", .Name = "Smoke"};
  return m;
}

// "s" on the detail and the load's answer: the editor on wf-1's settings.
hubModel WfSettingsLoaded(const FakeWorld& world) {
  // The model from the key press is the one waiting for an answer, so the answer must be fed to
  // that model and not to the one before the key.
  auto [m, cmd] = Press(WfSettingsOnDetail(world), "s");
  auto msgs = WfSettingsResults(cmd);
  const auto* loaded = Find<WorkflowSettingsMsg>(msgs);
  // The fatal ASSERT macros need a function returning void, so a missing answer is recorded with
  // EXPECT and the model is returned while still loading. The caller's own checks then fail
  // without a null pointer being read.
  EXPECT_NE(loaded, nullptr);
  if (!loaded) return m;
  return WfSettingsFeed(m, *loaded).first;
}

// Commands of the keys are dropped without being run, so a load or save started by one of them
// makes no client call here. Use Press directly where the command matters.
hubModel WfSettingsPress(hubModel m, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys)
    m = Press(m, key).first;
  return m;
}

// Styling codes are stripped because they can fall in the middle of a label or row and would break
// a plain substring search.
std::string WfSettingsScreen(const hubModel& m) {
  return StripAnsi(m.View());
}

TEST(WorkflowSettingsLoadTest, TheDetailsSettingsKeyLoadsTheWorkflowTestsAndApps) {
  WfSettingsWorld world;
  // The command has not run yet, so this model shows the state between the key press and the
  // answer.
  auto [m, cmd] = Press(WfSettingsOnDetail(world), "s");
  EXPECT_EQ(m.currentView, viewWorkflowSettings);
  EXPECT_TRUE(m.workflowsView.wfSettingsLoading);
  std::string screen = WfSettingsScreen(m);
  EXPECT_NE(screen.find("Settings: Smoke"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Loading..."), std::string::npos) << screen;
  EXPECT_EQ(screen.find("TESTS"), std::string::npos) << "only the loading line while loading";

  auto msgs = WfSettingsResults(cmd);
  const auto* loaded = Find<WorkflowSettingsMsg>(msgs);
  ASSERT_NE(loaded, nullptr);
  // The comparison is of the whole log in order. The workflow comes first, which is what allows a
  // failure there to spare the list calls, as the next test checks.
  EXPECT_EQ(
      world.client.Calls(),
      (std::vector<std::string>{"GetWorkflow wf-1", "ListOrgTests 200 0", "ListApps  1 100"}));
  EXPECT_EQ(loaded->WorkflowID, "wf-1");
  ASSERT_EQ(loaded->AllTests.size(), 2u);
  EXPECT_EQ(loaded->AllTests[1].ID, "t-2");
  EXPECT_EQ(loaded->AllTests[1].Name, "Checkout");
  EXPECT_EQ(loaded->AllTests[1].Platform, "android");
  EXPECT_EQ(loaded->AllApps.size(), 3u);

  hubModel shown = WfSettingsFeed(m, *loaded).first;
  const auto& wf = shown.workflowsView;
  EXPECT_EQ(shown.currentView, viewWorkflowSettings);
  EXPECT_FALSE(wf.wfSettingsLoading);
  // The set holds ids, not rows, so it can carry "t-far", for which there is no row to tick or
  // untick.
  EXPECT_EQ(wf.wfSettingsTestToggle, (std::set<std::string>{"t-far", "t-1"}));
  screen = WfSettingsScreen(shown);
  // In "TESTS (2/2)" the first number counts ticked ids, "t-far" among them, and the second counts
  // listed tests. That is why the header says 2 while a single row has a tick.
  for (const char* text :
       {"TESTS (2/2)  ◀", "▸ [✓] Login                  ios",
        "  [ ] Checkout               android", "APP OVERRIDES", "  iOS:         Shop Beta",
        "  Android:     (not set)", "LOCATION OVERRIDE", "  Latitude:    37.7749",
        "  Longitude:   -122.4194", "RUN CONFIG", "  Parallelism:   2",
        "  Max Retries:   (default)", "space toggle  tab section  enter edit  esc back"}) {
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  }
  EXPECT_EQ(screen.find("s save"), std::string::npos) << "nothing to save yet";

  // The spinner turns while the settings load, and stops once they have.
  auto all = RunCmd(cmd);
  // Running the command a second time repeats its client calls, which does no harm here as the
  // call log has already been compared.
  const auto* tick = Find<term::SpinnerTickMsg>(all);
  ASSERT_NE(tick, nullptr);
  // A tick that returns a command keeps the spinner going, since that command brings the next
  // tick. Returning none once loaded ends the chain; otherwise it would go on ticking with nothing
  // to animate.
  EXPECT_TRUE(WfSettingsFeed(m, *tick).second);
  EXPECT_FALSE(WfSettingsFeed(shown, *tick).second);
}

// A failed load is shown with what failed, why and what to do, never as an
// empty list; "R" loads again.
TEST(WorkflowSettingsLoadTest, FailuresOfTheLoad) {
  WfSettingsWorld world;
  // The workflow itself: the editor says so, nothing else asked.
  world.client.workflows().workflow_by_id.clear();
  auto [m, cmd] = Press(WfSettingsOnDetail(world), "s");
  auto msgs = WfSettingsResults(cmd);
  const auto* failed = Find<WorkflowSettingsMsg>(msgs);
  ASSERT_NE(failed, nullptr);
  ASSERT_TRUE(failed->Err);
  // The message carries an error and no workflow, so its handler must not read the workflow before
  // it has looked at the error.
  EXPECT_FALSE(failed->Workflow);
  auto calls = world.client.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ListOrgTests 200 0"), 0);
  hubModel shown_failure = WfSettingsFeed(m, *failed).first;
  EXPECT_EQ(shown_failure.currentView, viewWorkflowSettings);
  EXPECT_FALSE(shown_failure.workflowsView.wfSettingsLoading);
  std::string screen = WfSettingsScreen(shown_failure);
  EXPECT_NE(screen.find("✗ failed to load the workflow's settings: "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Press R to retry, or esc to go back."), std::string::npos) << screen;
  EXPECT_EQ(screen.find("TESTS"), std::string::npos) << screen;
  // With no workflow loaded there is nothing to toggle, edit or save, so these keys must not start
  // any work.
  for (const char* key : {"space", "tab", "enter", "s"}) {
    EXPECT_TRUE(WfSettingsResults(Press(shown_failure, key).second).empty()) << key;
  }
  EXPECT_EQ(Press(shown_failure, "esc").first.currentView, viewWorkflowDetail);
  // Once the service answers, "R" loads it all.
  world.client.workflows().workflow_by_id = WfSettingsWorld().client.workflows().workflow_by_id;
  // The retry starts from the failed model, and its answer is fed to the model it returns, which
  // has the loading flag set again.
  auto [retrying, retry] = Press(shown_failure, "R");
  EXPECT_TRUE(retrying.workflowsView.wfSettingsLoading);
  auto answers = WfSettingsResults(retry);
  const auto* loaded = Find<WorkflowSettingsMsg>(answers);
  ASSERT_NE(loaded, nullptr);
  screen = WfSettingsScreen(WfSettingsFeed(retrying, *loaded).first);
  EXPECT_NE(screen.find("TESTS (2/2)"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("✗ "), std::string::npos) << screen;

  // The test list alone: its failure where the tests would be, the rest of
  // the editor usable; its tests beyond the list are kept by a save.
  WfSettingsWorld no_tests;
  // The workflow and the apps still load. A failure of one list is kept apart from a failure of
  // the whole load and leaves the editor open.
  no_tests.client.tests().fail_tests = base::Error("upstream exploded");
  hubModel listless = WfSettingsLoaded(no_tests);
  EXPECT_EQ(listless.currentView, viewWorkflowSettings);
  screen = WfSettingsScreen(listless);
  EXPECT_NE(screen.find("✗ failed to load tests: upstream exploded"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Press R to retry, or esc to go back."), std::string::npos) << screen;
  EXPECT_EQ(screen.find("No tests available"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Latitude:    37.7749"), std::string::npos) << screen;
  // With no list to order by, the ids come out in the workflow's own order, and saving in this
  // state would not empty the workflow's test list.
  EXPECT_EQ(workflowSettingsTestIDs(listless.workflowsView),
            (std::vector<std::string>{"t-far", "t-1"}));
  // "R" loads the lists again and keeps an edit made meanwhile.
  hubModel edited = WfSettingsPress(listless, {"tab", "tab", "enter", "9", "enter"});
  // Two tabs reach the location section and enter opens latitude with "37.7749" in the input. The
  // typed 9 is appended, so 37.77499 is stored and the editor becomes dirty.
  ASSERT_TRUE(edited.workflowsView.wfSettingsDirty);
  no_tests.client.tests().fail_tests.reset();
  auto [reloading, reload] = Press(edited, "R");
  // This is a separate flag from wfSettingsLoading, which replaces the whole editor with one
  // loading line. Here just the test section shows that it is waiting.
  EXPECT_TRUE(reloading.workflowsView.wfSettingsListsLoading);
  EXPECT_NE(WfSettingsScreen(reloading).find("Loading tests..."), std::string::npos);
  auto lists = WfSettingsResults(reload);
  const auto* arrived = Find<WorkflowSettingsMsg>(lists);
  ASSERT_NE(arrived, nullptr);
  // The flag tells the handler to take the new lists and leave the workflow being edited alone.
  // Without it the answer would be handled as a first load, which clears the dirty flag and the
  // edit.
  EXPECT_TRUE(arrived->ListsOnly);
  hubModel relisted = WfSettingsFeed(reloading, *arrived).first;
  screen = WfSettingsScreen(relisted);
  EXPECT_NE(screen.find("[✓] Login"), std::string::npos) << screen;
  EXPECT_NE(screen.find("TESTS (2/2)"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("✗ "), std::string::npos) << screen;
  EXPECT_TRUE(relisted.workflowsView.wfSettingsDirty) << "the edit is kept";
  EXPECT_NE(screen.find("Latitude:    37.77499"), std::string::npos) << screen;

  // The app list alone: its failure under the overrides, the override shown
  // by its id, and no editor that could only remove it.
  WfSettingsWorld no_apps;
  no_apps.client.apps().fail_apps = base::Error("apps down");
  hubModel shown = WfSettingsLoaded(no_apps);
  EXPECT_EQ(shown.currentView, viewWorkflowSettings);
  EXPECT_TRUE(shown.workflowsView.wfSettingsApps.empty());
  screen = WfSettingsScreen(shown);
  EXPECT_NE(screen.find("✗ failed to load apps: apps down"), std::string::npos) << screen;
  EXPECT_NE(screen.find("iOS:         app-ios-2"), std::string::npos) << screen;
  // With no apps loaded the picker would have no match, and enter on no match removes the
  // override. The first enter therefore opens nothing, and the second one below has nothing to
  // confirm.
  auto editing = WfSettingsPress(shown, {"tab", "enter"});
  EXPECT_FALSE(editing.workflowsView.wfSettingsEditing);
  hubModel kept = WfSettingsPress(shown, {"tab", "enter", "enter"});
  EXPECT_FALSE(kept.workflowsView.wfSettingsDirty);
  EXPECT_NE(WfSettingsScreen(kept).find("iOS:         app-ios-2"), std::string::npos);
}

TEST(WorkflowSettingsLoadTest, KeysAreRefusedUntilThisWorkflowsSettingsHaveLoaded) {
  WfSettingsWorld world;
  // A first visit leaves a toggle and the dirty flag behind.
  hubModel first = WfSettingsPress(WfSettingsLoaded(world), {"space", "esc"});
  // Leaving by esc clears the stored workflow but not the dirty flag. The next visit thus starts
  // with the flag set, and the loading check has to keep "s" from acting on it.
  EXPECT_EQ(first.currentView, viewWorkflowDetail);
  EXPECT_TRUE(first.workflowsView.wfSettingsDirty);

  auto [m, load] = Press(first, "s");
  ASSERT_TRUE(m.workflowsView.wfSettingsLoading);
  // The load's command has not been run, so this count excludes its calls, and a rise after the
  // keys would mean that one of them sent something.
  size_t calls = world.client.Calls().size();
  for (const char* key : {"space", "tab", "j", "enter", "s", "x"}) {
    auto [after, cmd] = Press(m, key);
    EXPECT_EQ(after.workflowsView.wfSettingsSection, m.workflowsView.wfSettingsSection) << key;
    EXPECT_EQ(after.workflowsView.wfSettingsCursor, m.workflowsView.wfSettingsCursor) << key;
    EXPECT_EQ(after.workflowsView.wfSettingsTestToggle, m.workflowsView.wfSettingsTestToggle)
        << key;
    EXPECT_FALSE(after.workflowsView.wfSettingsEditing) << key;
    EXPECT_TRUE(WfSettingsResults(cmd).empty()) << key;
  }
  EXPECT_EQ(world.client.Calls().size(), calls) << "no save of a previous visit's state";

  // A late answer for another workflow is dropped; keys stay refused.
  api::Workflow other;
  other.id = "wf-0";
  other.tests = {"t-2"};
  // The answer is matched by its workflow id: "wf-0" is not the one being opened. Accepting it
  // would show and later save another workflow's settings under wf-1.
  hubModel late = WfSettingsFeed(m, WorkflowSettingsMsg{"wf-0", other, {}, {}, {}}).first;
  EXPECT_TRUE(late.workflowsView.wfSettingsLoading);
  EXPECT_TRUE(WfSettingsResults(Press(late, "s").second).empty());

  // This workflow's answer opens the editor afresh.
  auto answers = WfSettingsResults(load);
  const auto* loaded = Find<WorkflowSettingsMsg>(answers);
  ASSERT_NE(loaded, nullptr);
  // The load started before the stray answer still counts afterwards, so dropping that answer must
  // not cancel the wait. Loading also clears the dirty flag left from the first visit.
  hubModel ready = WfSettingsFeed(late, *loaded).first;
  EXPECT_FALSE(ready.workflowsView.wfSettingsDirty);
  EXPECT_EQ(Press(ready, "tab").first.workflowsView.wfSettingsSection, 1);

  // esc and q still work while loading.
  EXPECT_EQ(Press(m, "esc").first.currentView, viewWorkflowDetail);
  EXPECT_FALSE(Press(m, "esc").first.workflowsView.wfSettingsLoading);
  EXPECT_TRUE(IsQuit(Press(m, "q").second));
}

TEST(WorkflowSettingsKeysTest, SectionsAndCursorsStopAtTheirEnds) {
  WfSettingsWorld world;
  hubModel m = WfSettingsLoaded(world);
  // Tab goes round the four sections, numbered 0 to 3, so four tabs from section 0 end at 0 again.
  // The next check goes the other way: shift+tab, sent as its escape sequence, leads from 0 to 3.
  EXPECT_EQ(WfSettingsPress(m, {"tab", "tab", "tab", "tab"}).workflowsView.wfSettingsSection, 0);
  hubModel back = Press(m, "\x1b[Z").first;
  EXPECT_EQ(back.workflowsView.wfSettingsSection, 3);

  // Unlike sections, the cursor does not go round: four moves down over two listed tests end at
  // index 1, and three moves up from there end at 0.
  hubModel tests = WfSettingsPress(m, {"j", "j", "down", "j"});
  EXPECT_EQ(tests.workflowsView.wfSettingsCursor, 1) << "stops at the last test";
  EXPECT_EQ(WfSettingsPress(tests, {"k", "up", "k"}).workflowsView.wfSettingsCursor, 0);
  hubModel moved = WfSettingsPress(tests, {"tab"});
  EXPECT_EQ(moved.workflowsView.wfSettingsCursor, 0) << "a new section starts at its top";
  // Each of the other sections has two rows (iOS and Android, latitude and longitude, parallelism
  // and max retries), so three moves down stop at index 1.
  for (int section = 1; section <= 3; ++section) {
    hubModel s = m;
    for (int i = 0; i < section; ++i)
      s = Press(s, "tab").first;
    EXPECT_EQ(WfSettingsPress(s, {"j", "j", "j"}).workflowsView.wfSettingsCursor, 1) << section;
  }

  world.client.tests().tests.clear();
  hubModel empty = WfSettingsLoaded(world);
  // With no rows the last index would be -1, so the limit has to hold the cursor at 0.
  EXPECT_EQ(Press(empty, "j").first.workflowsView.wfSettingsCursor, 0);
  EXPECT_NE(WfSettingsScreen(empty).find("No tests available"), std::string::npos);
  EXPECT_NE(WfSettingsScreen(empty).find("TESTS (2/0)"), std::string::npos)
      << "the workflow's tests count although none is listed";
}

TEST(WorkflowSettingsKeysTest, SpaceTogglesOnlyTestsAndMakesTheEditorDirty) {
  WfSettingsWorld world;
  hubModel m = WfSettingsLoaded(world);
  EXPECT_FALSE(Press(m, "enter").first.workflowsView.wfSettingsEditing)
      << "enter edits nothing in the test section";
  EXPECT_TRUE(WfSettingsResults(Press(m, "s").second).empty()) << "nothing to save";

  // In the app section the cursor is on row 0 as well, so a toggle that looked at the cursor but
  // not at the section would untick "t-1" here.
  hubModel outside = WfSettingsPress(m, {"tab", "space"});
  EXPECT_FALSE(outside.workflowsView.wfSettingsDirty);
  EXPECT_EQ(outside.workflowsView.wfSettingsTestToggle, m.workflowsView.wfSettingsTestToggle);

  // From {"t-far", "t-1"}: j moves to Checkout and space adds "t-2", then k moves back to Login
  // and space removes "t-1". The set ends as {"t-far", "t-2"}.
  hubModel toggled = WfSettingsPress(m, {"j", "space", "k", "space"});
  EXPECT_TRUE(toggled.workflowsView.wfSettingsDirty);
  EXPECT_EQ(toggled.workflowsView.wfSettingsTestToggle, (std::set<std::string>{"t-far", "t-2"}));
  std::string screen = WfSettingsScreen(toggled);
  EXPECT_NE(screen.find("▸ [ ] Login"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  [✓] Checkout"), std::string::npos) << screen;
  EXPECT_NE(screen.find("enter edit  s save  esc back"), std::string::npos) << screen;

  hubModel left = Press(toggled, "esc").first;
  EXPECT_EQ(left.currentView, viewWorkflowDetail);
  // Dropping the workflow discards unsaved edits, so coming back has to load it again.
  EXPECT_FALSE(left.workflowsView.wfSettingsWorkflow);
  EXPECT_TRUE(WfSettingsResults(Press(toggled, "esc").second).empty()) << "esc saves nothing";
  EXPECT_TRUE(IsQuit(Press(toggled, "q").second));
  EXPECT_TRUE(IsQuit(Press(toggled, "ctrl+c").second));
}

TEST(WorkflowSettingsEditTest, AppOverridesPickFromTheAutocomplete) {
  WfSettingsWorld world;
  hubModel m = WfSettingsPress(WfSettingsLoaded(world), {"tab", "enter"});
  const auto& wf = m.workflowsView;
  ASSERT_TRUE(wf.wfSettingsEditing);
  EXPECT_EQ(wf.wfSettingsEditField, "ios_app");
  EXPECT_EQ(wf.wfSettingsInput.placeholder, "Search iOS apps...");
  ASSERT_EQ(wf.wfSettingsAppMatches.size(), 2u) << "the iOS apps only";
  // The iOS matches are Shop iOS at 0 and Shop Beta at 1, and the override names Shop Beta.
  // Opening on it means that a quick enter does not change the app.
  EXPECT_EQ(wf.wfSettingsAppCursor, 1) << "on the current app";
  std::string screen = WfSettingsScreen(m);
  // The matches are drawn between the iOS row and the Android row, so the open picker stays under
  // the field it belongs to.
  EXPECT_NE(screen.find("      Shop iOS  iOS\n    ▸ Shop Beta  iOS\n    Android:"),
            std::string::npos)
      << screen;

  // Enter at once stores the current app again, as a table of its id alone.
  hubModel again = Press(m, "enter").first;
  // Confirming the same app still marks the editor dirty: the flag records that a value was
  // applied, not that it differs.
  EXPECT_FALSE(again.workflowsView.wfSettingsEditing);
  EXPECT_TRUE(again.workflowsView.wfSettingsDirty);
  EXPECT_EQ(base::json::Value(*again.workflowsView.wfSettingsWorkflow->build_config).dump(),
            R"({"ios_build":{"app_id":"app-ios-2"}})");

  // Arrows move the highlight; other keys, q and tab included, are typed.
  hubModel moved = WfSettingsPress(m, {"up", "down", "ctrl+p"});
  EXPECT_EQ(moved.workflowsView.wfSettingsAppCursor, 0);
  EXPECT_EQ(Press(moved, "ctrl+n").first.workflowsView.wfSettingsAppCursor, 1);
  hubModel typed = Type(m, "q");
  // The input holds "q" alone, so the search began empty although an app was set. The key was
  // taken as text and not as the quit key.
  EXPECT_EQ(typed.workflowsView.wfSettingsInput.Value(), "q");
  EXPECT_TRUE(typed.workflowsView.wfSettingsAppMatches.empty());
  EXPECT_NE(WfSettingsScreen(typed).find("No matching apps"), std::string::npos);

  hubModel beta = Type(m, "BETA");
  // The search ignores case, as "BETA" finds Shop Beta. The highlight was on 1 and one match is
  // left, so it has to move to 0 or enter would pick outside the list.
  ASSERT_EQ(beta.workflowsView.wfSettingsAppMatches.size(), 1u);
  EXPECT_EQ(beta.workflowsView.wfSettingsAppCursor, 0) << "kept inside the matches";
  hubModel trailing = Type(m, "shop ");
  // The search text is not trimmed: "shop " is found in "Shop iOS" and "Shop Beta", while "beta "
  // is found in neither because nothing follows "Beta" in the name.
  EXPECT_EQ(trailing.workflowsView.wfSettingsAppMatches.size(), 2u) << "the blank is kept";
  EXPECT_TRUE(Type(m, "beta ").workflowsView.wfSettingsAppMatches.empty());

  // No match: the entry goes, and with it the override when nothing is left.
  hubModel removed = Press(Type(m, "zzz"), "enter").first;
  const api::Workflow& record = *removed.workflowsView.wfSettingsWorkflow;
  // The table stays present but empty, and the flag is turned off along with it, so a save would
  // send an empty table with false.
  EXPECT_TRUE(record.build_config->empty());
  EXPECT_FALSE(record.override_build_config);
  EXPECT_NE(WfSettingsScreen(removed).find("iOS:         (not set)"), std::string::npos);

  // esc closes the editor and applies nothing.
  hubModel kept = Press(Type(m, "zzz"), "esc").first;
  EXPECT_FALSE(kept.workflowsView.wfSettingsEditing);
  EXPECT_FALSE(kept.workflowsView.wfSettingsDirty);
  EXPECT_EQ(kept.workflowsView.wfSettingsWorkflow->build_config->size(), 1u);

  // Android: the iOS entry stays and the override is on.
  hubModel android = WfSettingsPress(removed, {"j", "enter", "enter"});
  // This starts from the model whose iOS entry was just removed, so the table holds the Android
  // entry alone and the flag that went off with the last entry is on again.
  EXPECT_EQ(base::json::Value(*android.workflowsView.wfSettingsWorkflow->build_config).dump(),
            R"({"android_build":{"app_id":"app-and-1"}})");
  EXPECT_TRUE(android.workflowsView.wfSettingsWorkflow->override_build_config);
  EXPECT_NE(WfSettingsScreen(android).find("Android:     Shop Android"), std::string::npos);
}

TEST(WorkflowSettingsEditTest, AnOverrideOfAnAppNotAmongThoseLoadedShowsItsId) {
  WfSettingsWorld world;
  world.client.workflows().workflow_by_id["wf-1"].build_config =
      base::json::Object{{"ios_build", {{"app_id", "app-gone"}}}};
  hubModel m = WfSettingsLoaded(world);
  EXPECT_NE(WfSettingsScreen(m).find("iOS:         app-gone"), std::string::npos);
  // Its editor highlights the first match, which enter stores.
  hubModel picked = WfSettingsPress(m, {"tab", "enter"});
  // The app set now is not among the matches, so there is no row to open on. Confirming without
  // moving replaces "app-gone" with the first iOS app.
  EXPECT_EQ(picked.workflowsView.wfSettingsAppCursor, 0);
  picked = Press(picked, "enter").first;
  EXPECT_EQ(base::json::Value(*picked.workflowsView.wfSettingsWorkflow->build_config).dump(),
            R"({"ios_build":{"app_id":"app-ios-1"}})");
}

TEST(WorkflowSettingsEditTest, LocationValuesAreStoredAsTyped) {
  WfSettingsWorld world;
  hubModel m = WfSettingsPress(WfSettingsLoaded(world), {"tab", "tab", "enter"});
  // This refers into m, which the backspace loop below assigns anew, so the checks of the freshly
  // opened input come before that loop.
  const auto& wf = m.workflowsView;
  EXPECT_EQ(wf.wfSettingsEditField, "latitude");
  EXPECT_EQ(wf.wfSettingsInput.placeholder, "Latitude (e.g. 37.7749)");
  EXPECT_EQ(wf.wfSettingsInput.Value(), "37.7749") << "the stored value's text";
  // The value is trimmed and kept as text, unchecked.
  for (int i = 0; i < 7; ++i)
    m = Press(m, "backspace").first;
  // The seven backspaces have removed the seven characters of "37.7749". From here m is an open
  // editor with an empty input, from which both this case and the removal below branch.
  hubModel typed = Press(Type(m, " north "), "enter").first;
  const api::Workflow& record = *typed.workflowsView.wfSettingsWorkflow;
  // What was a JSON number is now a string, since an applied entry is stored as its text. The
  // surrounding blanks are gone.
  EXPECT_EQ(record.location_config->at("latitude"), "north");
  EXPECT_TRUE(record.override_location);
  EXPECT_NE(WfSettingsScreen(typed).find("Latitude:    north"), std::string::npos);

  // Emptied entries are removed; the override goes with the last one.
  hubModel lat_gone = Press(m, "enter").first;
  // Applying an empty input erases the key instead of storing an empty string. Longitude is still
  // there, so the override stays on.
  EXPECT_EQ(lat_gone.workflowsView.wfSettingsWorkflow->location_config->count("latitude"), 0u);
  EXPECT_TRUE(lat_gone.workflowsView.wfSettingsWorkflow->override_location);
  hubModel lng = WfSettingsPress(lat_gone, {"j", "enter"});
  EXPECT_EQ(lng.workflowsView.wfSettingsInput.placeholder, "Longitude (e.g. -122.4194)");
  // "-122.4194" has nine characters, so nine backspaces empty the input.
  for (int i = 0; i < 9; ++i)
    lng = Press(lng, "backspace").first;
  hubModel none = Press(lng, "enter").first;
  EXPECT_TRUE(none.workflowsView.wfSettingsWorkflow->location_config->empty());
  EXPECT_FALSE(none.workflowsView.wfSettingsWorkflow->override_location);
  EXPECT_NE(WfSettingsScreen(none).find("Longitude:   (not set)"), std::string::npos);
}

TEST(WorkflowSettingsEditTest, RunValuesAreReadAsLeadingWholeNumbers) {
  // Holds the text typed, the number expected in the run configuration and the text expected on
  // screen. The last two are given apart because a stored number need not be the one shown.
  struct Case {
    const char* typed;
    int64_t stored;
    const char* shown;
  };
  // Reading stops at the first character that is not a digit: "3x" gives 3 and "x3" gives 0. A
  // sign is allowed, so -2 is stored, but it is shown as the default just as 0 is. The twenty
  // nines exceed the 64-bit range and give 0, not the largest value.
  for (const Case& c : std::vector<Case>{{"3x", 3, "3"},
                                         {"x3", 0, "(default)"},
                                         {"-2", -2, "(default)"},
                                         {"+4", 4, "4"},
                                         {"  7  ", 7, "7"},
                                         {"99999999999999999999", 0, "(default)"},
                                         {"", 0, "(default)"}}) {
    WfSettingsWorld world;
    // Shift+tab goes from the first section straight to the last, and j moves to its second row.
    hubModel m = WfSettingsPress(WfSettingsLoaded(world), {"\x1b[Z", "j", "enter"});
    EXPECT_EQ(m.workflowsView.wfSettingsEditField, "max_retries");
    EXPECT_EQ(m.workflowsView.wfSettingsInput.placeholder, "Max retries (e.g. 3)");
    EXPECT_EQ(m.workflowsView.wfSettingsInput.Value(), "") << "0 is shown as nothing";
    hubModel done = Press(Type(m, c.typed), "enter").first;
    const auto& run = done.workflowsView.wfSettingsWorkflow->run_config;
    ASSERT_TRUE(run) << c.typed;
    EXPECT_EQ(run->max_retries, c.stored) << c.typed;
    // Editing one field must leave the other alone, as both are sent together in one body.
    EXPECT_EQ(run->parallelism, 2) << c.typed;
    EXPECT_TRUE(done.workflowsView.wfSettingsDirty) << c.typed;
    std::string screen = WfSettingsScreen(done);
    EXPECT_NE(screen.find(std::string("Max Retries:   ") + c.shown), std::string::npos)
        << c.typed << "\n"
        << screen;
  }
  // The lowest 64-bit value has no positive counterpart, so it would be lost if the digits were
  // read into a signed number first and negated afterwards.
  EXPECT_EQ(parseSettingsWholeNumber("-9223372036854775808"), INT64_MIN);
  // One sign is taken at most. After "+" comes "-", which is not a digit, so there is no number to
  // read and the result is 0.
  EXPECT_EQ(parseSettingsWholeNumber("+-1"), 0);

  // A workflow without run configuration gets one on the first edit.
  WfSettingsWorld world;
  world.client.workflows().workflow_by_id["wf-1"].run_config.reset();
  hubModel m = WfSettingsPress(WfSettingsLoaded(world), {"\x1b[Z", "enter"});
  EXPECT_EQ(m.workflowsView.wfSettingsInput.placeholder, "Parallelism (e.g. 2)");
  hubModel done = Press(Type(m, "5"), "enter").first;
  ASSERT_TRUE(done.workflowsView.wfSettingsWorkflow->run_config);
  EXPECT_EQ(done.workflowsView.wfSettingsWorkflow->run_config->parallelism, 5);
  // The field that was not edited starts at 0, which the editor shows as the default.
  EXPECT_EQ(done.workflowsView.wfSettingsWorkflow->run_config->max_retries, 0);
}

TEST(WorkflowSettingsEditTest, StoredValuesReadAsGoPrintsThem) {
  EXPECT_EQ(settingsValueText(base::json::Value(37.7749)), "37.7749");
  EXPECT_EQ(settingsValueText(base::json::Value(12)), "12");
  // A floating-point million turns to exponent form, while the integer 12 above prints as plain
  // digits, so the text depends on the kind of number as well as its value.
  EXPECT_EQ(settingsValueText(base::json::Value(1e6)), "1e+06");
  EXPECT_EQ(settingsValueText(base::json::Value("-122.4")), "-122.4");
  EXPECT_EQ(settingsValueText(base::json::Value(true)), "true");
  EXPECT_EQ(settingsValueText(base::json::Value(nullptr)), "<nil>");
  EXPECT_EQ(settingsValueText(base::json::Value::parse(R"([1,"a"])")), "[1 a]");
  // The source has "b" first and the text has "a" first: keys are printed in sorted order, which
  // keeps the text the same whatever order they came in.
  EXPECT_EQ(settingsValueText(base::json::Value::parse(R"({"b":1,"a":"x"})")), "map[a:x b:1]");
}

// A save runs as two chains with one answer each. The test list goes in one; the build, location
// and run configuration go in the other. The editor closes when both have answered.
TEST(WorkflowSettingsSaveTest, ASaveSendsTheFourBodiesAndWaitsForBothChains) {
  WfSettingsWorld world;
  hubModel m = WfSettingsPress(WfSettingsLoaded(world), {"j", "space"});
  auto [saving, cmd] = Press(m, "s");
  EXPECT_TRUE(saving.workflowsView.wfSettingsLoading);
  EXPECT_NE(WfSettingsScreen(saving).find("Loading..."), std::string::npos);
  // The load's calls are already in the log, so the save's calls are taken from this position on.
  size_t before = world.client.Calls().size();
  auto msgs = WfSettingsResults(cmd);
  auto calls = world.client.Calls();
  std::vector<std::string> sent(calls.begin() + static_cast<ptrdiff_t>(before), calls.end());
  // Sorting keeps the check independent of how the two chains interleave; their order is not part
  // of what is expected here.
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(
      sent,
      (std::vector<std::string>{
          R"(UpdateWorkflowBuildConfig wf-1 {"ios_build":{"app_id":"app-ios-2"}} true)",
          R"(UpdateWorkflowLocationConfig wf-1 {"latitude":37.7749,"longitude":"-122.4194"} true)",
          "UpdateWorkflowRunConfig wf-1 parallelism=2 max_retries=0",
          // The listed ticked tests, then the workflow's test beyond the page.
          R"(UpdateWorkflowTests wf-1 ["t-1","t-2","t-far"])"}));
  ASSERT_EQ(msgs.size(), 2u);

  // Keys wait for the save; quitting does not.
  for (const char* key : {"esc", "space", "tab", "s"}) {
    // A key let through now could change the ticks behind a request already sent, or start a
    // second save beside the first.
    auto [after, none] = Press(saving, key);
    EXPECT_EQ(after.currentView, viewWorkflowSettings) << key;
    EXPECT_EQ(after.workflowsView.wfSettingsTestToggle, saving.workflowsView.wfSettingsTestToggle);
    EXPECT_TRUE(WfSettingsResults(none).empty()) << key;
  }
  EXPECT_TRUE(IsQuit(Press(saving, "q").second));

  // Either order: the first answer changes nothing visible, the second ends
  // the save with one reload of the detail.
  for (bool reversed : {false, true}) {
    // Both rounds start from the same saving model, so the second is not affected by the first
    // having finished its save.
    const term::Msg& first = msgs[reversed ? 1 : 0];
    const term::Msg& second = msgs[reversed ? 0 : 1];
    auto [half, none] = WfSettingsFeed(saving, first);
    EXPECT_EQ(half.currentView, viewWorkflowSettings);
    EXPECT_TRUE(half.workflowsView.wfSettingsLoading);
    EXPECT_TRUE(WfSettingsResults(none).empty());
    // Feeding the first answer twice must not end the save. Each chain's answer has to be tracked
    // by itself, because a plain count of arrivals would reach two here with one chain still open.
    EXPECT_TRUE(WfSettingsFeed(half, first).first.workflowsView.wfSettingsLoading)
        << "an answer counts once";
    auto [done, reload] = WfSettingsFeed(half, second);
    EXPECT_EQ(done.currentView, viewWorkflowDetail);
    EXPECT_FALSE(done.workflowsView.wfSettingsDirty);
    EXPECT_FALSE(done.workflowsView.wfSettingsLoading);
    EXPECT_TRUE(done.workflowsView.wfDetailLoading);
    auto reloads = WfSettingsResults(reload);
    ASSERT_EQ(reloads.size(), 1u);
    ASSERT_NE(Find<WorkflowDetailMsg>(reloads), nullptr);
    EXPECT_EQ(Find<WorkflowDetailMsg>(reloads)->WorkflowID, "wf-1");
  }

  // An answer for no running save is dropped.
  hubModel idle = WfSettingsLoaded(world);
  // This model was loaded and has no save running. Taking the old answer would act as if a save
  // had been started and might close the editor.
  EXPECT_EQ(WfSettingsFeed(idle, msgs[0]).first.currentView, viewWorkflowSettings);
}

TEST(WorkflowSettingsSaveTest, AFailedChainShowsItsErrorAndKeepsTheEdits) {
  // Each case sets its failures on the fake through a plain function pointer, which the lambdas
  // convert to because they capture nothing. run_config_sent tells whether the override chain got
  // as far as its last request.
  struct Case {
    const char* name;
    void (*fail)(FakeWorkflows&);
    std::vector<std::string> shown;
    bool run_config_sent;
  };
  // A failed test list does not hold back the run configuration, since that is in the other chain.
  // A failed location or build configuration does, as the run configuration follows them.
  std::vector<Case> cases = {
      {"tests",
       [](FakeWorkflows& c) { c.fail_update_workflow_tests = base::Error("Workflow locked"); },
       {"Could not save the test list: Workflow locked"},
       true},
      {"location",
       [](FakeWorkflows& c) { c.fail_update_location_config = base::Error("Bad location"); },
       {"Could not save the overrides: Bad location"},
       false},
      {"both",
       [](FakeWorkflows& c) {
         c.fail_update_workflow_tests = base::Error("Workflow locked");
         c.fail_update_build_config = base::Error("Unknown app");
       },
       {"Could not save the test list: Workflow locked",
        "Could not save the overrides: Unknown app"},
       false},
  };
  for (const Case& c : cases) {
    WfSettingsWorld world;
    c.fail(world.client.workflows());
    // The edit is made in the last section on purpose, so that the check on the section below can
    // tell a kept place from a reset to 0.
    hubModel m = WfSettingsPress(WfSettingsLoaded(world), {"\x1b[Z", "enter"});
    m = Press(Type(m, "x"), "enter").first;  // parallelism 2 → 2x → 2
    auto [saving, cmd] = Press(m, "s");
    auto msgs = WfSettingsResults(cmd);
    ASSERT_EQ(msgs.size(), 2u) << c.name;
    auto calls = world.client.Calls();
    bool run_sent = std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
      return call.starts_with("UpdateWorkflowRunConfig");
    });
    EXPECT_EQ(run_sent, c.run_config_sent) << c.name << ": the first failure ends the chain";
    // The overrides' answer first: the test list's error still comes first.
    hubModel after = WfSettingsFeed(WfSettingsFeed(saving, msgs[1]).first, msgs[0]).first;
    EXPECT_EQ(after.currentView, viewWorkflowSettings) << c.name;
    EXPECT_FALSE(after.workflowsView.wfSettingsLoading) << c.name;
    // The flag has to survive a failure, because "s" does nothing while the editor is not dirty
    // and the retry below would send nothing.
    EXPECT_TRUE(after.workflowsView.wfSettingsDirty) << c.name;
    EXPECT_EQ(after.workflowsView.wfSettingsWorkflow->run_config->parallelism, 2);
    EXPECT_EQ(after.workflowsView.wfSettingsSection, 3) << c.name << ": the editor keeps its place";
    std::string screen = WfSettingsScreen(after);
    std::string lines;
    // The lines are joined into one string before the search, so the errors must stand directly
    // under each other in this order, each indented by two blanks.
    for (const std::string& text : c.shown)
      lines += "  " + text + "\n";
    EXPECT_NE(screen.find(lines), std::string::npos) << c.name << "\n" << screen;
    EXPECT_NE(screen.find("s save"), std::string::npos) << c.name;

    // "s" sends it all again and clears the errors while it runs.
    auto [again, resend] = Press(after, "s");
    EXPECT_TRUE(again.workflowsView.wfSettingsSaveErrs.empty());
    // The fake still fails, yet both chains answer again: a retry repeats the chain that succeeded
    // as well as the one that failed.
    EXPECT_EQ(WfSettingsResults(resend).size(), 2u);
  }
}

TEST(WorkflowSettingsSaveTest, TheTestListSentKeepsTestsBeyondThePageAndNoneIsAnEmptyList) {
  WfSettingsWorld world;
  hubModel m = WfSettingsLoaded(world);
  // Unticking the listed test keeps the one beyond the page.
  hubModel kept = Press(m, "space").first;
  // "t-1" is listed, so its missing tick means removal. "t-far" has no row and cannot have been
  // unticked, so it is kept.
  EXPECT_EQ(workflowSettingsTestIDs(kept.workflowsView), (std::vector<std::string>{"t-far"}));
  EXPECT_NE(WfSettingsScreen(kept).find("TESTS (1/2)"), std::string::npos);

  // With no test of the workflow left the list is sent as an empty list,
  // never null.
  world.client.workflows().workflow_by_id["wf-1"].tests = {"t-1"};
  // The workflow's sole test is now a listed one, and the fresh load picks that up. Unticking it
  // leaves no ids at all.
  hubModel none = Press(WfSettingsLoaded(world), "space").first;
  EXPECT_TRUE(workflowSettingsTestIDs(none.workflowsView).empty());
  size_t before = world.client.Calls().size();
  // The answers are not needed; the command is run for the calls it makes.
  WfSettingsResults(Press(none, "s").second);
  auto calls = world.client.Calls();
  EXPECT_NE(std::find(calls.begin() + static_cast<ptrdiff_t>(before), calls.end(),
                      "UpdateWorkflowTests wf-1 []"),
            calls.end());

  // A workflow without run configuration sends no run configuration.
  WfSettingsWorld plain;
  plain.client.workflows().workflow_by_id["wf-1"].run_config.reset();
  // The space makes the editor dirty. Without it "s" would send nothing and the loop below would
  // pass without testing a save.
  WfSettingsResults(Press(Press(WfSettingsLoaded(plain), "space").first, "s").second);
  for (const std::string& call : plain.client.Calls())
    EXPECT_FALSE(call.starts_with("UpdateWorkflowRunConfig")) << call;
}

// Lists longer than their window are shown in part, and the part shown has to include the cursor.
// Test rows come eight at a time and app matches five at a time.
TEST(WorkflowSettingsRenderTest, WindowsFollowTheirCursors) {
  WfSettingsWorld world;
  world.client.tests().tests.clear();
  world.client.apps().apps.clear();
  for (int i = 0; i < 20; ++i) {
    world.client.tests().tests.push_back(
        WfSettingsTest("t" + std::to_string(i), "Test " + std::to_string(i), "ios"));
  }
  for (int i = 0; i < 12; ++i) {
    world.client.apps().apps.push_back(
        WfSettingsApp("a" + std::to_string(i), "App " + std::to_string(i), "ios"));
  }
  hubModel m = WfSettingsLoaded(world);
  for (int i = 0; i < 18; ++i)
    m = Press(m, "j").first;
  // The texts looked for end in a blank or the platform so that a number is matched whole; "Test
  // 1" alone would also be found in "Test 12".
  auto shows = [](const hubModel& h, const std::string& text) {
    return WfSettingsScreen(h).find(text) != std::string::npos;
  };
  // With the cursor on 18 the window is rows 12 to 19. It ends at the last row, so it stays full
  // instead of running past the list.
  EXPECT_TRUE(shows(m, "Test 12 ")) << WfSettingsScreen(m);
  EXPECT_TRUE(shows(m, "▸ [ ] Test 18 "));
  EXPECT_TRUE(shows(m, "Test 19 "));
  EXPECT_FALSE(shows(m, "Test 11 "));
  // Changing section sets the cursor back to 0. The test list is still drawn while another section
  // is active, and shows rows 0 to 7 again.
  hubModel tabbed = Press(m, "tab").first;
  EXPECT_TRUE(shows(tabbed, "Test 0 "));
  EXPECT_TRUE(shows(tabbed, "Test 7 "));
  EXPECT_FALSE(shows(tabbed, "Test 8 "));

  // The override's app is not among these twelve, so the highlight starts at 0 and ten moves down
  // bring it to 10.
  hubModel apps = Press(tabbed, "enter").first;
  for (int i = 0; i < 10; ++i)
    apps = Press(apps, "down").first;
  EXPECT_EQ(apps.workflowsView.wfSettingsAppCursor, 10);
  // Rows 7 to 11 make up the window of five, again ending at the last match, with the highlight on
  // its fourth row.
  EXPECT_FALSE(shows(apps, "App 6 "));
  EXPECT_TRUE(shows(apps, "  App 7  ios"));
  EXPECT_TRUE(shows(apps, "▸ App 10  ios"));
  EXPECT_TRUE(shows(apps, "  App 11  ios"));
}

}  // namespace
}  // namespace tamso::tui
