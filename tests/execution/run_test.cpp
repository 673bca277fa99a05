#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/executions.h"
#include "api/run_follow.h"
#include "base/json/codec.h"
#include "execution/execution.h"
#include "execution/run_result.h"
#include "support/fake_service.h"
#include "support/recorded_calls.h"
#include "support/unfaked_services.h"

namespace tamso::execution {
namespace {

using harness::FakeService;
using harness::Reply;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr char kExecuteTest[] = "/api/v1/execution/api/execute_test_id_async";
constexpr char kExecuteWorkflow[] = "/api/v1/workflow-executions";
constexpr char kTestPoll[] = "/api/v1/tests/get_test_execution_task";
// The {id} segment is a placeholder for the task ID, so one registration and one count cover the
// status requests of a workflow run.
constexpr char kWorkflowPoll[] = "/api/v1/workflows/status/{id}";
constexpr char kReport[] = "/api/v1/workflows/share/unified-report";
constexpr char kLaunchVars[] = "/api/v1/variables/org_launch_env";
constexpr char kInherited[] = "TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS";

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  // An empty optional removes the variable, which differs from setting it to an empty string. The
  // old value is copied into a std::string before the change, because the pointer from getenv may
  // no longer be valid after setenv or unsetenv.
  void Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  ~ScopedEnv() {
    // Walks backwards because one name can be set several times. The launch configuration test
    // sets the inherited variable in SetUp and twice more in its body, so its oldest saved value
    // must be written last to win.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  // Holds one entry for each call to Set, oldest first. An empty second member means the variable
  // did not exist before that call.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class RunTest_ : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Set("TAMSO_BACKEND_URL", svc.url());
    env.Set("TAMSO_APP_URL", "https://app.example");
    // A value inherited from the shell that starts the tests would add launch_env_var_ids to the
    // requests, so the variable is removed first.
    env.Set(kInherited, std::nullopt);
    // Polling every 20ms keeps the tests that wait on a poll short. The setting outlives the
    // fixture, which is why TearDown writes 2s back.
    SetMonitorPollIntervalForTesting(20ms);
    // The space in "task 1" is deliberate input for the report link, where it has to be encoded.
    svc.On("POST", kExecuteTest, Reply::Json({{"id", "exec-1"}, {"task_id", "task 1"}}));
    svc.On("POST", kExecuteWorkflow, Reply::Json({{"task_id", "wf-task"}}));
  }
  void TearDown() override { SetMonitorPollIntervalForTesting(2s); }

  // Waits for the start request and gives its body, or a null json when none arrived. After
  // several runs in one test the log has to be cleared first, or an earlier request could be read.
  json SentTestRequest() {
    auto req = svc.WaitForRequest("POST", kExecuteTest);
    return req ? req->Json() : json();
  }

  // The families the runs go through: a client of the stand-in.
  RunServices services() const { return runServicesOf(api::FamiliesOf(client)); }

  ScopedEnv env;
  FakeService svc;
  const api::Client client{svc.url(), "key-1"};
};

// Builds the payload of a test event. Its task_id matches the one in the start reply, and it
// carries the test name "Login", which the start reply lacks.
json TestEvent(const std::string& name, const std::string& status) {
  return {{"test",
           {{"id", "exec-1"},
            {"task_id", "task 1"},
            {"status", status},
            {"test_name", "Login"},
            {"progress", 40}}}};
}

TEST_F(RunTest_, FollowsTheStreamToTheTerminalStatus) {
  // The events are queued before the run begins, so the whole course of the stream is fixed and
  // the test needs no second thread of its own.
  auto& stream = svc.Events();
  stream.Push("test_updated", TestEvent("test_updated", "running"));
  // The heartbeat is not progress: three events are pushed, but the progress callback must see
  // just "running" and "completed".
  stream.Push("heartbeat", json::object());
  stream.Push("test_completed", TestEvent("test_completed", "completed"));

  RunTestParams params;
  params.TestNameOrID = "test-1";
  std::vector<std::string> task_ids;
  std::vector<std::string> seen;
  params.OnTaskStarted = [&](const std::string& id) { task_ids.push_back(id); };
  params.OnProgress = [&](const sse::TestStatus& s) { seen.push_back(s.Status); };
  auto result = RunTest(base::Background(), services(), params);
  ASSERT_TRUE(result.ok()) << result.error().text();

  EXPECT_TRUE(result->success);
  EXPECT_EQ(result->task_id, "task 1");
  // The result repeats the identifier the caller gave, not the "exec-1" that the start reply and
  // the events carry.
  EXPECT_EQ(result->test_id, "test-1");
  EXPECT_EQ(result->test_name, "Login");
  EXPECT_EQ(result->status, "completed");
  // The task ID is query-encoded, so "task 1" turns into "task+1".
  EXPECT_EQ(result->report_url, "https://app.example/tests/report?taskId=task+1");
  // The callback runs once, with the ID from the start reply, although later events repeat that
  // ID.
  EXPECT_EQ(task_ids, std::vector<std::string>{"task 1"});
  EXPECT_EQ(seen, (std::vector<std::string>{"running", "completed"}));

  json sent = SentTestRequest();
  EXPECT_EQ(sent["test_id"], "test-1");
  EXPECT_EQ(sent["retries"], 1);
  // With no option set, the key is left out altogether instead of being sent as null or as an
  // empty object.
  EXPECT_FALSE(sent.contains("run_config"));
  auto exec = svc.WaitForRequest("POST", kExecuteTest);
  EXPECT_EQ(exec->Header("Authorization"), "Bearer key-1");
}

// Checks which options reach the request. Each case changes a fresh set of parameters, so an
// option from one case cannot leak into the next.
TEST_F(RunTest_, RequestFields) {
  struct Case {
    std::string name;
    std::function<void(RunTestParams&)> set;
    json want_run_config;  // null: no run_config
    int64_t want_retries;
  };
  const std::vector<Case> cases = {
      {"nothing", [](RunTestParams&) {}, nullptr, 1},
      {"retries 3", [](RunTestParams& p) { p.Retries = 3; }, nullptr, 3},
      {"orientation only",
       [](RunTestParams& p) { p.Orientation = "portrait"; },
       {{"execution_mode", {{"initial_orientation", "portrait"}}}},
       1},
      {"fail fast false only",
       [](RunTestParams& p) { p.FailFast = false; },
       {{"fail_fast", false}},
       1},
      {"location and fail fast",
       [](RunTestParams& p) {
         // Both coordinates are exact in binary floating point, so the JSON comparison is not
         // disturbed by rounding. The location shares execution_mode with the orientation, while
         // fail_fast sits beside it.
         p.HasLocation = true;
         p.Latitude = 37.5;
         p.Longitude = -122.25;
         p.FailFast = true;
       },
       {{"execution_mode", {{"initial_location", {{"latitude", 37.5}, {"longitude", -122.25}}}}},
        {"fail_fast", true}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the wait for a request could be met by the one logged for the previous case.
    svc.ClearLog();
    RunTestParams params;
    params.TestNameOrID = "test-1";
    // The request is all that matters here, so the run returns once it is queued and no stream or
    // poll reply is needed.
    params.NoWait = true;
    c.set(params);
    auto result = RunTest(base::Background(), services(), params);
    ASSERT_TRUE(result.ok()) << result.error().text();
    json sent = SentTestRequest();
    EXPECT_EQ(sent["retries"], c.want_retries);
    // Absence is tested with contains, because indexing a non-const json with a missing key would
    // insert a null. The case with fail_fast set to false is not an absent one: an explicit false
    // must still be sent.
    if (c.want_run_config.is_null()) {
      EXPECT_FALSE(sent.contains("run_config")) << sent.dump();
    } else {
      EXPECT_EQ(sent["run_config"], c.want_run_config);
    }
  }
}

TEST_F(RunTest_, NoWaitReturnsQueued) {
  RunTestParams params;
  params.TestNameOrID = "test-1";
  params.NoWait = true;
  bool started = false;
  // The callback fires even though nothing is awaited, so a caller learns the task ID in this mode
  // too.
  params.OnTaskStarted = [&](const std::string&) { started = true; };
  auto result = RunTest(base::Background(), services(), params);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(started);
  EXPECT_EQ(result->status, "queued");
  // A queued run has no outcome yet, so success stays false. The test name stays empty as well,
  // since it comes from the stream, which this run does not open.
  EXPECT_FALSE(result->success);
  EXPECT_EQ(result->test_name, "");
  EXPECT_EQ(result->report_url, "https://app.example/tests/report?taskId=task+1");
  EXPECT_EQ(svc.Count("GET", "/api/v1/monitor/stream/unified"), 0u);
  // Pins the exact text, including the field order. Empty test_name and duration are written as
  // "", while the empty error_message is left out.
  EXPECT_EQ(base::json::Encode(*result).value(),
            R"({"success":false,"task_id":"task 1","test_id":"test-1","test_name":"",)"
            R"("status":"queued","duration":"","report_url":)"
            R"("https://app.example/tests/report?taskId=task+1"})");
}

TEST_F(RunTest_, RefusedExecutionIsAResultNotAnError) {
  // Registering the route again replaces the reply from SetUp, so the start is refused with 402.
  svc.On("POST", kExecuteTest, Reply::Error(402, "Payment required"));
  RunTestParams params;
  params.TestNameOrID = "test-1";
  auto result = RunTest(base::Background(), services(), params);
  // The refusal travels inside an ok result. Callers therefore have to look at success and
  // error_message and not only at ok(), and the empty task_id tells them that no run was started.
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result->success);
  EXPECT_NE(result->error_message.find("Payment required"), std::string::npos)
      << result->error_message;
  EXPECT_EQ(result->task_id, "");
}

TEST_F(RunTest_, WaitThatReachesItsTimeoutYieldsTimeout) {
  // The status never becomes terminal, so the run can end only through its own timeout.
  svc.On("GET", kTestPoll, Reply::Json({{"status", "running"}, {"progress", 10}}));
  RunTestParams params;
  params.TestNameOrID = "test-1";
  params.Timeout = 1;
  params.MonitoringMode = "polling";
  auto result = RunTest(base::Background(), services(), params);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->status, "timeout");
  EXPECT_FALSE(result->success);
  // The run did start, so its task ID survives the timeout and can still be used to look it up.
  EXPECT_EQ(result->task_id, "task 1");
  EXPECT_FALSE(result->error_message.empty());
}

TEST_F(RunTest_, CallerCancellationYieldsCancelled) {
  svc.On("GET", kTestPoll, Reply::Json({{"status", "running"}}));
  // The test holds the cancel function itself, so the run is stopped by its caller and not by a
  // timeout. That difference decides between "cancelled" and "timeout".
  auto [ctx, cancel] = base::WithCancel(base::Background());
  RunTestParams params;
  params.TestNameOrID = "test-1";
  params.MonitoringMode = "polling";
  // Cancelling from the progress callback makes sure the run has started and reported a status
  // before it is stopped. The init capture copies cancel, since a structured binding cannot be
  // captured directly before C++20.
  params.OnProgress = [&, cancel = cancel](const sse::TestStatus&) { cancel(); };
  auto result = RunTest(ctx, services(), params);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->status, "cancelled");
  EXPECT_EQ(result->task_id, "task 1");
  // A cancelled result is sparser than a finished or queued one: it keeps the task ID, but the
  // test ID and the report link stay empty.
  EXPECT_EQ(result->test_id, "");
  EXPECT_EQ(result->report_url, "");
  EXPECT_FALSE(result->error_message.empty());
}

TEST_F(RunTest_, PollingAloneGivesNoTestName) {
  svc.On("GET", kTestPoll,
         Reply::Json({{"status", "failed"}, {"success", false}, {"execution_time_seconds", 3.21}}));
  RunTestParams params;
  params.TestNameOrID = "test-1";
  params.MonitoringMode = "polling";
  auto result = RunTest(base::Background(), services(), params);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->status, "failed");
  EXPECT_FALSE(result->success);
  // The poll reply has no name and no stream is followed, so the field stays empty instead of
  // falling back to "test-1".
  EXPECT_EQ(result->test_name, "");
  // Seconds are shown with one decimal, so 3.21 becomes "3.2s".
  EXPECT_EQ(result->duration, "3.2s");
}

TEST_F(RunTest_, LaunchConfigurationsBeforeTheRequest) {
  // Written in upper case while the service lists the same ID in lower case, so the check below
  // also covers bringing both to one form.
  const std::string inherited = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
  env.Set(kInherited, inherited);
  svc.On("GET", kLaunchVars,
         Reply::Json({{"result",
                       {{{"id", "6f9619ff-8b86-d011-b42d-00c04fc964ff"}, {"key", "BASE"}},
                        {{"id", "var-2"}, {"key", "API_HOST"}},
                        {{"id", "args-1"}, {"key", "Flags"}, {"kind", "ios_arguments"}}}}}));
  RunTestParams params;
  params.TestNameOrID = "test-1";
  params.NoWait = true;
  // The lower-case "api_host" has to find the key API_HOST, and "BASE" names the configuration
  // that is already inherited.
  params.LaunchVars = {"api_host", "BASE"};
  params.LaunchArgSets = {"Flags"};
  auto result = RunTest(base::Background(), services(), params);
  ASSERT_TRUE(result.ok()) << result.error().text();
  // The order is inherited, then variables, then argument sets. The inherited ID comes first in
  // lower case, "api_host" adds var-2, "BASE" resolves to the ID already present and adds nothing,
  // and "Flags" adds args-1, which leaves three IDs.
  EXPECT_EQ(SentTestRequest()["launch_env_var_ids"],
            json({"6f9619ff-8b86-d011-b42d-00c04fc964ff", "var-2", "args-1"}));

  // Disabled inheritance, and errors before any execution.
  svc.ClearLog();
  // The environment still holds the inherited ID at this point, so its absence from the request is
  // the work of this switch.
  params.DisableInheritedLaunchVars = true;
  params.LaunchVars = {};
  params.LaunchArgSets = {};
  ASSERT_TRUE(RunTest(base::Background(), services(), params).ok());
  EXPECT_FALSE(SentTestRequest().contains("launch_env_var_ids"));

  // Clearing here lets the count at the end cover exactly the three failing runs that follow.
  svc.ClearLog();
  params.DisableInheritedLaunchVars = false;
  // A malformed inherited value stops the run even though the caller names no launch configuration
  // of its own.
  env.Set(kInherited, "not-a-uuid");
  auto bad = RunTest(base::Background(), services(), params);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(),
            "failed to load inherited launch variables: TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS "
            "contains an invalid launch-configuration ID");
  // Inheritance goes off again because the bad value is still set and its error would hide the
  // next one.
  params.DisableInheritedLaunchVars = true;
  // API_HOST has no kind of ios_arguments in the list, so it counts as an environment variable and
  // is refused as an argument set.
  params.LaunchArgSets = {"API_HOST"};
  bad = RunTest(base::Background(), services(), params);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(),
            "failed to resolve iOS argument sets: launch configuration \"API_HOST\" is an "
            "environment variable; use --launch-var");
  params.LaunchArgSets = {};
  // Tokens are counted from 1 in the message: the empty string at index 1 is reported as token 2.
  params.LaunchArguments = {"-a", "", "-b"};
  bad = RunTest(base::Background(), services(), params);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "iOS launch argument token 2 cannot be empty");
  // The three errors are found before the start request, so a bad configuration leaves no run
  // behind on the service.
  EXPECT_EQ(svc.Count("POST", kExecuteTest), 0u);
}

// --- Workflows ---

TEST_F(RunTest_, WorkflowBuildConfigAndLocation) {
  // Each case sets app and build options and names the build_config it expects. A null means that
  // neither the object nor the override may take effect.
  struct Case {
    std::string name;
    std::function<void(RunWorkflowParams&)> set;
    json want_build_config;  // null: none
  };
  const std::string ios = "11111111-2222-3333-4444-555555555555";
  const std::string android = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
  const std::vector<Case> cases = {
      {"build without app", [](RunWorkflowParams& p) { p.IOSBuild = "1.2"; }, nullptr},
      {"android only",
       [&](RunWorkflowParams& p) { p.AndroidAppID = android; },
       {{"android_build", {{"app_id", android}}}}},
      {"both with a pin",
       [&](RunWorkflowParams& p) {
         p.IOSAppID = ios;
         p.IOSBuild = "2.0";
         p.AndroidAppID = android;
       },
       {{"android_build", {{"app_id", android}}},
        {"ios_build", {{"app_id", ios}, {"pinned_version", "2.0"}}}}},
  };
  // The first poll already reports the end, so each case finishes without needing stream events.
  svc.On("GET", kWorkflowPoll, Reply::Json({{"status", "completed"}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc.ClearLog();
    RunWorkflowParams params;
    params.WorkflowNameOrID = "wf-1";
    params.MonitoringMode = "polling";
    c.set(params);
    auto result = RunWorkflow(base::Background(), services(), params);
    ASSERT_TRUE(result.ok()) << result.error().text();
    auto sent = svc.WaitForRequest("POST", kExecuteWorkflow)->Json();
    EXPECT_EQ(sent["retries"], 1);
    if (c.want_build_config.is_null()) {
      EXPECT_FALSE(sent.contains("build_config")) << sent.dump();
      // The default of false lets the flag be either missing or false. Only true would be wrong,
      // as it would announce an override without a configuration.
      EXPECT_NE(sent.value("override_build_config", false), true);
    } else {
      // The build version is sent as pinned_version beside the app ID it belongs to. In the first
      // case IOSBuild stands alone, so it is dropped without an error.
      EXPECT_EQ(sent["build_config"], c.want_build_config);
      EXPECT_EQ(sent["override_build_config"], true);
    }
  }

  RunWorkflowParams params;
  params.WorkflowNameOrID = "wf-1";
  // An app ID must be a UUID. "nope" has 4 characters, and that length appears in the message
  // behind the platform and the quoted value.
  params.IOSAppID = "nope";
  auto bad = RunWorkflow(base::Background(), services(), params);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "invalid iOS app ID \"nope\": invalid UUID length: 4");
}

TEST_F(RunTest_, WorkflowResultFromTheFinalStatusAndTheReport) {
  // Pairs a final poll reply with the success flag and the completed count expected from it.
  struct Case {
    json poll;
    bool want_success;
    int64_t want_completed;
  };
  const std::vector<Case> cases = {
      {{{"status", "Completed"}, {"failed_tests", 2}, {"passed_tests", 1}, {"completed_tests", 3}},
       false,
       3},
      {{{"status", "Completed"}, {"passed_tests", 3}, {"completed_tests", 3}}, true, 3},
      {{{"status", "completed"}, {"passed_tests", 3}, {"failed_tests", 1}}, false, 4},
  };
  // The report does not change between cases. It supplies the workflow name and the child tests,
  // while success and the counts come from the poll, so the failed child B does not turn the
  // second case into a failure.
  svc.On("POST", kReport,
         Reply::Json({{"workflow_task", json::object()},
                      {"workflow_detail", {{"name", "Nightly"}}},
                      {"child_tasks",
                       {{{"test_name", "A"},
                         {"platform", "ios"},
                         {"status", "completed"},
                         {"success", true},
                         {"execution_time_seconds", 41.26}},
                        {{"test_name", "B"}, {"platform", "android"}, {"status", "failed"}}}}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.poll.dump());
    // Replaces the poll reply of the previous case. The status is matched without regard to case,
    // since "Completed" ends the run just as "completed" does.
    svc.On("GET", kWorkflowPoll, Reply::Json(c.poll));
    RunWorkflowParams params;
    params.WorkflowNameOrID = "wf-1";
    params.MonitoringMode = "polling";
    auto result = RunWorkflow(base::Background(), services(), params);
    ASSERT_TRUE(result.ok());
    // A completed status is not enough for success: the first case has 2 failed tests and the
    // third has 1, so both are false.
    EXPECT_EQ(result->success, c.want_success);
    // When the reply lacks completed_tests, the count is the sum of passed and failed, as in the
    // third case, where 3 + 1 gives 4.
    EXPECT_EQ(result->completed_tests, c.want_completed);
    EXPECT_EQ(result->workflow_name, "Nightly");
    EXPECT_EQ(result->report_url, "https://app.example/workflows/report?taskId=wf-task");
    ASSERT_EQ(result->tests.size(), 2u);
    // Rounded to one decimal, so 41.26 becomes "41.3s". The second child has no time, and its
    // duration stays empty instead of reading as zero seconds.
    EXPECT_EQ(result->tests[0].duration, "41.3s");
    EXPECT_TRUE(result->tests[0].success);
    EXPECT_EQ(result->tests[1].duration, "");
    EXPECT_FALSE(result->tests[1].success);
  }
}

TEST_F(RunTest_, WorkflowTimeoutWhilePollingKeepsTheCounts) {
  svc.On("GET", kWorkflowPoll,
         Reply::Json({{"status", "running"}, {"total_tests", 5}, {"passed_tests", 2}}));
  RunWorkflowParams params;
  params.WorkflowNameOrID = "wf-1";
  params.MonitoringMode = "polling";
  // The poll keeps saying "running", so this limit is what ends the wait.
  params.Timeout = 1;
  auto result = RunWorkflow(base::Background(), services(), params);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->status, "timeout");
  EXPECT_FALSE(result->success);
  // The counts come from a poll made before the limit was reached, so a timed-out run still shows
  // how far it got: 2 of 5 passed.
  EXPECT_EQ(result->total_tests, 5);
  EXPECT_EQ(result->passed_tests, 2);
  EXPECT_EQ(result->report_url, "https://app.example/workflows/report?taskId=wf-task");
  EXPECT_FALSE(result->error_message.empty());
}

// Shortens the stream's idle interval for one test.
struct IdlePollInterval {
  // The interval is how long the stream may stay quiet before the run asks the status route. It is
  // process-wide, like the poll interval of the fixture.
  explicit IdlePollInterval(base::Duration d) { SetMonitorIdlePollIntervalForTesting(d); }
  // Restoring in a destructor also works when a failed ASSERT leaves the test early.
  ~IdlePollInterval() { SetMonitorIdlePollIntervalForTesting(30s); }
};

// Runs a test and then a workflow twice, once ended by an event and once by a poll after silence,
// and requires the same encoded result from both ways.
TEST_F(RunTest_, AnIdleStreamPollEndsTheRunAsAFinishedEventWould) {
  IdlePollInterval idle(200ms);
  auto& stream = svc.Events();
  stream.Greet("heartbeat", json::object());

  RunTestParams test;
  test.TestNameOrID = "test-1";
  test.Timeout = 20;  // a missed poll ends in a timeout
  // The first run gets its end from the stream, which makes its result the reference for the
  // second.
  stream.Push("test_updated", TestEvent("test_updated", "running"));
  stream.Push("test_completed", TestEvent("test_completed", "completed"));
  auto by_event = RunTest(base::Background(), services(), test);
  ASSERT_TRUE(by_event.ok());
  // The reference must not have used a poll, or the comparison below would set one polled result
  // against another. ASSERT stops the test in that case.
  ASSERT_EQ(svc.Count("GET", kTestPoll), 0u);

  // The same run whose stream goes silent after the first update.
  svc.On("GET", kTestPoll, Reply::Json({{"status", "completed"}, {"progress", 100}}));
  // No completed event follows, so the stream falls silent. This update is still needed: it
  // carries the name "Login", which the poll reply lacks and the encoded results must share.
  stream.Push("test_updated", TestEvent("test_updated", "running"));
  auto by_poll = RunTest(base::Background(), services(), test);
  ASSERT_TRUE(by_poll.ok());
  // Exactly one poll: the first one after the idle interval finds "completed" and ends the run.
  EXPECT_EQ(svc.Count("GET", kTestPoll), 1u);
  EXPECT_TRUE(by_poll->success);
  EXPECT_EQ(base::json::Encode(*by_poll).value(), base::json::Encode(*by_event).value());

  // The same object serves as the event's task and as the poll reply, so any difference between
  // the two results comes from how the run handles them.
  json task = {{"id", "wf-task"},      {"status", "completed"}, {"total_tests", 2},
               {"completed_tests", 2}, {"passed_tests", 2},     {"duration", "1m"}};
  RunWorkflowParams workflow;
  workflow.WorkflowNameOrID = "wf-1";
  workflow.Timeout = 20;
  stream.Push("workflow_completed", {{"workflow", {{"workflow_name", "Smoke"}, {"task", task}}}});
  auto wf_by_event = RunWorkflow(base::Background(), services(), workflow);
  ASSERT_TRUE(wf_by_event.ok());
  ASSERT_EQ(svc.Count("GET", kWorkflowPoll), 0u);

  svc.On("GET", kWorkflowPoll, Reply::Json(task));
  // Supplies only the workflow name and a running task. The counts and the duration have to come
  // from the poll, and the name must survive it.
  stream.Push(
      "workflow_started",
      {{"workflow",
        {{"workflow_name", "Smoke"}, {"task", {{"id", "wf-task"}, {"status", "running"}}}}}});
  auto wf_by_poll = RunWorkflow(base::Background(), services(), workflow);
  ASSERT_TRUE(wf_by_poll.ok());
  EXPECT_EQ(svc.Count("GET", kWorkflowPoll), 1u);
  EXPECT_TRUE(wf_by_poll->success);
  EXPECT_EQ(base::json::Encode(*wf_by_poll).value(), base::json::Encode(*wf_by_event).value());
}

// A runs family of the test's own: it starts every run as "task-f", streams
// its end at once and records what it was asked; nothing else is faked.
class StartingRuns final : public tamso::testing::UnfakedRuns, public harness::RecordedCalls {
 public:
  base::Result<api::ExecuteTestResponse> ExecuteTest(
      const base::Context&, const api::ExecuteTestRequest& req) const override {
    // The identifier is part of the entry, so the call list shows what was asked for as well as
    // the order.
    record("ExecuteTest " + req.test_id);
    return api::ExecuteTestResponse{.task_id = "task-f"};
  }
  base::Result<api::ExecuteWorkflowResponse> ExecuteWorkflow(
      const base::Context&, const api::ExecuteWorkflowRequest& req) const override {
    record("ExecuteWorkflow " + req.workflow_id);
    api::ExecuteWorkflowResponse r;
    r.task_id = "task-f";
    return r;
  }
  base::Status StreamRunEvents(const base::Context&,
                               const api::RunEventsHandler& handler) const override {
    record("StreamRunEvents");
    // The handler is told the status 200 before it gets any data, as with a real response.
    TAMSO_TRY(handler.on_head(200));
    // Both kinds of run read the same stream, so it holds an end for each. A workflow run has to
    // pass over the test event that comes first.
    json test = {{"test", {{"task_id", "task-f"}, {"status", "completed"}}}};
    json workflow = {
        {"workflow",
         {{"workflow_name", "Fake flow"},
          {"task",
           {{"id", "task-f"}, {"status", "completed"}, {"total_tests", 1}, {"passed_tests", 1}}}}}};
    // One chunk carries two events, each closed by a blank line, so the receiver has to split them
    // itself.
    return handler.on_data("event: test_completed\ndata: " + test.dump() +
                           "\n\nevent: workflow_completed\ndata: " + workflow.dump() + "\n\n");
  }
  base::Result<api::CLIUnifiedWorkflowReportResponse> GetWorkflowUnifiedReport(
      const base::Context&, std::string_view task_id) const override {
    record("GetWorkflowUnifiedReport " + std::string(task_id));
    // The report fails on purpose. The workflow run must still succeed and take the name "Fake
    // flow" from its event.
    return base::Error("no report");
  }
};

// A run reaches the service only through the families its caller gives: the
// stand-in, where the configured address points, is never asked.
TEST_F(RunTest_, ARunGoesThroughTheFamiliesItIsGiven) {
  StartingRuns runs;
  tamso::testing::UnfakedVariables variables;
  const RunServices faked{.runs = runs, .variables = variables};

  RunTestParams test;
  test.TestNameOrID = "test-1";
  auto ran = RunTest(base::Background(), faked, test);
  ASSERT_TRUE(ran.ok()) << ran.error().text();
  EXPECT_EQ(ran->task_id, "task-f");
  EXPECT_EQ(ran->status, "completed");

  RunWorkflowParams workflow;
  workflow.WorkflowNameOrID = "wf-1";
  // Only starts the workflow. It accounts for the first of the two "ExecuteWorkflow wf-1" entries
  // below and opens no stream.
  auto queued = queueWorkflowStart(base::Background(), faked, workflow, "Fake flow");
  ASSERT_TRUE(queued.ok()) << queued.error().text();
  EXPECT_EQ(queued->task_id, "task-f");
  auto flowed = RunWorkflow(base::Background(), faked, workflow);
  ASSERT_TRUE(flowed.ok()) << flowed.error().text();
  EXPECT_EQ(flowed->status, "completed");
  EXPECT_EQ(flowed->workflow_name, "Fake flow");

  // The full list in order shows that a test run asks for no report, while a workflow run asks for
  // one after the stream has ended.
  EXPECT_EQ(runs.Calls(),
            (std::vector<std::string>{"ExecuteTest test-1", "StreamRunEvents",
                                      "ExecuteWorkflow wf-1", "ExecuteWorkflow wf-1",
                                      "StreamRunEvents", "GetWorkflowUnifiedReport task-f"}));
  EXPECT_TRUE(svc.Requests().empty()) << svc.Describe();

  // A launch variable the run names is resolved by the variables family given.
  test.LaunchVars = {"STAGING"};
  auto refused = RunTest(base::Background(), faked, test);
  ASSERT_FALSE(refused.ok());
  // The variables family fakes nothing, and its name in the error proves that the lookup went to
  // the family given.
  EXPECT_NE(refused.error().text().find("VariablesService."), std::string::npos)
      << refused.error().text();
  EXPECT_TRUE(svc.Requests().empty()) << svc.Describe();
}

}  // namespace
}  // namespace tamso::execution
