// test list, push, pull, diff and remote through the binary against the
// stand-in's test library, and the shape of the `test` command tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// The whole project config is an id and nothing else. It names no tests, so what a command finds
// locally comes from the files a test writes under .tamso/tests, and what it finds remotely comes
// from the fake library.
constexpr char kTestSyncConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
// Written as a route pattern, because the fake service counts requests by route: one count covers
// updates of every test, and Param("id") then tells which test a recorded request was for.
constexpr char kUpdate[] = "/api/v1/tests/update/{id}";

// A linked test file whose checksum matches its definition.
std::string linkedFile(const std::string& id, int version) {
  // Both versions get the same number, so the file claims to be level with the service at that
  // version. No checksum line is written, and the name is the fixed "t" whatever the file is
  // called, so a check for the real name can only pass after a pull has rewritten the file.
  return "_meta:\n    remote_id: " + id + "\n    remote_version: " + std::to_string(version) +
         "\n    local_version: " + std::to_string(version) +
         "\ntest:\n    metadata:\n        name: t\n";
}

// A linked test file edited since its last sync (its checksum is not that of
// its content), which a push sends.
std::string editedLinkedFile(const std::string& id, int version) {
  // The quotes keep 0000 a string; bare, YAML would read it as a number. The versions still agree
  // with each other, so the checksum alone marks the file as edited.
  return "_meta:\n    remote_id: " + id + "\n    remote_version: " + std::to_string(version) +
         "\n    local_version: " + std::to_string(version) +
         "\n    checksum: \"0000\"\ntest:\n    metadata:\n        name: t\n    blocks: []\n";
}

class TestSyncE2E : public TamsoTest {
 protected:
  TestSyncE2E() : lib_(svc_), wt_(kTestSyncConfig) {
    // Set in the body rather than the initializer list, because the working directory comes from
    // wt_, which has to be constructed first. The tests hand run() nothing but arguments, so the
    // key, directory and 60 second limit are stated once here.
    defaults_ = {.env = {{"TAMSO_API_KEY", "k"}},
                 .cwd = wt_.root(),
                 .timeout = std::chrono::milliseconds(60000)};
  }

  // Pushes a file through the program once so that its checksum is the
  // program's own; returns the id.
  std::string syncedTest(const std::string& alias, int version) {
    // The library gets the test first because the file needs its id. The forced pull then replaces
    // the hand-written text with the program's own, including "name: <alias>". Callers search for
    // that line to make their edits, and std::string::replace throws if the search came back with
    // npos.
    std::string id = lib_.AddTest({{"name", alias}, {"platform", "iOS"}, {"version", version}});
    wt_.WriteTestFile(alias, linkedFile(id, version));
    RunResult r = run({"test", "pull", alias, "--force"});
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function returning a string. After a failure here the id is still returned and the calling
    // test goes on.
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return id;
  }

  FakeTestLibrary lib_;
  TempWorktree wt_;
};

TEST_F(TestSyncE2E, ListWithoutTestsSaysSo) {
  RunResult r = run({"test", "list"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("No tests found"));
  EXPECT_THAT(r.err, HasSubstr("Add test aliases to .tamso/config.yaml or run 'tamso test create "
                               "<name>' to create tests"));
  RunResult j = run({"test", "list", "--json"});
  ASSERT_EQ(j.exit_code, 0) << j.Describe();
  // Standard output has to be a complete JSON document even with nothing to list, so it is
  // compared whole. The advice for people, which the plain run prints to standard error, must be
  // gone altogether.
  EXPECT_EQ(j.out, "[]\n");
  EXPECT_THAT(j.err, Not(HasSubstr("No tests found")));
}

// A new project of an organisation that has tests: the empty list points at
// the pull that brings them; an organisation without any gets no such line.
TEST_F(TestSyncE2E, AnEmptyListPointsAtTheOrganisationsTests) {
  // Runs before any AddTest, so the organisation is empty as well as the project. This is the one
  // moment in the test when the pull hint must be missing.
  RunResult none = run({"test", "list"});
  ASSERT_EQ(none.exit_code, 0) << none.Describe();
  EXPECT_THAT(none.err, Not(HasSubstr("test pull --all"))) << none.Describe();

  lib_.AddTest({{"name", "login"}, {"platform", "iOS"}});
  RunResult one = run({"test", "list"});
  ASSERT_EQ(one.exit_code, 0) << one.Describe();
  EXPECT_THAT(one.err, HasSubstr("No tests found")) << one.Describe();
  EXPECT_THAT(one.err, HasSubstr("Pull your organization's 1 test:  tamso test pull --all\n"))
      << one.Describe();

  // A second test moves the count from 1 to 2 and the noun from "1 test:" to "2 tests:". Neither
  // test is pulled, so the local list stays empty and the hint keeps appearing.
  lib_.AddTest({{"name", "checkout"}, {"platform", "iOS"}});
  RunResult two = run({"test", "list"});
  ASSERT_EQ(two.exit_code, 0) << two.Describe();
  EXPECT_THAT(two.err, HasSubstr("Pull your organization's 2 tests:  tamso test pull --all\n"))
      << two.Describe();
  RunResult j = run({"test", "list", "--json"});
  EXPECT_EQ(j.out, "[]\n") << j.Describe();
  EXPECT_THAT(j.err, Not(HasSubstr("test pull"))) << j.Describe();
}

TEST_F(TestSyncE2E, ListJSONShowsEveryStatus) {
  syncedTest("synced", 2);
  std::string outdated = syncedTest("outdated", 2);
  syncedTest("modified", 2);
  std::string conflict = syncedTest("conflict", 2);
  // Both files were synced at version 2 and the service now holds 3. Without a local edit that
  // makes "outdated"; with the edit added below it makes "conflict". The "modified" test gets the
  // edit but stays at 2 on the service.
  lib_.SetTest(outdated, {{"name", "outdated"}, {"version", 3}, {"tasks", json::array()}});
  lib_.SetTest(conflict, {{"name", "conflict"}, {"version", 3}, {"tasks", json::array()}});
  for (const std::string alias : {"modified", "conflict"}) {
    const std::string path = ".tamso/tests/" + alias + ".yaml";
    std::string text = wt_.Read(path);
    const std::string name = "name: " + alias;
    // The new line is indented by eight spaces to sit beside name under metadata, so the file
    // still parses and differs from its stored checksum by real content.
    wt_.Write(path,
              text.replace(text.find(name), name.size(), name + "\n        description: edited"));
  }
  // The last three files cover the remaining outcomes: no _meta section at all, a link to an id
  // the library was never given, and a link whose lookup is answered with 403.
  wt_.WriteTestFile("local", "test:\n    metadata:\n        name: local\n");
  wt_.WriteTestFile("orphaned", linkedFile("e9000000-0000-4000-8000-000000000001", 1));
  wt_.WriteTestFile("forbidden", linkedFile("e9000000-0000-4000-8000-000000000002", 1));
  lib_.FailLookup("e9000000-0000-4000-8000-000000000002", 403, "no access");

  RunResult r = run({"test", "list", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json rows = json::parse(r.out);
  // Keyed by name so that the checks do not depend on the order of the rows. The seven entries are
  // the four synced files and the three written by hand.
  std::map<std::string, json> by_name;
  for (const json& row : rows)
    by_name[row["name"]] = row;
  ASSERT_EQ(by_name.size(), 7u) << r.out;
  EXPECT_EQ(by_name["synced"]["status"], "synced");
  EXPECT_EQ(by_name["outdated"]["status"], "outdated");
  EXPECT_EQ(by_name["modified"]["status"], "modified");
  EXPECT_EQ(by_name["conflict"]["status"], "conflict");
  EXPECT_EQ(by_name["local"]["status"], "local-only");
  EXPECT_EQ(by_name["orphaned"]["status"], "orphaned");
  EXPECT_EQ(by_name["synced"]["remote_version"], 2);
  EXPECT_EQ(by_name["synced"]["last_sync"], "just now");
  EXPECT_EQ(by_name["orphaned"]["last_sync"], "never");
  // A refused key is an error of the check, not a broken link: the status is
  // unknown.
  EXPECT_EQ(by_name["forbidden"]["status"], "unknown");
  EXPECT_THAT(by_name["forbidden"]["error"].get<std::string>(), HasSubstr("no access"));
  // The error key is left out when the lookup worked, rather than being present and empty, so a
  // reader of the JSON can test for the key itself.
  EXPECT_FALSE(by_name["synced"].contains("error"));
  // Keys in ascending order.
  EXPECT_THAT(r.out, HasSubstr("\"last_sync\": \"just now\",\n    \"local_version\": 2,\n    "
                               "\"name\": \"synced\",\n    \"remote_version\": 2,\n    "
                               "\"status\": \"synced\"\n"));

  // The plain listing reports the refused lookup under the test's name and still exits with 0: one
  // test that cannot be checked does not fail the list.
  RunResult text = run({"test", "list"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_THAT(text.err, HasSubstr("LAST SYNC"));
  EXPECT_THAT(text.err, HasSubstr("forbidden: "));
  EXPECT_LE(lib_.MaxLookupsInFlight(), 10);
}

TEST_F(TestSyncE2E, PushSendsTheGuardAndAConflictFails) {
  std::string id = syncedTest("login", 1);
  // Someone else saved other steps since.
  lib_.SetTest(
      id,
      {{"name", "login"},
       {"version", 2},
       {"tasks", json::array({{{"type", "instructions"}, {"step_description", "Tap logout"}}})}});
  // Without an edit here there is nothing to push.
  RunResult behind = run({"test", "push", "login"});
  EXPECT_EQ(behind.exit_code, 0) << behind.Describe();
  EXPECT_THAT(
      behind.err,
      HasSubstr("login: the service holds a newer version (v2) and the file has no "
                "changes, so nothing was pushed; run 'tamso test pull login' to bring it in"));
  // Being behind is not a conflict as long as the file is unedited. The push succeeds without
  // sending an update, so the other person's version 2 stays as it is.
  EXPECT_EQ(svc_.Count("PUT", kUpdate), 0u) << svc_.Describe();

  const std::string path = ".tamso/tests/login.yaml";
  std::string text = wt_.Read(path);
  // The 11 is the length of "name: login". The file now has a change of its own on top of version
  // 1 while the service is at 2, which turns the same command into a conflict.
  wt_.Write(path,
            text.replace(text.find("name: login"), 11, "name: login\n        description: mine"));
  RunResult r = run({"test", "push", "login"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("login: conflict detected (use --force to overwrite)"));
  auto req = svc_.WaitForRequest("PUT", kUpdate);
  ASSERT_TRUE(req);
  // The guard is the version the file was last synced at, not the one the service holds now.
  // Sending 1 while the service is at 2 is what lets the service refuse; sending 2 would overwrite
  // the other person's steps.
  EXPECT_EQ(req->Json()["expected_version"], 1);
  // Two pushes have run by now but only one validation was sent: the first push had nothing to
  // send and so validated nothing.
  EXPECT_EQ(svc_.Count("POST", "/api/v1/tests/yaml/validate-yaml"), 1u);

  // The forced push is accepted over version 2 and makes version 3, not 2, so the number shows
  // that it was counted on top of the other person's save.
  RunResult forced = run({"test", "push", "login", "--force"});
  EXPECT_EQ(forced.exit_code, 0) << forced.Describe();
  EXPECT_THAT(forced.err, HasSubstr("login: pushed to v3"));
}

TEST_F(TestSyncE2E, PushOfAnUnknownNameOrAFailedCreateFails) {
  RunResult unknown = run({"test", "push", "ghost"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_THAT(unknown.err, HasSubstr("test not found: ghost"));

  // The file has no _meta section, so the push has to create the test. No app is named in it, and
  // the create fails for that reason; the message must carry the test's name because a push
  // without arguments covers every file.
  wt_.WriteTestFile("new", "test:\n    metadata:\n        name: new\n        platform: ios\n");
  RunResult r = run({"test", "push"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("new: a test must be associated with an app"));
}

TEST_F(TestSyncE2E, PushDryRunSendsNothing) {
  wt_.WriteTestFile("new", "test:\n    metadata:\n        name: new\n");
  RunResult r = run({"test", "push", "--dry-run"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Dry-run mode - showing what would be pushed:"));
  EXPECT_THAT(r.err, HasSubstr("  new (local-only)"));
  EXPECT_THAT(r.err, HasSubstr("Dry-run complete - no changes made"));
  // In a dry run an unknown name leaves nothing to show and is reported as "No tests to push",
  // whereas a real push of the same name ends with "test not found".
  RunResult none = run({"test", "push", "ghost", "--dry-run"});
  EXPECT_THAT(none.err, HasSubstr("No tests to push"));
  // The counts cover both runs above. Validation is included, so a dry run may not even send the
  // file's content to be checked.
  EXPECT_EQ(svc_.Count("POST", "/api/v1/tests/create"), 0u);
  EXPECT_EQ(svc_.Count("POST", "/api/v1/tests/yaml/validate-yaml"), 0u);
}

// A push that refuses a file (its test never pulled) pushes the others and
// fails naming it; its dry run lists it and fails the same way. A sync pulls
// such a test instead.
TEST_F(TestSyncE2E, AFileThePushRefusesFailsThePushAndItsDryRun) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> told;
    size_t updates;
  };
  // The closing error counts and names the refused files, while not_pulled is the line for the one
  // file. The push cases expect both, so that the reason and the summary are each present.
  const std::string refused = "Error: 1 test file(s) refused, not pulled yet: stub";
  const std::string not_pulled =
      "stub: not pulled yet: its file holds none of the test's steps, so nothing was sent; run "
      "'tamso test pull stub' first";
  // "good" is edited and can be sent, "stub" cannot. A full push therefore sends one update and
  // still exits with 1, and its dry run fails alike with none sent. The two cases that name only
  // the stub leave "good" alone, hence no updates. Sync pulls the stub, so it succeeds.
  const std::vector<Case> cases = {
      {"sync", {"test", "sync"}, 0, {"stub"}, 1},
      {"push", {"test", "push"}, 1, {"good: pushed to v", not_pulled, refused}, 1},
      {"dry run", {"test", "push", "--dry-run"}, 1, {"  good (modified)", not_pulled, refused}, 0},
      {"dry run of the file", {"test", "push", "stub", "--dry-run"}, 1, {not_pulled, refused}, 0},
      {"push of the file", {"test", "push", "stub"}, 1, {not_pulled, refused}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the files and the request log of the previous round have to
    // go first; a leftover update would be added to the next count. The library keeps its older
    // tests, but each round works with new ids.
    std::filesystem::remove_all(wt_.Path(".tamso/tests"));
    svc_.ClearLog();
    syncedTest("good", 1);
    const std::string path = ".tamso/tests/good.yaml";
    std::string text = wt_.Read(path);
    wt_.Write(path,
              text.replace(text.find("name: good"), 10, "name: good\n        description: edited"));
    const std::string stub = lib_.AddTest(
        {{"name", "stub"},
         {"tasks", json::array({{{"type", "instructions"}, {"step_description", "Open"}}})}});
    // The file holds the link and nothing more: no version, an empty name and an empty block list,
    // while the service test has one step. Sending it would replace that step with nothing.
    wt_.WriteTestFile("stub", "_meta:\n    remote_id: " + stub +
                                  "\ntest:\n    metadata:\n        name: \"\"\n    blocks: []\n");

    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.Describe();
    for (const std::string& line : c.told)
      EXPECT_THAT(r.err, HasSubstr(line));
    EXPECT_THAT(r.err, Not(HasSubstr("No tests to push")));
    EXPECT_EQ(svc_.Count("PUT", kUpdate), c.updates) << svc_.Describe();
    for (const RecordedRequest& req : svc_.Requests("PUT", kUpdate))
      EXPECT_NE(req.Param("id"), stub);
    // Checked for the sync case too: there the stub is pulled, so the step has to reach the file
    // without being lost on the service.
    EXPECT_EQ(lib_.Test(stub)["tasks"].size(), 1u) << "the service test keeps its steps";
  }
}

// An answer that holds none of a test's steps is not a pull: the command says
// so and fails, and no file is written or replaced.
TEST_F(TestSyncE2E, AnAnswerWithoutStepsIsNotPulled) {
  const std::string id = lib_.AddTest({{"name", "t10"}});
  // The body now holds the name alone, without tasks and without a version. A pull that accepted
  // it would have no version to report, which is why the output is checked for "pulled v0".
  lib_.SetTest(id, {{"name", "t10"}});
  const std::string stub =
      "_meta:\n    remote_id: " + id + "\ntest:\n    metadata:\n        name: t10\n";
  wt_.WriteTestFile("t10", stub);
  RunResult r = run({"test", "pull", "t10"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err,
              HasSubstr("✗ t10: the service sent no steps for this test, so nothing was written"));
  EXPECT_THAT(r.err, Not(HasSubstr("pulled v0")));
  EXPECT_EQ(wt_.Read(".tamso/tests/t10.yaml"), stub);

  // Discovered by --all: no file at all.
  std::filesystem::remove(wt_.Path(".tamso/tests/t10.yaml"));
  // With its file removed the test is no longer known locally, so --all has to find it in the
  // organisation's list. That path must refuse the empty answer as well, and must not leave a new
  // file behind.
  RunResult all = run({"test", "pull", "--all"});
  EXPECT_EQ(all.exit_code, 1) << all.Describe();
  EXPECT_THAT(all.err, HasSubstr("t10: the service sent no steps for this test"));
  EXPECT_FALSE(wt_.Exists(".tamso/tests/t10.yaml"));

  // Once the service answers with the steps, the next pull brings them in.
  lib_.SetTest(
      id, {{"name", "t10"},
           {"version", 2},
           {"tasks", json::array({{{"type", "instructions"}, {"step_description", "Open"}}})}});
  RunResult later = run({"test", "pull", "--all"});
  EXPECT_EQ(later.exit_code, 0) << later.Describe();
  EXPECT_THAT(later.err, HasSubstr("t10: pulled v2"));
  EXPECT_THAT(wt_.Read(".tamso/tests/t10.yaml"), HasSubstr("step_description: Open"));
}

// Tests whose names are longer than a file name can hold are pulled, pulled
// again and pushed; a file written before under a long name that fits is
// still that test's; nothing but test files is left in the project.
TEST_F(TestSyncE2E, TestsWithVeryLongNamesArePulledAndPushed) {
  const json steps = json::array({{{"type", "instructions"}, {"step_description", "Open"}}});
  // With ".yaml" the 240 letters make 245 bytes, within the usual limit of 255 for a file name, so
  // that name is kept as it is. The names of 300 and more cannot be. Those two agree in their
  // first 300 characters, so cutting them short would give both the same file.
  lib_.AddTest({{"name", std::string(240, 'b')}, {"platform", "iOS"}, {"tasks", steps}});
  lib_.AddTest({{"name", std::string(300, 'c')}, {"platform", "iOS"}, {"tasks", steps}});
  lib_.AddTest({{"name", std::string(300, 'c') + " 2"}, {"platform", "iOS"}, {"tasks", steps}});
  const std::string kept(245, 'k');
  const std::string kept_id =
      lib_.AddTest({{"name", kept}, {"platform", "iOS"}, {"tasks", steps}, {"version", 4}});
  // 245 letters and ".yaml" make 250 bytes, which still fits. The file is linked at version 1
  // while the service has 4, so the pull has to update it in place; this is also why only 3 of the
  // 4 tests count as discovered.
  wt_.WriteTestFile(kept, linkedFile(kept_id, 1));

  RunResult pulled = run({"test", "pull", "--all"});
  ASSERT_EQ(pulled.exit_code, 0) << pulled.Describe();
  EXPECT_THAT(pulled.err, HasSubstr("Discovered 3 new test(s) from organization"));
  EXPECT_THAT(pulled.err, Not(HasSubstr("file name too long")));
  EXPECT_TRUE(wt_.Exists(".tamso/tests/" + std::string(240, 'b') + ".yaml"));
  EXPECT_THAT(wt_.Read(".tamso/tests/" + kept + ".yaml"), HasSubstr("remote_version: 4"));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(wt_.Path(".tamso/tests"))) {
    files.push_back(entry.path().filename().string());
    EXPECT_LE(files.back().size(), 255u);
    EXPECT_EQ(entry.path().extension(), ".yaml") << files.back();
  }
  // Three discovered tests and the kept one. Three files would mean that the two longest names had
  // met in one; five, that the kept test had been given a second file.
  EXPECT_EQ(files.size(), 4u);

  RunResult again = run({"test", "pull"});
  EXPECT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_THAT(again.err, Not(HasSubstr("✗")));
  // Unchanged, nothing is pushed; edited, each is.
  RunResult unchanged = run({"test", "push"});
  EXPECT_EQ(unchanged.exit_code, 0) << unchanged.Describe();
  EXPECT_THAT(unchanged.err, HasSubstr(": up to date (v4)"));
  EXPECT_EQ(svc_.Count("PUT", kUpdate), 0u) << svc_.Describe();
  // The file names come from the directory listing, since those of the longest tests are not known
  // here. The edit is anchored on the metadata line, 14 characters with its indent and newline,
  // because the names differ from file to file.
  for (const std::string& file : files) {
    const std::string path = ".tamso/tests/" + file;
    std::string text = wt_.Read(path);
    wt_.Write(path, text.replace(text.find("    metadata:\n"), 14,
                                 "    metadata:\n        description: edited\n"));
  }
  RunResult pushed = run({"test", "push"});
  EXPECT_EQ(pushed.exit_code, 0) << pushed.Describe();
  EXPECT_EQ(svc_.Count("PUT", kUpdate), 4u) << svc_.Describe();
  // Git normally reports an untracked directory as one entry; --untracked-files=all lists the
  // files inside it, so that a temporary file left by a pull or push would show up.
  RunResult st = wt_.Git({"status", "--porcelain", "--untracked-files=all"});
  EXPECT_EQ(st.out.find(".tmp-"), std::string::npos) << st.out;
}

TEST_F(TestSyncE2E, PullAllDryRunWritesNothing) {
  lib_.AddTest({{"name", "From Web"}, {"version", 3}});
  RunResult r = run({"test", "pull", "--all", "--dry-run"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("from-web.yaml"));
  // "From Web" becomes the alias from-web, in lower case with a hyphen for the space. The dry run
  // has to settle on that name and show it without creating the file.
  EXPECT_THAT(r.err, HasSubstr("  from-web (outdated)"));
  EXPECT_FALSE(wt_.Exists(".tamso/tests/from-web.yaml"));
}

TEST_F(TestSyncE2E, PullAllDiscoversAndPullsWithoutOverwritingAnUnreadableFile) {
  lib_.AddTest({{"name", "From Web"}, {"platform", "Android"}, {"version", 3}});
  // This file sits on the very name the pull would choose and cannot be read, so nobody can tell
  // which test it belongs to. The new test therefore goes to from-web-2, and the old text must
  // stay byte for byte.
  wt_.WriteTestFile("from-web", "test: [unclosed\n");
  RunResult r = run({"test", "pull", "--all"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Discovered 1 new test(s) from organization"));
  EXPECT_THAT(r.err, HasSubstr("from-web-2: pulled v3"));
  EXPECT_EQ(wt_.Read(".tamso/tests/from-web.yaml"), "test: [unclosed\n");
  EXPECT_THAT(wt_.Read(".tamso/tests/from-web-2.yaml"), HasSubstr("platform: android"));
}

TEST_F(TestSyncE2E, PullHintAndLocalEditGuard) {
  RunResult empty = run({"test", "pull"});
  ASSERT_EQ(empty.exit_code, 0) << empty.Describe();
  EXPECT_THAT(empty.err, HasSubstr("  tamso test pull --all"));

  syncedTest("edited", 1);
  std::string path = ".tamso/tests/edited.yaml";
  std::string text = wt_.Read(path);
  // Only the name inside the file changes, and the refusal below still says "edited": the alias
  // comes from the file name, not from the metadata.
  wt_.Write(path, text.replace(text.find("name: edited"), 12, "name: mine"));
  RunResult r = run({"test", "pull"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("edited: local changes would be overwritten (use --force)"));
  EXPECT_THAT(wt_.Read(path), HasSubstr("name: mine"));
}

// Text the program did not write (a comment, another layout) is a local
// change: listed as modified and kept from a pull without --force.
TEST_F(TestSyncE2E, PullKeepsCommentAndLayoutEdits) {
  struct Case {
    const char* alias;
    const char* from;
    // Neither edit changes what the YAML means: the first adds a comment, the second puts quotes
    // around the same value. A comparison of parsed content would miss both, so these cases need
    // the text itself to be compared.
    const char* to;
  } cases[] = {
      {"dup", "test:\n", "test:\n# local unpushed edit\n"},
      {"spaced", "platform: ios", "platform: \"ios\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias);
    syncedTest(c.alias, 1);
    const std::string path = std::string(".tamso/tests/") + c.alias + ".yaml";
    std::string text = wt_.Read(path);
    ASSERT_NE(text.find(c.from), std::string::npos) << text;
    text.replace(text.find(c.from), std::string_view(c.from).size(), c.to);
    wt_.Write(path, text);

    RunResult list = run({"test", "list", "--json"});
    ASSERT_EQ(list.exit_code, 0) << list.Describe();
    // The status check sits inside a filter, so without this flag a listing that lacked the test
    // would pass unnoticed. Files of earlier rounds stay in the project, which is why other rows
    // are skipped.
    bool listed = false;
    for (const json& row : json::parse(list.out)) {
      if (row["name"] != c.alias) continue;
      listed = true;
      EXPECT_EQ(row["status"], "modified");
    }
    EXPECT_TRUE(listed) << list.out;

    RunResult r = run({"test", "pull", c.alias});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(std::string(c.alias) +
                                 ": local changes would be overwritten (use --force)"));
    EXPECT_EQ(wt_.Read(path), text);

    RunResult forced = run({"test", "pull", c.alias, "--force"});
    EXPECT_EQ(forced.exit_code, 0) << forced.Describe();
    EXPECT_THAT(forced.err, HasSubstr(std::string(c.alias) + ": pulled v1"));
    // --force gives up the local text completely. The version is still v1, so the file is
    // rewritten even though the service has nothing newer.
    EXPECT_THAT(wt_.Read(path), Not(HasSubstr(c.to)));
  }
}

// A file with an unpushed edit: its stored checksum is not that of its content.
std::string editedFile(const std::string& id) {
  // Linked by id but without versions, and named "mine", so its text is easy to tell from anything
  // the service would send.
  return "_meta:\n    remote_id: " + id +
         "\n    checksum: \"0000\"\ntest:\n    metadata:\n        name: mine\n";
}

constexpr char kUnparseable[] = "test: [unclosed\n";

// "Dup.yaml" and "dup.yaml" are two tests: pulling or pushing the one writes
// its own file and never the other's, whatever that holds.
TEST_F(TestSyncE2E, PullAndPushWriteTheTestsOwnFileOnly) {
  struct Case {
    std::string name;
    std::string command;
    bool neighbour_parses;
    std::string done;
  } cases[] = {
      {"pull beside a linked edit", "pull", true, "Dup: pulled v3"},
      {"pull beside an unparseable file", "pull", false, "Dup: pulled v3"},
      {"push beside a linked edit", "push", true, "Dup: pushed to v4"},
      {"push beside an unparseable file", "push", false, "Dup: pushed to v4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round adds two more tests with the same two names and the library keeps the earlier
    // ones. The id in the file is what ties it to a test, and the remote_id check at the end holds
    // it to this round's id.
    const std::string dup = lib_.AddTest({{"name", "Dup"}, {"version", 3}});
    const std::string other = lib_.AddTest({{"name", "dup"}});
    const std::string neighbour = c.neighbour_parses ? editedFile(other) : kUnparseable;
    // A push needs the edited form, because an unedited file is reported as up to date and never
    // sent. Both forms start at version 3, so a pull leaves 3 in the file and a push leaves 4.
    wt_.WriteTestFile("Dup", c.command == "push" ? editedLinkedFile(dup, 3) : linkedFile(dup, 3));
    // This relies on a file system that keeps upper and lower case apart. Where it does not, this
    // write would replace the "Dup" file just written.
    wt_.WriteTestFile("dup", neighbour);

    RunResult r = run({"test", c.command, "Dup"});
    ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.done));
    EXPECT_EQ(wt_.Read(".tamso/tests/dup.yaml"), neighbour);
    EXPECT_THAT(wt_.Read(".tamso/tests/Dup.yaml"), HasSubstr("remote_id: " + dup));
    EXPECT_THAT(wt_.Read(".tamso/tests/Dup.yaml"),
                HasSubstr(c.command == "pull" ? "remote_version: 3" : "remote_version: 4"));
  }
}

// The file is changed by someone else while the service answers: the pull or
// push refuses, names the test and the file, and leaves the file as it is.
TEST(TestSyncRaceE2E, AFileChangedMeanwhileIsNeverOverwritten) {
  struct Case {
    std::string name;
    std::string command;
    std::string method, route;  // the request during which the file changes
    // What the file turns into follows from this flag and the command: relinked, it names the
    // other test; otherwise a pull finds text that cannot be parsed, and a push finds a newer
    // unpushed edit of the same test.
    bool relink;                // else: made unparseable, or edited for a push
    std::string refusal;
    // Tells the two push cases apart. A change during validation is noticed before the update, so
    // nothing is sent. A change during the update comes too late to stop it: the service has the
    // new version and only the local save is refused.
    bool update_sent;
  } cases[] = {
      {"pull, relinked", "pull", "GET", "/api/v1/tests/get_test_by_id/{id}", true,
       "/.tamso/tests/Dup.yaml is linked to another test (OTHER); nothing written", false},
      {"pull, made unparseable", "pull", "GET", "/api/v1/tests/get_test_by_id/{id}", false,
       "/.tamso/tests/Dup.yaml cannot be parsed: ", false},
      {"push, edited before the update", "push", "POST", "/api/v1/tests/yaml/validate-yaml", false,
       "/.tamso/tests/Dup.yaml has local changes that are not pushed; nothing pushed or written",
       false},
      {"push, relinked during the update", "push", "PUT", kUpdate, true,
       "Dup: synced but failed to save local file: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service, library and project for every case, because the handler installed below
    // replaces a route's normal answer and must not reach into the next case. The update count
    // also starts at zero this way.
    FakeService svc;
    FakeTestLibrary lib(svc);
    TempWorktree wt(kTestSyncConfig);
    const std::string dup = lib.AddTest({{"name", "Dup"}, {"version", 3}});
    const std::string other = lib.AddTest({{"name", "other"}});
    wt.WriteTestFile("Dup", c.command == "push" ? editedLinkedFile(dup, 3) : linkedFile(dup, 3));
    std::string changed_to = c.relink              ? linkedFile(other, 1)
                             : c.command == "pull" ? std::string(kUnparseable)
                                                   : editedFile(dup);
    // Standing in for the library's answer once the file has changed.
    svc.On(c.method, c.route, [&](const RecordedRequest&) {
      // The file is changed before the reply is returned, so the change is certain to be in place
      // when the program gets its answer. Without that order the test would depend on timing.
      wt.WriteTestFile("Dup", changed_to);
      if (c.method == "GET") return Reply::Json(lib.Test(dup));
      if (c.method == "PUT") return Reply::Json({{"id", dup}, {"version", 4}});
      return Reply::Json({{"is_valid", true},
                          {"validation_type", "full_test"},
                          {"errors", 0},
                          {"warnings", 0},
                          {"messages", json::array()}});
    });

    RunResult r = RunTamso({.args = {"test", c.command, "Dup"},
                            .env = {{"TAMSO_API_KEY", "k"}},
                            .service = &svc,
                            .cwd = wt.root()});
    EXPECT_EQ(r.exit_code, 1) << r.Describe() << svc.Describe();
    std::string refusal = c.refusal;
    // The id of the other test exists only once the library has handed it out, so the table holds
    // the five-letter word OTHER and the real id is put in here. Refusals without the word are
    // left alone.
    if (auto at = refusal.find("OTHER"); at != std::string::npos) refusal.replace(at, 5, other);
    EXPECT_THAT(r.err, HasSubstr("Dup: "));
    EXPECT_THAT(r.err, HasSubstr(refusal));
    EXPECT_THAT(r.err, Not(HasSubstr("Dup: pulled")));
    // The whole text is compared: a refused save may not touch the file in any way, even after the
    // service has accepted the update.
    EXPECT_EQ(wt.Read(".tamso/tests/Dup.yaml"), changed_to);
    EXPECT_EQ(svc.Count("PUT", kUpdate), c.update_sent ? 1u : 0u);
  }
}

TEST_F(TestSyncE2E, DiffShowsTheLinesOrNoDifferences) {
  std::string id = syncedTest("d", 1);
  RunResult same = run({"test", "diff", "d"});
  ASSERT_EQ(same.exit_code, 0) << same.Describe();
  EXPECT_THAT(same.err, HasSubstr("No differences found"));

  // The local file still has an empty step list and the service now has one step. In the diff the
  // local side is therefore the removed "[]" and the service's step appears as added lines.
  // Finding differences is not a failure, so the exit code stays 0.
  lib_.SetTest(id, {{"name", "d"}, {"version", 2}, {"tasks", json::array({{{"type", "x"}}})}});
  RunResult r = run({"test", "diff", "d"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("--- local"));
  EXPECT_THAT(r.err, HasSubstr("-[]"));
  EXPECT_THAT(r.err, HasSubstr("+    \"type\": \"x\""));
  RunResult missing = run({"test", "diff", "nope"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("Failed to get diff: local test not found: nope"));
}

// A local file that does not load: diff and pull of its name end with why,
// the parse error, never with "not found".
TEST_F(TestSyncE2E, DiffAndPullOfAnUnreadableFileEndWithWhy) {
  lib_.AddTest({{"name", "broken"}, {"platform", "iOS"}, {"version", 1}});
  wt_.WriteTestFile("broken", "test: [unclosed\n");
  for (const std::string verb : {"diff", "pull"}) {
    SCOPED_TRACE(verb);
    RunResult r = run({"test", verb, "broken"});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    // Takes the text from the last "Error: " onwards, since what counts is how the command ends
    // and not a warning it printed earlier. If there were no such text at all, substr would throw
    // and the test would fail there.
    const std::string last = r.err.substr(r.err.rfind("Error: "));
    EXPECT_THAT(last, HasSubstr("the file of test broken (broken.yaml) could not be read"))
        << r.Describe();
    EXPECT_THAT(last, Not(HasSubstr("not found"))) << r.Describe();
    EXPECT_EQ(wt_.Read(".tamso/tests/broken.yaml"), "test: [unclosed\n");
  }
}

TEST_F(TestSyncE2E, RemoteListsAndFiltersWithoutAProject) {
  lib_.AddTest({{"name", "A"}, {"platform", "iOS"}});
  std::string b = lib_.AddTest({{"name", "B"}, {"platform", "Android"}});
  lib_.SetTags(b, {"smoke"});
  // Goes around run() and its defaults so as to pass no working directory, which is how the
  // command is shown to need no project. The arguments are taken by value because the command
  // words are inserted in front of them.
  auto remote = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"test", "remote"});
    return RunTamso({.args = args, .env = {{"TAMSO_API_KEY", "k"}}, .service = &svc_});
  };
  RunResult all = remote({"--json"});
  ASSERT_EQ(all.exit_code, 0) << all.Describe();
  json doc = json::parse(all.out);
  EXPECT_EQ(doc["count"], 2);
  EXPECT_EQ(doc["total"], 2);
  EXPECT_EQ(doc["tests"][0]["name"], "A");

  // A is stored as "iOS" and this search for "ios" finds nothing. In the tagged search below,
  // "android" does find the test stored as "Android", and "SMOKE" finds the tag "smoke".
  RunResult exact = remote({"--platform", "ios"});
  EXPECT_THAT(exact.err, HasSubstr("No tests found for platform: ios"));

  RunResult tagged = remote({"--tag", "SMOKE", "--platform", "android", "--json"});
  ASSERT_EQ(tagged.exit_code, 0) << tagged.Describe();
  json t = json::parse(tagged.out);
  // The filter is given back as it was typed, in capitals, even though the matching tag is in
  // lower case.
  EXPECT_EQ(t["tag_filter"], "SMOKE");
  EXPECT_EQ(t["count"], 1);
  EXPECT_EQ(t["tests"][0]["tags"], json({"smoke"}));

  remote({"--limit", "0"});
  // A limit of 0 is not passed on: the request asks for 100 instead. Only the last recorded
  // request is looked at, because the searches above used the same route.
  EXPECT_EQ(svc_.Requests("GET", "/api/v1/tests/get_simple_tests").back().Query("limit"), "100");
}

TEST_F(TestSyncE2E, ValidatePrintsLocatedDiagnosticsAndFailsWhenInvalid) {
  wt_.Write("good.yaml", "test: {}\n");
  wt_.Write("bad.yaml", "test: []\n");
  svc_.On("POST", "/api/v1/tests/yaml/validate-yaml", [](const RecordedRequest& r) {
    // The verdict comes from this handler, which knows the bad file by its exact text. The test is
    // thus about how the program sends files and prints answers, not about the rules for valid
    // tests.
    bool bad = r.Json()["yaml_content"] == "test: []\n";
    EXPECT_EQ(r.Json()["validation_type"], "full_test");
    EXPECT_FALSE(r.Json().contains("platform"));
    json messages = json::array();
    if (bad) {
      // The fields are chosen to be awkward. line is 0 while line_number is 7, and the output must
      // say 7; the message has spaces around it, which must be trimmed.
      messages.push_back({{"severity", "error"},
                          {"code", "E1"},
                          {"message", " test must be a mapping "},
                          {"field_path", "test"},
                          {"line", 0},
                          {"line_number", 7},
                          {"column", 3},
                          {"suggestion", "use keys"}});
      // A severity in capitals and no position or code at all. It still has to be shown as a
      // warning, as "bad.yaml - odd", without empty colons or a made-up line number.
      messages.push_back({{"severity", "WARNING"}, {"message", "odd"}});
    }
    return Reply::Json({{"is_valid", !bad},
                        {"errors", bad ? 1 : 0},
                        {"warnings", bad ? 1 : 0},
                        {"messages", messages}});
  });
  RunResult ok = run({"test", "validate", "good.yaml"});
  ASSERT_EQ(ok.exit_code, 0) << ok.Describe();
  EXPECT_THAT(ok.err, HasSubstr("Validated 1 YAML test file"));

  RunResult text = run({"test", "validate", "bad.yaml", "good.yaml"});
  EXPECT_EQ(text.exit_code, 1) << text.Describe();
  // The parts come in the order file, line, column, field path, code and message, so editors and
  // terminals can pick up the leading file:line:column.
  EXPECT_THAT(text.err, HasSubstr("bad.yaml:7:3 test - E1: test must be a mapping"));
  EXPECT_THAT(text.err, HasSubstr("⚠ bad.yaml - odd"));
  EXPECT_THAT(text.err, HasSubstr("  use keys"));
  EXPECT_THAT(text.err, HasSubstr("Error: YAML validation failed"));

  RunResult j = run({"--json", "test", "validate", "bad.yaml", "good.yaml"});
  EXPECT_EQ(j.exit_code, 1) << j.Describe();
  // Compared as text because parsing would lose the order of the keys, which is part of what is
  // checked. The closing is_valid is false although good.yaml passed: one bad file decides the
  // whole.
  EXPECT_THAT(j.out, ::testing::StartsWith("{\"files\":[{\"file\":\"bad.yaml\",\"is_valid\":false,"
                                           "\"errors\":1,\"warnings\":1,\"messages\":[{"));
  EXPECT_THAT(j.out, ::testing::EndsWith("],\"is_valid\":false}\n"));

  RunResult missing = run({"--json", "test", "validate", "good.yaml", "nope.yaml"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("failed to read YAML file nope.yaml"));
  // The first file is readable, yet nothing at all is printed to standard output. A reader of the
  // JSON never gets half a document when a later file cannot be opened.
  EXPECT_EQ(missing.out, "");
}

TEST(TestTree, HelpListsTheSubcommandsInOrder) {
  RunResult r = RunTamso({.args = {"test", "--help"}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  const std::string text = r.out + r.err;
  // The search begins at this heading so that a command name used in the introductory text cannot
  // be taken for its entry in the list.
  size_t at = text.find("Available Commands:");
  ASSERT_NE(at, std::string::npos) << text;
  size_t last = at;
  for (const char* name : {"list",     "remote", "push",   "pull",      "diff",     "sync",
                           "validate", "run",    "cancel", "create",    "config",   "launch-var",
                           "storekit", "rename", "delete", "open",      "status",   "history",
                           "report",   "share",  "var",    "duplicate", "versions", "restore"}) {
    // The newline, the two spaces and the space after the name match a list entry only, not the
    // same word inside a description. Each search starts after the previous hit, so a command that
    // is listed too early is not found and the test fails.
    size_t pos = text.find(std::string("\n  ") + name + " ", last);
    ASSERT_NE(pos, std::string::npos) << name << "\n" << text;
    last = pos + 1;
  }
}

TEST(TestTree, ArgumentRulesAndLaterCommands) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"test", "create"}, "Error: accepts 1 arg(s), received 0"},
      {{"test", "create", "a", "b"}, "Error: accepts 1 arg(s), received 2"},
      {{"test", "create", "--from-file", "t.yaml", "a", "b"},
       "Error: accepts between 0 and 1 arg(s), received 2"},
      {{"test", "create", "--from-file", "t.yaml", "--from-session", "S"},
       "Error: provide --from-file or --from-session, not both"},
      {{"test", "rename", "a", "b", "c"}, "Error: accepts at most 2 arg(s), received 3"},
      // The aliases reach the handler, which first asks for a credential.
      {{"test", "launch-vars", "list", "x"}, "Error: not authenticated"},
      {{"test", "launch-variable", "list", "x"}, "Error: not authenticated"},
      {{"test", "sync", "extra"}, "Error: unknown command \"extra\" for \"tamso test sync\""},
      {{"test", "create", "--from-file", "t.yaml"}, "Failed to read YAML file: open t.yaml"},
  };
  for (const Case& c : cases) {
    RunResult r = RunTamso({.args = c.args});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.want)) << r.Describe();
  }
}

}  // namespace
}  // namespace tamso::harness
