// The test list screen at model level: which mode takes a key, the text, tag
// and app filters with their pickers, and what the screen draws.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/term/width.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// Checks the list by setting up a model, pressing keys or sending messages, and comparing the
// visible names, the cursor and the drawn text. Five sample rows, delivered by a TestListMsg as a
// real load would be, are the shared starting point. The filter fields are inputs, and applyFilter
// turns them into filteredTests and pulls the cursor into range, so a test that sets them by hand
// calls it before it reads the rows. No value in filteredTests means that no filter is on, while
// an empty vector means that nothing passed.
TestItem ListItem(std::string id, std::string name, std::string platform = "",
                  std::vector<std::string> tag_ids = {}, std::string app_id = "",
                  std::string app_name = "") {
  TestItem t{.ID = std::move(id), .Name = std::move(name), .Platform = std::move(platform)};
  // The tag's name is made from its ID, so tag "a" is "tag-a" on a row. The picker takes its names
  // from filterTags, where the same ID is called "Smoke".
  for (const std::string& tag : tag_ids)
    t.Tags.push_back(api::TestTag{tag, "tag-" + tag, ""});
  t.AppID = std::move(app_id);
  t.AppName = std::move(app_name);
  t.SyncStatus = "synced";
  t.Source = "local";
  return t;
}

// The rows are uneven so that each filter picks a different set: Search and Profile have no app,
// Profile and Logout have no tags, Search has two tags, and Login flow and Logout share an app.
std::vector<TestItem> SampleRows() {
  return {ListItem("1", "Login flow", "ios", {"a"}, "app1", "Shop"),
          ListItem("2", "Checkout", "android", {"b"}, "app2", "Pay"),
          ListItem("3", "Search", "ios", {"a", "b"}), ListItem("4", "Profile", "web"),
          ListItem("5", "Logout", "ios", {}, "app1", "Shop")};
}

// A signed-in hub on the test list with the sample rows.
hubModel OnList(const FakeWorld& world) {
  hubModel m = SignedIn(world);
  m = m.Update(term::Msg(TestListMsg{SampleRows(), "", std::nullopt})).first;
  m.currentView = viewTestList;
  // One tag has a count of 2 and the other 0, and one app has a platform and the other none, so
  // the pickers are drawn both with and without these extras.
  m.testScreens.filterTags = {{"a", "Smoke", "", "", 2}, {"b", "Nightly", "", "", 0}};
  m.testScreens.filterApps = {api::App{.id = "app1", .name = "Shop", .platform = "ios"},
                              api::App{.id = "app2", .name = "Pay"}};
  return m;
}

// Goes through visibleTests, which gives the filtered rows when a filter is on and the whole list
// otherwise, so callers need not ask which applies.
std::vector<std::string> VisibleNames(const hubModel& m) {
  std::vector<std::string> out;
  for (const TestItem& t : visibleTests(m.testList, m.tests))
    out.push_back(t.Name);
  return out;
}

std::string ListScreen(const hubModel& m) {
  return platform::term::StripAnsi(m.View());
}

TEST(TestListKeysTest, TheConfirmationTakesKeysBeforeThePickersTheFilterAndBrowsing) {
  FakeWorld world;
  hubModel m = OnList(world);
  // Turns on the prompt, a picker and the filter input at once, a mix that makes the order in
  // which they take a key visible.
  m.testScreens.testListConfirmDelete = true;
  m.testList.filterTagPickerOn = true;
  m.testList.filterMode = true;
  // "j" would move a picker or type into the filter: the confirmation ignores it.
  hubModel after = Press(m, "j").first;
  EXPECT_EQ(after.testScreens.filterTagCursor, 0);
  EXPECT_EQ(after.testList.filterInput.Value(), "");
  EXPECT_TRUE(after.testScreens.testListConfirmDelete);
  // "q" does quit from this prompt, whereas the delete prompt of the detail screen ignores it.
  EXPECT_TRUE(IsQuit(Press(m, "q").second));
  hubModel closed = Press(m, "esc").first;
  EXPECT_FALSE(closed.testScreens.testListConfirmDelete);
  EXPECT_TRUE(closed.testList.filterTagPickerOn) << "esc closed the confirmation only";
}

TEST(TestListKeysTest, PickersTakeKeysBeforeTheFilterAndTheTagPickerBeforeTheAppPicker) {
  FakeWorld world;
  hubModel m = OnList(world);
  // With both pickers open and the filter typing, one "j" must move one cursor and leave the other
  // and the text untouched.
  m.testList.filterTagPickerOn = true;
  m.testList.filterAppPickerOn = true;
  m.testList.filterMode = true;
  hubModel moved = Press(m, "j").first;
  EXPECT_EQ(moved.testScreens.filterTagCursor, 1);
  EXPECT_EQ(moved.testScreens.filterAppCursor, 0);
  EXPECT_EQ(moved.testList.filterInput.Value(), "");
  // "q" in a picker does not quit and is not typed.
  auto [q, cmd] = Press(m, "q");
  EXPECT_FALSE(IsQuit(cmd));
  EXPECT_EQ(q.testList.filterInput.Value(), "");
  // Esc closes the topmost layer and no more, so the app picker underneath stays open and becomes
  // the one that takes keys.
  hubModel closed = Press(m, "esc").first;
  EXPECT_FALSE(closed.testList.filterTagPickerOn);
  EXPECT_TRUE(closed.testList.filterAppPickerOn);
  // With only the app picker open, "j" moves it.
  EXPECT_EQ(Press(closed, "j").first.testScreens.filterAppCursor, 1);
}

TEST(TestListKeysTest, FilterModeTypesEveryKeyButEscAndEnter) {
  FakeWorld world;
  hubModel m = Press(OnList(world), "/").first;
  ASSERT_TRUE(m.testList.filterMode);
  // These letters mean quit, delete, down, run and tags when browsing. Each is pressed on the same
  // m, so the input should hold that one letter and none of the other actions should have started.
  for (std::string key : {"q", "x", "j", "r", "t"}) {
    auto [typed, cmd] = Press(m, key);
    EXPECT_EQ(typed.testList.filterInput.Value(), key) << key;
    EXPECT_TRUE(typed.testList.filterMode) << key;
    EXPECT_FALSE(IsQuit(cmd)) << key;
    EXPECT_FALSE(typed.testScreens.testListConfirmDelete) << key;
    EXPECT_FALSE(typed.testList.filterTagPickerOn) << key;
  }
  EXPECT_TRUE(IsQuit(Press(m, "ctrl+c").second)) << "ctrl+c quits, also from the search input";
  // Rows are filtered as the text grows, before enter is pressed. "log" matches "Login flow" and
  // "Logout" whatever the case.
  hubModel typed = Type(m, "log");
  EXPECT_EQ(VisibleNames(typed), (std::vector<std::string>{"Login flow", "Logout"}));
  // Enter and esc both end typing but differ in what they leave: enter keeps the text and its
  // rows, esc clears the text and removes the filter.
  hubModel entered = Press(typed, "enter").first;
  EXPECT_FALSE(entered.testList.filterMode);
  EXPECT_EQ(VisibleNames(entered), (std::vector<std::string>{"Login flow", "Logout"}));
  hubModel escaped = Press(typed, "esc").first;
  EXPECT_FALSE(escaped.testList.filterMode);
  EXPECT_EQ(escaped.testList.filterInput.Value(), "");
  EXPECT_FALSE(escaped.testList.filteredTests);
}

TEST(TestListKeysTest, BrowsingMovesOpensRefreshesAndLeaves) {
  FakeWorld world;
  hubModel m = OnList(world);
  // The cursor stops at both ends, at 0 here and at index 4 of the five rows below, and does not
  // wrap.
  EXPECT_EQ(Press(m, "up").first.testList.cursor, 0);
  hubModel down = Press(Press(m, "j").first, "down").first;
  EXPECT_EQ(down.testList.cursor, 2);
  hubModel last = m;
  last.testList.cursor = 4;
  EXPECT_EQ(Press(last, "j").first.testList.cursor, 4);

  // Two steps down put the cursor on index 2, which is the row with ID "3". The view changes at
  // once and shows as loading while the returned command fetches the detail.
  auto [detail, fetch] = Press(down, "enter");
  EXPECT_EQ(detail.currentView, viewTestDetail);
  EXPECT_TRUE(detail.testScreens.testDetailLoading);
  EXPECT_EQ(detail.testScreens.openTestID, "3");
  ASSERT_TRUE(fetch);

  // A row that exists only locally has no ID to open or run. Enter and "r" both refuse it and stay
  // on the list, each with its own message.
  hubModel unlinked = m;
  unlinked.tests[0].ID.clear();
  auto [refused, none] = Press(unlinked, "enter");
  EXPECT_EQ(refused.currentView, viewTestList);
  ASSERT_TRUE(refused.err);
  EXPECT_EQ(refused.err->text(),
            "test 'Login flow' has no remote ID yet; run 'tamso sync' to reconcile");
  EXPECT_EQ(Press(unlinked, "r").first.err->text(),
            "test 'Login flow' has no remote ID and cannot be run yet");

  hubModel asked = Press(m, "x").first;
  EXPECT_TRUE(asked.testScreens.testListConfirmDelete);
  // The prompt keeps the row it was opened on as its target, apart from the cursor. The check
  // guards the dereference on the next line.
  ASSERT_TRUE(asked.testScreens.testListDeleteTarget);
  EXPECT_EQ(asked.testScreens.testListDeleteTarget->Name, "Login flow");

  // Capital "S" reloads the list; the loading flag is set right away and the rows come later with
  // a TestListMsg.
  auto [refresh, reload] = Press(m, "S");
  EXPECT_TRUE(refresh.loading);
  ASSERT_TRUE(reload);
  EXPECT_NE(Find<TestListMsg>(RunCmd(reload)), nullptr);

  hubModel filtered = Type(Press(m, "/").first, "zz");
  // Enter has to end typing first, because an esc in the input would clear the text and stay on
  // the list instead of leaving it.
  filtered = Press(filtered, "enter").first;
  filtered.testList.filterAppID = "none";
  hubModel back = Press(filtered, "esc").first;
  EXPECT_EQ(back.currentView, viewDashboard);
  // Leaving for the dashboard also clears the text, the app and the filtered rows, so the list is
  // not still narrowed when it is opened again.
  EXPECT_FALSE(back.testList.filteredTests);
  EXPECT_EQ(back.testList.filterAppID, "");
  EXPECT_EQ(back.testList.filterInput.Value(), "");
  EXPECT_TRUE(IsQuit(Press(m, "q").second));
}

TEST(TestListKeysTest, AnEmptyVisibleListHasNoSelectedRow) {
  FakeWorld world;
  hubModel m = Type(Press(OnList(world), "/").first, "nothing-matches");
  m = Press(m, "enter").first;
  // The filter is on but passes nothing, which differs from having no filter. The cursor rests at
  // 0 although there is no row 0, so delete, open and run each have to check for a row before
  // using it.
  ASSERT_TRUE(m.testList.filteredTests);
  EXPECT_TRUE(m.testList.filteredTests->empty());
  EXPECT_EQ(m.testList.cursor, 0);
  EXPECT_FALSE(Press(m, "x").first.testScreens.testListConfirmDelete);
  EXPECT_EQ(Press(m, "enter").first.currentView, viewTestList);
  EXPECT_FALSE(Press(m, "r").first.err);
}

// The text, the tags and the app must all agree for a row to pass, while among the selected tags
// one match is enough.
TEST(TestFiltersTest, TextTagAndAppFiltersCombine) {
  FakeWorld world;
  hubModel base = OnList(world);
  struct Case {
    std::string name;
    std::string text;
    std::set<std::string> tags;
    std::string app;
    std::vector<std::string> want;
  };
  // With tags "a" and "b" the first three rows pass, since each has at least one of them. With tag
  // "a" and app1, Search drops out for want of an app and Logout for want of the tag, which leaves
  // "Login flow".
  std::vector<Case> cases = {
      {"trimmed and case-folded text", "  LOGIN ", {}, "", {"Login flow"}},
      {"text on the platform", "android", {}, "", {"Checkout"}},
      {"text on the app name", "shop", {}, "", {"Login flow", "Logout"}},
      {"text on a tag name", "TAG-B", {}, "", {"Checkout", "Search"}},
      {"any selected tag", "", {"a", "b"}, "", {"Login flow", "Checkout", "Search"}},
      {"one tag", "", {"a"}, "", {"Login flow", "Search"}},
      {"no app", "", {}, "none", {"Search", "Profile"}},
      {"one app", "", {}, "app1", {"Login flow", "Logout"}},
      {"tag and app", "", {"a"}, "app1", {"Login flow"}},
      {"text, tag and app", "flow", {"a"}, "app1", {"Login flow"}},
      {"text and tag disagree", "checkout", {"a"}, "", {}},
      {"blank text is no filter",
       "   ",
       {},
       "",
       {"Login flow", "Checkout", "Search", "Profile", "Logout"}},
  };
  for (const Case& c : cases) {
    hubModel m = base;
    m.testList.filterInput.SetValue(c.text);
    m.testList.filterTagIDs = c.tags;
    m.testList.filterAppID = c.app;
    applyFilter(m.testList, m.tests);
    EXPECT_EQ(VisibleNames(m), c.want) << c.name;
    // The one case without a filter is picked out by its name, so that string has to stay the same
    // as in the table above. The case where text and tag disagree is still active: it has a value
    // that holds no rows.
    bool active = c.name != "blank text is no filter";
    EXPECT_EQ(m.testList.filteredTests.has_value(), active) << c.name;
  }
}

TEST(TestFiltersTest, NarrowingMovesTheCursorToTheLastPassingRowAndWideningLeavesIt) {
  FakeWorld world;
  hubModel m = OnList(world);
  // Starts on the last of five rows. App1 leaves two, so the cursor drops from 4 to 1, and
  // removing the filter does not send it back to 4.
  m.testList.cursor = 4;
  m.testList.filterAppID = "app1";
  applyFilter(m.testList, m.tests);
  EXPECT_EQ(m.testList.cursor, 1);
  m.testList.filterAppID.clear();
  applyFilter(m.testList, m.tests);
  EXPECT_EQ(m.testList.cursor, 1);
  EXPECT_FALSE(m.testList.filteredTests);
}

TEST(TestFiltersTest, TheTagPickerTogglesAndStaysOpen) {
  FakeWorld world;
  hubModel m = Press(OnList(world), "t").first;
  ASSERT_TRUE(m.testList.filterTagPickerOn);
  EXPECT_EQ(Press(m, "k").first.testScreens.filterTagCursor, 0);
  // Space toggles the tag under the cursor and filters the list at once, with the picker still
  // open for further choices.
  hubModel on = Press(m, "space").first;
  EXPECT_TRUE(on.testList.filterTagPickerOn);
  EXPECT_EQ(on.testList.filterTagIDs, (std::set<std::string>{"a"}));
  EXPECT_EQ(VisibleNames(on), (std::vector<std::string>{"Login flow", "Search"}));
  std::string screen = ListScreen(on);
  EXPECT_NE(screen.find("Filters: Tags: Smoke"), std::string::npos) << screen;
  // A count is drawn behind the name when it is above zero, so "Nightly" with 0 ends right after
  // its name.
  EXPECT_NE(screen.find("▸ [×] Smoke (2)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  [ ] Nightly\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Tests "), std::string::npos) << "the picker ends the screen";
  // Enter toggles just like space in this picker, so pressing it on the selected tag takes the tag
  // off again.
  hubModel off = Press(on, "enter").first;
  EXPECT_TRUE(off.testList.filterTagIDs.empty());
  EXPECT_FALSE(off.testList.filteredTests);
  // There are two tags, so a second "j" finds no further row and the cursor stays at 1.
  EXPECT_EQ(Press(Press(on, "j").first, "j").first.testScreens.filterTagCursor, 1);
  // "t" closes the picker it opened and leaves the selected tags in force.
  hubModel closed = Press(on, "t").first;
  EXPECT_FALSE(closed.testList.filterTagPickerOn);
  EXPECT_EQ(closed.testList.filterTagIDs, (std::set<std::string>{"a"}));

  // Without tags the picker says so and toggling does nothing.
  hubModel empty = m;
  empty.testScreens.filterTags.clear();
  EXPECT_NE(ListScreen(empty).find("  No tags available"), std::string::npos);
  EXPECT_TRUE(Press(empty, "space").first.testList.filterTagIDs.empty());
}

TEST(TestFiltersTest, TheAppPickerChoosesAndCloses) {
  FakeWorld world;
  hubModel m = OnList(world);
  // An app is already chosen, yet the picker opens on its first row. The choice is shown by the
  // dot beside "Pay", not by where the cursor stands.
  m.testList.filterAppID = "app2";
  m = Press(m, "a").first;
  ASSERT_TRUE(m.testList.filterAppPickerOn);
  EXPECT_EQ(m.testScreens.filterAppCursor, 0) << "opens on All Apps";
  std::string screen = ListScreen(m);
  EXPECT_NE(screen.find("▸   All Apps"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  ● Pay\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Shop [ios]"), std::string::npos) << screen;
  hubModel at_end = m;
  // Two fixed rows, for all apps and for no app, come before the two real apps. The last position
  // is therefore 3, and the extra presses go nowhere.
  for (int i = 0; i < 6; ++i)
    at_end = Press(at_end, "down").first;
  EXPECT_EQ(at_end.testScreens.filterAppCursor, 3);
  // Position 1 stands for tests without an app and is stored as "none". An empty ID means that
  // there is no app filter at all.
  hubModel none = Press(Press(m, "j").first, "enter").first;
  EXPECT_FALSE(none.testList.filterAppPickerOn);
  EXPECT_EQ(none.testList.filterAppID, "none");
  EXPECT_EQ(VisibleNames(none), (std::vector<std::string>{"Search", "Profile"}));
  // Position 2 is the first real app, two below the top because of the fixed rows. Space chooses
  // and closes as enter does, unlike in the tag picker.
  hubModel shop = Press(Press(Press(m, "j").first, "j").first, "space").first;
  EXPECT_EQ(shop.testList.filterAppID, "app1");
  hubModel all = Press(m, "enter").first;
  EXPECT_EQ(all.testList.filterAppID, "");
  // Esc closes without choosing, so the earlier app2 stays.
  hubModel kept = Press(m, "esc").first;
  EXPECT_FALSE(kept.testList.filterAppPickerOn);
  EXPECT_EQ(kept.testList.filterAppID, "app2");
}

TEST(TestFiltersTest, CClearsEveryFilter) {
  FakeWorld world;
  hubModel m = OnList(world);
  m.testList.filterTagIDs = {"a"};
  m.testList.filterAppID = "app1";
  applyFilter(m.testList, m.tests);
  // Tag "a" and app1 together leave "Login flow" alone, which proves that the filters were on
  // before "c" clears them.
  ASSERT_EQ(VisibleNames(m).size(), 1u);
  EXPECT_NE(ListScreen(m).find("c clear"), std::string::npos);
  hubModel cleared = Press(m, "c").first;
  EXPECT_FALSE(cleared.testList.filteredTests);
  EXPECT_EQ(VisibleNames(cleared).size(), 5u);
  // The hint for "c" goes away with the filters, as there is nothing left to clear.
  EXPECT_EQ(ListScreen(cleared).find("c clear"), std::string::npos);
}

TEST(TestFiltersTest, ANewListIsFilteredAgainAndTheFilterListsReplaceTheirs) {
  FakeWorld world;
  hubModel m = OnList(world);
  m.testList.filterAppID = "app1";
  applyFilter(m.testList, m.tests);
  // The cursor is on "Logout", the second of two passing rows. The new list lacks "Login flow", so
  // "Logout" becomes the only one and the cursor must fall back to 0.
  m.testList.cursor = 1;
  std::vector<TestItem> fresh = SampleRows();
  fresh.erase(fresh.begin());
  m = m.Update(term::Msg(TestListMsg{fresh, "", std::nullopt})).first;
  EXPECT_EQ(VisibleNames(m), (std::vector<std::string>{"Logout"}));
  EXPECT_EQ(m.testList.cursor, 0);

  m = m.Update(term::Msg(FilterTagsMsg{{{"z", "Zed", "", "", 0}}, std::nullopt})).first;
  ASSERT_EQ(m.testScreens.filterTags.size(), 1u);
  // The message holds an empty list as well as an error. The error decides, and the tags already
  // loaded are kept.
  m = m.Update(term::Msg(FilterTagsMsg{{}, base::Error("down")})).first;
  EXPECT_EQ(m.testScreens.filterTags.size(), 1u) << "a failed fetch keeps the list";
  // An empty list without an error is a real answer, so here the old apps are replaced by none.
  m = m.Update(term::Msg(FilterAppsMsg{{}, std::nullopt})).first;
  EXPECT_TRUE(m.testScreens.filterApps.empty());
}

TEST(TestFiltersTest, TheDashboardStartsTheFilterListLoads) {
  FakeWorld world;
  world.client.tags().tags = {{"t1", "Smoke", "", "", 1}};
  world.client.apps();
  hubModel m = SignedIn(world);
  // One key on the dashboard gives a command that yields both filter lists, so the pickers have
  // their entries without a request of their own.
  auto [list, cmd] = Press(m, "/");
  auto msgs = RunCmd(cmd);
  ASSERT_NE(Find<FilterTagsMsg>(msgs), nullptr);
  ASSERT_NE(Find<FilterAppsMsg>(msgs), nullptr);
  EXPECT_EQ(Find<FilterTagsMsg>(msgs)->Tags.size(), 1u);
  auto calls = world.client.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ListApps  1 100"), calls.end());
}

TEST(TestListRenderTest, RowsCountMarkersBadgesAndHelp) {
  FakeWorld world;
  hubModel m = OnList(world);
  // Changes the rows to cover the different marks: local-only, remote-only, and stale with its
  // upstream missing. The fourth row loses its status, source and platform.
  m.tests[0].SyncStatus = "local-only";
  m.tests[1].SyncStatus = "remote-only";
  m.tests[1].Source = "remote";
  m.tests[2].SyncStatus = "stale";
  m.tests[2].RemoteMissing = true;
  m.tests[3].SyncStatus = "";
  m.tests[3].Source = "";
  m.tests[3].Platform = "";
  std::string screen = ListScreen(m);
  EXPECT_NE(screen.find("TAMSO  Browse tests"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Tests 5\n"), std::string::npos) << screen;
  // A row runs cursor, mark, name, platform, tags, app, status and source. A part that is empty
  // leaves out its brackets too, so the fourth row is just "? Profile unknown".
  EXPECT_NE(screen.find("  ▸ L Login flow [ios] [tag-a] {Shop} local-only (local)\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("    R Checkout [android] [tag-b] {Pay} remote-only (remote)\n"),
            std::string::npos);
  EXPECT_NE(screen.find("    ! Search [ios] [tag-a] [tag-b] stale (local) [missing-upstream]\n"),
            std::string::npos);
  EXPECT_NE(screen.find("    ? Profile unknown\n"), std::string::npos) << screen;
  // Five rows fit in the window, so neither scroll hint is drawn.
  EXPECT_EQ(screen.find("more"), std::string::npos);
  // Wider than 80 columns, the key help goes on on a second line.
  EXPECT_NE(screen.find("\n  enter detail  r run  x delete  / search  t tags  a app  S refresh  "
                        "esc back\n  q quit\n"),
            std::string::npos)
      << screen;

  hubModel badges = m;
  // "gone" is not among the loaded tags, so the badge names "Smoke" alone. Tag "a" together with
  // no app leaves only Search, hence the count 1/5.
  badges.testList.filterTagIDs = {"a", "gone"};
  badges.testList.filterAppID = "none";
  applyFilter(badges.testList, badges.tests);
  screen = ListScreen(badges);
  EXPECT_NE(screen.find("Filters: Tags: Smoke | App: None"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Tests 1/5\n"), std::string::npos) << screen;
  // An app that is not in the loaded list has no name to show, so the badge falls back to the
  // first eight characters of its ID.
  badges.testList.filterAppID = "0123456789abcdef";
  EXPECT_NE(ListScreen(badges).find("App: 01234567\n"), std::string::npos);

  hubModel nothing = m;
  nothing.testList.filterInput.SetValue("zzz");
  applyFilter(nothing.testList, nothing.tests);
  screen = ListScreen(nothing);
  EXPECT_NE(screen.find("  Tests 0/5\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  No tests match filter\n"), std::string::npos);
  EXPECT_EQ(screen.find("Filters:"), std::string::npos) << "the text is no badge";
  // No tests were ever loaded here, and the text differs from the one for a filter that matches
  // nothing, because clearing a filter would not help.
  hubModel empty = SignedIn(world);
  empty.currentView = viewTestList;
  EXPECT_NE(ListScreen(empty).find("  No tests found. Press esc to go back.\n"), std::string::npos);

  hubModel asking = Press(m, "x").first;
  // Swaps in a target whose name has quotation marks, to show that the prompt escapes them inside
  // its own quotes. The prompt names the target, not the row under the cursor.
  asking.testScreens.testListDeleteTarget =
      std::make_shared<const TestItem>(ListItem("1", "Say \"hi\""));
  screen = ListScreen(asking);
  EXPECT_NE(screen.find("Delete test \"Say \\\"hi\\\"\"? (y/n)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("y confirm  n cancel  esc cancel  q quit"), std::string::npos);
}

TEST(TestListRenderTest, TheWindowScrollsAroundTheCursor) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  std::vector<TestItem> many;
  for (int i = 0; i < 40; ++i)
    many.push_back(ListItem(std::to_string(i), fmt::format("t{:02}", i)));
  m = m.Update(term::Msg(TestListMsg{many, "", std::nullopt})).first;
  m.currentView = viewTestList;
  m.height = 30;  // 16 rows
  struct Case {
    int64_t cursor;
    std::string first, last;
    bool up, down;
  };
  // With 16 rows, cursor 20 gives a window that starts eight rows above it, from 12 to 27. At
  // cursor 0 the window cannot start earlier than 0, and at 39 it is held to the last 16 rows, 24
  // to 39.
  for (const Case& c : std::vector<Case>{{0, "t00", "t15", false, true},
                                         {20, "t12", "t27", true, true},
                                         {39, "t24", "t39", true, false}}) {
    hubModel at = m;
    at.testList.cursor = c.cursor;
    std::string screen = ListScreen(at);
    // The spaces around the name make the search match the whole name and not a part of some other
    // text.
    EXPECT_NE(screen.find(" " + c.first + " "), std::string::npos) << c.cursor;
    EXPECT_NE(screen.find(" " + c.last + " "), std::string::npos) << c.cursor;
    // Works out the neighbours just outside the window: "t12" gives 11 and "t27" gives 28. The two
    // checks below are skipped where the list has no such row, as before t00 and after t39.
    int before = std::stoi(c.first.substr(1)) - 1, after = std::stoi(c.last.substr(1)) + 1;
    if (before >= 0) EXPECT_EQ(screen.find(fmt::format(" t{:02} ", before)), std::string::npos);
    if (after < 40) EXPECT_EQ(screen.find(fmt::format(" t{:02} ", after)), std::string::npos);
    EXPECT_EQ(screen.find("  ↑ more") != std::string::npos, c.up) << c.cursor;
    EXPECT_EQ(screen.find("  ↓ more") != std::string::npos, c.down) << c.cursor;
  }
}

TEST(TestListRenderTest, AWarningShowsItsFirstLineAndTheTrimmedRest) {
  FakeWorld world;
  hubModel m = OnList(world);
  // The blank line in the middle is dropped and the indent of the last line is trimmed, so three
  // lines are drawn as two. A warning of nothing but white space draws no mark at all.
  m.testList.warning = "first line\n\n   third  ";
  std::string screen = ListScreen(m);
  EXPECT_NE(screen.find("  ⚠ first line\n  third\n"), std::string::npos) << screen;
  m.testList.warning = "  \n \n";
  EXPECT_EQ(ListScreen(m).find("⚠"), std::string::npos);
}

// The words are matched exactly, so "Synced" with a capital gets the same "?" as an empty word.
// "modified" and "outdated" share a mark, so the word beside it on a row is what tells them apart.
TEST(SyncStatusIconTest, EachWordHasItsMark) {
  struct Case {
    std::string word, mark;
  };
  for (const Case& c : std::vector<Case>{{"synced", "✓"},
                                         {"conflict", "✗"},
                                         {"modified", "~"},
                                         {"outdated", "~"},
                                         {"local-only", "L"},
                                         {"remote-only", "R"},
                                         {"stale", "!"},
                                         {"orphaned", "?"},
                                         {"Synced", "?"},
                                         {"", "?"}}) {
    EXPECT_EQ(platform::term::StripAnsi(syncStatusIcon(c.word)), c.mark) << c.word;
  }
}

}  // namespace
}  // namespace tamso::tui
