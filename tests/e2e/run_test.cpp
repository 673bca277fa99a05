// test run, workflow run, test cancel and workflow cancel through the real
// binary against the stand-in service and its run event stream.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/text_search.h"

namespace tamso::harness {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// The routes are spelled as the service registers them: a segment in braces such as {id} matches
// whatever the request carries there, and the same spelling is used to set a reply, count requests
// and fetch them from the log.
constexpr char kExecuteTest[] = "/api/v1/execution/api/execute_test_id_async";
constexpr char kExecuteWorkflow[] = "/api/v1/workflow-executions";
constexpr char kCancelTest[] = "/api/v1/execution/tests/status/cancel/{id}";
constexpr char kCancelWorkflow[] = "/api/v1/workflows/status/cancel/{id}";
constexpr char kUnifiedReport[] = "/api/v1/workflows/share/unified-report";
constexpr char kStream[] = "/api/v1/monitor/stream/unified";
constexpr char kTestStatus[] = "/api/v1/tests/get_test_execution_task";
constexpr char kWorkflowStatus[] = "/api/v1/workflows/status/{id}";
// Test runs and workflow runs get different task ids, so an output or event that mixes up the two
// cannot match by accident. The execute replies, the stream events and the expected texts all have
// to use these same values.
constexpr char kTaskID[] = "7a000000-0000-4000-8000-000000000001";
constexpr char kWorkflowTaskID[] = "7b000000-0000-4000-8000-000000000001";
// It has the form of a UUID, so the command looks it up by id instead of searching the list by
// name.
constexpr char kUnknownUUID[] = "deadbeef-0000-4000-8000-000000000000";

// Builds the data of one stream event about the test run. The id appears under both "id" and
// "task_id", and it equals the one in the execute reply, which ties the event to the run just
// started.
json testItem(const std::string& status, double progress) {
  // nlohmann reads a braced list as an object when each element is a pair that starts with a
  // string. The outermost braces therefore give an object with the single key "test", and the
  // inner ones its fields.
  return {{"test",
           {{"id", kTaskID},
            {"task_id", kTaskID},
            {"status", status},
            {"progress", progress},
            {"test_name", "Login"}}}};
}

// The event data of the workflow run that completed its one test, passed.
json oneTestWorkflowDone() {
  // There is no "failed_tests" or "completed_tests" here, so a run that ends with this data has to
  // manage without those counts.
  return {{"workflow",
           {{"task",
             {{"id", kWorkflowTaskID},
              {"status", "completed"},
              {"total_tests", 1},
              {"passed_tests", 1}}}}}};
}

// Fixture in which each start request is accepted at once and no run makes progress by itself. A
// test decides how its run goes by pushing events before it starts the command, or by replacing a
// reply.
class RunTest : public TamsoTest {
 protected:
  // svc_ belongs to the base class and is therefore ready when org_ is initialised. The sample
  // routes are registered here, before the replies set in the body below.
  RunTest() : org_(ServeSampleOrganisation(svc_)) {
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .timeout = std::chrono::milliseconds(60000)};
    // This task id has to be the one in testItem(), since the events describe the run that this
    // reply starts.
    svc_.On("POST", kExecuteTest, Reply::Json({{"task_id", kTaskID}, {"status", "queued"}}));
    svc_.On("POST", kExecuteWorkflow, Reply::Json({{"task_id", kWorkflowTaskID}}));
    // A finished run gets no unified report by default, so these runs must end properly without
    // one. The test about child lines sets its own report.
    svc_.On("POST", kUnifiedReport, Reply::Error(404, "no report"));
  }

  // The events of one test run that ends with the given event.
  void pushTestRun(const std::string& final_event, const std::string& final_status) {
    // Callers push before the command is started, so the events wait in the stream until it
    // connects. The order matters: the progress event must come before the one that ends the run.
    EventStream& ev = svc_.Events();
    ev.Push("test_updated", testItem("running", 50));
    ev.Push(final_event, testItem(final_status, 100));
  }

  SampleOrganisation org_;
};

TEST_F(RunTest, APassingRunPrintsTheResultAndNextSteps) {
  pushTestRun("test_completed", "completed");
  RunResult r = run({"test", "run", org_.login_test_id});
  // The service log is added to the message because a failed run may be due to a request that got
  // no suitable reply. The assertion stops here, as the texts below appear only after a successful
  // run.
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_THAT(r.err, HasSubstr("Running Test"));
  EXPECT_THAT(r.err, HasSubstr("Test ID: " + org_.login_test_id));
  EXPECT_THAT(r.err, HasSubstr(std::string("/tests/report?taskId=") + kTaskID));
  EXPECT_THAT(r.err, HasSubstr("Test completed successfully!"));
  EXPECT_THAT(r.err, HasSubstr("tamso test report " + org_.login_test_id));
  EXPECT_THAT(r.err, HasSubstr("tamso test history " + org_.login_test_id));
  // Everything meant for a person goes to standard error, so standard output stays empty without
  // --json.
  EXPECT_EQ(r.out, "");

  auto req = svc_.WaitForRequest("POST", kExecuteTest);
  ASSERT_TRUE(req);
  json body = req->Json();
  EXPECT_EQ(body["test_id"], org_.login_test_id);
  // One retry is sent even though no flag asked for it.
  EXPECT_EQ(body["retries"], 1);
  // Without flags the key is left out altogether, not sent as null or as an empty object.
  EXPECT_FALSE(body.contains("run_config")) << body.dump();
}

TEST_F(RunTest, AFailedRunExitsOneWithTheFailureAndItsNextSteps) {
  EventStream& ev = svc_.Events();
  // The run ends with its very first event, so the failure must be reported without any progress
  // before it. The angle brackets in the message have to reach the terminal unescaped.
  ev.Push("test_failed", {{"test",
                           {{"id", kTaskID},
                            {"task_id", kTaskID},
                            {"status", "failed"},
                            {"error_message", "Button <Sign in> not found"},
                            {"test_name", "Login"}}}});
  // The test is named here instead of given by id, and the suggested re-run below repeats the
  // reference as it was typed.
  RunResult r = run({"test", "run", "Login"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Test failed"));
  EXPECT_THAT(r.err, HasSubstr("Button <Sign in> not found"));
  EXPECT_THAT(r.err, HasSubstr("tamso test run Login -v"));
  EXPECT_THAT(r.err, HasSubstr("Error: test failed\n"));
}

TEST_F(RunTest, TimeoutAndCancelledEndWithTheirOwnWords) {
  struct Case {
    std::string event, status, line, error;
  };
  // The status decides how the run ended, not the event name: the second row carries "timeout" in
  // an ordinary "test_updated" event, and the command must still stop and fail.
  for (const Case& c : std::vector<Case>{
           {"test_cancelled", "cancelled", "Test was cancelled", "Error: test was cancelled"},
           {"test_updated", "timeout", "Test timed out", "Error: test timed out"},
       }) {
    SCOPED_TRACE(c.status);
    // Each row pushes its own two events, since the run of the row before has already used up the
    // earlier ones.
    pushTestRun(c.event, c.status);
    RunResult r = run({"test", "run", org_.login_test_id});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.line));
    EXPECT_THAT(r.err, HasSubstr(c.error));
  }
}

TEST_F(RunTest, JSONDocumentOnStandardOutput) {
  pushTestRun("test_completed", "completed");
  RunResult r = run({"test", "run", org_.login_test_id, "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, EndsWith("\n}\n"));  // one line feed after the document
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["success"], true);
  EXPECT_EQ(doc["status"], "completed");
  EXPECT_EQ(doc["task_id"], kTaskID);
  EXPECT_EQ(doc["test_id"], org_.login_test_id);
  EXPECT_EQ(doc["test_name"], "Login");
  EXPECT_EQ(doc["error"], "");
  // nlohmann keeps object keys sorted, so the expected list is alphabetical whatever order the
  // command printed them in. Comparing whole vectors catches an extra key as well as a missing
  // one.
  std::vector<std::string> keys;
  for (auto& [k, v] : doc.items())
    keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"duration", "error", "report_link", "status", "success",
                                            "task_id", "test_id", "test_name"}));
  EXPECT_THAT(r.err, Not(HasSubstr("Running Test")));  // quiet
}

TEST_F(RunTest, NoWaitWithJSONPrintsTheQueuedRun) {
  // No event is pushed, so a command that waited in spite of the flag would run into the timeout.
  RunResult r = run({"test", "run", org_.login_test_id, "--no-wait", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, EndsWith("\n}\n"));  // one line feed after the document
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["status"], "queued");
  // A queued test is not yet a success, although the command itself exits with 0. The queued
  // document of a workflow differs in this: it says true.
  EXPECT_EQ(doc["success"], false);
  EXPECT_EQ(doc["task_id"], kTaskID);
  // The stream was not even opened, which shows that the command left right after the execute
  // reply.
  EXPECT_EQ(svc_.Events().connections(), 0u);
}

TEST_F(RunTest, NoWaitInTextNamesTheTask) {
  RunResult r = run({"test", "run", org_.login_test_id, "--no-wait"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Test queued successfully"));
  EXPECT_THAT(r.err, HasSubstr(std::string("Task ID: ") + kTaskID));
}

// A run the service refused never started: its words say so, with no
// result block, report or re-run to follow.
TEST_F(RunTest, ARefusedRunPrintsTheServiceMessageWithoutCompletion) {
  // A scripted reply is used up before the lasting one set by the fixture, so this single refusal
  // answers the start request of this run.
  svc_.Script("POST", kExecuteTest, {Reply::Error(402, "Billing limit reached")});
  RunResult r = run({"test", "run", org_.login_test_id});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // The last word is the cause, said once.
  EXPECT_THAT(r.err, HasSubstr("Error: test could not be started: Billing limit reached"));
  // The first and the last occurrence are the same only if there is just one. Were the text
  // missing, both would be npos and equal too, so the check above has to prove that it is there.
  EXPECT_EQ(r.err.find("could not be started"), r.err.rfind("could not be started")) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("Test failed")));
  EXPECT_THAT(r.err, Not(HasSubstr("Live Report:")));
  EXPECT_THAT(r.err, Not(HasSubstr("tamso test report")));
}

// On a terminal the live line of a run is ended before the document that
// follows it there.
TEST_F(RunTest, AJSONDocumentOnATerminalStartsOnALineOfItsOwn) {
  const json workflow_done = oneTestWorkflowDone();
  // The loop variable is a std::string so that the comparisons with == below look at the text. As
  // plain character pointers they would compare addresses.
  for (const std::string noun : {"test", "workflow"}) {
    SCOPED_TRACE(noun);
    if (noun == "test") {
      pushTestRun("test_completed", "completed");
    } else {
      svc_.Events().Push("workflow_completed", workflow_done);
    }
    const std::string target = noun == "test" ? org_.login_test_id : "Smoke";
    // The screen has to hold the live line and the whole document together, since the checks below
    // read both from its final state.
    RunResult r = run({noun, "run", target, "--json"}, {.pty = true, .rows = 60, .cols = 120});
    ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
    std::vector<std::string> rows;
    std::istringstream lines(r.screen);
    for (std::string line; std::getline(lines, line);)
      rows.push_back(line);
    // A row must equal "{" exactly. If the document had started behind the live line, that row
    // would hold both and the search would find nothing.
    auto start = std::find(rows.begin(), rows.end(), "{");
    ASSERT_NE(start, rows.end()) << r.Describe();
    // The row above is read next, so the document must not start on the first row. This also
    // proves that something was printed before it.
    ASSERT_NE(start, rows.begin()) << r.Describe();
    EXPECT_THAT(*(start - 1), HasSubstr("completed")) << r.Describe();
    // Nothing follows the document on the screen, not even a late redraw of the live line.
    EXPECT_EQ(rows.back(), "}") << r.Describe();
  }
}

TEST_F(RunTest, AnUnknownNameHintsAtTheRemoteList) {
  RunResult r = run({"test", "run", "No Such Test"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("test 'No Such Test' not found"));
  EXPECT_THAT(r.err, HasSubstr("Hint: Run 'tamso test remote' to see all available tests."));
  EXPECT_THAT(r.err, HasSubstr("  Run: tamso test list\n"));
  EXPECT_THAT(r.err, HasSubstr("Error: test not found\n"));
  // The lookup failed, so no start request may have been sent.
  EXPECT_EQ(svc_.Count("POST", kExecuteTest), 0u);
}

TEST_F(RunTest, AnUnknownUUIDIsFetchedAndRefused) {
  RunResult r = run({"test", "run", kUnknownUUID});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // The colon after "not found" leads to the cause given by the service. The message for an
  // unknown name above has no such part.
  EXPECT_THAT(r.err, HasSubstr(std::string("test '") + kUnknownUUID + "' not found: "));
  EXPECT_THAT(r.err, HasSubstr("Error: test not found\n"));
}

TEST_F(RunTest, AFailedLookupIsReportedAsItself) {
  // A name is searched in the list of tests, so the fault is put on that route. The reply is an
  // HTML page, and the error must show the text in it without the tags.
  svc_.On("GET", "/api/v1/tests/get_simple_tests",
          Reply::Html(403, "<html><body><pre>Blocked by the gateway</pre></body></html>"));
  RunResult by_name = run({"test", "run", "Login"});
  EXPECT_EQ(by_name.exit_code, 1) << by_name.Describe();
  EXPECT_THAT(by_name.err, HasSubstr("Error: failed to search for test: Blocked by the gateway"));
  EXPECT_THAT(by_name.err, Not(HasSubstr("not found")));

  // A UUID is fetched by this other route, so the fault has to be set again for the second kind of
  // lookup. A refusal there must not be turned into "not found", which would send the user looking
  // for a typing error.
  svc_.On("GET", "/api/v1/tests/get_test_by_id/{id}", Reply::Error(403, "Forbidden for this org"));
  RunResult by_id = run({"test", "run", kUnknownUUID});
  EXPECT_EQ(by_id.exit_code, 1) << by_id.Describe();
  EXPECT_THAT(by_id.err, HasSubstr("Forbidden for this org"));
  EXPECT_THAT(by_id.err, Not(HasSubstr("not found")));
  EXPECT_EQ(svc_.Count("POST", kExecuteTest), 0u);
}

// workflow run ends with the lookup's own cause; "workflow not found" only
// for a reference the service has no workflow for, its hint once.
TEST_F(RunTest, AFailedWorkflowLookupEndsWithItsCause) {
  constexpr char kList[] = "/api/v1/workflows/get_with_last_status";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    // Sets up the faulty reply right before the run of its case. It is null where the arguments or
    // the environment already bring about the failure.
    std::function<void()> fault;
    // Options for this run on top of the fixture's defaults. A variable given here, such as the
    // API key, takes the place of the default one.
    RunOptions extra;
    std::string error;  // the start of the error line, after "Error: "
    // An empty cause marks the cases in which the workflow truly does not exist, and the loop
    // below chooses its checks by that.
    std::string cause;  // in the error line
  };
  const std::string hint = "Hint: Run 'tamso workflow list' to see all available workflows.";
  const std::vector<Case> cases = {
      {"a key the service rejects",
       {"workflow", "run", "Smoke"},
       nullptr,
       {.env = {{"TAMSO_API_KEY", "revoked-key"}}},
       "failed to search for workflow \"Smoke\": ",
       "Invalid or missing API key"},
      {"a server error",
       {"workflow", "run", "Smoke"},
       [&] {
         // Several copies are scripted so that a repeated request meets the error again and not
         // the sample list. None may be left over, because the case with the unknown name reads
         // the same route later and would get it.
         svc_.Script("GET", kList, std::vector<Reply>(4, Reply::Error(500, "database down")));
       },
       {},
       "failed to search for workflow \"Smoke\": ",
       "database down"},
      {"an unreachable service",
       {"workflow", "run", "Smoke"},
       nullptr,
       {.env = {{"TAMSO_BACKEND_URL", "http://127.0.0.1:1"}}},
       "failed to search for workflow \"Smoke\": request failed: ",
       "Failed to connect"},
      {"a UUID the service refuses",
       {"workflow", "run", kUnknownUUID},
       [&] {
         // One refusal is enough here. The last case uses the same UUID, and with the script used
         // up it gets the ordinary answer for an unknown workflow.
         svc_.Script("GET", "/api/v1/workflows/get_workflow_info",
                     {Reply::Error(403, "Forbidden for this org")});
       },
       {},
       std::string("workflow UUID \"") + kUnknownUUID + "\" could not be resolved: ",
       "Forbidden for this org"},
      {"a name the service does not have",
       {"workflow", "run", "No Such Workflow"},
       nullptr,
       {},
       "workflow not found\n",
       ""},
      {"a UUID the service does not have",
       {"workflow", "run", kUnknownUUID},
       nullptr,
       {},
       "workflow not found\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calling an empty std::function throws std::bad_function_call, hence the test.
    if (c.fault) c.fault();
    RunResult r = run(c.args, c.extra);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    const size_t at = r.err.find("Error: ");
    ASSERT_NE(at, std::string::npos) << r.Describe();
    // Cuts out the rest of the error line with its line feed; 7 is the length of "Error: ". For
    // "Error: ab\n" at is 0 and the line feed is at 9, so the length is 9 + 1 - 0 - 7 = 3, which
    // gives "ab\n". Keeping the line feed lets an expected "workflow not found\n" prove that
    // nothing follows on that line.
    const std::string line = r.err.substr(at + 7, r.err.find('\n', at) + 1 - at - 7);
    EXPECT_THAT(line, ::testing::StartsWith(c.error)) << r.Describe();
    // An empty cause is found in any text, so this line checks something only for the cases that
    // have one.
    EXPECT_THAT(line, HasSubstr(c.cause)) << r.Describe();
    if (c.cause.empty()) {
      // The resolver's message, with its hint, once, above the error line.
      EXPECT_EQ(CountOccurrences(r.err, "✗ "), 1u) << r.Describe();
      EXPECT_LE(CountOccurrences(r.err, hint), 1u) << r.Describe();
    } else {
      // A lookup that failed says nothing about whether the workflow exists, so these words must
      // not appear anywhere in the output.
      EXPECT_THAT(r.err, Not(HasSubstr("workflow not found"))) << r.Describe();
    }
  }
  // Taken after the loop, so it covers all cases together.
  EXPECT_EQ(svc_.Count("POST", kExecuteWorkflow), 0u);
}

TEST_F(RunTest, ALocalAliasRunsItsRemoteTest) {
  // The alias is resolved from files in the worktree, so the command has to run inside it, which
  // the cwd option below sees to.
  TempWorktree repo("project:\n    id: 0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e\n");
  // The alias speaks of login but points to the checkout test. If the checkout id arrives in the
  // request, it was read from this file and not found by a similar name.
  repo.WriteTestFile("login-flow", "_meta:\n    remote_id: " + org_.checkout_test_id + "\n");
  pushTestRun("test_completed", "completed");
  RunResult r = run({"test", "run", "login-flow"}, {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  auto req = svc_.WaitForRequest("POST", kExecuteTest);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Json()["test_id"], org_.checkout_test_id);
}

TEST_F(RunTest, FlagChecksFailBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string id = org_.login_test_id;
  // A row with two mistakes also fixes the order of the checks: with --profile but no --build and
  // 9 retries, the retry range is reported, while --profile alone gives its own message. The
  // --build rows count on the default working directory not being a Git worktree.
  for (const Case& c : std::vector<Case>{
           {{"test", "run", id, "--retries", "0"}, "--retries must be between 1 and 5 (got 0)"},
           {{"test", "run", id, "-r", "6"}, "--retries must be between 1 and 5 (got 6)"},
           {{"test", "run", id, "--profile", "beta", "--retries", "9"},
            "--retries must be between 1 and 5 (got 9)"},
           {{"test", "run", id, "--profile", "beta"}, "--profile requires --build"},
           {{"test", "run", id, "--platform", "ios"}, "--platform requires --build"},
           {{"test", "run", id, "--build", "--build-id", "b1"},
            "--build cannot be used with --build-id"},
           {{"test", "run", id, "--orientation", "Portrait"},
            "invalid --orientation value \"Portrait\": must be 'portrait' or 'landscape'"},
           {{"test", "run", id, "--device-model", "iPhone 16"},
            "--device-model and --os-version must both be provided"},
           {{"test", "run", id, "--var", "a__b=1"}, "invalid --var \"a__b=1\""},
           {{"test", "run", id, "--launch-env", "DYLD_X=1"}, "uses a reserved prefix"},
           {{"test", "run", id, "--location", "91,0"}, "latitude must be between -90 and 90"},
           {{"test", "run", id, "--build"}, "the current directory is not a usable Git worktree"},
           {{"test", "run"}, "accepts 1 arg(s), received 0"},
           {{"workflow", "run", "Smoke", "--retries", "6"},
            "--retries must be between 1 and 5 (got 6)"},
           {{"workflow", "run", "Smoke", "--platform", "android"}, "--platform requires --build"},
           {{"workflow", "run", "Smoke", "--ios-build", "1.0.0"}, "--ios-build requires --ios-app"},
           {{"workflow", "run", "Smoke", "--android-app", "a1b2c3d4-0000-4000-8000-00000000ffff"},
            "invalid --android-app ID"},
           {{"workflow", "run", "Smoke", "--ios-app", "a1b2c3d4-0000-4000-8000-000000000001",
             "--ios-build", "9.9.9"},
            "invalid --ios-build version"},
           {{"workflow", "run", "Smoke", "--build"},
            "the current directory is not a usable Git worktree"},
       }) {
    SCOPED_TRACE(c.error);
    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.error));
  }
  // The counts come after the loop, so a start request sent by any of the rows would show up here.
  EXPECT_EQ(svc_.Count("POST", kExecuteTest), 0u);
  EXPECT_EQ(svc_.Count("POST", kExecuteWorkflow), 0u);
}

TEST_F(RunTest, FailFastIsSentAndShownOnlyWhenGiven) {
  struct Case {
    std::vector<std::string> flags;
    // There are three states to tell apart: no flag, given as true and given as false. A plain
    // bool would merge the first with the last.
    std::optional<bool> sent;  // none: no run configuration at all
  };
  for (const Case& c : std::vector<Case>{
           {{}, std::nullopt}, {{"--fail-fast"}, true}, {{"--fail-fast=false"}, false}}) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    pushTestRun("test_completed", "completed");
    std::vector<std::string> args = {"test", "run", org_.login_test_id};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
    // The log grows with each row because it is not cleared, so the request of this run is the
    // last one.
    auto requests = svc_.Requests("POST", kExecuteTest);
    // Calling back() on an empty vector is undefined, so the test must stop here if nothing was
    // sent.
    ASSERT_FALSE(requests.empty());
    json body = requests.back().Json();
    // This asks whether a value is present, not what it is. For --fail-fast=false the optional
    // holds false, so the other branch runs and *c.sent gives false.
    if (!c.sent) {
      EXPECT_FALSE(body.contains("run_config")) << body.dump();
      EXPECT_THAT(r.err, Not(HasSubstr("Fail Fast:")));
    } else {
      EXPECT_EQ(body["run_config"]["fail_fast"], *c.sent) << body.dump();
      EXPECT_THAT(r.err, HasSubstr(*c.sent ? "Fail Fast: true" : "Fail Fast: false"));
    }
  }
}

TEST_F(RunTest, PinnedBuildNotFoundListsRecentVersions) {
  // The app is known and only the version is not, so the message can list the versions that the
  // app does have.
  RunResult r = run({"workflow", "run", "Smoke", "--ios-app", org_.app_id, "--ios-build", "2.0"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("iOS build version \"2.0\" not found for app " + org_.app_id +
                               " (recent versions: 1.0.0)"));
}

TEST_F(RunTest, WorkflowRunWithOverridesSendsTheBuildConfig) {
  svc_.Events().Push("workflow_completed", {{"workflow",
                                             {{"workflow_name", "Smoke"},
                                              {"task",
                                               {{"id", kWorkflowTaskID},
                                                {"status", "completed"},
                                                {"total_tests", 2},
                                                {"completed_tests", 2},
                                                {"passed_tests", 2},
                                                {"failed_tests", 0}}}}}});
  // The workflow is given by name, while the request must carry its id. That is compared below
  // with the id from the sample data.
  RunResult r = run({"workflow", "run", "Smoke", "--ios-app", org_.app_id, "--ios-build", "1.0.0",
                     "--location", "37.7749,-122.4194"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_THAT(r.err, HasSubstr("Workflow completed: 2/2 tests passed"));
  EXPECT_THAT(r.err, HasSubstr("iOS App Override: " + org_.app_id));
  EXPECT_THAT(r.err, HasSubstr("tamso workflow open Smoke"));
  auto req = svc_.WaitForRequest("POST", kExecuteWorkflow);
  ASSERT_TRUE(req);
  json body = req->Json();
  EXPECT_EQ(body["workflow_id"], org_.workflow_id);
  // The overrides take effect through flags of their own: the body holds this one next to the
  // build configuration, and a similar one for the location.
  EXPECT_EQ(body["override_build_config"], true);
  EXPECT_EQ(body["build_config"]["ios_build"]["app_id"], org_.app_id);
  EXPECT_EQ(body["build_config"]["ios_build"]["pinned_version"], "1.0.0");
  // The platform that was not overridden is left out instead of being sent empty.
  EXPECT_FALSE(body["build_config"].contains("android_build")) << body.dump();
  EXPECT_EQ(body["override_location"], true);
}

TEST_F(RunTest, WorkflowWithFailedTestsExitsOne) {
  svc_.Events().Push("workflow_failed", {{"workflow",
                                          {{"task",
                                            {{"id", kWorkflowTaskID},
                                             {"status", "failed"},
                                             {"total_tests", 2},
                                             {"passed_tests", 1},
                                             {"failed_tests", 1}}}}}});
  // Started by id here, whereas the test above uses the name, so both kinds of reference reach the
  // execute request.
  RunResult r = run({"workflow", "run", org_.workflow_id});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Workflow finished: 1 passed, 1 failed"));
  EXPECT_THAT(r.err, HasSubstr("Error: workflow had 1 failed tests\n"));
}

TEST_F(RunTest, ARefusedWorkflowRunShowsTheServiceMessage) {
  svc_.Script("POST", kExecuteWorkflow, {Reply::Error(402, "Billing limit reached")});
  RunResult r = run({"workflow", "run", "Smoke"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Billing limit reached"));
  // A run that never started has no counts, so a summary made of zeros would be misleading.
  EXPECT_THAT(r.err, Not(HasSubstr("Workflow finished: 0 passed, 0 failed")));
}

TEST_F(RunTest, WorkflowNoWaitJSON) {
  RunResult r = run({"workflow", "run", "Smoke", "--no-wait", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, EndsWith("\n}\n"));  // one line feed after the document
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["status"], "queued");
  EXPECT_EQ(doc["queued"], true);
  // For a workflow, success means here that the run was queued. The queued document of a single
  // test says false at this point.
  EXPECT_EQ(doc["success"], true);
  // The list must be there and empty. A missing key would read as null, and null is not equal to
  // an empty array.
  EXPECT_EQ(doc["tests"], json::array());
  EXPECT_EQ(doc["task_id"], kWorkflowTaskID);
  EXPECT_EQ(doc["workflow_name"], "Smoke");
}

TEST_F(RunTest, WorkflowChildTestLinesLeaveStandardOutputToTheDocument) {
  // The stream is refused, so polling reports the child tests (on its third poll).
  svc_.On("GET", kStream, Reply::Error(503, "unavailable"));
  // The elements of "child_tasks" are objects themselves, so nlohmann keeps the list as an array.
  // The first child is finished and gives the line expected below; the second is still running and
  // has null for its success.
  svc_.On("POST", kUnifiedReport,
          Reply::Json({{"child_tasks",
                        {{{"test_name", "Login"},
                          {"platform", "ios"},
                          {"status", "completed"},
                          {"success", true},
                          {"execution_time_seconds", 4.2}},
                         {{"test_name", "Checkout"},
                          {"platform", "android"},
                          {"status", "running"},
                          {"success", nullptr}}}}}));
  const json running = {{"status", "running"}, {"total_tests", 2}, {"completed_tests", 1}};
  // The line is made from the first child's fields: name, platform, its success shown as "passed",
  // and 4.2 seconds.
  const std::string child_line = "  ✓ Login (ios)  passed  4.2s\n";
  struct Case {
    std::string flag;
    bool machine;
  };
  for (const Case& c :
       std::vector<Case>{{"--json", true}, {"--github-actions", true}, {"", false}}) {
    SCOPED_TRACE(c.flag);
    // Three polls find the workflow running and the fourth gets the lasting reply below, which
    // ends it. The script is used up by each run, so it has to be filled again for each flag.
    svc_.Script("GET", kWorkflowStatus,
                {Reply::Json(running), Reply::Json(running), Reply::Json(running)});
    svc_.On("GET", kWorkflowStatus,
            Reply::Json({{"status", "completed"},
                         {"total_tests", 2},
                         {"completed_tests", 2},
                         {"passed_tests", 2}}));
    std::vector<std::string> args = {"workflow", "run", "Smoke"};
    // An empty string must not be passed on, since the command would take it for a second argument
    // after the workflow name.
    if (!c.flag.empty()) args.push_back(c.flag);
    RunResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
    if (c.machine) {
      // With false as the last argument a parse error gives a discarded value instead of an
      // exception, so the next line can show the output that was not JSON.
      json doc = json::parse(r.out, nullptr, false);
      ASSERT_FALSE(doc.is_discarded()) << r.out;
      EXPECT_EQ(doc["status"], "completed");
      // The child that was still running in the report is listed in the document too.
      EXPECT_EQ(doc["tests"].size(), 2u);
      EXPECT_THAT(r.err, HasSubstr(child_line));  // the progress is still shown
    } else {
      // Without a machine format there is no document to protect, and the child lines go to
      // standard output.
      EXPECT_THAT(r.out, HasSubstr(child_line));
    }
  }
}

// Pushes heartbeats onto the stream until it goes out of scope.
class Heartbeats {
 public:
  // The thread starts within the initialiser list and uses the mutex, the condition variable and
  // the flag at once. They are initialised before it because thread_ is the last member.
  explicit Heartbeats(EventStream& events)
      : thread_([this, &events] {
          std::unique_lock lock(mu_);
          while (!stop_) {
            events.Push("heartbeat", json::object());
            // The wait releases the mutex, which lets the destructor set the flag. It wakes after
            // a second for the next heartbeat or at once when told to stop, and the predicate
            // keeps a spurious wake-up from counting as either.
            cv_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
          }
        }) {}
  ~Heartbeats() {
    {
      // The lock must be gone before the join. The thread needs the mutex to come back from its
      // wait, so joining with the lock held would block forever.
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    // Destroying a thread that is still joinable ends the program. The join also makes sure that
    // the stream is no longer used once this object is gone.
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  // Must stay the last member, because the running thread uses all those above.
  std::thread thread_;
};

TEST_F(RunTest, AStreamWithoutNewsOfTheRunIsPolledWithinAMinute) {
  EventStream& ev = svc_.Events();
  // The greeting goes to each new connection, so both streams are alive and yet say nothing about
  // either run.
  ev.Greet("heartbeat", json::object());
  // The only news of the end of each run is in these polling replies. A command that trusted a
  // live stream alone would wait until its timeout.
  svc_.On("GET", kTestStatus,
          Reply::Json({{"status", "completed"}, {"progress", 100}, {"success", true}}));
  svc_.On("GET", kWorkflowStatus,
          Reply::Json({{"status", "completed"},
                       {"total_tests", 2},
                       {"completed_tests", 2},
                       {"passed_tests", 2}}));
  // Declared after the replies and local to the test, so its thread is joined before the fixture
  // and its service are destroyed.
  Heartbeats heartbeats(ev);
  // Both commands at once: the first connection gets the heartbeats, the other
  // only its greeting.
  auto runLong = [&](std::vector<std::string> args) {
    // Both commands sit through the silent period first, so they get more time than the default of
    // 60 seconds.
    return run(std::move(args), {.timeout = std::chrono::milliseconds(180000)});
  };
  RunResult test_run;
  std::thread test_thread([&] {
    test_run = runLong({"test", "run", org_.login_test_id, "--json"});
  });
  RunResult workflow_run = runLong({"workflow", "run", "Smoke", "--json"});
  // The other thread writes test_run, which may be read only after this join. The assertions also
  // have to come later, since a failing one returns from the test and would destroy a joinable
  // thread.
  test_thread.join();

  ASSERT_EQ(test_run.exit_code, 0) << test_run.Describe() << svc_.Describe();
  EXPECT_EQ(json::parse(test_run.out)["status"], "completed");
  ASSERT_EQ(workflow_run.exit_code, 0) << workflow_run.Describe() << svc_.Describe();
  json doc = json::parse(workflow_run.out);
  EXPECT_EQ(doc["status"], "completed");
  EXPECT_EQ(doc["passed_tests"], 2);

  // Each command polled once, when its stream had been silent about its run
  // for thirty seconds.
  auto streams = svc_.Requests("GET", kStream);
  // One stream for each command means that neither dropped its connection and opened a new one. It
  // also makes streams[0] below valid.
  ASSERT_EQ(streams.size(), 2u);
  for (const char* route : {kTestStatus, kWorkflowStatus}) {
    SCOPED_TRACE(route);
    auto polls = svc_.Requests("GET", route);
    ASSERT_EQ(polls.size(), 1u);
    // Measured from the earlier of the two connections. The command that connected later polls
    // later still, so the lower limit holds for both, whichever came first.
    EXPECT_GE(polls[0].at - streams[0].at, std::chrono::seconds(30));
  }
}

TEST_F(RunTest, AnUnknownWorkflowNameFails) {
  RunResult r = run({"workflow", "run", "Nightly"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("workflow \"Nightly\" not found"));
}

TEST_F(RunTest, CancelCommands) {
  svc_.On("POST", kCancelTest,
          Reply::Json({{"message", "Cancelled"},
                       {"status", "cancelled"},
                       {"success", true},
                       {"task_id", kTaskID}}));
  RunResult r = run({"test", "cancel", kTaskID});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Test cancelled successfully"));

  r = run({"test", "cancel", kTaskID, "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Compared as exact text, which fixes the indentation by two spaces, the order of the keys and
  // the single line feed at the end.
  EXPECT_EQ(r.out, std::string("{\n  \"message\": \"Cancelled\",\n  \"status\": \"cancelled\",\n"
                               "  \"success\": true,\n  \"task_id\": \"") +
                       kTaskID + "\"\n}\n");

  // The service answers the request normally but reports in the body that nothing was cancelled.
  // The command has to go by that field and fail.
  svc_.On("POST", kCancelWorkflow,
          Reply::Json({{"message", "Already finished"}, {"success", false}, {"task_id", "w"}}));
  r = run({"workflow", "cancel", "w"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Could not cancel workflow: Already finished"));
  EXPECT_THAT(r.err, HasSubstr("Error: could not cancel workflow: Already finished"));

  // An identifier stays one path segment: dot segments are refused unsent.
  for (const char* id : {".", ".."}) {
    // Looks for "/status" and not for the cancel route, because a path with dot segments may be
    // resolved on its way: ".../status/cancel/.." becomes ".../status/", which the cancel route
    // would not match.
    auto status_requests = [&] {
      size_t n = 0;
      for (const auto& req : svc_.Requests())
        n += req.target.find("/status") != std::string::npos;
      return n;
    };
    // The cancels above are already in the log, so the number is compared before and after instead
    // of with zero.
    size_t before = status_requests();
    r = run({"test", "cancel", id});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("invalid identifier"));
    r = run({"workflow", "cancel", id});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("invalid identifier"));
    EXPECT_EQ(status_requests(), before) << id;
  }

  svc_.Script("POST", kCancelTest, {Reply::Error(404, "not found")});
  r = run({"test", "cancel", "nope", "--json"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Test execution not found: nope"));
  EXPECT_THAT(r.err, HasSubstr("Error: test execution not found"));
  // The failure leaves standard output empty even with --json, so a script that reads it gets no
  // half-made document.
  EXPECT_EQ(r.out, "");
}

// Standard output on a full disk: the document of each command is lost, so
// the command fails with the write error.
TEST_F(RunTest, AJSONDocumentThatCannotBeWrittenFailsTheCommand) {
  // Each write to this device fails as if the disk were full. It does not exist on every system,
  // so the test is skipped where it is missing.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  svc_.On("POST", kCancelTest,
          Reply::Json({{"message", "Cancelled"}, {"success", true}, {"task_id", kTaskID}}));
  svc_.On("POST", kCancelWorkflow,
          Reply::Json({{"message", "ok"}, {"success", true}, {"task_id", kWorkflowTaskID}}));
  const json workflow_done = oneTestWorkflowDone();
  struct Case {
    std::vector<std::string> args;
    // The commands that wait need an event that ends their run, or they would not get as far as
    // writing the document.
    std::string final_event;  // pushed before the run; empty: none
  };
  const std::vector<Case> cases = {
      {{"test", "run", org_.login_test_id, "--json"}, "test_completed"},
      {{"test", "run", org_.login_test_id, "--json", "--no-wait"}, ""},
      {{"workflow", "run", "Smoke", "--json"}, "workflow_completed"},
      {{"workflow", "run", "Smoke", "--json", "--no-wait"}, ""},
      {{"test", "cancel", kTaskID, "--json"}, ""},
      {{"workflow", "cancel", kWorkflowTaskID, "--json"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    if (c.final_event == "test_completed") pushTestRun(c.final_event, "completed");
    if (c.final_event == "workflow_completed") svc_.Events().Push(c.final_event, workflow_done);
    // The shell takes the first argument after the script as $0, here the binary, and the rest as
    // "$@", with the quotes keeping each argument whole. Through exec the binary replaces the
    // shell, so the exit code is its own. Standard error is not redirected and can still be
    // checked.
    RunOptions options = runOptions({"-c", "exec \"$0\" \"$@\" >/dev/full", TamsoBinary()});
    options.args.insert(options.args.end(), c.args.begin(), c.args.end());
    RunResult r = RunProgram("/bin/sh", options);
    // The run or the cancel itself succeeded, so the exit code comes from the lost document alone.
    EXPECT_EQ(r.exit_code, 1) << r.Describe() << svc_.Describe();
    EXPECT_THAT(r.err, HasSubstr("failed to write output: No space left on device"));
  }
}

// Ctrl-C on a real terminal while a run is in progress.
class RunInterruptTest : public RunTest {
 protected:
  // Starts `test run` on a pseudo-terminal and waits until the run is underway.
  std::unique_ptr<PtySession> startRunningTest() {
    // No event that ends the run is pushed, so it stays in progress until the test interrupts it.
    svc_.Events().Push("test_updated", testItem("running", 40));
    auto term = std::make_unique<PtySession>(
        TamsoBinary(), runOptions({"test", "run", org_.login_test_id}, {.pty = true, .cols = 120}));
    // The percentage on the screen proves that the run has started and that its events arrive, so
    // an interrupt now meets a run that can be cancelled. An ASSERT cannot be used because it
    // returns without a value, and this function returns one.
    EXPECT_TRUE(term->WaitForText("[40%]")) << term->Output();
    return term;
  }
};

TEST_F(RunInterruptTest, OneInterruptCancelsTheRunAndWaitsForTheServiceAnswer) {
  // The delay leaves a gap between the interrupt and the answer. A command that left without
  // waiting would not print the confirmation expected below.
  svc_.On("POST", kCancelTest,
          Reply::Json({{"message", "Cancelled"}, {"success", true}, {"task_id", kTaskID}})
              .WithDelay(std::chrono::milliseconds(1500)));
  auto term = startRunningTest();
  term->Send(keys::kCtrlC);
  RunResult r = term->Wait();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // On a pseudo-terminal both output streams arrive together, so the messages are looked for in
  // r.out here and not in r.err.
  EXPECT_THAT(r.out, HasSubstr("Cancelling test... (^C again to force-exit)"));
  // The slow answer still arrives before the process ends.
  EXPECT_THAT(r.out, HasSubstr("Test cancellation requested"));
  EXPECT_THAT(r.out, HasSubstr("Test cancelled by user"));
  EXPECT_THAT(r.out, HasSubstr("Error: test cancelled"));
  auto req = svc_.WaitForRequest("POST", kCancelTest);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->path, std::string("/api/v1/execution/tests/status/cancel/") + kTaskID);
}

TEST_F(RunInterruptTest, ASecondInterruptExits130AfterTheCancelRequestWasSent) {
  // The answer is held back long enough for the second interrupt to arrive while the command is
  // still waiting for it.
  svc_.On("POST", kCancelTest,
          Reply::Json({{"message", "Cancelled"}, {"success", true}, {"task_id", kTaskID}})
              .WithDelay(std::chrono::milliseconds(8000)));
  auto term = startRunningTest();
  term->Send(keys::kCtrlC);
  ASSERT_TRUE(term->WaitForText("Cancelling test...")) << term->Output();
  // The second interrupt must come after the request has reached the service. Sent earlier, it
  // could end the process before the cancel went out.
  ASSERT_TRUE(svc_.WaitForRequest("POST", kCancelTest)) << svc_.Describe();
  term->Send(keys::kCtrlC);
  RunResult r = term->Wait();
  // 130 is the usual exit code for a process stopped by Ctrl-C: 128 plus 2, the number of SIGINT.
  EXPECT_EQ(r.exit_code, 130) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Force exiting test..."));
  EXPECT_THAT(r.out, Not(HasSubstr("Test cancellation requested")));
}

// test run --device on a real terminal: the device list is typed into and the
// chosen device reaches the execute request.
class RunDeviceChoice : public TamsoTest {
 protected:
  // No events and no report are prepared, since no run in these tests is followed to its end: it
  // is queued with --no-wait or does not start.
  RunDeviceChoice() : org_(ServeSampleOrganisation(svc_)) {
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .timeout = std::chrono::milliseconds(60000)};
    svc_.On("GET", "/api/v1/execution/device-targets", Reply::Json(TwoPhoneDeviceTargets()));
    svc_.On("POST", kExecuteTest, Reply::Json({{"task_id", kTaskID}, {"status", "queued"}}));
  }

  SampleOrganisation org_;
};

TEST_F(RunDeviceChoice, TheChosenDeviceIsSent) {
  struct Case {
    // The list opens on Auto, and each press of the down key moves on by one entry. One press
    // reaches Phone A with 17.0 and three reach Phone B with 18.0.
    std::string keys;
    std::string model, os;  // both empty: the platform's default, no device sent
  };
  // Options: Auto, then each compatible pair in catalogue order.
  const std::vector<Case> cases = {
      {keys::kEnter, "", ""},
      {keys::kDown + keys::kEnter, "Phone A", "17.0"},
      {keys::kDown + keys::kDown + keys::kDown + keys::kEnter, "Phone B", "18.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model.empty() ? "auto" : c.model + " " + c.os);
    // Without this the wait for the execute request could return the one sent by an earlier row.
    svc_.ClearLog();
    // The two device flags are given on purpose with values that are not in the list. Neither may
    // reach the request, not even when Auto is chosen.
    PtySession term(TamsoBinary(),
                    runOptions({"test", "run", org_.login_test_id, "--device", "--no-wait",
                                "--device-model", "Ignored", "--os-version", "1.0"},
                               {.pty = true, .cols = 120}));
    ASSERT_TRUE(term.WaitForText("Select device:")) << term.Output() << svc_.Describe();
    // Waits for an entry further down as well, so that the screen is copied after the list has
    // been drawn and not halfway through.
    ASSERT_TRUE(term.WaitForText("Phone B · 18.0")) << term.Screen();
    const std::string shown = term.Screen();
    EXPECT_THAT(shown, HasSubstr("Auto (Phone B · 18.0)"));
    EXPECT_THAT(shown, HasSubstr("Use platform default"));
    EXPECT_THAT(shown, HasSubstr("Phone A · 17.0"));
    // Phone A runs only 17.0, so that pair is the only one of it.
    EXPECT_THAT(shown, Not(HasSubstr("Phone A · 18.0")));
    term.Send(c.keys);
    RunResult r = term.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();

    auto req = svc_.WaitForRequest("POST", kExecuteTest);
    ASSERT_TRUE(req) << svc_.Describe();
    json body = req->Json();
    // A missing key gives the default "", so for Auto the request passes when it names no device
    // at all.
    EXPECT_EQ(body.value("device_model", ""), c.model) << body.dump();
    EXPECT_EQ(body.value("os_version", ""), c.os) << body.dump();
    if (c.model.empty()) {
      EXPECT_THAT(r.out, Not(HasSubstr("Device: ")));
    } else {
      EXPECT_THAT(r.out, HasSubstr("Device: " + c.model + " · " + c.os));
    }
  }
}

TEST_F(RunDeviceChoice, CancellingTheListStartsNothing) {
  // There is no --no-wait here, so only the cancelled choice can end the command without a run.
  PtySession term(TamsoBinary(), {.args = {"test", "run", org_.login_test_id, "--device"},
                                  .env = {{"TAMSO_API_KEY", org_.api_key}},
                                  .service = &svc_,
                                  .timeout = std::chrono::milliseconds(60000),
                                  .pty = true,
                                  .cols = 120});
  ASSERT_TRUE(term.WaitForText("Select device:")) << term.Output();
  term.Send(keys::kEscape);
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Error: device selection failed: selection cancelled"));
  // The choice comes before the start request, so giving it up leaves nothing on the service to
  // cancel.
  EXPECT_EQ(svc_.Count("POST", kExecuteTest), 0u);
}

TEST_F(RunDeviceChoice, ATestThatCannotBeFetchedForTheListAsksNothing) {
  const std::string gone = "deadbeef-0000-4000-8000-000000000000";
  // Found when the run looks it up, gone when the device list asks for it.
  svc_.On("GET", "/api/v1/tests/get_test_by_id/{id}", Reply::Error(404, "no such test"));
  // The scripted reply answers the first fetch and the lasting 404 the next one. The test is thus
  // found at first and has disappeared by the time its details are needed for the list.
  svc_.Script("GET", "/api/v1/tests/get_test_by_id/{id}",
              {Reply::Json({{"id", gone}, {"name", "Gone"}, {"platform", "ios"}})});
  PtySession term(TamsoBinary(), {.args = {"test", "run", gone, "--device"},
                                  .env = {{"TAMSO_API_KEY", org_.api_key}},
                                  .service = &svc_,
                                  .timeout = std::chrono::milliseconds(60000),
                                  .pty = true,
                                  .cols = 120});
  // No key is sent before the wait: the command has to end by itself, and a list that did open
  // would keep it until the timeout.
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Error: failed to fetch test for device selection: "));
  EXPECT_THAT(r.out, Not(HasSubstr("Select device:")));
  EXPECT_EQ(svc_.Count("POST", kExecuteTest), 0u);
}

}  // namespace
}  // namespace tamso::harness
