// The dev loop's controls in a real process on a pseudo-terminal: keys, the
// two-stage stop by Ctrl+C, signals and the cockpit-style second request.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/context.h"
#include "devloop/dev_context.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"
#include "support/tree_paths.h"
#include "support/wait_for.h"

namespace tamso::devloop {
namespace {

using harness::PtySession;
using harness::RunOptions;
using harness::TempDir;

// A separate program, because a forced stop ends the whole process with code 130 and would take
// the test binary with it.
const std::string kDriver = harness::BinaryDir() + "/tests/devloop/loop_controls_driver";

class DevControlsOnTerminal : public ::testing::Test {
 protected:
  RunOptions Options() {
    // The two arguments become the driver's root and context name; with fewer it returns 2 before
    // wiring anything. A test may append a third.
    RunOptions o;
    o.args = {root_.path(), "ios"};
    o.pty = true;
    o.timeout = std::chrono::seconds(60);
    return o;
  }
  // Must match the path the driver builds from its arguments: the "ios" here is the name passed in
  // Options().
  std::string PidFile() const { return root_.path() + "/.tamso/dev-sessions/ios/dev.pid"; }

  TempDir root_;
};

TEST_F(DevControlsOnTerminal, RebuildKeyThenQuitEndsCleanly) {
  PtySession term(kDriver, Options());
  // The driver prints this line only after wiring signals and keys, so input sent from here on has
  // a reader.
  ASSERT_TRUE(term.WaitForText("press r to rebuild")) << term.Screen();
  // Written before the ready line, so no wait is needed; it also gives the check for its absence
  // at the end a meaning.
  ASSERT_TRUE(std::filesystem::exists(PidFile()));
  // A key the loop ignores: it must neither end the loop nor keep the r behind it from being read.
  term.Send("x");
  term.Send("r");
  ASSERT_TRUE(term.WaitForText("rebuild requested")) << term.Screen();
  term.Send("q");
  harness::RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_NE(r.screen.find("loop ended"), std::string::npos) << r.Describe();
  EXPECT_FALSE(std::filesystem::exists(PidFile()));
  // Raw mode wrote line feeds as carriage return plus line feed.
  EXPECT_NE(term.Output().find("rebuild requested\r\n"), std::string::npos);
}

TEST_F(DevControlsOnTerminal, CtrlCTwiceForcesExit130AndMarksTheContextStopped) {
  PtySession term(kDriver, Options());
  ASSERT_TRUE(term.WaitForText("press r to rebuild")) << term.Screen();
  term.Send(harness::keys::kCtrlC);
  ASSERT_TRUE(term.WaitForText("Stopping dev session...")) << term.Screen();
  // Printed once the first request has cancelled the context. The driver then sleeps for 20
  // seconds, and the second Ctrl+C has to land in that window.
  ASSERT_TRUE(term.WaitForText("cleaning up")) << term.Screen();
  term.Send(harness::keys::kCtrlC);
  harness::RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 130) << r.Describe();
  EXPECT_NE(r.screen.find("Force exiting — device session may not be released immediately"),
            std::string::npos)
      << r.Describe();
  // The driver's last line before it returns 0, so its absence shows that the exit cut the
  // clean-up short.
  EXPECT_EQ(r.screen.find("loop ended"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(PidFile()));
  base::Result<devloop::DevContext> rec = devloop::loadDevContext(root_.path(), "ios");
  ASSERT_TRUE(rec.ok());
  // The driver saved "running", its own pid and a tunnel address, so all three values must have
  // been rewritten on the forced way out.
  EXPECT_EQ(rec->state, "stopped");
  EXPECT_EQ(rec->pid, 0);
  EXPECT_EQ(rec->tunnel_url, "");
}

// Two Ctrl+C typed at once still force the exit, although the first stop
// restores the terminal right away.
TEST_F(DevControlsOnTerminal, CtrlCTwiceAtOnceForcesExit130) {
  RunOptions o = Options();
  // Skips the 20-second sleep, so the driver goes straight from the cancelled context to restoring
  // the terminal.
  o.args.push_back("prompt");
  PtySession term(kDriver, o);
  ASSERT_TRUE(term.WaitForText("press r to rebuild")) << term.Screen();
  // One write with no wait between the two, so the second can already be queued while the first is
  // handled.
  term.Send(harness::keys::kCtrlC + harness::keys::kCtrlC);
  harness::RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 130) << r.Describe();
  EXPECT_EQ(r.screen.find("loop ended"), std::string::npos) << r.Describe();
}

TEST_F(DevControlsOnTerminal, SignalThenCtrlCCountTogether) {
  PtySession term(kDriver, Options());
  ASSERT_TRUE(term.WaitForText("press r to rebuild")) << term.Screen();
  // The signal handler and the key reader share one stopper: SIGTERM is request one, the Ctrl+C
  // below request two, hence 130.
  ASSERT_EQ(::kill(term.pid(), SIGTERM), 0);
  ASSERT_TRUE(term.WaitForText("cleaning up")) << term.Screen();
  term.Send(harness::keys::kCtrlC);
  harness::RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 130) << r.Describe();
}

TEST(DevControlsWithoutTerminal, KeysAreOffAndSignalsStillStop) {
  TempDir root;
  RunOptions o;
  o.args = {root.path(), "ios"};
  // If keys were read from the pipe, r would print its line and q would end the driver with 0
  // instead of 130.
  o.stdin_data = "rq";
  o.timeout = std::chrono::seconds(60);
  o.keep_detached = false;
  // Runs the driver on pipes in the background and interrupts it twice.
  // The second interrupt comes once the first has started the clean-up.
  std::thread stopper([&] {
    // Before its handler is wired, a SIGINT would simply kill the driver.
    const ::testing::AssertionResult ready = harness::WaitForPath(root.path() + "/driver-ready");
    EXPECT_TRUE(ready);
    if (!ready) return;
    // RunProgram returns only after the exit, so the pid comes from the record, saved before the
    // ready file appears.
    base::Result<devloop::DevContext> rec = devloop::loadDevContext(root.path(), "ios");
    if (!rec.ok()) return;
    ::kill(static_cast<pid_t>(rec->pid), SIGINT);
    // Pending signals of one kind can merge, so two interrupts in a row might count as one.
    const ::testing::AssertionResult cleaning =
        harness::WaitForPath(root.path() + "/driver-cleaning-up");
    EXPECT_TRUE(cleaning);
    if (!cleaning) return;
    ::kill(static_cast<pid_t>(rec->pid), SIGINT);
  });
  harness::RunResult r = harness::RunProgram(kDriver, o);
  stopper.join();
  EXPECT_EQ(r.exit_code, 130) << r.Describe();
  EXPECT_NE(r.err.find("Ready: keys off"), std::string::npos) << r.Describe();
  EXPECT_EQ(r.err.find("rebuild requested"), std::string::npos) << r.Describe();
  EXPECT_NE(r.err.find("Stopping dev session..."), std::string::npos) << r.Describe();
}

}  // namespace
}  // namespace tamso::devloop
