// test delete and the test reference rule through the binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

// These tests run `test delete` and check that the remote test and its local file are removed,
// kept or refused together as the flags and the service's answer demand. The fixture starts with a
// single remote test linked from one local file, and a test then sets the reply of the delete
// route before it runs the command. The outcome is read from the exit code, the number of delete
// requests and whether the file still exists.
constexpr char kConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kTestDelete[] = "/api/v1/tests/delete/{id}";
// The file stem is "login" and the remote name is "Login", so messages show which of the two a
// command used.
constexpr char kFile[] = ".tamso/tests/login.yaml";

class TestDeleteE2E : public TamsoTest {
 protected:
  TestDeleteE2E() : lib_(svc_), wt_(kConfig) {
    defaults_ = {.args = {"test", "delete"}, .env = {{"TAMSO_API_KEY", "k"}}, .cwd = wt_.root()};
    // The library hands out the id, so the test is added first and the file that links to it is
    // written afterwards.
    id_ = lib_.AddTest({{"name", "Login"}});
    wt_.WriteTestFile("login", "_meta:\n    remote_id: " + id_ + "\n");
  }

  FakeTestLibrary lib_;
  TempWorktree wt_;
  std::string id_;
};

TEST_F(TestDeleteE2E, RemoteThenLocalAndAGoneRemoteIsNoFailure) {
  // A 404 is only a notice here because the local file is still there to remove. With
  // --remote-only the same reply is a failure, as a later test shows.
  svc_.On("DELETE", kTestDelete, Reply::Error(404, "Test not found"));
  RunResult r = run({"login", "--force"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(svc_.WaitForRequest("DELETE", kTestDelete)->Param("id"), id_);
  EXPECT_THAT(r.err, HasSubstr("Test not found on remote (may already be deleted)"));
  EXPECT_THAT(r.err, HasSubstr("Removed "));
  EXPECT_THAT(r.err, HasSubstr("Test \"login\" deleted successfully."));
  EXPECT_FALSE(wt_.Exists(kFile));
}

TEST_F(TestDeleteE2E, ForbiddenKeepsTheLocalFile) {
  // A refused remote deletion must end the run before the local step; otherwise the link to a test
  // that still exists would be lost.
  svc_.On("DELETE", kTestDelete, Reply::Error(403, "forbidden"));
  RunResult r = run({"login", "--force"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Permission denied"));
  EXPECT_THAT(r.err, HasSubstr("Error: not authorized to delete this test"));
  EXPECT_TRUE(wt_.Exists(kFile));
}

TEST_F(TestDeleteE2E, LocalOnlyAsksTheServiceNothing) {
  RunResult r = run({"login", "--local-only", "--force"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(svc_.Count("DELETE", kTestDelete), 0u);
  // Not even the list of tests is fetched: the local file is enough to find what to remove.
  EXPECT_EQ(svc_.Count("GET", "/api/v1/tests/get_simple_tests"), 0u);
  EXPECT_FALSE(wt_.Exists(kFile));
}

TEST_F(TestDeleteE2E, AnUnansweredPromptIsAnErrorNamingForce) {
  // The service would accept a deletion, so one sent without confirmation would go through and be
  // seen in the checks below.
  svc_.On("DELETE", kTestDelete, Reply::Json({{"id", id_}}));
  RunResult r = run({"login"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("--force"));
  EXPECT_EQ(svc_.Count("DELETE", kTestDelete), 0u);
  EXPECT_TRUE(wt_.Exists(kFile));

  // Declining is a choice and not an error: exit code 0, against 1 when no answer can be given.
  RunResult no = run({"login"}, {.pty = true, .steps = {{"[y/N]", "n" + keys::kEnter}}});
  EXPECT_EQ(no.exit_code, 0) << no.Describe();
  EXPECT_THAT(no.out, HasSubstr("Cancelled"));
  EXPECT_TRUE(wt_.Exists(kFile));
}

TEST_F(TestDeleteE2E, SeveralTestsOfOneNameAreRefusedWithTheirIds) {
  std::string a = lib_.AddTest({{"name", "Twin"}});
  std::string b = lib_.AddTest({{"name", "Twin"}});
  // --force skips the question but does not pick between two tests of one name. Both ids are
  // listed so that the user can name one.
  RunResult r = run({"Twin", "--force", "--remote-only"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("multiple tests named \"Twin\" found"));
  EXPECT_THAT(r.err, HasSubstr("  - " + a));
  EXPECT_THAT(r.err, HasSubstr("  - " + b));
  EXPECT_EQ(svc_.Count("DELETE", kTestDelete), 0u);

  RunResult missing = run({"Nobody", "--force", "--remote-only"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("test \"Nobody\" not found. Run: tamso test list"));
}

// A delete that removed nothing fails and never says "deleted".
TEST_F(TestDeleteE2E, ADeleteThatRemovesNothingFails) {
  // Only the --remote-only row gets as far as this reply; the local-only rows fail on the missing
  // file.
  svc_.On("DELETE", kTestDelete, Reply::Error(404, "Test not found"));
  // "Login Session" has no local file, and the full path in its error shows the sanitised stem
  // login-session.
  struct Case {
    std::vector<std::string> args;
    std::string error;
    size_t deletes;  // remote deletions asked for
  } cases[] = {
      {{"Login Session", "--local-only", "--force"},
       "Error: local test file for \"Login Session\" not found: " + wt_.root() +
           "/.tamso/tests/login-session.yaml",
       0},
      // Asked before the prompt: there is nothing to confirm.
      {{"Login Session", "--local-only"}, "local test file for \"Login Session\" not found: ", 0},
      {{id_, "--remote-only", "--force"},
       "Error: test \"Login\" not deleted: not found on remote",
       1},
  };
  for (const Case& c : cases) {
    // A failure message then tells which row it came from. at(1) requires at least two arguments
    // in a row.
    SCOPED_TRACE(c.args.front() + " " + c.args.at(1));
    // Clearing the log makes the delete count belong to one row alone.
    svc_.ClearLog();
    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_THAT(r.err, Not(HasSubstr("deleted successfully")));
    // This is the wording of the question; finding it would mean the user was asked to confirm a
    // deletion that could not happen.
    EXPECT_THAT(r.err, Not(HasSubstr("Delete test")));
    EXPECT_EQ(svc_.Count("DELETE", kTestDelete), c.deletes);
    EXPECT_TRUE(wt_.Exists(kFile));
  }
}

TEST_F(TestDeleteE2E, JSONWithForcePrintsOnlyTheResult) {
  svc_.On("DELETE", kTestDelete, Reply::Json({{"id", id_}}));
  RunResult r = RunTamso({.args = {"--json", "test", "delete", id_, "--force", "--remote-only"},
                          .env = {{"TAMSO_API_KEY", "k"}},
                          .service = &svc_,
                          .cwd = wt_.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // The whole of stdout is compared, down to the single final newline, so a stray progress line
  // would break it. The command was given an id, yet the result also carries the name "Login".
  EXPECT_EQ(r.out,
            "{\n  \"local_only\": false,\n  \"remote_only\": true,\n  \"success\": true,\n"
            "  \"test_id\": \"" +
                id_ + "\",\n  \"test_name\": \"Login\"\n}\n");
  EXPECT_THAT(r.err, Not(HasSubstr("Deleted from Tamso")));
  EXPECT_TRUE(wt_.Exists(kFile));
}

}  // namespace
}  // namespace tamso::harness
