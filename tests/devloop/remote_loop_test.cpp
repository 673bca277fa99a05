// The remote-build loop with fake outside steps, in a real project folder:
// the first build triggered before the device session is asked for, what the
// status file records of the first build and of each rebuild, the failures
// that keep the session alive, and the clean-ups when the loop quits.
#include "devloop/remote_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "api/apps.h"
#include "base/chan.h"
#include "base/clock.h"
#include "base/context.h"
#include "cmd/kit/terminal_sink.h"
#include "devloop/dev_context.h"
#include "devloop/loop_scaffold.h"
#include "loop_harness.h"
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
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr std::string_view kRemoteContext = "remote";

// The outside world of the remote loop; each failure is scripted by the
// number of the build it hits (1 is the first build, 2 the first rebuild).
class FakeRemoteSteps final : public RemoteLoopSteps {
 public:
  // Runs the loop's callback for the first build, then holds the session back until that build's
  // trigger is in the log. A loop that left the build until after the session would time out here
  // and fail the expectation.
  base::Result<std::optional<RemoteLoopSession>> startSession(
      devLoopScaffold& loop, const std::function<void()>& startFirstBuild) override {
    startFirstBuild();
    // The build is under way before the session is asked for.
    EXPECT_TRUE(WaitFor([&] { return log.has("trigger 1"); }, "the first build's trigger"));
    log.record("session started");
    // The loop runs this when it unwinds, which is why the tests can look for "session stopped" as
    // the last event after a quit.
    loop.defer([this] { log.record("session stopped"); });
    RemoteLoopSession s;
    s.session.SessionID = "sess-9";
    s.session.Index = 1;
    s.owned = true;
    s.viewerURL = "https://viewer.example/s/sess-9";
    return std::optional<RemoteLoopSession>(s);
  }
  // Numbers the builds from 1 and derives the later names from that number: the first rebuild is
  // build 2, its job "job-2" and its version "bv-job-2". A trigger that fails uses up its number
  // too, so the rebuild after a failed first build is still build 2.
  base::Result<remoteDevBuildJob> triggerBuild(const base::Context&,
                                               const remoteDevBuildProgressSink&) override {
    const int n = ++builds_;
    log.record("trigger " + std::to_string(n));
    if (n == failTrigger) return base::Error("no build capacity");
    return remoteDevBuildJob{.jobID = "job-" + std::to_string(n)};
  }
  // Moves the fake clock by 3s but gives the build's own duration as 2s, so a report that mixed up
  // the elapsed time and the build time would show. With a null clock no time passes.
  remoteDevBuildWait waitBuild(const base::Context&, const remoteDevBuildJob& job,
                               const remoteDevBuildProgressSink& progress) override {
    log.record("wait " + job.jobID);
    if (clock) clock->Advance(3s);  // the build takes its time
    publishRemoteDevBuildProgress(progress, "building", "compile", "Compiling");
    remoteDevBuildWait w;
    w.result = {
        .jobID = job.jobID, .versionID = "bv-" + job.jobID, .version = "1.0", .duration = 2s};
    // The count still stands at the build being waited for, as the next trigger is what raises it.
    // The result stays filled in beside the error, so the loop has to look at the error.
    if (builds_ == failWait) w.err = base::Error("build runner crashed");
    return w;
  }
  base::Result<remoteDevSeedOutcome> seed(const base::Context&,
                                          const device::DeviceSession&) override {
    return remoteDevSeedOutcome{};
  }
  base::Status installFirstBuild(const base::Context&, const device::DeviceSession&,
                                 const remoteDevBuildResult& build, std::string& bundleID,
                                 const privateRuntimePath&, std::string_view,
                                 const remoteDevBuildProgressSink&) override {
    log.record("first install " + build.versionID);
    // The id goes back to the loop through this reference; later rebuilds are expected to hand the
    // same id to install and launch.
    bundleID = "com.example.remote";
    return base::Ok();
  }
  base::Result<api::BuildVersionDetail> buildDetail(const base::Context&,
                                                    std::string_view versionID) override {
    // Only the bare error is given here; the text about the download URL that the failure test
    // expects in front of it is added by the loop.
    if (builds_ == failDetail) return base::Error("404 build not found");
    api::BuildVersionDetail d;
    d.id = std::string(versionID);
    d.download_url = "https://store.example/" + d.id;
    return d;
  }
  remoteDevInstallOutcome install(const base::Context&, const device::DeviceSession&,
                                  const api::BuildVersionDetail& detail,
                                  std::string_view bundleID) override {
    log.record("install " + detail.id + " as " + std::string(bundleID));
    remoteDevInstallOutcome out;
    // This second is the "device update 1000ms" of the rebuild's report.
    out.duration = 1s;
    if (builds_ == failInstall) out.err = base::Error("device storage full");
    return out;
  }
  void launch(const base::Context&, const device::DeviceSession&,
              std::string_view bundleID) override {
    log.record("launch " + std::string(bundleID));
  }
  devKeyInput readKeys(const base::Context&, std::function<void()>) override {
    log.record("keys read");
    return devKeyInput{.keys = keys, .restore = [] {}, .enabled = true};
  }
  device::SessionAliveness checkSessionAlive(const base::Context&,
                                             const device::DeviceSession&) override {
    return {};
  }

  // Builds count from 1, so 0 matches none and the step does not fail.
  int failTrigger = 0, failWait = 0, failDetail = 0, failInstall = 0;
  base::FakeClock* clock = nullptr;
  // Shared with the loop through devKeyInput: the test sends into the same channel that the loop
  // reads. It holds one key.
  std::shared_ptr<base::Chan<char>> keys = std::make_shared<base::Chan<char>>(1);
  looptest::StepLog log;

 private:
  // Raised by triggerBuild and compared by the later steps; atomic because the first build may run
  // on another thread than the loop.
  std::atomic<int> builds_{0};
};

// Runs one remote loop on a task of its own against the fake steps, while the test presses keys
// and reads the status file, the step log and the reported lines. The loop's options hold pointers
// to the sink and the clock, so both must outlive it.
class RemoteLoopTest : public ::testing::Test {
 protected:
  RemoteLoopTest() {
    harness::RequireCockpitSlot();
    opts.version = "1.2.3";
    opts.out = &events;
    opts.root = root.path();
    opts.contextName = std::string(kRemoteContext);
    opts.platformKey = "ios";
    opts.profile = "default";
    opts.framework = "native";
    opts.clock = &clock;
    // One clock for the loop and its steps: the 3s that waitBuild adds are then part of the time
    // the loop measures for a rebuild.
    steps.clock = &clock;
  }
  ~RemoteLoopTest() override {
    // A failed assertion can leave the loop waiting for keys; q lets it end before the members are
    // destroyed. TrySend does not block should a key already be waiting.
    if (loop.running()) steps.keys->TrySend('q');
  }
  // Reading the keys is not enough: the loop must also be asleep on the fake clock, or a test's
  // Advance could come before there is a wait to move.
  void startReady() {
    loop.start([this] { return runRemoteLoop(base::Background(), opts, steps); });
    ASSERT_TRUE(WaitFor([&] { return steps.log.has("keys read") && clock.Sleepers() > 0; },
                        "the loop to wait for requests"));
  }
  // Blocks while an earlier key still fills the channel, so keys arrive in the order pressed and
  // none is lost on the way in.
  void press(char key) { ASSERT_TRUE(steps.keys->Send(base::Background(), key).ok()); }
  std::optional<devStatus> status() const {
    return looptest::statusWithRebuild(root.path(), kRemoteContext);
  }
  bool lastRebuildIs(int64_t seq, std::string_view wanted) const {
    return looptest::lastRebuildIs(root.path(), kRemoteContext, seq, wanted);
  }

  TempDir root;
  base::FakeClock clock;
  harness::RecordingSink events;
  FakeRemoteSteps steps;
  RemoteLoopOptions opts;
  looptest::LoopTask loop;  // last: ends before the steps it uses
};

// Follows build 1 through the first install and build 2 through the reinstall, then checks the
// clean-ups. The job and version ids show which build each step was given.
TEST_F(RemoteLoopTest, TheFirstBuildStartsBeforeTheSessionAndARebuildReinstalls) {
  startReady();
  std::vector<std::string> asked = steps.log.events();
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0], "trigger 1") << "the build runs while the device is provisioned";
  EXPECT_THAT(asked, Contains("first install bv-job-1"));
  auto record = loadDevContext(root.path(), kRemoteContext);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->provider, "remote-xcode");
  EXPECT_EQ(record->state, "running");

  press('r');
  // Sequence 1 is the first rebuild; the first build has sequence 0.
  ASSERT_TRUE(WaitFor([&] { return lastRebuildIs(1, "success"); }, "the rebuild's record"));
  std::optional<devStatus> s = status();
  EXPECT_EQ(s->build_mode, "remote");
  EXPECT_EQ(s->last_rebuild->remote_job_id, "job-2");
  EXPECT_EQ(s->last_rebuild->remote_build_version_id, "bv-job-2");
  EXPECT_EQ(s->build->state, "success");
  // The 3 seconds are those the build's wait moved the clock.
  const std::string done =
      "rebuilt: remote, rebuilt in 3000ms (build 2000ms, device update 1000ms), reinstalled, "
      "ios, keys";
  // The status file can show the success before the report is out, so the report is waited for
  // separately, and before q is pressed.
  EXPECT_TRUE(WaitFor(
      [&] {
        auto out = events.lines();
        return std::find(out.begin(), out.end(), done) != out.end();
      },
      "the rebuild's report"));
  press('q');
  EXPECT_TRUE(loop.finish().ok());

  // Taken again after the loop has finished, since the earlier copy ends before the rebuild and
  // the clean-ups.
  asked = steps.log.events();
  EXPECT_THAT(asked, Contains("install bv-job-2 as com.example.remote"));
  EXPECT_THAT(asked, Contains("launch com.example.remote"));
  EXPECT_EQ(asked.back(), "session stopped");
  EXPECT_EQ(loadDevContext(root.path(), kRemoteContext)->state, "stopped");
  // Ready while the first build runs, at the cockpit and viewer; its keys
  // once the first build is installed; the stop, and the end.
  const std::vector<std::string> reported = events.lines();
  EXPECT_EQ(reported.front(), "started: 1.2.3, remote loop of native default/ios");
  EXPECT_THAT(reported, Contains(AllOf(StartsWith("ready: remote, cockpit http://127.0.0.1:"),
                                       EndsWith(", viewer https://viewer.example/s/sess-9, "
                                                "context remote, session 1"))));
  EXPECT_THAT(reported, Contains("listening: remote, keys"));
  EXPECT_THAT(reported, Contains("stopping: requested"));
  EXPECT_EQ(reported.back(), "cancelled: ");
}

// Ready, the loop waits for the developer at its cockpit: a command that
// chose the browser opens it there, another opens nothing.
TEST_F(RemoteLoopTest, TheReadyLoopWaitsForTheDeveloperAtItsCockpit) {
  for (cmd::BrowserChoice browser : {cmd::BrowserChoice::kOpen, cmd::BrowserChoice::kKeepClosed}) {
    const bool open = browser == cmd::BrowserChoice::kOpen;
    SCOPED_TRACE(open ? "open" : "kept closed");
    std::vector<std::string> opened;
    // The opener is set for the whole process and refers to this round's local list, so it has to
    // be replaced before the round ends.
    ui::SetBrowserOpener([&](const std::string& address) {
      opened.push_back(address);
      return base::Ok();
    });
    TempDir project;
    FakeRemoteSteps fresh;
    fresh.clock = &clock;
    RemoteLoopOptions o = opts;
    o.root = project.path();
    o.out = &cmd::TerminalSink(browser);
    // Declared after the project, steps and options, so it is destroyed before them and the loop
    // cannot outlast what it uses.
    looptest::LoopTask task;
    task.start([&] { return runRemoteLoop(base::Background(), o, fresh); });
    // The result is kept and asserted only once the loop has finished and the opener is reset; an
    // assertion here would leave the test with the opener still referring to the local list.
    const bool ready = WaitFor([&] { return fresh.log.has("keys read") && clock.Sleepers() > 0; },
                               "the loop to wait for requests");
    std::vector<std::string> lines = task.lines();
    EXPECT_TRUE(fresh.keys->Send(base::Background(), 'q').ok());
    EXPECT_TRUE(task.finish().ok());
    ui::SetBrowserOpener({});
    ASSERT_TRUE(ready);
    auto cockpit = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("link: Local cockpit ");
    });
    ASSERT_NE(cockpit, lines.end());
    // What follows the prefix is the address itself, so the page opened can be compared with the
    // page shown, whatever port the cockpit got.
    const std::string page = cockpit->substr(std::string("link: Local cockpit ").size());
    EXPECT_TRUE(page.starts_with("http://127.0.0.1:")) << page;
    // Exact lists: one opening of that page when the browser was chosen, and no opening at all
    // otherwise.
    EXPECT_EQ(opened, open ? std::vector<std::string>{page} : std::vector<std::string>{});
  }
}

// Only build 1 is scripted to fail, so the r that follows triggers build 2 and succeeds in the
// same session.
TEST_F(RemoteLoopTest, AFailedFirstBuildIsRecordedAndTheSessionStaysForARebuild) {
  steps.failTrigger = 1;
  startReady();
  // Checked without waiting: the failure of the first build must be on file by the time the loop
  // takes requests.
  ASSERT_TRUE(lastRebuildIs(0, "build_failed"));
  EXPECT_EQ(status()->last_rebuild->error, "no build capacity");
  EXPECT_THAT(events.lines(), Contains("warning: Failed to start remote build: no build capacity"));
  EXPECT_THAT(events.lines(),
              Contains("info: Device session stays alive — fix the issue and trigger a rebuild."));
  press('r');
  ASSERT_TRUE(WaitFor([&] { return lastRebuildIs(1, "success"); }, "the rebuild's record"));
  press('q');
  EXPECT_TRUE(loop.finish().ok());
}

TEST_F(RemoteLoopTest, RebuildFailuresAreRecordedAndOfferedForRetry) {
  struct Case {
    const char* name;
    // Points at the fake's field for the step that should fail, so one loop body can script all
    // four failures.
    int FakeRemoteSteps::*step;
    const char* status;
    const char* error;
    const char* reported;
  };
  // A failed trigger or wait is recorded as build_failed, a failed download lookup or install as
  // push_failed. The lookup differs between the two outputs: the status file has push_failed while
  // the report reads "build failed".
  for (const Case& c :
       {Case{"trigger", &FakeRemoteSteps::failTrigger, "build_failed", "no build capacity",
             "rebuilt: remote, build failed: no build capacity, ios, keys"},
        Case{"wait", &FakeRemoteSteps::failWait, "build_failed", "build runner crashed",
             "rebuilt: remote, build failed: build runner crashed, ios, keys"},
        Case{"download", &FakeRemoteSteps::failDetail, "push_failed",
             "could not resolve remote build download URL: 404 build not found",
             "rebuilt: remote, build failed: could not resolve remote build download URL: 404 "
             "build not found, ios, keys"},
        Case{"install", &FakeRemoteSteps::failInstall, "push_failed", "device storage full",
             "rebuilt: remote, install failed: device storage full, ios, keys"}}) {
    SCOPED_TRACE(c.name);
    TempDir project;
    FakeRemoteSteps fake;
    fake.*c.step = 2;  // the first rebuild
    // A sink for each case, so a line reported in an earlier case cannot satisfy this one's check.
    harness::RecordingSink reported;
    RemoteLoopOptions o = opts;
    o.root = project.path();
    o.out = &reported;
    looptest::LoopTask task;
    task.start([&] { return runRemoteLoop(base::Background(), o, fake); });
    ASSERT_TRUE(WaitFor([&] { return fake.log.has("keys read"); }, "the loop to be ready"));
    ASSERT_TRUE(fake.keys->Send(base::Background(), 'r').ok());
    // Reads the file anew on each call, as the loop rewrites it while the test polls.
    auto s = [&] { return readDevStatusSnapshot(devStatusPath(project.path(), kRemoteContext)); };
    ASSERT_TRUE(WaitFor(
        [&] {
          // The record of a rebuild first says "running", and before that the file may hold the
          // first build's sequence 0; both are waited out.
          auto got = s();
          return got && got->last_rebuild && got->last_rebuild->seq == 1 &&
                 got->last_rebuild->status != "running";
        },
        "the failed rebuild's record"));
    EXPECT_EQ(s()->last_rebuild->status, c.status);
    EXPECT_EQ(s()->last_rebuild->error, c.error);
    ASSERT_TRUE(fake.keys->Send(base::Background(), 'q').ok());
    EXPECT_TRUE(task.finish().ok());
    // Looked at after the loop has finished, when its report of the failure is sure to have been
    // made.
    EXPECT_THAT(reported.lines(), Contains(c.reported));
    // The log covers the whole run, so this also holds the loop to installing the first build
    // without a call to launch.
    EXPECT_FALSE(fake.log.has("launch com.example.remote")) << "nothing launched";
  }
}

// What the command line shows of the loop, byte for byte: the heading, the
// ready text, the first build, a rebuild that succeeds and each that fails,
// with the keys after each, and the stop.
TEST_F(RemoteLoopTest, TheCommandLineShowsEachRebuildAndItsKeys) {
  harness::CapturedStderr shown;
  opts.out = &cmd::TerminalSink();
  // Builds are counted from the first one: rebuild 1 is build 2 and succeeds, rebuild 2 is build 3
  // and fails in its wait, rebuild 3 is build 4 and fails in its install.
  steps.failWait = 3;
  steps.failInstall = 4;
  startReady();
  for (int rebuild = 1; rebuild <= 3; ++rebuild) {
    // Keeps each request clear of the debounce, which drops a key pressed within a second of the
    // last rebuild's start.
    clock.Advance(1s);
    press('r');
    // The keys are shown once when the loop is ready and again after each rebuild, hence one line
    // more than rebuilds. Waiting for them also keeps the next r from being taken out as a key
    // pressed during the rebuild.
    ASSERT_TRUE(loop.waitForLines("dim:   [r] ", rebuild + 1)) << "the keys after the rebuild";
  }
  press('q');
  EXPECT_TRUE(loop.finish().ok());
  looptest::expectShown("remote-rebuilds", shown.text());
}

// Quits without a rebuild, so the text compared holds just the start, the failed first build and
// the stop.
TEST_F(RemoteLoopTest, TheCommandLineShowsAFirstBuildThatCouldNotStart) {
  harness::CapturedStderr shown;
  opts.out = &cmd::TerminalSink();
  steps.failTrigger = 1;
  startReady();
  press('q');
  EXPECT_TRUE(loop.finish().ok());
  looptest::expectShown("remote-first-build-failed", shown.text());
}

}  // namespace
}  // namespace tamso::devloop
