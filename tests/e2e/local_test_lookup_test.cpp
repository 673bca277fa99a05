// A name looked up among the project's local test files: a file that is
// there but refused is the command's error, with the reason, and is not
// offered; a name the organisation has in another letter case is named; in
// a Git worktree with no project, test run says how to make one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/shell_command.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the real program in temporary worktrees against a fake service and compares its standard
// error and exit code with the exact sentences expected. Each test serves its own sample
// organisation, writes the local files it needs and then names a test that is refused, absent,
// spelled in another case or outside a project. The sentences are matched as substrings, so a
// change of wording in the program has to be made here too.
constexpr char kLookupConfig[] = "project:\n    id: 0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e\n";
// The largest test file the program reads, in bytes; the expected message for the huge file prints
// this number, so it must equal the program's own limit.
constexpr size_t kMaxTestFileBytes = 1048576;

TEST(LocalTestLookup, ARefusedFileIsNamedWithItsReasonAndNotOffered) {
  FakeService svc;
  SampleOrganisation org = ServeSampleOrganisation(svc);
  TempWorktree repo(kLookupConfig);
  repo.WriteTestFile("good", "test:\n    metadata:\n        name: Good\n");
  const std::string tests_dir = repo.Path(".tamso/tests");
  // Opening a FIFO for reading blocks until a writer comes, and none does here, so the program has
  // to look at the file's type before it reads.
  ASSERT_EQ(::mkfifo((tests_dir + "/pipe.yaml").c_str(), 0644), 0);
  // A link to a device that never ends: its type must be judged after following the link, as a
  // read to the end would not finish.
  std::filesystem::create_symlink("/dev/zero", tests_dir + "/zero.yaml");
  // Two characters, 1048576 more and a line feed make 1048579 bytes, three over the limit. The
  // whole file is one YAML comment, so nothing but its size can be the reason for the refusal.
  repo.WriteTestFile("huge", "# " + std::string(kMaxTestFileBytes, 'x') + "\n");
  repo.WriteTestFile("broken", "_meta:\n    remote_id: r\ntest: [\n");
  repo.WriteTestFile("shape",
                     "test:\n    metadata:\n        name: Shape\n    blocks:\n        a: 1\n");

  struct Case {
    std::string alias;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"pipe", "failed to read test file: " + tests_dir + "/pipe.yaml is not a regular file"},
           {"zero", "failed to read test file: " + tests_dir + "/zero.yaml is not a regular file"},
           {"huge", "failed to read test file: " + tests_dir + "/huge.yaml is larger than " +
                        std::to_string(kMaxTestFileBytes) + " bytes"},
           {"broken",
            "failed to parse test file: yaml: line 4, column 1: did not find expected node "
            "content"},
           {"shape",
            "failed to parse test file: yaml: line 5: test.blocks: expected a list, found a "
            "mapping"},
       }) {
    // Both commands look the alias up among the local files, so each refusal is checked twice, ten
    // runs in all over one worktree.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"test", "run", c.alias},
             {"test", "rename", c.alias, "Renamed"},
         }) {
      RunResult r = RunTamso({.args = args,
                              .env = {{"TAMSO_API_KEY", org.api_key}},
                              .service = &svc,
                              .cwd = repo.root(),
                              .timeout = std::chrono::milliseconds(60000)});
      EXPECT_EQ(r.exit_code, 1) << r.Describe();
      EXPECT_THAT(r.err, HasSubstr("Error: the file of test " + c.alias + " (" + c.alias +
                                   ".yaml) could not be read: " + c.reason))
          << args[1] << " " << c.alias << "\n"
          << r.Describe();
      // "Not found" would send the user looking for a file that is in fact there.
      EXPECT_THAT(r.err, Not(HasSubstr("not found"))) << args[1] << " " << c.alias;
    }
  }
}

// A refused file named like a service test: the run says the file was
// refused and which test runs instead.
TEST(LocalTestLookup, ARunOfARefusedFilesNameSaysWhichTestRuns) {
  FakeService svc;
  SampleOrganisation org = ServeSampleOrganisation(svc);
  TempWorktree repo(kLookupConfig);
  // The file a pull of the service's "Login" writes.
  repo.WriteTestFile("login", "test: [unclosed\n");
  RunResult r = RunTamso({.args = {"test", "run", "Login", "--no-wait"},
                          .env = {{"TAMSO_API_KEY", org.api_key}},
                          .service = &svc,
                          .cwd = repo.root(),
                          .timeout = std::chrono::milliseconds(60000)});
  // The refusal is just a notice here: the organisation has a test of this name, so the run goes
  // on and succeeds, unlike the refused names of the test above.
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("the file of test Login (login.yaml) could not be read: failed to "
                               "parse test file: "));
  EXPECT_THAT(r.err, HasSubstr("; running the service's test \"Login\" (" + org.login_test_id +
                               ") instead"));
  // The message alone would not prove which test ran, so the start request itself is looked at.
  // The assertion guards the dereference that follows.
  auto started = svc.WaitForRequest("POST", "/api/v1/execution/api/execute_test_id_async");
  ASSERT_TRUE(started);
  EXPECT_THAT(started->body, HasSubstr(org.login_test_id));
}

TEST(LocalTestLookup, AMissingFileIsNotCalledRefused) {
  FakeService svc;
  SampleOrganisation org = ServeSampleOrganisation(svc);
  TempWorktree repo(kLookupConfig);
  repo.WriteTestFile("good", "test:\n    metadata:\n        name: Good\n");
  RunResult r = RunTamso({.args = {"test", "run", "absent"},
                          .env = {{"TAMSO_API_KEY", org.api_key}},
                          .service = &svc,
                          .cwd = repo.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // The list in brackets holds the one readable local file, by its alias good and not by its
  // metadata name Good.
  EXPECT_THAT(r.err, HasSubstr("test 'absent' not found. Available tests: [good]\n"));
  // Its hint comes once, last.
  EXPECT_TRUE(r.err.ends_with("\nHint: Run 'tamso test remote' to see all available tests.\n"))
      << r.Describe();
  // First and last position agree when the text occurs once; the check above has already ruled out
  // that it is missing altogether.
  EXPECT_EQ(r.err.find("Hint: "), r.err.rfind("Hint: ")) << r.Describe();
  EXPECT_THAT(r.err, Not(HasSubstr("refused")));
}

TEST(LocalTestLookup, ANameTheOrganisationHasInAnotherCaseIsNamed) {
  FakeService svc;
  SampleOrganisation org = ServeSampleOrganisation(svc);
  TempWorktree repo(kLookupConfig);
  // One name in small letters and one in capitals, both differing from Login by case alone. The
  // program suggests the right spelling but does not run that test on a guess, hence exit code 1.
  for (const char* name : {"login", "LOGIN"}) {
    RunResult r = RunTamso({.args = {"test", "run", name},
                            .env = {{"TAMSO_API_KEY", org.api_key}},
                            .service = &svc,
                            .cwd = repo.root()});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err,
                HasSubstr("✗ test '" + std::string(name) + "' not found (did you mean 'Login'?)"))
        << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: test not found\n"));
  }
  // A name that resembles Login but differs in more than case gets no suggestion.
  RunResult other = RunTamso({.args = {"test", "run", "logout"},
                              .env = {{"TAMSO_API_KEY", org.api_key}},
                              .service = &svc,
                              .cwd = repo.root()});
  EXPECT_THAT(other.err, Not(HasSubstr("did you mean"))) << other.Describe();
}

TEST(LocalTestLookup, AGitWorktreeWithoutAProjectGetsTheInitSentence) {
  FakeService svc;
  SampleOrganisation org = ServeSampleOrganisation(svc);
  // Two separate temporary directories, so that the plain one does not lie inside the Git worktree
  // made under the other.
  TempDir home;
  TempDir plain;
  const std::string repo = home.Mkdir("repo");
  int code = 0;
  Shell("git init -q '" + repo + "'", &code);
  ASSERT_EQ(code, 0);
  const std::string sentence =
      "no .tamso/config.yaml applies to the current directory; run `tamso config pull` to "
      "restore an existing Tamso project, or run `tamso init -y` to create one";
  struct Case {
    std::string cwd;
    bool said;
  };
  // Both directories lack a project and fail with the same error; the advice to make one is
  // expected in the Git worktree and must be absent outside it.
  for (const Case& c : {Case{repo, true}, Case{plain.path(), false}}) {
    RunResult r = RunTamso({.args = {"test", "run", "checkout-flow"},
                            .env = {{"TAMSO_API_KEY", org.api_key}},
                            .service = &svc,
                            .cwd = c.cwd});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("✗ test 'checkout-flow' not found")) << r.Describe();
    // Compares presence with the expected flag, so one line checks both that the sentence is there
    // and that it is not.
    EXPECT_EQ(r.err.find(sentence) != std::string::npos, c.said) << c.cwd << "\n" << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: test not found\n"));
  }
  // The test pull of the same worktree says the same.
  RunResult pull = RunTamso({.args = {"test", "pull", "--all"},
                             .env = {{"TAMSO_API_KEY", org.api_key}},
                             .service = &svc,
                             .cwd = repo});
  EXPECT_THAT(pull.err, HasSubstr(sentence)) << pull.Describe();
}

}  // namespace
}  // namespace tamso::harness
