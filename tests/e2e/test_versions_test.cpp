// test duplicate, versions and restore through the binary against the
// stand-in's test library and version history.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "support/fake_test_versions.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Runs the test duplicate, versions and restore commands against a fake service and judges them by
// exit code, printed text and the requests that arrived. A test first fills the shared test
// library and version history, then runs a command, then reads back what the service recorded, so
// seeding has to come before the run. The text for people is checked on standard error and the
// JSON document on standard output. Request counts add up over a whole test, which is how the
// failure cases show that nothing was posted.
constexpr char kVersionsConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
// These route patterns are the keys under which requests are counted, waited for and scripted. The
// {id} part matches the test's id in the path, and the restore test reads it back with
// Param("id").
constexpr char kDuplicate[] = "/api/v1/tests/duplicate";
constexpr char kVersions[] = "/api/v1/tests/{id}/versions";
constexpr char kRestore[] = "/api/v1/tests/{id}/restore";
constexpr char kListing[] = "/api/v1/tests/get_simple_tests";

// A key-value line as the output kit prints it.
std::string kv(const std::string& key, const std::string& value) {
  // The key fills a column of 16 characters, so the value starts after two spaces, the column and
  // one more space. "Tags copied:" has 12 characters and gets 4 spaces of padding. A key longer
  // than 16 would be cut by the resize.
  std::string padded = key;
  padded.resize(16, ' ');
  return "  " + padded + " " + value + "\n";
}

// Fixture that gives the three commands a test library, a version history and a worktree with a
// project configuration. The members are built in the order they are declared, and the history
// takes a reference to the library, so lib_ must stay above versions_.
class TestVersionsE2E : public TamsoTest {
 protected:
  TestVersionsE2E() : lib_(svc_), versions_(svc_, lib_), wt_(kVersionsConfig) {
    // These settings go with the runs made through run(). Without the key a command stops at "Not
    // authenticated", and the working directory is what lets a local alias such as "login" be
    // found.
    defaults_ = {.env = {{"TAMSO_API_KEY", "k"}}, .cwd = wt_.root()};
  }

  FakeTestLibrary lib_;
  FakeTestVersions versions_;
  TempWorktree wt_;
};

TEST_F(TestVersionsE2E, DuplicateByUUIDSendsOnlyTheIDAndName) {
  // The two tasks are what "Steps: 2" counts further down, and the platform "ios-dev" is printed
  // as "iOS".
  std::string id = lib_.AddTest({{"name", "Login"},
                                 {"platform", "ios-dev"},
                                 {"tasks", json::array({{{"type", "a"}}, {{"type", "b"}}})}});
  // The two counts are added to the service's answer; they reach the screen as "Tags copied:" and
  // "Vars copied:".
  versions_.SetDuplicateAnswer({{"tags_copied", 2}, {"variables_copied", 3}});
  RunResult r = run({"test", "duplicate", id, "--name", "Login copy"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();

  auto req = svc_.WaitForRequest("POST", kDuplicate);
  ASSERT_TRUE(req);
  // The whole body is compared, so an additional field in the request would fail the test as well
  // as a wrong one.
  EXPECT_EQ(req->Json(), json({{"new_name", "Login copy"}, {"test_id", id}}));
  // A UUID is taken as it is: nothing is looked up to resolve it.
  EXPECT_EQ(svc_.Count("GET", kListing), 0u);
  EXPECT_EQ(svc_.Count("GET", "/api/v1/tests/get_test_by_id/{id}"), 0u);

  // The id of the copy is not known beforehand, so the match ends just before it.
  EXPECT_THAT(r.err, HasSubstr("✓ Test duplicated: \"Login copy\" (id: "));
  EXPECT_THAT(r.err, HasSubstr(kv("Platform:", "iOS")));
  EXPECT_THAT(r.err, HasSubstr(kv("Steps:", "2")));
  EXPECT_THAT(r.err, HasSubstr(kv("Tags copied:", "2")));
  EXPECT_THAT(r.err, HasSubstr(kv("Vars copied:", "3")));
  // The name is one word of the commands.
  EXPECT_THAT(r.err, HasSubstr("tamso test run 'Login copy'"));
  // The name holds a space, so the suggested commands must quote it; unquoted, a shell would pass
  // "Login" and "copy" as two arguments.
  EXPECT_THAT(r.err, HasSubstr("tamso test open 'Login copy'"));
}

TEST_F(TestVersionsE2E, DuplicateWithoutNameShowsTheAnswersNameAndOmitsZeroCounts) {
  lib_.AddTest({{"name", "Checkout"}, {"platform", "android-dev"}});
  // A null step count must still print as 0, while a tag count of 0, or a variable count that is
  // not given, drops its line.
  versions_.SetDuplicateAnswer({{"steps_count", nullptr}, {"tags_copied", 0}});
  RunResult r = run({"test", "duplicate", "Checkout"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  auto req = svc_.WaitForRequest("POST", kDuplicate);
  ASSERT_TRUE(req);
  // The empty name is sent.
  ASSERT_TRUE(req->Json().contains("new_name"));
  EXPECT_EQ(req->Json()["new_name"], "");
  // The request carried no name of its own, so "Checkout (copy)" can come only from the service's
  // answer.
  EXPECT_THAT(r.err, HasSubstr("Test duplicated: \"Checkout (copy)\""));
  EXPECT_THAT(r.err, HasSubstr(kv("Platform:", "Android")));
  EXPECT_THAT(r.err, HasSubstr(kv("Steps:", "0")));
  EXPECT_THAT(r.err, Not(HasSubstr("Tags copied:")));
  EXPECT_THAT(r.err, Not(HasSubstr("Vars copied:")));
  // The copy is a new test of the organisation.
  EXPECT_EQ(json::parse(RunTamso({.args = {"test", "remote", "--json"},
                                  .env = {{"TAMSO_API_KEY", "k"}},
                                  .service = &svc_})
                            .out)["count"],
            2);
}

// The three failures stop at successive stages: finding the test by name, checking the id that was
// found, and the service refusing the copy. Only the last one may send a POST.
TEST_F(TestVersionsE2E, DuplicateFailuresPrintOneLineAndExitOne) {
  RunResult missing = run({"test", "duplicate", "Nope"});
  EXPECT_EQ(missing.exit_code, 1) << missing.Describe();
  EXPECT_THAT(missing.err, HasSubstr("✗ Failed to resolve test: test 'Nope' not found"));
  EXPECT_EQ(svc_.Count("POST", kDuplicate), 0u);

  // A local alias whose recorded link is not a UUID.
  wt_.WriteTestFile("broken",
                    "_meta:\n    remote_id: not-a-uuid\ntest:\n    metadata:\n        name: b\n");
  // The alias resolves from the local file, so the error concerns the id and not the name. The 10
  // in the message is the length of "not-a-uuid".
  RunResult invalid = run({"test", "duplicate", "broken"});
  EXPECT_EQ(invalid.exit_code, 1) << invalid.Describe();
  EXPECT_THAT(invalid.err, HasSubstr("✗ Invalid test ID \"not-a-uuid\": invalid UUID length: 10"));
  EXPECT_EQ(svc_.Count("POST", kDuplicate), 0u);

  std::string id = lib_.AddTest({{"name", "Login"}});
  // The scripted reply takes the place of the library's own answer, so a valid id still ends in a
  // refusal whose text must reach the user.
  svc_.Script("POST", kDuplicate, {Reply::Error(400, "cannot copy")});
  RunResult refused = run({"test", "duplicate", id});
  EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
  EXPECT_THAT(refused.err, HasSubstr("✗ Failed to duplicate test: "));
  EXPECT_THAT(refused.err, HasSubstr("cannot copy"));
  EXPECT_THAT(refused.err, HasSubstr("Error: "));
}

TEST_F(TestVersionsE2E, VersionsJSONIsTheAnswerReencoded) {
  std::string id = lib_.AddTest({{"name", "Login"}});
  // The first version carries a full set of fields plus one the command does not know, which must
  // vanish from the output. The second gives just a number and an id, to show how a sparse version
  // is printed.
  versions_.SetVersions(id, {{{"version", 3},
                              {"id", "a1000000-0000-4000-8000-000000000003"},
                              {"created_at", "2026-05-06T07:08:09.5+02:00"},
                              {"modified_by", "5b0c8f0e-3c2a-4a5e-9d61-0f6e2c1a7b01"},
                              {"modified_by_email", "dev@stand-in.invalid"},
                              {"tasks", json::array({{{"type", "x"}}})},
                              {"ignored", true}},
                             {{"version", 2}, {"id", "a1000000-0000-4000-8000-000000000002"}}});
  RunResult r = run({"test", "versions", id, "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // The comparison is byte for byte: two-space indent, keys in ascending order, a closing newline,
  // and the timestamp with its fraction and offset as sent. A version without an author has no
  // modified_by keys, but one without tasks still prints an empty list.
  EXPECT_EQ(r.out,
            "{\n"
            "  \"total\": 2,\n"
            "  \"versions\": [\n"
            "    {\n"
            "      \"created_at\": \"2026-05-06T07:08:09.5+02:00\",\n"
            "      \"id\": \"a1000000-0000-4000-8000-000000000003\",\n"
            "      \"modified_by\": \"5b0c8f0e-3c2a-4a5e-9d61-0f6e2c1a7b01\",\n"
            "      \"modified_by_email\": \"dev@stand-in.invalid\",\n"
            "      \"tasks\": [\n"
            "        {\n"
            "          \"type\": \"x\"\n"
            "        }\n"
            "      ],\n"
            "      \"test_id\": \"" +
                id +
                "\",\n"
                "      \"version\": 3\n"
                "    },\n"
                "    {\n"
                "      \"created_at\": \"2026-03-04T05:06:07Z\",\n"
                "      \"id\": \"a1000000-0000-4000-8000-000000000002\",\n"
                "      \"tasks\": [],\n"
                "      \"test_id\": \"" +
                id +
                "\",\n"
                "      \"version\": 2\n"
                "    }\n"
                "  ]\n"
                "}\n");
  // JSON mode must leave out both the table and the restore hint, or a script reading the output
  // would get text for people as well.
  EXPECT_THAT(r.err, Not(HasSubstr("VERSION")));
  EXPECT_THAT(r.err, Not(HasSubstr("Restore a version:")));
  EXPECT_EQ(svc_.Count("GET", kVersions), 1u);
}

TEST_F(TestVersionsE2E, VersionsTableShowsWhoAndWhenInTheTimestampsZone) {
  std::string id = lib_.AddTest({{"name", "Login"}});
  // The rows differ in what they say about the author: version 3 shows an email, version 2 falls
  // back to the user id, and versions 1 and 0 show a dash.
  versions_.SetVersions(id,
                        {{{"version", 3},
                          {"created_at", "2026-05-06T23:58:09+02:00"},
                          {"modified_by_email", "dev@stand-in.invalid"}},
                         {{"version", 2},
                          {"created_at", "2026-05-05T01:02:03Z"},
                          {"modified_by", "5b0c8f0e-3c2a-4a5e-9d61-0f6e2c1a7b01"},
                          {"modified_by_email", ""}},
                         {{"version", 1}, {"modified_by", "00000000-0000-0000-0000-000000000000"}},
                         {{"version", 0}}});
  // The zone is set to one that none of the timestamps use. If the command converted times to
  // local time, 23:58 at +02:00 would print as 17:58 and the row check would fail.
  RunResult r = run({"test", "versions", id}, {.env = {{"TZ", "America/New_York"}}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Given a UUID, the heading names it.
  EXPECT_THAT(r.err, HasSubstr("Versions for '" + id + "' (4)"));
  EXPECT_THAT(r.err, HasSubstr("VERSION"));
  EXPECT_THAT(r.err, HasSubstr("MODIFIED BY"));
  EXPECT_THAT(r.err, HasSubstr("MODIFIED AT"));
  // Seconds are dropped and the clock time is kept as written: 23:58:09 becomes 23:58.
  EXPECT_THAT(r.err, ::testing::ContainsRegex("v3 +dev@stand-in.invalid +2026-05-06 23:58"));
  EXPECT_THAT(r.err, ::testing::ContainsRegex(
                         "v2 +5b0c8f0e-3c2a-4a5e-9d61-0f6e2c1a7b01 +2026-05-05 01:02"));
  EXPECT_THAT(r.err, ::testing::ContainsRegex("v1 +- +2026-03-04 05:06"));
  EXPECT_THAT(r.err, ::testing::ContainsRegex("v0 +- +"));
  EXPECT_THAT(r.err, HasSubstr("tamso test restore " + id + " --version <n>"));
  EXPECT_EQ(r.out, "");
}

TEST_F(TestVersionsE2E, VersionsWithNoneOrAFailure) {
  lib_.AddTest({{"name", "Login"}});
  // A test without versions is a success with a message, not an error, and the message repeats the
  // name as it was typed.
  RunResult none = run({"test", "versions", "Login"});
  ASSERT_EQ(none.exit_code, 0) << none.Describe();
  EXPECT_THAT(none.err, HasSubstr("No versions found for test 'Login'"));
  EXPECT_THAT(none.err, Not(HasSubstr("Restore a version:")));

  // A UUID skips the name lookup, so an id the library does not hold fails at the fetch itself and
  // gets the fetch error.
  RunResult failed = run({"test", "versions", "a1000000-0000-4000-8000-00000000ffff"});
  EXPECT_EQ(failed.exit_code, 1) << failed.Describe();
  EXPECT_THAT(failed.err, HasSubstr("✗ Failed to fetch versions: "));
}

TEST_F(TestVersionsE2E, RestoreNeedsAVersionAndLeavesLocalFilesAlone) {
  std::string id = lib_.AddTest({{"name", "Login"}});
  versions_.SetVersions(id, {{{"version", 1}}, {{"version", 2}}});
  // The local name "mine" differs from the "Login" of the service, so a restore that wrote the
  // remote test back into the file would show up in the comparison below.
  const std::string file =
      "_meta:\n    remote_id: " + id + "\ntest:\n    metadata:\n        name: mine\n";
  wt_.WriteTestFile("login", file);

  RunResult refused = run({"test", "restore", "login"});
  EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
  EXPECT_THAT(refused.err, HasSubstr("required flag(s) \"version\" not set"));
  // The missing flag is found while the command line is read, before even a lookup has been sent.
  EXPECT_TRUE(svc_.Requests().empty()) << svc_.Describe();

  // The local alias gives the id and the name shown.
  RunResult r = run({"test", "restore", "login", "--version", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_THAT(r.err, HasSubstr("✓ Test 'login' restored to version 2"));
  auto req = svc_.WaitForRequest("POST", kRestore);
  ASSERT_TRUE(req);
  // The version goes out as a number, not as the text that was typed.
  EXPECT_EQ(req->Json(), json({{"version", 2}}));
  EXPECT_EQ(req->Param("id"), id);
  // This reads the version history's own record, so it shows that the restore took effect and not
  // merely that a request arrived.
  EXPECT_EQ(versions_.Restored(id), 2);
  EXPECT_EQ(wt_.Read(".tamso/tests/login.yaml"), file);

  // The number is not checked here; the service refuses it.
  RunResult unknown = run({"test", "restore", id, "--version", "9"});
  EXPECT_EQ(unknown.exit_code, 1) << unknown.Describe();
  EXPECT_THAT(unknown.err, HasSubstr("✗ Failed to restore test: "));
  EXPECT_THAT(unknown.err, HasSubstr("Version not found"));
  // Both runs with a version posted once. The run without the flag added nothing.
  EXPECT_EQ(svc_.Count("POST", kRestore), 2u);
}

// Restoring or duplicating whichever same-named test the service listed
// first could act on the wrong one.
TEST_F(TestVersionsE2E, RestoreAndDuplicateRefuseANameSeveralTestsCarry) {
  const std::string a = lib_.AddTest({{"name", "Twin"}});
  const std::string b = lib_.AddTest({{"name", "Twin"}});
  // The first list is spelled out as a vector of strings so that the compiler can deduce the type
  // of the outer braces; the second then converts by itself.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"test", "restore", "Twin", "--version", "1"},
        {"test", "duplicate", "Twin", "--name", "Copy"}}) {
    // The subcommand, "restore" or "duplicate", labels a failure with the pass of the loop it came
    // from.
    SCOPED_TRACE(args.at(1));
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("multiple tests named \"Twin\" found. Use a test ID:"));
    // Both ids must be listed, since the name cannot tell the two tests apart and the user needs
    // an id to go on.
    EXPECT_THAT(r.err, HasSubstr("  - " + a));
    EXPECT_THAT(r.err, HasSubstr("  - " + b));
  }
  EXPECT_EQ(svc_.Count("POST", kRestore), 0u);
  EXPECT_EQ(svc_.Count("POST", kDuplicate), 0u);

  // One test of the name is still found by it.
  const std::string single = lib_.AddTest({{"name", "Single"}});
  // Version 1 must exist first, because the service refuses a version it does not know.
  versions_.SetVersions(single, {{{"version", 1}}});
  RunResult one = run({"test", "restore", "Single", "--version", "1"});
  ASSERT_EQ(one.exit_code, 0) << one.Describe() << svc_.Describe();
  EXPECT_EQ(versions_.Restored(single), 1);
}

TEST_F(TestVersionsE2E, WithoutCredentialsNothingIsAsked) {
  for (std::vector<std::string> args : {std::vector<std::string>{"test", "duplicate", "x"},
                                        {"test", "versions", "x"},
                                        {"test", "restore", "x", "--version", "1"}}) {
    // RunTamso is called directly here because run() would add the default settings, and with them
    // the API key.
    RunResult r = RunTamso({.args = args, .service = &svc_, .cwd = wt_.root()});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Not authenticated"));
  }
  // The check for credentials comes before the name "x" is looked up, so not even a listing
  // request may appear.
  EXPECT_TRUE(svc_.Requests().empty()) << svc_.Describe();
}

}  // namespace
}  // namespace tamso::harness
