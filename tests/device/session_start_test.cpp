// Provisioning against the stand-in: a start that registers its session,
// and the failures after the service accepted the start, which cancel it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "api/api_env.h"
#include "api/client.h"
#include "device/device_test_util.h"
#include "device/session_manager.h"
#include "device/start_session.h"
#include "support/fake_devices.h"
#include "support/fake_service.h"
#include "support/recording_sink.h"
#include "support/wait_for.h"

namespace tamso::device {
namespace {

using harness::FakeDevices;
using harness::FakeService;
using harness::Reply;
using harness::TempDir;
using nlohmann::json;
using ::testing::HasSubstr;
using testing::ReadStore;

// Starts device sessions against a fake service and checks what the manager registers, stores,
// reports and cancels. A start is validated, sent to the service, waits for a worker address and
// the device's health, and is then registered and written to the project's store. Once the service
// has accepted a start, a failure must cancel the device it named; before that there is nothing to
// cancel. Two tests run the start on another thread and hold it at a known point, by withholding
// the worker address or the service's answer, so that they can act while it waits.
constexpr const char* kRun1 = "00000000-0000-4000-8000-000000000001";
// The fake numbers what it starts: a second start on the same service gets run and session ids
// that end in 2, which the registration test relies on.
constexpr const char* kSession1 = "11111111-0000-4000-8000-000000000001";

// The members are built in the order of their declaration, and devices_ and client_ need svc_, so
// svc_ has to stay declared before them.
class SessionStartTest : public ::testing::Test {
 protected:
  SessionStartTest()
      : env_(std::map<std::string, std::string>{{"TAMSO_APP_URL", "https://app.example"}}),
        devices_(svc_),
        client_(svc_.url(), "k") {
    // Cleared so that a value in the environment of the test run cannot add launch variables to
    // the starts.
    unsetenv("TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS");
  }
  ~SessionStartTest() override { unsetenv("TAMSO_APP_URL"); }

  // Counts since the service was created, so a test with several starts has to expect a running
  // total.
  size_t Cancels() { return svc_.Count("POST", FakeDevices::kCancel); }

  api::testing::CleanEnv env_;
  FakeService svc_;
  FakeDevices devices_;
  api::Client client_;
  TempDir dir_;
  base::Context ctx_;
};

// A start waits for its device (up to 35 minutes) without holding the
// manager's lock: the other session calls answer meanwhile.
TEST_F(SessionStartTest, AStartWaitingForItsDeviceBlocksNoOtherCall) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  auto [ctx, cancel] = base::WithCancel(ctx_);
  // The context comes from a structured binding, which C++17 does not let a lambda capture by
  // name, so it is copied into start_ctx.
  auto started = std::async(std::launch::async, [&, start_ctx = ctx] {
    StartSessionOptions opts;
    opts.Platform = "android";
    return m.StartSession(start_ctx, opts);
  });
  // The worker is not ready yet: the start keeps asking for it.
  ASSERT_TRUE(svc_.WaitForCount("GET", FakeDevices::kWorker, 1));
  // The calls run on a thread of their own, so that a blocked one shows up as a timeout here and
  // does not hang the test.
  auto others = std::async(std::launch::async, [&] {
    bool unknown_refused = !m.SetActive(5).ok();
    return m.SessionCount() == 0 && m.ListSessions().empty() && !m.ResolveSession(-1).ok() &&
           unknown_refused;
  });
  // Recorded before the worker address is given out. The other way round, the start could finish
  // and release a lock that the calls were stuck on, and they would seem to have answered.
  bool answered = others.wait_for(harness::WaitDeadline()) == std::future_status::ready;
  devices_.SetWorkerURL(kRun1, std::string("wss://worker.example/ws/") + kRun1);
  // Ends the start if the calls are stuck. A future from std::async waits for its thread when
  // destroyed, so leaving them blocked would hang the test in place of failing it.
  if (!answered) cancel();
  EXPECT_TRUE(answered) << "a session call waited for the start";
  if (answered) EXPECT_TRUE(others.get());
  auto result = started.get();
  cancel();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->Index, 0);
  EXPECT_EQ(m.SessionCount(), 1u);
  EXPECT_EQ(m.ActiveIndex(), 0);
}

TEST_F(SessionStartTest, AStartRegistersAndStoresTheSession) {
  devices_.SetWorkerURL(kRun1, std::string("wss://worker.example/ws/") + kRun1);
  devices_.SetHealth(kRun1, Reply::Json({{"status", "ok"},
                                         {"device_connected", true},
                                         {"screen_width", 1080},
                                         {"screen_height", 1920}}));
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  StartSessionOptions opts;
  // The platform is trimmed and put in small letters, so " IOS " is sent and stored as "ios". The
  // orientation below is trimmed as well.
  opts.Platform = " IOS ";
  opts.AppURL = "https://cdn.example/app.ipa";
  opts.InitialOrientation = " landscape ";
  auto started = m.StartSession(ctx_, opts);
  ASSERT_TRUE(started.ok()) << started.error().text();
  EXPECT_EQ(started->Index, 0);
  const DeviceSession& s = started->Session;
  EXPECT_EQ(s.SessionID, kSession1);
  EXPECT_EQ(s.WorkflowRunID, kRun1);
  EXPECT_EQ(s.TraceID, "trace-1");
  // Derived from the worker's socket address: wss becomes https and the path from /ws/ on is
  // dropped.
  EXPECT_EQ(s.WorkerBaseURL, "https://worker.example");
  EXPECT_EQ(s.ViewerURL, std::string("https://app.example/sessions/") + kSession1);
  EXPECT_EQ(s.Platform, "ios");
  EXPECT_EQ(s.ScreenWidth, 1080);
  // No timeout was set in the options, so the default of 900 seconds applies, and the same number
  // is sent to the service.
  EXPECT_EQ(s.IdleTimeout, std::chrono::seconds(900));
  EXPECT_TRUE(m.IsOwned(0));
  EXPECT_TRUE(m.HasIdleTimer(0));
  EXPECT_EQ(m.ActiveIndex(), 0);

  json sent = svc_.Requests("POST", FakeDevices::kStart).at(0).Json();
  EXPECT_EQ(sent["platform"], "ios");
  EXPECT_EQ(sent["idle_timeout_seconds"], 900);
  EXPECT_EQ(sent["is_simulation"], true);
  EXPECT_EQ(sent["app_url"], "https://cdn.example/app.ipa");
  EXPECT_EQ(sent["run_config"]["execution_mode"]["initial_orientation"], "landscape");
  // Read from disk, so this shows that the session was written and not just held in memory.
  json stored = ReadStore(dir_);
  EXPECT_EQ(stored["sessions"][0]["session_id"], kSession1);
  EXPECT_EQ(stored["sessions"][0]["screen_height"], 1920);
  EXPECT_EQ(Cancels(), 0u);
}

TEST_F(SessionStartTest, FailuresBeforeTheServiceAcceptedCancelNothing) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  StartSessionOptions opts;
  opts.Platform = "iPhone";
  EXPECT_EQ(m.StartSession(ctx_, opts).error().text(), "platform must be 'ios' or 'android'");
  opts.Platform = "android";
  // Unlike the platform, the orientation is not changed to small letters: "Portrait" is refused.
  opts.InitialOrientation = "Portrait";
  EXPECT_EQ(m.StartSession(ctx_, opts).error().text(),
            "initial orientation must be 'portrait' or 'landscape'");
  // Made valid again, so that the next start passes the local checks and reaches the service.
  opts.InitialOrientation = "";
  devices_.SetStart(Reply::Json(
      {{"platform", "android"}, {"status", "failed"}, {"error", "concurrency limit reached"}}));
  // The service did answer, but with status "failed" and no workflow run, so there is no device to
  // cancel.
  EXPECT_THAT(m.StartSession(ctx_, opts).error().text(),
              ::testing::StartsWith("failed to start device: concurrency limit reached"));
  EXPECT_EQ(Cancels(), 0u);
  EXPECT_EQ(m.SessionCount(), 0u);
}

TEST_F(SessionStartTest, AWorkerThatEndedCancelsTheDeviceAndNamesTheNormalisedStatus) {
  struct Case {
    const char* sent;
    const char* shown;
  };
  // The status is trimmed and put in small letters before it is compared and shown. " FAILED"
  // therefore ends the start at once and does not count as a worker that is still on its way.
  const Case cases[] = {
      {"stopped", "stopped"},
      {"Stopped ", "stopped"},
      {" FAILED", "failed"},
      {"Cancelled\t", "cancelled"},
  };
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  StartSessionOptions opts;
  opts.Platform = "android";
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    svc_.On("GET", FakeDevices::kWorker, Reply::Json({{"status", c.sent}}));
    auto started = m.StartSession(ctx_, opts);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().text(),
              std::string("device started but worker not ready: worker connection status is ") +
                  c.shown + ". Try again or call device_doctor() to diagnose");
    // The count grows over the cases, from 1 to 4, because the service's log is not cleared
    // between them: one cancel for each start.
    ASSERT_EQ(Cancels(), ++n);
    EXPECT_EQ(m.SessionCount(), 0u);
  }
  EXPECT_EQ(svc_.Requests("POST", FakeDevices::kCancel)[0].Param("run"), kRun1);
}

TEST_F(SessionStartTest, ARegistrationFailureCancelsAndNamesARunningDevice) {
  // With a worker address the start gets past its wait, so the failure comes from the registration
  // alone.
  devices_.SetWorkerURL(kRun1, "wss://worker.example/ws/x");
  ASSERT_EQ(::mkdir(dir_.Path(".tamso").c_str(), 0700), 0);
  // A folder in the place of the store file makes the registration fail, as it can be neither read
  // nor replaced like a file.
  ASSERT_EQ(::mkdir(dir_.Path(".tamso/device-sessions.json").c_str(), 0700), 0);
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  StartSessionOptions opts;
  opts.Platform = "android";
  auto started = m.StartSession(ctx_, opts);
  ASSERT_FALSE(started.ok());
  EXPECT_THAT(started.error().text(),
              ::testing::StartsWith("device started but session registration failed: "));
  // This cancel succeeded. The message about a device that may still be running belongs to the
  // cases below, where the cancel is refused.
  EXPECT_EQ(Cancels(), 1u);
  EXPECT_EQ(m.SessionCount(), 0u);

  // The cancel fails too: the device may still run, and the error says how to stop it.
  devices_.SetCancel("00000000-0000-4000-8000-000000000002", FakeDevices::Refused("busy"));
  devices_.SetWorkerURL("00000000-0000-4000-8000-000000000002", "wss://worker.example/ws/y");
  started = m.StartSession(ctx_, opts);
  ASSERT_FALSE(started.ok());
  EXPECT_THAT(started.error().text(), HasSubstr("so it may still be running: run 'tamso device "
                                                "stop --session-id "
                                                "11111111-0000-4000-8000-000000000002'"));
  EXPECT_THAT(started.error().text(),
              HasSubstr("workflow run 00000000-0000-4000-8000-000000000002"));

  // Without a session id the service cannot stop it by id: the hint points to
  // the listing, whose index stop cancels by workflow run.
  const std::string run3 = "00000000-0000-4000-8000-000000000003";
  // This fixed answer has no session id, so the run is the one thing left by which the device can
  // be cancelled or named.
  devices_.SetStart(Reply::Json({{"platform", "android"}, {"workflow_run_id", run3}}));
  devices_.SetCancel(run3, FakeDevices::Refused("busy"));
  devices_.SetWorkerURL(run3, "wss://worker.example/ws/z");
  started = m.StartSession(ctx_, opts);
  ASSERT_FALSE(started.ok());
  EXPECT_THAT(started.error().text(),
              HasSubstr("so it may still be running (workflow run " + run3 +
                        "): once 'tamso device list' shows it, stop it with 'tamso device stop -s "
                        "<index>'"));
  EXPECT_THAT(started.error().text(), ::testing::Not(HasSubstr("--session-id")));
}

TEST_F(SessionStartTest, WarningsGoToTheCallersSinkAsTheyArise) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  std::vector<std::string> warnings;
  StartSessionOptions opts;
  opts.Platform = "android";
  // The list is captured by reference and so has to outlive the starts that use these options.
  opts.Warn = [&warnings](const std::string& w) { warnings.push_back(w); };

  // A test-backed start ignores --launch-var, whatever becomes of the start
  // (here the service refuses it).
  devices_.SetStart(Reply::Json(
      {{"platform", "android"}, {"status", "failed"}, {"error", "concurrency limit reached"}}));
  opts.TestID = "22222222-0000-4000-8000-000000000001";
  opts.LaunchVars = {"API_URL"};
  EXPECT_FALSE(m.StartSession(ctx_, opts).ok());
  // Only the first warning is checked: it must have arrived although the start itself failed.
  ASSERT_GE(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "Ignoring --launch-var for test-backed device start; attached test launch vars will be "
            "used");

  // A start whose answer has no session id runs, and says how to find it.
  warnings.clear();
  // Emptied again because the same options serve the second start, which must not repeat the
  // --launch-var warning.
  opts.TestID.clear();
  opts.LaunchVars.clear();
  opts.AppURL = "https://cdn.example/app.apk";
  devices_.SetStart(Reply::Json({{"platform", "android"}, {"workflow_run_id", kRun1}}));
  devices_.SetWorkerURL(kRun1, std::string("wss://worker.example/ws/") + kRun1);
  devices_.SetHealth(kRun1, Reply::Json({{"status", "ok"}, {"device_connected", true}}));
  auto started = m.StartSession(ctx_, opts);
  ASSERT_TRUE(started.ok()) << started.error().text();
  // Comparing the whole list shows that this is the only warning of a start that otherwise
  // succeeds.
  EXPECT_EQ(warnings, std::vector<std::string>{
                          std::string("Device started but its session ID is not available yet, so "
                                      "this session cannot be targeted by ID (workflow run ") +
                          kRun1 + "). Run 'tamso device list --json' to look it up."});
}

// The service holds its answer to the start while the caller ends (or the
// manager stops accepting sessions): within the grace the answer is awaited
// and the device it names cancelled; past the grace the request is given up
// with a warning, as no answer names a device to cancel.
TEST_F(SessionStartTest, AStartEndedBeforeTheAnswerCancelsTheDeviceTheAnswerNames) {
  struct Case {
    const char* name;
    bool endAccepting;  // StopAcceptingSessions
    bool endCaller;     // the caller's context is cancelled
    bool answerInGrace;
  };
  // Both ways of ending a start are covered without an answer in time; the answer within the grace
  // is tried with a caller that ended.
  const Case cases[] = {
      {"caller ended, answered within the grace", false, true, true},
      {"caller ended, no answer within the grace", false, true, false},
      {"sessions no longer accepted, no answer within the grace", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer waits until the gate opens, at the latest when the case ends.
    struct Gate {
      std::mutex mu;
      std::condition_variable cv;
      bool open = false;
      bool arrived = false;  // the start request is held
      void Open() {
        {
          // The flag is set under the lock. Otherwise a waiter that had just seen it false could
          // miss the notification and sleep on.
          std::lock_guard lock(mu);
          open = true;
        }
        cv.notify_all();
      }
    } gate;
    // The service ends first, waiting for the answers it holds, which the
    // gate has let go by then; the devices they read outlive it.
    std::unique_ptr<FakeDevices> held_devices;
    FakeService svc;
    // Declared before the service but filled after it: the devices need the service to be built,
    // yet must be destroyed later than it.
    held_devices = std::make_unique<FakeDevices>(svc);
    FakeDevices& devices = *held_devices;
    // Opens the gate when an assertion leaves the case early, so that the service can finish the
    // answer it holds. Being declared after the service, it is destroyed before it.
    struct OpenOnExit {
      Gate& gate;
      ~OpenOnExit() { gate.Open(); }
    } opener{gate};
    // Runs when the start request comes in: it reports the arrival, then holds the answer until
    // the gate opens. One condition variable serves both signals, so each wait has its own
    // predicate.
    devices.Gate(FakeDevices::kStart, [&gate] {
      std::unique_lock lock(gate.mu);
      gate.arrived = true;
      gate.cv.notify_all();
      gate.cv.wait(lock, [&gate] { return gate.open; });
    });
    api::Client client(svc.url(), "k");
    DeviceSessionManager m(testing::ServicesOf(client), dir_.path());
    harness::RecordingSink out;
    m.SetProgressSink(&out);
    // The long grace keeps a slow machine from running out of it before the answer is released.
    // The short one, 200 ms, is the figure that the warning below must show.
    m.SetStartAnswerGrace(c.answerInGrace ? base::Duration(harness::WaitDeadline())
                                          : std::chrono::milliseconds(200));
    auto [ctx, cancel] = base::WithCancel(ctx_);
    auto started = std::async(std::launch::async, [&m, start_ctx = ctx] {
      StartSessionOptions opts;
      opts.Platform = "android";
      return m.StartSession(start_ctx, opts);
    });
    {
      std::unique_lock lock(gate.mu);
      // The start is ended only after its request has reached the service. Ended earlier, it might
      // not have sent one, and no device would be in question.
      ASSERT_TRUE(
          gate.cv.wait_for(lock, harness::WaitDeadline(), [&gate] { return gate.arrived; }));
    }
    if (c.endAccepting) m.StopAcceptingSessions();
    if (c.endCaller) cancel();
    // The gate is still shut here, so a start that returns did so because its grace ran out and
    // not because an answer came.
    if (!c.answerInGrace) {
      EXPECT_EQ(started.wait_for(harness::WaitDeadline()), std::future_status::ready);
    }
    // In the case with an answer in time, the start is still waiting although its caller has
    // ended. It now gets the answer and learns which run to cancel.
    gate.Open();
    auto result = started.get();
    cancel();
    ASSERT_FALSE(result.ok());
    // The caller sees the same error in all three cases, whether or not a device had to be
    // cancelled.
    EXPECT_EQ(result.error().text(), "failed to start device: context canceled");
    const size_t cancels = c.answerInGrace ? 1 : 0;
    if (cancels > 0) {
      ASSERT_TRUE(svc.WaitForCount("POST", FakeDevices::kCancel, cancels));
      EXPECT_EQ(svc.Requests("POST", FakeDevices::kCancel)[0].Param("run"), kRun1);
    }
    // The exact count covers the cases without an answer too, where no cancel may be sent, and
    // rules out a second one in the other.
    EXPECT_EQ(svc.Count("POST", FakeDevices::kCancel), cancels);
    EXPECT_EQ(svc.Count("GET", FakeDevices::kWorker), 0u) << "nothing waits for an unwanted device";
    EXPECT_EQ(m.SessionCount(), 0u);
    std::vector<std::string> lines = out.lines();
    // find() returning 0 means that the line begins with this text.
    const bool warned = !lines.empty() && lines.back().find(
                                              "warning: The service did not answer "
                                              "the device start within 200ms") == 0;
    // The warning is tied to the missing answer: it must be absent where the answer came in time.
    EXPECT_EQ(warned, !c.answerInGrace) << ::testing::PrintToString(lines);
  }
}

TEST(StartHelpersTest, IdleTimeoutAndWorkerAddress) {
  // Zero means unset and gives the default of 900 seconds, while a negative value is kept as it
  // is.
  EXPECT_EQ(resolveIdleTimeout(base::Duration(0)), std::chrono::seconds(900));
  EXPECT_EQ(resolveIdleTimeout(std::chrono::seconds(-1)), std::chrono::seconds(-1));
  EXPECT_EQ(wsURLToHTTP("wss://w.example/ws/run-1"), "https://w.example");
  // A port is kept, and everything from /ws/ on is cut, including further parts such as /x.
  EXPECT_EQ(wsURLToHTTP("ws://w.example:8080/ws/run-1/x"), "http://w.example:8080");
  // Without a /ws/ part the path stays and just the scheme changes.
  EXPECT_EQ(wsURLToHTTP("wss://w.example/socket"), "https://w.example/socket");
}

}  // namespace
}  // namespace tamso::device
