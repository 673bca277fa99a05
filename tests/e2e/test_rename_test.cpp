// test rename through the binary: its decision table, with and without a
// terminal, and its local file changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// TempWorktree gets this for the tests that run inside a project. The test outside a project uses
// a bare TempDir, so no local alias can take part there.
constexpr char kRenameConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
// A route template: {id} stands for whichever test is updated. Stubbing, counting and reading
// requests go through this one string, and the number of PUTs on it is how the tests tell whether
// a rename reached the service.
constexpr char kRenameUpdate[] = "/api/v1/tests/update/{id}";

// One row of the table. The defaults describe a successful rename without a terminal, so a row
// states only what differs. Designated initializers must follow the order of the fields, so a new
// field has to keep that order in the rows that set it.
struct RenameCase {
  const char* name;
  std::string remote_name;                   // the renamed test "T"
  // The alias becomes both the file name and the metadata name inside the file. The value is
  // looked up with at(), so a key other than these three throws instead of quietly writing an
  // unlinked file.
  std::map<std::string, std::string> files;  // alias -> "T", "T2" or "" (unlinked)
  std::vector<std::string> args;             // after "test rename"
  bool terminal = false;
  int exit_code = 0;
  // True demands exactly one PUT, false demands none. Together with exit code 0 it also turns on
  // the checks of the request body.
  bool renamed_remotely = true;
  // Bare aliases: the test adds the directory and the .yaml ending. An empty list checks nothing,
  // so a row that cares about a file has to name it here or in absent.
  std::vector<std::string> present;  // files afterwards
  std::vector<std::string> absent;
  std::vector<std::string> output;  // substrings of the output
};

// The case's name in GoogleTest's messages, in place of its raw bytes.
void PrintTo(const RenameCase& c, std::ostream* os) {
  *os << c.name;
}

// An empty id leaves out the _meta block, which is what makes a file unlinked. For example,
// linkedFile("", "sign-in") starts directly with "test:" and holds only the name.
std::string linkedFile(const std::string& id, const std::string& name) {
  std::string text = id.empty() ? "" : "_meta:\n    remote_id: " + id + "\n";
  return text + "test:\n    metadata:\n        name: " + name + "\n";
}

// Holds no state of its own. The service, library and worktree are locals of the test body, so no
// row sees the files or requests of another.
class TestRenameE2E : public ::testing::TestWithParam<RenameCase> {};

// Sets up both remote tests, writes the row's files, runs the command once, then compares the exit
// code, the PUT count, the output, the files and, for a rename that went through, the request
// itself.
TEST_P(TestRenameE2E, FollowsTheDecisionTable) {
  const RenameCase& c = GetParam();
  FakeService svc;
  FakeTestLibrary lib(svc);
  TempWorktree wt(kRenameConfig);
  // Both tests have to exist before a file is written, because the files embed the ids returned
  // here. "T2" is present in every row, even where no file links to it: its name "Other" is what
  // NameTakenByAnotherTest collides with. The empty key maps to an empty id so that unlinked files
  // need no special case.
  std::map<std::string, std::string> ids = {{"T", lib.AddTest({{"name", c.remote_name}})},
                                            {"T2", lib.AddTest({{"name", "Other"}})},
                                            {"", ""}};
  for (const auto& [alias, key] : c.files)
    wt.WriteTestFile(alias, linkedFile(ids.at(key), alias));

  std::vector<std::string> args = {"test", "rename"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // No steps are given, so nothing answers a prompt: rows with a terminal rely on --yes or -y. The
  // 200 columns leave the long messages room on one line, which the substring checks need.
  RunResult r = RunTamso({.args = args,
                          .env = {{"TAMSO_API_KEY", "k"}},
                          .service = &svc,
                          .cwd = wt.root(),
                          .pty = c.terminal,
                          .cols = 200});
  // The streams are joined because rows run both with and without a terminal, and a row does not
  // say on which stream its text appears.
  const std::string output = r.out + r.err;
  EXPECT_EQ(r.exit_code, c.exit_code) << r.Describe();
  // An exact count, so a rename sent twice fails just as one that was never sent.
  EXPECT_EQ(svc.Count("PUT", kRenameUpdate), c.renamed_remotely ? 1u : 0u) << output;
  for (const std::string& s : c.output)
    EXPECT_THAT(output, HasSubstr(s));
  for (const std::string& f : c.present) {
    EXPECT_TRUE(wt.Exists(".tamso/tests/" + f + ".yaml")) << f << "\n" << output;
  }
  for (const std::string& f : c.absent) {
    EXPECT_FALSE(wt.Exists(".tamso/tests/" + f + ".yaml")) << f << "\n" << output;
  }
  // RemoteAlreadyNamed exits with 0 without any PUT, so the exit code alone is not enough here:
  // at(0) would throw on the empty request list.
  if (c.renamed_remotely && c.exit_code == 0) {
    json body = svc.Requests("PUT", kRenameUpdate).at(0).Json();
    // The tests are added without a version, and 1 is the version the rename has to name as the
    // one it is based on.
    EXPECT_EQ(body["expected_version"], 1);
    // Compares the service's state with the request, which shows that the update was applied to
    // "T" and not to "T2".
    EXPECT_EQ(lib.Test(ids["T"])["name"], body["name"]);
  }
}

// Most conflicts come in two rows. Without a terminal the command stops with exit code 1 before
// any PUT; with a terminal and --yes it renames the remote test and leaves the files alone. With a
// and b both linked to "T", renaming by the remote name "Login" is ambiguous, while renaming by
// the alias "a" is not, so only a.yaml moves. The lambda at the end makes each row's name part of
// the test name, so names must be unique and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestRenameE2E,
    ::testing::Values(
        RenameCase{.name = "OneAliasMovesItsFile",
                   .remote_name = "Login",
                   .files = {{"login", "T"}},
                   .args = {"login", "sign-in"},
                   .present = {"sign-in"},
                   .absent = {"login"},
                   .output = {"Remote renamed: Login -> sign-in",
                              "Renamed local file: login.yaml -> sign-in.yaml",
                              "Test renamed to \"sign-in\""}},
        RenameCase{.name = "SeveralAliasesWithoutATerminal",
                   .remote_name = "Login",
                   .files = {{"a", "T"}, {"b", "T"}},
                   .args = {"Login", "sign-in"},
                   .exit_code = 1,
                   .renamed_remotely = false,
                   .present = {"a", "b"},
                   .output = {"multiple local aliases map to this test (a, b). Run interactively "
                              "to choose resolution"}},
        RenameCase{.name = "SeveralAliasesYesRenamesRemoteOnly",
                   .remote_name = "Login",
                   .files = {{"a", "T"}, {"b", "T"}},
                   .args = {"Login", "sign-in", "--yes"},
                   .terminal = true,
                   .present = {"a", "b"},
                   .absent = {"sign-in"},
                   .output = {"Rename preview (test):",
                              "Multiple local aliases matched this test; local alias unchanged",
                              "Local mappings/files left unchanged"}},
        RenameCase{.name = "OldNameIsOneOfSeveralAliases",
                   .remote_name = "Login",
                   .files = {{"a", "T"}, {"b", "T"}},
                   .args = {"a", "sign-in"},
                   .present = {"sign-in", "b"},
                   .absent = {"a"},
                   .output = {"Renamed local file: a.yaml -> sign-in.yaml"}},
        RenameCase{.name = "AliasOfAnotherTestWithoutATerminal",
                   .remote_name = "Login",
                   .files = {{"login", "T"}, {"sign-in", "T2"}},
                   .args = {"login", "sign-in"},
                   .exit_code = 1,
                   .renamed_remotely = false,
                   .present = {"login", "sign-in"},
                   .output = {"local alias \"sign-in\" already points to a different test"}},
        RenameCase{.name = "AliasOfAnotherTestYesRenamesRemoteOnly",
                   .remote_name = "Login",
                   .files = {{"login", "T"}, {"sign-in", "T2"}},
                   .args = {"login", "sign-in", "-y"},
                   .terminal = true,
                   .present = {"login", "sign-in"},
                   .output = {"Local mappings/files left unchanged"}},
        RenameCase{.name = "UnlinkedDestinationWithoutATerminal",
                   .remote_name = "Login",
                   .files = {{"login", "T"}, {"sign-in", ""}},
                   .args = {"login", "sign-in"},
                   .exit_code = 1,
                   .renamed_remotely = false,
                   .output = {"local file already exists for \"sign-in\" at "
                              ".tamso/tests/sign-in.yaml"}},
        // The new name's file is named by its sanitised alias: the error
        // names that file, the one on disk.
        RenameCase{.name = "UnlinkedDestinationNamesTheFileOnDisk",
                   .remote_name = "Login",
                   .files = {{"login", "T"}, {"login-flow", ""}},
                   .args = {"login", "LOGIN FLOW"},
                   .exit_code = 1,
                   .renamed_remotely = false,
                   .present = {"login", "login-flow"},
                   .output = {"local file already exists for \"LOGIN FLOW\" at "
                              ".tamso/tests/login-flow.yaml"}},
        RenameCase{.name = "UnlinkedDestinationYesKeepsTheFile",
                   .remote_name = "Login",
                   .files = {{"login", "T"}, {"sign-in", ""}},
                   .args = {"login", "sign-in", "--yes"},
                   .terminal = true,
                   .present = {"login", "sign-in"},
                   .output = {"Remote renamed; local file not changed (alias-only mode)"}},
        RenameCase{.name = "RemoteAlreadyNamed",
                   .remote_name = "sign-in",
                   .files = {{"login", "T"}},
                   .args = {"login", "sign-in"},
                   .renamed_remotely = false,
                   .present = {"sign-in"},
                   .absent = {"login"},
                   .output = {"Remote test is already named 'sign-in'",
                              "Renamed local file: login.yaml -> sign-in.yaml"}},
        RenameCase{.name = "CaseOnlyRewritesInPlace",
                   .remote_name = "Old",
                   .files = {{"login", "T"}},
                   .args = {"login", "Login"},
                   .present = {"login"},
                   .output = {"Updated local test metadata name"}},
        RenameCase{.name = "MissingArgumentsWithoutATerminal",
                   .remote_name = "Login",
                   .files = {{"login", "T"}},
                   .args = {"login"},
                   .exit_code = 1,
                   .renamed_remotely = false,
                   .output = {"missing required arguments: <old-name|id> <new-name> (or run in a "
                              "TTY for guided prompts)"}},
        RenameCase{.name = "NameTakenByAnotherTest",
                   .remote_name = "Login",
                   .files = {{"login", "T"}},
                   .args = {"login", "Other"},
                   .exit_code = 1,
                   .renamed_remotely = false,
                   .present = {"login"},
                   .output = {"a different test already uses name \"Other\""}}),
    [](const ::testing::TestParamInfo<RenameCase>& info) { return info.param.name; });

// Only the old name is passed, so the command has to ask for the new one first and for the
// confirmation second.
TEST(TestRenamePromptE2E, ADeclinedConfirmationChangesNothing) {
  FakeService svc;
  FakeTestLibrary lib(svc);
  TempWorktree wt(kRenameConfig);
  std::string id = lib.AddTest({{"name", "Login"}});
  wt.WriteTestFile("login", linkedFile(id, "login"));
  // Each step waits for its prompt and then sends keys, "\r" being Enter. The steps must stand in
  // the order of the prompts. The suggestion in brackets is the lower-case form of the remote name
  // "Login".
  RunResult r = RunTamso(
      {.args = {"test", "rename", "login"},
       .env = {{"TAMSO_API_KEY", "k"}},
       .service = &svc,
       .cwd = wt.root(),
       .pty = true,
       .cols = 200,
       .steps = {{"Enter new test name [login]:", "sign-in\r"}, {"Apply rename?", "n\r"}}});
  // Declining is a normal outcome and exits with 0, unlike a confirmation that gets no answer,
  // which exits with 1.
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  // These runs have a terminal, and their messages are looked for in r.out. The runs without one
  // further down find theirs in r.err.
  EXPECT_THAT(r.out, HasSubstr("Remote: Login -> sign-in (id: " + id + ")"));
  EXPECT_THAT(r.out, HasSubstr("Local test file: will be updated"));
  EXPECT_THAT(r.out, HasSubstr("Cancelled"));
  // The preview promised a remote and a local change, so both sides are checked: no PUT, and the
  // file still under its old name.
  EXPECT_EQ(svc.Count("PUT", kRenameUpdate), 0u);
  EXPECT_TRUE(wt.Exists(".tamso/tests/login.yaml"));
}

// A confirmation that gets no answer (end of input) names the flag that
// answers it, and nothing is renamed.
TEST(TestRenamePromptE2E, AnUnansweredConfirmationNamesYes) {
  FakeService svc;
  FakeTestLibrary lib(svc);
  TempWorktree wt(kRenameConfig);
  std::string id = lib.AddTest({{"name", "Login"}});
  wt.WriteTestFile("login", linkedFile(id, "login"));
  // Both names are given, which leaves the confirmation as the only prompt. Ctrl-D on an empty
  // line ends a terminal's input, so the command reads end of input instead of an answer.
  RunResult r = RunTamso({.args = {"test", "rename", "login", "sign-in"},
                          .env = {{"TAMSO_API_KEY", "k"}},
                          .service = &svc,
                          .cwd = wt.root(),
                          .pty = true,
                          .cols = 200,
                          .steps = {{"Apply rename?", keys::kCtrlD}}});
  // An ended input must not pass for a "no": a script that forgot the flag would otherwise see
  // exit code 0 and take the rename as done.
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(
      r.out,
      HasSubstr(
          "no answer to \"Apply rename?\" (the input ended): use --yes to rename without asking"));
  EXPECT_EQ(svc.Count("PUT", kRenameUpdate), 0u);
  EXPECT_EQ(lib.Test(id)["name"], "Login");
  EXPECT_TRUE(wt.Exists(".tamso/tests/login.yaml"));
}

// Answers all three prompts with plain Enter, so it pins the defaults: the first item of the list,
// the suggested name, and yes to the confirmation.
TEST(TestRenamePromptE2E, PicksTheTestAndTakesTheSuggestedName) {
  FakeService svc;
  FakeTestLibrary lib(svc);
  TempWorktree wt(kRenameConfig);
  // This id is kept because the test is listed by its alias "apple". Sorted by remote name,
  // "Mango" would come first and Enter would pick the wrong test.
  std::string zebra = lib.AddTest({{"name", "Zebra"}});
  lib.AddTest({{"name", "Mango"}});
  wt.WriteTestFile("apple", linkedFile(zebra, "apple"));
  // Items sort by label: the alias "apple" before the remote name "Mango".
  RunResult r = RunTamso({.args = {"test", "rename"},
                          .env = {{"TAMSO_API_KEY", "k"}},
                          .service = &svc,
                          .cwd = wt.root(),
                          .pty = true,
                          .cols = 200,
                          .steps = {{"Select a test to rename:", "\r"},
                                    {"Enter new test name [zebra]:", "\r"},
                                    {"Apply rename?", "\r"}}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Selected test: apple"));
  EXPECT_THAT(r.out, HasSubstr("Renamed local file: apple.yaml -> zebra.yaml"));
  // The suggestion comes from the remote name "Zebra", not from the alias "apple". The two differ
  // only in case, and that still counts as a change to send.
  EXPECT_EQ(lib.Test(zebra)["name"], "zebra");
  EXPECT_THAT(wt.Read(".tamso/tests/zebra.yaml"), HasSubstr("name: zebra"));
}

// With no project there are no aliases to resolve, so the test is named by its remote id.
TEST(TestRenameOutsideProjectE2E, RenamesOnlyTheRemoteTest) {
  FakeService svc;
  FakeTestLibrary lib(svc);
  TempDir dir;
  std::string id = lib.AddTest({{"name", "Login"}});
  RunResult r = RunTamso({.args = {"test", "rename", id, "sign-in"},
                          .env = {{"TAMSO_API_KEY", "k"}},
                          .service = &svc,
                          .cwd = dir.path()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Leaving local files alone is reported but is no error: the exit code stays 0 and the remote
  // name has changed.
  EXPECT_THAT(r.err, HasSubstr("Local mappings/files left unchanged"));
  EXPECT_EQ(lib.Test(id)["name"], "sign-in");
}

TEST(TestRenameConflictE2E, ARefusedUpdateChangesNoFile) {
  FakeService svc;
  FakeTestLibrary lib(svc);
  TempWorktree wt(kRenameConfig);
  std::string id = lib.AddTest({{"name", "Login"}});
  wt.WriteTestFile("login", linkedFile(id, "login"));
  // Has to come after the library is built on the service, so that this reply answers the PUT in
  // place of the library's normal update.
  svc.On("PUT", kRenameUpdate, Reply::Error(409, "version conflict"));
  RunResult r = RunTamso({.args = {"test", "rename", "login", "sign-in"},
                          .env = {{"TAMSO_API_KEY", "k"}},
                          .service = &svc,
                          .cwd = wt.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Failed to rename test on remote:"));
  // Both names are checked, because a copy under the new name would be as wrong as a move. The
  // file may change only once the service has accepted the rename.
  EXPECT_TRUE(wt.Exists(".tamso/tests/login.yaml"));
  EXPECT_FALSE(wt.Exists(".tamso/tests/sign-in.yaml"));
}

// A file pulled at version 2, renamed with the command line: what the next
// list, pull and push make of it, with and without an unpushed edit.
TEST(TestRenameSyncE2E, TheRenamedFileKeepsItsEditStateAndTheServicesVersion) {
  // One row is one kind of hand edit. The comment-only row matters because its steps equal the
  // service's, yet it must still count as modified.
  struct Case {
    const char* name;
    // A non-empty from must occur in the pulled file: otherwise find() returns npos and replace()
    // throws. Only the first occurrence is replaced.
    std::string from, to;  // the edit by hand; none when from is empty
    const char* status;    // in `test list --json` after the rename
    const char* step;      // the step pushed at the end
  } cases[] = {
      {"synced file", "", "", "synced", "Tap Pay"},
      {"edited step", "Tap Pay", "Tap Pay twice", "modified", "Tap Pay twice"},
      {"comment only", "test:\n", "test:\n# local unpushed edit\n", "modified", "Tap Pay"},
  };
  // Service, library and worktree are rebuilt for each case, so every case starts at version 2 and
  // the numbers below hold for all of them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    FakeTestLibrary lib(svc);
    TempWorktree wt(kRenameConfig);
    auto run = [&](std::vector<std::string> args) {
      return RunTamso({.args = std::move(args),
                       .env = {{"TAMSO_API_KEY", "k"}},
                       .service = &svc,
                       .cwd = wt.root()});
    };
    // The version then runs 2 when pulled, 3 after the rename and 4 after the push of an edited
    // file. Starting at 2 keeps it apart from the 1 of a test added without a version.
    std::string id = lib.AddTest(
        {{"name", "checkout"},
         {"platform", "iOS"},
         {"version", 2},
         {"tasks", json::array({{{"type", "instructions"}, {"step_description", "Tap Pay"}}})}});
    // Only a stub that links the alias to the remote test. The forced pull replaces it with the
    // full content and records the version, which is the synced state the edits start from.
    wt.WriteTestFile("checkout", linkedFile(id, "checkout"));
    RunResult pulled = run({"test", "pull", "checkout", "--force"});
    ASSERT_EQ(pulled.exit_code, 0) << pulled.Describe();
    ASSERT_THAT(wt.Read(".tamso/tests/checkout.yaml"), HasSubstr("remote_version: 2"));
    const bool edited = !c.from.empty();
    if (edited) {
      std::string text = wt.Read(".tamso/tests/checkout.yaml");
      wt.WriteTestFile("checkout", text.replace(text.find(c.from), c.from.size(), c.to));
      // Shows that the edit is already detected before the rename. The "modified" seen afterwards
      // is therefore carried over and not caused by the rename itself.
      RunResult refused = run({"test", "pull", "checkout"});
      EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
      EXPECT_THAT(refused.err,
                  HasSubstr("checkout: local changes would be overwritten (use --force)"));
    }

    RunResult renamed = run({"test", "rename", "checkout", "checkout2"});
    ASSERT_EQ(renamed.exit_code, 0) << renamed.Describe();
    EXPECT_THAT(renamed.err, HasSubstr("Renamed local file: checkout.yaml -> checkout2.yaml"));
    // The rename is itself an update on the service and raises the version from 2 to 3. The file
    // has to record 3, or the next push would expect a version that is already outdated.
    EXPECT_EQ(lib.Test(id)["version"], 3);
    // The whole text is kept, so that the refused pull below can be shown to have changed nothing.
    const std::string file = wt.Read(".tamso/tests/checkout2.yaml");
    EXPECT_THAT(file, HasSubstr("remote_version: 3"));
    EXPECT_THAT(file, HasSubstr("name: checkout2"));
    if (edited) EXPECT_THAT(file, HasSubstr(c.to));

    RunResult list = run({"test", "list", "--json"});
    ASSERT_EQ(list.exit_code, 0) << list.Describe();
    json rows = json::parse(list.out);
    // One row means that the old alias is gone and that the renamed file is matched with its
    // remote test, not listed beside it.
    ASSERT_EQ(rows.size(), 1u) << list.out;
    EXPECT_EQ(rows[0]["name"], "checkout2");
    EXPECT_EQ(rows[0]["status"], c.status);
    EXPECT_EQ(rows[0]["remote_version"], 3);

    RunResult pull = run({"test", "pull", "checkout2"});
    if (edited) {
      EXPECT_EQ(pull.exit_code, 1) << pull.Describe();
      EXPECT_THAT(pull.err,
                  HasSubstr("checkout2: local changes would be overwritten (use --force)"));
      // Refusing is not enough: the unpushed edit must still be there, unchanged.
      EXPECT_EQ(wt.Read(".tamso/tests/checkout2.yaml"), file);
    } else {
      // Without edits the same pull needs no --force, since nothing local would be lost.
      EXPECT_EQ(pull.exit_code, 0) << pull.Describe();
      EXPECT_THAT(pull.err, HasSubstr("checkout2: pulled v3"));
    }

    // The service's version the rename made is the one a push expects; a
    // file without edits is up to date at it.
    RunResult push = run({"test", "push", "checkout2"});
    EXPECT_EQ(push.exit_code, 0) << push.Describe();
    if (edited) {
      EXPECT_THAT(push.err, HasSubstr("checkout2: pushed to v4"));
      // back() picks the push, because the rename's own PUT stands earlier in the log.
      EXPECT_EQ(svc.Requests("PUT", kRenameUpdate).back().Json()["expected_version"], 3);
    } else {
      EXPECT_THAT(push.err, HasSubstr("checkout2: up to date (v3)"));
      // Still 3, so the push of an unedited file did not create another version.
      EXPECT_EQ(lib.Test(id)["version"], 3);
    }
    EXPECT_EQ(lib.Test(id)["name"], "checkout2");
    // Tells apart an edit that arrived from one that was lost on the way: "Tap Pay twice" for the
    // edited step, the original "Tap Pay" for the other two rows.
    EXPECT_EQ(lib.Test(id)["tasks"][0]["step_description"], c.step);
  }
}

}  // namespace
}  // namespace tamso::harness
