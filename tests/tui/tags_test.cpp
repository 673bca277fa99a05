// Tag management at model level: the tag list of view 21 (its load, keys,
// create, delete and drawing) and the test detail's tag picker (its load,
// keys, save and drawing), with failures shown, never hidden.
#include <gtest/gtest.h>

#include "base/text.h"
#include "base/text_split.h"
#include "platform/term/width.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// Shared by the detail fixture, the fake's table of test tags and the picker's messages. The
// picker drops rows whose test ID is not its own, so a test that expects rows to arrive must use
// this value throughout.
constexpr char kTagsTestID[] = "d1b2c3d4-0000-4000-8000-0000000000aa";

// A tag as the service sends it. The defaults give the bare case: TagsServiceTag("t2", "nightly")
// has no colour, no description and a count of 0.
api::CLITagResponse TagsServiceTag(std::string id, std::string name, std::string color = "",
                                   std::string description = "", int64_t count = 0) {
  return api::CLITagResponse{.id = std::move(id),
                             .name = std::move(name),
                             .color = std::move(color),
                             .description = std::move(description),
                             .test_count = count};
}

// Numbers start at 1 while the list's cursor starts at 0, so cursor c marks tag c+1: with
// TagsItems(3), cursor 1 is on "tag2", whose ID is "id-2".
std::vector<TagItem> TagsItems(int n) {
  std::vector<TagItem> out;
  for (int i = 1; i <= n; ++i)
    out.push_back(TagItem{.ID = "id-" + std::to_string(i), .Name = "tag" + std::to_string(i)});
  return out;
}

// Styling is stripped so that one search can span pieces drawn in different styles. The tests that
// go through here therefore check text and spacing, not colour.
std::string TagsScreen(const hubModel& m) {
  return platform::term::StripAnsi(m.View());
}

// Signed in, on view 21 with these tags loaded; the tags family faked.
hubModel TagsOnList(FakeWorld& world, std::vector<TagItem> items) {
  world.client.tags();
  hubModel m = SignedIn(world);
  // The load command that comes with entering is dropped unrun. The rows come from the hand-made
  // message below instead, so they need not match the tags set in the fake, and this step records
  // no ListTags call.
  m = enterTagList(m).first;
  m = m.Update(term::Msg(TagListMsg{std::move(items), std::nullopt})).first;
  return m;
}

// Signed in, on the detail of one test with the picker closed; the tags
// family faked.
hubModel TagsOnDetail(FakeWorld& world) {
  world.client.tags();
  hubModel m = SignedIn(world);
  m.currentView = viewTestDetail;
  // The detail is put in place by hand, with no load run for it. The open test's ID and the
  // detail's own ID are set to the same value, the one the picker later asks for and matches its
  // results against.
  auto d = std::make_shared<TestDetail>();
  d->ID = kTagsTestID;
  d->Name = "login";
  d->Platform = "ios";
  m.testScreens.openTestID = kTagsTestID;
  m.testScreens.selectedTestDetail = d;
  return m;
}

// The picker open on the detail with its rows loaded.
hubModel TagsPickerWith(FakeWorld& world, std::vector<tagPickerItem> items) {
  // The load that "t" starts is dropped, and its answer is delivered by hand with the matching
  // test ID. The world therefore sees no tag request until the test itself runs a command.
  hubModel m = Press(TagsOnDetail(world), "t").first;
  return m.Update(term::Msg(tagPickerDataMsg{std::move(items), std::nullopt, kTagsTestID})).first;
}

// Runs the command; the first message of type T it gives.
template <typename T>
std::optional<T> TagsRun(const Cmd& cmd) {
  // Running the command is what makes the fake record its calls, so a check on Calls() has to come
  // after this. The message is returned as a copy because the found pointer leads into the local
  // msgs, and a caller must test the optional before reading it.
  auto msgs = RunCmd(cmd);
  const T* found = Find<T>(msgs);
  if (!found) return std::nullopt;
  return *found;
}

// Matches the whole recorded text, arguments included, anywhere in the history. It says nothing
// about order or how often; tests that care about the latest call look at Calls().back() instead.
bool TagsCalled(const FakeWorld& world, const std::string& call) {
  auto calls = world.client.Calls();
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Follows the load in its three stages: the key press that gives a loading screen and a command,
// the message the command yields, and the model after that message. Each stage is checked on its
// own, so a failure tells which one broke.
TEST(TagListLoadTest, TheDashboardOpensTheListAndItsLoadCopiesEveryField) {
  FakeWorld world;
  world.client.tags().tags = {TagsServiceTag("t1", "smoke", "#FF0000", "fast checks", 3),
                              TagsServiceTag("t2", "nightly")};
  hubModel m = SignedIn(world);
  // A cursor left over from an earlier visit: entering from the dashboard has to put it back to 0,
  // unlike a reload, which keeps it.
  m.tagsView.tagCursor = 4;
  m.dashboard.actionCursor = 3;  // "Browse tags"
  auto [opened, cmd] = Press(m, "enter");
  EXPECT_EQ(opened.currentView, viewTagList);
  EXPECT_EQ(opened.tagsView.tagCursor, 0);
  EXPECT_TRUE(opened.tagsView.tagLoading);
  EXPECT_NE(TagsScreen(opened).find("Loading..."), std::string::npos);

  auto msgs = RunCmd(cmd);
  const TagListMsg* list = Find<TagListMsg>(msgs);
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->Err);
  ASSERT_EQ(list->Tags.size(), 2u);
  EXPECT_EQ(list->Tags[0].ID, "t1");
  EXPECT_EQ(list->Tags[0].Name, "smoke");
  EXPECT_EQ(list->Tags[0].Color, "#FF0000");
  EXPECT_EQ(list->Tags[0].Description, "fast checks");
  EXPECT_EQ(list->Tags[0].TestCount, 3);
  EXPECT_EQ(list->Tags[1].Name, "nightly");
  // The second tag was built with defaults only, so this pins that a missing count arrives as 0.
  EXPECT_EQ(list->Tags[1].TestCount, 0);

  hubModel shown = opened.Update(term::Msg(*list)).first;
  EXPECT_FALSE(shown.tagsView.tagLoading);
  EXPECT_EQ(shown.tagsView.tagItems.size(), 2u);
  std::string screen = TagsScreen(shown);
  // The number beside the title is the count of loaded tags, here the two the fake returned.
  EXPECT_NE(screen.find("  Tags  2\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("smoke"), std::string::npos);

  // Without a client nothing is asked.
  hubModel offline = SignedIn(world);
  // The view still changes without a client, but the command is empty, so callers must cope with
  // an entry that starts no load.
  offline.client = nullptr;
  auto [entered, none] = enterTagList(offline);
  EXPECT_EQ(entered.currentView, viewTagList);
  EXPECT_FALSE(none);
}

// Entering the list and reloading it differ: entering resets the cursor, while a TagListMsg
// replaces the rows and leaves the cursor alone. A message with an error replaces neither.
TEST(TagListLoadTest, AReloadKeepsTheCursorAndAFailedLoadShowsItsErrorOverTheOldList) {
  FakeWorld world;
  hubModel m = TagsOnList(world, TagsItems(3));
  m.tagsView.tagCursor = 2;
  hubModel reloaded = m.Update(term::Msg(TagListMsg{TagsItems(5), std::nullopt})).first;
  EXPECT_EQ(reloaded.tagsView.tagCursor, 2);
  EXPECT_EQ(reloaded.tagsView.tagItems.size(), 5u);

  m.tagsView.tagLoading = true;
  // Update returns a new model and leaves m as it was, so this failure meets the three rows of m
  // and not the five of reloaded. The message's own empty list must not overwrite them.
  hubModel failed = m.Update(term::Msg(TagListMsg{{}, base::Error("boom")})).first;
  EXPECT_FALSE(failed.tagsView.tagLoading);
  EXPECT_EQ(failed.tagsView.tagItems.size(), 3u) << "the list it had stays";
  std::string screen = TagsScreen(failed);
  EXPECT_NE(screen.find("failed to load tags: boom"), std::string::npos) << screen;
  EXPECT_NE(screen.find("tag3"), std::string::npos);

  // With nothing loaded yet, the failure is not shown as an empty list.
  hubModel empty = enterTagList(SignedIn(world)).first;
  // The model is still waiting for its first answer here, so it has no rows to fall back on.
  // Showing "No tags found" would tell the user that the organisation has none when the truth is
  // unknown.
  empty = empty.Update(term::Msg(TagListMsg{{}, base::Error("unauthorized")})).first;
  screen = TagsScreen(empty);
  EXPECT_NE(screen.find("failed to load tags: unauthorized"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("No tags found"), std::string::npos) << screen;

  // A good load clears the error.
  hubModel fixed = failed.Update(term::Msg(TagListMsg{TagsItems(1), std::nullopt})).first;
  EXPECT_EQ(TagsScreen(fixed).find("failed to load"), std::string::npos);
}

// With three rows the cursor runs from 0 to 2 and stops at both ends instead of wrapping: "j" on 2
// stays on 2, and "k" on 0 stays on 0. An unbound key such as "x" moves nothing.
TEST(TagListKeysTest, BrowseKeys) {
  FakeWorld world;
  hubModel m = TagsOnList(world, TagsItems(3));
  struct Case {
    int64_t cursor;
    std::string key;
    int64_t want;
  };
  for (const Case& c : std::vector<Case>{{0, "j", 1},
                                         {1, "down", 2},
                                         {2, "j", 2},
                                         {2, "k", 1},
                                         {1, "up", 0},
                                         {0, "k", 0},
                                         {0, "x", 0}}) {
    // Each case works on its own copy, so no row of the table depends on the one before it.
    hubModel at = m;
    at.tagsView.tagCursor = c.cursor;
    EXPECT_EQ(Press(at, c.key).first.tagsView.tagCursor, c.want) << c.cursor << " " << c.key;
  }
  EXPECT_TRUE(Press(m, "d").first.tagsView.tagConfirmDelete);
  EXPECT_EQ(Press(m, "esc").first.currentView, viewDashboard);
  EXPECT_TRUE(IsQuit(Press(m, "q").second));
  EXPECT_TRUE(IsQuit(Press(m, "ctrl+c").second));

  // An organisation without tags: "d" asks nothing, "n" still creates.
  hubModel none = TagsOnList(world, {});
  EXPECT_NE(TagsScreen(none).find("No tags found"), std::string::npos);
  EXPECT_FALSE(Press(none, "d").first.tagsView.tagConfirmDelete);
  EXPECT_TRUE(Press(none, "n").first.tagsView.tagCreateActive);
}

// Walks the whole path of a create: "n" opens the input, enter closes it and gives the create
// command, the command yields TagCreatedMsg, and that message gives the reload. Each step uses the
// model returned by the step before.
TEST(TagCreateTest, TheTypedNameGoesToTheServiceAndTheListReloads) {
  FakeWorld world;
  hubModel m = TagsOnList(world, TagsItems(1));
  // Text left in the input from an earlier use. "n" has to clear it, or the new name would be
  // added to the old one.
  m.tagsView.tagNameInput.SetValue("old text");
  hubModel typing = Press(m, "n").first;
  EXPECT_TRUE(typing.tagsView.tagCreateActive);
  EXPECT_TRUE(typing.tagsView.tagNameInput.Focused());
  EXPECT_EQ(typing.tagsView.tagNameInput.Value(), "");
  EXPECT_EQ(typing.tagsView.tagNameInput.placeholder, "tag name...");
  EXPECT_EQ(typing.tagsView.tagNameInput.char_limit, 64);

  // "q" is typed, not a quit.
  auto [typed_q, not_quit] = Press(typing, "q");
  EXPECT_FALSE(IsQuit(not_quit));
  // Continues from the model that already took the "q", so the eleven characters of "quick smoke"
  // arrive through two separate steps and show that the first one was kept.
  hubModel typed = Type(typed_q, "uick smoke");
  EXPECT_EQ(typed.tagsView.tagNameInput.Value(), "quick smoke");
  EXPECT_NE(TagsScreen(typed).find("Tag name: > quick smoke"), std::string::npos);

  auto [creating, create] = Press(typed, "enter");
  EXPECT_FALSE(creating.tagsView.tagCreateActive);
  EXPECT_TRUE(creating.tagsView.tagLoading);
  auto created = TagsRun<TagCreatedMsg>(create);
  ASSERT_TRUE(created);
  EXPECT_FALSE(created->Err);
  EXPECT_EQ(created->ID, "tag-new");
  EXPECT_EQ(created->Name, "quick smoke");
  // The text ends right after "color=" because a create from this screen sends a name and no
  // colour.
  EXPECT_TRUE(TagsCalled(world, "CreateTag name=quick smoke color="));

  auto [done, reload] = creating.Update(term::Msg(*created));
  // Loading stays on after the create has succeeded, since the reload is now under way; it ends
  // when the next TagListMsg arrives.
  EXPECT_TRUE(done.tagsView.tagLoading);
  ASSERT_TRUE(reload);
  EXPECT_TRUE(TagsRun<TagListMsg>(reload));
  // Holds because the line above has run the reload. Without that run the last recorded call would
  // still be the create.
  EXPECT_EQ(world.client.Calls().back(), "ListTags");
}

TEST(TagCreateTest, EmptyBlankAndCancelledNames) {
  FakeWorld world;
  hubModel typing = Press(TagsOnList(world, {}), "n").first;
  // An empty name closes the input and creates nothing.
  auto [closed, none] = Press(typing, "enter");
  EXPECT_FALSE(closed.tagsView.tagCreateActive);
  EXPECT_FALSE(closed.tagsView.tagLoading);
  EXPECT_FALSE(none);

  // Blanks are sent as typed.
  auto [blank, create] = Press(Type(typing, "  "), "enter");
  EXPECT_TRUE(blank.tagsView.tagLoading);
  RunCmd(create);
  // Three spaces stand between "name=" and "color=": the two that were typed and the one that
  // separates the fields. Trimming the name would leave only one.
  EXPECT_TRUE(TagsCalled(world, "CreateTag name=   color="));

  // esc closes the input; its text stays until the next "n".
  hubModel cancelled = Press(Type(typing, "wip"), "esc").first;
  EXPECT_FALSE(cancelled.tagsView.tagCreateActive);
  EXPECT_FALSE(cancelled.tagsView.tagNameInput.Focused());
  EXPECT_EQ(cancelled.tagsView.tagNameInput.Value(), "wip");
  EXPECT_EQ(Press(cancelled, "n").first.tagsView.tagNameInput.Value(), "");
}

// Enter closes the input before the service has answered, so a failure has to open it again, with
// focus and the typed name, or the user would have to type it anew.
TEST(TagCreateTest, AFailedCreateReopensTheInputOnTheTypedNameWithTheError) {
  FakeWorld world;
  world.client.tags().fail_create_tag = base::Error("Tag already exists");
  hubModel m = Type(Press(TagsOnList(world, TagsItems(2)), "n").first, "smoke");
  auto [creating, create] = Press(m, "enter");
  auto created = TagsRun<TagCreatedMsg>(create);
  ASSERT_TRUE(created);
  ASSERT_TRUE(created->Err);

  hubModel failed = creating.Update(term::Msg(*created)).first;
  EXPECT_FALSE(failed.tagsView.tagLoading);
  EXPECT_TRUE(failed.tagsView.tagCreateActive);
  EXPECT_TRUE(failed.tagsView.tagNameInput.Focused());
  EXPECT_EQ(failed.tagsView.tagNameInput.Value(), "smoke");
  std::string screen = TagsScreen(failed);
  EXPECT_NE(screen.find("failed to create tag: Tag already exists"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Tag name: > smoke"), std::string::npos) << screen;
  EXPECT_EQ(world.client.Calls().back(), "CreateTag name=smoke color=") << "no reload";

  // The retry clears the error.
  world.client.tags().fail_create_tag.reset();
  // The error goes as soon as enter is pressed, before the retry's command has run: only the model
  // is looked at here, and the command is dropped.
  EXPECT_EQ(Press(failed, "enter").first.tagsView.tagError, "");
}

// An error of two lines, wider than the window, is wrapped at its edge with
// every line two cells in: its cause at the end shows, never cut off.
TEST(TagCreateTest, AFailureWiderThanTheWindowIsWrappedWithItsCause) {
  FakeWorld world;
  world.client.tags().fail_create_tag = base::Error(
      "request failed: Post \"http://127.0.0.1:9/api/v1/tags\": the service is busy\n"
      "and the last words of the cause are here");
  hubModel m = Type(Press(TagsOnList(world, TagsItems(2)), "n").first, "smoke");
  // 44 cells is narrower than the error's first line, so the text has to wrap. The size is set
  // before enter, and the failed model is drawn at that width.
  m = m.Update(term::Msg(term::WindowSizeMsg{44, 40})).first;
  auto [creating, create] = Press(m, "enter");
  auto created = TagsRun<TagCreatedMsg>(create);
  ASSERT_TRUE(created);
  std::string screen = TagsScreen(creating.Update(term::Msg(*created)).first);
  std::string joined;
  bool in_error = false;
  // Collects the block of the error alone: it starts at the line with "failed to create tag" and
  // ends at the first blank line or at the input's own line. If the error is not drawn, joined
  // stays empty and the last check fails.
  for (std::string_view line : base::text::SplitLines(screen)) {
    if (line.find("failed to create tag") != std::string_view::npos) in_error = true;
    if (!in_error) continue;
    if (base::text::TrimSpace(line).empty() || line.find("Tag name:") != std::string_view::npos) {
      break;
    }
    // Exactly two cells of indent: two spaces, then something else. Reading the third character is
    // in range, because blank lines have already ended the loop and the check for two spaces comes
    // first.
    EXPECT_TRUE(line.starts_with("  ") && line[2] != ' ') << line << "\n" << screen;
    EXPECT_LE(platform::term::StringWidth(line), 44) << line << "\n" << screen;
    // The wrapped pieces are trimmed and joined by single spaces, so the search below does not
    // depend on where the lines were broken.
    joined += std::string(base::text::TrimSpace(line)) + " ";
  }
  // The error has a line break between "busy" and "and"; the screen shows it as a full stop and a
  // space, hence "busy. and". Finding the words on both sides proves that the second line of the
  // error was kept.
  EXPECT_NE(joined.find("the service is busy. and the last words of the cause are here"),
            std::string::npos)
      << screen;
}

// Cursor 1 marks "tag2", so the question must name that tag and the call must carry "id-2". The
// deletion ends in a reload, as a create does.
TEST(TagDeleteTest, TheQuestionDeletesTheMarkedTag) {
  FakeWorld world;
  hubModel m = TagsOnList(world, TagsItems(3));
  m.tagsView.tagCursor = 1;
  hubModel asking = Press(m, "d").first;
  EXPECT_NE(TagsScreen(asking).find("Delete tag \"tag2\"? (y/n)"), std::string::npos);
  // While the question is open it takes every key listed here without acting on it: the capital
  // "Y" is no consent, "q" does not quit, "j" does not move the cursor to another tag, and enter
  // does not confirm.
  for (std::string key : {"Y", "q", "j", "enter"}) {
    auto [same, cmd] = Press(asking, key);
    EXPECT_TRUE(same.tagsView.tagConfirmDelete) << key;
    EXPECT_EQ(same.tagsView.tagCursor, 1) << key;
    EXPECT_FALSE(cmd) << key;
  }
  EXPECT_FALSE(Press(asking, "n").first.tagsView.tagConfirmDelete);
  EXPECT_FALSE(Press(asking, "esc").first.tagsView.tagConfirmDelete);
  // The first esc answers only the question. Leaving for the dashboard takes another one, as the
  // browse keys show.
  EXPECT_EQ(Press(asking, "esc").first.currentView, viewTagList);

  auto [deleting, del] = Press(asking, "y");
  EXPECT_FALSE(deleting.tagsView.tagConfirmDelete);
  EXPECT_TRUE(deleting.tagsView.tagLoading);
  auto deleted = TagsRun<TagDeletedMsg>(del);
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(deleted->Err);
  EXPECT_TRUE(TagsCalled(world, "DeleteTag id-2"));
  auto [done, reload] = deleting.Update(term::Msg(*deleted));
  EXPECT_TRUE(done.tagsView.tagLoading);
  EXPECT_TRUE(TagsRun<TagListMsg>(reload));
}

TEST(TagDeleteTest, AFailedDeleteShowsItsErrorAndKeepsTheList) {
  FakeWorld world;
  world.client.tags().fail_delete_tag = base::Error("Tag not found");
  hubModel asking = Press(TagsOnList(world, TagsItems(2)), "d").first;
  auto [deleting, del] = Press(asking, "y");
  // The command's message is passed on as it is, without being unpacked. at(0) throws if the
  // command gave none, so an empty result fails the test instead of reading past the end.
  auto [failed, none] = deleting.Update(RunCmd(del).at(0));
  EXPECT_FALSE(failed.tagsView.tagLoading);
  EXPECT_FALSE(none) << "no reload";
  EXPECT_EQ(failed.tagsView.tagItems.size(), 2u);
  std::string screen = TagsScreen(failed);
  EXPECT_NE(screen.find("failed to delete tag: Tag not found"), std::string::npos) << screen;
  EXPECT_NE(screen.find("tag1"), std::string::npos);
}

// Three rows with the cursor on 2 become two rows, numbered 0 and 1, and the cursor is not pulled
// back. No row is marked, so there is no tag to act on until the user moves up.
TEST(TagDeleteTest, AfterTheLastRowIsDeletedTheCursorStaysPastTheEnd) {
  FakeWorld world;
  hubModel m = TagsOnList(world, TagsItems(3));
  m.tagsView.tagCursor = 2;
  // The reload after the deletion holds one tag less; the cursor stays.
  m = m.Update(term::Msg(TagListMsg{TagsItems(2), std::nullopt})).first;
  EXPECT_EQ(m.tagsView.tagCursor, 2);
  EXPECT_EQ(TagsScreen(m).find("▸"), std::string::npos);
  hubModel asking = Press(m, "d").first;
  // The list is not empty, so "d" does set the flag, but with no tag under the cursor no question
  // is drawn. "y" then clears the flag and gives no command, so nothing is deleted.
  EXPECT_TRUE(asking.tagsView.tagConfirmDelete);
  std::string screen = TagsScreen(asking);
  EXPECT_EQ(screen.find("Delete tag"), std::string::npos);
  EXPECT_NE(screen.find("tag2"), std::string::npos) << "the list stays on screen";
  auto [closed, none] = Press(asking, "y");
  EXPECT_FALSE(closed.tagsView.tagConfirmDelete);
  EXPECT_FALSE(none);
  hubModel back = Press(m, "k").first;
  // One step up from 2 lands on 1, the last of the two rows, and the mark is back on "tag2".
  EXPECT_EQ(back.tagsView.tagCursor, 1);
  EXPECT_NE(TagsScreen(back).find("▸ ● tag2"), std::string::npos) << TagsScreen(back);
}

// Pins the exact spacing of a row, the cut of long descriptions and the part of a long list that
// is drawn. The sizes of the sample texts matter, so they are asserted before use.
TEST(TagListDrawingTest, RowsWindowAndTexts) {
  FakeWorld world;
  std::vector<TagItem> items = {
      TagItem{.ID = "a", .Name = "smoke", .Color = "#22C55E", .TestCount = 1},
      TagItem{.ID = "b",
              .Name = "a-tag-name-of-thirty-characters",
              .Description = "exactly twenty-four byte"},
      TagItem{
          .ID = "c", .Name = "long", .Description = "twenty-five bytes of text", .TestCount = 7},
  };
  ASSERT_EQ(items[1].Name.size(), 31u);
  // Dropping the final "s" takes the name from 31 characters to 30, which the row below still
  // shows in full.
  items[1].Name.pop_back();
  ASSERT_EQ(items[1].Description.size(), 24u);
  ASSERT_EQ(items[2].Description.size(), 25u);
  hubModel m = TagsOnList(world, items);
  std::string screen = TagsScreen(m);
  EXPECT_NE(screen.find("TAMSO  Tags"), std::string::npos) << screen;
  // The count is always written with "tests", even for 1. Short names are padded so that the
  // counts of "smoke" and "long" start in the same column; the thirty-character name pushes its
  // own count to the right.
  EXPECT_NE(screen.find("  ▸ ● smoke               1 tests\n"), std::string::npos) << screen;
  EXPECT_NE(
      screen.find("    ● a-tag-name-of-thirty-character  0 tests  exactly twenty-four byte\n"),
      std::string::npos)
      << screen;
  // A description of 24 bytes is shown whole, as in the row above. This one has 25, so its first
  // 23 bytes are kept and "…" follows, which drops the final "xt".
  EXPECT_NE(screen.find("    ● long                7 tests  twenty-five bytes of te…\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("n create  d delete  esc back  q quit"), std::string::npos) << screen;
  // A character across the 23rd byte is left out whole.
  hubModel accented = TagsOnList(
      world, {TagItem{.ID = "d", .Name = "fr", .Description = "abcdefghijklmnopqrstuvéxyz"}});
  // The letters a to v fill 22 bytes and "é" takes the next two, so a cut after 23 bytes would
  // split it and leave broken UTF-8. The text stops after "v" instead.
  EXPECT_NE(TagsScreen(accented).find("0 tests  abcdefghijklmnopqrstuv…\n"), std::string::npos)
      << TagsScreen(accented);
  // A coloured dot takes the tag's colour; one without is dim.
  EXPECT_NE(m.View().find("●"), std::string::npos);

  struct Case {
    int64_t cursor;
    int first;
    int last;
  };
  // Fifteen rows of twenty are drawn, with the cursor's row in the middle where the list allows
  // it. Cursor 10 is tag11, with seven rows on each side: tag4 to tag18. Near the ends the window
  // stops at the list's edge, giving tag1 to tag15 and tag6 to tag20.
  for (const Case& c : std::vector<Case>{{19, 6, 20}, {0, 1, 15}, {10, 4, 18}}) {
    hubModel many = TagsOnList(world, TagsItems(20));
    many.tagsView.tagCursor = c.cursor;
    std::string rows = TagsScreen(many);
    for (int i = 1; i <= 20; ++i) {
      // The space after the number keeps "tag1" from matching "tag10" to "tag19", which would make
      // a hidden row look shown.
      bool shown = rows.find(" tag" + std::to_string(i) + " ") != std::string::npos;
      EXPECT_EQ(shown, i >= c.first && i <= c.last) << "cursor " << c.cursor << " row " << i;
    }
  }
}

// The rows come from the organisation's list, and the test's own tags only decide the ticks. Both
// keys are tried on the same model, so each opens a fresh picker.
TEST(TagPickerTest, TOpensThePickerAndItsLoadTicksTheTestsTagsByExactName) {
  FakeWorld world;
  world.client.tags().tags = {TagsServiceTag("t1", "smoke", "#FF0000"),
                              TagsServiceTag("t2", "Nightly"), TagsServiceTag("t3", "login")};
  world.client.tags().test_tags[kTagsTestID] = {TagsServiceTag("t1", "smoke"),
                                                TagsServiceTag("x", "nightly")};
  hubModel m = TagsOnDetail(world);
  for (std::string key : {"t", "7"}) {
    auto [open, load] = Press(m, key);
    EXPECT_TRUE(open.tagsView.tagPickerActive) << key;
    EXPECT_TRUE(open.tagsView.tagPickerLoading) << key;
    EXPECT_EQ(open.testScreens.testSyncResult, "") << key;
    EXPECT_NE(TagsScreen(open).find("Manage tags for: login"), std::string::npos) << key;
    EXPECT_NE(TagsScreen(open).find("Loading..."), std::string::npos) << key;
    auto data = TagsRun<tagPickerDataMsg>(load);
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->Err);
    EXPECT_EQ(data->TestID, kTagsTestID);
    // Three rows for three listed tags: the test's "nightly" matches none of them exactly and adds
    // no row of its own.
    ASSERT_EQ(data->Items.size(), 3u);
    EXPECT_EQ(data->Items[0].Name, "smoke");
    // The test's copy of "smoke" has no colour in the fake, so this value can only have come from
    // the organisation's list.
    EXPECT_EQ(data->Items[0].Color, "#FF0000");
    EXPECT_TRUE(data->Items[0].Selected);
    EXPECT_FALSE(data->Items[1].Selected) << "a name differing in case is not the same tag";
    EXPECT_FALSE(data->Items[2].Selected);
  }
  auto calls = world.client.Calls();
  ASSERT_GE(calls.size(), 2u);
  // The full list is asked for first and the test's tags second, and these are the last two calls
  // of the second round of the loop.
  EXPECT_EQ(calls[calls.size() - 2], "ListTags");
  EXPECT_EQ(calls.back(), std::string("GetTestTags ") + kTagsTestID);

  // Without a detail nothing opens.
  hubModel blank = m;
  blank.testScreens.selectedTestDetail.reset();
  auto [closed, none] = Press(blank, "t");
  EXPECT_FALSE(closed.tagsView.tagPickerActive);
  EXPECT_FALSE(none);
}

TEST(TagPickerTest, KeysToggleMoveCancelAndSave) {
  FakeWorld world;
  hubModel m =
      TagsPickerWith(world, {{"smoke", "", true}, {"nightly", "", false}, {"ui", "", false}});
  EXPECT_EQ(m.tagsView.tagPickerCursor, 0);
  EXPECT_FALSE(m.tagsView.tagPickerLoading);
  std::string screen = TagsScreen(m);
  EXPECT_NE(screen.find("  ▸ [✓] smoke\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("    [ ] nightly\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("space toggle  enter confirm  esc cancel"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("ACTIONS"), std::string::npos) << "the overlay replaces the menu";

  EXPECT_EQ(Press(m, "k").first.tagsView.tagPickerCursor, 0);
  hubModel last = m;
  last.tagsView.tagPickerCursor = 2;
  EXPECT_EQ(Press(last, "j").first.tagsView.tagPickerCursor, 2);
  // The picker takes these keys for itself: "q" does not quit and the others do nothing on the
  // detail behind it. Only ctrl+c still ends the program from here.
  for (std::string key : {"q", "x", "1"}) {
    auto [same, cmd] = Press(m, key);
    EXPECT_FALSE(cmd) << key;
    EXPECT_TRUE(same.tagsView.tagPickerActive) << key;
    EXPECT_EQ(same.currentView, viewTestDetail) << key;
  }
  EXPECT_TRUE(IsQuit(Press(m, "ctrl+c").second));

  // Untick smoke, tick ui: the names go in list order.
  hubModel ticked =
      Press(Press(Press(Press(m, "space").first, "down").first, "j").first, "space").first;
  EXPECT_FALSE(ticked.tagsView.tagPickerItems[0].Selected);
  EXPECT_TRUE(ticked.tagsView.tagPickerItems[2].Selected);
  // Starts on row 2, goes up to tick "nightly" on row 1, then moves to row 0. "ui" was ticked
  // first yet is sent last, and the cursor's final place has no effect on what is saved.
  ticked = Press(Press(Press(ticked, "k").first, "space").first, "up").first;
  auto [saving, save] = Press(ticked, "enter");
  // The picker closes at once, but its loading flag stays on until the answer to the save arrives.
  EXPECT_FALSE(saving.tagsView.tagPickerActive);
  EXPECT_TRUE(saving.tagsView.tagPickerLoading);
  auto synced = TagsRun<TagsSyncedMsg>(save);
  ASSERT_TRUE(synced);
  EXPECT_FALSE(synced->Err);
  EXPECT_EQ(world.client.Calls().back(),
            std::string("SyncTestTags ") + kTagsTestID + " [nightly,ui]");

  // esc closes and saves nothing.
  size_t before = world.client.Calls().size();
  // Goes back to the model from before enter, which the save did not change, so the picker is
  // still open here with its ticks.
  auto [cancelled, none] = Press(ticked, "esc");
  EXPECT_FALSE(cancelled.tagsView.tagPickerActive);
  EXPECT_TRUE(cancelled.tagsView.tagPickerItems.empty());
  EXPECT_FALSE(none);
  EXPECT_EQ(world.client.Calls().size(), before);
  EXPECT_NE(TagsScreen(cancelled).find("ACTIONS"), std::string::npos);
}

// A selection with no ticks is sent as null and not as an empty list; the fake records it as
// "<null>". That holds both when there are no tags at all and when the last tick was taken away.
TEST(TagPickerTest, NothingTickedSavesANullListAndNoTagsSaysSo) {
  FakeWorld world;
  hubModel none = TagsPickerWith(world, {});
  EXPECT_NE(TagsScreen(none).find("No tags available. Create tags first."), std::string::npos);
  EXPECT_FALSE(Press(none, "space").second);
  auto [saving, save] = Press(none, "enter");
  RunCmd(save);
  EXPECT_EQ(world.client.Calls().back(), std::string("SyncTestTags ") + kTagsTestID + " <null>");

  hubModel unticked = TagsPickerWith(world, {{"smoke", "", true}});
  RunCmd(Press(Press(unticked, "space").first, "enter").second);
  EXPECT_EQ(world.client.Calls().back(), std::string("SyncTestTags ") + kTagsTestID + " <null>");
}

TEST(TagPickerTest, ASavedSelectionReloadsTheDetail) {
  FakeWorld world;
  // The save command is dropped and its success is delivered by hand below, so this test covers
  // only what follows a saved selection.
  hubModel saving = Press(TagsPickerWith(world, {{"smoke", "", true}}), "enter").first;
  auto [done, reload] = saving.Update(term::Msg(TagsSyncedMsg{std::nullopt, kTagsTestID}));
  EXPECT_FALSE(done.tagsView.tagPickerActive);
  EXPECT_FALSE(done.tagsView.tagPickerLoading);
  EXPECT_TRUE(done.testScreens.testDetailLoading);
  auto detail = TagsRun<TestDetailMsg>(reload);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->Detail->ID, kTagsTestID);
  EXPECT_EQ(detail->Detail->Name, "login");
  // The reload fetches the test's tags as well as its detail, which is how the new selection gets
  // back onto the screen.
  EXPECT_TRUE(TagsCalled(world, std::string("GetTestTags ") + kTagsTestID));
}

TEST(TagPickerTest, FailuresAreShownAndNeverLookSaved) {
  FakeWorld world;
  // A failed load: the error, no rows, and enter saves nothing.
  for (bool list_fails : {true, false}) {
    // Both failures are cleared in each round because the world is shared. Otherwise the second
    // round would still have the list failing and would never test a failure of the test's own
    // tags alone.
    world.client.tags().fail_tags.reset();
    world.client.tags().fail_test_tags.reset();
    (list_fails ? world.client.tags().fail_tags : world.client.tags().fail_test_tags) =
        base::Error("boom");
    auto [open, load] = Press(TagsOnDetail(world), "t");
    auto data = TagsRun<tagPickerDataMsg>(load);
    ASSERT_TRUE(data);
    ASSERT_TRUE(data->Err);
    EXPECT_TRUE(data->Items.empty());
    hubModel failed = open.Update(term::Msg(*data)).first;
    EXPECT_TRUE(failed.tagsView.tagPickerActive);
    EXPECT_FALSE(failed.tagsView.tagPickerLoading);
    std::string screen = TagsScreen(failed);
    EXPECT_NE(screen.find("failed to load tags: boom"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("No tags available"), std::string::npos) << screen;
    size_t before = world.client.Calls().size();
    auto [same, none] = Press(failed, "enter");
    EXPECT_FALSE(none) << "an unknown selection would replace the test's tags";
    EXPECT_TRUE(same.tagsView.tagPickerActive);
    EXPECT_EQ(world.client.Calls().size(), before);
  }
  // The loop leaves its last failure set, so it is cleared before the cases that need no load
  // error.
  world.client.tags().fail_tags.reset();
  world.client.tags().fail_test_tags.reset();

  // Enter while the rows are still loading saves nothing either.
  auto [loading, load] = Press(TagsOnDetail(world), "t");
  EXPECT_FALSE(Press(loading, "enter").second);

  // A failed save keeps the picker open with the user's ticks and the error.
  world.client.tags().fail_sync_tags = base::Error("Test not found");
  // "smoke" is ticked here by the key and "ui" came ticked, so the selection is both. The same two
  // must survive the failed save and be sent by the retry.
  hubModel picker =
      Press(TagsPickerWith(world, {{"smoke", "", false}, {"ui", "", true}}), "space").first;
  auto [saving, save] = Press(picker, "enter");
  auto [failed, none] = saving.Update(RunCmd(save).at(0));
  EXPECT_FALSE(none) << "the detail is not reloaded";
  EXPECT_TRUE(failed.tagsView.tagPickerActive);
  EXPECT_FALSE(failed.tagsView.tagPickerLoading);
  EXPECT_FALSE(failed.testScreens.testDetailLoading);
  std::string screen = TagsScreen(failed);
  EXPECT_NE(screen.find("failed to save tags: Test not found"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[✓] smoke"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[✓] ui"), std::string::npos) << screen;
  // The retry sends the same selection.
  world.client.tags().fail_sync_tags.reset();
  RunCmd(Press(failed, "enter").second);
  EXPECT_EQ(world.client.Calls().back(),
            std::string("SyncTestTags ") + kTagsTestID + " [smoke,ui]");
}

TEST(TagPickerTest, LateResultsChangeNothingOnScreen) {
  FakeWorld world;
  world.client.tags().tags = {TagsServiceTag("t1", "smoke")};
  world.client.tags().test_tags[kTagsTestID] = {};
  auto [open, load] = Press(TagsOnDetail(world), "t");
  // The answer is fetched now and delivered later, to two different models, so one result serves
  // both late arrivals.
  term::Msg data = RunCmd(load).at(0);
  // esc while loading closes at once; the rows that arrive later are dropped.
  hubModel closed = Press(open, "esc").first;
  EXPECT_FALSE(closed.tagsView.tagPickerActive);
  hubModel after = closed.Update(data).first;
  EXPECT_FALSE(after.tagsView.tagPickerActive);
  EXPECT_TRUE(after.tagsView.tagPickerItems.empty());
  EXPECT_NE(TagsScreen(after).find("ACTIONS"), std::string::npos);

  // Rows loaded for another test are dropped.
  hubModel other = open;
  // The answer carries the first test's ID and no longer matches the picker's. Loading stays on,
  // since the rows this picker waits for have not come.
  other.tagsView.tagPickerTestID = "another-test";
  hubModel kept = other.Update(data).first;
  EXPECT_TRUE(kept.tagsView.tagPickerLoading);
  EXPECT_TRUE(kept.tagsView.tagPickerItems.empty());

  // A save that ends after the user left the test reloads nothing.
  hubModel saving = Press(TagsPickerWith(world, {{"smoke", "", true}}), "enter").first;
  // Enter has already closed the picker, so this esc leaves the detail for the test list while the
  // save is still under way.
  hubModel left = Press(saving, "esc").first;
  EXPECT_EQ(left.currentView, viewTestList);
  // The late answer is a failure, the harder case: on the detail it would reopen the picker with
  // its error. Here it may only end the loading flag.
  auto [done, none] = left.Update(term::Msg(TagsSyncedMsg{base::Error("late"), kTagsTestID}));
  EXPECT_FALSE(none);
  EXPECT_FALSE(done.tagsView.tagPickerActive);
  EXPECT_FALSE(done.tagsView.tagPickerLoading);
}

TEST(AllRunsTest, TheLoadIsMarkedDoneAlsoOnErrorAndKeepsTheRunsItHad) {
  FakeWorld world;
  hubModel m = SignedIn(world);
  RecentRun run{.TestID = "t1", .TestName = "login", .Status = "passed", .TaskID = "task-1"};
  hubModel loaded = m.Update(term::Msg(AllRunsMsg{{run}, std::nullopt})).first;
  EXPECT_TRUE(loaded.allRunsView.allRunsLoaded);
  ASSERT_EQ(loaded.allRunsView.allRuns.size(), 1u);
  EXPECT_EQ(loaded.allRunsView.allRuns[0].TaskID, "task-1");

  // A failed load still counts as loaded, and the run from the earlier answer stays in place of
  // the message's empty list.
  hubModel failed = loaded.Update(term::Msg(AllRunsMsg{{}, base::Error("boom")})).first;
  EXPECT_TRUE(failed.allRunsView.allRunsLoaded);
  EXPECT_EQ(failed.allRunsView.allRuns.size(), 1u);
  // The same failure on m, which never received any runs, leaves its list empty.
  EXPECT_TRUE(
      m.Update(term::Msg(AllRunsMsg{{}, base::Error("boom")})).first.allRunsView.allRuns.empty());
}

TEST(TestItemIndexByIDTest, FindsTheFirstTestWithTheID) {
  std::vector<TestItem> tests(3);
  tests[0].ID = "a";
  tests[1].ID = "b";
  tests[2].ID = "b";
  // Two tests share the ID "b", at 1 and 2, and the lower index wins. An unknown ID and an empty
  // list both give -1, so the result must be checked before it is used as an index.
  EXPECT_EQ(testItemIndexByID(tests, "a"), 0);
  EXPECT_EQ(testItemIndexByID(tests, "b"), 1);
  EXPECT_EQ(testItemIndexByID(tests, "c"), -1);
  EXPECT_EQ(testItemIndexByID({}, "a"), -1);
}

}  // namespace
}  // namespace tamso::tui
