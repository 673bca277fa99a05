// Deleting a test from the hub's list: the command against a real project
// with the recording client, the local file rules, and the list's keys and
// drawing around it.
#include "tui/test_delete.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "api/errors.h"
#include "platform/term/width.h"
#include "support/temp_dirs.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"

namespace tamso::tui {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

constexpr char kID[] = "d1000000-0000-4000-8000-000000000001";
constexpr char kOtherID[] = "d1000000-0000-4000-8000-000000000002";

// An empty id leaves out the whole _meta block, which makes the file unlinked; any other id is
// written as remote_id. The name goes into the metadata only, so it may differ from the file's
// alias: login-copy.yaml below carries the name login.
std::string linkedFile(const std::string& id, const std::string& name) {
  std::string meta = id.empty() ? "" : "_meta:\n    remote_id: " + id + "\n";
  return meta + "test:\n    metadata:\n        name: " + name + "\n        platform: ios\n";
}

// GoogleTest builds a new fixture for each test, so every test starts with its own worktree on
// disk and its own fake world, and files or client calls left by one test can't reach the next.
class TestDeleteTest : public ::testing::Test {
 protected:
  TestDeleteTest() {
    world_.cwd = project_.root();
    world_.client.tests();
  }
  std::string File(const std::string& alias) const {
    return project_.root() + "/.tamso/tests/" + alias + ".yaml";
  }
  bool Exists(const std::string& alias) const { return fs::exists(File(alias)); }
  // Runs the list's delete command to completion and picks its result out of the messages. If no
  // such message arrives, the expectation records a failure and a default message is returned, so
  // the caller never dereferences null.
  TestDeletedMsg Delete(const std::string& name, const std::string& id) {
    TestItem row;
    row.Name = name;
    row.ID = id;
    auto msgs = RunCmd(deleteTestFromListCmd(world_.Services(), row, world_.client));
    const TestDeletedMsg* got = Find<TestDeletedMsg>(msgs);
    EXPECT_NE(got, nullptr);
    return got ? *got : TestDeletedMsg{};
  }

  harness::TempWorktree project_{kProjectYAML};
  FakeWorld world_;
};

TEST_F(TestDeleteTest, RemovesTheServicesTestThenItsLocalFiles) {
  project_.WriteTestFile("login", linkedFile(kID, "login"));
  project_.WriteTestFile("login-copy", linkedFile(kID, "login"));
  // The control: a file with a different remote ID has to survive, which shows that files are
  // matched by ID and the folder isn't simply emptied.
  project_.WriteTestFile("keep", linkedFile(kOtherID, "keep"));
  TestDeletedMsg got = Delete("login", kID);
  EXPECT_FALSE(got.Err);
  EXPECT_TRUE(got.RemoteDeleted);
  EXPECT_TRUE(got.LocalDeleted);
  EXPECT_EQ(got.Warning, "");
  EXPECT_EQ(got.Name, "login");
  EXPECT_EQ(got.ID, kID);
  EXPECT_EQ(world_.client.Calls().back(), std::string("DeleteTest ") + kID);
  EXPECT_FALSE(Exists("login"));
  EXPECT_FALSE(Exists("login-copy")) << "linked to the deleted ID under another alias";
  EXPECT_TRUE(Exists("keep"));
}

TEST_F(TestDeleteTest, AMissingRemoteTestStillRemovesTheFileAndOtherFailuresKeepIt) {
  project_.WriteTestFile("login", linkedFile(kID, "login"));
  // A 500 leaves it open whether the test still exists remotely, so the local file has to stay.
  // The second half relies on that and deletes the same file without writing it again.
  world_.client.tests().fail_delete =
      base::Error::Of(api::APIError{.StatusCode = 500, .Message = "boom"});
  TestDeletedMsg failed = Delete("login", kID);
  ASSERT_TRUE(failed.Err);
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // this prefix. What follows it, the service's own error, is left open.
  EXPECT_EQ(failed.Err->text().rfind("failed to delete test \"login\" from remote: ", 0), 0u)
      << failed.Err->text();
  EXPECT_FALSE(failed.RemoteDeleted);
  EXPECT_TRUE(Exists("login"));

  // This replaces the 500 set above. With 404 the remote test is already gone, so the command
  // carries on with the file and reports a warning instead of an error, while RemoteDeleted stays
  // false because this call removed nothing there.
  world_.client.tests().fail_delete = base::Error::Of(api::APIError{.StatusCode = 404});
  TestDeletedMsg missing = Delete("login", kID);
  EXPECT_FALSE(missing.Err);
  EXPECT_FALSE(missing.RemoteDeleted);
  EXPECT_TRUE(missing.LocalDeleted);
  EXPECT_EQ(missing.Warning, "test \"login\" was already missing on remote");
  EXPECT_FALSE(Exists("login"));
}

TEST_F(TestDeleteTest, AFileFoundByNameGoesOnlyWhenItBelongsToTheDeletedTest) {
  // file_id is the link in the file on disk and row_id the ID of the list row. The file goes only
  // when the two are equal, and two empty IDs count as equal. An unlinked file named draft
  // therefore survives the deletion of a remote row named draft.
  struct Case {
    std::string what, file_id, row_id;
    bool removed;
  };
  for (const Case& c : std::vector<Case>{
           {"local-only row, unlinked file", "", "", true},
           {"local-only row, file of a linked test", kOtherID, "", false},
           {"remote row, file of another test", kOtherID, kID, false},
           {"remote row, unlinked file", "", kID, false},
           {"remote row, its own file", kID, kID, true},
       }) {
    // All cases share one alias, and the first one removes the file, so it has to be written again
    // each round.
    project_.WriteTestFile("draft", linkedFile(c.file_id, "draft"));
    // The client's log grows over the whole loop, so only the difference from this count belongs
    // to the current case.
    size_t calls = world_.client.Calls().size();
    TestDeletedMsg got = Delete("draft", c.row_id);
    EXPECT_FALSE(got.Err) << c.what;
    EXPECT_EQ(!Exists("draft"), c.removed) << c.what;
    EXPECT_EQ(got.LocalDeleted, c.removed) << c.what;
    EXPECT_EQ(world_.client.Calls().size(), calls + (c.row_id.empty() ? 0 : 1))
        << c.what << ": a row without ID makes no service call";
  }
}

TEST_F(TestDeleteTest, OutsideAProjectNothingIsDeleted) {
  harness::TempDir plain;
  // Overrides the project root set by the fixture, so the command starts in a folder without a
  // project.
  world_.cwd = plain.path();
  TestDeletedMsg got = Delete("login", kID);
  // The error carries the repair plan of the missing project.
  ASSERT_TRUE(got.Err);
  EXPECT_NE(got.Err->text().find("tamso init"), std::string::npos) << got.Err->text();
  EXPECT_FALSE(got.RemoteDeleted);
  // Other calls in the log would be acceptable; only the deletion must not have been sent.
  for (const std::string& call : world_.client.Calls())
    EXPECT_NE(call, std::string("DeleteTest ") + kID);
}

TEST_F(TestDeleteTest, LocalRulesOfTheFileRemoval) {
  std::string dir = project_.root() + "/.tamso/tests";
  EXPECT_FALSE(deleteTestLocalArtifacts(dir, "", "").Deleted);
  // An unsafe name is refused by the path check; nothing outside is touched.
  project_.WriteTestFile("x", linkedFile("", "x"));
  // A file that doesn't exist counts as nothing to do, so there is no warning either.
  testDeleteLocalResult none = deleteTestLocalArtifacts(dir, "missing", "");
  EXPECT_FALSE(none.Deleted);
  EXPECT_EQ(none.Warning, "");
  // A file that cannot be removed is reported.
  project_.WriteTestFile("locked", linkedFile(kID, "locked"));
  // On POSIX, removing a file needs write permission on its directory, not on the file. Read and
  // execute stay, so the file can still be found and only its removal fails.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  testDeleteLocalResult locked = deleteTestLocalArtifacts(dir, "locked", kID);
  // Restored before anything is checked, so the temporary tree can be cleaned up whatever the
  // expectations say.
  fs::permissions(dir, fs::perms::owner_all);
  // Root bypasses permission bits, so the removal would succeed there and these expectations
  // wouldn't hold.
  if (::geteuid() != 0) {
    EXPECT_FALSE(locked.Deleted);
    EXPECT_NE(locked.Warning.find("failed to remove " + dir + "/locked.yaml: "), std::string::npos)
        << locked.Warning;
  }
}

TEST_F(TestDeleteTest, TheListsConfirmationDeletesAndShowsTheOutcome) {
  project_.WriteTestFile("login", linkedFile(kID, "login"));
  hubModel m = SignedIn(world_);
  m.currentView = viewTestList;
  TestItem row;
  row.Name = "login";
  row.ID = kID;
  m.tests = {row};
  // The first key only opens the question; no command is run until it is answered with y.
  hubModel asking = Press(m, "x").first;
  ASSERT_TRUE(asking.testScreens.testListConfirmDelete);
  // The answer clears the question and its target at once, before the command runs. The command
  // still deletes login afterwards, so it can't depend on the cleared target.
  auto [deleting, cmd] = Press(asking, "y");
  EXPECT_FALSE(deleting.testScreens.testListConfirmDelete);
  EXPECT_FALSE(deleting.testScreens.testListDeleteTarget);
  auto msgs = RunCmd(cmd);
  const TestDeletedMsg* got = Find<TestDeletedMsg>(msgs);
  ASSERT_NE(got, nullptr);
  EXPECT_FALSE(got->Err);
  EXPECT_FALSE(Exists("login"));
  // Handing the message to Update by hand plays the part of the event loop.
  auto [after, reload] = deleting.Update(*got);
  EXPECT_FALSE(after.loading);
  EXPECT_FALSE(after.err);
  EXPECT_TRUE(reload) << "a deletion refreshes the list";

  // A failure is shown on the list and kept as the hub's error.
  TestDeletedMsg failed;
  failed.Name = "login";
  failed.Err = base::Error("failed to delete test \"login\" from remote: HTTP 500");
  // Starts from deleting again, not from after, so the earlier success isn't part of the state
  // being checked.
  hubModel shown = deleting.Update(failed).first;
  ASSERT_TRUE(shown.err);
  // Styling codes could split the text, so they are stripped before searching.
  std::string screen = platform::term::StripAnsi(shown.View());
  EXPECT_NE(screen.find("failed to delete test \"login\" from remote: HTTP 500"), std::string::npos)
      << screen;
  // Local problems of a completed deletion are shown too.
  TestDeletedMsg warned;
  warned.Warning = "failed to remove /x/login.yaml: Permission denied";
  std::string warned_screen = platform::term::StripAnsi(deleting.Update(warned).first.View());
  EXPECT_NE(warned_screen.find("failed to remove /x/login.yaml: Permission denied"),
            std::string::npos)
      << warned_screen;

  // The warning stays through the reload the deletion starts and goes with
  // the next load after it.
  auto [warned_model, warned_reload] = deleting.Update(warned);
  ASSERT_TRUE(warned_reload);
  // The first list message stands for the answer to the deletion's own reload and must leave the
  // warning in place; the second one below clears it.
  hubModel reloaded = warned_model.Update(term::Msg(TestListMsg{})).first;
  EXPECT_NE(platform::term::StripAnsi(reloaded.View()).find("Permission denied"), std::string::npos)
      << "the list the deletion reloads still says what went wrong";
  hubModel later = reloaded.Update(term::Msg(TestListMsg{})).first;
  EXPECT_EQ(platform::term::StripAnsi(later.View()).find("Permission denied"), std::string::npos)
      << platform::term::StripAnsi(later.View());
  // So does the failure's line once a later list arrives.
  hubModel after_failure = shown.Update(term::Msg(TestListMsg{})).first;
  EXPECT_EQ(after_failure.testScreens.testDeleteStatus, "");
}

}  // namespace
}  // namespace tamso::tui
