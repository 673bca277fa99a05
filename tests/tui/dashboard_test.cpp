/*
 * Drives the hub's dashboard with key presses in a fake world and checks the model and command
 * that come back. A press leaves the model it was given unchanged, so one starting model serves
 * many independent presses, and a returned command has no effect until a test runs it. Browser
 * visits are read from the world's `opened` list and requests from the client's call log. The
 * signed-out, signed-in and error states are covered in turn, since the same key can lead to a
 * different result in each.
 */
#include <gtest/gtest.h>

#include "platform/term/width.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// The order matters beyond looks: keys 1 to 9 stand for indexes 0 to 8, 0 for index 9 and t for
// index 10. Moving an action changes what its key opens and breaks the indexes used in the tests
// below.
TEST(QuickActionsTest, ElevenActionsInTheirOrder) {
  const auto& actions = quickActions();
  ASSERT_EQ(actions.size(), 11u);
  std::vector<std::string> keys;
  for (const auto& a : actions)
    keys.emplace_back(a.Key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"workflows", "apps", "library", "tags", "devices", "dev_loop",
                                      "integrations", "settings", "dashboard", "create", "tests"}));
  EXPECT_EQ(actions[5].Desc, "Start tamso dev: hot reload + rebuild on cloud device");
  // Indexes 7 and 8 are settings and dashboard, the two that the next test opens while signed out.
  EXPECT_FALSE(actions[7].RequiresAuth);
  EXPECT_FALSE(actions[8].RequiresAuth);
  EXPECT_TRUE(actions[10].RequiresAuth);
}

TEST(DashboardKeysTest, SignedOutActionsThatNeedSignInOpenTheSignInScreen) {
  FakeWorld world;
  hubModel m = SignedOut(world);
  const auto& actions = quickActions();
  // `action` is the index in quickActions(), not the digit on the key: "1" is index 0 and "0" is
  // index 9. Keys 8 and 9 are left out because they need no sign-in, and are pressed after the
  // loop.
  struct Case {
    std::string key;
    size_t action;
  };
  for (const Case& c : std::vector<Case>{{"1", 0},
                                         {"2", 1},
                                         {"3", 2},
                                         {"4", 3},
                                         {"5", 4},
                                         {"6", 5},
                                         {"7", 6},
                                         {"0", 9},
                                         {"t", 10}}) {
    auto [next, cmd] = Press(m, c.key);
    EXPECT_EQ(next.currentView, viewHelp) << c.key;
    // An assertion, not an expectation, because the next check dereferences the error.
    ASSERT_TRUE(next.authErr) << c.key;
    EXPECT_EQ(next.authErr->text(),
              std::string(actions[c.action].Label) +
                  " requires authentication. Press Enter on 'Log in' (or 'a' for API key).");
    // The cursor moves to the chosen action even though the action itself is refused.
    EXPECT_EQ(next.dashboard.actionCursor, static_cast<int64_t>(c.action));
  }
  // "Browse tests", past the digits, is reached with t, or the cursor and
  // enter.
  hubModel at_last = m;
  // Ten presses reach the last of the eleven actions, and the two extra ones must change nothing.
  // A cursor that wrapped round would end at 1 instead of 10.
  for (int i = 0; i < 12; ++i)
    at_last = Press(at_last, "down").first;
  EXPECT_EQ(at_last.dashboard.actionCursor, 10);
  EXPECT_EQ(Press(at_last, "enter").first.authErr->text(),
            "Browse tests requires authentication. Press Enter on 'Log in' (or 'a' for API key).");

  EXPECT_EQ(Press(m, "8").first.currentView, viewSettings);
  // The dashboard action opens the browser while the key is handled, so no command is returned.
  // Comparing the whole list also shows that none of the presses before it opened a page.
  auto [browser, none] = Press(m, "9");
  EXPECT_EQ(browser.currentView, viewDashboard);
  EXPECT_FALSE(none);
  EXPECT_EQ(*world.opened, (std::vector<std::string>{"https://app.invalid"}));

  // The search key is no quick action and so has its own wording, without an action label.
  auto [search, cmd] = Press(m, "/");
  EXPECT_EQ(search.currentView, viewHelp);
  EXPECT_EQ(search.authErr->text(),
            "Sign in required to browse tests. Press Enter on 'Log in' (or 'a' for API key).");
}

TEST(DashboardKeysTest, SignedInActionsOpenTheirScreens) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  struct Case {
    std::string key;
    view expected;
  };
  for (const Case& c : std::vector<Case>{{"1", viewWorkflowList},
                                         {"2", viewAppList},
                                         {"3", viewLibrary},
                                         {"4", viewTagList},
                                         {"5", viewDeviceList},
                                         {"7", viewIntegrations},
                                         {"8", viewSettings},
                                         {"t", viewTestList}}) {
    EXPECT_EQ(Press(m, c.key).first.currentView, c.expected) << c.key;
  }
  // Both t and / end on the test list; `filterMode` is what tells browsing from searching.
  hubModel by_key = Press(m, "t").first;
  EXPECT_EQ(by_key.dashboard.actionCursor, 10);
  EXPECT_FALSE(by_key.testList.filterMode) << "the quick action, not the search";
  hubModel devices = Press(m, "5").first;
  EXPECT_TRUE(devices.devicesView.devicesLoading);
  // Compared with the model before the press, since only the step of one matters and not the
  // starting number.
  EXPECT_EQ(devices.devicesView.deviceListPollSeq, m.devicesView.deviceListPollSeq + 1);
  EXPECT_TRUE(Press(m, "1").first.workflowsView.wfListLoading);
  EXPECT_TRUE(Press(m, "7").first.integrations.integrationsLoading);

  // Outside a project the create-test wizard does not open: the error shows.
  for (std::string key : {"0"}) {
    auto [next, cmd] = Press(m, key);
    EXPECT_EQ(next.currentView, viewDashboard) << key;
    EXPECT_FALSE(cmd);
    EXPECT_FALSE(next.createModel);
    // The world here is not given a project directory, so even a signed-in user gets an error and
    // stays on the dashboard, with no wizard model left behind.
    EXPECT_TRUE(next.err) << key;
  }
  // The next key clears the notice.
  EXPECT_EQ(Press(Press(m, "0").first, "down").first.notice, "");

  hubModel search = Press(m, "/").first;
  EXPECT_EQ(search.currentView, viewTestList);
  EXPECT_TRUE(search.testList.filterMode);
  hubModel tests = m;
  // The cursor is set directly, so enter is tested apart from the t key, and must reach the same
  // screen without starting a search.
  tests.dashboard.actionCursor = 10;
  hubModel browsed = Press(tests, "enter").first;
  EXPECT_EQ(browsed.currentView, viewTestList);
  EXPECT_FALSE(browsed.testList.filterMode) << "filter mode is left as it is";
}

TEST(DashboardKeysTest, CursorsStayInRangeAndTabNeedsRecentRuns) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  EXPECT_EQ(Press(m, "up").first.dashboard.actionCursor, 0);
  EXPECT_EQ(Press(m, "k").first.dashboard.actionCursor, 0);
  EXPECT_EQ(Press(m, "j").first.dashboard.actionCursor, 1);
  EXPECT_EQ(Press(m, "tab").first.dashboard.focus, focusActions) << "no recent runs";

  // The first run has a task id and the second has none, which is what decides further down
  // whether enter opens a report. Having any run at all is what lets tab move the focus.
  m.dashboard.recentRuns = {RecentRun{.TestName = "a", .Status = "passed", .TaskID = "task-1"},
                            RecentRun{.TestName = "b", .Status = "failed"}};
  hubModel recent = Press(m, "tab").first;
  EXPECT_EQ(recent.dashboard.focus, focusRecent);
  EXPECT_EQ(Press(recent, "up").first.dashboard.recentRunCursor, 0);
  // Two presses on two rows: the first moves from 0 to 1, the second has to stop there.
  hubModel second = Press(Press(recent, "down").first, "down").first;
  EXPECT_EQ(second.dashboard.recentRunCursor, 1);
  EXPECT_EQ(Press(recent, "tab").first.dashboard.focus, focusActions);

  // Enter on a run with a task id opens its report and stays here.
  auto [opened, cmd] = Press(recent, "enter");
  EXPECT_EQ(opened.currentView, viewDashboard);
  EXPECT_EQ(*world.opened,
            (std::vector<std::string>{"https://app.invalid/tests/report?taskId=task-1"}));
  // A run without a task id does nothing.
  Press(second, "enter");
  EXPECT_EQ(world.opened->size(), 1u);
  // A digit brings the focus back to the actions.
  EXPECT_EQ(Press(recent, "8").first.dashboard.focus, focusActions);
}

TEST(DashboardKeysTest, QuitHelpAndRefresh) {
  FakeWorld world;
  world.client.reports();
  hubModel m = SignedIn(world);
  for (std::string key : {"q", "esc", "ctrl+c"})
    EXPECT_TRUE(IsQuit(Press(m, key).second)) << key;
  // Neither a command nor a change in the drawn screen may come from the small letter.
  EXPECT_FALSE(Press(m, "r").second) << "only the capital R refreshes";
  EXPECT_EQ(Press(m, "r").first.View(), m.View());

  hubModel help = Press(m, "?").first;
  EXPECT_EQ(help.currentView, viewHelp);
  EXPECT_TRUE(help.healthLoading);

  // Filled in beforehand so that the refresh has something to clear. Old figures must be gone at
  // once, not when the new ones arrive.
  m.dashboard.metrics = api::DashboardMetrics{};
  m.dashboard.recentRuns = {RecentRun{.TestName = "a"}};
  auto [refreshing, loads] = Press(m, "R");
  EXPECT_TRUE(refreshing.loading);
  EXPECT_FALSE(refreshing.dashboard.metrics);
  EXPECT_TRUE(refreshing.dashboard.recentRuns.empty());
  // The key press only returns the loads. The requests show up in the call log once they are run.
  RunCmd(loads);
  auto calls = world.client.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "GetDashboardMetrics"), calls.end());

  // Without a client the refresh signs in again.
  FakeWorld out;
  // A separate world, so its call log holds nothing from the signed-in part. The only way on is an
  // AuthMsg, and the client must not have been asked for anything.
  auto msgs = RunCmd(Press(SignedOut(out), "R").second);
  EXPECT_NE(Find<AuthMsg>(msgs), nullptr);
  EXPECT_TRUE(out.client.Calls().empty());
}

TEST(DashboardKeysTest, TheErrorDashboardTakesTheKeysWhileAnErrorIsShown) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  // The error is put straight into a signed-in model, which is enough to switch the dashboard to
  // its error form.
  m.err = base::Error("bad config");
  EXPECT_TRUE(IsQuit(Press(m, "q").second));
  EXPECT_TRUE(IsQuit(Press(m, "esc").second));
  // R drops the error as soon as it is pressed, before any load has answered.
  EXPECT_FALSE(Press(m, "R").first.err);
  // On the normal dashboard enter would run the action under the cursor. With the actions hidden,
  // it must not start one the user cannot see.
  EXPECT_EQ(Press(m, "enter").first.currentView, viewDashboard) << "no quick action list shows";
}

// The other screens open from the error dashboard as from the dashboard, and
// the error shows again on the way back.
TEST(DashboardKeysTest, TheErrorDashboardOpensTheOtherScreens) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  m.err = base::Error("failed to fetch tests: context deadline exceeded");
  struct Case {
    std::string key;
    view shown;
    // How many times esc is needed to get back. For "/" it is two: the first leaves the search
    // input, the second leaves the test list.
    int escapes = 1;  // the test search leaves its input first
  };
  for (const Case& c : std::vector<Case>{{"1", viewWorkflowList},
                                         {"2", viewAppList},
                                         {"3", viewLibrary},
                                         {"4", viewTagList},
                                         {"5", viewDeviceList},
                                         {"8", viewSettings},
                                         {"t", viewTestList},
                                         {"/", viewTestList, 2}}) {
    auto [opened, cmd] = Press(m, c.key);
    EXPECT_EQ(opened.currentView, c.shown) << c.key;
    // Opening a screen must not clear the error, or there would be nothing to show again on
    // return.
    EXPECT_TRUE(opened.err) << c.key;
    hubModel back = opened;
    for (int i = 0; i < c.escapes; ++i)
      back = Press(back, "esc").first;
    EXPECT_EQ(back.currentView, viewDashboard) << c.key;
    // The view is checked as well as the stored error, because the error has to be drawn again and
    // not merely kept. Colour codes are stripped first so that the text can be matched.
    EXPECT_NE(term::StripAnsi(back.View()).find("✗ failed to fetch tests"), std::string::npos)
        << c.key << "\n"
        << term::StripAnsi(back.View());
  }
  // The error form has to name the keys that the loop has just used, as the action list that would
  // show them is not drawn.
  std::string screen = term::StripAnsi(m.View());
  EXPECT_NE(screen.find("1-9,0,t screens"), std::string::npos) << screen;
}

}  // namespace
}  // namespace tamso::tui
