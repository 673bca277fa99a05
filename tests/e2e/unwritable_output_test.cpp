// Standard output that takes nothing (a full disk): every command whose
// output is lost fails with one line that says so and why, whatever road its
// output takes (a JSON document, the command's text, help, the version line,
// a schema, a completion script, the project configuration's lines).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/fake_devices.h"
#include "support/fake_explorations.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

constexpr char kProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kLost[] = "Error: failed to write output: No space left on device";

// The lines of a text that begin with "Error:".
std::vector<std::string> ErrorLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Error:", 0) == 0) lines.push_back(line);
  }
  return lines;
}

class UnwritableOutputTest : public TamsoTest {
 protected:
  UnwritableOutputTest() : org_(ServeSampleOrganisation(svc_)) {
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}}, .cwd = project_.root()};
    project_.WriteTestFile("login", "test:\n    metadata:\n        name: Login\n");
    devices_.AddActive({{"id", "sess-0001"},
                        {"org_id", "org-1"},
                        {"platform", "ios"},
                        {"status", "running"},
                        {"source", "cli"},
                        {"workflow_run_id", "00000000-0000-4000-8000-000000000009"}});
  }

  // The program with its standard output on /dev/full.
  RunResult runToFullDisk(const std::vector<std::string>& args) const {
    RunOptions options = runOptions({"-c", "exec \"$0\" \"$@\" >/dev/full", TamsoBinary()});
    options.args.insert(options.args.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", options);
  }

  SampleOrganisation org_;
  TempWorktree project_{kProject};
  FakeDevices devices_{svc_, "org-1"};
  FakeExplorations explorations_{svc_, org_.api_key};
};

TEST_F(UnwritableOutputTest, EveryCommandWhoseOutputIsLostFailsWithOneLine) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string run_id = explorations_.AddRun(org_.app_id, {{{"execution_status", "completed"},
                                                                 {"tovra_status", "completed"},
                                                                 {"customer_status", "ready"}}});
  struct Row {
    std::vector<std::string> args;
    bool only_the_line = true;  // nothing else on standard error
    std::string line = kLost;   // the one error line
  };
  const std::vector<Row> rows = {
      // JSON documents.
      {{"test", "list", "--json"}},
      {{"test", "remote", "--json"}},
      {{"device", "list", "--json"}},
      {{"auth", "status", "--json"}},
      {{"version", "--json"}},
      {{"schema"}},
      {{"app", "list", "--json"}},
      {{"workflow", "list", "--json"}},
      {{"explore", "status", run_id, "--json"}},
      // Text on standard output.
      {{"version"}, false},  // its banner goes to standard error first
      {{"--help"}},
      {{"help", "test"}},
      {{"test", "--help"}},
      {{"test"}},  // a group without a handler prints its help
      {{"--version"}},
      {{"-q"}},  // the condensed help
      {{"completion", "bash"}},
      {{"config", "path"}},
      {{"explore", "status", run_id}},
      // The project configuration's documents and text.
      {{"config", "show", "--json"}},
      {{"config", "path", "--json"}},
      {{"config", "validate", "--json"}},
      {{"config", "migrate", "--check", "--json"}},
      {{"config", "show"},
       true,
       "Error: show project configuration: failed to write output: No space left on device"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    RunResult r = runToFullDisk(row.args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe() << svc_.Describe();
    EXPECT_EQ(ErrorLines(r.err), std::vector<std::string>{row.line}) << r.Describe();
    if (row.only_the_line) EXPECT_EQ(r.err, row.line + "\n");
  }
}

// A reader that leaves (`tamso schema | head -c1`) ends the command as a
// broken pipe does: status 141 and no line, also when the program was started
// with SIGPIPE ignored, where every write fails instead.
TEST_F(UnwritableOutputTest, AReaderThatLeavesEndsTheCommandAsABrokenPipeDoes) {
  for (const char* format : {"json", "markdown", "llm"}) {
    for (const bool ignored : {false, true}) {
      SCOPED_TRACE(std::string(format) + (ignored ? ", SIGPIPE ignored" : ""));
      // More than a pipe holds, so that writes go on after the reader left.
      RunOptions options = runOptions(
          {"-c",
           std::string(ignored ? "trap '' PIPE; " : "") +
               "\"$0\" schema --format \"$1\" | head -c1 >/dev/null; echo \"${PIPESTATUS[0]}\"",
           TamsoBinary(), format});
      RunResult r = RunProgram("bash", options);
      EXPECT_EQ(r.exit_code, 0) << r.Describe();
      EXPECT_EQ(r.out, "141\n") << r.Describe();
      EXPECT_EQ(r.err, "") << r.Describe();
    }
  }
}

// A command that writes nothing to standard output loses nothing there.
TEST_F(UnwritableOutputTest, ACommandThatWritesOnlyToStandardErrorSucceeds) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  RunResult r = runToFullDisk({"test", "list"});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, ::testing::HasSubstr("login"));
  EXPECT_EQ(ErrorLines(r.err), std::vector<std::string>{});
}

}  // namespace
}  // namespace tamso::harness
