/*
 * These tests run Monitor from its start to its final outcome against a fake HTTP service or a
 * scripted runs family. In "auto" mode the monitor reads the event stream, polls when the stream
 * is refused or ends early, and also polls while an open stream stays silent about the task. In
 * "polling" mode it never opens the stream. Every shown status goes through a callback, while the
 * outcome holds the last status, an error, or both. Tests of idle polling share a fake clock with
 * the monitor, so one thread must wait for the other before moving time on.
 */
#include "sse/monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "api/client.h"
#include "api/errors.h"
#include "api/run_follow.h"
#include "base/clock.h"
#include "support/fake_service.h"
#include "support/recorded_calls.h"
#include "support/unfaked_services.h"
#include "support/wait_for.h"

namespace tamso::sse {
namespace {

using harness::FakeService;
using harness::Reply;
using nlohmann::json;
using namespace std::chrono_literals;

// These serve both as routes to answer and as keys for counting requests. The workflow one is a
// pattern, so requests for different ids fall under the same key.
constexpr char kStream[] = "/api/v1/monitor/stream/unified";
constexpr char kTestPoll[] = "/api/v1/tests/get_test_execution_task";
constexpr char kWorkflowPoll[] = "/api/v1/workflows/status/{id}";
constexpr char kReport[] = "/api/v1/workflows/share/unified-report";

class MonitorTest : public ::testing::Test {
 protected:
  // The timeout is in seconds and bounds the whole call. The short poll interval keeps tests that
  // poll several times quick; tests that check the normal spacing build their own Monitor.
  Monitor NewMonitor(int64_t timeout = 60) {
    Monitor m(client, timeout);
    m.SetPollInterval(20ms);
    return m;
  }

  // Runs one monitoring call to its end on the calling thread and appends each shown status text
  // to `seen`. Repeated calls within one test add to the same list.
  TestOutcome Follow(const Monitor& m, const MonitoringMode& mode = "auto") {
    return m.MonitorTestWithMode(base::Background(), "task-1", "test-1", mode,
                                 [&](const TestStatus& s) {
                                   std::lock_guard lock(mu);
                                   seen.push_back(s.Status);
                                 });
  }

  // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
  std::vector<std::string> Seen() {
    std::lock_guard lock(mu);
    return seen;
  }

  // Must stay above client, whose initializer reads the service's address: members are built in
  // the order in which they are declared.
  FakeService svc;
  // The runs family the monitor follows the run through.
  const api::Client client{svc.url(), "key-1"};
  std::mutex mu;
  std::vector<std::string> seen;
};

// Builds the payload of an update or completion event. The id differs from the task id on purpose,
// so a match has to come from task_id. Taking ["test"] of the result gives the bare item that the
// initial_state list needs.
json Item(std::string status, double progress = 0) {
  return {{"test",
           {{"id", "exec-1"},
            {"task_id", "task-1"},
            {"status", status},
            {"progress", progress},
            {"test_name", "Login"}}}};
}

// The whole exchange is set up before the monitor connects, so the order of the statuses depends
// only on the order of the pushes.
TEST_F(MonitorTest, StreamFollowsTheTaskToItsEnd) {
  auto& events = svc.Events();
  events.Greet("connection_ready", json::object());
  events.Push("initial_state", {{"running_tests", {Item("queued")["test"]}}});
  events.Push("heartbeat", json::object());
  events.Push("test_updated",
              {{"test", {{"id", "x"}, {"task_id", "other"}, {"status", "failed"}}}});
  events.Push("test_updated", Item("running", 42.5));
  // A payload that does not decode is skipped, and the stream is read on: the completion after it
  // still arrives.
  events.PushRaw("event: test_updated\ndata: {not json\n\n");
  events.Push("test_completed", Item("completed", 100));

  auto out = Follow(NewMonitor());
  ASSERT_FALSE(out.error) << out.error->text();
  ASSERT_TRUE(out.status);
  EXPECT_EQ(out.status->Status, "completed");
  EXPECT_EQ(out.status->Progress, 100);
  // Six events follow the greeting, but the heartbeat, the other task's failure and the broken
  // payload show nothing, which leaves three statuses.
  EXPECT_EQ(Seen(), (std::vector<std::string>{"queued", "running", "completed"}));
  EXPECT_EQ(svc.Count("GET", kTestPoll), 0u);

  auto req = svc.WaitForRequest("GET", kStream);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Header("Authorization"), "Bearer key-1");
  EXPECT_EQ(req->Header("Accept"), "text/event-stream");
  EXPECT_EQ(req->Header("Cache-Control"), "no-cache");
}

TEST_F(MonitorTest, RefusedStreamFallsBackToPollingAtOnce) {
  svc.On("GET", kStream, Reply::Error(401, "unauthorized"));
  // Scripted replies are used up first, one for each request; after them the fixed reply set by On
  // answers. The first poll therefore sees "running" and the second "completed".
  svc.Script("GET", kTestPoll, {Reply::Json({{"status", "running"}, {"progress", 10}})});
  svc.On("GET", kTestPoll,
         Reply::Json({{"status", "completed"},
                      {"progress", 100},
                      {"total_steps", nullptr},
                      {"execution_time_seconds", 3.25},
                      {"success", true}}));
  Monitor m(client, 60);  // the real 2-second spacing
  auto out = Follow(m);
  ASSERT_FALSE(out.error) << out.error->text();
  ASSERT_TRUE(out.status);
  EXPECT_EQ(out.status->Status, "completed");
  // One decimal is kept and a tie goes to the even digit: 3.25 becomes "3.2s".
  EXPECT_EQ(out.status->Duration, "3.2s");
  EXPECT_EQ(out.status->TaskID, "task-1");
  // A null counter is read as zero and does not make the body undecodable.
  EXPECT_EQ(out.status->TotalSteps, 0);
  EXPECT_EQ(out.status->Success, true);

  auto polls = svc.Requests("GET", kTestPoll);
  ASSERT_EQ(polls.size(), 2u);
  auto stream = svc.Requests("GET", kStream);
  ASSERT_EQ(stream.size(), 1u);
  EXPECT_EQ(polls[0].Query("task_id"), "task-1");
  EXPECT_EQ(polls[0].Header("Authorization"), "Bearer key-1");
  EXPECT_LT(polls[0].at - stream[0].at, 1s);  // the first poll goes out at once
  auto gap = polls[1].at - polls[0].at;
  // The window lies around the two-second spacing, with room for a slow machine but not for a
  // missing or a doubled wait.
  EXPECT_GT(gap, 1500ms);
  EXPECT_LT(gap, 3500ms);
}

// A heartbeat is no news of the task, so the stream closes without having given a status. One poll
// then settles the run, and "failed" is a normal outcome: it is reported in the status and not as
// an error.
TEST_F(MonitorTest, StreamEndingBeforeAnyStatusFallsBack) {
  auto& events = svc.Events();
  events.Push("heartbeat", json::object());
  events.End();
  svc.On("GET", kTestPoll, Reply::Json({{"status", "failed"}, {"success", false}}));
  auto out = Follow(NewMonitor());
  ASSERT_FALSE(out.error) << out.error->text();
  EXPECT_EQ(out.status->Status, "failed");
  EXPECT_EQ(svc.Count("GET", kTestPoll), 1u);
}

// A stream that has shown progress but not the end of the run is not an outcome either. Both a
// regular end and a broken connection lead to polling, and neither leaves an error behind.
TEST_F(MonitorTest, StreamEndingAfterStatusesFallsBackToPolling) {
  for (bool abort : {false, true}) {
    // Each round gets its own service, so the events and the request count of one round do not
    // leak into the next.
    FakeService local;
    auto& events = local.Events();
    events.Push("test_updated", Item("running", 30));
    abort ? events.Abort() : events.End();
    local.On("GET", kTestPoll, Reply::Json({{"status", "completed"}}));
    const api::Client local_client(local.url(), "key-1");
    Monitor m(local_client, 60);
    // The callback may be null: the call then only returns its outcome.
    auto out = m.MonitorTest(base::Background(), "task-1", "test-1", nullptr);
    ASSERT_TRUE(out.status) << abort;
    EXPECT_EQ(out.status->Status, "completed") << abort;
    EXPECT_FALSE(out.error) << abort;
    EXPECT_EQ(local.Count("GET", kTestPoll), 1u) << abort;
  }
}

// The two transports are given different final statuses, so the status alone tells which one was
// used: "cancelled" comes from the poll, "completed" from the stream.
TEST_F(MonitorTest, PollingModeAndItsExactSpelling) {
  svc.Events().Push("test_completed", Item("completed"));
  svc.On("GET", kTestPoll, Reply::Json({{"status", "cancelled"}}));
  auto polled = Follow(NewMonitor(), "polling");
  EXPECT_EQ(polled.status->Status, "cancelled");
  EXPECT_EQ(svc.Count("GET", kStream), 0u);

  // Modes are compared with their case. "Polling" is not the polling mode, so this call opens the
  // stream.
  auto streamed = Follow(NewMonitor(), "Polling");
  EXPECT_EQ(streamed.status->Status, "completed");
  EXPECT_EQ(svc.Count("GET", kStream), 1u);
}

TEST_F(MonitorTest, PollingFailuresAndVerdicts) {
  // Nine dropped connections are retried; the tenth answer ends the wait.
  {
    FakeService local;
    // Nine is the largest run of failures that is still survived, one below the limit of ten.
    std::vector<Reply> drops(9, Reply::Drop());
    local.Script("GET", kTestPoll, drops);
    local.On("GET", kTestPoll, Reply::Json({{"status", ""}, {"success", true}}));
    const api::Client local_client(local.url(), "k");
    Monitor m(local_client, 60);
    m.SetPollInterval(10ms);
    std::vector<std::string> seen_here;
    auto out = m.MonitorTestWithMode(base::Background(), "task-1", "", "polling",
                                     [&](const TestStatus& s) { seen_here.push_back(s.Status); });
    ASSERT_FALSE(out.error) << out.error->text();
    EXPECT_EQ(out.status->Status, "completed");  // empty text with a verdict
    // The callback gets the status as the service sent it, here empty. Only the outcome has it
    // filled in from the verdict.
    EXPECT_EQ(seen_here, std::vector<std::string>{""});
    EXPECT_EQ(local.Count("GET", kTestPoll), 10u);
  }
  // The tenth consecutive network failure ends it.
  {
    FakeService local;
    local.On("GET", kTestPoll, Reply::Drop());
    const api::Client local_client(local.url(), "k");
    Monitor m(local_client, 60);
    m.SetPollInterval(10ms);
    // The callback and the test id play no part here: with every connection dropped, there is no
    // status to show.
    auto out = m.MonitorTestWithMode(base::Background(), "task-1", "", "polling", nullptr);
    ASSERT_TRUE(out.error);
    // Only the start is compared, because the rest is the text of the transport's own error.
    EXPECT_TRUE(out.error->text().starts_with(
        "polling failed: too many consecutive network errors (last: Get \""))
        << out.error->text();
    EXPECT_FALSE(out.status);
    // The limit counts attempts, the first one included: the tenth failure ends the call without
    // an eleventh request.
    EXPECT_EQ(local.Count("GET", kTestPoll), 10u);
  }
  // Ten bodies that are not JSON.
  {
    FakeService local;
    local.On("GET", kTestPoll, Reply::Text("<html>"));
    const api::Client local_client(local.url(), "k");
    Monitor m(local_client, 60);
    m.SetPollInterval(10ms);
    // These polls do get an answer, yet an unreadable body is counted too, and the error names
    // decoding instead of the network.
    auto out = m.MonitorTestWithMode(base::Background(), "task-1", "", "polling", nullptr);
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->text().starts_with("polling failed: too many consecutive decode errors"))
        << out.error->text();
  }
}

TEST_F(MonitorTest, ErrorAnswersAreFailedPollsNotStatuses) {
  // A 500 with a JSON body is not a status: it counts and never resets the count.
  {
    FakeService local;
    std::vector<Reply> script;
    // One good poll comes first, so that there is a last status to keep while the following ten
    // fail.
    script.push_back(Reply::Json({{"status", "running"}}));
    for (int i = 0; i < 10; ++i)
      script.push_back(Reply::Json({{"status", ""}}, 500));
    local.Script("GET", kTestPoll, script);
    const api::Client local_client(local.url(), "k");
    Monitor m(local_client, 60);
    m.SetPollInterval(10ms);
    std::vector<std::string> seen_here;
    auto out = m.MonitorTestWithMode(base::Background(), "task-1", "", "polling",
                                     [&](const TestStatus& s) { seen_here.push_back(s.Status); });
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->text(), "polling failed: server returned status 500 after 10 attempts");
    // Error and status are both set: the error says why the wait ended, and the status is the last
    // one known.
    ASSERT_TRUE(out.status);
    EXPECT_EQ(out.status->Status, "running");
    EXPECT_EQ(seen_here, std::vector<std::string>{"running"});
    // One good poll and ten failed ones make eleven.
    EXPECT_EQ(local.Count("GET", kTestPoll), 11u);
  }
  // 401 and 403 end the wait at once with the service's error.
  for (int code : {401, 403}) {
    FakeService local;
    local.On("GET", kTestPoll, Reply::Error(code, "API key expired"));
    local.On("GET", kWorkflowPoll, Reply::Error(code, "API key expired"));
    const api::Client local_client(local.url(), "k");
    Monitor m(local_client, 60);
    m.SetPollInterval(10ms);
    auto out = m.MonitorTestWithMode(base::Background(), "task-1", "", "polling", nullptr);
    ASSERT_TRUE(out.error);
    // The service's error can still be reached as a typed value through the returned one, so a
    // caller can read its status code without parsing the text.
    const api::APIError* e = api::AsAPIError(*out.error);
    ASSERT_NE(e, nullptr) << out.error->text();
    EXPECT_EQ(e->StatusCode, code);
    // A single request shows that these codes skip the count of ten: asking again with the same
    // key would not help.
    EXPECT_EQ(local.Count("GET", kTestPoll), 1u);

    // The workflow loop follows the same rule, checked with the same monitor, which can be used
    // for more than one call.
    auto wf = m.MonitorWorkflowWithMode(base::Background(), "wf-1", "", "polling", nullptr);
    ASSERT_TRUE(wf.error);
    EXPECT_NE(api::AsAPIError(*wf.error), nullptr);
    EXPECT_EQ(local.Count("GET", kWorkflowPoll), 1u);
  }
}

// Five polls are made: running, running, running, a 502 and completed. The child tests come from a
// separate report request, made on the third attempt.
TEST_F(MonitorTest, WorkflowPollingWithChildProgress) {
  svc.Script("GET", kWorkflowPoll,
             {Reply::Json({{"status", "running"}, {"total_tests", 2}}),
              Reply::Json({{"status", "running"}, {"total_tests", 2}}),
              Reply::Json({{"status", "running"}, {"completed_tests", 1}}), Reply::Status(502)});
  svc.On("GET", kWorkflowPoll,
         Reply::Json({{"status", "completed"}, {"passed_tests", 2}, {"duration", "2m"}}));
  svc.On("POST", kReport,
         Reply::Json({{"child_tasks",
                       {{{"test_name", "Login"},
                         {"platform", "ios"},
                         {"status", "passed"},
                         {"success", true},
                         {"execution_time_seconds", 4.06}},
                        {{"test_name", "Cart"},
                         {"platform", "android"},
                         {"status", "running"},
                         {"success", nullptr},
                         {"execution_time_seconds", nullptr}}}}}));
  Monitor m = NewMonitor();
  std::vector<WorkflowStatus> statuses;
  auto out = m.MonitorWorkflowWithMode(base::Background(), "wf/1", "", "polling",
                                       [&](const WorkflowStatus& s) { statuses.push_back(s); });
  ASSERT_FALSE(out.error) << out.error->text();
  // The 502 shows nothing, so five polls give four statuses.
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_TRUE(statuses[0].ChildTests.empty());
  EXPECT_TRUE(statuses[1].ChildTests.empty());
  ASSERT_EQ(statuses[2].ChildTests.size(), 2u);
  // The time is rounded to one decimal, 4.06 to "4.1s".
  EXPECT_EQ(statuses[2].ChildTests[0], (ChildTestProgress{"Login", "ios", "passed", true, "4.1s"}));
  // A null verdict stays unset and a null time becomes an empty text, so a child that is still
  // running does not look failed.
  EXPECT_EQ(statuses[2].ChildTests[1], (ChildTestProgress{"Cart", "android", "running", {}, ""}));
  EXPECT_EQ(out.status->Status, "completed");
  EXPECT_EQ(out.status->ChildTests.size(), 2u);  // remembered
  EXPECT_EQ(out.status->Duration, "2m");

  auto reports = svc.Requests("POST", kReport);
  ASSERT_EQ(reports.size(), 1u);  // attempt 3 only (attempt 6 was never reached)
  // The body carries the id as it is, while the path below has its slash escaped as %2F. Without
  // the escape, the id would split into two path segments.
  EXPECT_EQ(reports[0].body, R"({"workflow_task_id":"wf/1"})");
  EXPECT_EQ(reports[0].Header("Content-Type"), "application/json");
  auto polls = svc.Requests("GET", kWorkflowPoll);
  EXPECT_EQ(polls[0].raw_path, "/api/v1/workflows/status/wf%2F1");
}

// The workflow loop keeps its last status through ten failed polls, as the test loop does. The
// report endpoint fails as well, but the error names the 503 of the polls and not the 500 of the
// report.
TEST_F(MonitorTest, WorkflowStatusCodeFailuresKeepTheLastStatus) {
  std::vector<Reply> script{Reply::Json({{"status", "running"}})};
  for (int i = 0; i < 10; ++i)
    script.push_back(Reply::Status(503));
  svc.Script("GET", kWorkflowPoll, script);
  svc.On("POST", kReport, Reply::Status(500));
  auto out =
      NewMonitor().MonitorWorkflowWithMode(base::Background(), "wf-1", "", "polling", nullptr);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->text(), "polling failed: server returned status 503 after 10 attempts");
  ASSERT_TRUE(out.status);
  EXPECT_EQ(out.status->Status, "running");
}

TEST_F(MonitorTest, WorkflowStream) {
  auto& events = svc.Events();
  events.Push("workflow_started",
              {{"workflow",
                {{"workflow_name", "Smoke"}, {"task", {{"id", "wf-1"}, {"status", "running"}}}}}});
  events.Push("workflow_completed", {{"task_id", "wf-1"}, {"status", "done"}});
  std::vector<std::string> names;
  auto out = NewMonitor().MonitorWorkflowWithMode(
      base::Background(), "wf-1", "", "auto",
      [&](const WorkflowStatus& s) { names.push_back(s.WorkflowName + ":" + s.Status); });
  ASSERT_FALSE(out.error) << out.error->text();
  EXPECT_EQ(out.status->Status, "completed");
  // Each stream event is shown with its own content. The completion has no workflow object, so its
  // name is empty, and its status "done" is replaced by the one from the event name.
  EXPECT_EQ(names, (std::vector<std::string>{"Smoke:running", ":completed"}));
}

TEST_F(MonitorTest, EveryWorkflowCounterIsReadFromTheStreamAndFromAPoll) {
  // The four counters have different values, so two fields read from each other's key would show
  // up in the comparison.
  const json counts = {{"status", "completed"},
                       {"total_tests", 5},
                       {"completed_tests", 4},
                       {"passed_tests", 3},
                       {"failed_tests", 1},
                       {"duration", "2m5s"},
                       {"error_message", "one test failed"}};
  WorkflowStatus want{.TaskID = "wf-1",
                      .Status = "completed",
                      .TotalTests = 5,
                      .CompletedTests = 4,
                      .PassedTests = 3,
                      .FailedTests = 1,
                      .Duration = "2m5s",
                      .ErrorMessage = "one test failed"};
  json task = counts;
  // Only the stream payload needs the id, to be matched with the task. The poll reply has none,
  // and the expected TaskID then comes from the id that was asked for.
  task["id"] = "wf-1";
  svc.Events().Push("workflow_completed", {{"workflow", {{"task", task}}}});
  svc.On("GET", kWorkflowPoll, Reply::Json(counts));
  for (const char* mode : {"auto", "polling"}) {
    SCOPED_TRACE(mode);
    auto out = NewMonitor().MonitorWorkflowWithMode(base::Background(), "wf-1", "", mode, nullptr);
    ASSERT_FALSE(out.error) << out.error->text();
    ASSERT_TRUE(out.status);
    // The whole record is compared, so both ways of reading must fill the same fields and leave
    // the same ones at their defaults.
    EXPECT_EQ(*out.status, want);
  }
  EXPECT_EQ(svc.Count("GET", kWorkflowPoll), 1u);  // the stream needed no poll
}

TEST_F(MonitorTest, CallTimeoutBoundsStreamAndPolling) {
  svc.Events().Push("heartbeat", json::object());  // the stream stays open, silent
  auto start = std::chrono::steady_clock::now();
  // The timeout of one second has to end a call that is waiting on an open stream, where no end of
  // data would ever wake it.
  auto out = Follow(NewMonitor(1));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(out.error);
  EXPECT_TRUE(base::Is(*out.error, base::DeadlineExceeded())) << out.error->text();
  EXPECT_FALSE(out.status);
  // A wide bound: it only has to tell a call that ended at its deadline from one that hung.
  EXPECT_LT(took, 8s);

  // Cancelling the caller's context ends a polling wait with the last status.
  svc.On("GET", kTestPoll, Reply::Json({{"status", "running"}}));
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // The thread cancels once a second poll has arrived. By then the first reply has been handled,
  // so a last status is certain to exist when the wait ends.
  std::thread canceller([&, c = cancel] {
    svc.WaitForCount("GET", kTestPoll, 2);
    c();
  });
  auto polled = NewMonitor().MonitorTestWithMode(ctx, "task-1", "", "polling", nullptr);
  // Joined before the first ASSERT: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable would terminate the program.
  canceller.join();
  ASSERT_TRUE(polled.error);
  // A cancelled call can be told apart from one that ran out of time, which matches
  // DeadlineExceeded above.
  EXPECT_TRUE(base::Is(*polled.error, base::Canceled()));
  ASSERT_TRUE(polled.status);
  EXPECT_EQ(polled.status->Status, "running");
}

// Pushes `event` onto the stream every `every` until stopped, standing in for
// a service that keeps the stream alive without news of the task.
class Pusher {
 public:
  // Pushes once right away and then after each pause. The mutex is held during a push and released
  // only while waiting, so once Stop has set the flag no further push begins.
  Pusher(harness::EventStream& events, std::function<void(harness::EventStream&)> push,
         std::chrono::milliseconds every)
      : thread_([this, &events, push = std::move(push), every] {
          std::unique_lock lock(mu_);
          while (!stop_) {
            push(events);
            // The predicate lets Stop end the pause early and keeps a spurious wake-up from
            // shortening it.
            cv_.wait_for(lock, every, [this] { return stop_; });
          }
        }) {}
  ~Pusher() { Stop(); }
  // May be called more than once: tests call it themselves and the destructor calls it again, when
  // the thread is no longer joinable.
  void Stop() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  // Must stay the last member, because the thread starts in the initializer list and at once uses
  // the mutex, the condition variable and the flag.
  std::thread thread_;
};

// Heartbeats and news of other tasks only.
void PushNothingForTheTask(harness::EventStream& events) {
  events.Push("heartbeat", json::object());
  // One foreign item of each kind, so the same function serves the test runs and the workflow
  // runs.
  events.Push("test_updated",
              {{"test", {{"id", "x"}, {"task_id", "other"}, {"status", "running"}}}});
  events.Push("workflow_updated",
              {{"workflow", {{"task", {{"id", "other"}, {"status", "running"}}}}}});
}

// On a fake clock this is only a step of its time; the test without one really waits this long.
constexpr auto kIdle = 300ms;

// A monitoring call on a thread of its own; a test that ends early ends the
// call through its context.
class Following {
 public:
  // The callable is moved into the thread, but whatever it captures by reference still belongs to
  // the test. Those variables must be declared before this object, so that they outlive the
  // thread.
  explicit Following(std::function<void(const base::Context&)> call)
      : thread_([this, call = std::move(call)] { call(stop_.first); }) {}
  // Cancels first and joins second. The other way round, a test that returns early would wait for
  // a call that nobody has told to stop.
  ~Following() {
    stop_.second();
    if (thread_.joinable()) thread_.join();
  }
  Following(const Following&) = delete;
  Following& operator=(const Following&) = delete;
  // Waits for the call to end by itself, without cancelling. The results written by the call may
  // be read without a lock after this.
  void Join() { thread_.join(); }

 private:
  // Declared before the thread, which reads the context as soon as it starts.
  const std::pair<base::Context, base::CancelFunc> stop_ = base::WithCancel(base::Background());
  std::thread thread_;  // last: starts once the rest is made
};

// Moves the monitor's clock on one idle interval at a time, `polls` times,
// each time once the monitor waits for exactly the end of that interval: a
// poll only ever follows a whole interval without news of the task (counted
// from the one news at `start`) or since the previous poll. The event
// stream stays the one it opened.
void DriveIdlePolls(base::FakeClock& clock, const FakeService& svc, const std::string& poll_pattern,
                    base::SteadyTime start, size_t polls) {
  for (size_t n = 1; n <= polls; ++n) {
    SCOPED_TRACE("poll " + std::to_string(n));
    // For the second poll and a 300 ms interval, the monitor must be waiting for start + 600 ms.
    // Advancing before that wait exists would let it count the interval from a later time.
    ASSERT_TRUE(clock.WaitForSleeperUntil(start + n * kIdle, harness::WaitDeadline()))
        << "no wait of one interval";
    // Checked while the clock stands still at the start of the interval, so a poll sent too early
    // is caught here.
    EXPECT_EQ(svc.Count("GET", poll_pattern), n - 1) << "a poll before its interval ended";
    clock.Advance(kIdle);
    // Waits for the request before the next round, since the next interval is counted from this
    // poll.
    ASSERT_TRUE(svc.WaitForCount("GET", poll_pattern, n));
  }
  // Polling runs beside the stream: the monitor neither closed it nor connected again.
  EXPECT_EQ(svc.Requests("GET", kStream).size(), 1u);
}

TEST_F(MonitorTest, AStreamSilentAboutTheTaskIsPolledUntilTheRunEnds) {
  auto& events = svc.Events();
  events.Greet("connection_ready", json::object());
  events.Push("test_updated", Item("running", 10));
  // The stream stays busy in real time while the fake clock stands still. Traffic that does not
  // concern the task must not put off the polls.
  Pusher pusher(events, PushNothingForTheTask, 20ms);
  // Failed polls, a 401 among them, do not end the wait.
  svc.Script("GET", kTestPoll,
             {Reply::Drop(), Reply::Error(401, "expired"), Reply::Text("<html>"),
              Reply::Json({{"status", "running"}, {"progress", 60}})});
  svc.On("GET", kTestPoll,
         Reply::Json({{"status", "completed"},
                      {"progress", 100},
                      {"execution_time_seconds", 3.25},
                      {"success", true}}));
  base::FakeClock clock;
  // Read before the call starts. The clock moves only through Advance, so the first news also
  // carries this time.
  const base::SteadyTime start = clock.Steady();
  Monitor m = NewMonitor();
  m.SetIdlePollInterval(kIdle);
  m.SetClock(clock);
  std::vector<TestStatus> statuses;
  TestOutcome out;
  // The call needs its own thread, because this one has to move the clock while the call is
  // waiting.
  Following follow([&](const base::Context& ctx) {
    out = m.MonitorTestWithMode(ctx, "task-1", "test-1", "auto", [&](const TestStatus& s) {
      std::lock_guard lock(mu);
      statuses.push_back(s);
    });
  });
  // The first status must have arrived before the clock is moved, otherwise the first interval
  // would not begin at `start`.
  EXPECT_TRUE(harness::WaitFor(
      [&] {
        std::lock_guard lock(mu);
        return !statuses.empty();
      },
      "the stream's status of the task"));
  // Five polls: a dropped connection, a 401, a body that is not JSON, progress 60 and the
  // completion. In polling mode the 401 alone would have ended the call.
  DriveIdlePolls(clock, svc, kTestPoll, start, 5);
  follow.Join();
  pusher.Stop();
  ASSERT_FALSE(out.error) << out.error->text();
  ASSERT_TRUE(out.status);
  EXPECT_EQ(out.status->Status, "completed");
  EXPECT_EQ(out.status->Success, true);
  EXPECT_EQ(out.status->Duration, "3.2s");
  EXPECT_EQ(out.status->TestName, "Login");  // kept from the stream
  // One status from the stream and two from polls; the three failed polls show nothing.
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses[0].Status, "running");
  EXPECT_EQ(statuses[0].Progress, 10);
  EXPECT_EQ(statuses[1].Progress, 60);
  EXPECT_EQ(statuses[2].Status, "completed");
  EXPECT_EQ(svc.Count("GET", kTestPoll), 5u);
}

TEST_F(MonitorTest, AnIdlePollWithAnEmptyStatusAndAVerdictEndsTheWait) {
  for (bool success : {true, false}) {
    SCOPED_TRACE(success);
    FakeService local;
    // The greeting is the only event, so the stream never names the task, and the interval has to
    // run out from the start of the call.
    local.Events().Greet("heartbeat", json::object());
    local.On("GET", kTestPoll, Reply::Json({{"status", ""}, {"success", success}}));
    const api::Client local_client(local.url(), "k");
    Monitor m(local_client, 20);
    m.SetIdlePollInterval(kIdle);
    std::vector<std::string> shown;
    auto out = m.MonitorTest(base::Background(), "task-1", "",
                             [&](const TestStatus& s) { shown.push_back(s.Status); });
    ASSERT_FALSE(out.error) << out.error->text();
    // With an empty status the verdict decides how the run ended: true gives "completed", false
    // gives "failed".
    EXPECT_EQ(out.status->Status, success ? "completed" : "failed");
    EXPECT_EQ(shown, std::vector<std::string>{""});  // as the polling loop shows it
  }
}

TEST_F(MonitorTest, AWorkflowStreamSilentAboutTheTaskIsPolledUntilTheRunEnds) {
  auto& events = svc.Events();
  events.Push("workflow_started",
              {{"workflow",
                {{"workflow_name", "Smoke"}, {"task", {{"id", "wf-1"}, {"status", "running"}}}}}});
  Pusher pusher(events, PushNothingForTheTask, 20ms);
  // The 502 is the first of three polls and does not end the wait; the scripted "running" and the
  // fixed "completed" follow.
  svc.Script("GET", kWorkflowPoll,
             {Reply::Status(502), Reply::Json({{"status", "running"}, {"total_tests", 2}})});
  svc.On("GET", kWorkflowPoll,
         Reply::Json({{"status", "completed"},
                      {"total_tests", 2},
                      {"completed_tests", 2},
                      {"passed_tests", 2},
                      {"duration", "1m"}}));
  base::FakeClock clock;
  const base::SteadyTime start = clock.Steady();
  Monitor m = NewMonitor();
  m.SetIdlePollInterval(kIdle);
  m.SetClock(clock);
  std::vector<std::string> seen_here;
  WorkflowOutcome out;
  Following follow([&](const base::Context& ctx) {
    out = m.MonitorWorkflowWithMode(ctx, "wf-1", "", "auto", [&](const WorkflowStatus& s) {
      std::lock_guard lock(mu);
      seen_here.push_back(s.Status);
    });
  });
  EXPECT_TRUE(harness::WaitFor(
      [&] {
        std::lock_guard lock(mu);
        return !seen_here.empty();
      },
      "the stream's status of the workflow"));
  // The first status has been seen at this point, so the intervals can be counted from `start`.
  DriveIdlePolls(clock, svc, kWorkflowPoll, start, 3);
  follow.Join();
  pusher.Stop();
  ASSERT_FALSE(out.error) << out.error->text();
  ASSERT_TRUE(out.status);
  EXPECT_EQ(out.status->Status, "completed");
  EXPECT_EQ(out.status->PassedTests, 2);
  EXPECT_EQ(out.status->Duration, "1m");
  // The poll replies have no name, so this one was kept from the stream's event.
  EXPECT_EQ(out.status->WorkflowName, "Smoke");
  // The first "running" comes from the stream and the second from a poll: an unchanged status is
  // shown again.
  EXPECT_EQ(seen_here, (std::vector<std::string>{"running", "running", "completed"}));
  EXPECT_EQ(svc.Count("GET", kWorkflowPoll), 3u);
}

TEST_F(MonitorTest, NoIdlePollWhileTheStreamCarriesTheTask) {
  auto& events = svc.Events();
  // This reply never ends the run. It is there so that an unwanted poll would be answered and then
  // counted at the end.
  svc.On("GET", kTestPoll, Reply::Json({{"status", "running"}}));
  base::FakeClock clock;
  Monitor m = NewMonitor();
  m.SetIdlePollInterval(kIdle);
  m.SetClock(clock);
  size_t shown = 0;
  TestOutcome out;
  Following follow([&](const base::Context& ctx) {
    out = m.MonitorTestWithMode(ctx, "task-1", "test-1", "auto", [&](const TestStatus&) {
      std::lock_guard lock(mu);
      ++shown;
    });
  });
  // News of the task a little less than an interval apart, for ten intervals:
  // each one starts the interval again.
  for (size_t n = 1; n <= 10; ++n) {
    SCOPED_TRACE("news " + std::to_string(n));
    events.Push("heartbeat", json::object());
    events.Push("test_updated", Item("running", static_cast<double>(n)));
    // Moving the clock before the news is handled would let the old interval run out and cause a
    // poll.
    ASSERT_TRUE(harness::WaitFor(
        [&] {
          std::lock_guard lock(mu);
          return shown == n;
        },
        "the news shown"));
    // The new wait must end one full interval after the present time, which shows that the news
    // replaced the old deadline.
    ASSERT_TRUE(clock.WaitForSleeperUntil(clock.Steady() + kIdle, harness::WaitDeadline()))
        << "the interval did not start again with the news";
    // Stops 1 ms before the interval ends, at 299 of 300 ms. Ten rounds add up to 2990 ms, so an
    // interval that did not start again would have run out in the second round.
    clock.Advance(kIdle - 1ms);
  }
  events.Push("test_completed", Item("completed"));
  follow.Join();
  ASSERT_FALSE(out.error) << out.error->text();
  EXPECT_EQ(out.status->Status, "completed");
  EXPECT_EQ(svc.Count("GET", kTestPoll), 0u);
}

// A runs family that answers the monitor from the test: the stream's status
// and bytes, and the answer of every status read; it records what it was
// asked.
class ScriptedRuns final : public tamso::testing::UnfakedRuns, public harness::RecordedCalls {
 public:
  int stream_status = 200;
  std::string stream_bytes;
  // Must be set before a test that reads runs: calling an empty std::function throws. The stream
  // test leaves it empty because no read is expected there.
  std::function<base::Result<api::RunFollowAnswer>()> read;

  // Hands over the head first and the bytes only if the handler accepts the status. A handler that
  // refuses ends the call with its own error, and returning after the bytes is the end of the
  // stream.
  base::Status StreamRunEvents(const base::Context&,
                               const api::RunEventsHandler& handler) const override {
    record("StreamRunEvents");
    TAMSO_TRY(handler.on_head(stream_status));
    return handler.on_data(stream_bytes);
  }
  base::Result<api::RunFollowAnswer> ReadTestRun(const base::Context&,
                                                 std::string_view task_id) const override {
    // The id becomes part of the recorded text, so comparing the calls also checks which task was
    // asked for.
    record("ReadTestRun " + std::string(task_id));
    return read();
  }
};

// The monitor reaches the service only through the family it is given: the
// stream and the reads are that family's, whatever address is configured.
TEST(MonitorFamilyTest, FollowsTheRunThroughTheFamilyItIsGiven) {
  ScriptedRuns runs;
  // The closing empty line is what makes the parser dispatch the event; without it the stream
  // would end with no status.
  runs.stream_bytes = "event: test_completed\ndata: " + Item("completed", 100).dump() + "\n\n";
  Monitor m(runs, 60);
  auto out = m.MonitorTest(base::Background(), "task-1", "test-1", nullptr);
  ASSERT_FALSE(out.error) << out.error->text();
  ASSERT_TRUE(out.status);
  EXPECT_EQ(out.status->Status, "completed");
  // The full list of calls is compared, so any extra read after the completion would fail here.
  EXPECT_EQ(runs.Calls(), std::vector<std::string>{"StreamRunEvents"});

  // A refused stream falls back to the family's reads.
  ScriptedRuns polled;
  // Only the status is set: the monitor has to turn away from the stream on the head alone.
  polled.stream_status = 503;
  polled.read = [] {
    return base::Result<api::RunFollowAnswer>(
        api::RunFollowAnswer{.status = 200, .body = R"({"status":"completed"})"});
  };
  Monitor p(polled, 60);
  out = p.MonitorTest(base::Background(), "task-1", "test-1", nullptr);
  ASSERT_FALSE(out.error) << out.error->text();
  EXPECT_EQ(out.status->Status, "completed");
  // The order matters as well: the stream is tried once, and the first read already gives the
  // final status.
  EXPECT_EQ(polled.Calls(), (std::vector<std::string>{"StreamRunEvents", "ReadTestRun task-1"}));
}

// A read the family could not make counts as a failure to create the request,
// any other failed read as a network error.
TEST(MonitorFamilyTest, AReadNotMadeIsAFailureToCreateTheRequest) {
  // The two rows differ in the type of the error, not just in its text: RequestNotMade is what
  // moves a failure into the other group.
  struct Case {
    base::Error error;
    std::string want;
  };
  const Case cases[] = {
      {base::Error::Of(api::RequestNotMade{"invalid address"}),
       "polling failed: too many consecutive errors creating request (last: invalid address)"},
      {base::Error("connection refused"),
       "polling failed: too many consecutive network errors (last: connection refused)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    ScriptedRuns runs;
    // Captures the row by reference, which holds because the row outlives the monitoring call.
    runs.read = [&] { return base::Result<api::RunFollowAnswer>(c.error); };
    Monitor m(runs, 60);
    m.SetPollInterval(1ms);
    auto out = m.MonitorTestWithMode(base::Background(), "task-1", "", "polling", nullptr);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->text(), c.want);
    // Both kinds of failure stop at the same limit of ten reads in a row.
    EXPECT_EQ(runs.Calls().size(), 10u);
  }
}

}  // namespace
}  // namespace tamso::sse
