// What the run roads show and send, byte for byte: `test run` and `workflow
// run` (text, --json, --no-wait, followed by polling, interrupted) and the MCP
// server's run_test, run_workflow, cancel_test and cancel_workflow (answered,
// and a run whose call was cancelled). Each case compares "exit <status>",
// both output streams and every request the stand-in received, with its
// headers and body, with <case>.txt in tests/e2e/testdata/run_golden.
// TAMSO_UPDATE_GOLDEN=1 writes the files from what the program did.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/golden_file.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/text_search.h"
#include "support/tree_paths.h"
#include "support/wait_for.h"

namespace tamso::harness::run_golden {
namespace {

using json = nlohmann::json;

// Handed to TempWorktree, so that the commands run inside a project. The id is fixed, since a
// generated one would differ between runs, and whatever carried it to the output or a request
// could not match a golden file.
constexpr char kProjectYAML[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kExecuteTest[] = "/api/v1/execution/api/execute_test_id_async";
constexpr char kExecuteWorkflow[] = "/api/v1/workflow-executions";
constexpr char kCancelTest[] = "/api/v1/execution/tests/status/cancel/{id}";
constexpr char kCancelWorkflow[] = "/api/v1/workflows/status/cancel/{id}";
constexpr char kStream[] = "/api/v1/monitor/stream/unified";
constexpr char kTestStatus[] = "/api/v1/tests/get_test_execution_task";
constexpr char kWorkflowStatus[] = "/api/v1/workflows/status/{id}";
constexpr char kUnifiedReport[] = "/api/v1/workflows/share/unified-report";
// Task ids are fixed because they reach the output and the request targets. The test's begins 7a
// and the workflow's 7b, so a mix-up of the two shows in a golden file.
constexpr char kTaskID[] = "7a000000-0000-4000-8000-0000000000aa";
constexpr char kWorkflowTaskID[] = "7b000000-0000-4000-8000-0000000000bb";

// Headers whose values are the connection's, not the program's.
bool connectionHeader(const std::string& name) {
  // Host carries the service's address and the ports change from one connection to the next, so
  // these would break a byte-for-byte comparison. The match ignores case, as HTTP header names do.
  // A header left out here is not checked by the golden files.
  static const char* kNames[] = {"Host", "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
  return std::any_of(std::begin(kNames), std::end(kNames),
                     [&](const char* n) { return strcasecmp(n, name.c_str()) == 0; });
}

class RunGoldenTest : public TamsoTest {
 protected:
  // org_ is built from the base's svc_, and the body reads org_, home_ and wt_ to fill the options
  // that later runs start from. The program thus gets its own home and worktree rather than those
  // of whoever runs the tests.
  RunGoldenTest() : org_(ServeSampleOrganisation(svc_)), wt_(kProjectYAML) {
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .home = home_.path(),
                 .cwd = wt_.root(),
                 .timeout = std::chrono::milliseconds(120000)};
    // Both cancel routes are answered for the whole fixture, since the interrupted runs and the
    // MCP cancel tools reach them. The reply names the fixed task id whatever id the path held, so
    // a wrong id in the request shows in the logged target and not in the reply.
    svc_.On("POST", kCancelTest,
            Reply::Json({{"message", "Cancellation requested"},
                         {"status", "cancelled"},
                         {"success", true},
                         {"task_id", kTaskID}}));
    svc_.On("POST", kCancelWorkflow,
            Reply::Json({{"message", "Workflow cancellation requested"},
                         {"success", true},
                         {"task_id", kWorkflowTaskID}}));
  }

  // This run's paths and the service's address, marked.
  std::string masked(std::string text) const {
    // The port and the temporary directories differ between runs. Replacing them keeps the rest of
    // the line comparable: a path "out.txt" under the worktree becomes "<worktree>/out.txt".
    text = ReplaceAll(text, svc_.url(), "<service>");
    text = ReplaceAll(text, wt_.root(), "<worktree>");
    return ReplaceAll(text, home_.path(), "<home>");
  }

  // Every request received, one block each: the request line, its headers
  // (but the connection's), its body. The blocks are sorted: requests made
  // side by side (the event stream beside a start) arrive in either order.
  std::string requests() const {
    std::vector<std::string> blocks;
    for (const RecordedRequest& r : svc_.Requests()) {
      std::string block = r.method + " " + r.target + "\n";
      for (const auto& [name, value] : r.headers) {
        if (!connectionHeader(name)) block += "  " + name + ": " + value + "\n";
      }
      // An empty body adds no line, so a request without a body and one with an empty body look
      // the same unless their headers differ.
      if (!r.body.empty()) block += "  body: " + r.body + "\n";
      // Masked before the sort, so that a port or a temporary path cannot decide the order of two
      // blocks.
      blocks.push_back(masked(block));
    }
    // The sort gives up the order of arrival: a golden file shows which requests were made and how
    // many times, but not which came first.
    std::sort(blocks.begin(), blocks.end());
    std::string out;
    for (const std::string& b : blocks)
      out += b;
    return out;
  }

  // Nothing is added after the program's own text. If standard output lacks its last newline, the
  // "--- standard error" heading follows on the same line, so a lost newline changes the golden
  // file too.
  std::string captured(const RunResult& r) const {
    return "exit " + std::to_string(r.exit_code) + "\n--- standard output\n" + masked(r.out) +
           "--- standard error\n" + masked(r.err) + "--- requests\n" + requests();
  }

  // The case name is both the file's name and the label of a failure, so it has to be unique among
  // the tests of this suite: two cases with one name would be held against the same file.
  void expectGolden(const std::string& name, const std::string& got) const {
    ExpectGoldenFile(SourceDir() + "/tests/e2e/testdata/run_golden/" + name + ".txt", got, name);
  }

  // Starts of a test and a workflow that the service accepts and reports as
  // running, and no more.
  void runsThatKeepRunning() {
    // The handlers run long after this function has returned, so they copy this pointer. A
    // reference to the local variable would dangle. The stream itself belongs to svc_.
    EventStream* stream = &svc_.Events();
    svc_.On("POST", kExecuteTest, [stream](const RecordedRequest&) {
      // Pushed before the start's reply is returned, so the update may reach the program before it
      // has learnt the task id. The progress of 40 is what the interrupt tests look for as "40%".
      // No finished status ever follows, so the run lasts until something stops it.
      stream->Push("test_updated", {{"test",
                                     {{"id", kTaskID},
                                      {"task_id", kTaskID},
                                      {"status", "running"},
                                      {"progress", 40},
                                      {"current_step", "Open sign-in"},
                                      {"test_name", "Login"}}}});
      return Reply::Json({{"task_id", kTaskID}, {"status", "queued"}});
    });
    svc_.On("POST", kExecuteWorkflow, [stream](const RecordedRequest&) {
      // One completed test out of a total of two is what the interrupt tests look for as "1/2".
      stream->Push("workflow_updated", {{"workflow",
                                         {{"workflow_name", "Smoke"},
                                          {"task",
                                           {{"id", kWorkflowTaskID},
                                            {"status", "running"},
                                            {"total_tests", 2},
                                            {"completed_tests", 1},
                                            {"passed_tests", 1},
                                            {"failed_tests", 0}}}}}});
      return Reply::Json({{"task_id", kWorkflowTaskID}});
    });
  }

  // The event stream refused, so that the run is followed by polling.
  void streamRefused() { svc_.Script("GET", kStream, {Reply::Error(503, "stream unavailable")}); }

  SampleOrganisation org_;
  TempDir home_{"tamso-run-golden-home-"};
  TempWorktree wt_;
};

// Each case is a new process, but the service lives through the whole table and its task ids move
// on with the starts. A case inserted in the middle can change the ids in the golden files of
// those after it.
TEST_F(RunGoldenTest, CommandLineRuns) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"test_run", {"test", "run", org_.login_test_id}},
      {"test_run_verbose", {"test", "run", org_.login_test_id, "-v"}},
      {"test_run_json", {"test", "run", org_.login_test_id, "--json"}},
      {"test_run_no_wait", {"test", "run", org_.login_test_id, "--no-wait"}},
      {"test_run_no_wait_json", {"test", "run", org_.login_test_id, "--json", "--no-wait"}},
      {"workflow_run", {"workflow", "run", "Smoke"}},
      {"workflow_run_json", {"workflow", "run", "Smoke", "--json"}},
      {"workflow_run_no_wait_json", {"workflow", "run", "Smoke", "--json", "--no-wait"}},
      // Last, so that the runs before keep their task ids.
      {"test_run_retries", {"test", "run", org_.login_test_id, "--retries", "3"}},
      {"workflow_run_retries", {"workflow", "run", "Smoke", "--retries", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's requests, which would otherwise be listed in this case's golden
    // file.
    svc_.ClearLog();
    expectGolden(c.name, captured(run(c.args)));
  }
}

TEST_F(RunGoldenTest, CommandLineRunsARefusedStart) {
  // The error is scripted for the start alone, so what the program asks before it is answered as
  // usual, and the golden file shows both those requests and how the service's message is
  // reported.
  svc_.Script("POST", kExecuteTest, {Reply::Error(400, "the build is not ready")});
  expectGolden("test_run_refused", captured(run({"test", "run", org_.login_test_id})));
  svc_.Script("POST", kExecuteWorkflow, {Reply::Error(400, "no tests in the workflow")});
  svc_.ClearLog();
  expectGolden("workflow_run_refused", captured(run({"workflow", "run", "Smoke"})));
}

TEST_F(RunGoldenTest, CommandLineRunsFollowedByPolling) {
  svc_.On("POST", kExecuteTest, Reply::Json({{"task_id", kTaskID}, {"status", "queued"}}));
  // The first poll already finds the run completed, so the golden file does not depend on how many
  // polls fit into a run's time. The 12.5 seconds come from this reply and not from a clock, which
  // keeps the printed duration fixed.
  svc_.On("GET", kTestStatus,
          Reply::Json({{"status", "completed"},
                       {"progress", 100},
                       {"current_step", "Done"},
                       {"steps_completed", 4},
                       {"total_steps", 4},
                       {"success", true},
                       {"execution_time_seconds", 12.5}}));
  streamRefused();
  expectGolden("test_run_polled", captured(run({"test", "run", org_.login_test_id})));

  svc_.On("POST", kExecuteWorkflow, Reply::Json({{"task_id", kWorkflowTaskID}}));
  // One number fills both counts, so a done of 1 reads as one test completed and passed out of
  // two, with none failed.
  auto workflow_status = [](const char* status, int done) {
    return Reply::Json({{"status", status},
                        {"total_tests", 2},
                        {"completed_tests", done},
                        {"passed_tests", done},
                        {"failed_tests", 0},
                        {"execution_time_seconds", 30}});
  };
  // Successive polls see 0, 1 and then 2 of 2 tests done. The last status ends the run, so the
  // length of this list decides how many status requests the golden file holds.
  svc_.Script("GET", kWorkflowStatus,
              {workflow_status("running", 0), workflow_status("running", 1),
               workflow_status("completed", 2)});
  // The two durations, 10.25 and 19.75 seconds, add up to the 30 given by the status replies, so
  // the report and the status tell the same story.
  svc_.On("POST", kUnifiedReport,
          Reply::Json({{"workflow_detail", {{"name", "Smoke"}}},
                       {"child_tasks",
                        {{{"test_name", "Login"},
                          {"platform", "ios"},
                          {"status", "completed"},
                          {"success", true},
                          {"execution_time_seconds", 10.25}},
                         {{"test_name", "Checkout"},
                          {"platform", "android"},
                          {"status", "completed"},
                          {"success", true},
                          {"execution_time_seconds", 19.75}}}}}));
  // Refused again for the second run, because streamRefused() scripts a single reply and the
  // test's run came before.
  streamRefused();
  svc_.ClearLog();
  expectGolden("workflow_run_polled", captured(run({"workflow", "run", "Smoke", "-v"})));
}

// An interrupt while the run is under way: the run's cancel is sent with the
// start's credential.
TEST_F(RunGoldenTest, CommandLineRunsInterrupted) {
  // The runs must stay unfinished, or one could complete before the signal reaches it and there
  // would be nothing to cancel.
  runsThatKeepRunning();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* progress;  // a line that says the run is under way
    const char* cancel;
  };
  const Case cases[] = {
      {"test_run_interrupted", {"test", "run", org_.login_test_id}, "40%", kCancelTest},
      {"workflow_run_interrupted", {"workflow", "run", "Smoke"}, "1/2", kCancelWorkflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.ClearLog();
    PipeSession session(TamsoBinary(), runOptions(c.args));
    // An interrupt sent earlier could arrive before the run has started. The progress line on
    // standard error proves that the program is following a run that it can cancel.
    ASSERT_TRUE(WaitFor([&] { return session.Err().find(c.progress) != std::string::npos; },
                        "the run's progress"))
        << session.Err();
    ASSERT_EQ(::kill(session.pid(), SIGINT), 0);
    // The process has to end before its output is compared, and the check below makes sure that
    // the cancel is in the log before captured() reads it.
    RunResult r = session.Wait();
    ASSERT_TRUE(svc_.WaitForRequest("POST", c.cancel)) << svc_.Describe();
    expectGolden(c.name, captured(r));
  }
}

// A second interrupt while the cancel's answer is awaited ends the process
// at once (status 130) after its line.
TEST_F(RunGoldenTest, CommandLineRunsForcedToExit) {
  runsThatKeepRunning();
  // Replaces the fixture's prompt replies. Twenty seconds keep the cancel unanswered while the
  // test sends its second interrupt, and stay well below the 120-second limit on a run.
  svc_.On("POST", kCancelTest,
          Reply::Json({{"message", "Cancellation requested"}, {"success", true}})
              .WithDelay(std::chrono::milliseconds(20000)));
  svc_.On("POST", kCancelWorkflow,
          Reply::Json({{"message", "Workflow cancellation requested"}, {"success", true}})
              .WithDelay(std::chrono::milliseconds(20000)));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* progress;
    const char* cancelling;
    const char* cancel;
    // What the run reads once its wait is cancelled (a workflow's report),
    // before the second interrupt cuts it short.
    const char* readAfterCancel;
  };
  const Case cases[] = {
      {"test_run_forced_exit",
       {"test", "run", org_.login_test_id},
       "40%",
       "Cancelling test...",
       kCancelTest,
       nullptr},
      {"workflow_run_forced_exit",
       {"workflow", "run", "Smoke"},
       "1/2",
       "Cancelling workflow...",
       kCancelWorkflow,
       kUnifiedReport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.ClearLog();
    PipeSession session(TamsoBinary(), runOptions(c.args));
    ASSERT_TRUE(WaitFor([&] { return session.Err().find(c.progress) != std::string::npos; },
                        "the run's progress"))
        << session.Err();
    ASSERT_EQ(::kill(session.pid(), SIGINT), 0);
    // The first interrupt must have been handled before the second is sent: a second SIGINT that
    // arrives while one is still pending is merged with it, and the program would see just one.
    ASSERT_TRUE(WaitFor([&] { return session.Err().find(c.cancelling) != std::string::npos; },
                        "the cancelling line"))
        << session.Err();
    ASSERT_TRUE(svc_.WaitForRequest("POST", c.cancel)) << svc_.Describe();
    // The report is requested beside the cancel, so without this wait the second interrupt could
    // come before or after it and the golden file would match only sometimes. The test's run has
    // no such request, hence its nullptr.
    if (c.readAfterCancel) {
      ASSERT_TRUE(svc_.WaitForRequest("POST", c.readAfterCancel)) << svc_.Describe();
    }
    ASSERT_EQ(::kill(session.pid(), SIGINT), 0);
    RunResult r = session.Wait();
    expectGolden(c.name, captured(r));
  }
}

// The MCP server on pipes: the protocol's lines in, its answers out.
class RunGoldenMCPTest : public RunGoldenTest {
 protected:
  // A newline ends a message on this transport. dump() without an indent writes one line and
  // escapes newlines inside strings, so a message can't be split.
  static std::string line(const json& message) { return message.dump() + "\n"; }

  // Uses up id 1 for initialize, so the calls of a test start at 2. Both opening messages go out
  // without waiting for an answer; the pipe keeps them ahead of whatever the test sends next.
  std::unique_ptr<PipeSession> serve() {
    RunOptions options = runOptions({"mcp", "serve"});
    options.env["TAMSO_PROJECT_DIR"] = wt_.root();
    auto session = std::make_unique<PipeSession>(TamsoBinary(), options);
    session->Send(line({{"jsonrpc", "2.0"},
                        {"id", 1},
                        {"method", "initialize"},
                        {"params",
                         {{"protocolVersion", "2025-06-18"},
                          {"capabilities", json::object()},
                          {"clientInfo", {{"name", "golden"}, {"version", "1"}}}}}}) +
                  line({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
    return session;
  }

  static void call(PipeSession& session, int id, const std::string& tool, const json& args,
                   bool progress = false) {
    json params = {{"name", tool}, {"arguments", args}};
    // The token asks the server for progress notifications about this call. Request 2 gets "p-2",
    // which ties a notification to its call.
    if (progress) params["_meta"] = {{"progressToken", "p-" + std::to_string(id)}};
    session.Send(
        line({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", params}}));
  }

  // Whether standard output holds the answer to request id.
  static bool answered(const PipeSession& session, int id) {
    std::istringstream lines(session.Out());
    std::string text;
    while (std::getline(lines, text)) {
      // The output is read while the server is still writing, so the last line may be cut short.
      // Parsing without exceptions turns it into a discarded value, and the next try reads the
      // output again from the start.
      json msg = json::parse(text, nullptr, false);
      // Notifications carry no id, and a request made by the server could carry the same one, so a
      // line counts as the answer only if it also has a result or an error.
      if (!msg.is_discarded() && msg.contains("id") && msg["id"] == id &&
          (msg.contains("result") || msg.contains("error"))) {
        return true;
      }
    }
    return false;
  }

  // A failed assertion returns from this helper alone. The calling test goes on to end the session
  // and compare, so a timeout can be reported along with a golden mismatch.
  static void awaitAnswer(const PipeSession& session, int id) {
    ASSERT_TRUE(WaitFor([&] { return answered(session, id); }, "the answer")) << session.Out();
  }

  // The session ended by the end of its input; its lines but the answer to
  // initialize, and the requests.
  std::string ended(PipeSession& session) const {
    session.CloseInput();
    RunResult r = session.Wait();
    std::istringstream lines(r.out);
    std::string kept, text;
    while (std::getline(lines, text)) {
      // The comma belongs to the prefix: it drops the answer to request 1 but would keep one to
      // request 10. The match is on text, so it relies on the server writing "jsonrpc" and "id"
      // first, in that order and without spaces.
      if (!text.starts_with(R"({"jsonrpc":"2.0","id":1,)")) kept += text + "\n";
    }
    r.out = kept;
    return captured(r);
  }
};

TEST_F(RunGoldenMCPTest, RunsAndCancels) {
  struct Case {
    const char* name;
    const char* tool;
    json args;
    bool progress;
  };
  // The first two cases make the same call with and without a progress token, so their golden
  // files differ by what the token brings about.
  const Case cases[] = {
      {"mcp_run_test", "run_test", {{"test_name", org_.login_test_id}}, true},
      {"mcp_run_test_quiet", "run_test", {{"test_name", org_.login_test_id}}, false},
      {"mcp_run_workflow", "run_workflow", {{"workflow_name", "Smoke"}}, true},
      {"mcp_cancel_test", "cancel_test", {{"task_id", kTaskID}}, false},
      {"mcp_cancel_workflow", "cancel_workflow", {{"task_id", kWorkflowTaskID}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.ClearLog();
    auto session = serve();
    call(*session, 2, c.tool, c.args, c.progress);
    // The answer must be in before ended() closes the input, since the server could otherwise stop
    // with the call still open.
    awaitAnswer(*session, 2);
    expectGolden(c.name, ended(*session));
  }
}

// A run whose call the client cancelled: the call gets no answer, and the
// server cancels the run on the service with the start's credential.
TEST_F(RunGoldenMCPTest, ARunWhoseCallWasCancelled) {
  runsThatKeepRunning();
  struct Case {
    const char* name;
    const char* tool;
    json args;
    const char* started;
    const char* cancel;
  };
  const Case cases[] = {
      {"mcp_run_test_cancelled",
       "run_test",
       {{"test_name", org_.login_test_id}},
       kExecuteTest,
       kCancelTest},
      {"mcp_run_workflow_cancelled",
       "run_workflow",
       {{"workflow_name", "Smoke"}},
       kExecuteWorkflow,
       kCancelWorkflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.ClearLog();
    auto session = serve();
    call(*session, 2, c.tool, c.args, /*progress=*/true);
    ASSERT_TRUE(svc_.WaitForRequest("POST", c.started)) << svc_.Describe();
    // The start request alone does not show that the server has the task id. A progress
    // notification shows that it is following the run, so the cancellation below has a run to act
    // on.
    ASSERT_TRUE(
        WaitFor([&] { return session->Out().find("notifications/progress") != std::string::npos; },
                "the run's progress"))
        << session->Out();
    // Itself a notification, so it has no id of its own. requestId 2 names the call made above.
    session->Send(line({{"jsonrpc", "2.0"},
                        {"method", "notifications/cancelled"},
                        {"params", {{"requestId", 2}, {"reason", "the user stopped it"}}}}));
    // Waited for before the input is closed, so that the cancel is known to come from the
    // notification and not from the end of the session.
    ASSERT_TRUE(svc_.WaitForRequest("POST", c.cancel)) << svc_.Describe();
    expectGolden(c.name, ended(*session));
  }
}

}  // namespace
}  // namespace tamso::harness::run_golden
