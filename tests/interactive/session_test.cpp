/*
 * Drives a Session through start, steps, undo, reconnect and stop against a fake HTTP service and
 * a fake worker socket. Start posts to the service, obtains the worker's URL and connects; steps
 * then travel over the socket, while test updates go to the service by PUT. The fixture collects
 * log lines and states from the session's callbacks under one mutex, and the tests poll those
 * copies for what happens in the background. A session being "ready" and its device being ready
 * are separate conditions, so several tests wait for the second after Start has returned.
 */
#include "interactive/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "../api/api_env.h"
#include "api/client.h"
#include "base/json/value.h"
#include "support/fake_devices.h"
#include "support/fake_interactive_worker.h"
#include "support/fake_service.h"

namespace tamso::interactive {
namespace {

using namespace std::chrono_literals;
using harness::FakeDevices;
using harness::FakeInteractiveWorker;
using harness::RecordedRequest;
using harness::Reply;
using nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;

// The run under which the fixture registers the worker's URL, and the one a release is expected to
// name.
constexpr const char* kRun = "00000000-0000-4000-8000-000000000001";
constexpr const char* kUpdate = "/api/v1/tests/update/{id}";

// Tests the condition before looking at the clock, so it runs at least once, and a change during
// the last sleep still counts as success.
bool Eventually(const std::function<bool()>& cond, base::Duration limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Short waits keep the polling and reconnect tests quick. Fields not set here keep the defaults of
// SessionTimings.
SessionTimings FastTimings() {
  SessionTimings t;
  t.WorkerPoll = 20ms;
  t.ReconnectBase = 10ms;
  t.CancelTimeout = 3s;
  return t;
}

class SessionTest : public ::testing::Test {
 protected:
  // Registered before the test body runs, so Start finds a worker unless a test replaces the URL.
  SessionTest() { devices_.SetWorkerURL(kRun, worker_.url()); }

  std::unique_ptr<Session> Make(SessionConfig cfg = {}) {
    // An empty platform becomes "ios", which is the value the start request is compared with.
    if (cfg.Platform.empty()) cfg.Platform = "ios";
    auto s = std::make_unique<Session>(
        cfg, api::ShareFamilies(api::NewClientWithDevMode(api::Credential{"key"}, false)),
        FastTimings());
    s->SetOnLog([this](const std::string& line) {
      // The lock lets the callbacks append from another thread while the test thread is reading
      // the same vectors.
      std::lock_guard lock(mu_);
      logs_.push_back(line);
    });
    s->SetOnStateChange([this](const SessionState& st) {
      std::lock_guard lock(mu_);
      states_.push_back(st);
    });
    return s;
  }
  std::vector<std::string> Logs() {
    std::lock_guard lock(mu_);
    // Returns a copy, so a caller can walk it after the lock is gone even if new lines arrive.
    return logs_;
  }
  std::vector<std::string> States() {
    std::lock_guard lock(mu_);
    return states_;
  }
  // Waits for an exact line anywhere in the log. The log is not cleared between calls, so a line
  // from earlier in the same test satisfies it too.
  bool Logged(const std::string& line) {
    return Eventually([&] {
      auto l = Logs();
      return std::find(l.begin(), l.end(), line) != l.end();
    });
  }

  // Must stay ahead of env_ and devices_: members are built in declaration order, and both use
  // svc_ in their initializers.
  harness::FakeService svc_;
  api::testing::CleanEnv env_{
      {{"TAMSO_BACKEND_URL", svc_.url()}, {"TAMSO_APP_URL", "http://app.example"}}};
  FakeDevices devices_{svc_};
  FakeInteractiveWorker worker_;
  std::mutex mu_;
  std::vector<std::string> logs_;
  std::vector<std::string> states_;
};

// Follows one session from construction to release. The order matters, since the expected indexes,
// versions and message counts each build on the steps before them.
TEST_F(SessionTest, StartsAStepAndRecordsItsResult) {
  int version = 0;
  std::vector<json> updates;
  svc_.On("PUT", kUpdate, [&](const RecordedRequest& r) {
    updates.push_back(r.Json());
    // Answers 7 to the first update and 8 to the second (1 + 6, 2 + 6), so the version sent back
    // cannot be mistaken for a plain count of updates.
    return Reply::Json({{"id", r.Param("id")}, {"version", ++version + 6}});
  });
  auto s = Make({.TestID = "t-1", .TestName = "Login"});
  EXPECT_EQ(s->State(), "initializing");
  EXPECT_EQ(s->GetFrontendURL(), "");
  ASSERT_TRUE(s->Start(base::Background()).ok());
  EXPECT_EQ(s->State(), "ready");
  EXPECT_EQ(s->WorkflowRunID(), kRun);
  EXPECT_EQ(s->GetFrontendURL(), "http://app.example/sessions/" + s->SessionID());

  auto start = svc_.Requests("POST", FakeDevices::kStart).at(0).Json();
  // Compares the whole body, so an additional member, such as is_simulation for an ordinary
  // session, fails the test.
  EXPECT_EQ(start, (json{{"platform", "ios"}, {"test_id", "t-1"}, {"session_id", s->SessionID()}}));
  // Start may return before the device is ready, so the log line is awaited before IsDeviceReady
  // is checked.
  ASSERT_TRUE(Logged("Device initialized and ready"));
  EXPECT_TRUE(s->IsDeviceReady());

  std::vector<api::StepStreamMessage> progress;
  s->SetOnStepProgress([&](const api::StepStreamMessage& m) { progress.push_back(m); });
  std::vector<StepRecord> results;
  s->SetOnStepResult([&](const StepRecord& r) { results.push_back(r); });

  auto rec = s->ExecuteStep(base::Background(), "instruction", "Tap Sign In");
  ASSERT_TRUE(rec.ok()) << rec.error().text();
  // The block type is derived from the step type: "instruction" becomes "instructions", while
  // "back" further down becomes "manual".
  EXPECT_EQ(rec->BlockType, "instructions");
  EXPECT_EQ(rec->StepType, "instruction");
  EXPECT_EQ(rec->Index, 0);
  EXPECT_EQ(rec->Success, std::optional<bool>(true));
  EXPECT_EQ(rec->Duration, 1234);
  ASSERT_EQ(rec->ActionsTaken.size(), 1u);
  EXPECT_EQ(rec->ActionsTaken[0].description, "Tapped Sign In");
  // The ID carries the step's index; what follows it is not fixed, so later checks use rec->ID
  // itself.
  EXPECT_THAT(rec->ID, ::testing::StartsWith("step-0-"));
  EXPECT_EQ(progress.size(), 2u);
  EXPECT_EQ(results.size(), 1u);

  json sent = worker_.Steps().at(0);
  EXPECT_EQ(sent["action"], "EXECUTE");
  EXPECT_EQ(sent["step_details"]["testId"], "t-1");
  EXPECT_EQ(sent["step_details"]["is_simulation"], false);
  // StepTimeout was not configured, so the 60 is the session's default, sent in seconds.
  EXPECT_EQ(sent["step_details"]["steps"][0], (json{{"id", rec->ID},
                                                    {"type", "instructions"},
                                                    {"step_type", "instruction"},
                                                    {"step_description", "Tap Sign In"},
                                                    {"index", 0},
                                                    {"timeout", 60}}));
  // The task list is a message of its own and may arrive after ExecuteStep has returned, hence the
  // wait. Its entries leave out index and timeout.
  ASSERT_TRUE(worker_.WaitForTaskLists(1));
  EXPECT_EQ(worker_.TaskLists()[0]["tasks"], json::array({{{"id", rec->ID},
                                                           {"type", "instructions"},
                                                           {"step_type", "instruction"},
                                                           {"step_description", "Tap Sign In"}}}));

  // The first update carries no version; the next one the version answered.
  auto second = s->ExecuteStep(base::Background(), "back", "back");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->BlockType, "manual");
  EXPECT_EQ(second->Index, 1);
  // Read without waiting, so the PUT has to be finished by the time ExecuteStep returns.
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_FALSE(updates[0].contains("expected_version"));
  EXPECT_EQ(updates[0]["tasks"].size(), 1u);
  // This is the 7 answered to the first update.
  EXPECT_EQ(updates[1]["expected_version"], 7);

  // Undoing everything sends empty task lists.
  ASSERT_TRUE(s->UndoLastStep().ok());
  // Undo takes the newest step first, so this second call returns the step that was executed
  // first.
  auto undone = s->UndoLastStep();
  ASSERT_TRUE(undone.ok());
  EXPECT_EQ(undone->Instruction, "Tap Sign In");
  EXPECT_EQ(s->UndoLastStep().error().text(), "no steps to undo");
  // Two steps and two undos make four updates. The refused third undo sends none.
  ASSERT_EQ(updates.size(), 4u);
  EXPECT_EQ(updates[3]["tasks"], json::array());
  ASSERT_TRUE(worker_.WaitForTaskLists(4));
  EXPECT_EQ(worker_.TaskLists()[3]["tasks"], json::array());

  EXPECT_TRUE(s->Stop().ok());
  EXPECT_EQ(s->State(), "stopped");
  ASSERT_TRUE(worker_.WaitForCloseFrames(1));
  // 1000 is the WebSocket status code for a normal closure.
  EXPECT_EQ(worker_.CloseFrames()[0].first, 1000);
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kCancel), 1u);
  EXPECT_EQ(svc_.Requests("POST", FakeDevices::kCancel)[0].Param("run"), kRun);
}

// The session has a test ID, so the missing PUT is due to the simulation flag and not to a lack of
// anything to update.
TEST_F(SessionTest, SimulationSkipsTheTestUpdateAndSendsTheFlag) {
  auto s = Make({.TestID = "t-1", .IsSimulation = true, .StepTimeout = 500ms});
  ASSERT_TRUE(s->Start(base::Background()).ok());
  EXPECT_EQ(svc_.Requests("POST", FakeDevices::kStart)[0].Json()["is_simulation"], true);
  ASSERT_TRUE(Eventually([&] { return s->IsDeviceReady(); }));
  ASSERT_TRUE(s->ExecuteStep(base::Background(), "wait", "3s").ok());
  json step = worker_.Steps().at(0)["step_details"];
  EXPECT_EQ(step["is_simulation"], true);
  // Under one second: no timeout member.
  EXPECT_FALSE(step["steps"][0].contains("timeout"));
  EXPECT_EQ(svc_.Count("PUT", kUpdate), 0u);
  (void)s->Stop();
}

TEST_F(SessionTest, FinalStatusesAndFailures) {
  // Bounds the scripted step that never answers; without a short limit that step would hold up the
  // test.
  auto s = Make({.StepTimeout = 300ms});
  ASSERT_TRUE(s->Start(base::Background()).ok());
  // Scripts are used up in order, one for each ExecuteStep call below.
  worker_.ScriptStep(
      {.status = "error", .success = false, .error = "not found", .progress_json = {}});
  worker_.ScriptStep({.status = "completed", .success = std::nullopt, .progress_json = {}});
  worker_.ScriptStep({.never = true});
  worker_.ScriptStep({.error = "worker broke", .worker_error = true});

  auto failed = s->ExecuteStep(base::Background(), "validation", "Welcome");
  // A step that ran and failed is still an ok result: the failure is in Success and Error. An
  // error result means that no outcome came back.
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(failed->Success, std::optional<bool>(false));
  EXPECT_EQ(failed->Error, "not found");
  auto absent = s->ExecuteStep(base::Background(), "instruction", "x");
  ASSERT_TRUE(absent.ok());
  // A completed step without a verdict stays empty rather than turning into false.
  EXPECT_FALSE(absent->Success.has_value());

  auto timed_out = s->ExecuteStep(base::Background(), "instruction", "slow");
  ASSERT_FALSE(timed_out.ok());
  EXPECT_THAT(timed_out.error().text(), ::testing::StartsWith("step execution failed: "));
  // A timeout ends the step but not the session, so the next step can still be sent.
  EXPECT_EQ(s->State(), "ready");
  auto broke = s->ExecuteStep(base::Background(), "instruction", "y");
  ASSERT_FALSE(broke.ok());
  EXPECT_THAT(broke.error().text(), HasSubstr("step execution failed: "));
  // Of the four steps, just the two with an outcome are recorded. The ones that timed out or broke
  // use up no index.
  EXPECT_EQ(s->Steps().size(), 2u);
  EXPECT_EQ(s->Steps()[1].Index, 1);
  (void)s->Stop();
}

TEST_F(SessionTest, StepsWaitForAReadySession) {
  auto s = Make();
  // The state is checked before anything is sent, and the message names the state that blocked the
  // step.
  auto r = s->ExecuteStep(base::Background(), "instruction", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "session not ready (state: initializing)");
  // Never started: two state changes, nothing sent.
  EXPECT_TRUE(s->Stop().ok());
  EXPECT_EQ(States(), (std::vector<std::string>{"stopping", "stopped"}));
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kCancel), 0u);
}

// Covers an error in the answer, a missing run ID and a nil UUID, which counts as missing. Each
// leaves the session in "error".
TEST_F(SessionTest, DeviceStartRefusals) {
  struct refusal {
    Reply reply;
    std::string error;
  } cases[] = {
      {Reply::Json({{"error", "no devices"}, {"status", "failed"}}),
       "device start failed: no devices"},
      {Reply::Json({{"status", "queued"}}), "no workflow run ID returned"},
      {Reply::Json(
           {{"status", "queued"}, {"workflow_run_id", "00000000-0000-0000-0000-000000000000"}}),
       "no workflow run ID returned"},
  };
  for (auto& c : cases) {
    devices_.SetStart(c.reply);
    auto s = Make();
    auto st = s->Start(base::Background());
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), c.error);
    EXPECT_EQ(s->State(), "error");
  }
  // Counts over the three sessions together: a refused start must not go on to ask for a worker.
  EXPECT_EQ(svc_.Count("GET", FakeDevices::kWorker), 0u);
}

TEST_F(SessionTest, AWorkerThatNeverBecomesReadyTimesOut) {
  // An empty URL stands for a worker that is not up yet, so the session keeps polling until
  // ConnectionTimeout ends it.
  devices_.SetWorkerURL(kRun, "");
  // Long enough for a loaded machine to answer a poll or two before it ends.
  auto s = Make({.ConnectionTimeout = 2s});
  auto st = s->Start(base::Background());
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().text(),
              ::testing::StartsWith("failed to get worker URL: timeout waiting for worker URL: "));
  EXPECT_THAT(st.error().text(), HasSubstr("deadline exceeded"));
  EXPECT_THAT(Logs(), Contains("Waiting for device to initialize..."));
  EXPECT_EQ(s->State(), "error");
  // The run is known, so the stop releases it.
  (void)s->Stop();
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kCancel), 1u);
}

TEST_F(SessionTest, LogsAndConnectionEventsReachTheLogCallback) {
  auto s = Make();
  ASSERT_TRUE(s->Start(base::Background()).ok());
  // Waits for the socket first, so that the worker has a connection to send its log messages on.
  ASSERT_TRUE(Logged("Connection: connected"));
  worker_.SendLog("building");
  worker_.SendLog({{"n", 1}});
  // Payloads are logged as JSON text: a string keeps its quotes, and an object is written without
  // spaces.
  ASSERT_TRUE(Logged("\"building\""));
  ASSERT_TRUE(Logged("{\"n\":1}"));
  (void)s->Stop();
}

TEST_F(SessionTest, ADroppedSocketReconnectsAndTheSessionGoesOn) {
  auto s = Make();
  ASSERT_TRUE(s->Start(base::Background()).ok());
  ASSERT_TRUE(s->ExecuteStep(base::Background(), "instruction", "one").ok());
  // Set before the drop so that the new connection does not report the device as initialized by
  // itself. Otherwise the check for a device that is not ready could fail.
  worker_.SetReportsInitialized(false);
  worker_.DropAll();
  ASSERT_TRUE(Logged("Reconnected. Waiting for device to be ready..."));
  ASSERT_TRUE(worker_.WaitForConnections(2));
  EXPECT_FALSE(s->IsDeviceReady());
  EXPECT_THAT(States(), Contains("reconnecting"));
  // The session returns to "ready" while the device is still pending; SendInitialized then
  // supplies the missing signal.
  ASSERT_TRUE(Eventually([&] { return s->State() == "ready"; }));
  worker_.SendInitialized();
  ASSERT_TRUE(Eventually([&] { return s->IsDeviceReady(); }));
  auto two = s->ExecuteStep(base::Background(), "instruction", "two");
  ASSERT_TRUE(two.ok()) << two.error().text();
  // Recorded steps survive the reconnect, so numbering goes on from 1 instead of starting again.
  EXPECT_EQ(two->Index, 1);
  EXPECT_EQ(s->Steps().size(), 2u);
  (void)s->Stop();
}

TEST_F(SessionTest, FiveRefusedReconnectsEndTheSession) {
  auto s = Make();
  ASSERT_TRUE(s->Start(base::Background()).ok());
  ASSERT_TRUE(worker_.WaitForConnections(1));
  // The refusals are armed before the drop, or the first reconnect could succeed. Five matches the
  // session's limit of attempts.
  worker_.RefuseNext(5);
  worker_.DropAll();
  ASSERT_TRUE(Logged("Failed to reconnect after maximum attempts"));
  ASSERT_TRUE(Eventually([&] { return s->State() == "error"; }));
  auto logs = Logs();
  for (int n = 1; n <= 5; ++n) {
    std::string prefix = "Reconnect attempt " + std::to_string(n) + "/5 failed: ";
    // Matches the start of the line only, since the reason after the colon can vary.
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [&](const std::string& l) {
      return l.rfind(prefix, 0) == 0;
    })) << prefix;
  }
  auto r = s->ExecuteStep(base::Background(), "instruction", "x");
  EXPECT_EQ(r.error().text(), "session not ready (state: error)");
  // Refused attempts are not counted as connections, so the count stays at the first one.
  EXPECT_EQ(worker_.connections(), 1u);
  (void)s->Stop();
}

// A refused cancel shows up twice, as the returned error and as a logged warning, yet the session
// still reaches "stopped".
TEST_F(SessionTest, AFailedReleaseIsReturnedWithTheSessionID) {
  devices_.SetCancel(kRun, FakeDevices::Refused("device is busy"));
  auto s = Make();
  ASSERT_TRUE(s->Start(base::Background()).ok());
  auto st = s->Stop();
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().text(),
              HasSubstr("failed to release the device of session " + s->SessionID()));
  auto logs = Logs();
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& l) {
    return l.rfind("Warning: error cancelling device: ", 0) == 0;
  }));
  EXPECT_EQ(s->State(), "stopped");
}

}  // namespace
}  // namespace tamso::interactive
