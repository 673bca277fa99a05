/*
 * Starts the Expo and React Native dev servers with a fake npx in front of the real one and checks
 * their life from start to exit. The fixture provides the project, a loopback port and shorter
 * time limits, and SetMode picks how the next child behaves. A test then reads the child's
 * recorded arguments, environment and pid, or what the server passes to its output callback and
 * failure queue. Modes have to be set before Start, since they act on the process that Start
 * launches. The last tests call the text functions directly and need no process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "hotreload/expo_server.h"
#include "hotreload/metro_server.h"
#include "support/fake_npx.h"
#include "support/free_port.h"
#include "support/process_table.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::hotreload {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

::testing::AssertionResult GroupGone(int pgid) {
  // Polls, as members of a group can linger briefly after being told to end. Callers pass the
  // child's pid, which works because the child leads its own process group.
  return harness::WaitFor([&] { return harness::LiveGroupMembers(pgid).empty(); },
                          "process group " + std::to_string(pgid) + " to end");
}

// Gives each test its own fake npx, project directory and port. PATH belongs to the whole test
// process, so SetUp keeps the old value and TearDown puts it back.
class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", npx_.PathValue().c_str(), 1);
    // Both tools are installed in the project because a start is refused when the project lacks
    // the one it needs.
    harness::FakeNpx::InstallTools(project_.path(), {"expo", "react-native"});
    port_ = harness::FreeLoopbackPort();
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  template <class Server>
  void Shorten(Server& s) {
    // A start that should succeed gets the full test deadline, so a slow machine does not fail it,
    // while the waits used in stopping are cut short. These are plain fields of the server, and a
    // test can set them again before Start.
    s.Timings.StartLimit = harness::WaitDeadline();
    s.Timings.StopGrace = 500ms;
    s.Timings.ForcePause = 100ms;
  }
  std::unique_ptr<ExpoDevServer> Expo() {
    auto s = std::make_unique<ExpoDevServer>(project_.path(), "myapp", port_, false);
    Shorten(*s);
    return s;
  }
  std::unique_ptr<BareRNDevServer> Metro() {
    auto s = std::make_unique<BareRNDevServer>(project_.path(), port_);
    Shorten(*s);
    return s;
  }
  // Gives 0 while no run is recorded. Tests check for a value above 0 before they use it as a
  // process group.
  int LastPid() {
    auto runs = npx_.Runs();
    return runs.empty() ? 0 : runs.back().pid;
  }

  harness::FakeNpx npx_;
  harness::TempDir project_;
  int port_ = 0;
  std::string old_path_;
};

TEST_F(DevServerTest, ExpoRunsTheProjectToolWithoutDownloadsTelemetryOrCIMode) {
  ::setenv("CI", "true", 1);
  ::setenv("EXPO_NO_TELEMETRY", "0", 1);
  // Both variables are set in the test's own environment first, so the child would inherit the
  // wrong values unless the server removes or replaces them.
  auto s = Expo();
  s->SetProxyURL("https://relay.example.test");
  auto st = s->Start(base::Background());
  ::unsetenv("CI");
  ::unsetenv("EXPO_NO_TELEMETRY");
  // The variables are unset before this check because a failed ASSERT leaves the test at once and
  // would pass them on to later tests.
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_TRUE(s->IsReady());
  auto runs = npx_.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_THAT(runs[0].args, ElementsAre("--no", "expo", "start", "--dev-client", "--port",
                                        std::to_string(port_), "--non-interactive"));
  const auto& env = runs[0].env;
  // A count of exactly one shows that the inherited entry was replaced, not merely followed by a
  // second one.
  EXPECT_EQ(std::count(env.begin(), env.end(), "EXPO_NO_TELEMETRY=1"), 1);
  EXPECT_THAT(env, Not(Contains(StartsWith("EXPO_NO_TELEMETRY=0"))));
  EXPECT_THAT(env, Not(Contains(StartsWith("CI="))));
  // The packager URL names port 443 even though the given address had none, while the hostname
  // variable holds the host alone.
  EXPECT_THAT(env, Contains("EXPO_PACKAGER_PROXY_URL=https://relay.example.test:443"));
  EXPECT_THAT(env, Contains("REACT_NATIVE_PACKAGER_HOSTNAME=relay.example.test"));
  EXPECT_TRUE(s->Stop().ok());
}

TEST_F(DevServerTest, ExpoInDebugModeStaysInteractiveAndWithoutProxyAddsNoProxyVariables) {
  auto s = Expo();
  s->SetDebugMode(true);
  ASSERT_TRUE(s->Start(base::Background()).ok());
  auto runs = npx_.Runs();
  ASSERT_EQ(runs.size(), 1u);
  // The port being the last argument shows that --non-interactive was left out.
  EXPECT_EQ(runs[0].args.back(), std::to_string(port_));
  EXPECT_THAT(runs[0].env, Not(Contains(StartsWith("EXPO_PACKAGER_PROXY_URL="))));
  EXPECT_THAT(runs[0].env, Not(Contains(StartsWith("REACT_NATIVE_PACKAGER_HOSTNAME="))));
}

TEST_F(DevServerTest, MetroGetsThePackagerHostAndNeverTheCIVariable) {
  ::setenv("CI", "1", 1);
  auto s = Metro();
  s->SetProxyURL("https://abc.relay.example.test/");
  auto st = s->Start(base::Background());
  ::unsetenv("CI");
  ASSERT_TRUE(st.ok()) << st.error().text();
  auto runs = npx_.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_THAT(runs[0].args,
              ElementsAre("--no", "react-native", "start", "--port", std::to_string(port_)));
  EXPECT_THAT(runs[0].env, Contains("REACT_NATIVE_PACKAGER_HOSTNAME=abc.relay.example.test"));
  EXPECT_THAT(runs[0].env, Not(Contains(StartsWith("CI="))));
  EXPECT_THAT(runs[0].env, Not(Contains(StartsWith("EXPO_PACKAGER_PROXY_URL="))));
}

TEST_F(DevServerTest, OutputLinesAndHotReloadEventsReachTheCallback) {
  // The mutex and the list are declared before the server and so outlive it, which keeps them
  // valid for a callback that arrives while the server is being destroyed.
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> lines;
  auto s = Expo();
  s->SetOutputCallback([&](const DevServerOutput& out) {
    std::lock_guard lock(mu);
    lines.emplace_back(out.Stream, out.Line);
  });
  npx_.SetMode({"fatal-later"});
  ASSERT_TRUE(s->Start(base::Background()).ok());
  const std::pair<std::string, std::string> last("hmr", "Bundle complete");
  // Start can return before the later output has come, so the test waits for the event that ends
  // the sequence. The predicate takes the lock on each try and releases it between tries, or the
  // callback could not add lines.
  EXPECT_TRUE(harness::WaitFor(
      [&] {
        std::lock_guard lock(mu);
        return std::find(lines.begin(), lines.end(), last) != lines.end();
      },
      "the bundle-complete event"));
  std::lock_guard lock(mu);
  EXPECT_THAT(lines, Contains(std::pair<std::string, std::string>(
                         "stdout", "Logs for your project will appear below.")));
  auto bundled = std::find(
      lines.begin(), lines.end(),
      std::pair<std::string, std::string>("stdout", "iOS Bundled 120ms index.js (1 module)"));
  ASSERT_NE(bundled, lines.end());
  ASSERT_NE(bundled + 1, lines.end());
  // The event must come directly after the line that caused it, with nothing in between, and the
  // original line is still passed on as stdout.
  EXPECT_EQ(*(bundled + 1), (std::pair<std::string, std::string>("hmr", "Bundle complete")));
}

TEST_F(DevServerTest, ReadinessComesFromALowerCaseLineOrFromTheStatusEndpoint) {
  // Each mode leaves one of the two signals; without it the start would run
  // into its limit.
  for (const std::vector<std::string>& modes :
       {std::vector<std::string>{"lower", "no-status"}, std::vector<std::string>{"silent"}}) {
    SCOPED_TRACE(modes.front());
    // With "lower" and "no-status" only the printed line can signal readiness; with "silent" only
    // the status endpoint can.
    npx_.SetMode(modes);
    auto s = Metro();
    auto st = s->Start(base::Background());
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_TRUE(s->IsReady());
    (void)s->Stop();
    // Start refuses a port that is in use, so a fresh one keeps the next pass from depending on
    // how soon this one is released.
    port_ = harness::FreeLoopbackPort();
  }
}

// One failing start: the modes given to the fake npx, which of the two servers runs, and the exact
// error text expected.
struct StartFailureCase {
  std::vector<std::string> modes;
  bool expo;
  std::string text;
};

TEST_F(DevServerTest, FailedStartsGiveTheirTextsAndLeaveNoProcess) {
  // Exit status 0 adds nothing after "became ready", whereas status 3 is appended. The fatal cases
  // also silence both readiness signals, so the start can end only through the fatal line and not
  // by becoming ready first.
  const std::vector<StartFailureCase> cases = {
      {{"exit0"}, false, "Metro bundler exited before it became ready"},
      {{"exit3"}, false, "Metro bundler exited before it became ready: exit status 3"},
      {{"exit3"}, true, "Expo dev server exited before it became ready: exit status 3"},
      {{"fatal", "silent", "no-status"},
       false,
       "Metro error: Error: FATAL failure while loading the bundler config"},
      {{"fatal", "silent", "no-status"},
       true,
       "Expo error: Error: FATAL failure while loading the bundler config"},
      {{"silent", "no-status"}, false, "timeout waiting for Metro bundler to start (90s)"},
      {{"silent", "no-status"}, true, "timeout waiting for Expo dev server to start (60s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    npx_.SetMode(c.modes);
    std::unique_ptr<DevServerProcess> s;
    if (c.expo) {
      s = Expo();
    } else {
      s = Metro();
    }
    // Short only where the limit is what ends the start; a start that fails
    // on its own must not race a slow machine's process start-up.
    const bool times_out = c.text.starts_with("timeout");
    // The expected texts still say 90s and 60s although the limit here is 1500ms, so the wording
    // does not follow StartLimit.
    s->Timings.StartLimit = times_out ? 1500ms : harness::WaitDeadline();
    auto st = s->Start(base::Background());
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), c.text);
    EXPECT_FALSE(s->IsReady());
    ASSERT_GT(LastPid(), 0);
    // A failed start must clean up after itself: no Stop is called here, yet the child's whole
    // group has to be gone.
    EXPECT_TRUE(GroupGone(LastPid()));
    port_ = harness::FreeLoopbackPort();
  }
}

TEST_F(DevServerTest, FatalLineAfterReadinessIsOnlyOutput) {
  npx_.SetMode({"fatal-later"});
  auto s = Metro();
  std::atomic<bool> fatal_seen{false};
  s->SetOutputCallback([&](const DevServerOutput& out) {
    if (out.Line.find("FATAL") != std::string::npos) fatal_seen = true;
  });
  ASSERT_TRUE(s->Start(base::Background()).ok());
  // Waiting for the line to reach the callback matters, since the checks below would otherwise
  // pass before the server had seen it.
  ASSERT_TRUE(harness::WaitFor([&] { return fatal_seen.load(); }, "the fatal line"));
  EXPECT_TRUE(s->IsReady());
  EXPECT_EQ(s->Failures().size(), 0u);
}

TEST_F(DevServerTest, MissingNpxMissingToolAndBusyPortAreClearErrors) {
  {
    ::setenv("PATH", project_.path().c_str(), 1);
    // PATH now holds only the project directory, which has no npx at its top level. The tool
    // itself is installed there, so npx is the only thing that is missing.
    auto st = Metro()->Start(base::Background());
    ::setenv("PATH", npx_.PathValue().c_str(), 1);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "npx not found. Install Node.js: https://nodejs.org/");
  }
  {
    harness::TempDir bare;
    BareRNDevServer s(bare.path(), port_);
    auto st = s.Start(base::Background());
    ASSERT_FALSE(st.ok());
    EXPECT_THAT(st.error().text(), StartsWith("react-native is not installed in this project (no "
                                              "node_modules/.bin/react-native in " +
                                              bare.path()));
    EXPECT_TRUE(npx_.Runs().empty()) << "npx is never run for a project without the tool";
  }
  {
    // A real listener on the loopback address holds the port while Expo() tries to start on it. It
    // is closed before the checks, so a failed one does not leave it open.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    auto st = Expo()->Start(base::Background());
    ::close(fd);
    ASSERT_FALSE(st.ok());
    std::string p = std::to_string(port_);
    EXPECT_EQ(st.error().text(),
              "port " + p +
                  " is already in use. Stop the existing process or use --port to "
                  "specify a different port\n\nTo kill the process using port " +
                  p + ", run:\n  lsof -ti :" + p +
                  " | xargs kill -9\n\nOr specify a different port:\n"
                  "  tamso dev --port 8082");
  }
}

TEST_F(DevServerTest, StopEndsTheWholeProcessTreeEvenWhenTheChildIgnoresTerminate) {
  npx_.SetMode({"grandchild", "ignore-term"});
  auto s = Expo();
  ASSERT_TRUE(s->Start(base::Background()).ok());
  int pgid = LastPid();
  // The sleeping child must exist before Stop is called, or the test would show only that the
  // server itself ends.
  ASSERT_TRUE(harness::WaitFor([&] { return harness::LiveGroupMembers(pgid).size() >= 2; },
                               "the server and its sleeping child"));
  EXPECT_TRUE(s->Stop().ok());
  EXPECT_TRUE(GroupGone(pgid));
  EXPECT_FALSE(s->IsReady());
  // A second Stop with nothing left to end still succeeds.
  EXPECT_TRUE(s->Stop().ok());
  EXPECT_EQ(s->Failures().size(), 0u) << "a stop is no failure";
}

TEST_F(DevServerTest, UnexpectedExitIsReportedOnceAndTheServerStartsAgain) {
  auto s = Expo();
  ASSERT_TRUE(s->Start(base::Background()).ok());
  ASSERT_TRUE(npx_.Crash(port_, 1));
  // The deadline bounds the wait for the failure, so a report that never comes fails the test
  // instead of hanging it.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), harness::WaitDeadline());
  auto got = s->Failures().Recv(ctx);
  // The receive itself can fail, and its value can be absent, so both are checked before the
  // double dereference below.
  ASSERT_TRUE(got.ok() && *got);
  const RuntimeFailure& f = **got;
  EXPECT_EQ(f.Kind, "local_dev_server_down");
  EXPECT_EQ(f.Provider, "Expo");
  EXPECT_EQ(f.Port, port_);
  EXPECT_EQ(f.Detail, "Expo dev server exited unexpectedly: exit status 1");
  EXPECT_TRUE(f.Fatal);
  ASSERT_TRUE(f.Err.has_value());
  EXPECT_EQ(f.Err->text(), "exit status 1");
  EXPECT_EQ(s->Failures().size(), 0u);

  // Starting again on the same object and port shows that the crash left neither one blocked. The
  // second recorded run proves that a new child was launched.
  ASSERT_TRUE(s->Start(base::Background()).ok()) << "the same server restarts";
  EXPECT_EQ(npx_.Runs().size(), 2u);
  EXPECT_TRUE(s->IsReady());
}

TEST_F(DevServerTest, MetroFailureQueueKeepsFourUnreadFailures) {
  auto s = Metro();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(s->Start(base::Background()).ok());
    ASSERT_TRUE(npx_.Crash(port_, 0));
    // The expected size grows 1, 2, 3, 4 and then stays at 4. In the fifth round the condition
    // therefore holds at once, and the pause that follows gives the last exit time to be handled
    // before the size is checked.
    ASSERT_TRUE(harness::WaitFor([&] { return s->Failures().size() >= std::min<size_t>(i + 1, 4); },
                                 "the failure"));
    std::this_thread::sleep_for(100ms);
    (void)s->Stop();
  }
  // Five crashes with nobody reading leave four entries, and the fifth neither grows the queue nor
  // blocks the server.
  EXPECT_EQ(s->Failures().size(), 4u);
  auto f = s->Failures().TryRecv();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Provider, "React Native");
  EXPECT_EQ(f->Detail, "Metro bundler exited unexpectedly") << "exit status 0 has no error";
  EXPECT_FALSE(f->Err.has_value());
}

TEST_F(DevServerTest, EndingTheCallersContextDuringTheStartStopsTheChild) {
  npx_.SetMode({"silent", "no-status", "grandchild"});
  auto s = Metro();
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // Start blocks until the server is ready, which these modes prevent, so the cancel has to come
  // from another thread. It waits for the grandchild so that ending the context must stop the
  // whole group and not just one process.
  std::thread canceller([&, c = cancel] {
    EXPECT_TRUE(harness::WaitFor(
        [&] { return LastPid() > 0 && harness::LiveGroupMembers(LastPid()).size() >= 2; },
        "the server and its sleeping child"));
    c();
  });
  auto st = s->Start(ctx);
  // Joined before the first ASSERT, because leaving the test with a thread still joinable would
  // terminate the program.
  canceller.join();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "context canceled");
  ASSERT_GT(LastPid(), 0);
  EXPECT_TRUE(GroupGone(LastPid()));
}

TEST(DevServerTextTest, DeepLinks) {
  // Ports 0 and -1 both fall back to 8081. The last constructor argument of the Expo server
  // decides whether the link's scheme gets the "exp+" prefix.
  ExpoDevServer plain("/p", "myapp", 0, false);
  ExpoDevServer prefixed("/p", "myapp", 0, true);
  EXPECT_EQ(plain.GetPort(), 8081);
  EXPECT_EQ(plain.Name(), "Expo");
  // The address is escaped as a query value, so a blank becomes "+" and "/" becomes "%2F". The
  // React Native server hands its address back unchanged.
  EXPECT_EQ(plain.GetDeepLinkURL("https://r.example.test/a b"),
            "myapp://expo-development-client/?url=https%3A%2F%2Fr.example.test%2Fa+b");
  EXPECT_EQ(prefixed.GetDeepLinkURL("https://r.example.test"),
            "exp+myapp://expo-development-client/?url=https%3A%2F%2Fr.example.test");
  BareRNDevServer metro("/p", -1);
  EXPECT_EQ(metro.GetPort(), 8081);
  EXPECT_EQ(metro.Name(), "React Native");
  EXPECT_EQ(metro.GetDeepLinkURL("https://r.example.test"), "https://r.example.test");
}

TEST(DevServerTextTest, HotReloadEventClassification) {
  // Letter case does not matter, and the order of the tests does: a line with both "bundling" and
  // "bundled" counts as bundling. An error in a bundled line suppresses the completion event, but
  // an HMR update on the same line is still reported.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"iOS Bundling index.js", "File change detected, bundling..."},
      {"Bundling and BUNDLED", "File change detected, bundling..."},
      {"Android BUNDLED 30ms", "Bundle complete"},
      {"bundled with error", ""},
      {"bundled with error, sent HMR update", "HMR update sent"},
      {"Transforming files", "File change detected, transforming..."},
      {"Waiting on port", ""},
  };
  for (const auto& [line, event] : cases)
    EXPECT_EQ(classifyHMREvent(line), event) << line;
}

TEST(DevServerTextTest, ReadyAndFatalLines) {
  for (auto line : {"Metro waiting on exp://x", "LOGS FOR YOUR PROJECT", "  starting metro",
                    "Metro Bundler ready.", "Development server running on 8081"}) {
    EXPECT_TRUE(isMetroReadyIndicator(line)) << line;
  }
  // The word "starting" alone is not a readiness signal, and below, "error" alone is not fatal.
  EXPECT_FALSE(isMetroReadyIndicator("Starting project"));
  EXPECT_TRUE(isMetroFatalError("FaTaL: unexpected ERROR"));
  EXPECT_FALSE(isMetroFatalError("error: something"));
}

TEST(DevServerTextTest, ProxyURLNormalisation) {
  // A missing port is filled in for http and https only, ahead of any path, and a given port is
  // kept; the ws address stays as it is. The URL keeps the brackets of an IPv6 address, but the
  // host comes without them.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"https://relay.example.test", "https://relay.example.test:443", "relay.example.test"},
      {"http://relay.example.test/x", "http://relay.example.test:80/x", "relay.example.test"},
      {"https://relay.example.test:8443", "https://relay.example.test:8443", "relay.example.test"},
      {"https://[::1]", "https://[::1]:443", "::1"},
      {"ws://relay.example.test", "ws://relay.example.test", "relay.example.test"},
  };
  for (const auto& [in, url, host] : cases) {
    auto [got_url, got_host] = normalizeProxyURL(in);
    EXPECT_EQ(got_url, url) << in;
    EXPECT_EQ(got_host, host) << in;
  }
  // An empty proxy address adds no packager variables. Entries that are not replaced keep their
  // place, and the new ones follow them.
  EXPECT_THAT(expoEnvironment({"A=1", "CI=1", "EXPO_NO_TELEMETRY=false"}, ""),
              ElementsAre("A=1", "EXPO_NO_TELEMETRY=1"));
  EXPECT_THAT(metroEnvironment({"CI=1", "B=2"}, "https://h.example.test"),
              ElementsAre("B=2", "REACT_NATIVE_PACKAGER_HOSTNAME=h.example.test"));
}

}  // namespace
}  // namespace tamso::hotreload
