// The test detail screen at model level: its keys and actions, the results
// of its commands, its drawing, and the rename overlay with its command run
// against a real project.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/term/width.h"
#include "support/temp_dirs.h"
#include "support/unfaked_services.h"
#include "sync/sync.h"
#include "tui/execution.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// Sends keys through Press and messages through Update, then checks the model that comes back, the
// text it draws and the messages its command yields under RunCmd. Update leaves the model it is
// called on unchanged, so one starting state from OnDetail can feed several branches. A command's
// message changes the screen once it is passed to Update, and many checks are about that gap: what
// shows while an action is on its way and what its result clears. The rename and sync tests point
// the fake world's cwd at a temporary worktree, so the files on disk and the recorded client calls
// can both be checked.
constexpr char kDetailTestID[] = "c1b2c3d4-0000-4000-8000-000000000001";

// The pointee is const because the model shares it, so a test that needs other values copies it
// into a TestDetail of its own. The ID is the same for whatever name is passed, which lets a
// second sample count as newer data for the same test.
std::shared_ptr<const TestDetail> SampleDetail(std::string name = "login") {
  auto d = std::make_shared<TestDetail>();
  d->ID = kDetailTestID;
  d->Name = std::move(name);
  d->Platform = "ios";
  d->SyncStatus = "synced";
  d->SyncVersion = "v3";
  return d;
}

// Sets the open test's ID and its loaded detail separately, since the screen uses them for
// different things: results are matched against openTestID, while deleting needs the detail
// itself. No fetch runs, so no test is marked busy at the start.
hubModel OnDetail(const FakeWorld& world) {
  hubModel m = SignedIn(world);
  m.currentView = viewTestDetail;
  m.testScreens.openTestID = kDetailTestID;
  m.testScreens.selectedTestDetail = SampleDetail();
  return m;
}

// Styling codes are stripped so that a search can match text that runs across differently coloured
// parts of a row.
std::string DetailScreen(const hubModel& m) {
  return platform::term::StripAnsi(m.View());
}

// Puts up the delete prompt, the result panel and the rename overlay in turn and shows that each
// one takes a key before the screen's own actions see it.
TEST(TestDetailKeysTest, TheOverlaysPromptAndResultTakeKeysFirst) {
  FakeWorld world;
  world.client.tests();
  hubModel m = OnDetail(world);

  hubModel asking = Press(m, "x").first;
  EXPECT_TRUE(asking.testScreens.testDetailConfirmDelete);
  // The prompt tells upper from lower case: "Y" does not delete and "N" does not cancel, although
  // "N" does go back in the rename confirmation. "q" does not quit while the question is open.
  for (std::string key : {"Y", "N", "q", "j"}) {
    auto [same, cmd] = Press(asking, key);
    EXPECT_TRUE(same.testScreens.testDetailConfirmDelete) << key;
    EXPECT_FALSE(IsQuit(cmd)) << key;
  }
  EXPECT_FALSE(Press(asking, "esc").first.testScreens.testDetailConfirmDelete);
  // Answering closes the prompt at once, but the screen stays until the service has replied. The
  // switch to the list comes with TestDeletedMsg, so that message is fed to the model that asked.
  auto [deleting, del] = Press(asking, "y");
  EXPECT_FALSE(deleting.testScreens.testDetailConfirmDelete);
  auto msgs = RunCmd(del);
  ASSERT_NE(Find<TestDeletedMsg>(msgs), nullptr);
  EXPECT_EQ(world.client.Calls().back(), std::string("DeleteTest ") + kDetailTestID);
  hubModel gone = deleting.Update(msgs.front()).first;
  EXPECT_EQ(gone.currentView, viewTestList);
  EXPECT_FALSE(gone.testScreens.selectedTestDetail);

  // The cursor is on row 0 here, so an enter that got past the panel would start a run and change
  // the view. Staying on the detail shows that the key was used up by the dismissal, while "q"
  // still quits.
  hubModel result = m;
  result.testScreens.testSyncResult = "Pushed login → v4";
  hubModel dismissed = Press(result, "enter").first;
  EXPECT_EQ(dismissed.testScreens.testSyncResult, "");
  EXPECT_EQ(dismissed.currentView, viewTestDetail) << "enter only dismissed";
  EXPECT_TRUE(IsQuit(Press(result, "q").second));

  // The rename overlay takes "q" as typing.
  hubModel renaming = Press(m, "n").first;
  // The input opens holding the shown name with typing going to its end, so "login" becomes
  // "loginq".
  ASSERT_TRUE(renaming.testScreens.testRenameActive);
  EXPECT_EQ(renaming.testScreens.testRenameInput.Value(), "login");
  auto [typed, cmd] = Press(renaming, "q");
  EXPECT_FALSE(IsQuit(cmd));
  EXPECT_EQ(typed.testScreens.testRenameInput.Value(), "loginq");
}

// There are nine actions at cursor positions 0 to 8. A digit picks the position one below it, and
// a letter moves the cursor to its action as well as running it.
TEST(TestDetailKeysTest, NumbersLettersAndTheCursorRunActions) {
  FakeWorld world;
  hubModel m = OnDetail(world);
  EXPECT_EQ(Press(m, "k").first.testScreens.testDetailCursor, 0);
  // Position 8 is the last row, drawn as [9], so moving down from it stays there instead of
  // wrapping to the top.
  hubModel bottom = m;
  bottom.testScreens.testDetailCursor = 8;
  EXPECT_EQ(Press(bottom, "j").first.testScreens.testDetailCursor, 8);
  EXPECT_EQ(Press(m, "down").first.testScreens.testDetailCursor, 1);

  // "2" selects position 1 and runs it in one step. The address is opened while the key is
  // handled, so no command comes back and world.opened can be read straight away.
  auto [opened, none] = Press(m, "2");
  EXPECT_EQ(opened.testScreens.testDetailCursor, 1);
  EXPECT_FALSE(none);
  EXPECT_EQ(*world.opened,
            (std::vector<std::string>{std::string("https://app.invalid/tests/") + kDetailTestID}));

  auto [pushing, push] = Press(m, "p");
  // "p" leaves the cursor on position 3, the same row that the digit 4 would choose.
  EXPECT_EQ(pushing.testScreens.testDetailCursor, 3);
  EXPECT_TRUE(pushing.testScreens.testDetailLoading);
  ASSERT_TRUE(push);
  EXPECT_NE(DetailScreen(pushing).find("Working..."), std::string::npos);
  // A second push or a pull of the same test while one runs is refused.
  auto [busy, nothing] = Press(pushing, "l");
  EXPECT_FALSE(nothing);
  // The refusal is told through the result text, the same field that carries the outcome of a
  // finished action.
  EXPECT_NE(busy.testScreens.testSyncResult.find("Busy:"), std::string::npos);
  // A diff writes nothing and may run beside it.
  EXPECT_TRUE(Press(pushing, "d").second);

  // The run action opens the run monitor on the open test.
  hubModel run = Press(m, "1").first;
  EXPECT_EQ(run.currentView, viewExecution);
  // Stops the test here if there is no run monitor, because the next line dereferences it.
  ASSERT_TRUE(run.executionModel);
  EXPECT_EQ(run.executionModel->testID, m.testScreens.selectedTestDetail->ID);
  // Digits count from 1, so "0" would mean position -1. It has to be ignored, not turned into an
  // index.
  EXPECT_EQ(Press(m, "0").first.testScreens.testDetailCursor, 0);

  // Enter runs the row under the cursor, so at position 8 it opens the rename overlay just as "n"
  // does.
  hubModel enter = m;
  enter.testScreens.testDetailCursor = 8;
  EXPECT_TRUE(Press(enter, "enter").first.testScreens.testRenameActive);

  // Leaving drops the loaded detail too, so the next test opened cannot be drawn with this one's
  // data before its own arrives.
  hubModel back = Press(m, "esc").first;
  EXPECT_EQ(back.currentView, viewTestList);
  EXPECT_FALSE(back.testScreens.selectedTestDetail);
  EXPECT_TRUE(IsQuit(Press(m, "q").second));
}

// openTestID is still set here, so the ID alone is not enough to delete. Without a loaded detail
// "y" closes the prompt and yields no command.
TEST(TestDetailKeysTest, DeletingBeforeTheDetailArrivedDeletesNothing) {
  FakeWorld world;
  hubModel m = OnDetail(world);
  m.testScreens.selectedTestDetail.reset();
  EXPECT_NE(DetailScreen(m).find("Loading test detail..."), std::string::npos);
  hubModel asking = Press(m, "x").first;
  auto [closed, cmd] = Press(asking, "y");
  EXPECT_FALSE(closed.testScreens.testDetailConfirmDelete);
  EXPECT_FALSE(cmd);
}

TEST(TestDetailMessagesTest, ResultsUpdateTheScreenAndRefresh) {
  FakeWorld world;
  hubModel m = OnDetail(world);
  // Sets up the state of an action on its way: the working mark is on and the test is in
  // busyTests. A result has to undo both.
  m.testScreens.testDetailLoading = true;
  m.testScreens.busyTests.insert(kDetailTestID);

  hubModel pushed = m.Update(term::Msg(TestSyncActionMsg{"push", kDetailTestID, "Pushed login → v4",
                                                         std::nullopt}))
                        .first;
  EXPECT_FALSE(pushed.testScreens.testDetailLoading);
  EXPECT_EQ(pushed.testScreens.testSyncResult, "Pushed login → v4");
  EXPECT_TRUE(pushed.testScreens.busyTests.empty());
  // Starts again from the busy m, not from pushed. This pull carries an error, yet the detail and
  // the list are still reloaded.
  auto [_, refresh] = m.Update(
      term::Msg(TestSyncActionMsg{"pull", kDetailTestID, "", base::Error("conflict detected")}));
  auto msgs = RunCmd(refresh);
  EXPECT_NE(Find<TestDetailMsg>(msgs), nullptr);
  EXPECT_NE(Find<TestListMsg>(msgs), nullptr) << "a pull reloads the list";
  // A diff changes neither the files nor the service, so the rows of the list cannot have gone
  // stale and only the detail is fetched again.
  auto diff = RunCmd(m.Update(term::Msg(TestSyncActionMsg{"diff", kDetailTestID,
                                                          "No differences found", std::nullopt}))
                         .second);
  EXPECT_NE(Find<TestDetailMsg>(diff), nullptr);
  EXPECT_EQ(Find<TestListMsg>(diff), nullptr) << "a diff reloads only the detail";
  // The same failed pull as above, this time for what it leaves on the model: the error text gets
  // the prefix "Error: " and is drawn under the RESULT heading.
  hubModel failed = m.Update(term::Msg(TestSyncActionMsg{"pull", kDetailTestID, "",
                                                         base::Error("conflict detected")}))
                        .first;
  EXPECT_EQ(failed.testScreens.testSyncResult, "Error: conflict detected");
  std::string screen = DetailScreen(failed);
  EXPECT_NE(screen.find("  RESULT\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Error: conflict detected\n\n  press any key to dismiss"),
            std::string::npos)
      << screen;

  // Results for a test the user has left are not shown on another.
  hubModel elsewhere = m;
  // Only the open ID changes; the busy mark for the first test stays. This is a user who moved to
  // another test while the push was running.
  elsewhere.testScreens.openTestID = "another";
  auto [left, list_only] = elsewhere.Update(
      term::Msg(TestSyncActionMsg{"push", kDetailTestID, "Pushed login → v4", std::nullopt}));
  EXPECT_EQ(left.testScreens.testSyncResult, "");
  // The mark must go even though the result is not shown. If it stayed, later pushes and pulls of
  // that test would be refused as busy.
  EXPECT_TRUE(left.testScreens.busyTests.empty());
  auto reloaded = RunCmd(list_only);
  // The push may have changed the test's row, so the list is reloaded, but the detail now on
  // screen belongs to another test and is left alone.
  EXPECT_NE(Find<TestListMsg>(reloaded), nullptr);
  EXPECT_EQ(Find<TestDetailMsg>(reloaded), nullptr);
  // The open overlay now belongs to "another". ForID names the first test, so its failure must not
  // appear as this overlay's error.
  elsewhere.testScreens.testRenameActive = true;
  hubModel untouched =
      elsewhere
          .Update(term::Msg(TestRenamedMsg{.Err = base::Error("refused"), .ForID = kDetailTestID}))
          .first;
  EXPECT_EQ(untouched.testScreens.testRenameError, "");

  // A detail of a test the user has left is dropped.
  auto late = std::make_shared<TestDetail>(*SampleDetail("other"));
  // The name and the ID both differ from the open test. The ID decides, as the next message has a
  // new name under the open ID and is accepted.
  late->ID = "another";
  hubModel kept = m.Update(term::Msg(TestDetailMsg{late, std::nullopt})).first;
  EXPECT_EQ(kept.testScreens.selectedTestDetail->Name, "login");
  // An accepted detail replaces the old one and also ends the loading state that m started with.
  hubModel fresh = m.Update(term::Msg(TestDetailMsg{SampleDetail("fresh"), std::nullopt})).first;
  EXPECT_EQ(fresh.testScreens.selectedTestDetail->Name, "fresh");
  EXPECT_FALSE(fresh.testScreens.testDetailLoading);
}

// A pull or push that failed (a pull whose answer held no steps wrote
// nothing) is the detail's sync row, whatever a check of the files reads
// after it, until one succeeds; a conflict is left to the status it reads.
TEST(TestDetailMessagesTest, AFailedPullOrPushIsTheSyncRow) {
  FakeWorld world;
  hubModel m = OnDetail(world);
  // The detail says "synced" throughout this test, so whatever failure text the row shows must
  // come from the remembered result and not from the detail.
  auto detail = std::make_shared<TestDetail>(*SampleDetail());
  detail->SyncStatus = "synced";
  detail->SyncVersion = "v0";
  m.testScreens.selectedTestDetail = detail;
  hubModel failed =
      m.Update(term::Msg(TestSyncActionMsg{
                   "pull", kDetailTestID, "",
                   base::Error("the service sent no steps for this test, so nothing was written")}))
          .first;
  // Delivers the reload that follows a failed pull. It still reads "synced", which must not
  // replace the failure in the row.
  failed = failed.Update(term::Msg(TestDetailMsg{detail, std::nullopt})).first;
  // Emptying the result text stands for dismissing the panel, so the failure found on the screen
  // next comes from the sync row and not from the panel.
  failed.testScreens.testSyncResult.clear();
  std::string screen = DetailScreen(failed);
  EXPECT_NE(screen.find("✗ pull failed: the service sent no steps for this test"),
            std::string::npos)
      << screen;
  // Searches the whole screen, so the old status may not linger beside the failure either.
  EXPECT_EQ(screen.find("synced"), std::string::npos) << screen;

  // A pull that succeeds forgets the failure. No new detail is delivered here, so the row goes
  // back to the "synced" that the model already held.
  hubModel pulled =
      failed.Update(term::Msg(TestSyncActionMsg{"pull", kDetailTestID, "Pulled login → v1", {}}))
          .first;
  pulled.testScreens.testSyncResult.clear();
  EXPECT_NE(DetailScreen(pulled).find("✓ synced"), std::string::npos) << DetailScreen(pulled);

  // The message still carries an error; the Conflict flag is the one thing that keeps it out of
  // the row. It is sent to m, which has no earlier failure that could hide the difference.
  TestSyncActionMsg conflict{"push", kDetailTestID, "", base::Error("conflict detected")};
  conflict.Conflict = true;
  hubModel refused = m.Update(term::Msg(conflict)).first;
  refused.testScreens.testSyncResult.clear();
  EXPECT_NE(DetailScreen(refused).find("✓ synced"), std::string::npos) << DetailScreen(refused);
}

// Runs the fetch command against filled fakes and then draws what it returned, so the fields and
// their place on the screen are checked together.
TEST(TestDetailFetchTest, TheNewestRunAndTagsFillTheDetail) {
  FakeWorld world;
  world.client.runs().history[kDetailTestID] = OneRun("run-1", "passed", "2027-01-15T07:55:00Z");
  world.client.tags().test_tags[kDetailTestID] = {{"t1", "Smoke", "#22C55E", "", 0}};
  // The world's cwd was not set to a project, so there is no local file to compare with. The sync
  // status is then "unknown" with an empty version, while the run and the tags are still filled
  // in.
  auto msgs =
      RunCmd(fetchTestDetailCmd(world.Services(), world.client, kDetailTestID, "login", "ios"));
  const TestDetailMsg* got = Find<TestDetailMsg>(msgs);
  ASSERT_NE(got, nullptr);
  ASSERT_TRUE(got->Detail);
  const TestDetail& d = *got->Detail;
  EXPECT_EQ(d.LastRunStatus, "passed");
  EXPECT_EQ(d.LastRunTaskID, "run-1");
  EXPECT_EQ(d.LastRunDuration, "12s");
  EXPECT_FALSE(d.LastRunTime.IsZero());
  ASSERT_EQ(d.Tags.size(), 1u);
  EXPECT_EQ(d.Tags[0].Name, "Smoke");
  EXPECT_EQ(d.SyncStatus, "unknown") << "outside a project";
  EXPECT_EQ(d.SyncVersion, "");
  auto calls = world.client.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      std::string("GetTestEnhancedHistory ") + kDetailTestID + " 1 0"),
            calls.end());

  hubModel m = OnDetail(world);
  m.testScreens.selectedTestDetail = got->Detail;
  // Forty columns is narrow enough to make the key help wrap, which the last check of this test
  // looks for.
  m.width = 40;
  std::string screen = DetailScreen(m);
  EXPECT_NE(screen.find("TAMSO  login"), std::string::npos) << screen;
  // The header shows the first eight characters of the ID, "c1b2c3d4", in place of the full one.
  EXPECT_NE(screen.find("ios  c1b2c3d4 │"), std::string::npos) << screen;
  EXPECT_NE(screen.find("✓ passed"), std::string::npos) << screen;
  EXPECT_NE(screen.find("(12s)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("? unknown\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Smoke\n"), std::string::npos) << screen;
  // The cursor mark takes the place of two of the four leading spaces, so the rows stay aligned
  // whether or not they are selected.
  EXPECT_NE(screen.find("  ▸ [1] Run this test\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("    [9] Rename test\n"), std::string::npos) << screen;
  // The key help breaks between two hints at the edge of the 40 columns.
  EXPECT_NE(screen.find("\n  ↑/↓ move  enter select  1-9 jump\n  esc back  q quit\n"),
            std::string::npos)
      << screen;
}

TEST(TestDetailFetchTest, TheSyncRowComesFromTheLocalTestLinkedOrNamedLikeTheTest) {
  // "other" is linked to another test, "renamed-file" to this one under a
  // name of its own, "draft" is a file of the project that no test is linked to.
  const std::string other =
      "_meta:\n    remote_id: someone-else\n    remote_version: 7\n"
      "test:\n    metadata:\n        name: other\n";
  // The file's alias and its metadata name both differ from the "login" that the fetch is given,
  // so it can be found through its remote_id alone.
  const std::string linked = "_meta:\n    remote_id: " + std::string(kDetailTestID) +
                             "\n    remote_version: 3\n"
                             "test:\n    metadata:\n        name: renamed-file\n";
  // Without a _meta block there is no ID to match, which leaves the name as the way to find this
  // file.
  const std::string draft = "test:\n    metadata:\n        name: draft\n";
  struct Case {
    std::map<std::string, std::string> files;
    std::string name, want_status, want_version, want_row;
  };
  // In the first case the linked file is at version 3 and the service at 4, so the row reads
  // outdated with the service's v4. In the second, the unlinked file is found by its name and
  // reads local-only at v0. In the third, the one file belongs to another test, so the status is
  // unknown and has no version.
  for (const Case& c : std::vector<Case>{
           {{{"other", other}, {"renamed-file", linked}},
            "login",
            "outdated",
            "v4",
            "Sync         ~ outdated  (v4)"},
           {{{"other", other}, {"draft", draft}},
            "draft",
            "local-only",
            "v0",
            "Sync         L local-only  (v0)"},
           {{{"other", other}}, "login", "unknown", "", "Sync         ? unknown\n"}}) {
    // A new worktree for each case keeps one case's files from being found by the next.
    harness::TempWorktree project(kProjectYAML);
    for (const auto& [alias, yaml] : c.files)
      project.WriteTestFile(alias, yaml);
    FakeWorld world;
    world.cwd = project.root();
    FakeTests& tests = world.client.tests();
    // The other test is at version 7 on both sides, so picking its file by mistake could not
    // produce the expected v4.
    tests.summaries["someone-else"] = api::TestSummary{.id = "someone-else", .version = 7};
    tests.summaries[kDetailTestID] = api::TestSummary{.id = kDetailTestID, .version = 4};
    auto msgs =
        RunCmd(fetchTestDetailCmd(world.Services(), world.client, kDetailTestID, c.name, "ios"));
    const TestDetailMsg* got = Find<TestDetailMsg>(msgs);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->Detail->SyncStatus, c.want_status) << c.name;
    EXPECT_EQ(got->Detail->SyncVersion, c.want_version) << c.name;
    hubModel m = OnDetail(world);
    m.testScreens.selectedTestDetail = got->Detail;
    std::string screen = DetailScreen(m);
    // The wanted text of the unknown case ends in a line break, so an empty version drawn as "()"
    // would fail the search.
    EXPECT_NE(screen.find(c.want_row), std::string::npos) << screen;
    EXPECT_NE(screen.find("no runs yet"), std::string::npos);
    EXPECT_NE(screen.find("Tags         none"), std::string::npos) << screen;
  }
}

TEST(TestRenameNameTest, TheNameRules) {
  struct Case {
    std::string name;
    std::string error;  // "" accepted
  };
  // One character over the limit of 128, the shortest name that is too long.
  std::string long_name(129, 'a');
  // The limit counts bytes: 127 letters and a two-byte "é" make 129, so the name is refused
  // although a reader would count 128.
  std::string wide = std::string(127, 'a') + "é";  // 128 characters in 129 bytes
  // Reserved words are matched without regard to case against the name as a whole. "status!" is
  // still caught with its punctuation, while "run_2", "re-run" and "console" merely contain or
  // begin with such a word and pass. A device name counts even with something after a dot, as in
  // "nul.txt".
  for (const Case& c : std::vector<Case>{
           {"", "test name cannot be empty"},
           {long_name, "test name too long (129 chars, max 128)"},
           {wide, "test name too long (129 chars, max 128)"},
           {"a/b",
            "test name cannot contain path separators; use a plain name (e.g. 'login-flow')"},
           {"a\\b",
            "test name cannot contain path separators; use a plain name (e.g. 'login-flow')"},
           {"Checkout.YML", "test name should not include a file extension (got \"Checkout.YML\")"},
           {"Run", "\"Run\" is a reserved command name and cannot be used as a test name"},
           {"STATUS", "\"STATUS\" is a reserved command name and cannot be used as a test name"},
           {"status!", "\"status!\" is a reserved command name and cannot be used as a test name"},
           {"CON", "\"CON\" is a reserved device name and cannot be used as a test name"},
           {"lpt1", "\"lpt1\" is a reserved device name and cannot be used as a test name"},
           {"nul.txt", "\"nul.txt\" is a reserved device name and cannot be used as a test name"},
           {"run_2", ""},
           {"re-run", ""},
           {"My Test", ""},
           {"console", ""}}) {
    auto err = validateTUIResourceName(c.name, "test");
    EXPECT_EQ(err ? err->text() : "", c.error) << c.name;
  }
}

// The first line of the preview depends on the two names; the other two lines are pinned once, in
// the first check.
TEST(TestRenameNameTest, ThePreview) {
  EXPECT_EQ(buildTestRenamePreview("login", "Checkout"),
            "Remote: login -> Checkout\nLocal alias/file updates: applied when mappings are "
            "unambiguous.\nConflicts are blocked to avoid overwriting another test.");
  // An empty old name leaves no doubled space before the arrow, and equal names are reported as
  // such instead of being shown as a change.
  EXPECT_TRUE(buildTestRenamePreview("", "X").starts_with("Remote: -> X\n"));
  EXPECT_TRUE(buildTestRenamePreview("X", "X").starts_with("Remote: already named X\n"));
}

// Follows the overlay through its two steps, input and confirmation, and then through both
// outcomes of the command.
TEST(TestRenameOverlayTest, InputPreviewConfirmAndBack) {
  FakeWorld world;
  hubModel m = Press(OnDetail(world), "n").first;
  // A refused name stays in the input step with the reason.
  hubModel refused = m;
  // The spaces are trimmed before the name is checked, so the error quotes "Run" and not the text
  // as typed.
  refused.testScreens.testRenameInput.SetValue("  Run ");
  refused = Press(refused, "enter").first;
  EXPECT_FALSE(refused.testScreens.testRenameConfirm);
  EXPECT_EQ(refused.testScreens.testRenameError,
            "\"Run\" is a reserved command name and cannot be used as a test name");
  EXPECT_NE(DetailScreen(refused).find("reserved command name"), std::string::npos);
  EXPECT_EQ(Press(refused, "x").first.testScreens.testRenameError, "") << "typing clears it";

  // The trimmed name goes into testRenameTargetName while the input keeps its spaces, so going
  // back shows what was typed.
  m.testScreens.testRenameInput.SetValue(" Checkout ");
  hubModel confirm = Press(m, "enter").first;
  EXPECT_TRUE(confirm.testScreens.testRenameConfirm);
  EXPECT_EQ(confirm.testScreens.testRenameTargetName, "Checkout");
  std::string screen = DetailScreen(confirm);
  EXPECT_NE(screen.find("  RENAME TEST\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Remote: login -> Checkout\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Apply rename? (y/n)"), std::string::npos) << screen;
  hubModel back = Press(confirm, "N").first;
  EXPECT_FALSE(back.testScreens.testRenameConfirm);
  EXPECT_EQ(back.testScreens.testRenameInput.Value(), " Checkout ");
  EXPECT_FALSE(Press(confirm, "q").second) << "other keys do nothing";

  auto [renaming, cmd] = Press(confirm, "y");
  EXPECT_TRUE(renaming.testScreens.testRenameLoading);
  ASSERT_TRUE(cmd);
  EXPECT_NE(DetailScreen(renaming).find("Renaming..."), std::string::npos);
  // The confirmation is still up while the command runs, so a second "y" is a key a user can
  // really press.
  EXPECT_FALSE(Press(renaming, "y").second) << "a rename on its way is not started twice";

  // A push of the same test while it runs is refused.
  hubModel pushing = renaming;
  // Resetting closes the overlay but leaves busyTests alone. The refusal below therefore comes
  // from the busy mark and not from the overlay swallowing the key.
  resetTestRenameState(pushing.testScreens);
  auto [refused_push, no_cmd] = Press(pushing, "p");
  EXPECT_FALSE(no_cmd);
  EXPECT_NE(refused_push.testScreens.testSyncResult.find("Busy:"), std::string::npos);

  // The outcome: a failure reopens the input with the reason.
  hubModel failed =
      renaming
          .Update(term::Msg(TestRenamedMsg{.Err = base::Error("failed to load test: gone"),
                                           .ForID = kDetailTestID}))
          .first;
  EXPECT_FALSE(failed.testScreens.testRenameLoading);
  EXPECT_TRUE(failed.testScreens.testRenameActive);
  // The confirmation is withdrawn so that the user can edit the name, and the busy mark goes too,
  // or a second attempt would find the test still in use.
  EXPECT_FALSE(failed.testScreens.testRenameConfirm);
  EXPECT_EQ(failed.testScreens.testRenameError, "failed to load test: gone");
  EXPECT_TRUE(failed.testScreens.busyTests.empty());

  auto [done, reload] = renaming.Update(term::Msg(
      TestRenamedMsg{"Login flow", "Checkout", kDetailTestID,
                     "Remote renamed: Login flow -> Checkout", std::nullopt, kDetailTestID}));
  EXPECT_FALSE(done.testScreens.testRenameActive);
  EXPECT_EQ(done.testScreens.testSyncResult, "Remote renamed: Login flow -> Checkout");
  // The shown name changes with the message itself, before the reload that the returned command
  // starts has brought a new detail.
  EXPECT_EQ(done.testScreens.selectedTestDetail->Name, "Checkout");
  auto msgs = RunCmd(reload);
  EXPECT_NE(Find<TestDetailMsg>(msgs), nullptr);
  EXPECT_NE(Find<TestListMsg>(msgs), nullptr);
}

// The rename command against a real project and the recording client.
class RenameCommandTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the worktree's root is already there to use. The
  // service's name "Login flow" differs on purpose from the alias "login", which lets the tests
  // tell which of the two a message quotes.
  RenameCommandTest() {
    world_.cwd = project_.root();
    api::TestSummary summary;
    summary.id = kDetailTestID;
    summary.name = "Login flow";
    summary.version = 3;
    world_.client.tests().summaries[kDetailTestID] = summary;
  }
  // The shown parameter is the name the screen holds, which may differ from the service's. A
  // missing message is reported with EXPECT and an empty result, because gtest's ASSERT macros
  // cannot be used in a function that returns a value.
  TestRenamedMsg Rename(const std::string& name, const std::string& shown = "login") {
    auto msgs = RunCmd(renameTestCmd(world_.Services(), name, world_.client, kDetailTestID, shown));
    const TestRenamedMsg* got = Find<TestRenamedMsg>(msgs);
    EXPECT_NE(got, nullptr);
    return got ? *got : TestRenamedMsg{};
  }
  // Keeps just the recorded calls that write a test, so lookups made on the way do not count and
  // an empty result means that nothing was renamed on the service.
  std::vector<std::string> Updates() const {
    std::vector<std::string> out;
    for (const std::string& call : world_.client.Calls()) {
      if (call.starts_with("UpdateTest")) out.push_back(call);
    }
    return out;
  }
  // Builds a file tied to the given test by remote_id at version 3, the version the fixture gives
  // the service, so the two sides start out level.
  static std::string Linked(const std::string& id, const std::string& name) {
    return "_meta:\n    remote_id: " + id + "\n    remote_version: 3\n" +
           "test:\n    metadata:\n        name: " + name + "\n";
  }
  FakeWorld world_;
  harness::TempWorktree project_{kProjectYAML};
};

TEST_F(RenameCommandTest, TheServiceIsRenamedThenTheLocalFileMoves) {
  project_.WriteTestFile("login", Linked(kDetailTestID, "login"));
  TestRenamedMsg got = Rename("Checkout");
  ASSERT_FALSE(got.Err) << got.Err->text();
  // The old name in the first line is the service's "Login flow", while the alias and file lines
  // use the local "login". The summary thus reports two separate old names.
  EXPECT_EQ(got.Summary,
            "Remote renamed: Login flow -> Checkout\nUpdated local alias: login -> "
            "Checkout\nRenamed local file: login.yaml -> Checkout.yaml");
  EXPECT_EQ(got.OldName, "Login flow");
  EXPECT_EQ(got.NewName, "Checkout");
  // The update passes on version 3 from the service's summary along with the new name.
  EXPECT_EQ(Updates(),
            (std::vector<std::string>{std::string("UpdateTest ") + kDetailTestID + " Checkout 3"}));
  EXPECT_FALSE(project_.Exists(".tamso/tests/login.yaml"));
  ASSERT_TRUE(project_.Exists(".tamso/tests/Checkout.yaml"));
  std::string written = project_.Read(".tamso/tests/Checkout.yaml");
  // The moved file needs the new metadata name and also its old remote_id. Without the ID it would
  // no longer be linked to the test.
  EXPECT_NE(written.find("name: Checkout"), std::string::npos) << written;
  EXPECT_NE(written.find(kDetailTestID), std::string::npos) << written;
}

TEST_F(RenameCommandTest, RefusalsChangeNothing) {
  project_.WriteTestFile("login", Linked(kDetailTestID, "login"));
  project_.WriteTestFile("Taken", Linked("another-test", "Taken"));
  struct Case {
    std::string name;
    std::string error;
  };
  // Places the clashing name on the service alone, with no local file, so the last case can be
  // caught only by asking the service.
  world_.client.tests().tests = {RemoteTest("other-id", "Used Elsewhere")};
  // The refusals come from three places: the name rules for "push" and "aux", the local files for
  // "Taken", and the service's own tests for "Used Elsewhere".
  for (const Case& c : std::vector<Case>{
           {"push", "\"push\" is a reserved command name and cannot be used as a test name"},
           {"aux", "\"aux\" is a reserved device name and cannot be used as a test name"},
           {"Taken", "local alias \"Taken\" already points to a different test (another-test)"},
           {"Used Elsewhere",
            "a different test already uses name \"Used Elsewhere\" (id: other-id)"}}) {
    TestRenamedMsg got = Rename(c.name);
    ASSERT_TRUE(got.Err) << c.name;
    EXPECT_EQ(got.Err->text(), c.error);
    // A failure has to name its test as well, since the screen uses ForID to decide whether the
    // message concerns the open overlay.
    EXPECT_EQ(got.ForID, kDetailTestID);
  }
  // Checked once after the four attempts, so an update sent by any one of them would show up here.
  EXPECT_TRUE(Updates().empty());
  EXPECT_TRUE(project_.Exists(".tamso/tests/login.yaml"));
}

TEST_F(RenameCommandTest, TwoFilesOfOneTestAreAmbiguous) {
  project_.WriteTestFile("one", Linked(kDetailTestID, "one"));
  project_.WriteTestFile("two", Linked(kDetailTestID, "two"));
  // The shown name "Elsewhere" matches neither file, so nothing favours one of them. The rename
  // stops before the service is asked to change, and the error lists both aliases.
  TestRenamedMsg got = Rename("Checkout", "Elsewhere");
  ASSERT_TRUE(got.Err);
  EXPECT_EQ(got.Err->text(), "multiple local aliases map to this test (one, two)");
  EXPECT_TRUE(Updates().empty());
}

TEST_F(RenameCommandTest, TheSameNameRewritesTheFileInPlaceWithoutAServiceCall) {
  // The alias already equals the service's name and only the metadata inside the file says "old".
  // That is the one thing left to correct.
  project_.WriteTestFile("Login flow", Linked(kDetailTestID, "old"));
  TestRenamedMsg got = Rename("Login flow", "Login flow");
  ASSERT_FALSE(got.Err) << got.Err->text();
  EXPECT_EQ(got.Summary,
            "Remote test is already named \"Login flow\"\nUpdated local test metadata name");
  EXPECT_TRUE(Updates().empty());
  EXPECT_NE(project_.Read(".tamso/tests/Login flow.yaml").find("name: Login flow"),
            std::string::npos);
}

TEST_F(RenameCommandTest, WithoutALocalFileOnlyTheServiceChanges) {
  TestRenamedMsg got = Rename("Checkout");
  ASSERT_FALSE(got.Err) << got.Err->text();
  EXPECT_EQ(got.Summary, "Remote renamed: Login flow -> Checkout\nLocal mappings/files unchanged");
}

TEST_F(RenameCommandTest, AServiceFailureIsTheError) {
  project_.WriteTestFile("login", Linked(kDetailTestID, "login"));
  // The service goes first and the files follow. When its update fails the local file still has
  // its old name, so the two sides do not drift apart.
  world_.client.tests().fail_update = base::Error("version conflict");
  TestRenamedMsg got = Rename("Checkout");
  ASSERT_TRUE(got.Err);
  EXPECT_EQ(got.Err->text(), "failed to rename test on remote: version conflict");
  EXPECT_TRUE(project_.Exists(".tamso/tests/login.yaml"));
  EXPECT_FALSE(project_.Exists(".tamso/tests/Checkout.yaml"));
}

TEST(RenameOutsideAProjectTest, TheProjectErrorRefusesTheRename) {
  FakeWorld world;
  harness::TempDir plain;
  world.cwd = plain.path();
  // The test does exist on the service, so the refusal must come from the missing project and not
  // from a failed lookup.
  api::TestSummary summary;
  summary.id = kDetailTestID;
  summary.name = "Login flow";
  world.client.tests().summaries[kDetailTestID] = summary;
  auto msgs =
      RunCmd(renameTestCmd(world.Services(), "Checkout", world.client, kDetailTestID, "login"));
  const TestRenamedMsg* got = Find<TestRenamedMsg>(msgs);
  ASSERT_NE(got, nullptr);
  ASSERT_TRUE(got->Err);
  // Accepts either of two forms of the message, so the test does not pin the full wording of the
  // project error.
  EXPECT_TRUE(got->Err->text().starts_with("resolve current project") ||
              got->Err->text().find("tamso") != std::string::npos)
      << got->Err->text();
  auto calls = world.client.Calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.starts_with("UpdateTest"); }),
            0);
}

// The sync actions reach the service through the hub's families alone: a
// diff asks the tests family for the test, and no other family.
TEST(TestSyncActionTest, TheActionsRunOverTheHubsFamilies) {
  harness::TempWorktree project(kProjectYAML);
  project.WriteTestFile("login", "_meta:\n    remote_id: " + std::string(kDetailTestID) +
                                     "\n    remote_version: 3\n" +
                                     "test:\n    metadata:\n        name: login\n");
  FakeWorld world;
  world.cwd = project.root();
  FakeTests& tests = world.client.tests();
  // Captures by reference, so each run sees the summary stored just before it. As in the rename
  // fixture, the helper returns a value and so has to report with EXPECT.
  auto diff = [&] {
    auto msgs =
        RunCmd(syncTestActionCmd(world.Services(), world.client, "diff", "login", kDetailTestID));
    const TestSyncActionMsg* got = Find<TestSyncActionMsg>(msgs);
    EXPECT_NE(got, nullptr);
    return got ? *got : TestSyncActionMsg{};
  };

  api::TestSummary remote;
  remote.id = kDetailTestID;
  remote.name = "login";
  remote.version = 3;
  // An empty list of steps matches the local file, which has none either, so the diff has nothing
  // to report.
  remote.tasks = base::json::Value::array();
  tests.summaries[kDetailTestID] = remote;
  TestSyncActionMsg same = diff();
  ASSERT_FALSE(same.Err) << same.Err->text();
  EXPECT_EQ(same.Result, "No differences found");
  // Compares the whole list of calls, so a request to any other family would fail the test as
  // surely as a missing GetTest.
  EXPECT_EQ(world.client.Calls(),
            (std::vector<std::string>{std::string("GetTest ") + kDetailTestID}));

  remote.tasks = base::json::Value::array(
      {{{"type", "instructions"}, {"step_description", "Tap the remote login"}}});
  // The map holds its own copy of the summary, so changing remote has no effect until it is stored
  // again.
  tests.summaries[kDetailTestID] = remote;
  TestSyncActionMsg changed = diff();
  ASSERT_FALSE(changed.Err) << changed.Err->text();
  EXPECT_NE(changed.Result.find("Tap the remote login"), std::string::npos) << changed.Result;
  // The record goes on growing between runs: one call from the first diff and one from this one.
  EXPECT_EQ(world.client.Calls().size(), 2u);
}

}  // namespace
}  // namespace tamso::tui
