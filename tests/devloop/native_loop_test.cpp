// The native rebuild loop with fake outside steps, in a real project folder:
// how rebuild requests from keys and the rebuild signal coalesce and are
// debounced, what the status file records around each pass, the background
// upload after a delta, the stops (q, interrupt, the session's end) and the
// order of the clean-ups.
#include "devloop/native_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/chan.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/json/value.h"
#include "build/manifest.h"
#include "cmd/kit/terminal_sink.h"
#include "devloop/dev_context.h"
#include "devloop/loop_scaffold.h"
#include "loop_harness.h"
#include "platform/signal/signal.h"
#include "support/captured_stderr.h"
#include "support/cockpit_slot.h"
#include "support/recording_sink.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"
#include "ui/output.h"

namespace tamso::devloop {
namespace {

using harness::TempDir;
using harness::WaitFor;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr std::string_view kContext = "ctx";

// The outside world of the loop, recording what the loop asks of it. Each
// pass waits until the test lets it finish (or the loop's context ends).
class FakeNativeSteps final : public NativeLoopSteps {
 public:
  explicit FakeNativeSteps(std::string root) : root_(std::move(root)) {}

  base::Result<NativeInitialBuild> prepareInitialBuild() override {
    record("prepare");
    if (prepareError) return *prepareError;
    return NativeInitialBuild{.buildVersionID = "bv-1",
                              .buildLabel = "1.0 (7)",
                              .downloadURL = "https://store.example/app.apk",
                              .bundleID = "com.example.app"};
  }

  base::Result<std::optional<NativeLoopSession>> startSession(
      devLoopScaffold& loop, const NativeInitialBuild& first) override {
    record("session started for " + first.buildVersionID);
    if (sessionStartStopped) return std::optional<NativeLoopSession>();
    loop.defer([this] {
      // What the session's stop finds of the context's files.
      auto saved = loadDevContext(root_, kContext);
      recordStateAtSessionStop = saved.ok() ? saved->state : "none";
      pidFileAtSessionStop = std::filesystem::exists(root_ + "/.tamso/dev-sessions/ctx/dev.pid");
      record("session stopped");
    });
    NativeLoopSession s;
    s.session.SessionID = "sess-1";
    s.session.Index = 3;
    s.owned = true;
    return std::optional<NativeLoopSession>(s);
  }

  base::Result<std::optional<NativeLaunched>> installAndLaunch(devLoopScaffold&,
                                                               const NativeLoopSession& session,
                                                               const NativeInitialBuild&) override {
    record("installed on " + session.session.SessionID);
    return std::optional<NativeLaunched>(NativeLaunched{
        .bundleID = "com.example.app",
        .installedApp = "Package com.example.app",
        .viewerURL = "https://viewer.example/s/sess-1",
    });
  }

  devKeyInput readKeys(const base::Context&, std::function<void()>) override {
    record("keys read");
    return devKeyInput{
        .keys = keys, .restore = [this] { record("keys restored"); }, .enabled = keysEnabled};
  }

  device::SessionAliveness checkSessionAlive(const base::Context&,
                                             const device::DeviceSession&) override {
    record("liveness check");
    return {.alive = alive.load(), .reason = alive ? "" : "expired"};
  }

  devRebuildResult buildAndPush(const RebuildPass& pass) override {
    record("pass " + std::to_string(passesStarted() + 1));
    std::unique_lock lock(mu_);
    const int n = ++passesStarted_;
    seenManifests_.push_back(pass.cachedManifest ? pass.cachedManifest->AppPath : "none");
    cv_.notify_all();
    devRebuildResult result = n <= static_cast<int>(results.size()) ? results[n - 1] : success();
    while (passesReleased_ < n && !pass.ctx.Done()) {
      cv_.wait_for(lock, 10ms);
    }
    if (pass.ctx.Done() && passesReleased_ < n) {
      result = devRebuildResult{};
      result.buildErr = base::Error::Wrap("build command", base::Canceled());
    }
    return result;
  }

  void uploadInBackground(const base::Context& ctx, const privateRuntimePath&) override {
    const int n = ++uploads_;
    record("upload " + std::to_string(n) + " started");
    base::Event never;
    never.Wait(ctx, 60s);
    record("upload " + std::to_string(n) + (ctx.Done() ? " cancelled" : " timed out"));
  }

  // Lets passes up to n finish.
  void releasePasses(int n) {
    std::lock_guard lock(mu_);
    passesReleased_ = n;
    cv_.notify_all();
  }
  int passesStarted() const {
    std::lock_guard lock(mu_);
    return passesStarted_;
  }
  std::vector<std::string> events() const { return log_.events(); }
  bool hasEvent(const std::string& event) const { return log_.has(event); }
  std::vector<std::string> seenManifests() const {
    std::lock_guard lock(mu_);
    return seenManifests_;
  }
  void record(std::string event) { log_.record(std::move(event)); }

  static devRebuildResult success() {
    devRebuildResult r;
    r.elapsed = 3s;
    r.buildDuration = 2s;
    r.pushDuration = 1s;
    return r;
  }
  static devRebuildResult deltaWith(std::string app) {
    devRebuildResult r = success();
    r.usedDelta = true;
    r.dataPreserved = true;
    auto manifest = std::make_shared<build::AppManifest>();
    manifest->AppPath = std::move(app);
    r.manifest = manifest;
    r.hasManifest = true;
    return r;
  }

  std::optional<base::Error> prepareError;
  bool sessionStartStopped = false;
  std::vector<devRebuildResult> results;  // of passes 1, 2, ...; then successes
  std::atomic<bool> alive{true};
  bool keysEnabled = true;  // whether the key bindings are live
  std::shared_ptr<base::Chan<char>> keys = std::make_shared<base::Chan<char>>(1);
  std::string recordStateAtSessionStop;
  bool pidFileAtSessionStop = true;

 private:
  const std::string root_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  looptest::StepLog log_;
  std::vector<std::string> seenManifests_;
  int passesStarted_ = 0;
  int passesReleased_ = 0;
  std::atomic<int> uploads_{0};
};

class NativeLoopTest : public ::testing::Test {
 protected:
  NativeLoopTest() : steps(root.path()) {
    harness::RequireCockpitSlot();
    opts.version = "1.2.3";
    opts.out = &events;
    opts.root = root.path();
    opts.contextName = std::string(kContext);
    opts.platformKey = "android";
    opts.profile = "default";
    opts.framework = "native";
    opts.buildDefinitionHash = " hash-1 ";
    opts.clock = &clock;
  }
  ~NativeLoopTest() override {
    if (loop.running()) {
      // A failed assertion left the loop running: end it.
      steps.releasePasses(1000);
      steps.keys->TrySend('q');
    }
  }

  // The fixture's options for a loop in a project of its own.
  NativeLoopOptions optionsFor(const TempDir& project) const {
    NativeLoopOptions o = opts;
    o.root = project.path();
    return o;
  }

  // Started, and waiting for requests.
  void startReady() {
    loop.start([this] { return runNativeLoop(base::Background(), opts, steps); });
    ASSERT_TRUE(WaitFor([&] { return hasEvent("keys read") && clock.Sleepers() > 0; },
                        "the loop to wait for requests"));
  }
  base::Status finish() { return loop.finish(); }
  void press(char key) { ASSERT_TRUE(steps.keys->Send(base::Background(), key).ok()); }
  // Two ignored keys after the last: the loop has handled everything before.
  void settle() {
    press('x');
    press('x');
  }
  bool hasEvent(const std::string& event) const { return steps.hasEvent(event); }
  // What the loop reported, but its notes.
  std::vector<std::string> reported() const {
    std::vector<std::string> out;
    for (const std::string& e : events.lines()) {
      for (const char* kind : {"started: ", "ready: ", "listening: ", "rebuilt: ", "stopping: ",
                               "done: ", "cancelled: ", "failed: "}) {
        if (e.starts_with(kind)) out.push_back(e);
      }
    }
    return out;
  }
  std::optional<devStatus> status() const {
    return looptest::statusWithRebuild(root.path(), kContext);
  }
  // The loop reported n rebuilds: it has taken out the keys that waited
  // during the last pass, so a key pressed now is a request of its own.
  bool reportedRebuilds(size_t n) const {
    const std::vector<std::string> got = reported();
    return static_cast<size_t>(std::count_if(got.begin(), got.end(), [](const std::string& e) {
             return e.starts_with("rebuilt: ");
           })) >= n;
  }
  bool lastRebuildIs(int64_t seq, std::string_view wanted) const {
    return looptest::lastRebuildIs(root.path(), kContext, seq, wanted);
  }

  TempDir root;
  base::FakeClock clock;
  harness::RecordingSink events;
  FakeNativeSteps steps;
  NativeLoopOptions opts;
  // Last: the loop ends before the steps it uses.
  looptest::LoopTask loop;
};

TEST_F(NativeLoopTest, ReadyLoopRecordsItselfAndCleansUpInOrderOnQuit) {
  startReady();
  const std::string pidPath = root.path() + "/.tamso/dev-sessions/ctx/dev.pid";
  EXPECT_TRUE(std::filesystem::exists(pidPath));
  auto record = loadDevContext(root.path(), kContext);
  ASSERT_TRUE(record.ok()) << record.error().text();
  EXPECT_EQ(record->state, "running");
  EXPECT_EQ(record->session_id, "sess-1");
  EXPECT_EQ(record->session_index, 3);
  EXPECT_EQ(record->viewer_url, "https://viewer.example/s/sess-1");
  EXPECT_EQ(record->pid, ::getpid());
  base::Result<std::string> text = readDevStatusFile(devStatusPath(root.path(), kContext));
  ASSERT_TRUE(text.ok()) << text.error().text();
  const nlohmann::json idle = nlohmann::json::parse(*text);
  EXPECT_EQ(idle["state"], "idle") << *text;
  EXPECT_EQ(idle["profile"], "default");
  EXPECT_EQ(idle["build_definition_hash"], "hash-1") << "trimmed";
  EXPECT_EQ(idle["session_id"], "sess-1");
  EXPECT_EQ(idle["viewer_url"], "https://viewer.example/s/sess-1");
  EXPECT_FALSE(idle.contains("last_rebuild") && !idle["last_rebuild"].is_null());

  press('q');
  EXPECT_TRUE(finish().ok());
  EXPECT_EQ(steps.events(),
            (std::vector<std::string>{"prepare", "session started for bv-1", "installed on sess-1",
                                      "keys read", "keys restored", "session stopped"}));
  EXPECT_EQ(steps.recordStateAtSessionStop, "stopped") << "the record is saved before the stop";
  EXPECT_FALSE(steps.pidFileAtSessionStop) << "dev.pid is removed before the stop";
  auto stopped = loadDevContext(root.path(), kContext);
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(stopped->pid, 0);
  EXPECT_EQ(stopped->session_id, "") << "the loop owned the session";

  // Ready at its cockpit and viewer with the build and app it installed,
  // then its keys; the stop, and the end once the clean-ups ran.
  EXPECT_THAT(reported(),
              ElementsAre("started: 1.2.3, native loop of native default/android",
                          AllOf(StartsWith("ready: native, cockpit http://127.0.0.1:"),
                                HasSubstr(", viewer https://viewer.example/s/sess-1, build 1.0 "
                                          "(7), app Package com.example.app, context ctx, "
                                          "session 3")),
                          "listening: native, keys", "stopping: requested", "cancelled: "));
}

TEST_F(NativeLoopTest, StartUpFailuresAndStopsLeaveNoContextBehind) {
  struct Case {
    const char* name;
    bool failPrepare;
    bool stopDuringSessionStart;
    bool wantOK;
  };
  for (const Case& c : {Case{"build failed", true, false, false},
                        Case{"stopped while the session started", false, true, true}}) {
    SCOPED_TRACE(c.name);
    TempDir project;
    FakeNativeSteps fake(project.path());
    if (c.failPrepare) fake.prepareError = base::Error("build failed: no recipe");
    fake.sessionStartStopped = c.stopDuringSessionStart;
    base::Status st = runNativeLoop(base::Background(), optionsFor(project), fake);
    EXPECT_EQ(st.ok(), c.wantOK);
    if (!st.ok()) EXPECT_EQ(st.error().text(), "build failed: no recipe") << "unchanged";
    EXPECT_FALSE(std::filesystem::exists(project.path() + "/.tamso/dev-sessions/ctx/dev.pid"));
    EXPECT_FALSE(loadDevContext(project.path(), kContext).ok());
    EXPECT_FALSE(fake.keys->TryRecv()) << "no key reader";
  }
}

TEST_F(NativeLoopTest, RequestsArrivingDuringAPassCoalesceIntoOneFurtherRebuild) {
  startReady();
  // A probe on a signal of its own: the dispatcher hands out signals in the
  // order they were raised, so once the probe has its signal, every rebuild
  // signal raised before it has reached the loop's queue.
  base::Chan<int> probe(1);
  platform::signal::Notify(probe, {SIGUSR2});
  press('r');
  ASSERT_TRUE(WaitFor([&] { return steps.passesStarted() == 1; }, "the first pass"));
  ASSERT_TRUE(lastRebuildIs(1, "running"));
  EXPECT_EQ(status()->state, "building");
  // During the pass: a key (taken out after the pass), two rebuild signals
  // (one waits, one is dropped) and time enough to pass the debounce.
  press('r');
  std::raise(RebuildSignal());
  std::raise(RebuildSignal());
  std::raise(SIGUSR2);
  ASSERT_TRUE(probe.Recv(base::Background()).ok());
  platform::signal::Stop(probe);
  clock.Advance(2s);
  steps.releasePasses(1);

  ASSERT_TRUE(WaitFor([&] { return steps.passesStarted() == 2; }, "the second pass"));
  steps.releasePasses(2);
  ASSERT_TRUE(WaitFor([&] { return lastRebuildIs(2, "success"); }, "the second pass's record"));
  settle();
  press('q');
  EXPECT_TRUE(finish().ok());
  EXPECT_EQ(steps.passesStarted(), 2);
  EXPECT_EQ(status()->rebuild_count, 2);
}

TEST_F(NativeLoopTest, ARequestWithinASecondOfARebuildsStartIsDropped) {
  startReady();
  steps.releasePasses(10);
  press('r');
  ASSERT_TRUE(WaitFor([&] { return lastRebuildIs(1, "success"); }, "the first rebuild"));
  ASSERT_TRUE(WaitFor([&] { return reportedRebuilds(1); }, "the loop back at its keys"));
  clock.Advance(999ms);
  press('r');
  settle();
  EXPECT_EQ(steps.passesStarted(), 1) << "dropped: 999ms after the first rebuild began";
  clock.Advance(1ms);
  // By the rebuild signal: keys that arrive while a dropped request is
  // handled are taken out with it.
  std::raise(RebuildSignal());
  ASSERT_TRUE(WaitFor([&] { return lastRebuildIs(2, "success"); }, "the second rebuild"));
  press('q');
  EXPECT_TRUE(finish().ok());
  EXPECT_EQ(steps.passesStarted(), 2);
}

// `dev rebuild` waits for the rebuild it asked for: its signal within a
// second of a rebuild's start is not dropped but taken when the second ends.
TEST_F(NativeLoopTest, ARebuildSignalWithinASecondOfARebuildsStartRunsWhenTheSecondEnds) {
  startReady();
  const int sleepersWhenReady = clock.Sleepers();
  steps.releasePasses(10);
  press('r');
  ASSERT_TRUE(WaitFor([&] { return lastRebuildIs(1, "success"); }, "the first rebuild"));
  clock.Advance(400ms);
  std::raise(RebuildSignal());
  // The request now waits on the clock for the rest of the second.
  ASSERT_TRUE(
      WaitFor([&] { return clock.Sleepers() > sleepersWhenReady; }, "the deferred request"));
  settle();
  EXPECT_EQ(steps.passesStarted(), 1) << "not before the second has passed";
  clock.Advance(600ms);
  ASSERT_TRUE(WaitFor([&] { return lastRebuildIs(2, "success"); }, "the deferred rebuild"));
  // Several requests within the second are one.
  clock.Advance(100ms);
  std::raise(RebuildSignal());
  ASSERT_TRUE(
      WaitFor([&] { return clock.Sleepers() > sleepersWhenReady; }, "the deferred request"));
  std::raise(RebuildSignal());
  settle();
  clock.Advance(900ms);
  ASSERT_TRUE(WaitFor([&] { return lastRebuildIs(3, "success"); }, "the third rebuild"));
  settle();
  press('q');
  EXPECT_TRUE(finish().ok());
  EXPECT_EQ(steps.passesStarted(), 3);
}

TEST_F(NativeLoopTest, EachPassIsRecordedAndReportedAndDeltasUploadInTheBackground) {
  devRebuildResult failed;
  failed.buildErr = base::Error("compile error");
  steps.results = {failed, FakeNativeSteps::deltaWith("first.app"),
                   FakeNativeSteps::deltaWith("second.app")};
  steps.releasePasses(10);
  startReady();

  press('r');
  ASSERT_TRUE(WaitFor([&] { return lastRebuildIs(1, "build_failed"); }, "the failed rebuild"));
  EXPECT_EQ(status()->last_rebuild->error, "compile error");
  EXPECT_EQ(status()->state, "idle");
  ASSERT_TRUE(WaitFor([&] { return reportedRebuilds(1); }, "the loop back at its keys"));
  clock.Advance(1s);
  press('r');
  ASSERT_TRUE(WaitFor([&] { return hasEvent("upload 1 started"); }, "the first upload"));
  EXPECT_TRUE(lastRebuildIs(2, "success"));
  EXPECT_EQ(status()->last_rebuild->push_mode, "delta");
  clock.Advance(1s);
  press('r');
  ASSERT_TRUE(WaitFor([&] { return hasEvent("upload 2 started"); }, "the second upload"));
  press('q');
  EXPECT_TRUE(finish().ok());

  EXPECT_EQ(steps.seenManifests(), (std::vector<std::string>{"none", "none", "first.app"}))
      << "a failed pass leaves the cached manifest; a successful one replaces it";
  const std::vector<std::string> events = steps.events();
  auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e); };
  EXPECT_LT(at("upload 1 cancelled"), at("upload 2 started")) << "one upload at a time";
  EXPECT_LT(at("keys restored"), at("upload 2 cancelled"));
  EXPECT_LT(at("upload 2 cancelled"), at("session stopped"));

  EXPECT_THAT(reported(),
              (IsSupersetOf<std::vector<std::string>>(
                  {"rebuilt: native, build failed: compile error, android, keys",
                   "rebuilt: native, rebuilt in 3000ms (build 2000ms, device update 1000ms), data "
                   "preserved, background upload, android, keys"})));
}

// A pass that a quit lets run to its end is recorded as it ended; one that
// the loop's cancellation cuts short, as cancelled.
TEST_F(NativeLoopTest, StopsDuringAPassEndTheLoopWithThePassRecorded) {
  for (const bool byInterrupt : {false, true}) {
    SCOPED_TRACE(byInterrupt ? "interrupt signal" : "q pressed");
    TempDir project;
    FakeNativeSteps fake(project.path());
    const NativeLoopOptions o = optionsFor(project);
    base::Status st;
    std::thread task([&] { st = runNativeLoop(base::Background(), o, fake); });
    ASSERT_TRUE(WaitFor([&] { return clock.Sleepers() > 0; }, "the loop to be ready"));
    ASSERT_TRUE(fake.keys->Send(base::Background(), 'r').ok());
    ASSERT_TRUE(WaitFor([&] { return fake.passesStarted() == 1; }, "the pass"));
    if (byInterrupt) {
      std::raise(SIGINT);  // the pass ends by the loop's cancellation
    } else {
      ASSERT_TRUE(fake.keys->Send(base::Background(), 'q').ok());
      fake.releasePasses(1);
    }
    task.join();
    EXPECT_TRUE(st.ok()) << st.error().text();
    auto s = readDevStatusSnapshot(devStatusPath(project.path(), kContext));
    ASSERT_TRUE(s && s->last_rebuild);
    EXPECT_EQ(s->last_rebuild->status, byInterrupt ? "cancelled" : "success");
    EXPECT_TRUE(devRebuildTerminal(*s->last_rebuild));
    EXPECT_EQ(fake.events().back(), "session stopped");
  }
}

TEST_F(NativeLoopTest, TheEndOfTheSessionEndsTheLoop) {
  steps.alive = false;
  startReady();
  clock.Advance(opts.livenessInterval);
  EXPECT_TRUE(finish().ok());
  EXPECT_TRUE(hasEvent("liveness check"));
  const std::vector<std::string> got = reported();
  ASSERT_GE(got.size(), 2u);
  EXPECT_THAT(std::vector<std::string>(got.end() - 2, got.end()),
              ElementsAre("stopping: session ended: expired", "done: "));
  EXPECT_EQ(steps.events().back(), "session stopped");
  EXPECT_EQ(steps.passesStarted(), 0);
}

TEST_F(NativeLoopTest, TheCommandLineShowsTheEndOfTheSession) {
  harness::CapturedStderr shown;
  opts.out = &cmd::TerminalSink();
  steps.alive = false;
  startReady();
  clock.Advance(opts.livenessInterval);
  EXPECT_TRUE(finish().ok());
  looptest::expectShown("native-session-ended", shown.text());
}

// A loop that failed to start says nothing more of its end than its error.
TEST_F(NativeLoopTest, AFailedStartEndsAsFailed) {
  steps.prepareError = base::Error("build failed: no recipe");
  EXPECT_FALSE(runNativeLoop(base::Background(), opts, steps).ok());
  EXPECT_THAT(reported(),
              ElementsAre("started: 1.2.3, native loop of native default/android", "failed: "));
}

// What the command line shows of a loop with keys, byte for byte: the
// heading, the ready text, each outcome of a pass with the keys after it, and
// the stop.
TEST_F(NativeLoopTest, TheCommandLineShowsEachPassAndItsKeys) {
  harness::CapturedStderr shown;
  opts.out = &cmd::TerminalSink();
  devRebuildResult buildFailed;
  buildFailed.buildErr = base::Error("compile error");
  devRebuildResult pushFailed;
  pushFailed.pushErr = base::Error("device offline");
  devRebuildResult unchanged;
  unchanged.skipped = true;
  steps.results = {buildFailed, pushFailed, unchanged, FakeNativeSteps::deltaWith("first.app"),
                   FakeNativeSteps::success()};
  steps.releasePasses(10);
  opts.platformKey = "ios";  // a reinstall on iOS clears the app's data
  startReady();
  for (int pass = 1; pass <= 5; ++pass) {
    clock.Advance(1s);
    press('r');
    ASSERT_TRUE(loop.waitForLines("dim:   [r] ", pass + 1)) << "the keys after the pass";
  }
  press('q');
  EXPECT_TRUE(finish().ok());
  looptest::expectShown("native-passes-with-keys", shown.text());
}

// A Flutter loop watches its .dart files; a cached manifest that does not
// read is said, and the loop goes on without it.
TEST_F(NativeLoopTest, TheCommandLineShowsAFlutterLoopWithAnUnreadableManifest) {
  harness::CapturedStderr shown;
  opts.out = &cmd::TerminalSink();
  opts.framework = "flutter";
  root.Write(".tamso/dev-sessions/ctx/manifest.json", "{not json");
  startReady();
  press('q');
  EXPECT_TRUE(finish().ok());
  looptest::expectShown("native-flutter-unreadable-manifest", shown.text());
}

// Without keys the loop shows the commands that drive it; the rebuild signal
// asks for a pass and an interrupt stops it.
TEST_F(NativeLoopTest, WithoutKeysTheCommandLineShowsTheCommands) {
  harness::CapturedStderr shown;
  opts.out = &cmd::TerminalSink();
  steps.keysEnabled = false;
  steps.releasePasses(10);
  startReady();
  std::raise(RebuildSignal());
  ASSERT_TRUE(loop.waitForLines("dim:   Trigger rebuild: ", 2)) << "the commands after the pass";
  std::raise(SIGINT);
  EXPECT_TRUE(finish().ok());
  looptest::expectShown("native-without-keys", shown.text());
}

}  // namespace
}  // namespace tamso::devloop
