// The interactive authoring shell through the binary: `test open
// --interactive` and `test create --interactive` against the stand-in's
// device routes and its scripted worker, on a terminal and on a pipe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/fake_devices.h"
#include "support/fake_interactive_worker.h"
#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/text_search.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// The least configuration that ties the worktree to a project: an id and nothing else. No test
// alias or platform comes from here.
constexpr char kInteractiveConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kRun[] = "00000000-0000-4000-8000-000000000001";
constexpr char kAppID[] = "a0000000-0000-4000-8000-000000000001";

// The steps of a saved file as PyYAML reads them.
json ReadSteps(const std::string& path) {
  // The path goes in as an argument (sys.argv[1] under -c) and is not pasted into the script, so
  // it needs no quoting.
  auto r = RunProgram("python3", {.args = {"-c",
                                           "import json,sys,yaml\n"
                                           "d=yaml.safe_load(open(sys.argv[1]))\n"
                                           "print(json.dumps(d))",
                                           path}});
  // A failed read comes back as a document instead of stopping the test here. Callers then find no
  // "steps" (size 0), their size assertion fails, and doc.dump() prints the description held under
  // "error".
  if (r.exit_code != 0) return json{{"error", r.Describe()}};
  return json::parse(r.out);
}

class InteractiveE2E : public TamsoTest {
 protected:
  // svc_ belongs to the base class and so exists before lib_ and devices_, which are built on it.
  // worker_ is built before the body runs, which is what lets the body ask for its url().
  InteractiveE2E() : lib_(svc_), devices_(svc_), wt_(kInteractiveConfig) {
    defaults_ = {.env = {{"TAMSO_API_KEY", "k"}}, .cwd = wt_.root(), .timeout = 60s};
    // The default is a worker that can be reached. Two tests below call this again for the same
    // run, to leave the start waiting or to make the connection fail.
    devices_.SetWorkerURL(kRun, worker_.url());
    lib_.AddApp(kAppID, "Shop", "iOS");
    // The test has no tasks, so the shell opens with no recorded steps. Both readiness probes
    // depend on that: they look for "no steps to run", which a shell with steps would not answer.
    test_id_ =
        lib_.AddTest({{"name", "Login Flow"}, {"platform", "ios"}, {"tasks", json::array()}});
  }

  // `test open --interactive` reading input.txt from a pipe. The input
  // follows once the shell answers "run" as a ready shell without steps
  // does, however long the device takes to report itself initialised.
  RunResult RunOnPipedInput() {
    // The program's output goes through tee into out.txt, where ready() looks for the answers to
    // its own input. Each pass sends one "run" and waits until the lines with either answer reach
    // the number asked: after a refusal the count is 1 and it asks again; after "no steps to run"
    // it is 2 and input.txt follows. out.txt is emptied first so that grep has a file to read.
    // pipefail keeps a failing exit status of the program, which tee's 0 would hide. After -c,
    // bash takes the binary as $0 and the test id as $1.
    RunOptions o = runOptions({"-c", R"sh(set -o pipefail
: >out.txt
ready() {
  local asked=0
  while :; do
    echo run
    asked=$((asked + 1))
    until [ "$(grep -c -e 'no steps to run' -e 'device is still initializing' out.txt)" -ge "$asked" ]; do
      sleep 0.02
    done
    grep -q 'no steps to run' out.txt && return
  done
}
(ready; cat input.txt) | "$0" test open "$1" --interactive | tee out.txt)sh",
                               TamsoBinary(), test_id_});
    return RunProgram("bash", o);
  }

  // On a terminal: asks "run" until the shell answers as a ready shell
  // without steps does.
  static ::testing::AssertionResult WaitUntilReady(PtySession& term) {
    // Counts afresh in everything the terminal has received so far, so two calls can be compared
    // to see whether a new answer came.
    auto count = [&](std::string_view text) { return CountOccurrences(term.Output(), text); };
    return WaitFor(
        [&] {
          // Taken before "run" is sent. With 2 refusals already in the output, the answer to this
          // request is the third; a count taken after sending might already include it, and the
          // wait below would miss it.
          const size_t refused = count("device is still initializing");
          term.Send("run\r");
          const bool answered = WaitFor(
              [&] {
                // Either answer ends the inner wait. "no steps to run" needs no earlier count,
                // because its first appearance already means the shell is ready.
                return count("no steps to run") > 0 ||
                       count("device is still initializing") > refused;
              },
              "the shell's answer to run");
          // A refusal gives false, so the outer wait tries again with another "run".
          return answered && count("no steps to run") > 0;
        },
        "the shell to take steps");
  }

  FakeTestLibrary lib_;
  FakeDevices devices_;
  FakeInteractiveWorker worker_;
  TempWorktree wt_;
  std::string test_id_;
};

// Records two steps, removes the second and saves, so the file must hold the first alone. It then
// ends the shell with Ctrl-C at the prompt, which counts as a normal end: exit status 0, one
// device release and a closed worker connection.
TEST_F(InteractiveE2E, OnATerminalAStepRunsAndUndoAndSaveWriteTheRecording) {
  RunOptions o = runOptions({"test", "open", test_id_, "--interactive"});
  o.pty = true;
  // The wait for step 2 below reads the screen and needs the step's heading and its result on it
  // together.
  o.rows = 60;
  o.cols = 120;
  PtySession term(TamsoBinary(), o);
  ASSERT_TRUE(term.WaitForText("tamso>")) << term.Screen();
  ASSERT_TRUE(WaitUntilReady(term)) << term.Screen();

  term.Send("Tap the Sign In button\r");
  ASSERT_TRUE(term.WaitForText("✓ completed")) << term.Screen();
  term.Send("validate Welcome: shown\r");
  ASSERT_TRUE(worker_.WaitForSteps(2));
  // Step 1 has already left a "✓ completed" on the screen, so waiting for that text alone would
  // succeed at once. The last mark has to stand after "Step 2" to belong to the second step.
  ASSERT_TRUE(term.WaitFor([](const VtScreen& s) {
    return s.Text().find("Step 2") != std::string::npos &&
           s.Text().rfind("✓ completed") > s.Text().find("Step 2");
  })) << term.Screen();
  term.Send("undo\r");
  ASSERT_TRUE(term.WaitForText("Removed step 2: Welcome: shown")) << term.Screen();
  // Without a name, the file is named after the test: "Login Flow" becomes login-flow.yaml.
  term.Send("save\r");
  ASSERT_TRUE(term.WaitForText("Saved 1 steps to login-flow.yaml")) << term.Screen();
  // The same file named outright. The refusal means that the file read at the end is still the one
  // from the first save.
  term.Send("save login-flow\r");
  ASSERT_TRUE(term.WaitForText("File login-flow.yaml already exists")) << term.Screen();

  term.Send(keys::kCtrlC);
  ASSERT_TRUE(term.WaitForText("Received interrupt, shutting down...")) << term.Screen();
  RunResult r = term.Wait(harness::WaitDeadline());
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.screen, HasSubstr("Session stopped."));
  // Asserted, because the next line indexes the first cancel request and needs it to exist.
  ASSERT_TRUE(svc_.WaitForCount("POST", FakeDevices::kCancel, 1));
  EXPECT_EQ(svc_.Requests("POST", FakeDevices::kCancel)[0].Param("run"), kRun);
  ASSERT_TRUE(worker_.WaitForCloseFrames(1));
  // 1000 is WebSocket's code for a normal closure: the program closes the connection itself and
  // does not just drop it.
  EXPECT_EQ(worker_.CloseFrames()[0].first, 1000);

  json doc = ReadSteps(wt_.root() + "/login-flow.yaml");
  EXPECT_EQ(doc["platform"], "ios");
  ASSERT_EQ(doc["steps"].size(), 1u) << doc.dump();
  // Compares the whole object, so an extra key in the saved step fails the test as a wrong value
  // does.
  EXPECT_EQ(doc["steps"][0], (json{{"type", "instructions"},
                                   {"step_type", "instruction"},
                                   {"step_description", "Tap the Sign In button"}}));
  // The device request was a simulation for the test.
  json start = svc_.Requests("POST", FakeDevices::kStart).at(0).Json();
  EXPECT_EQ(start["test_id"], test_id_);
  EXPECT_EQ(start["is_simulation"], true);
}

// The same lines from a pipe give the same file.
TEST_F(InteractiveE2E, PipedInputGivesTheSameRecording) {
  {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before bash reads it. There is no "quit" line: the end of the input has to stop the session.
    std::ofstream(wt_.root() + "/input.txt") << "Tap the Sign In button\n"
                                                "validate Welcome: shown\n"
                                                "undo\n"
                                                "save\n"
                                                "list\n";
  }
  RunResult r = RunOnPipedInput();
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Saved 1 steps to login-flow.yaml"));
  EXPECT_THAT(r.out, HasSubstr("Recorded Steps"));
  // No terminal: no colour.
  EXPECT_THAT(r.out, Not(HasSubstr("\x1b[38")));
  EXPECT_THAT(r.out, HasSubstr("Stopping session..."));
  EXPECT_THAT(r.out, HasSubstr("Session stopped."));
  // Exactly one: the end of input releases the device, and nothing on the way out releases it
  // again.
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kCancel), 1u);
  json doc = ReadSteps(wt_.root() + "/login-flow.yaml");
  ASSERT_EQ(doc["steps"].size(), 1u) << doc.dump();
  EXPECT_EQ(doc["steps"][0]["step_description"], "Tap the Sign In button");
}

// Walks one session through the commands and their refusals. The expected numbers depend on the
// order of the input lines, so adding, moving or removing one changes the counts checked below.
TEST_F(InteractiveE2E, ShellCommandsAndTheirErrors) {
  // Applies to the first step the worker receives. The later ones succeed, which "All steps
  // completed!" relies on.
  worker_.ScriptStep({.status = "error",
                      .success = false,
                      .error = "button\nnot found",
                      .progress_json = {},
                      .actions_taken_json = "[]"});
  {
    // A line whose first word is no command is run as an instruction, and it is recorded although
    // it fails. A bare "wait" and the three bad replays record nothing; the plain "replay" repeats
    // step 1, at that point the only one. "save" comes before any step and "undo" after "clear",
    // so both find an empty list.
    std::ofstream(wt_.root() + "/input.txt") << "save\n"
                                                "nonsense-first-word is an instruction\n"
                                                "wait\n"
                                                "replay 0\n"
                                                "replay x\n"
                                                "replay 5\n"
                                                "replay\n"
                                                "run\n"
                                                "list\n"
                                                "status\n"
                                                "clear\n"
                                                "clear\n"
                                                "help\n"
                                                "undo\n"
                                                "quit\n"
                                                "never read\n";
  }
  RunResult r = RunOnPipedInput();
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  const std::string& out = r.out;
  EXPECT_THAT(out, HasSubstr("Error: no steps to save"));
  EXPECT_THAT(out, HasSubstr("✗ failed"));
  EXPECT_THAT(
      out, HasSubstr("Error: wait requires a duration or condition (e.g., 'wait 3s' or 'wait for "
                     "loading to complete')"));
  // The range shows that the failed instruction was kept: one step is recorded when "replay 0" and
  // "replay 5" are read.
  EXPECT_THAT(out, HasSubstr("Error: step index out of range (1-1)"));
  EXPECT_THAT(out, HasSubstr("Error: invalid step index: x"));
  EXPECT_THAT(out, HasSubstr("Replaying step 1: nonsense-first-word is an instruction"));
  // The replay was recorded as a step of its own, so "run" finds two.
  EXPECT_THAT(out, HasSubstr("Running 2 steps..."));
  EXPECT_THAT(out, HasSubstr("Step 2/2: nonsense-first-word is an instruction"));
  EXPECT_THAT(out, HasSubstr("All steps completed!"));
  EXPECT_THAT(out, HasSubstr("  State:        ready"));
  // 1 instruction, 1 replay and the 2 steps that "run" repeated and recorded again make 4.
  EXPECT_THAT(out, HasSubstr("  Steps:        4"));
  EXPECT_THAT(out, HasSubstr("Cleared 4 steps"));
  EXPECT_THAT(out, HasSubstr("No steps to clear"));
  EXPECT_THAT(out, HasSubstr("STEP COMMANDS"));
  EXPECT_THAT(out, HasSubstr("  undo      Remove last step      list   Show all steps"));
  EXPECT_THAT(out, HasSubstr("Error: no steps to undo"));
  // The worker saw the same four; the refused commands never reached it.
  EXPECT_EQ(worker_.Steps().size(), 4u);
  EXPECT_THAT(out, Not(HasSubstr("never read")));
}

TEST_F(InteractiveE2E, AFailedReleaseIsShownWithTheSessionIDAndFailsTheShell) {
  // Set before the program starts, so the release that "quit" causes is the one refused.
  devices_.SetCancel(kRun, FakeDevices::Refused("device is busy"));
  RunResult r = run({"test", "open", test_id_, "--interactive"}, {.stdin_data = "quit\n"});
  // The device may still be held: the command fails.
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // The program sends the session's id with its start request, so the test reads it there to know
  // what the error must name.
  std::string session_id =
      svc_.Requests("POST", FakeDevices::kStart).at(0).Json().value("session_id", "");
  EXPECT_THAT(r.err, HasSubstr("Error: failed to release the device of session " + session_id));
  EXPECT_THAT(r.out, HasSubstr("Stopping session..."));
  EXPECT_THAT(r.out, Not(HasSubstr("Session stopped.")));
  // A refused release is not tried a second time.
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kCancel), 1u);
}

TEST_F(InteractiveE2E, AStartThatFailsCleansUp) {
  devices_.SetStart(Reply::Json({{"error", "no devices available"}, {"status", "failed"}}));
  RunResult r = run({"test", "open", test_id_, "--interactive"}, {.stdin_data = ""});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Starting device..."));
  EXPECT_THAT(r.out, HasSubstr("  Session error"));
  EXPECT_THAT(r.out, HasSubstr("Cleaning up..."));
  EXPECT_THAT(r.err,
              HasSubstr("failed to start session: device start failed: no devices available"));
}

TEST_F(InteractiveE2E, AnInterruptDuringAStepEndsItsWaitAndTheShell) {
  // The worker never answers this step, so the interrupt is what ends the wait.
  worker_.ScriptStep({.never = true});
  RunOptions o = runOptions({"test", "open", test_id_, "--interactive"});
  o.pty = true;
  o.cols = 120;
  PtySession term(TamsoBinary(), o);
  ASSERT_TRUE(term.WaitForText("tamso>")) << term.Screen();
  ASSERT_TRUE(WaitUntilReady(term)) << term.Screen();
  term.Send("Tap forever\r");
  // The interrupt may go out only once the worker holds the step. Sent earlier, it could reach an
  // idle prompt, and there would be no failed step to report.
  ASSERT_TRUE(worker_.WaitForSteps(1)) << term.Screen();
  term.Send(keys::kCtrlC);
  RunResult r = term.Wait(harness::WaitDeadline());
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Received interrupt, shutting down..."));
  EXPECT_THAT(r.out, HasSubstr("Error: step execution failed: "));
  EXPECT_THAT(r.out, HasSubstr("Session stopped."));
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kCancel), 1u);
}

TEST_F(InteractiveE2E, AnInterruptWhileTheDeviceStartsCancelsTheStart) {
  // Replaces the address the fixture set, so the program stays in its wait for a worker URL until
  // the interrupt ends it.
  devices_.SetWorkerURL(kRun, "");
  RunOptions o = runOptions({"test", "open", test_id_, "--interactive"});
  o.pty = true;
  o.cols = 120;
  PtySession term(TamsoBinary(), o);
  ASSERT_TRUE(term.WaitForText("Waiting for device to initialize...")) << term.Screen();
  term.Send(keys::kCtrlC);
  RunResult r = term.Wait(harness::WaitDeadline());
  // Interrupting a start is a failure, while the same key in a running shell gives 0.
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Cleaning up..."));
  // A terminal carries both output streams together, so the error is looked for in r.out, where
  // the piped tests use r.err.
  EXPECT_THAT(r.out, HasSubstr("failed to start session: failed to get worker URL: timeout waiting "
                               "for worker URL: context canceled"));
  // The run was known, so the clean-up released it.
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kCancel), 1u);
}

// With --no-open there is no prompt: the command holds the session until a signal arrives. SIGTERM
// is sent only after the line that says so, and counts as a normal stop with status 0.
TEST_F(InteractiveE2E, HeadlessOpenStopsOnTerminate) {
  RunOptions o = runOptions({"test", "open", test_id_, "--interactive", "--no-open"});
  o.pty = true;
  PtySession term(TamsoBinary(), o);
  ASSERT_TRUE(term.WaitForText("Press Ctrl+C to stop the session...")) << term.Screen();
  EXPECT_THAT(term.Output(), HasSubstr("Live preview: "));
  ::kill(term.pid(), SIGTERM);
  RunResult r = term.Wait(harness::WaitDeadline());
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  // The message names the signal: "terminated" here, "interrupt" for Ctrl-C.
  EXPECT_THAT(r.out, HasSubstr("Received terminated, stopping session..."));
  EXPECT_THAT(r.out, HasSubstr("Session stopped."));
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kCancel), 1u);
}

TEST_F(InteractiveE2E, AHeadlessStartThatFailsAfterTheRunExistsReleasesIt) {
  // The run is named, but its worker cannot be reached.
  devices_.SetWorkerURL(kRun, "ws://127.0.0.1:1/ws/" + std::string(kRun));
  RunResult r = run({"test", "open", test_id_, "--interactive", "--no-open"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("failed to start session: failed to connect to worker: "));
  // The shell never opened, yet the device was already taken for this run, so the failed start has
  // to give it back.
  ASSERT_EQ(svc_.Count("POST", FakeDevices::kCancel), 1u) << svc_.Describe();
  EXPECT_EQ(svc_.Requests("POST", FakeDevices::kCancel).at(0).Param("run"), kRun);
}

// Opens the test by name, while the printed address carries its id, so the name has to be looked
// up first.
TEST_F(InteractiveE2E, OpenWithoutInteractivePrintsTheEditorAddress) {
  RunResult r = run({"test", "open", "Login Flow", "--no-open"});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Test URL (browser not opened):"));
  EXPECT_THAT(r.err, HasSubstr(svc_.url() + "/tests/execute?testUid=" + test_id_));
}

TEST_F(InteractiveE2E, OpenInteractiveOfAnUnknownTestFails) {
  const std::string missing = "3f2b1c4d-0000-4000-8000-00000000abcd";
  lib_.FailLookup(missing, 404, "Test not found");
  RunResult r = run({"test", "open", missing, "--interactive"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Failed to load test: "));
  // The lookup fails before any device is asked for, so there is none to release.
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kStart), 0u);
}

TEST_F(InteractiveE2E, CreateInteractiveCreatesLinksAndRunsTheShell) {
  RunResult r =
      run({"test", "create", "Checkout", "--interactive", "--platform", "ios", "--app", kAppID},
          {.stdin_data = "status\nquit\n"});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  json created = svc_.WaitForRequest("POST", "/api/v1/tests/create")->Json();
  // The test is created without tasks; its steps are to come from the shell.
  EXPECT_EQ(created["tasks"], json::array());
  EXPECT_THAT(r.err, HasSubstr("Creating test 'Checkout' (ios)..."));
  EXPECT_THAT(r.err, HasSubstr("Created .tamso/tests/checkout.yaml"));
  EXPECT_THAT(r.out, HasSubstr("Tamso Interactive Test Creation"));
  EXPECT_THAT(r.out, HasSubstr("  Platform:     ios"));
  json start = svc_.Requests("POST", FakeDevices::kStart).at(0).Json();
  EXPECT_EQ(start["is_simulation"], true);
  // Checked first because an empty id would leave only "remote_id: " to look for, which a file
  // linked to another test also contains.
  EXPECT_FALSE(start["test_id"].get<std::string>().empty());
  EXPECT_THAT(wt_.Read(".tamso/tests/checkout.yaml"),
              HasSubstr("remote_id: " + start["test_id"].get<std::string>()));
}

TEST_F(InteractiveE2E, CreateInteractiveRefusesAnExistingNameWithoutForce) {
  RunResult r =
      run({"test", "create", "Login Flow", "--interactive", "--platform", "ios", "--app", kAppID});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("A test named 'Login Flow' already exists (id: " + test_id_ + ")"));
  // The suggested command quotes the name, which has a space in it.
  EXPECT_THAT(r.err, HasSubstr("  tamso test open 'Login Flow'"));
  EXPECT_THAT(r.err, HasSubstr("test already exists"));
  // The clash is found before a device is started.
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kStart), 0u);
}

}  // namespace
}  // namespace tamso::harness
