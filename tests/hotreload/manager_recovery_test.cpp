// The manager's runtime failures: the queue and its de-duplication, the
// health monitor, the one local restart and the one relay recovery.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "base/clock.h"
#include "base/url.h"
#include "hotreload/manager.h"
#include "manager_fixture.h"

namespace tamso::hotreload {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ManagerFixture;
using ::testing::StartsWith;

// Port 0 and an empty provider stand for "not given", so emit can fill them from its defaults.
// Detail has a fixed text because the queue tests that use it do not depend on it.
RuntimeFailure Failure(std::string kind, bool fatal = false, int port = 0,
                       std::string provider = "") {
  RuntimeFailure f;
  f.Kind = std::move(kind);
  f.Fatal = fatal;
  f.Port = port;
  f.Provider = std::move(provider);
  f.Detail = "detail";
  return f;
}

// The first failure gives neither port nor provider and takes both defaults. The second keeps its
// own port 8082, but its provider is a single space, which counts as missing. An empty kind is
// refused, so the queue holds two entries and the third TryRecv finds nothing.
TEST(RuntimeFailureQueueTest, CompletesFailuresWithTheDefaults) {
  runtimeFailureQueue q;
  ASSERT_TRUE(q.emit(Failure("metro_500"), "expo", 8081, "relay-1"));
  ASSERT_TRUE(q.emit(Failure("bundle_slow", false, 8082, " "), "expo", 8081, "relay-1"));
  EXPECT_FALSE(q.emit(Failure(""), "expo", 8081, "relay-1"));
  auto first = q.chan().TryRecv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Provider, "expo");
  EXPECT_EQ(first->Port, 8081);
  EXPECT_EQ(first->RelayID, "relay-1");
  auto second = q.chan().TryRecv();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Port, 8082);
  EXPECT_EQ(second->Provider, "expo");
  EXPECT_FALSE(q.chan().TryRecv());
}

// The fake clock moves time by hand, so the thirty-second window is tested without waiting. Of the
// six emits before the reset one is dropped: one is accepted at 0 s, three at 10 s and one at 31
// s, which gives the five entries counted below.
TEST(RuntimeFailureQueueTest, RepeatsWithinThirtySecondsAreDropped) {
  base::FakeClock clock;
  runtimeFailureQueue q(&clock);
  EXPECT_TRUE(q.emit(Failure("metro_500"), "expo", 8081, ""));
  clock.Advance(10s);
  RuntimeFailure other_detail = Failure("metro_500");
  other_detail.Detail = "another text";
  other_detail.Err = base::Error("boom");
  EXPECT_FALSE(q.emit(other_detail, "expo", 8081, ""));  // detail and error are not in the key
  EXPECT_TRUE(q.emit(Failure("metro_500", true), "expo", 8081, ""));         // fatal differs
  EXPECT_TRUE(q.emit(Failure("metro_500", false, 9000), "expo", 8081, ""));  // port differs
  EXPECT_TRUE(q.emit(Failure("metro_500"), "expo", 8081, "relay-2"));        // relay differs
  // This also shows that a dropped repeat does not renew the window. The repeat at 10 s is only 21
  // s old here, so if the drop had stored a new time, the next emit would still be refused.
  clock.Advance(21s);                                                        // 31 s after the first
  EXPECT_TRUE(q.emit(Failure("metro_500"), "expo", 8081, ""));
  EXPECT_EQ(q.chan().size(), 5u);
  q.reset();
  EXPECT_EQ(q.chan().size(), 0u);
  EXPECT_TRUE(q.emit(Failure("metro_500"), "expo", 8081, ""));  // the keys went too
}

TEST(RuntimeFailureQueueTest, AFullQueueLosesTheNewFailureWithoutBlocking) {
  runtimeFailureQueue q;
  // Each port from 1000 to 1015 gives a different key, so none of the sixteen is dropped as a
  // repeat and the queue fills to its limit.
  for (int i = 0; i < 16; ++i)
    EXPECT_TRUE(q.emit(Failure("metro_500", false, 1000 + i), "expo", 0, ""));
  // Port 2000 is a new key, so this refusal can only come from the full queue. The failures
  // already waiting stay in place, and the oldest is still the first one out.
  EXPECT_FALSE(q.emit(Failure("metro_500", false, 2000), "expo", 0, ""));
  EXPECT_EQ(q.chan().size(), 16u);
  // Taking one entry out also frees a slot. The refusal that follows therefore cannot come from a
  // full queue.
  EXPECT_EQ(q.chan().TryRecv()->Port, 1000);
  // The lost failure's key still counts.
  EXPECT_FALSE(q.emit(Failure("metro_500", false, 2000), "expo", 0, ""));
}

// The key is kind, fatal flag, provider, port and relay id, joined with bars. Empty parts keep
// their bar and port 0 is written as "0", so the fields stay in fixed positions.
TEST(RuntimeFailureQueueTest, DedupeKey) {
  RuntimeFailure f = Failure("relay_unreachable", true, 8081, "expo");
  f.RelayID = "relay-9";
  EXPECT_EQ(runtimeFailureDedupeKey(f), "relay_unreachable|true|expo|8081|relay-9");
  EXPECT_EQ(runtimeFailureDedupeKey(Failure("metro_500")), "metro_500|false||0|");
}

// The restart error goes after the trimmed detail with "; " between them, or stands alone when the
// detail is blank. In the last case the detail already ends with the restart text and comes back
// unchanged, so a second pass does not repeat it. The result becomes fatal whatever the input was,
// and Err keeps the bare cause without the "restart failed" prefix.
TEST(RuntimeFailureTextsTest, RestartErrorJoinsTheDetail) {
  const base::Error err("local dev server restart already attempted");
  const std::string restart =
      "local dev server restart failed: local dev server restart already attempted";
  struct Case {
    std::string detail;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", restart},
      {"   ", restart},
      {" server exited ", "server exited; " + restart},
      {"server exited; " + restart, "server exited; " + restart},
  };
  for (const auto& c : cases) {
    RuntimeFailure in = Failure("local_dev_server_down", false, 8081, "Expo");
    in.Detail = c.detail;
    RuntimeFailure out = failureWithRestartError(in, err);
    EXPECT_EQ(out.Detail, c.want) << c.detail;
    EXPECT_TRUE(out.Fatal);
    ASSERT_TRUE(out.Err);
    EXPECT_EQ(out.Err->text(), err.text());
    EXPECT_EQ(out.Provider, "Expo");
    EXPECT_EQ(out.Port, 8081);
  }
}

// Two converters are compared. The local health check turns the time-out into a failure of kind
// local_dev_server_down, while the diagnostic converter may answer with nothing.
TEST(RuntimeFailureTextsTest, ChecksBecomeFailures) {
  RuntimeFailure s500 =
      runtimeFailureFromLocalHealthCheck({"Metro health", false, "status 500"}, 8081);
  EXPECT_EQ(s500.Kind, "metro_500");
  EXPECT_EQ(s500.Detail, "Metro health: status 500");
  EXPECT_FALSE(s500.Fatal);
  EXPECT_EQ(s500.Port, 8081);
  RuntimeFailure slow =
      runtimeFailureFromLocalHealthCheck({"Metro health", false, "Timeout was reached"}, 8081);
  EXPECT_EQ(slow.Kind, "local_dev_server_down");
  EXPECT_EQ(slow.Detail, "local dev server health check warning: Timeout was reached");
  EXPECT_FALSE(slow.Fatal);

  struct Case {
    std::string name, detail;
    std::optional<std::string> kind;
  };
  // The check's name selects the kind, and for "Metro health" the detail decides as well. "Status
  // 503" gives metro_500, so neither the capital letter nor the exact code matters there, but a
  // refused connection gives nothing. A 502 from the tunnel's WebSocket check gives nothing
  // either, although it also names a status.
  const std::vector<Case> cases = {
      {"Expo Manifest URLs", "bad host", "manifest_unhealthy"},
      {"Bundle prewarm", "slow", "bundle_slow"},
      {"Metro health", "Status 503", "metro_500"},
      {"Metro health", "connection refused", std::nullopt},
      {"Tunnel WebSocket", "status 502", std::nullopt},
  };
  for (const auto& c : cases) {
    auto f = runtimeFailureFromDiagnostic({c.name, false, c.detail}, 8081);
    // The assertion makes both sides agree on having a value, so *c.kind can be read once f is
    // known to be set.
    ASSERT_EQ(f.has_value(), c.kind.has_value()) << c.name;
    if (!f) continue;
    EXPECT_EQ(f->Kind, *c.kind);
    EXPECT_EQ(f->Detail, c.name + ": " + c.detail);
    EXPECT_FALSE(f->Fatal);
    EXPECT_EQ(f->Port, 8081);
  }
}

class ManagerRecoveryTest : public ManagerFixture {};

TEST_F(ManagerRecoveryTest, ACrashedDevServerIsRestartedOnceAndASecondCrashIsReported) {
  auto m = Make("react-native");
  auto r = m->Start(base::Background());
  ASSERT_TRUE(r.ok()) << r.error().text();
  // Must be read before the crash, because LastPid reports the replacement process afterwards.
  const int first_pid = LastPid();

  ASSERT_TRUE(npx_.Crash(port_));
  // The restart runs while the test goes on, so its final log line is awaited before the runs and
  // pids are compared.
  ASSERT_TRUE(harness::WaitFor([&] { return log_.Has("Local React Native dev server restarted"); },
                               "the restart line"));
  EXPECT_TRUE(log_.Has("Local React Native dev server stopped; restarting once..."));
  EXPECT_EQ(npx_.Runs().size(), 2u);
  EXPECT_NE(LastPid(), first_pid);
  EXPECT_TRUE(testing::GroupMembers(first_pid).empty());
  EXPECT_FALSE(NextFailure(*m, 300ms).has_value());  // the restart absorbed it
  EXPECT_TRUE(m->IsRunning());

  // The single restart is used up now. The failure reaches the queue as fatal, and the run count
  // stays at 2.
  ASSERT_TRUE(npx_.Crash(port_));
  auto failure = NextFailure(*m);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->Kind, "local_dev_server_down");
  EXPECT_TRUE(failure->Fatal);
  EXPECT_EQ(failure->Port, port_);
  EXPECT_EQ(failure->Provider, "React Native");
  EXPECT_EQ(failure->RelayID, "relay-1");
  EXPECT_THAT(failure->Detail,
              HasSubstr("; local dev server restart failed: local dev server restart already "
                        "attempted"));
  ASSERT_TRUE(failure->Err);
  EXPECT_EQ(failure->Err->text(), "local dev server restart already attempted");
  EXPECT_EQ(npx_.Runs().size(), 2u);
  m->Stop();
}

TEST_F(ManagerRecoveryTest, RecoverRelayMakesANewRelayAndRevokesTheOld) {
  ManagerTimings t = testing::FastManagerTimings();
  // A heartbeat every 100 ms lets the manager notice the expired lease soon after ExpireLease.
  t.Relay.relayHeartbeatEvery = 100ms;
  auto m = Make("expo", t);
  auto r = m->Start(base::Background());
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(r->RelayID, "relay-1");

  relay_.ExpireLease("relay-1");
  auto failure = NextFailure(*m);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->Kind, "relay_lease_expired");
  EXPECT_TRUE(failure->Fatal);
  EXPECT_EQ(failure->RelayID, "relay-1");
  EXPECT_EQ(failure->Port, port_);

  // Drops the lines of the first start, so the exact list below covers the recovery alone.
  log_.Clear();
  auto re = m->RecoverRelay(base::Background());
  ASSERT_TRUE(re.ok()) << re.error().text();
  EXPECT_EQ(re->RelayID, "relay-2");
  EXPECT_EQ(re->Transport, "relay");
  // The public address is the same front door as before. The relay id is what changes, while the
  // deep link and the local port still fit the running app.
  EXPECT_EQ(re->TunnelURL, door_.url());
  EXPECT_EQ(re->DeepLinkURL,
            "myapp://expo-development-client/?url=" + base::url::QueryEscape(door_.url()));
  EXPECT_EQ(re->DevServerPort, port_);
  EXPECT_TRUE(relay_.WaitForRevoke("relay-1"));
  EXPECT_EQ(relay_.created(), 2u);
  EXPECT_EQ(npx_.Runs().size(), 2u);  // the dev server restarted for the new relay
  EXPECT_THAT(log_.Lines(), ElementsAre("Relay lease expired; creating a new relay once...",
                                        "Restarting local Expo dev server for the new relay...",
                                        "Relay recovered: relay-2"));
  EXPECT_TRUE(m->IsRunning());

  // The first recovery succeeded, yet it still used up the only attempt. The manager goes on
  // running on relay-2 after this refusal.
  auto second = m->RecoverRelay(base::Background());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().text(), "relay recovery already attempted");

  const int pgid = LastPid();
  m->Stop();
  EXPECT_TRUE(harness::WaitFor([&] { return testing::GroupMembers(pgid).empty(); },
                               "the dev server's process group to end"));
  // Contains is enough here, because relay-1 is already in the list from the recovery.
  EXPECT_THAT(relay_.revoked(), Contains("relay-2"));
}

// Checks handed out in order; passes once the script is used up.
class ScriptedHealth {
 public:
  explicit ScriptedHealth(std::vector<DiagnosticCheck> script)
      : script_(script.begin(), script.end()) {}
  DiagnosticCheck operator()(int) {
    // The manager calls the check while the test polls calls(), so the script and the counter
    // share one lock.
    std::lock_guard lock(mu_);
    ++calls_;
    // Calls go on being counted after the script has run out, which lets a test wait for further
    // checks.
    if (script_.empty()) return {"Metro health", true, "OK"};
    DiagnosticCheck c = script_.front();
    script_.pop_front();
    return c;
  }
  int calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::deque<DiagnosticCheck> script_;
  int calls_ = 0;
};

const DiagnosticCheck kRefused{"Metro health", false,
                               "Failed to connect to 127.0.0.1 port 8081: Connection refused"};
const DiagnosticCheck kPassed{"Metro health", true, "OK"};

// Three refusals in a row are needed to begin a restart, and a success sets the count back to
// zero. The restart first checks the port again, and a pass there leaves the process alone. In the
// second case the fourth entry is that check. Status 500 and a time-out are reported at once as
// non-fatal failures.
TEST_F(ManagerRecoveryTest, HealthMonitorCountsRefusalsInARow) {
  struct Case {
    std::string name;
    std::vector<DiagnosticCheck> script;
    std::optional<RuntimeFailure> want;  // nothing: no failure queued
  };
  RuntimeFailure s500;
  s500.Kind = "metro_500";
  s500.Detail = "Metro health: status 500";
  RuntimeFailure slow;
  slow.Kind = "local_dev_server_down";
  slow.Detail = "local dev server health check warning: Timeout was reached";
  const std::vector<Case> cases = {
      {"two refusals, a success, two refusals",
       {kRefused, kRefused, kPassed, kRefused, kRefused},
       std::nullopt},
      {"three refusals, answering again at the restart's first check",
       {kRefused, kRefused, kRefused, kPassed},
       std::nullopt},
      {"three refusals then monitoring goes on",
       {kRefused, kRefused, kRefused, kPassed, {"Metro health", false, "status 500"}},
       s500},
      {"status 500", {{"Metro health", false, "status 500"}}, s500},
      {"time-out", {{"Metro health", false, "Timeout was reached"}}, slow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = std::make_shared<ScriptedHealth>(c.script);
    ManagerTimings t = testing::FastManagerTimings();
    t.HealthInterval = 30ms;
    // The lambda holds the script by shared_ptr, so the script lives as long as any copy of the
    // timings that can still call it.
    t.LocalHealthCheck = [script](int port) { return (*script)(port); };
    log_.Clear();
    auto m = Make("react-native", t);
    // The fake npx keeps its runs across all cases, so each case compares with the count at its
    // own start.
    const size_t runs_before = npx_.Runs().size();
    ASSERT_TRUE(m->Start(base::Background()).ok());
    const int used = static_cast<int>(c.script.size());
    // With a script of five entries this waits for the eighth call. At least three checks have
    // then passed after the script ended, and its effects have had time to show.
    ASSERT_TRUE(harness::WaitFor([&] { return script->calls() > used + 2; }, "three more checks"));
    // An expected failure may take the full deadline. Where none is expected, 100 ms is enough,
    // since the script has already been played.
    auto got = NextFailure(*m, c.want ? harness::WaitDeadline() : 100ms);
    if (!c.want) {
      // The streamed text is evaluated only when the expectation fails, which is exactly when got
      // holds a value.
      EXPECT_FALSE(got.has_value()) << got->Detail;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->Kind, c.want->Kind);
      EXPECT_EQ(got->Detail, c.want->Detail);
      EXPECT_FALSE(got->Fatal);
      EXPECT_EQ(got->Port, port_);
      EXPECT_EQ(got->Provider, "React Native");
    }
    EXPECT_EQ(npx_.Runs().size(), runs_before + 1);  // the dev server was never restarted
    m->Stop();
  }
}

}  // namespace
}  // namespace tamso::hotreload
