// Commands whose service cannot be reached (a closed loopback port): what
// they say, once; that they fail where nothing could be checked or started;
// and, on a terminal, that the wait is the retries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/run_tamso.h"
#include "support/temp_dirs.h"
#include "support/text_search.h"

namespace tamso::harness {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kOfflineConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kUnreachable[] =
    "The service could not be reached; the status of 2 test(s) is "
    "unknown: request failed: ";

std::string offlineLinkedFile(const std::string& id) {
  return "_meta:\n    remote_id: " + id +
         "\n    remote_version: 1\n    local_version: 1\ntest:\n    metadata:\n        name: t\n";
}

class OfflineTest : public ::testing::Test {
 protected:
  OfflineTest() : wt_(kOfflineConfig) {
    wt_.WriteTestFile("login", offlineLinkedFile("e9000000-0000-4000-8000-000000000001"));
    wt_.WriteTestFile("checkout", offlineLinkedFile("e9000000-0000-4000-8000-000000000002"));
  }
  // No service: the program's address is a loopback port nothing listens on.
  RunResult run(std::vector<std::string> args, RunOptions extra = {}) const {
    extra.args = std::move(args);
    return RunTamso(WithDefaults(
        std::move(extra),
        {.env = {{"TAMSO_API_KEY", "k"}}, .cwd = wt_.root(), .timeout = std::chrono::seconds(60)}));
  }
  TempWorktree wt_;
};

TEST_F(OfflineTest, TestListSaysOnceThatTheStatusIsUnknownAndFails) {
  wt_.WriteTestFile("draft", "test:\n    metadata:\n        name: draft\n");
  RunResult r = run({"test", "list"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, ContainsRegex("\n  login +unknown "));
  EXPECT_THAT(r.err, ContainsRegex("\n  checkout +unknown "));
  EXPECT_THAT(r.err, ContainsRegex("\n  draft +local-only "));  // known without the service
  EXPECT_EQ(CountOccurrences(r.err, "local-only"), 1u) << r.Describe();
  EXPECT_EQ(CountOccurrences(r.err, kUnreachable), 1u) << r.Describe();
  EXPECT_EQ(CountOccurrences(r.err, "Failed to connect"), 1u) << r.Describe();
  EXPECT_THAT(r.err, Not(HasSubstr("Next:")));
  EXPECT_THAT(r.err, Not(HasSubstr("tamso test run")));
  EXPECT_THAT(r.err, HasSubstr("Error: the status of 2 test(s) could not be checked\n"));
  // Off a terminal the retries are silent.
  EXPECT_THAT(r.err, Not(HasSubstr("trying again")));

  RunResult j = run({"test", "list", "--json"});
  EXPECT_EQ(j.exit_code, 1) << j.Describe();
  std::map<std::string, json> rows;
  for (const json& row : json::parse(j.out))
    rows[row["name"]] = row;
  ASSERT_EQ(rows.size(), 3u) << j.out;
  for (const char* name : {"login", "checkout"}) {
    EXPECT_EQ(rows[name]["status"], "unknown") << name;
    EXPECT_THAT(rows[name]["error"].get<std::string>(), HasSubstr("Failed to connect")) << name;
  }
  EXPECT_EQ(rows["draft"]["status"], "local-only");
  EXPECT_FALSE(rows["draft"].contains("error"));
}

TEST_F(OfflineTest, TestListOfTestsThatNeedNoServiceSucceeds) {
  TempWorktree local(kOfflineConfig);
  local.WriteTestFile("draft", "test:\n    metadata:\n        name: draft\n");
  RunResult r = run({"test", "list"}, {.cwd = local.root()});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, ContainsRegex("\n  draft +local-only "));
  EXPECT_THAT(r.err, Not(HasSubstr("could not be reached")));
  EXPECT_THAT(r.err, HasSubstr("Run a test:"));
}

// An empty list whose service does not answer: its hint of the
// organisation's tests is left out, without a line of its retries.
TEST_F(OfflineTest, AnEmptyListSaysSoWithoutItsHintsRetries) {
  TempWorktree empty(kOfflineConfig);
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "off a terminal");
    RunResult r = run({"test", "list"}, {.cwd = empty.root(), .pty = terminal});
    const std::string shown = r.out + r.err;
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(shown, HasSubstr("No tests found")) << r.Describe();
    EXPECT_THAT(shown, Not(HasSubstr("trying again"))) << r.Describe();
    EXPECT_THAT(shown, Not(HasSubstr("pull --all"))) << r.Describe();
  }
}

TEST_F(OfflineTest, TestRunSaysTheRunCouldNotBeStartedAndWhy) {
  RunResult r = run({"test", "run", "login", "--no-open"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("✗ Test could not be started: request failed: Post "));
  EXPECT_THAT(r.err, HasSubstr("Failed to connect"));
  EXPECT_THAT(r.err, HasSubstr("Error: test could not be started\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("Test failed")));
  EXPECT_THAT(r.err, Not(HasSubstr("tamso test report")));
  EXPECT_THAT(r.err, Not(HasSubstr("Live Report:")));
}

// On a terminal the wait of the retries shows, beside the spinner, each
// attempt as it comes.
TEST_F(OfflineTest, OnATerminalTheRetriesShow) {
  PtySession term(TamsoBinary(), WithDefaults({.args = {"test", "list"}, .pty = true, .cols = 160},
                                              {.env = {{"TAMSO_API_KEY", "k"}},
                                               .cwd = wt_.root(),
                                               .timeout = std::chrono::seconds(60)}));
  EXPECT_TRUE(term.WaitForText(
      "Fetching test status... (could not reach the service; trying again, 2 of 4)"))
      << term.Output();
  EXPECT_TRUE(term.WaitForText("trying again, 4 of 4")) << term.Output();
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // The spinner's line, with its note, is gone once the answer is there.
  EXPECT_THAT(r.screen, Not(HasSubstr("trying again"))) << r.Describe();
  EXPECT_THAT(r.screen, HasSubstr("The service could not be reached")) << r.Describe();
}

}  // namespace
}  // namespace tamso::harness
