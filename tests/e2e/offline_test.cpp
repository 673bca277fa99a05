// Commands whose service cannot be reached (a closed loopback port): what
// they say, once; that they fail where nothing could be checked or started;
// and, on a terminal, that the wait is the retries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/run_tamso.h"
#include "support/temp_dirs.h"
#include "support/text_search.h"
#include "support/wait_for.h"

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
  // The last word is the cause, said once.
  EXPECT_THAT(r.err, HasSubstr("Error: test could not be started: request failed: Post "));
  EXPECT_THAT(r.err, HasSubstr("Failed to connect"));
  EXPECT_EQ(r.err.find("could not be started"), r.err.rfind("could not be started")) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("Test failed")));
  EXPECT_THAT(r.err, Not(HasSubstr("tamso test report")));
  EXPECT_THAT(r.err, Not(HasSubstr("Live Report:")));
}

// Whatever the front end, a service that cannot be reached is named with the
// next step: the connection check and the variable that sets the address.
TEST_F(OfflineTest, EveryFrontEndNamesTheConnectionCheckAndTheAddress) {
  constexpr char kNextStep[] =
      "Hint: Run 'tamso ping' to check the connection to http://127.0.0.1:9; TAMSO_BACKEND_URL "
      "sets the service's address.";
  const std::string initialize =
      json({{"jsonrpc", "2.0"},
            {"id", 1},
            {"method", "initialize"},
            {"params",
             {{"protocolVersion", "2025-06-18"},
              {"capabilities", json::object()},
              {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}}})
          .dump() +
      "\n" + json({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}).dump() + "\n";
  struct Row {
    std::string name;
    std::vector<std::string> args;
    std::optional<std::string> input;  // protocol lines for the MCP server
  };
  const std::vector<Row> rows = {
      {"a list", {"tag", "list"}, std::nullopt},
      {"a write", {"tag", "create", "nightly"}, std::nullopt},
      {"a run", {"test", "run", "login", "--no-open"}, std::nullopt},
      {"an MCP tool",
       {"mcp", "serve"},
       initialize +
           json({{"jsonrpc", "2.0"},
                 {"id", 2},
                 {"method", "tools/call"},
                 {"params", {{"name", "list_tags"}, {"arguments", json::object()}}}})
               .dump() +
           "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.input) {
      // The input stays open until the call is answered: its end would
      // cancel the call.
      PipeSession session(
          TamsoBinary(),
          WithDefaults({.args = row.args},
                       {.env = {{"TAMSO_API_KEY", "k"}, {"TAMSO_PROJECT_DIR", wt_.root()}},
                        .cwd = wt_.root(),
                        .timeout = std::chrono::seconds(60)}));
      session.Send(*row.input);
      EXPECT_TRUE(WaitFor([&] { return session.Out().find("\"id\":2") != std::string::npos; },
                          "the tool's answer"))
          << session.Out() << session.Err();
      session.CloseInput();
      RunResult r = session.Wait();
      // In the answer's text and in its structured content.
      EXPECT_EQ(CountOccurrences(r.out,
                                 "Hint: Run 'tamso ping' to check the connection to "
                                 "http://127.0.0.1:9; TAMSO_BACKEND_URL sets"),
                2u)
          << r.Describe();
      continue;
    }
    RunResult r = run(row.args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Couldn't connect to server\n" + std::string(kNextStep)))
        << r.Describe();
  }
}

// The connection hint is said once, as the last line, whatever printed the
// failure before it: a "✗" line, a result table, the final "Error:" line.
TEST_F(OfflineTest, TheConnectionHintIsSaidOnceAfterTheLastLine) {
  constexpr char kHint[] =
      "Hint: Run 'tamso ping' to check the connection to http://127.0.0.1:9; TAMSO_BACKEND_URL "
      "sets the service's address.\n";
  const std::vector<std::vector<std::string>> commands = {
      {"app", "list"},
      {"tag", "list"},
      {"workflow", "info", "nightly"},
      {"workflow", "status", "nightly"},
      {"workflow", "run", "nightly", "--no-open"},
      {"sync", "--dry-run"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_EQ(CountOccurrences(r.err, "Hint: Run 'tamso ping'"), 1u) << r.Describe();
    EXPECT_TRUE(r.err.ends_with(kHint)) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: ")) << r.Describe();
  }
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
