/*
 * Drives a hot reload manager through its life: timeouts from the environment, refused starts,
 * external tunnels, starts through the relay, and the cleanup after success or failure. The
 * fixture supplies a fake relay, a front door, a fake npx and a log recorder, and the tests
 * compare what Start returns with what those fakes saw. Exact lists of log lines fix the order of
 * the steps: relay first, then the dev server, then the readiness proof. Setters and callbacks are
 * applied before Start, because Start is what uses them. Processes end with some delay, so a test
 * notes the process group before stopping and then waits for it to empty. Environment variables
 * and factory slots belong to the whole process, so the tests that depend on them set them first.
 */
#include "hotreload/manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/url.h"
#include "manager_fixture.h"

namespace tamso::hotreload {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ManagerFixture;
using ::testing::Not;
using ::testing::StartsWith;

// An empty warning means the value was accepted or was simply absent; seconds is the timeout
// expected in either case.
struct EnvCase {
  std::string value;  // nullptr-like: "<unset>"
  long seconds;
  std::string warning;
};

// An unset or empty variable gives the default of 60 s without a warning. Spaces around a number
// are trimmed. Zero, negative, fractional and non-numeric texts also give the default, but with a
// warning that quotes the text.
TEST(ManagerTimeoutsTest, ReadyTimeoutFromEnvironment) {
  const std::string bad = ": expected a positive number of seconds; using default 1m0s";
  const std::vector<EnvCase> cases = {
      {"<unset>", 60, ""},
      {"", 60, ""},
      {"90", 90, ""},
      {" 45 ", 45, ""},
      {"0", 60, "Ignoring TAMSO_READY_TIMEOUT=\"0\"" + bad},
      {"-5", 60, "Ignoring TAMSO_READY_TIMEOUT=\"-5\"" + bad},
      {"abc", 60, "Ignoring TAMSO_READY_TIMEOUT=\"abc\"" + bad},
      {"1.5", 60, "Ignoring TAMSO_READY_TIMEOUT=\"1.5\"" + bad},
      {"99999999999999999999", 60, "Ignoring TAMSO_READY_TIMEOUT=\"99999999999999999999\"" + bad},
  };
  // Each pass sets or clears the variable itself, so no case depends on the one before it.
  // "<unset>" needs its own branch because setenv can only store a string, and an empty one is a
  // separate case.
  for (const auto& c : cases) {
    if (c.value == "<unset>") {
      ::unsetenv("TAMSO_READY_TIMEOUT");
    } else {
      ::setenv("TAMSO_READY_TIMEOUT", c.value.c_str(), 1);
    }
    // The twenty-digit case does not fit in 64 bits. It has to come back as the default with a
    // warning, not as a wrapped number.
    TimeoutSetting got = readyTimeoutFromEnv();
    EXPECT_EQ(got.Value, std::chrono::seconds(c.seconds)) << c.value;
    EXPECT_EQ(got.Warning, c.warning) << c.value;
  }
  ::unsetenv("TAMSO_READY_TIMEOUT");
}

// This timeout also has an upper limit, and the limit itself is allowed: 600 is taken as it is.
// 601 is not cut down to 600 but replaced by the default of 300 s, with the same warning that 0
// gets.
TEST(ManagerTimeoutsTest, PrewarmTimeoutFromEnvironment) {
  const std::string bad =
      ": expected a positive number of seconds no greater than 600; using default 5m0s";
  const std::vector<EnvCase> cases = {
      {"", 300, ""},
      {"600", 600, ""},
      {"  1  ", 1, ""},
      {"601", 300, "Ignoring TAMSO_PREWARM_TIMEOUT=\"601\"" + bad},
      {"0", 300, "Ignoring TAMSO_PREWARM_TIMEOUT=\"0\"" + bad},
      {"-1", 300, "Ignoring TAMSO_PREWARM_TIMEOUT=\"-1\"" + bad},
      {"ten", 300, "Ignoring TAMSO_PREWARM_TIMEOUT=\"ten\"" + bad},
  };
  for (const auto& c : cases) {
    ::setenv("TAMSO_PREWARM_TIMEOUT", c.value.c_str(), 1);
    TimeoutSetting got = bundlePrewarmTimeoutFromEnv();
    EXPECT_EQ(got.Value, std::chrono::seconds(c.seconds)) << c.value;
    EXPECT_EQ(got.Warning, c.warning) << c.value;
  }
  ::unsetenv("TAMSO_PREWARM_TIMEOUT");
}

// "flutter" is used because its Start fails early, without a relay or a process, yet still prints
// the pending warnings. The ready warning comes before the prewarm one, and both come before the
// "Preparing" line.
TEST(ManagerTimeoutsTest, WarningsArePrintedOnceByTheNextStartAndSettersSilenceThem) {
  ::setenv("TAMSO_READY_TIMEOUT", "abc", 1);
  ::setenv("TAMSO_PREWARM_TIMEOUT", "0", 1);
  testing::LogRecorder log;
  auto m = NewManager("flutter", nullptr, "/nonexistent");
  m->SetLogCallback(log.Callback());
  EXPECT_FALSE(m->Start(base::Background()).ok());
  EXPECT_THAT(log.Lines(), ElementsAre(StartsWith("Ignoring TAMSO_READY_TIMEOUT=\"abc\""),
                                       StartsWith("Ignoring TAMSO_PREWARM_TIMEOUT=\"0\""),
                                       "Preparing flutter dev server..."));
  log.Clear();
  // The variables still hold the bad values, so the missing warnings show that the first Start
  // used them up, even though it failed.
  EXPECT_FALSE(m->Start(base::Background()).ok());
  EXPECT_THAT(log.Lines(), ElementsAre("Preparing flutter dev server..."));

  testing::LogRecorder quiet;
  auto set = NewManager("flutter", nullptr, "/nonexistent");
  set->SetLogCallback(quiet.Callback());
  // Setting a ready timeout replaces the ignored value, so its warning no longer applies. The
  // prewarm setter below ignores 0 s and so leaves its own warning pending.
  set->SetReadyTimeout(90s);
  set->SetBundlePrewarmTimeout(0s);  // changes nothing: the warning stays
  EXPECT_FALSE(set->Start(base::Background()).ok());
  EXPECT_THAT(quiet.Lines(), ElementsAre(StartsWith("Ignoring TAMSO_PREWARM_TIMEOUT=\"0\""),
                                         "Preparing flutter dev server..."));
  ::unsetenv("TAMSO_READY_TIMEOUT");
  ::unsetenv("TAMSO_PREWARM_TIMEOUT");
}

class ManagerTest : public ManagerFixture {};

TEST_F(ManagerTest, ProvidersThatCannotStartFailBeforeAnyRelayIsCreated) {
  struct Case {
    std::string provider;
    std::string scheme;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"flutter", "myapp", "unknown provider: flutter"},
      {"", "myapp", "unknown provider: "},
      {"swift", "myapp",
       "swift hot reload is not available — use [r] in tamso dev to rebuild + reinstall"},
      {"android", "myapp",
       "android hot reload is not available — use [r] in tamso dev to rebuild + reinstall"},
      {"expo", "", "app_scheme is required for Expo"},
  };
  // Relay services are supplied in every case, so a relay could be created. The zero count after
  // the loop therefore proves that the provider and its scheme are checked first.
  for (const auto& c : cases) {
    config::ProviderConfig cfg;
    cfg.AppScheme = c.scheme;
    auto m = NewManager(c.provider, &cfg, project_.path(), testing::FastManagerTimings());
    m->SetRelayServices(testing::ServicesOf(client_));
    auto r = m->Start(base::Background());
    ASSERT_FALSE(r.ok()) << c.provider;
    EXPECT_EQ(r.error().text(), c.error);
    // A refused start must leave the manager in the stopped state.
    EXPECT_FALSE(m->IsRunning());
  }
  EXPECT_EQ(relay_.created(), 0u);
  EXPECT_TRUE(npx_.Runs().empty());
}

TEST_F(ManagerTest, MissingFactoriesNameTheProvidersToLink) {
  // Registering nullptr empties a slot. Start then has to report the missing factory by name
  // instead of calling it.
  RegisterExpoDevServerFactory(nullptr);
  RegisterBareRNDevServerFactory(nullptr);
  auto expo = Make("expo");
  auto e = expo->Start(base::Background());
  ASSERT_FALSE(e.ok());
  EXPECT_THAT(e.error().text(), StartsWith("Expo dev server factory is not registered"));
  EXPECT_THAT(e.error().text(), HasSubstr("providers"));
  auto rn = Make("react-native");
  auto r = rn->Start(base::Background());
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().text(),
              StartsWith("bare React Native dev server factory is not registered"));

  // The default registry fills both slots.
  (void)DefaultRegistry();
  // Fills the slots that were emptied above. The two assertions stop the test before an empty slot
  // could be called.
  RegisterDevServerFactories();
  ASSERT_TRUE(expoDevServerFactory());
  ASSERT_TRUE(bareRNDevServerFactory());
  // Port 0 asks for the default, so the server reports 8081. The React Native factory below is
  // given 9090 and keeps it.
  auto made = expoDevServerFactory()(project_.path(), "myapp", 0, true);
  EXPECT_EQ(made->GetPort(), 8081);
  EXPECT_EQ(made->Name(), "Expo");
  EXPECT_EQ(bareRNDevServerFactory()(project_.path(), 9090)->GetPort(), 9090);
}

// No relay services are set here, so the tunnel step fails. The fake npx saw no run, which shows
// that the tunnel is created before the dev server is started.
TEST_F(ManagerTest, WithoutClientTheTunnelCannotBeCreated) {
  config::ProviderConfig cfg;
  cfg.Port = port_;
  cfg.AppScheme = "myapp";
  auto m = NewManager("react-native", &cfg, project_.path(), testing::FastManagerTimings());
  auto r = m->Start(base::Background());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "failed to create tunnel: relay requires an authenticated API client");
  EXPECT_FALSE(m->IsRunning());
  EXPECT_TRUE(npx_.Runs().empty());
}

// Stop can be called without a start and more than once. Each call logs the first and last cleanup
// lines, and with nothing running there is no "Tunnel stopped" or "Dev server stopped" between
// them. Recovery is refused because the manager is not running.
TEST_F(ManagerTest, StopOnANeverStartedManager) {
  auto m = Make("expo");
  m->Stop();
  m->Stop();
  EXPECT_THAT(log_.Lines(), ElementsAre("Cleaning up hot reload resources...", "Cleanup complete",
                                        "Cleaning up hot reload resources...", "Cleanup complete"));
  EXPECT_FALSE(m->IsRunning());
  auto r = m->RecoverRelay(base::Background());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "hot reload manager is no longer running");
}

// With an external tunnel the manager starts no relay and no dev server, so a directory that does
// not exist is good enough.
TEST(ManagerExternalTest, DeepLinksOfAnExternalTunnel) {
  const std::string url = "https://abc.tunnel.example/path";
  const std::string escaped = "https%3A%2F%2Fabc.tunnel.example%2Fpath";
  struct Case {
    std::string scheme;
    bool exp_prefix;
    std::string explicit_link;
    std::string want;
  };
  // An explicit link wins over the generated one and is trimmed. Otherwise the link is built from
  // the scheme, with "exp+" in front when asked for, and the tunnel address is escaped: "://"
  // becomes "%3A%2F%2F". Without a scheme the link is empty and the start still succeeds, whereas
  // an Expo start through the relay fails.
  const std::vector<Case> cases = {
      {"myapp", false, "", "myapp://expo-development-client/?url=" + escaped},
      {"myapp", true, "", "exp+myapp://expo-development-client/?url=" + escaped},
      {"", false, "", ""},
      {"myapp", false, "  custom://open  ", "custom://open"},
  };
  for (const auto& c : cases) {
    config::ProviderConfig cfg;
    cfg.AppScheme = c.scheme;
    cfg.UseExpPrefix = c.exp_prefix;
    testing::LogRecorder log;
    auto m = NewManager("expo", &cfg, "/nonexistent");
    m->SetLogCallback(log.Callback());
    m->SetExternalTunnelURL(url);
    m->SetExternalDeepLinkURL(c.explicit_link);
    auto r = m->Start(base::Background());
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->TunnelURL, url);
    EXPECT_EQ(r->DeepLinkURL, c.want);
    EXPECT_EQ(r->Transport, "external");
    EXPECT_EQ(r->RelayID, "");
    // Port 0 and the empty relay id say that the manager owns neither a dev server nor a relay.
    EXPECT_EQ(r->DevServerPort, 0);
    EXPECT_TRUE(m->IsRunning());
    EXPECT_THAT(log.Lines(), ElementsAre("Using external tunnel: " + url));

    // A second Start is refused while the tunnel is active, and the refusal leaves the first
    // session as it was, so the Stop below still has a tunnel to end.
    auto again = m->Start(base::Background());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().text(), "hot reload is already running");
    // Recovery replaces a relay session, and an external tunnel has none, so it is refused
    // although the manager is running.
    auto recover = m->RecoverRelay(base::Background());
    ASSERT_FALSE(recover.ok());
    EXPECT_EQ(recover.error().text(), "active tunnel does not support relay recovery");

    log.Clear();
    m->Stop();
    // There is no "Dev server stopped" line, because no dev server was started.
    EXPECT_THAT(log.Lines(), ElementsAre("Cleaning up hot reload resources...", "Tunnel stopped",
                                         "Cleanup complete"));
    EXPECT_FALSE(m->IsRunning());
  }
  // Without any provider configuration there is no scheme and no link.
  auto bare = NewManager("expo", nullptr, "/nonexistent");
  bare->SetExternalTunnelURL(url);
  auto r = bare->Start(base::Background());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->DeepLinkURL, "");
}

TEST_F(ManagerTest, ExpoStartProvesReadinessThroughTheRelayAndStopEndsEverything) {
  auto m = Make("expo");
  std::vector<DevServerOutput> output;
  std::mutex output_mu;
  m->SetDevServerOutputCallback([&](const DevServerOutput& o) {
    // The same lock is taken for the read further down, so the vector is not read while a callback
    // appends to it.
    std::lock_guard lock(output_mu);
    output.push_back(o);
  });
  auto r = m->Start(base::Background());
  ASSERT_TRUE(r.ok()) << r.error().text();
  const std::string front = door_.url();
  EXPECT_EQ(r->TunnelURL, front);
  EXPECT_EQ(r->DeepLinkURL,
            "myapp://expo-development-client/?url=" + base::url::QueryEscape(front));
  EXPECT_EQ(r->Transport, "relay");
  EXPECT_EQ(r->RelayID, "relay-1");
  EXPECT_EQ(r->DevServerPort, port_);
  EXPECT_TRUE(m->IsRunning());
  // The whole list is compared, so an extra, missing or moved line fails the test. The relay has
  // to come before the dev server, because the server is started with the relay's address in its
  // environment.
  EXPECT_THAT(
      log_.Lines(),
      ElementsAre("Preparing expo dev server...", "Connecting backend relay...",
                  "Starting expo dev server...", "Expo dev server ready",
                  "Verifying Expo relay readiness...", "Expo relay transport verified",
                  "Warming Expo manifest through relay...", "Warming Expo bundle through relay...",
                  "Checking device manifest path through relay...",
                  "Expo relay readiness verified"));
  {
    std::lock_guard lock(output_mu);
    EXPECT_FALSE(output.empty());
  }
  // The dev server advertises the relay's address.
  auto runs = npx_.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_THAT(runs[0].env, Contains("EXPO_PACKAGER_PROXY_URL=" + front));

  // The refused second start must not disturb the running session, so IsRunning is checked again
  // after it.
  auto again = m->Start(base::Background());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), "hot reload is already running");
  EXPECT_TRUE(m->IsRunning());

  // Noted before Stop, so that the wait below looks at the group of this very run. The checks here
  // show that the group exists first; otherwise its later emptiness would prove nothing.
  const int pgid = LastPid();
  ASSERT_GT(pgid, 0);
  EXPECT_FALSE(testing::GroupMembers(pgid).empty());
  log_.Clear();
  m->Stop();
  EXPECT_FALSE(m->IsRunning());
  EXPECT_TRUE(harness::WaitFor([&] { return testing::GroupMembers(pgid).empty(); },
                               "the dev server's process group to end"));
  EXPECT_THAT(relay_.revoked(), ElementsAre("relay-1"));
  // The tunnel is closed before the dev server, the reverse of the order in which they were
  // started.
  EXPECT_THAT(log_.Lines(), ElementsAre("Cleaning up hot reload resources...", "Tunnel stopped",
                                        "Dev server stopped", "Cleanup complete"));
}

// Debug mode adds the relay's own lines and the advisory checks. Forcing hot reload leaves out the
// manifest and bundle proof, so the warming line must be absent while the start still succeeds.
TEST_F(ManagerTest, DebugModeForwardsRelayLinesAndRunsTheAdvisoryChecks) {
  auto m = Make("expo");
  m->SetDebugMode(true);
  m->SetForceHotReload(true);
  auto r = m->Start(base::Background());
  ASSERT_TRUE(r.ok()) << r.error().text();
  auto lines = log_.Lines();
  EXPECT_THAT(lines, Contains("Checking backend relay connectivity..."));
  EXPECT_THAT(lines, Contains("[relay] reserved relay session id=relay-1 transport=relay"));
  EXPECT_THAT(lines, Contains("Tunnel ready: " + door_.url()));
  EXPECT_THAT(lines, Contains("Expo dev server port: " + std::to_string(port_)));
  EXPECT_THAT(lines,
              Contains("Skipped manifest and bundle proof because --force-hot-reload is set."));
  EXPECT_THAT(lines, Not(Contains("Warming Expo manifest through relay...")));
  // The advisory results may arrive after Start has returned, so the log is read again at each
  // poll instead of using the copy in lines.
  EXPECT_TRUE(harness::WaitFor(
      [&] {
        for (const auto& l : log_.Lines())
          if (l.starts_with("[hmr diagnostic] Metro health: ")) return true;
        return false;
      },
      "a line \"[hmr diagnostic] Metro health:\""));
  m->Stop();
}

TEST_F(ManagerTest, ReactNativeStartWaitsForTheMetroTunnel) {
  auto m = Make("react-native");
  auto r = m->Start(base::Background());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->TunnelURL, door_.url());
  // For bare React Native the deep link is the tunnel address itself, not a link with an app
  // scheme.
  EXPECT_EQ(r->DeepLinkURL, door_.url());
  EXPECT_EQ(r->RelayID, "relay-1");
  EXPECT_THAT(log_.Lines(), Contains("Waiting for Metro tunnel to become externally reachable..."));
  EXPECT_THAT(log_.Lines(), Contains("Metro tunnel is reachable"));
  const int pgid = LastPid();
  m.reset();  // destruction stops everything too
  EXPECT_TRUE(harness::WaitFor([&] { return testing::GroupMembers(pgid).empty(); },
                               "the dev server's process group to end"));
  EXPECT_THAT(relay_.revoked(), ElementsAre("relay-1"));
}

// The dev server prints its ready line, so the start gets as far as the tunnel check and fails
// there. By then both the relay and the process exist, and both have to be cleaned up.
TEST_F(ManagerTest, AFailedStartCleansUpTheRelayAndTheDevServer) {
  npx_.SetMode({"no-status"});  // ready line, but /status never answers 200
  auto m = Make("react-native");
  // The status path does not answer 200 in this mode, so the wait runs to its limit; 500 ms keeps
  // the test short.
  m->SetReadyTimeout(500ms);
  auto r = m->Start(base::Background());
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().text(),
              StartsWith("Metro tunnel is not externally reachable yet; launching the bare React "
                         "Native app would likely show a white screen (increase --ready-timeout "
                         "or set TAMSO_READY_TIMEOUT if Metro needs longer to start): "));
  EXPECT_FALSE(m->IsRunning());
  // Checked without waiting: the relay is already revoked when Start returns its error. Only the
  // end of the process group is awaited.
  EXPECT_THAT(relay_.revoked(), ElementsAre("relay-1"));
  const int pgid = LastPid();
  EXPECT_TRUE(harness::WaitFor([&] { return testing::GroupMembers(pgid).empty(); },
                               "the dev server's process group to end"));
}

// The relay is created before the dev server, so a server that fails to start still leaves a relay
// behind, and Start has to revoke it before it returns.
TEST_F(ManagerTest, ADevServerThatCannotStartIsReported) {
  npx_.SetMode({"exit3"});
  auto m = Make("expo");
  auto r = m->Start(base::Background());
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().text(), StartsWith("failed to start dev server: "));
  EXPECT_THAT(relay_.revoked(), ElementsAre("relay-1"));
  EXPECT_FALSE(m->IsRunning());
}

TEST_F(ManagerTest, ManifestThatNeverArrivesGivesTheReadinessAdvice) {
  // The manifest path answers, but not with a manifest of the relay.
  config::ProviderConfig cfg;
  cfg.Port = port_;
  cfg.AppScheme = "myapp";
  ManagerTimings t = testing::FastManagerTimings();
  // The proof cannot succeed in this test, so a short limit ends the attempts after 400 ms.
  t.ManifestReadyTimeout = 400ms;
  auto m = NewManager("expo", &cfg, project_.path(), t);
  m->SetRelayServices(testing::ServicesOf(client_));
  // The advice below contains "android" twice, which shows that the platform is trimmed and put in
  // lower case before it is used.
  m->SetTargetPlatform(" Android ");
  // EXPO_PACKAGER_PROXY_URL is what the fake builds its manifest from; an
  // unrelated address makes the contract fail.
  RegisterExpoDevServerFactory([](std::string dir, std::string scheme, int port, bool prefix) {
    // The manager hands over the relay's address through SetProxyURL. This override drops the
    // argument and passes on a fixed address, so the server runs normally but its manifest points
    // elsewhere.
    class Misdirected : public ExpoDevServer {
     public:
      using ExpoDevServer::ExpoDevServer;
      void SetProxyURL(std::string_view) override {
        ExpoDevServer::SetProxyURL("http://192.0.2.7:9");
      }
    };
    auto s = std::make_unique<Misdirected>(dir, scheme, port, prefix);
    testing::ShortenDevServer(*s);
    // Naming the base type fixes the lambda's return type. Without it the lambda would return a
    // pointer to Misdirected.
    return std::unique_ptr<DevServer>(std::move(s));
  });
  auto r = m->Start(base::Background());
  ASSERT_FALSE(r.ok());
  const std::string text = r.error().text();
  EXPECT_THAT(
      text, StartsWith("Expo is running and the Tamso relay is reachable, but Tamso could not "
                       "prove the first android manifest through the relay.\n\nTry diagnostic "
                       "launch mode:\n  tamso dev --platform android --force-hot-reload\n\nIf the "
                       "app loads, you can keep working. If the app shows a project load error, "
                       "restart Expo/Metro or send:\n  tamso device report --session-id "
                       "<session-id> --json\n\nDetails: "));
  // The long advice wraps the underlying error, which must remain available as the cause.
  EXPECT_TRUE(r.error().cause().has_value());
  EXPECT_FALSE(m->IsRunning());
}

TEST_F(ManagerTest, FailuresQueuedBeforeANewStartAreGone) {
  auto m = Make("react-native");
  ASSERT_TRUE(m->Start(base::Background()).ok());
  m->Stop();
  // A stopped manager's queue is empty and stays the same object.
  base::Chan<RuntimeFailure>* queue = &m->Failures();
  // Placed in the queue by hand while the manager is stopped, to stand for a failure left from an
  // earlier session. The next Start has to throw it away, or a reader would take it for a failure
  // of the new session.
  ASSERT_TRUE(queue->TrySend(RuntimeFailure{.Kind = "metro_500"}));
  ASSERT_TRUE(m->Start(base::Background()).ok());
  // The queue is emptied in place and not replaced, so a reference taken before the restart still
  // refers to the queue in use.
  EXPECT_EQ(&m->Failures(), queue);
  EXPECT_EQ(queue->size(), 0u);
  m->Stop();
}

TEST_F(ManagerTest, ExternalExpoTunnelInDebugModeRunsOnlyAdvisoryChecks) {
  // The developer's own dev server, reached directly.
  ExpoDevServer own(project_.path(), "myapp", port_, false);
  testing::ShortenDevServer(own);
  const std::string url = "http://127.0.0.1:" + std::to_string(port_);
  // Set before Start, because the address reaches the dev server through the environment of its
  // process.
  own.SetProxyURL(url);
  ASSERT_TRUE(own.Start(base::Background()).ok());
  // Counted after the developer's server has started, so an equal count at the end means that the
  // manager added no run.
  const size_t runs = npx_.Runs().size();

  auto m = Make("expo");
  m->SetDebugMode(true);
  m->SetExternalTunnelURL(url);
  auto r = m->Start(base::Background());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->Transport, "external");
  EXPECT_THAT(log_.Lines(), Contains("External tunnel readiness checks are advisory; Tamso does "
                                     "not own the external dev server lifecycle."));
  EXPECT_TRUE(harness::WaitFor(
      [&] {
        for (const auto& l : log_.Lines())
          if (l.starts_with("[hmr diagnostic] External Expo manifest: ")) return true;
        return false;
      },
      "a line \"[hmr diagnostic] External Expo manifest:\""));
  m->Stop();
  EXPECT_EQ(npx_.Runs().size(), runs);  // the manager started no dev server
  EXPECT_EQ(relay_.created(), 0u);
  // Advisory results go to the log alone; none of them becomes a runtime failure.
  EXPECT_EQ(m->Failures().size(), 0u);
  // The manager's Stop is not responsible for this server, so the test stops it itself.
  EXPECT_TRUE(own.Stop().ok());
}

}  // namespace
}  // namespace tamso::hotreload
