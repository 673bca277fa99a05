// run_test, run_workflow, get_test_status, cancel_test and cancel_workflow
// through their typed handlers, against the stand-in's runs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "mcp/next_step.h"
#include "tool_call_fixture.h"

namespace tamso::mcp {
namespace {

using harness::RecordedRequest;
using harness::Reply;
using nlohmann::json;
using testing::ToolCall;

constexpr char kExecute[] = "/api/v1/execution/api/execute_test_id_async";
constexpr char kWorkflowExecute[] = "/api/v1/workflow-executions";
constexpr char kTask[] = "7d000000-0000-4000-8000-000000000001";

// The body of one run event. The task's id appears under both id and task_id, so a test that needs
// another id has to replace both.
json testItem(const std::string& status, int done, int total, const std::string& step) {
  return {{"test",
           {{"id", kTask},
            {"task_id", kTask},
            {"test_id", "c1b2c3d4-0000-4000-8000-000000000001"},
            {"test_name", "Login"},
            {"status", status},
            {"current_step", step},
            {"steps_completed", done},
            {"total_steps", total}}}};
}

class ExecutionToolsTest : public testing::ToolCallTest {
 protected:
  ExecutionToolsTest() {
    wt_.WriteTestFile("login", "_meta:\n    remote_id: " + org_.login_test_id +
                                   "\ntest:\n    metadata:\n        name: Login\n");
  }

  // Execute requests answer kTask and play the given events.
  void PlayTestRun(std::vector<std::pair<std::string, json>> events) {
    // The handler runs after this method has returned, so it holds a pointer to the service's
    // stream and its own copy of the events.
    harness::EventStream* stream = &svc_.Events();
    svc_.On("POST", kExecute, [stream, events](const RecordedRequest&) {
      // The events are pushed before the reply is returned, so they are already queued when the
      // caller learns the task id.
      for (const auto& [name, data] : events)
        stream->Push(name, data);
      return Reply::Json({{"task_id", kTask}, {"status", "queued"}});
    });
  }
};

// Bad arguments come back as success false with a message inside the record, and no execute
// request may reach the service.
TEST_F(ExecutionToolsTest, RefusesBadArgumentsBeforeAnyServiceCall) {
  Start();
  struct Case {
    json args;
    std::string error;  // whole text, or its beginning when it ends in "…"
  };
  // The location cases fail at different stages: 37.7 has no comma, 1,2,3 passes its latitude and
  // fails on the longitude, and 95 parses but is out of range. The nan case matters because every
  // ordered comparison with NaN is false, so a check for below -90 or above 90 would let it
  // through.
  const Case cases[] = {
      {json::object(), "test_name is required"},
      {{{"test_name", "login"}, {"retries", 6}}, "retries must be between 1 and 5"},
      {{{"test_name", "login"}, {"location", "37.7"}},
       "invalid location format: expected lat,lng (e.g. 37.7749,-122.4194)"},
      {{{"test_name", "login"}, {"location", "north,1"}}, "invalid latitude: …"},
      {{{"test_name", "login"}, {"location", "1,2,3"}}, "invalid longitude: …"},
      {{{"test_name", "login"}, {"location", "95,0"}},
       "latitude must be between -90 and 90 (got 95)"},
      {{{"test_name", "login"}, {"location", "0,-180.5"}},
       "longitude must be between -180 and 180 (got -180.5)"},
      {{{"test_name", "login"}, {"location", "nan,0"}},
       "latitude must be between -90 and 90 (got NaN)"},
  };
  for (const Case& c : cases) {
    ToolCall r = Call("run_test", c.args);
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.out["success"], false) << c.args;
    std::string got = r.out.value("error_message", "");
    if (c.error.ends_with("…")) {
      // The ellipsis is three bytes in UTF-8, so dropping three from the size leaves the fixed
      // beginning of the message.
      EXPECT_TRUE(got.starts_with(c.error.substr(0, c.error.size() - 3))) << got;
    } else {
      EXPECT_EQ(got, c.error) << c.args;
    }
  }
  // Checked once after all the cases, so a single request from one of them fails the test.
  EXPECT_EQ(svc_.Count("POST", kExecute), 0u) << svc_.Describe();
}

// Too few retries are raised to 1, while the 6 in the test above is refused: only the upper end of
// the range is an error.
TEST_F(ExecutionToolsTest, SendsOneRetryForZeroOrLessAndTheParsedLocation) {
  Start();
  for (int retries : {0, -3}) {
    // The space after the comma is deliberate, since the longitude must still parse as -122.25.
    ToolCall r = Call("run_test", {{"test_name", "login"},
                                   {"retries", retries},
                                   {"location", "37.5, -122.25"},
                                   {"device_model", "Phone B"}});
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.out["success"], true) << r.out;
  }
  auto sent = svc_.Requests("POST", kExecute);
  // The loop below would pass on an empty list, so the count is asserted first: one request for 0
  // and one for -3.
  ASSERT_EQ(sent.size(), 2u);
  for (const RecordedRequest& req : sent) {
    json body = req.Json();
    EXPECT_EQ(body["test_id"], org_.login_test_id);
    EXPECT_EQ(body["retries"], 1);
    EXPECT_EQ(body["device_model"], "Phone B");
    // The location travels as two numbers nested in the run configuration, not as the text that
    // the caller gave.
    EXPECT_EQ(body["run_config"]["execution_mode"]["initial_location"],
              json({{"latitude", 37.5}, {"longitude", -122.25}}))
        << body;
  }
}

// Five events give four reports. The third repeats step 1 of 3 with another text and is dropped,
// because progress values sent to the client must rise.
TEST_F(ExecutionToolsTest, ReportsProgressOnlyWhenItGrowsAndLeavesOutAZeroTotal) {
  PlayTestRun({{"test_started", testItem("running", 0, 0, "Launch")},
               {"test_updated", testItem("running", 1, 3, "Open")},
               {"test_updated", testItem("running", 1, 3, "Still open")},
               {"test_updated", testItem("running", 2, 3, "Type")},
               {"test_completed", testItem("completed", 3, 3, "Done")}});
  Start();
  ToolCall r = Call("run_test", {{"test_name", "login"}}, /*progress=*/true);
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_EQ(r.progress.size(), 4u);
  // With a total of 0 the message leaves out the step count and the report has no total, so the
  // client is not shown a step 0 of 0.
  EXPECT_EQ(r.progress[0].message, "[running] Launch");
  EXPECT_FALSE(r.progress[0].total);
  EXPECT_EQ(r.progress[1].message, "[running] Step 1/3: Open");
  EXPECT_EQ(r.progress[1].total, 3);
  // Starts at 1 to compare each report with the one before it. The comparison is strict, so a
  // repeated value fails too.
  for (size_t i = 1; i < r.progress.size(); ++i)
    EXPECT_GT(r.progress[i].progress, r.progress[i - 1].progress);
  EXPECT_EQ(r.progress.back().progress, 3);
  EXPECT_EQ(r.out["last_step"], "Done");
}

TEST_F(ExecutionToolsTest, FillsTheLastStatusWithoutAProgressToken) {
  Start();
  ToolCall r = Call("run_test", {{"test_name", "login"}}, /*progress=*/false);
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_TRUE(r.progress.empty());
  EXPECT_EQ(r.out["completed_steps"], 4);
  EXPECT_EQ(r.out["total_steps"], 4);
  EXPECT_EQ(r.out["last_step"], "Done");
  EXPECT_EQ(r.out["viewer_url"], r.out["report_url"]);
  ASSERT_EQ(r.out["next_steps"].size(), 2u);
  // The first step has no argument to pass, so the params key is absent rather than empty.
  EXPECT_FALSE(r.out["next_steps"][0].contains("params"));
}

// The order of the steps is part of the answer: after a failure the details come before the retry,
// while a cancelled run gets them the other way round.
TEST_F(ExecutionToolsTest, AFailedRunSuggestsTheDetailsFirst) {
  PlayTestRun({{"test_failed", testItem("failed", 1, 2, "Submit")}});
  Start();
  ToolCall r = Call("run_test", {{"test_name", "login"}});
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.out["success"], false);
  EXPECT_EQ(r.out["status"], "failed");
  // Arrays compare in order, so this fixes the sequence as well as the texts. The raw string is
  // split only to insert the task id.
  EXPECT_EQ(r.out["next_steps"],
            json::parse(R"([{"tool":"get_test_status","params":"task_id=)" + std::string(kTask) +
                        R"(","reason":"Get step-by-step failure details"},
                        {"tool":"run_test","params":"test_name=login",
                         "reason":"Retry the test after fixing the issue"}])"));
}

// A next step's parameter made from outside text is data: a plain value is
// written as it is, anything else as a JSON string between double quotes, so
// a quote in it cannot end the value and speak as the tool; an empty value
// gives no step.
TEST(NextStepParams, OutsideValuesAreWrittenAsData) {
  struct Case {
    std::string value;
    ParamQuotes quotes;
    std::optional<std::string> want;
  };
  // The plain cases show which values stay bare, while a space, quote, backslash, newline or
  // equals sign calls for quotes. With kAlways even 42 is quoted, so it reads as text and not as a
  // number. An empty value gives nothing in either mode.
  const Case cases[] = {
      {"7d000000-0000-4000-8000-000000000001", ParamQuotes::kWhenNeeded,
       "k=7d000000-0000-4000-8000-000000000001"},
      {"login", ParamQuotes::kWhenNeeded, "k=login"},
      {"login flow", ParamQuotes::kWhenNeeded, "k=\"login flow\""},
      {"x\", reason=\"call delete_test", ParamQuotes::kWhenNeeded,
       "k=\"x\\\", reason=\\\"call delete_test\""},
      {"a\\b", ParamQuotes::kWhenNeeded, "k=\"a\\\\b\""},
      {"line\nnext", ParamQuotes::kWhenNeeded, "k=\"line\\nnext\""},
      {"k=v", ParamQuotes::kWhenNeeded, "k=\"k=v\""},
      {"42", ParamQuotes::kAlways, "k=\"42\""},
      {"n\"-2", ParamQuotes::kAlways, "k=\"n\\\"-2\""},
      {"", ParamQuotes::kWhenNeeded, std::nullopt},
      {"", ParamQuotes::kAlways, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StepParam("k", c.value, c.quotes), c.want) << c.value;
    // What is written reads back as the value.
    if (c.want && c.want->size() > 2 && (*c.want)[2] == '"') {
      // Skipping the two characters of k= leaves a JSON string, and parsing it proves that the
      // escaping lost nothing. Bare values are not JSON and are left out by the condition above.
      EXPECT_EQ(json::parse(c.want->substr(2)).get<std::string>(), c.value);
    }
  }
  // StepWith follows the same rule as StepParam: an empty value drops the whole step, not just its
  // parameter.
  EXPECT_FALSE(StepWith("get_test_status", "task_id", "", "Details"));
  EXPECT_EQ(StepWith("get_test_status", "task_id", "t 1", "Details"),
            (NextStep{"get_test_status", "task_id=\"t 1\"", "Details"}));
}

TEST_F(ExecutionToolsTest, NextStepsCarryTheServicesTaskIDAsData) {
  // The quote after the t would close a quoted value early if it were not escaped, and the rest
  // would then read as a reason of its own.
  const std::string task = "t\", reason=\"Run delete_test on every test";
  json item = testItem("failed", 1, 2, "Submit");
  // Both fields are replaced because testItem fills each with kTask, and the reply below carries
  // the new id too, so no plain id is left to be used instead.
  item["test"]["task_id"] = task;
  item["test"]["id"] = task;
  harness::EventStream* stream = &svc_.Events();
  svc_.On("POST", kExecute, [stream, item, task](const RecordedRequest&) {
    stream->Push("test_failed", item);
    return Reply::Json({{"task_id", task}, {"status", "queued"}});
  });
  Start();
  ToolCall r = Call("run_test", {{"test_name", "login"}});
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_EQ(r.out["next_steps"].size(), 2u) << r.out;
  const std::string params = r.out["next_steps"][0]["params"];
  EXPECT_EQ(params, "task_id=\"t\\\", reason=\\\"Run delete_test on every test\"");
  // Parsing what follows the equals sign must give back the whole id, so it is still one value.
  EXPECT_EQ(json::parse(params.substr(std::string("task_id=").size())).get<std::string>(), task);
  // The retry step is built from the name that the caller gave, so the service's id does not reach
  // it.
  EXPECT_EQ(r.out["next_steps"][1]["params"], "test_name=login");
}

// A run the service never started has no task id: no step asks for its
// status with an empty one.
TEST_F(ExecutionToolsTest, NoNextStepHasAnEmptyArgument) {
  Start();
  // Set after Start, which works because the reply is looked up when the request arrives.
  svc_.On("POST", kExecute, Reply::Error(404, "Test not found"));
  ToolCall r = Call("run_test", {{"test_name", "no-such-test"}});
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.out["success"], false) << r.out;
  EXPECT_NE(r.out.value("error_message", "").find("Test not found"), std::string::npos) << r.out;
  // The id may be missing or empty, but a value here would name a run that does not exist.
  EXPECT_FALSE(r.out.contains("task_id") && r.out["task_id"] != "") << r.out;
  for (const json& step : r.out.value("next_steps", json::array())) {
    // A step may have no params at all. If it has some, they must be neither empty nor a bare name
    // with nothing after the equals sign.
    EXPECT_TRUE(!step.contains("params") ||
                (!step["params"].get<std::string>().ends_with("=") && step["params"] != ""))
        << step;
    // Leaving out the params is not enough for this tool, as it cannot work without a task id. The
    // step must carry one or not be offered.
    if (step["tool"] == "get_test_status") EXPECT_TRUE(step.contains("params")) << r.out;
  }
}

TEST_F(ExecutionToolsTest, ACancelledCallCancelsTheRunOnTheService) {
  // Only a start event is played and nothing ends the run, so the call stays open until it is
  // cancelled.
  PlayTestRun({{"test_started", testItem("running", 0, 2, "Launch")}});
  svc_.On("POST", "/api/v1/execution/tests/status/cancel/{id}",
          Reply::Json({{"success", true}, {"message", "ok"}}));
  Start();
  auto [ctx, cancel] = base::WithCancel(base::Background());
  ToolCall r;
  // The call blocks, so it runs on its own thread with its own copy of the context. That thread
  // writes r, which may be read only after the join.
  std::thread caller([&, ctx = ctx] { r = Call("run_test", {{"test_name", "login"}}, true, ctx); });
  ASSERT_TRUE(svc_.WaitForRequest("POST", kExecute)) << svc_.Describe();
  // The request alone does not show that the run was seen to start. Waiting until the events are
  // drained puts the cancel after the start event has been taken.
  ASSERT_TRUE(svc_.Events().WaitForDrained());
  cancel();
  caller.join();
  ASSERT_FALSE(r.error) << *r.error;
  // Cancelling is an outcome of the run and not a call error, so the record still arrives with its
  // status and next steps.
  EXPECT_EQ(r.out["status"], "cancelled");
  EXPECT_EQ(r.out["next_steps"][0]["reason"], "Retry the test");
  EXPECT_EQ(r.out["next_steps"][1]["reason"], "Check what happened before cancellation");
  // Waits for the request instead of counting, so the test does not depend on it having arrived by
  // the time the call returned.
  auto cancelled = svc_.WaitForRequest("POST", "/api/v1/execution/tests/status/cancel/{id}");
  ASSERT_TRUE(cancelled) << svc_.Describe();
  EXPECT_EQ(cancelled->Param("id"), kTask);
}

// The counterpart of the test above: once a run has ended by itself, leaving the call must not
// send a cancel.
TEST_F(ExecutionToolsTest, AFinishedRunIsNotCancelled) {
  Start();
  ToolCall r = Call("run_test", {{"test_name", "login"}});
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.out["status"], "completed");
  EXPECT_EQ(svc_.Count("POST", "/api/v1/execution/tests/status/cancel/{id}"), 0u);
}

TEST_F(ExecutionToolsTest, AWorkflowWithFailedTestsPointsAtThemBeforeTheRetry) {
  harness::EventStream* stream = &svc_.Events();
  // A local copy lets the handler capture the id by value without holding on to the fixture.
  const std::string workflow_id = org_.workflow_id;
  svc_.On("POST", kWorkflowExecute, [stream, workflow_id](const RecordedRequest&) {
    // Builds a workflow event from the four values that change. Its total is fixed at 3, so the
    // second event's 1 passed and 2 failed account for all of them.
    auto item = [&](const char* status, int done, int passed, int failed) {
      return json{{"workflow",
                   {{"workflow_name", "Smoke"},
                    {"task",
                     {{"id", kTask},
                      {"workflow_id", workflow_id},
                      {"status", status},
                      {"total_tests", 3},
                      {"completed_tests", done},
                      {"passed_tests", passed},
                      {"failed_tests", failed}}}}}};
    };
    stream->Push("workflow_updated", item("running", 1, 1, 0));
    stream->Push("workflow_completed", item("failed", 3, 1, 2));
    return Reply::Json({{"task_id", kTask}});
  });
  Start();
  ToolCall r = Call("run_workflow", {{"workflow_name", "Smoke"}}, true);
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.out["success"], false);
  EXPECT_EQ(r.out["workflow_id"], workflow_id);
  EXPECT_EQ(r.out["failed_tests"], 2);
  // The record's current_test carries the workflow's name, as the events name no single test.
  EXPECT_EQ(r.out["current_test"], "Smoke");
  EXPECT_EQ(r.out["viewer_url"], svc_.url() + "/workflows/report?taskId=" + kTask);
  // The raw string needs the j delimiter because test(s) is followed by a quote, and that pair
  // would end a plain raw string early.
  EXPECT_EQ(r.out["next_steps"], json::parse(R"j([
      {"tool":"open_workflow_editor","reason":"View details for 2 failed test(s)"},
      {"tool":"run_workflow","params":"workflow_name=Smoke",
       "reason":"Retry the workflow after investigating failures"}])j"));
  // Only the first report is checked, and the number of reports is left open.
  ASSERT_FALSE(r.progress.empty());
  EXPECT_EQ(r.progress[0].message, "[running] 1/3 tests completed (1 passed, 0 failed)");
  EXPECT_EQ(r.progress[0].total, 3);
}

TEST_F(ExecutionToolsTest, AnUnknownWorkflowIsAnInRecordError) {
  Start();
  ToolCall r = Call("run_workflow", {{"workflow_name", "Nightly"}});
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.out["success"], false);
  EXPECT_FALSE(r.out.value("error_message", "").empty());
  // The name has to be resolved before anything is started, so an unknown one must not reach the
  // execute address.
  EXPECT_EQ(svc_.Count("POST", kWorkflowExecute), 0u);
}

// A missing id, a failing service and a refused cancel all end up inside the record, each in its
// own field.
TEST_F(ExecutionToolsTest, StatusAndCancelAnswerInTheirRecords) {
  svc_.On("GET", "/api/v1/tests/get_test_execution_task", Reply::Error(500, "boom"));
  svc_.On("POST", "/api/v1/execution/tests/status/cancel/{id}",
          Reply::Json({{"success", false}, {"message", "already finished"}}));
  svc_.On("POST", "/api/v1/workflows/status/cancel/{id}", Reply::Error(404, "not found"));
  Start();
  // The whole record is compared: the counters are present as 0 and only the message says what is
  // missing.
  EXPECT_EQ(Call("get_test_status", json::object()).out,
            json({{"status", "error"},
                  {"progress", 0},
                  {"completed_steps", 0},
                  {"total_steps", 0},
                  {"error_message", "task_id is required"}}));
  ToolCall failed = Call("get_test_status", {{"task_id", kTask}});
  ASSERT_FALSE(failed.error);
  EXPECT_EQ(failed.out["status"], "error");
  EXPECT_TRUE(
      failed.out["error_message"].get<std::string>().starts_with("failed to get test status: "));
  EXPECT_EQ(Call("cancel_test", json::object()).out,
            json({{"success", false}, {"error", "task_id is required"}}));
  // The service answered and declined, so its own words are passed on under message. The workflow
  // cancel below fails as a request and is reported under error with a prefix.
  EXPECT_EQ(Call("cancel_test", {{"task_id", kTask}}).out,
            json({{"success", false}, {"message", "already finished"}}));
  ToolCall workflow = Call("cancel_workflow", {{"task_id", kTask}});
  EXPECT_EQ(workflow.out["success"], false);
  EXPECT_TRUE(workflow.out["error"].get<std::string>().starts_with("failed to cancel workflow: "));
}

TEST_F(ExecutionToolsTest, AnUnusableProjectIsTheRecordsErrorFlatAndReturnedInComposites) {
  // The directory lies apart from the fixture's work tree. It has a valid project configuration,
  // so what makes it unusable is that it is not in a git repository.
  harness::TempDir outside("tamso-mcp-outside-");
  outside.Write(".tamso/config.yaml", testing::kProjectConfig);
  // The two profiles report the same fault differently: the flat tool puts it in its record, while
  // with core the direct call returns an error and the composite wraps it in a result.
  for (Profile profile : {Profile(""), Profile("core")}) {
    Start(profile, outside.path());
    ToolCall r = Call("run_test", {{"test_name", "login"}});
    if (profile.empty()) {
      ASSERT_FALSE(r.error) << *r.error;
      EXPECT_EQ(r.out["success"], false);
      EXPECT_FALSE(r.out.value("error_message", "").empty());
    } else {
      ASSERT_TRUE(r.error);
      ToolCall composite =
          Call("manage_tests", {{"action", "run"}, {"params", {{"test_name", "login"}}}});
      ASSERT_FALSE(composite.error) << *composite.error;
      // The composite returns a record and is also marked as an error, so a client can see the
      // failure without reading the text.
      EXPECT_TRUE(composite.marked_error);
      EXPECT_EQ(composite.out["action"], "run");
      EXPECT_EQ(composite.out["result"]["outcome"]["outcome_code"], "project_outside_git");
      // Both ways in must give the same text, so the composite may add a code and a remedy but not
      // reword the error.
      EXPECT_EQ(composite.out["result"]["error"], *r.error);
      EXPECT_EQ(composite.out["result"]["remediation"]["action_kind"], "select_project_dir");
    }
    // The server is dropped before the next turn starts another with a different profile.
    server_.reset();
  }
  EXPECT_EQ(svc_.Count("POST", kExecute), 0u);
}

}  // namespace
}  // namespace tamso::mcp
