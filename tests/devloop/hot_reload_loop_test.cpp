// The hot-reload loop with fake outside steps, in a real project folder:
// what the command line shows of it (the ready text with its deep link, its
// keys, each outcome of a pass, the engine's runtime failures, the stop), the
// requests it takes and the clean-ups when it ends.
#include "devloop/hot_reload_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/chan.h"
#include "base/clock.h"
#include "base/context.h"
#include "build/manifest.h"
#include "cmd/kit/terminal_sink.h"
#include "devloop/dev_context.h"
#include "devloop/loop_scaffold.h"
#include "loop_harness.h"
#include "support/captured_stderr.h"
#include "support/cockpit_slot.h"
#include "support/recording_sink.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::devloop {
namespace {

using harness::TempDir;
using harness::WaitFor;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr std::string_view kHotContext = "hot";

// The outside world of the hot-reload loop, recording what the loop asks of
// it. Each pass ends at once with the next of results (then successes).
class FakeHotReloadSteps final : public HotReloadLoopSteps {
 public:
  base::Context traceLoop(const base::Context& ctx) override {
    log.record("trace");
    return ctx;
  }
  base::Result<hotreload::StartResult> startEngine(const base::Context&,
                                                   std::function<void(int64_t)>) override {
    log.record("engine started");
    return engine;
  }
  void stopEngine() override { log.record("engine stopped"); }
  base::Chan<hotreload::RuntimeFailure>& engineFailures() override { return failures; }
  base::Result<hotreload::StartResult> recoverRelay(const base::Context&,
                                                    const device::DeviceSession&,
                                                    std::string_view bundleID) override {
    log.record("relay recovery for " + std::string(bundleID));
    if (recoveryError) return *recoveryError;
    hotreload::StartResult recovered = engine;
    recovered.RelayID = "relay-2";
    return recovered;
  }
  base::Result<std::optional<HotReloadSession>> startSession(
      devLoopScaffold& loop, const hotreload::StartResult&) override {
    log.record("session started");
    loop.defer([this] { log.record("session stopped"); });
    HotReloadSession s;
    s.session.SessionID = "sess-4";
    s.session.Index = 2;
    s.owned = true;
    return std::optional<HotReloadSession>(s);
  }
  base::Result<std::optional<HotReloadLaunched>> installAndLaunch(
      devLoopScaffold&, const HotReloadSession& session, const hotreload::StartResult&,
      std::string_view packagerHost, std::string_view packagerScheme) override {
    log.record("launched on " + session.session.SessionID + " packager " +
               std::string(packagerHost) + " " + std::string(packagerScheme));
    return std::optional<HotReloadLaunched>(
        HotReloadLaunched{.bundleID = "com.example.shop",
                          .manualDeepLink = manualDeepLink,
                          .viewerURL = "https://viewer.example/s/sess-4"});
  }
  void stopIdleTimer(const device::DeviceSession&) override { log.record("idle timer stopped"); }
  devKeyInput readKeys(const base::Context&, std::function<void()>) override {
    log.record("keys read");
    return devKeyInput{
        .keys = keys, .restore = [this] { log.record("keys restored"); }, .enabled = keysEnabled};
  }
  device::SessionAliveness checkSessionAlive(const base::Context&,
                                             const device::DeviceSession&) override {
    log.record("liveness check");
    return {.alive = alive.load(), .reason = alive ? "" : "session expired"};
  }
  devRebuildResult buildAndPush(const RebuildPass&) override {
    std::lock_guard lock(mu_);
    const size_t n = ++passes_;
    log.record("pass " + std::to_string(n));
    return n <= results.size() ? results[n - 1] : success();
  }
  void uploadInBackground(const base::Context& ctx, const privateRuntimePath&) override {
    log.record("upload started");
    base::Event never;
    never.Wait(ctx, 60s);
    log.record(ctx.Done() ? "upload cancelled" : "upload timed out");
  }

  size_t passes() const {
    std::lock_guard lock(mu_);
    return passes_;
  }

  static devRebuildResult success() {
    devRebuildResult r;
    r.elapsed = 3s;
    r.buildDuration = 2s;
    r.pushDuration = 1s;
    return r;
  }
  static devRebuildResult delta() {
    devRebuildResult r = success();
    r.usedDelta = true;
    r.dataPreserved = true;
    auto manifest = std::make_shared<build::AppManifest>();
    manifest->AppPath = "delta.app";
    r.manifest = manifest;
    r.hasManifest = true;
    return r;
  }

  hotreload::StartResult engine{
      .TunnelURL = "https://relay.example/t/1",
      .DeepLinkURL = "shop://expo-development-client/?url=https%3A%2F%2Frelay.example%2Ft%2F1",
      .Transport = "relay",
      .RelayID = "relay-1",
      .DevServerPort = 8081};
  bool manualDeepLink = false;
  bool keysEnabled = true;
  std::optional<base::Error> recoveryError;
  std::vector<devRebuildResult> results;  // of passes 1, 2, ...; then successes
  std::atomic<bool> alive{true};
  base::Chan<hotreload::RuntimeFailure> failures{4};
  std::shared_ptr<base::Chan<char>> keys = std::make_shared<base::Chan<char>>(1);
  looptest::StepLog log;

 private:
  mutable std::mutex mu_;
  size_t passes_ = 0;
};

// The last clean-ups: the session's stop, then the engine's (started first).
::testing::Matcher<std::vector<std::string>> endsWithTheCleanUps() {
  return ::testing::ResultOf(
      [](const std::vector<std::string>& events) {
        return std::vector<std::string>(events.end() - std::min<size_t>(events.size(), 2),
                                        events.end());
      },
      ::testing::ElementsAre("session stopped", "engine stopped"));
}

class HotReloadLoopTest : public ::testing::Test {
 protected:
  HotReloadLoopTest() {
    harness::RequireCockpitSlot();
    opts.version = "1.2.3";
    opts.out = &cmd::TerminalSink();
    opts.root = root.path();
    opts.contextName = std::string(kHotContext);
    opts.platformKey = "android";
    opts.profile = "dev";
    opts.framework = "expo";
    opts.clock = &clock;
    opts.devicePlatform = "android";
    opts.providerName = "expo";
    opts.providerDisplayName = "Expo";
  }
  ~HotReloadLoopTest() override {
    if (loop.running()) steps.keys->TrySend('q');
  }

  // Started, and waiting for requests.
  void startReady() {
    loop.start([this] { return runHotReloadLoop(base::Background(), opts, steps); });
    ASSERT_TRUE(WaitFor([&] { return steps.log.has("keys read") && clock.Sleepers() > 0; },
                        "the loop to wait for requests"));
  }
  void press(char key) { ASSERT_TRUE(steps.keys->Send(base::Background(), key).ok()); }
  // Two ignored keys after the last: the loop has taken everything before.
  void settle() {
    press('x');
    press('x');
  }
  std::optional<devStatus> status() const {
    return looptest::statusWithRebuild(root.path(), kHotContext);
  }

  TempDir root;
  base::FakeClock clock;
  FakeHotReloadSteps steps;
  HotReloadLoopOptions opts;
  looptest::LoopTask loop;  // last: ends before the steps it uses
};

// What the command line shows of a loop with keys, byte for byte: the ready
// text with its deep link and keys, each outcome of a pass with the keys
// after it, and the stop.
TEST_F(HotReloadLoopTest, TheCommandLineShowsEachPassAndItsKeys) {
  harness::CapturedStderr shown;
  devRebuildResult buildFailed;
  buildFailed.buildErr = base::Error("compile error");
  devRebuildResult pushFailed;
  pushFailed.pushErr = base::Error("device offline");
  devRebuildResult unchanged;
  unchanged.skipped = true;
  steps.results = {buildFailed, pushFailed, unchanged, FakeHotReloadSteps::delta(),
                   FakeHotReloadSteps::success()};
  opts.devicePlatform = "ios";  // a reinstall on iOS clears the app's data
  startReady();
  for (size_t pass = 1; pass <= 5; ++pass) {
    clock.Advance(1s);
    press('r');
    ASSERT_TRUE(loop.waitForLines("dim:   [r] ", pass + 1)) << "the keys after the pass";
  }
  press('q');
  EXPECT_TRUE(loop.finish().ok());
  EXPECT_EQ(steps.passes(), 5u);
  EXPECT_TRUE(steps.log.has("upload cancelled")) << "the delta's upload ends with the loop";
  EXPECT_THAT(steps.log.events(), endsWithTheCleanUps());
  looptest::expectShown("hot-reload-passes-with-keys", shown.text());
}

// A cached manifest that does not read is said; the loop goes on without it.
TEST_F(HotReloadLoopTest, AnUnreadableManifestIsSaid) {
  harness::CapturedStderr shown;
  root.Write(std::string(".tamso/dev-sessions/") + std::string(kHotContext) + "/manifest.json",
             "{not json");
  startReady();
  press('q');
  EXPECT_TRUE(loop.finish().ok());
  looptest::expectShown("hot-reload-unreadable-manifest", shown.text());
}

// Without keys no key hint follows a pass; the rebuild signal asks for one
// and an interrupt stops the loop.
TEST_F(HotReloadLoopTest, WithoutKeysNoHintFollowsAPass) {
  harness::CapturedStderr shown;
  steps.keysEnabled = false;
  startReady();
  std::raise(RebuildSignal());
  ASSERT_TRUE(loop.waitForLines("success: Rebuilt + reinstalled", 1));
  settle();  // past the pass's last line
  std::raise(SIGINT);
  EXPECT_TRUE(loop.finish().ok());
  looptest::expectShown("hot-reload-without-keys", shown.text());
}

// A deep link the worker could not open is the developer's to open; with
// --no-build the loop offers only the quit and answers a rebuild request with
// a warning.
TEST_F(HotReloadLoopTest, AManualDeepLinkWithoutRebuilds) {
  harness::CapturedStderr shown;
  steps.manualDeepLink = true;
  opts.noBuild = true;
  startReady();
  press('r');
  settle();
  press('q');
  EXPECT_TRUE(loop.finish().ok());
  EXPECT_EQ(steps.passes(), 0u);
  looptest::expectShown("hot-reload-manual-deep-link-no-build", shown.text());
}

// Bare React Native on iOS loads its bundle from the tunnel: the app is
// launched against its packager address and the ready text names the tunnel.
TEST_F(HotReloadLoopTest, BareReactNativeNamesItsTunnel) {
  harness::CapturedStderr shown;
  opts.providerName = "react-native";
  opts.providerDisplayName = "React Native";
  opts.devicePlatform = "ios";
  opts.platformKey = "ios";
  steps.engine.DeepLinkURL = "https://relay.example/t/1";
  startReady();
  press('q');
  EXPECT_TRUE(loop.finish().ok());
  EXPECT_TRUE(steps.log.has("launched on sess-4 packager relay.example:443 https"));
  looptest::expectShown("hot-reload-bare-react-native", shown.text());
}

// A failure the engine survives is a warning; an expired relay lease is
// recovered once; a lease that cannot be recovered ends the loop with its
// error.
TEST_F(HotReloadLoopTest, RuntimeFailuresWarnRecoverOrEndTheLoop) {
  harness::CapturedStderr shown;
  startReady();
  steps.failures.TrySend(hotreload::RuntimeFailure{
      .Kind = std::string(hotreload::kFailureMetro500), .Port = 8081, .Fatal = false});
  settle();
  steps.failures.TrySend(
      hotreload::RuntimeFailure{.Kind = std::string(hotreload::kFailureRelayLeaseExpired),
                                .Provider = "expo",
                                .RelayID = "relay-1",
                                .Fatal = true});
  ASSERT_TRUE(WaitFor([&] { return steps.log.has("relay recovery for com.example.shop"); },
                      "the recovery"));
  settle();
  auto record = loadDevContext(root.path(), kHotContext);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->relay_id, "relay-2");
  steps.recoveryError = base::Error("relay service unavailable");
  steps.failures.TrySend(
      hotreload::RuntimeFailure{.Kind = std::string(hotreload::kFailureRelayLeaseExpired),
                                .Provider = "expo",
                                .RelayID = "relay-2",
                                .Fatal = true});
  base::Status ended = loop.finish();
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error().text(),
            "Hot reload relay session expired | relay recovery failed: relay service unavailable "
            "| provider=expo | relay=relay-2 | hint: Restart `tamso dev` to create a fresh relay "
            "URL.");
  EXPECT_THAT(steps.log.events(), endsWithTheCleanUps());
  looptest::expectShown("hot-reload-runtime-failures", shown.text());
}

TEST_F(HotReloadLoopTest, TheEndOfTheSessionEndsTheLoop) {
  harness::CapturedStderr shown;
  steps.alive = false;
  startReady();
  clock.Advance(opts.livenessInterval);
  EXPECT_TRUE(loop.finish().ok());
  EXPECT_TRUE(steps.log.has("liveness check"));
  EXPECT_THAT(steps.log.events(), endsWithTheCleanUps());
  auto record = loadDevContext(root.path(), kHotContext);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->state, "stopped");
  looptest::expectShown("hot-reload-session-ended", shown.text());
}

// The number of events that start with prefix.
size_t countOf(const harness::RecordingSink& sink, std::string_view prefix) {
  const std::vector<std::string> got = sink.lines();
  return static_cast<size_t>(std::count_if(
      got.begin(), got.end(), [&](const std::string& e) { return e.starts_with(prefix); }));
}

// What the loop reports: the engine ready (its relay and tunnel for debug
// output), the loop ready at its cockpit and viewer with its deep link, each
// pass, the stop and, once the clean-ups ran, the end.
TEST_F(HotReloadLoopTest, TheLoopReportsWhatIsReadyAndEachPass) {
  harness::RecordingSink events;
  opts.out = &events;
  devRebuildResult buildFailed;
  buildFailed.buildErr = base::Error("compile error");
  steps.results = {buildFailed, FakeHotReloadSteps::delta()};
  startReady();
  for (size_t pass = 1; pass <= 2; ++pass) {
    clock.Advance(1s);
    press('r');
    ASSERT_TRUE(WaitFor([&] { return countOf(events, "rebuilt: ") == pass; }, "the pass"));
  }
  press('q');
  EXPECT_TRUE(loop.finish().ok());
  const std::vector<std::string> got = events.lines();
  const std::vector<std::string> start(got.begin(), got.begin() + std::min<size_t>(4, got.size()));
  EXPECT_THAT(start, ::testing::ElementsAre(
                         "info: Starting hot reload...",
                         "success: Hot reload ready: Expo server and tunnel are running",
                         "debug:   relay: relay-1", "debug:   tunnel: https://relay.example/t/1"));
  EXPECT_THAT(
      got,
      Contains(AllOf(StartsWith("ready: hot reload, cockpit http://127.0.0.1:"),
                     EndsWith(", viewer https://viewer.example/s/sess-4, deep link opened "
                              "shop://expo-development-client/?url=https%3A%2F%2Frelay.example%2Ft%"
                              "2F1, context hot, session 2"))));
  EXPECT_THAT(got, (::testing::IsSupersetOf<std::vector<std::string>>(
                       {"rebuilt: hot reload, build failed: compile error, android, keys",
                        "rebuilt: hot reload, rebuilt in 3000ms (build 2000ms, device update "
                        "1000ms), data preserved, background upload, android, keys",
                        "stopping: requested"})));
  EXPECT_THAT(got, Not(Contains(StartsWith("listening: "))))
      << "the ready text holds the keys of the hot-reload loop";
  EXPECT_EQ(got.back(), "cancelled: ");
}

// How the code reaches the device, and whether the loop rebuilds, are the
// ready loop's.
TEST_F(HotReloadLoopTest, TheReadyLoopSaysHowItsCodeReachesTheDevice) {
  struct Case {
    const char* name;
    bool manual;
    bool noBuild;
    const char* provider;
    const char* ready;  // the end of the ready event
  };
  for (const Case& c :
       {Case{"opened by the worker", false, false, "expo",
             "deep link opened shop://expo-development-client/"
             "?url=https%3A%2F%2Frelay.example%2Ft%2F1, context hot, session 2"},
        Case{"to open by hand, without rebuilds", true, true, "expo",
             "deep link to open shop://expo-development-client/"
             "?url=https%3A%2F%2Frelay.example%2Ft%2F1, context hot, session 2, no rebuilds"},
        Case{"bare React Native's tunnel", true, false, "react-native",
             "tunnel shop://expo-development-client/?url=https%3A%2F%2Frelay.example%2Ft%2F1, "
             "context hot, session 2"}}) {
    SCOPED_TRACE(c.name);
    TempDir project;
    FakeHotReloadSteps fake;
    fake.manualDeepLink = c.manual;
    harness::RecordingSink events;
    HotReloadLoopOptions o = opts;
    o.root = project.path();
    o.out = &events;
    o.noBuild = c.noBuild;
    o.providerName = c.provider;
    looptest::LoopTask task;
    task.start([&] { return runHotReloadLoop(base::Background(), o, fake); });
    ASSERT_TRUE(WaitFor([&] { return fake.log.has("keys read"); }, "the loop to be ready"));
    ASSERT_TRUE(fake.keys->Send(base::Background(), 'q').ok());
    EXPECT_TRUE(task.finish().ok());
    EXPECT_THAT(events.lines(),
                Contains(AllOf(StartsWith("ready: hot reload, cockpit "), EndsWith(c.ready))));
  }
}

// A failure the loop cannot recover from ends it as failed, the error left to
// its caller; the end of the session ends it by itself.
TEST_F(HotReloadLoopTest, TheLoopsEndSaysHowItEnded) {
  {
    harness::RecordingSink events;
    opts.out = &events;
    startReady();
    steps.failures.TrySend(hotreload::RuntimeFailure{
        .Kind = std::string(hotreload::kFailureMetro500), .Port = 8081, .Fatal = true});
    EXPECT_FALSE(loop.finish().ok());
    EXPECT_EQ(events.lines().back(), "failed: ");
  }
  TempDir project;
  FakeHotReloadSteps fake;
  fake.alive = false;
  harness::RecordingSink events;
  HotReloadLoopOptions o = opts;
  o.root = project.path();
  o.out = &events;
  looptest::LoopTask task;
  task.start([&] { return runHotReloadLoop(base::Background(), o, fake); });
  ASSERT_TRUE(WaitFor([&] { return fake.log.has("keys read") && clock.Sleepers() > 0; },
                      "the loop to wait for requests"));
  clock.Advance(opts.livenessInterval);
  EXPECT_TRUE(task.finish().ok());
  const std::vector<std::string> got = events.lines();
  ASSERT_GE(got.size(), 2u);
  EXPECT_THAT(std::vector<std::string>(got.end() - 2, got.end()),
              ::testing::ElementsAre(StartsWith("warning: Device session ended | session expired"),
                                     "done: "));
}

}  // namespace
}  // namespace tamso::devloop
