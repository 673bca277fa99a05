// Stopping sessions against the stand-in: confirmed, pending and refused
// stops, the batch, bare records, and idle expiry of owned sessions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "api/api_env.h"
#include "api/client.h"
#include "base/clock.h"
#include "beforesession/values_file.h"
#include "device/device_test_util.h"
#include "device/session_manager.h"
#include "support/fake_devices.h"
#include "support/fake_service.h"
#include "support/wait_for.h"

namespace tamso::device {
namespace {

using base::Status;
using harness::FakeDevices;
using harness::FakeService;
using harness::Reply;
using harness::TempDir;
using nlohmann::json;
using ::testing::HasSubstr;
using testing::MakeSession;
using testing::ReadStore;
using testing::StoredSession;
using testing::WriteStore;

class SessionStopTest : public ::testing::Test {
 protected:
  SessionStopTest() : devices_(svc_), client_(svc_.url(), "k") {}

  // Registers owned sessions run-<id> for each id.
  void Register(DeviceSessionManager& m, std::initializer_list<const char*> ids,
                std::chrono::seconds idle = std::chrono::seconds(900)) {
    for (const char* id : ids) {
      ASSERT_TRUE(m.registerStartedSession(MakeSession(id, std::string("run-") + id, idle)).ok());
    }
  }
  size_t Cancels(const std::string& run) {
    size_t n = 0;
    for (const auto& r : svc_.Requests("POST", FakeDevices::kCancel))
      n += r.Param("run") == run;
    return n;
  }

  api::testing::CleanEnv env_;
  FakeService svc_;
  FakeDevices devices_;
  api::Client client_;
  TempDir dir_;
  base::Context ctx_;
};

// While the service takes its time over a stop, the other session calls
// answer: one session, all of them, the owned ones, and the idle expiry.
TEST_F(SessionStopTest, AStopWaitingForTheServiceBlocksNoOtherCall) {
  struct Case {
    const char* name;
    std::function<bool(DeviceSessionManager&, const base::Context&)> stop;
    size_t left;  // sessions after the stop
  };
  const std::vector<Case> cases = {
      {"one",
       [](DeviceSessionManager& m, const base::Context& c) { return m.StopSession(c, 0).ok(); }, 1},
      {"all",
       [](DeviceSessionManager& m, const base::Context& c) {
         return m.StopAllSessions(c, StopScope::kEverySession).Status.ok();
       },
       0},
      {"owned",
       [](DeviceSessionManager& m, const base::Context& c) { return m.StopOwnedSessions(c).ok(); },
       0},
      {"resolved",
       [](DeviceSessionManager& m, const base::Context& c) {
         auto session = m.GetSession(0);
         return session && m.StopResolvedSession(c, &*session).ok();
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    FakeDevices devices(svc);
    api::Client client(svc.url(), "k");
    TempDir dir;
    DeviceSessionManager m(testing::ServicesOf(client), dir.path());
    Register(m, {"s0", "s1"});
    devices.SetCancel("run-s0", FakeDevices::Confirmed().WithDelay(std::chrono::seconds(3)));
    auto stopped = std::async(std::launch::async, [&] { return c.stop(m, ctx_); });
    ASSERT_TRUE(svc.WaitForCount("POST", FakeDevices::kCancel, 1));
    auto others = std::async(std::launch::async, [&] {
      return m.SessionCount() == 2 && m.ResolveSession(1).ok() && m.SetActive(1).ok();
    });
    // Well inside the cancel's delay.
    ASSERT_EQ(others.wait_for(std::chrono::milliseconds(2500)), std::future_status::ready)
        << "a session call waited for the stop";
    EXPECT_TRUE(others.get());
    ASSERT_TRUE(stopped.get());
    EXPECT_FALSE(m.GetSession(0));
    EXPECT_EQ(m.SessionCount(), c.left);
    EXPECT_EQ(ReadStore(dir)["sessions"].size(), c.left);
    if (c.left == 1) EXPECT_EQ(m.ActiveIndex(), 1);
  }
}

TEST_F(SessionStopTest, AConfirmedStopRemovesTheSessionAndPicksTheLowestActive) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  Register(m, {"s0", "s1", "s2", "s3", "s4"});
  ASSERT_TRUE(m.StopSession(ctx_, 2).ok());
  ASSERT_TRUE(m.StopSession(ctx_, 3).ok());
  ASSERT_TRUE(m.SetActive(1).ok());
  ASSERT_TRUE(beforesession::SaveSessionValues(dir_.path(), "s1", {{"TOKEN", "x"}}).ok());

  ASSERT_TRUE(m.StopSession(ctx_, 1).ok());
  EXPECT_EQ(Cancels("run-s1"), 1u);
  EXPECT_EQ(m.ActiveIndex(), 0);
  EXPECT_FALSE(m.GetSession(1));
  EXPECT_FALSE(m.HasIdleTimer(1));
  json stored = ReadStore(dir_);
  EXPECT_EQ(stored["sessions"].size(), 2u);
  EXPECT_EQ(stored["active"], 0);
  // Its before-session values went with it.
  EXPECT_FALSE(dir_.Exists(".tamso/before-session-values.json"));

  EXPECT_EQ(m.StopSession(ctx_, 9).error().text(), "no session at index 9");
}

TEST_F(SessionStopTest, ARefusedOrPendingStopKeepsTheSession) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  Register(m, {"s0", "s1"});
  devices_.SetCancel("run-s0", FakeDevices::Refused("device is busy"));
  Status refused = m.StopSession(ctx_, 0);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "backend cancel failed: device stop request was rejected: device is busy");
  EXPECT_TRUE(m.GetSession(0));
  EXPECT_TRUE(m.HasIdleTimer(0));  // armed again
  EXPECT_EQ(ReadStore(dir_)["sessions"].size(), 2u);

  devices_.SetCancel("run-s1", FakeDevices::Pending());
  Status pending = m.StopSession(ctx_, 1);
  ASSERT_FALSE(pending.ok());
  EXPECT_THAT(pending.error().text(),
              HasSubstr("backend cancel failed: device stop request accepted; session cleanup is "
                        "not yet confirmed"));
  EXPECT_TRUE(m.GetSession(1));
}

TEST_F(SessionStopTest, StopAllReportsEachSession) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  Register(m, {"s0", "s1", "s2"});
  devices_.SetCancel("run-s1", FakeDevices::Pending(/*settled=*/true, /*released=*/false));
  StopAllOutcome out = m.StopAllSessions(ctx_, StopScope::kEverySession);
  EXPECT_TRUE(out.Status.ok());
  ASSERT_EQ(out.Batch.Results.size(), 3u);
  EXPECT_EQ(EncodeStopResult(out.Batch.Results[1]),
            R"({"session_index":1,"session_id":"s1","workflow_run_id":"run-s1",)"
            R"("request_accepted":true,"session_settled":true,"device_released":false})");
  EXPECT_TRUE(out.Batch.RequestAccepted);
  EXPECT_TRUE(out.Batch.SessionSettled);
  EXPECT_FALSE(out.Batch.DeviceReleased);
  EXPECT_EQ(m.SessionCount(), 1u);
  EXPECT_TRUE(m.GetSession(1));
  EXPECT_EQ(ReadStore(dir_)["active"], 1);

  // Two refusals: two results carry their text, the error joins them.
  devices_.SetCancel("run-s1", FakeDevices::Refused("one"));
  Register(m, {"s5"});
  devices_.SetCancel("run-s5", FakeDevices::Refused("two"));
  out = m.StopAllSessions(ctx_, StopScope::kEverySession);
  ASSERT_FALSE(out.Status.ok());
  EXPECT_EQ(out.Status.error().text(),
            "backend cancel failed: device stop request was rejected: one\n"
            "backend cancel failed: device stop request was rejected: two");
  EXPECT_FALSE(out.Batch.RequestAccepted);
  EXPECT_EQ(out.Batch.Results[0].Error,
            "backend cancel failed: device stop request was rejected: one");

  // Everything stopped: an empty store that hands out index 0 again.
  devices_.SetCancel("run-s1", FakeDevices::Confirmed());
  devices_.SetCancel("run-s5", FakeDevices::Confirmed());
  out = m.StopAllSessions(ctx_, StopScope::kEverySession);
  EXPECT_TRUE(out.Status.ok());
  json stored = ReadStore(dir_);
  EXPECT_EQ(stored["sessions"], json::array());
  EXPECT_EQ(stored["next_index"], 0);
  EXPECT_EQ(stored["active"], -1);
  Register(m, {"s9"});
  EXPECT_TRUE(m.GetSession(0));

  // On an empty table: no results, all flags true.
  DeviceSessionManager empty(testing::ServicesOf(client_), "");
  out = empty.StopAllSessions(ctx_, StopScope::kEverySession);
  EXPECT_TRUE(out.Status.ok());
  EXPECT_EQ(
      EncodeStopBatchResult(out.Batch),
      R"({"request_accepted":true,"session_settled":true,"device_released":true,"results":[]})");
}

TEST_F(SessionStopTest, StopOfTheProjectsSessionsLeavesAdoptedOnesRunning) {
  json adopted = StoredSession(1, "a1", "run-a1");
  adopted["adopted"] = true;
  WriteStore(dir_, {{"active", 0},
                    {"next_index", 2},
                    {"sessions", {StoredSession(0, "s0", "run-s0"), adopted}}});
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  ASSERT_TRUE(m.LoadPersistedSession().ok());
  StopAllOutcome out = m.StopAllSessions(ctx_, StopScope::kProjectSessions);
  EXPECT_TRUE(out.Status.ok());
  ASSERT_EQ(out.Batch.Results.size(), 1u);
  EXPECT_EQ(out.Batch.Results[0].SessionID, "s0");
  ASSERT_EQ(out.LeftRunning.size(), 1u);
  EXPECT_EQ(out.LeftRunning[0].SessionID, "a1");
  std::vector<harness::RecordedRequest> cancels = svc_.Requests("POST", FakeDevices::kCancel);
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].Param("run"), "run-s0");
  // The adopted session stays in the table and the store, marked.
  EXPECT_TRUE(m.GetSession(1));
  json stored = ReadStore(dir_);
  ASSERT_EQ(stored["sessions"].size(), 1u);
  EXPECT_EQ(stored["sessions"][0]["adopted"], true);

  // The command line's stop of all takes it too.
  out = m.StopAllSessions(ctx_, StopScope::kEverySession);
  EXPECT_TRUE(out.Status.ok());
  EXPECT_TRUE(out.LeftRunning.empty());
  EXPECT_EQ(m.SessionCount(), 0u);
}

TEST_F(SessionStopTest, ABareRecordIsStoppedBySessionID) {
  WriteStore(dir_,
             {{"active", 0}, {"next_index", 1}, {"sessions", {StoredSession(0, "s0", "r0")}}});
  std::string before = dir_.Read(".tamso/device-sessions.json");
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  DeviceSession bare;
  bare.Index = -1;
  bare.SessionID = "bare-1";
  ASSERT_TRUE(m.StopResolvedSession(ctx_, &bare).ok());
  auto stops = svc_.Requests("POST", FakeDevices::kSessionStop);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].Param("id"), "bare-1");
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kCancel), 0u);
  EXPECT_EQ(dir_.Read(".tamso/device-sessions.json"), before);

  EXPECT_EQ(m.StopResolvedSession(ctx_, nullptr).error().text(), "no session resolved to stop");
  DeviceSessionManager offline(nullptr, "");
  EXPECT_EQ(offline.StopResolvedSession(ctx_, &bare).error().text(), "no API client configured");
}

TEST_F(SessionStopTest, StopOwnedLeavesForeignSessions) {
  WriteStore(dir_,
             {{"active", 0}, {"next_index", 1}, {"sessions", {StoredSession(0, "f0", "rf0")}}});
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  Register(m, {"s1"});
  ASSERT_TRUE(m.StopOwnedSessions(ctx_).ok());
  EXPECT_EQ(Cancels("run-s1"), 1u);
  EXPECT_EQ(Cancels("rf0"), 0u);
  EXPECT_EQ(ReadStore(dir_)["sessions"].size(), 1u);
}

TEST_F(SessionStopTest, TheOwnedSessionsCancelsGoOutTogether) {
  // Each cancel is answered only once all three are in flight (or after the
  // deadline, which the check then sees).
  std::mutex mu;
  std::condition_variable cv;
  int in_flight = 0;
  svc_.On("POST", FakeDevices::kCancel, [&](const harness::RecordedRequest&) {
    std::unique_lock lock(mu);
    ++in_flight;
    cv.notify_all();
    bool together = cv.wait_for(lock, harness::WaitDeadline(), [&] { return in_flight >= 3; });
    return together ? FakeDevices::Confirmed() : FakeDevices::Refused("sent one by one");
  });
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  Register(m, {"s1", "s2", "s3"});
  Status stopped = m.StopOwnedSessions(ctx_);
  EXPECT_TRUE(stopped.ok()) << stopped.error().text();
  EXPECT_EQ(m.SessionCount(), 0u);
  EXPECT_EQ(ReadStore(dir_)["sessions"], json::array());
}

TEST_F(SessionStopTest, ASessionStartedAfterTheShutdownBeganIsNotKept) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  Register(m, {"s1"});
  m.StopAcceptingSessions();
  auto late = m.registerStartedSession(MakeSession("s2", "run-s2"));
  ASSERT_FALSE(late.ok());
  ASSERT_EQ(m.SessionCount(), 1u);
  EXPECT_EQ(m.ListSessions()[0].SessionID, "s1");
  EXPECT_EQ(ReadStore(dir_)["sessions"].size(), 1u);
}

TEST_F(SessionStopTest, AnIdleOwnedSessionIsStoppedAndAForeignOneIsNot) {
  // The foreign session is owned by no one here.
  WriteStore(dir_,
             {{"active", 0}, {"next_index", 1}, {"sessions", {StoredSession(0, "f0", "rf0")}}});
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  ASSERT_TRUE(m.LoadPersistedSession().ok());
  Register(m, {"s1"}, std::chrono::seconds(1));
  EXPECT_TRUE(m.HasIdleTimer(1));
  EXPECT_FALSE(m.HasIdleTimer(0));
  auto cancel = svc_.WaitForRequest("POST", FakeDevices::kCancel);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->Param("run"), "run-s1");
  EXPECT_TRUE(harness::WaitFor([&] { return !m.GetSession(1); }, "session 1 to go"));
  EXPECT_TRUE(m.GetSession(0));
  json stored = ReadStore(dir_);
  ASSERT_EQ(stored["sessions"].size(), 1u);
  EXPECT_EQ(stored["sessions"][0]["session_id"], "f0");
}

// A fake clock that counts the sleeps begun, so that a test knows when a
// timer was armed again.
class CountingClock : public base::Clock {
 public:
  base::SteadyTime Steady() const override { return fake_.Steady(); }
  base::Time Now() const override { return fake_.Now(); }
  base::Status Sleep(const base::Context& ctx, base::Duration d) override {
    ++begun_;
    ++inside_;
    base::Status slept = fake_.Sleep(ctx, d);
    --inside_;
    return slept;
  }
  void Advance(base::Duration d) { fake_.Advance(d); }
  // Waits until n sleeps have begun and at least `asleep` sleep. Every sleep
  // begun must have its deadline set first: one that is armed after an
  // Advance would wake that much later, and a cancelled one that has not
  // left yet must not stand in for it.
  void WaitForSleeps(int n, int asleep = 1) {
    ASSERT_TRUE(harness::WaitFor([&] { return begun_ >= n; }, std::to_string(n) + " sleeps"));
    ASSERT_TRUE(harness::WaitFor(
        [&] {
          int inside = inside_;
          return inside >= asleep && fake_.Sleepers() == inside;
        },
        std::to_string(asleep) + " sleepers"));
  }

 private:
  base::FakeClock fake_;
  std::atomic<int> begun_{0};
  std::atomic<int> inside_{0};
};

// A clock whose wall time jumps (the system's time set) while its steady
// time goes on.
class JumpingClock : public base::FakeClock {
 public:
  base::Time Now() const override {
    return base::FakeClock::Now().Add(base::Duration{jump_.load()});
  }
  void Jump(base::Duration d) { jump_ += d.count(); }

 private:
  std::atomic<base::Duration::rep> jump_{0};
};

// How long a session has been idle comes from the steady clock since the
// manager last saw it active: a jump of the wall clock moves it nowhere, and
// a last activity ahead of the local clock is never a negative idle time.
TEST_F(SessionStopTest, IdleTimeFollowsTheSteadyClockAndIsNeverNegative) {
  JumpingClock clock;
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock);
  DeviceSession s = MakeSession("s0", "run-s0", std::chrono::seconds(900));
  ASSERT_TRUE(m.registerStartedSession(s).ok());
  ASSERT_TRUE(m.ResetIdleTimer(0).ok());
  clock.Advance(std::chrono::seconds(8));
  clock.Jump(std::chrono::hours(2));
  std::optional<DeviceSession> seen = m.GetSession(0);
  ASSERT_TRUE(seen);
  EXPECT_EQ(m.IdleFor(*seen), std::chrono::seconds(8));

  // The service's record of a later activity, ahead of this clock.
  DeviceSession ahead = *seen;
  ahead.LastActivity = clock.Now().Add(std::chrono::minutes(30));
  EXPECT_EQ(m.IdleFor(ahead), base::Duration{0});
}

class IdleExpiryTest : public SessionStopTest {
 protected:
  CountingClock clock_;
};

TEST_F(IdleExpiryTest, AnotherProcessesActionDefersTheExpiry) {
  DeviceSessionManager owner(testing::ServicesOf(client_), dir_.path(), clock_);
  DeviceSession s = MakeSession("s0", "run-s0", std::chrono::seconds(10));
  s.LastActivity = clock_.Now();
  ASSERT_TRUE(owner.registerStartedSession(s).ok());
  clock_.WaitForSleeps(1);

  // Five seconds later another process acts on the device.
  clock_.Advance(std::chrono::seconds(5));
  {
    DeviceSessionManager other(testing::ServicesOf(client_), dir_.path(), clock_);
    ASSERT_TRUE(other.LoadPersistedSession().ok());
    ASSERT_TRUE(other.ResetIdleTimer(0).ok());
  }
  // The owner's timer fires, finds the later activity and waits again.
  clock_.Advance(std::chrono::seconds(5));
  clock_.WaitForSleeps(2);
  EXPECT_EQ(Cancels("run-s0"), 0u);
  EXPECT_TRUE(owner.GetSession(0));
  EXPECT_TRUE(owner.HasIdleTimer(0));

  clock_.Advance(std::chrono::seconds(5));
  ASSERT_TRUE(svc_.WaitForRequest("POST", FakeDevices::kCancel));
  EXPECT_TRUE(harness::WaitFor([&] { return !owner.GetSession(0); }, "session 0 to go"));
  EXPECT_EQ(ReadStore(dir_)["sessions"], json::array());
}

// An idle session whose stop waits on the service blocks no other call.
TEST_F(IdleExpiryTest, AnExpiryWaitingForTheServiceBlocksNoOtherCall) {
  devices_.SetCancel("run-s0", FakeDevices::Confirmed().WithDelay(std::chrono::seconds(3)));
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  ASSERT_TRUE(m.registerStartedSession(MakeSession("s0", "run-s0", std::chrono::seconds(10))).ok());
  clock_.WaitForSleeps(1);
  Register(m, {"s1"});
  clock_.Advance(std::chrono::seconds(11));
  ASSERT_TRUE(svc_.WaitForCount("POST", FakeDevices::kCancel, 1));
  auto others = std::async(std::launch::async, [&] {
    return m.SessionCount() == 2 && m.ResolveSession(1).ok() && m.SetActive(1).ok();
  });
  ASSERT_EQ(others.wait_for(std::chrono::milliseconds(2500)), std::future_status::ready)
      << "a session call waited for the idle stop";
  EXPECT_TRUE(others.get());
  EXPECT_TRUE(harness::WaitFor([&] { return !m.GetSession(0); }, "session 0 to go"));
  EXPECT_EQ(m.SessionCount(), 1u);
}

TEST_F(IdleExpiryTest, AFailedExpiryTriesAgainAfterAnotherPeriod) {
  devices_.SetCancel("run-s0", FakeDevices::Refused());
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  ASSERT_TRUE(m.registerStartedSession(MakeSession("s0", "run-s0", std::chrono::seconds(10))).ok());
  clock_.WaitForSleeps(1);
  // MakeSession dates the last activity at the clock's start.
  clock_.Advance(std::chrono::seconds(10));
  ASSERT_TRUE(svc_.WaitForRequest("POST", FakeDevices::kCancel));
  clock_.WaitForSleeps(2);
  EXPECT_TRUE(m.GetSession(0));
  devices_.SetCancel("run-s0", FakeDevices::Confirmed());
  clock_.Advance(std::chrono::seconds(10));
  EXPECT_TRUE(harness::WaitFor([&] { return !m.GetSession(0); }, "session 0 to go"));
  EXPECT_EQ(Cancels("run-s0"), 2u);
}

TEST_F(IdleExpiryTest, StoppedTimersStayOff) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  ASSERT_TRUE(m.registerStartedSession(MakeSession("s0", "run-s0", std::chrono::seconds(10))).ok());
  EXPECT_TRUE(m.HasIdleTimer(0));
  m.StopIdleTimer(0);
  ASSERT_TRUE(m.ResetIdleTimer(0).ok());
  EXPECT_FALSE(m.HasIdleTimer(0));

  // No timer for a time-out of 0 or less, nor for an unknown index.
  ASSERT_TRUE(m.registerStartedSession(MakeSession("s1", "run-s1", std::chrono::seconds(0))).ok());
  EXPECT_FALSE(m.HasIdleTimer(1));
  std::string before = dir_.Read(".tamso/device-sessions.json");
  ASSERT_TRUE(m.ResetIdleTimer(42).ok());
  EXPECT_EQ(dir_.Read(".tamso/device-sessions.json"), before);
}

TEST_F(IdleExpiryTest, ARekeyedSessionKeepsItsTimerUnderTheNewIndex) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  ASSERT_TRUE(m.registerStartedSession(MakeSession("s0", "run-s0", std::chrono::seconds(10))).ok());
  // Another process rewrote the store: s0 now sits at index 3 and a foreign
  // session holds index 0.
  WriteStore(dir_,
             {{"active", 3},
              {"next_index", 4},
              {"sessions", {StoredSession(0, "f0", "rf0"), StoredSession(3, "s0", "run-s0")}}});
  ASSERT_TRUE(m.ResetIdleTimer(0).ok());
  EXPECT_TRUE(m.IsOwned(3));
  EXPECT_FALSE(m.IsOwned(0));
  EXPECT_TRUE(m.HasIdleTimer(3));
  EXPECT_FALSE(m.HasIdleTimer(0));
  clock_.WaitForSleeps(3);
  clock_.Advance(std::chrono::seconds(10));
  auto cancel = svc_.WaitForRequest("POST", FakeDevices::kCancel);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->Param("run"), "run-s0");
  for (int i = 0; i < 200 && m.GetSession(3); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(m.GetSession(0));
  EXPECT_EQ(Cancels("rf0"), 0u);
}

}  // namespace
}  // namespace tamso::device
