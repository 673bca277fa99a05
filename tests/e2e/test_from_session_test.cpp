// test create --from-session through the binary: the session's compile job
// polled at the stand-in, the test made from its blocks, the local file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/fake_devices.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using json = nlohmann::json;

// These tests turn a recorded session into a test: the command starts a compile job, polls it
// until it ends, sends the resulting blocks to create a test and saves a linked local file. The
// fixture scripts a job that is queued, then running, then completed, and individual tests replace
// the last reply to make it hang or fail. Whether a test was created is judged by the number of
// from-blocks requests.
constexpr char kFromSessionConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kFromSessionID[] = "5e551000-0000-4000-8000-000000000001";
constexpr char kCompile[] = "/api/v1/recordings/compile";
constexpr char kCompileStatus[] = "/api/v1/recordings/compile/{job}";
constexpr char kFromBlocks[] = "/api/v1/tests/yaml/from-blocks";
constexpr char kNewTest[] = "7e570000-0000-4000-8000-000000000009";

// The result holds the awkward cases on purpose: a title padded with spaces, and blocks with a
// known type, another type and no type at all.
json Completed() {
  return {{"job_id", "job-1"},
          {"status", "completed"},
          {"result",
           {{"blocks", json::array({{{"type", "VALIDATION"}, {"step_description", "Home shown"}},
                                    {{"type", "tap"}, {"step_description", "Tap login"}},
                                    {{"step_description", "untyped"}}})},
            {"suggested_title", "  Login Flow  "},
            {"total_actions_compiled", 7},
            {"warnings", json::array({"one action skipped"})}}}};
}

class FromSessionE2E : public TamsoTest {
 protected:
  FromSessionE2E() : devices_(svc_), wt_(kFromSessionConfig) {
    // The time limit leaves room for the waits between polls of the compile job.
    defaults_ = {.args = {"test", "create"},
                 .env = {{"TAMSO_API_KEY", "k"}},
                 .cwd = wt_.root(),
                 .timeout = 60s};
    // The platform has a trailing space and mixed case, and the build version is a number. The
    // request must carry them as "ios" and as the string "42".
    devices_.SetDetail(
        kFromSessionID,
        Reply::Json({{"id", kFromSessionID},
                     {"status", "completed"},
                     {"platform", "iOS "},
                     {"source_metadata",
                      {{"app_id", "app-1"}, {"app_name", "Shop"}, {"build_version", 42}}}}));
    svc_.On("POST", kCompile, Reply::Json({{"job_id", "job-1"}, {"status", "queued"}}));
    // Scripted replies are used up one by one before the standing reply below takes over, so a
    // normal run sees queued, running and completed: three polls.
    svc_.Script("GET", kCompileStatus,
                {Reply::Json({{"job_id", "job-1"}, {"status", "queued"}}),
                 Reply::Json({{"job_id", "job-1"}, {"status", "running"}})});
    svc_.On("GET", kCompileStatus, Reply::Json(Completed()));
    svc_.On("POST", kFromBlocks, Reply::Json({{"success", true}, {"test_id", kNewTest}}));
  }

  FakeDevices devices_;
  TempWorktree wt_;
};

TEST_F(FromSessionE2E, JsonPrintsTheResultAfterTheCompileJobFinishes) {
  RunResult r = run({"--from-session", kFromSessionID, "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(svc_.Count("GET", kCompileStatus), 3u);
  EXPECT_EQ(svc_.Requests("POST", kCompile).at(0).Json(),
            (json{{"source_type", "session"}, {"source_id", kFromSessionID}}));
  json sent = svc_.Requests("POST", kFromBlocks).at(0).Json();
  EXPECT_EQ(sent["blocks"][0]["type"], "VALIDATION");
  // "tap" and a missing type both become "instructions", while "VALIDATION" passes through
  // unchanged.
  EXPECT_EQ(sent["blocks"][1]["type"], "instructions");
  EXPECT_EQ(sent["blocks"][2]["type"], "instructions");
  // The padded title was trimmed to "Login Flow" and, as no name was given, serves as the name of
  // the test.
  EXPECT_EQ(sent["metadata"], (json{{"name", "Login Flow"},
                                    {"platform", "ios"},
                                    {"app_id", "app-1"},
                                    {"pinned_version", "42"}}));

  const std::string path = wt_.root() + "/.tamso/tests/login-flow.yaml";
  json doc = json::parse(r.out);
  // A plain json object sorts its keys, so the printed order can be checked only through
  // ordered_json. Dumping it again with an indent of two and one newline must give back stdout
  // exactly.
  nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(r.out, ordered.dump(2) + "\n");
  std::vector<std::string> keys;
  for (auto it = ordered.begin(); it != ordered.end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"session_id", "job_id", "test_id", "test_name",
                                            "test_url", "platform", "app_id", "blocks_count",
                                            "local_path", "warnings", "total_actions_compiled"}));
  EXPECT_EQ(doc["session_id"], kFromSessionID);
  EXPECT_EQ(doc["job_id"], "job-1");
  EXPECT_EQ(doc["test_id"], kNewTest);
  EXPECT_EQ(doc["test_name"], "Login Flow");
  EXPECT_EQ(doc["test_url"], svc_.url() + "/tests/execute?testUid=" + kNewTest);
  // The untyped block counts too.
  EXPECT_EQ(doc["blocks_count"], 3);
  EXPECT_EQ(doc["warnings"], json::array({"one action skipped"}));
  EXPECT_EQ(doc["total_actions_compiled"], 7);
  // The key is left out of a real run rather than set to false.
  EXPECT_FALSE(doc.contains("dry_run"));
  EXPECT_EQ(doc["local_path"], path);
  // The id is expected in quotes here, unlike in the file written by a create from flags.
  EXPECT_THAT(wt_.Read(".tamso/tests/login-flow.yaml"),
              HasSubstr("remote_id: \"" + std::string(kNewTest) + "\""));
  EXPECT_FALSE(wt_.Exists(".tamso/tests/Login Flow.yaml"));
  // With --json the progress lines are silent; the timeout test, run without it, expects them.
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("Compile status")));
}

TEST_F(FromSessionE2E, TheCompileLimitGivesItsTimeoutText) {
  // Only the standing reply is replaced. The scripted "queued" still comes first, which is why
  // that status is expected in the output, and afterwards the job never leaves "running".
  svc_.On("GET", kCompileStatus, Reply::Json({{"job_id", "job-1"}, {"status", "running"}}));
  RunResult r = run({"--from-session", kFromSessionID, "--compile-timeout", "2"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("session compilation timed out after 2s"));
  EXPECT_THAT(r.err, HasSubstr("Compile status: queued"));
  EXPECT_EQ(svc_.Count("POST", kFromBlocks), 0u);
}

TEST_F(FromSessionE2E, RefusalsBeforeAnythingIsCreated) {
  // An id of spaces counts as no id. In the last row the session itself is an iOS one, yet an
  // explicit "web" is refused instead of being replaced by the session's platform.
  struct refusal {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--from-session", "   "}, "--from-session requires a session id"},
      {{"--from-session", kFromSessionID, "--interactive"},
       "--interactive cannot be combined with --from-session"},
      {{"--from-session", kFromSessionID, "--platform", "web"},
       std::string("could not resolve platform for session ") + kFromSessionID +
           ": pass --platform ios or --platform android"},
  };
  for (const auto& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.error));
  }
  EXPECT_EQ(svc_.Count("POST", kFromBlocks), 0u);
}

TEST_F(FromSessionE2E, AFailedJobAndAnExistingLocalFile) {
  // The job's error text is a blank, so the message has to stand without a reason.
  svc_.On("GET", kCompileStatus,
          Reply::Json({{"job_id", "job-1"}, {"status", "failed"}, {"error", " "}}));
  RunResult failed = run({"--from-session", kFromSessionID, "Named"});
  EXPECT_EQ(failed.exit_code, 1) << failed.Describe();
  EXPECT_THAT(failed.err, HasSubstr("session compilation failed"));

  // The first run has used up the scripted replies, so this run finds the job completed at its
  // first poll.
  svc_.On("GET", kCompileStatus, Reply::Json(Completed()));
  // "Named" maps to named.yaml. The file holds no link to a test, but its presence alone must stop
  // the run before a test is created.
  wt_.Write(".tamso/tests/named.yaml", "x: 1\n");
  RunResult exists = run({"--from-session", kFromSessionID, "Named"});
  EXPECT_EQ(exists.exit_code, 1) << exists.Describe();
  EXPECT_THAT(exists.err, HasSubstr("test \"Named\" already exists locally at "));
  EXPECT_EQ(svc_.Count("POST", kFromBlocks), 0u);

  // --force gets past the existing file and --dry-run then stops before the create, so the result
  // has neither a test id nor a local path.
  RunResult dry =
      run({"--from-session", kFromSessionID, "Named", "--force", "--dry-run", "--json"});
  EXPECT_EQ(dry.exit_code, 0) << dry.Describe();
  json doc = json::parse(dry.out);
  EXPECT_EQ(doc["dry_run"], true);
  EXPECT_FALSE(doc.contains("test_id"));
  EXPECT_FALSE(doc.contains("local_path"));
  EXPECT_EQ(svc_.Count("POST", kFromBlocks), 0u);
}

// The file is named like those of the other create routes, so the commands
// that look a test up by its name find it.
TEST_F(FromSessionE2E, TheLocalFileIsFoundByTheTestsName) {
  // The name given as an argument wins over the suggested title "Login Flow".
  RunResult created = run({"--from-session", kFromSessionID, "Login Session", "--no-open"});
  ASSERT_EQ(created.exit_code, 0) << created.Describe();
  EXPECT_THAT(created.err, HasSubstr("Saved " + wt_.root() + "/.tamso/tests/login-session.yaml"));
  EXPECT_FALSE(wt_.Exists(".tamso/tests/Login Session.yaml"));

  // The delete is given the name and not the file stem, so it succeeds only if both commands
  // derive login-session from "Login Session".
  RunResult deleted =
      RunTamso({.args = {"test", "delete", "Login Session", "--local-only", "--force"},
                .env = {{"TAMSO_API_KEY", "k"}},
                .service = &svc_,
                .cwd = wt_.root()});
  ASSERT_EQ(deleted.exit_code, 0) << deleted.Describe();
  EXPECT_THAT(deleted.err, HasSubstr("Removed "));
  EXPECT_FALSE(wt_.Exists(".tamso/tests/login-session.yaml"));
  // Stricter than the check above: a second copy or a temporary file left by either command would
  // show up here.
  EXPECT_TRUE(std::filesystem::is_empty(wt_.Path(".tamso/tests")));
}

}  // namespace
}  // namespace tamso::harness
