// The start of a remote dev loop that installs the latest build: how long it
// waits for that app before its baseline screenshot, with the wait shortened
// through the server's options and a recording dev-loop runner.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "devloop/command_runner.h"
#include "tool_call_fixture.h"

namespace tamso::mcp::testing {
namespace {

// Starts a remote loop whose build is still running; its status reports the
// latest build installed from the ready_after-th call on (never when 0).
class seedingDevLoopRunner final : public devloop::Runner {
 public:
  explicit seedingDevLoopRunner(int ready_after) : ready_after_(ready_after) {}

  devloop::RunOutcome<devloop::RebuildResult> RebuildOutcome(
      const base::Context&, const std::string&, const devloop::RebuildRequest&) override {
    // Operations that these tests don't expect answer with an error, so a start that came to rely
    // on one would not be handed a made-up success.
    return {.error = base::Error("not used")};
  }
  devloop::RunOutcome<devloop::StartResult> StartOutcome(const base::Context&, const std::string&,
                                                         const devloop::StartRequest&) override {
    devloop::RunOutcome<devloop::StartResult> r;
    r.value.context = "default";
    // The loop is up while its own build is unfinished, so in these tests the app can only come
    // from the latest build being installed.
    r.value.state = "running";
    r.value.build.state = "building";
    return r;
  }
  devloop::RunOutcome<devloop::StatusResult> StatusOutcome(const base::Context&, const std::string&,
                                                           const std::string&) override {
    // The number returned by the increment is kept and not read again, so each call judges its own
    // position even if two calls overlap.
    int n = ++status_calls;
    devloop::RunOutcome<devloop::StatusResult> r;
    devloop::StatusResult& s = r.value;
    s.running = true;
    s.context = "default";
    s.build.state = "building";
    // The report holds from that call on, not for one call alone: with 3, calls 1 and 2 show no
    // app and every later one does.
    if (ready_after_ > 0 && n >= ready_after_) {
      s.installed_seed = true;
      s.seeded_version = "1.4 (7)";
    }
    return r;
  }
  devloop::RunOutcome<devloop::StopResult> StopOutcome(const base::Context&, const std::string&,
                                                       const std::string&) override {
    return {.error = base::Error("not used")};
  }
  base::Result<devloop::RebuildHandle> TriggerRebuild(
      const base::Context&, const std::string&, const devloop::TriggerRebuildRequest&) override {
    return base::Error("not used");
  }
  devloop::RunOutcome<devloop::RebuildResult> WaitForRebuildOutcome(
      const base::Context&, const std::string&, const devloop::WaitForRebuildRequest&) override {
    return {.error = base::Error("not used")};
  }

  // Public so that a test can read the count after the tool has answered, and atomic because the
  // calls may come from another thread.
  std::atomic<int> status_calls{0};

 private:
  int ready_after_;
};

class DevLoopReadyWait : public ToolCallTest {};

TEST_F(DevLoopReadyWait, TheDefaultWaitIsThirtySecondsOfHalfSecondPolls) {
  // Built with no arguments, so the values checked are the ones that apply when no option
  // overrides them.
  DevAppReadyWait wait;
  EXPECT_EQ(wait.budget, std::chrono::seconds(30));
  EXPECT_EQ(wait.poll, std::chrono::milliseconds(500));
}

TEST_F(DevLoopReadyWait, ASeedNeverInstalledEndsAtTheInjectedBudget) {
  // The test keeps its own share of the runner, because it reads the call count after the server
  // has been given the other.
  auto runner = std::make_shared<seedingDevLoopRunner>(0);
  Start("", std::nullopt,
        {WithDevLoopRunner(runner), WithDevAppReadyWait({.budget = std::chrono::milliseconds(600),
                                                         .poll = std::chrono::milliseconds(100)})});
  // A steady clock isn't moved by changes to the system time, which could otherwise upset the
  // bounds below.
  const auto began = std::chrono::steady_clock::now();
  ToolCall got = Call("start_dev_loop", {{"remote", true}, {"seed_latest", true}});
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(got.error) << *got.error;
  // Running out of time isn't a failure of the start: the loop is running, so the tool still
  // reports success without the app.
  EXPECT_EQ(got.out["success"], true) << got.out.dump();
  EXPECT_FALSE(got.marked_error);
  EXPECT_GE(took, std::chrono::milliseconds(600));
  // The lower bound shows that the whole budget was used. The upper one is below the default of 30
  // s, so passing it means the injected budget was in force.
  EXPECT_LT(took, std::chrono::seconds(20));
  // A poll every 100 ms over 600 ms; a busy machine may fit fewer.
  EXPECT_GE(runner->status_calls.load(), 2);
  // One poll at once and one after each 100 ms would make about 7 in 600 ms; the bound leaves room
  // for one more.
  EXPECT_LE(runner->status_calls.load(), 8);
}

TEST_F(DevLoopReadyWait, TheWaitEndsOnceTheSeedIsInstalled) {
  // The app is reported from the third status call on, long before the budget of 60 s could end
  // the wait.
  auto runner = std::make_shared<seedingDevLoopRunner>(3);
  Start("", std::nullopt,
        {WithDevLoopRunner(runner), WithDevAppReadyWait({.budget = std::chrono::seconds(60),
                                                         .poll = std::chrono::milliseconds(20)})});
  const auto began = std::chrono::steady_clock::now();
  ToolCall got = Call("start_dev_loop", {{"remote", true}, {"seed_latest", true}});
  ASSERT_FALSE(got.error) << *got.error;
  EXPECT_EQ(got.out["success"], true) << got.out.dump();
  // Exactly three calls means that the wait stopped at the first status with the app and asked for
  // nothing afterwards.
  EXPECT_EQ(runner->status_calls.load(), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
}

TEST_F(DevLoopReadyWait, ARemoteStartWithoutTheLatestBuildNeverWaits) {
  // The runner would report the app on its very first status call, so even a wait that ended at
  // once would leave a count of 1. A count of 0 shows that the status was never asked for.
  auto runner = std::make_shared<seedingDevLoopRunner>(1);
  Start("", std::nullopt, {WithDevLoopRunner(runner)});
  ToolCall got = Call("start_dev_loop", {{"remote", true}});
  ASSERT_FALSE(got.error) << *got.error;
  EXPECT_EQ(got.out["success"], true) << got.out.dump();
  EXPECT_EQ(runner->status_calls.load(), 0);
}

}  // namespace
}  // namespace tamso::mcp::testing
