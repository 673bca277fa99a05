// The relay lifecycle against the stand-in service and relay: create, dial,
// heartbeats, reconnects, lease expiry and re-acquire, revokes, the probe.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "api/errors.h"
#include "base/clock.h"
#include "hotreload/relay_fixture.h"
#include "platform/http/tinyproxy.h"
#include "support/free_port.h"
#include "support/recorded_calls.h"
#include "support/unfaked_services.h"
#include "support/wait_for.h"

namespace tamso::hotreload {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs the relay backend against in-process HTTP and websocket peers and checks both what it
// reports and what those peers received. A typical test calls Start, takes the accepted socket
// from the relay, starts the health monitor, then breaks something and reads the log or the
// failure stream. Timed tests use a fake clock: they wait until the backend's tasks sleep on it
// and then advance it, so ninety seconds pass in moments. An advance made before a task sleeps
// would not count towards that sleep, which is why the waits come first. The log is shared between
// the backend's callback and the test body, under a mutex.
class RelayBackendTest : public ::testing::Test {
 protected:
  RelayBackendTest() : relay_(svc_), client_(svc_.url(), "key") {}

  std::unique_ptr<RelayTunnelBackend> Make(base::Clock* clock = nullptr) {
    auto services = testing::ServicesOf(client_);
    // The blanks around the provider are deliberate input: the create request must carry "metro",
    // while a reported failure keeps " metro ".
    auto b = NewRelayTunnelBackend(&services, " metro ", testing::FastSettings(clock));
    // The callback captures the fixture and may run on a backend task, so it takes the lock that
    // the waiting side also takes.
    b->SetLogCallback([this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      log_.emplace_back(line);
      log_cv_.notify_all();
    });
    return b;
  }

  bool WaitForLog(const std::string& prefix,
                  std::chrono::milliseconds wait = harness::WaitDeadline()) {
    return WaitForLogCount(prefix, 1, wait);
  }

  // Waits until at least n lines start with prefix.
  bool WaitForLogCount(const std::string& prefix, size_t n,
                       std::chrono::milliseconds wait = harness::WaitDeadline()) {
    std::unique_lock lock(log_mu_);
    // The whole log is counted again at each wake-up, so lines written before the call count too
    // and a waiter cannot miss an early one.
    return log_cv_.wait_for(lock, wait, [&] {
      size_t seen = 0;
      // rfind with position 0 can match only at the start of the line, which makes it a prefix
      // test.
      for (const auto& l : log_)
        if (l.rfind(prefix, 0) == 0) ++seen;
      return seen >= n;
    });
  }

  // Returns nullopt when the receive fails, as on a timeout, and also when it yields no value.
  // Tests that expect silence pass a short wait, since they always spend it in full.
  std::optional<RuntimeFailure> NextFailure(
      RelayTunnelBackend& b, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    auto [ctx, cancel] = base::WithTimeout(base::Background(), wait);
    auto got = b.Failures().Recv(ctx);
    cancel();
    if (!got.ok() || !got->has_value()) return std::nullopt;
    return **got;
  }

  // Advances a fake clock in steps until cond holds.
  bool AdvanceUntil(base::FakeClock& clock, base::Duration step, const std::function<bool()>& cond,
                    int max_steps = 200) {
    for (int i = 0; i < max_steps; ++i) {
      if (cond()) return true;
      clock.WaitForSleepers(1);
      clock.Advance(step);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return cond();
  }

  // Members are built in this order, and both the relay and the client are constructed from the
  // service, so it must stay first.
  harness::FakeService svc_;
  harness::FakeRelay relay_;
  api::Client client_;
  std::mutex log_mu_;
  std::condition_variable log_cv_;
  std::vector<std::string> log_;
};

// Follows one relay from create to revoke, checking each step on the side that received it: the
// dial's path and headers, the create body, then the revoke.
TEST_F(RelayBackendTest, StartCreatesDialsWithTokenAndReportsThePublicAddress) {
  auto b = Make();
  auto url = b->Start(base::Background(), 8081);
  ASSERT_TRUE(url.ok()) << url.error().text();
  EXPECT_EQ(*url, relay_.front_url());
  EXPECT_EQ(b->PublicURL(), relay_.front_url());
  auto peer = relay_.WaitForConnection();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->target(), "/relay/relay-1");
  EXPECT_EQ(peer->Header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(peer->Header("User-Agent"), "tamso-cli-relay");
  auto create = svc_.WaitForRequest("POST", "/api/v1/hotreload/relays");
  ASSERT_TRUE(create);
  EXPECT_EQ(create->Json(), json({{"provider", "metro"}}));
  TunnelBackendInfo info = b->Metadata();
  EXPECT_EQ(info.Transport, "relay");
  EXPECT_EQ(info.RelayID, "relay-1");
  EXPECT_TRUE(WaitForLog("[relay] reserved relay session id=relay-1 transport=relay"));
  // Stop revokes the relay once and clears the public address; the second Stop below must leave
  // the revoke count at one.
  EXPECT_TRUE(b->Stop().ok());
  EXPECT_THAT(relay_.revoked(), ElementsAre("relay-1"));
  EXPECT_EQ(b->PublicURL(), "");
  // A stop without a relay sends nothing.
  EXPECT_TRUE(b->Stop().ok());
  EXPECT_EQ(relay_.revoked().size(), 1u);
}

TEST(RelayBackendTokenTest, BlankTokenSendsNoAuthorization) {
  harness::FakeService svc;
  harness::FakeRelay relay(svc, harness::FakeRelay::Options{.token_prefix = ""});
  api::Client client(svc.url(), "key");
  auto services = testing::ServicesOf(client);
  auto b = NewRelayTunnelBackend(&services, "expo", testing::FastSettings());
  ASSERT_TRUE(b->Start(base::Background(), 8081).ok());
  auto peer = relay.WaitForConnection();
  ASSERT_TRUE(peer);
  // Looks for the header's absence, so a header sent with an empty value would fail here too.
  EXPECT_FALSE(peer->headers().count("Authorization"));
  EXPECT_EQ(peer->Header("User-Agent"), "tamso-cli-relay");
}

TEST_F(RelayBackendTest, FailedDialRevokesTheNewRelay) {
  // Only the websocket is refused. The create call still succeeds, so relay-1 exists by the time
  // the dial fails and has to be given back.
  relay_.RefuseConnections(true);
  auto b = Make();
  auto url = b->Start(base::Background(), 8081);
  ASSERT_FALSE(url.ok());
  EXPECT_THAT(url.error().text(),
              HasSubstr("failed to connect relay websocket; check sandbox network permissions, "
                        "HTTP_PROXY/HTTPS_PROXY, and trusted CA certificates: "));
  EXPECT_TRUE(relay_.WaitForRevoke("relay-1"));
  EXPECT_EQ(b->PublicURL(), "");
  EXPECT_EQ(b->Metadata().RelayID, "");
  // The transport name does not depend on a live relay, so it stays after the id has been cleared.
  EXPECT_EQ(b->Metadata().Transport, "relay");
}

// A relay family that records what it is asked and reserves relays whose
// socket address refuses connections.
class RecordingRelays final : public tamso::testing::UnfakedHotReload,
                              public harness::RecordedCalls {
 public:
  explicit RecordingRelays(std::string connect_url) : connect_url_(std::move(connect_url)) {}
  base::Result<api::HotReloadRelaySession> CreateHotReloadRelay(
      const base::Context&, std::string_view provider, std::string_view platform) const override {
    // The brackets make an empty platform visible in the recorded text, as in "create expo []".
    record(fmt::format("create {} [{}]", provider, platform));
    // Reserving always succeeds here, which leaves the dial to connect_url_ as the step that
    // fails.
    return api::HotReloadRelaySession{.relay_id = "fam-1",
                                      .public_url = "https://relay.example/fam-1",
                                      .connect_url = connect_url_,
                                      .connect_token = "t"};
  }
  base::Status RevokeHotReloadRelay(const base::Context&, std::string_view id) const override {
    record(fmt::format("revoke {}", id));
    return base::Ok();
  }

 private:
  std::string connect_url_;
};

// Over its families alone: the relay is reserved and revoked through the
// relay family, and a failed start exports no span.
TEST(RelayBackendFamiliesTest, AFailedStartRevokesThroughTheRelayFamily) {
  // A loopback port with no listener makes the dial fail quickly without leaving the machine.
  const std::string dead = "ws://127.0.0.1:" + std::to_string(harness::FreeLoopbackPort()) + "/r";
  RecordingRelays relays(dead);
  tamso::testing::UnfakedTrace trace;
  RelayServices services{.hotReload = relays, .trace = trace, .baseURL = "http://unused.test"};
  auto b = NewRelayTunnelBackend(&services, " expo ", testing::FastSettings());
  auto url = b->Start(base::Background(), 8081);
  ASSERT_FALSE(url.ok());
  EXPECT_THAT(url.error().text(), HasSubstr("failed to connect relay websocket"));
  // ElementsAre fixes both order and number: one create with the provider's blanks trimmed, then
  // one revoke of the id that create returned.
  EXPECT_THAT(relays.Calls(), ElementsAre("create expo []", "revoke fam-1"));
}

TEST_F(RelayBackendTest, CreateFailureAndMissingClient) {
  svc_.Script("POST", "/api/v1/hotreload/relays", {harness::Reply::Error(403, "forbidden")});
  auto b = Make();
  auto url = b->Start(base::Background(), 8081);
  ASSERT_FALSE(url.ok());
  EXPECT_THAT(url.error().text(), HasSubstr("failed to create relay session: "));
  // The added text must wrap the API error, not replace it, so callers can still get at the typed
  // error and its status.
  EXPECT_TRUE(base::As<api::APIError>(url.error()));

  // A null services pointer is answered with an error by both entry points, each with its own
  // wording.
  RelayTunnelBackend none(nullptr, "metro");
  EXPECT_EQ(none.Start(base::Background(), 8081).error().text(),
            "relay transport requires an authenticated API client");
  EXPECT_EQ(CheckRelayConnectivity(base::Background(), nullptr).error().text(),
            "relay requires an authenticated API client");
}

TEST_F(RelayBackendTest, DroppedSocketReconnectsAndStopSendsNoReconnect) {
  base::FakeClock clock;
  auto b = Make(&clock);
  ASSERT_TRUE(b->Start(base::Background(), 8081).ok());
  auto first = relay_.WaitForConnection();
  ASSERT_TRUE(first);
  b->StartHealthMonitor(base::Background());
  b->StartHealthMonitor(base::Background());  // a second call does nothing
  first->Drop();
  ASSERT_TRUE(WaitForLog("[relay] connection lost: relay websocket disconnected"));
  // The heartbeat and the back-off sleep.
  clock.WaitForSleepers(2);
  // Two seconds are enough to end the first back-off; the heartbeat tests below step by thirty.
  clock.Advance(std::chrono::seconds(2));
  auto second = relay_.WaitForConnection();
  ASSERT_TRUE(second);
  // The same token shows that a reconnect dials the relay already reserved and does not create
  // another.
  EXPECT_EQ(second->Header("Authorization"), "Bearer tok-1");
  EXPECT_TRUE(WaitForLog("[relay] reconnected to backend relay id=relay-1 transport=relay"));
  // A pong proves that the new socket is being read and answered, not merely open.
  relay_.Send({{"kind", "ping"}});
  EXPECT_TRUE(relay_.WaitForPongs(1));

  EXPECT_TRUE(b->Stop().ok());
  EXPECT_TRUE(second->WaitClosed());
  // Stopped tasks sleep no more: nothing is left for the clock to wake.
  ASSERT_TRUE(harness::WaitFor([&] { return clock.Sleepers() == 0; }, "the tasks' end"));
  clock.Advance(std::chrono::seconds(10));
  // The refused case is an absence, so this waits a short fixed time after the clock has moved
  // well past a back-off.
  EXPECT_FALSE(relay_.WaitForConnection(std::chrono::milliseconds(300)));
}

TEST_F(RelayBackendTest, ReconnectGivesUpAfterNinetySeconds) {
  base::FakeClock clock;
  auto b = Make(&clock);
  ASSERT_TRUE(b->Start(base::Background(), 8081).ok());
  auto first = relay_.WaitForConnection();
  ASSERT_TRUE(first);
  b->StartHealthMonitor(base::Background());
  // Set before the drop, so that no reconnect attempt can get through.
  relay_.RefuseConnections(true);
  // The heartbeat goes on reporting an active connection; otherwise the inactivity limit, also
  // ninety seconds and also relay_unreachable, could be what fires.
  relay_.SetActive(true);
  first->Drop();
  ASSERT_TRUE(WaitForLog("[relay] connection lost: "));
  // The loss is said at once, as a warning.
  std::optional<RuntimeFailure> warning = NextFailure(*b);
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->Kind, "relay_unreachable");
  EXPECT_FALSE(warning->Fatal);
  EXPECT_EQ(warning->Detail,
            "relay connection lost; reconnecting for up to 1m30s: relay websocket disconnected");
  std::optional<RuntimeFailure> failure;
  int attempts = 0;
  while (!failure && attempts < 80) {
    // Both tasks asleep: the heartbeat and the back-off before the next attempt.
    if (clock.Sleepers() >= 2) {
      // Advancing only while both tasks sleep makes each step stand for one attempt; a step taken
      // during a dial would add time without an attempt.
      clock.Advance(std::chrono::seconds(2));
      ++attempts;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    failure = b->Failures().TryRecv();
  }
  // Ninety seconds in steps of two make 45 advances. The 46th is allowed because the loop may step
  // once more before it sees the failure.
  EXPECT_GE(attempts, 45);
  EXPECT_LE(attempts, 46);
  // Covers a loop that ended at its cap of 80 steps with the failure still on its way.
  if (!failure) failure = NextFailure(*b);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Kind, "relay_unreachable");
  EXPECT_TRUE(failure->Fatal);
  EXPECT_EQ(failure->RelayID, "relay-1");
  // The failure carries the provider as it was passed in, blanks included.
  EXPECT_EQ(failure->Provider, " metro ");
  EXPECT_EQ(failure->Port, 8081);
  EXPECT_THAT(failure->Detail,
              HasSubstr("relay reconnect failed for 1m30s: failed to connect relay websocket"));
  ASSERT_TRUE(failure->Err);
  EXPECT_TRUE(WaitForLog("[relay] reconnect failed: "));
}

// A relay that accepts each connection and then closes it: the reconnects
// succeed, but the outage goes on until a socket has held, so flapping is
// said once and gives up after the same 90 seconds; sockets that hold start
// a new outage at each loss.
struct FlapCase {
  const char* name;
  std::chrono::seconds heldFor;  // on the clock, before each drop
  // Whether the drops are expected to add up to one outage that ends in a fatal failure.
  bool givesUp;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const FlapCase& c, std::ostream* os) {
  *os << c.name;
}

// Adds the parameter to the fixture above, so the cases share its peers and log helpers.
class RelayFlapTest : public RelayBackendTest, public ::testing::WithParamInterface<FlapCase> {};

TEST_P(RelayFlapTest, ASocketThatDropsBeforeItHoldsContinuesTheOutage) {
  const FlapCase& c = GetParam();
  base::FakeClock clock;
  auto b = Make(&clock);
  relay_.SetActive(true);
  ASSERT_TRUE(b->Start(base::Background(), 8081).ok());
  auto peer = relay_.WaitForConnection();
  ASSERT_TRUE(peer);
  b->StartHealthMonitor(base::Background());
  // Taken from the fake clock, so the elapsed time below is the sum of this test's own advances.
  const base::SteadyTime began = clock.Steady();
  std::vector<RuntimeFailure> warnings;
  std::optional<RuntimeFailure> fatal;
  int drops = 0;
  // Empties the failure stream without blocking and sorts it: warnings are collected, while a
  // fatal failure ends the loop.
  auto take = [&] {
    while (std::optional<RuntimeFailure> f = b->Failures().TryRecv()) {
      if (f->Fatal) {
        fatal = *f;
      } else {
        warnings.push_back(*f);
      }
    }
  };
  // The held case spends 30 + 2 seconds a round, so rounds begin at 0, 32, 64 and so on up to 192:
  // seven drops, and seven warnings expected. The other case spends 2 seconds a round and should
  // give up long before 200.
  while (clock.Steady() - began < std::chrono::seconds(200)) {
    if (c.heldFor.count() > 0) {
      clock.WaitForSleepers(1);  // the heartbeat
      clock.Advance(c.heldFor);
    }
    peer->Drop();
    ++drops;
    // The reconnect's back-off beside the heartbeat, unless it gave up.
    ASSERT_TRUE(harness::WaitFor(
        [&] {
          // Draining belongs inside the wait: once the backend gives up there is no back-off
          // sleeper, so the count of two would not be reached and only the fatal failure can end
          // the wait.
          take();
          return fatal || clock.Sleepers() >= 2;
        },
        "the reconnect's back-off"));
    if (fatal) break;
    clock.Advance(std::chrono::seconds(2));
    peer = relay_.WaitForConnection();
    ASSERT_TRUE(peer) << "the reconnect";
    // The socket's hold counts from when the backend took it, not from the accept.
    ASSERT_TRUE(
        WaitForLogCount("[relay] reconnected to backend relay id=", static_cast<size_t>(drops)));
  }
  // Picks up what arrived after the last drain, so that the warning count can be compared with the
  // drops.
  take();
  if (c.givesUp) {
    ASSERT_TRUE(fatal) << drops << " drops";
    EXPECT_EQ(fatal->Kind, "relay_unreachable");
    EXPECT_EQ(fatal->Detail, "relay reconnect failed for 1m30s: relay websocket disconnected");
    EXPECT_GE(clock.Steady() - began, std::chrono::seconds(90));
    // Four seconds over the limit leave room for two more back-off steps.
    EXPECT_LE(clock.Steady() - began, std::chrono::seconds(94));
    EXPECT_EQ(warnings.size(), 1u) << "one outage, said once";
  } else {
    // The streamed detail is evaluated only if the check fails, which is exactly when fatal holds
    // a value.
    EXPECT_FALSE(fatal) << fatal->Detail;
    EXPECT_EQ(warnings.size(), static_cast<size_t>(drops)) << "each loss after a held socket";
  }
  for (const RuntimeFailure& w : warnings) {
    EXPECT_EQ(w.Kind, "relay_unreachable");
    EXPECT_EQ(w.Detail,
              "relay connection lost; reconnecting for up to 1m30s: relay websocket disconnected");
  }
  EXPECT_TRUE(b->Stop().ok());
}

// The empty first argument leaves out the instantiation prefix. The lambda supplies the test
// names, so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    , RelayFlapTest,
    ::testing::Values(FlapCase{"AcceptsThenCloses", std::chrono::seconds(0), true},
                      FlapCase{"HoldsBetweenDrops", std::chrono::seconds(30), false}),
    [](const ::testing::TestParamInfo<FlapCase>& info) { return std::string(info.param.name); });

TEST_F(RelayBackendTest, LeaseExpiryIsReportedAndReacquireReplacesTheRelay) {
  base::FakeClock clock;
  auto b = Make(&clock);
  ASSERT_TRUE(b->Start(base::Background(), 8081).ok());
  ASSERT_TRUE(relay_.WaitForConnection());
  b->StartHealthMonitor(base::Background());
  // The lease ends on the relay's side only; the backend learns of it from its next heartbeat,
  // which the thirty-second advance sets off.
  relay_.ExpireLease("relay-1");
  clock.WaitForSleepers(1);
  clock.Advance(std::chrono::seconds(30));
  auto failure = NextFailure(*b);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Kind, "relay_lease_expired");
  EXPECT_EQ(failure->Detail, "relay relay-1 no longer exists");
  EXPECT_TRUE(failure->Fatal);
  ASSERT_TRUE(failure->Err);
  // The API error is kept beside the readable detail, so the cause can be examined by type.
  EXPECT_TRUE(base::As<api::APIError>(*failure->Err));
  EXPECT_TRUE(WaitForLog("[relay] heartbeat failed: "));

  auto re = b->Reacquire(base::Background());
  ASSERT_TRUE(re.ok()) << re.error().text();
  EXPECT_EQ(re->RelayID, "relay-2");
  EXPECT_EQ(re->Transport, "relay");
  EXPECT_EQ(re->TunnelURL, relay_.front_url());
  auto second = relay_.WaitForConnection();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->target(), "/relay/relay-2");
  EXPECT_EQ(second->Header("Authorization"), "Bearer tok-2");
  // The old relay is revoked even though its lease has already expired.
  EXPECT_TRUE(relay_.WaitForRevoke("relay-1"));
  EXPECT_EQ(b->Metadata().RelayID, "relay-2");

  // The restarted heartbeat beats for the new relay.
  size_t before = relay_.heartbeats();
  clock.WaitForSleepers(1);
  clock.Advance(std::chrono::seconds(30));
  // The path names relay-2, so a heartbeat still beating for the old id would not satisfy this
  // wait.
  auto hb = svc_.WaitForRequest("POST", "/api/v1/hotreload/relays/relay-2/heartbeat");
  EXPECT_TRUE(hb);
  EXPECT_GT(relay_.heartbeats(), before);
  EXPECT_TRUE(b->Stop().ok());
  EXPECT_TRUE(relay_.WaitForRevoke("relay-2"));
  // Stop is final: a later Reacquire is refused and reserves no new relay.
  EXPECT_EQ(b->Reacquire(base::Background()).error().text(), "relay backend is stopped");
}

TEST_F(RelayBackendTest, ReacquireRefusals) {
  auto b = Make();
  EXPECT_EQ(b->Reacquire(base::Background()).error().text(), "relay session is not initialized");
  // Start accepts port 0; it is Reacquire that insists on a port, and it checks for a session
  // first.
  ASSERT_TRUE(b->Start(base::Background(), 0).ok());
  EXPECT_EQ(b->Reacquire(base::Background()).error().text(),
            "local dev server port is not configured");
}

TEST_F(RelayBackendTest, FailedReplacementConnectKeepsTheOldRelay) {
  auto b = Make();
  ASSERT_TRUE(b->Start(base::Background(), 8081).ok());
  ASSERT_TRUE(relay_.WaitForConnection());
  // Refused only after the first socket is up, so relay-1 is live while its replacement fails.
  relay_.RefuseConnections(true);
  auto re = b->Reacquire(base::Background());
  ASSERT_FALSE(re.ok());
  EXPECT_THAT(re.error().text(), HasSubstr("failed to connect replacement relay websocket: "));
  // The replacement had been reserved before its dial failed, so relay-2 is the one given back and
  // relay-1 stays current.
  EXPECT_TRUE(relay_.WaitForRevoke("relay-2"));
  EXPECT_EQ(b->Metadata().RelayID, "relay-1");
}

TEST_F(RelayBackendTest, ReacquireWithTheSameIdRevokesNothing) {
  // Both create calls answer with the id "same". Revoking the old relay after the switch would
  // then end the new one, so no revoke may be sent.
  svc_.Script("POST", "/api/v1/hotreload/relays",
              {harness::Reply::Json({{"relay_id", "same"},
                                     {"public_url", "https://p"},
                                     {"connect_url", relay_.socket().url("/relay/same")}}),
               harness::Reply::Json({{"relay_id", "same"},
                                     {"public_url", "https://p2"},
                                     {"connect_url", relay_.socket().url("/relay/same")},
                                     {"transport", " "}})});
  auto b = Make();
  ASSERT_TRUE(b->Start(base::Background(), 8081).ok());
  auto re = b->Reacquire(base::Background());
  ASSERT_TRUE(re.ok());
  // The second reply's transport is a single blank, which must be read as not given and fall back
  // to "relay".
  EXPECT_EQ(re->Transport, "relay");
  EXPECT_EQ(re->TunnelURL, "https://p2");
  EXPECT_TRUE(relay_.revoked().empty());
}

TEST_F(RelayBackendTest, HeartbeatErrorsCountInARow) {
  base::FakeClock clock;
  auto b = Make(&clock);
  ASSERT_TRUE(b->Start(base::Background(), 8081).ok());
  b->StartHealthMonitor(base::Background());
  // Steps the clock once per heartbeat and waits for the request to arrive, so that n calls are n
  // separate beats and not one long sleep.
  auto beat = [&](int n) {
    for (int i = 0; i < n; ++i) {
      // Counted before the advance; a count taken afterwards might already include the new request
      // and the wait would then time out.
      size_t before = svc_.Requests("POST", "/api/v1/hotreload/relays/{id}/heartbeat").size();
      clock.WaitForSleepers(1);
      clock.Advance(std::chrono::seconds(30));
      EXPECT_TRUE(harness::WaitFor(
          [&] {
            return svc_.Requests("POST", "/api/v1/hotreload/relays/{id}/heartbeat").size() > before;
          },
          "the heartbeat"));
    }
  };
  std::vector<harness::Reply> four(4, harness::Reply::Error(400, "bad"));
  svc_.Script("POST", "/api/v1/hotreload/relays/{id}/heartbeat", four);
  beat(5);  // four errors, then a good answer
  // Four errors are one short of the five that make a failure, and the fifth beat got a good
  // answer, so the stream must stay quiet.
  EXPECT_FALSE(NextFailure(*b, std::chrono::milliseconds(300)));
  std::vector<harness::Reply> five(5, harness::Reply::Error(400, "bad"));
  svc_.Script("POST", "/api/v1/hotreload/relays/{id}/heartbeat", five);
  beat(5);
  auto failure = NextFailure(*b);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Kind, "relay_unreachable");
  EXPECT_THAT(failure->Detail, HasSubstr("relay heartbeat failed 5 times in a row: "));
}

TEST_F(RelayBackendTest, InactiveForNinetySecondsIsUnreachable) {
  base::FakeClock clock;
  auto b = Make(&clock);
  ASSERT_TRUE(b->Start(base::Background(), 8081).ok());
  b->StartHealthMonitor(base::Background());
  relay_.SetActive(false);
  std::optional<RuntimeFailure> failure;
  for (int i = 0; i < 6 && !failure; ++i) {
    clock.WaitForSleepers(1);
    clock.Advance(std::chrono::seconds(30));
    // Nothing may be reported at 30, 60 or 90 seconds. The relay is first seen inactive by the
    // heartbeat at 30, so ninety seconds of inactivity are complete at 120, the fourth round,
    // which gets the longer wait.
    failure = NextFailure(*b, std::chrono::milliseconds(i < 3 ? 300 : 3000));
    if (i < 3) EXPECT_FALSE(failure) << "after " << (i + 1) * 30 << "s";
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Kind, "relay_unreachable");
  EXPECT_EQ(failure->Detail, "relay relay-1 has no active CLI connection");
  // The heartbeats themselves succeeded, so there is no underlying error to attach.
  EXPECT_FALSE(failure->Err);
}

TEST_F(RelayBackendTest, NotFoundTest) {
  EXPECT_TRUE(isRelayNotFoundError(base::Error::Of(api::APIError{.StatusCode = 404})));
  // For an API error the status code alone decides: a 500 is not a missing relay, even with "not
  // found 404" in its message.
  EXPECT_FALSE(isRelayNotFoundError(
      base::Error::Of(api::APIError{.StatusCode = 500, .Message = "not found 404"})));
  // An error without a status is judged by its text, by "404" or by "not found" in either letter
  // case.
  EXPECT_TRUE(isRelayNotFoundError(base::Error("upstream said 404")));
  EXPECT_TRUE(isRelayNotFoundError(base::Error("Relay Not Found")));
  EXPECT_FALSE(isRelayNotFoundError(base::Error("timeout")));
}

TEST(RelayProbeTest, StatusDecides) {
  harness::FakeService svc;
  // The base address ends in extra slashes, yet the probe must still ask for exactly
  // /health_check.
  api::Client client(svc.url() + "//", "key");
  auto services = testing::ServicesOf(client);
  // The redirect has to be followed: the probe succeeds on the answer from /ok.
  svc.On("GET", "/health_check", harness::Reply::Redirect("/ok", 302));
  svc.On("GET", "/ok", harness::Reply::Text("ok"));
  EXPECT_TRUE(CheckRelayConnectivity(base::Background(), &services).ok());
  auto req = svc.WaitForRequest("GET", "/health_check");
  ASSERT_TRUE(req);
  // The client holds a key, but the probe must not send it.
  EXPECT_FALSE(req->HasHeader("Authorization"));
  svc.On("GET", "/health_check", harness::Reply::Status(503));
  EXPECT_EQ(CheckRelayConnectivity(base::Background(), &services).error().text(),
            "relay health check returned HTTP 503");
  // With nothing listening there is no status to report, so the error takes its other form.
  api::Client dead("http://127.0.0.1:" + std::to_string(harness::FreeLoopbackPort()), "key");
  auto dead_services = testing::ServicesOf(dead);
  EXPECT_THAT(CheckRelayConnectivity(base::Background(), &dead_services).error().text(),
              HasSubstr("cannot reach Tamso backend relay: "));
}

// Through a real CONNECT proxy: our rule never proxies loopback, so the relay
// is addressed as relay.test, a name only the proxy resolves.
TEST(RelayProxyTest, DialsThroughTinyproxy) {
  harness::FakeService svc;
  harness::FakeRelay relay(svc);
  tamso::testing::TinyProxy proxy({"relay.test"});
  // Without a running proxy the test has nothing to show, so it is skipped with the reason and
  // does not fail.
  if (std::string why = proxy.Start(); !why.empty()) GTEST_SKIP() << why;
  // The variable belongs to the whole process and must be set before Start dials.
  setenv("HTTP_PROXY", proxy.URL().c_str(), 1);
  api::Client client(svc.url(), "key");
  // The scripted reply replaces the relay's own, because its connect address must use the proxied
  // name with the relay's real port.
  svc.Script("POST", "/api/v1/hotreload/relays",
             {harness::Reply::Json(
                 {{"relay_id", "px"},
                  {"public_url", relay.front_url()},
                  {"connect_url",
                   "ws://relay.test:" + std::to_string(relay.socket().port()) + "/relay/px"},
                  {"connect_token", "t"}})});
  auto services = testing::ServicesOf(client);
  auto b = NewRelayTunnelBackend(&services, "metro", testing::FastSettings());
  auto url = b->Start(base::Background(), 8081);
  // Cleared before the first assertion: a failing ASSERT returns from the test at once and would
  // leave the proxy set for later tests.
  unsetenv("HTTP_PROXY");
  ASSERT_TRUE(url.ok()) << url.error().text();
  auto peer = relay.WaitForConnection();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->Header("Authorization"), "Bearer t");
  // The ping and its pong show that frames pass both ways through the tunnel.
  relay.Send({{"kind", "ping"}});
  EXPECT_TRUE(relay.WaitForPongs(1));
  // The proxy's own log is the proof that the dial did not go round it.
  EXPECT_THAT(proxy.Log(),
              HasSubstr("CONNECT relay.test:" + std::to_string(relay.socket().port())));
}

}  // namespace
}  // namespace tamso::hotreload
