// The scaffold of a dev loop on a real file system: its process file and
// record, the clean-ups it runs when it ends, and the stop requests that
// reach the loop's context, by call and by real signals.
#include "devloop/loop_scaffold.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "cmd/kit/terminal_sink.h"
#include "device/session.h"
#include "devloop/dev_context.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::devloop {
namespace {

using harness::TempDir;

constexpr std::string_view kPIDPath = ".tamso/dev-sessions/ctx/dev.pid";

device::DeviceSession session() {
  device::DeviceSession s;
  s.SessionID = "sess-1";
  s.Index = 2;
  return s;
}

TEST(DevLoopScaffold, CleanUpsRunLastInFirstOutAndLeaveTheRecordStopped) {
  for (const bool owned : {true, false}) {
    SCOPED_TRACE(owned ? "owned session" : "reused session");
    TempDir root;
    std::vector<std::string> order;
    // What the earliest clean-up finds: every later one has already run.
    bool pidGoneFirst = false;
    std::string stateFirst;
    // A loop's stamp is when it started: a process that started later is another one.
    const int64_t startedAt = base::Time::Now().UnixNanos();
    {
      devLoopScaffold loop(base::Background(), root.path(), "ctx", cmd::TerminalSink());
      loop.defer([&] {
        order.push_back("first");
        pidGoneFirst = !root.Exists(kPIDPath);
        auto record = loadDevContext(root.path(), "ctx");
        stateFirst = record.ok() ? record->state : record.error().text();
      });
      ASSERT_TRUE(loop.writePIDFile(startedAt).ok());
      EXPECT_EQ(root.Read(kPIDPath), fmt::format("{} {}", ::getpid(), startedAt));
      ASSERT_TRUE(
          loop.saveRunningRecord(runningDevContextRecord("ctx", "debug", "ios", "xcode", session(),
                                                         owned, "https://viewer/1", startedAt))
              .ok());
      auto running = loadDevContext(root.path(), "ctx");
      ASSERT_TRUE(running.ok());
      EXPECT_EQ(running->state, "running");
      EXPECT_EQ(running->pid, ::getpid());
      EXPECT_EQ(running->started_at_nano, startedAt);
      EXPECT_EQ(running->session_id, "sess-1");
      EXPECT_EQ(running->session_owned, owned);
      EXPECT_EQ(*readCurrentDevContext(root.path()), "ctx");
      EXPECT_TRUE(isDevContextRunning(root.path(), &*running));
      loop.defer([&] {
        order.push_back("last");
        EXPECT_TRUE(root.Exists(kPIDPath));
        EXPECT_EQ(loadDevContext(root.path(), "ctx")->state, "running");
      });
    }
    EXPECT_EQ(order, (std::vector<std::string>{"last", "first"}));
    EXPECT_TRUE(pidGoneFirst);
    EXPECT_EQ(stateFirst, "stopped");

    auto stopped = loadDevContext(root.path(), "ctx");
    ASSERT_TRUE(stopped.ok());
    EXPECT_EQ(stopped->state, "stopped");
    EXPECT_EQ(stopped->pid, 0);
    EXPECT_EQ(stopped->profile, "debug");
    EXPECT_EQ(stopped->provider, "xcode");
    // A session the loop started is gone with it; a reused one stays for the next loop.
    EXPECT_EQ(stopped->session_id, owned ? "" : "sess-1");
    EXPECT_EQ(stopped->session_index, owned ? 0 : 2);
    EXPECT_EQ(stopped->viewer_url, owned ? "" : "https://viewer/1");
    EXPECT_FALSE(isDevContextRunning(root.path(), &*stopped));
  }
}

TEST(DevLoopScaffold, CloseRunsTheCleanUpsOnce) {
  TempDir root;
  int runs = 0;
  {
    devLoopScaffold loop(base::Background(), root.path(), "ctx", cmd::TerminalSink());
    ASSERT_TRUE(loop.writePIDFile(1).ok());
    loop.defer([&] { ++runs; });
    loop.close();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(root.Exists(kPIDPath));
  }
  EXPECT_EQ(runs, 1);
}

// `dev rebuild` signals the process dev.pid names: once the file exists the
// signal must be a rebuild request, never its default action (the end of the
// process), whatever the loop still does before it is ready.
TEST(DevLoopScaffold, TheProcessDevPidNamesTakesTheRebuildSignal) {
  TempDir root;
  devLoopScaffold loop(base::Background(), root.path(), "ctx", cmd::TerminalSink());
  ASSERT_TRUE(loop.writePIDFile(1).ok());
  ASSERT_TRUE(root.Exists(kPIDPath));
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGUSR1, nullptr, &now), 0);
  ASSERT_NE(now.sa_handler, SIG_DFL) << "dev.pid names a process that a rebuild signal would end";
  ASSERT_NE(now.sa_handler, SIG_IGN);
  ASSERT_EQ(::kill(::getpid(), SIGUSR1), 0);
  std::optional<int> got;
  EXPECT_TRUE(harness::WaitFor([&] { return (got = loop.rebuildSignals().TryRecv()).has_value(); },
                               "the rebuild signal on the loop's channel"));
  EXPECT_EQ(got, SIGUSR1);
}

TEST(DevLoopScaffold, StopRequestsEndTheLoopsContextOnly) {
  TempDir root;
  auto [parent, cancelParent] = base::WithCancel(base::Background());
  {
    devLoopScaffold loop(parent, root.path(), "ctx", cmd::TerminalSink());
    loop.takeStopSignals();
    EXPECT_FALSE(loop.stopRequested());
    EXPECT_FALSE(loop.ctx().Err().has_value());
    loop.requestStop();
    EXPECT_TRUE(loop.stopRequested());
    EXPECT_TRUE(loop.ctx().Err().has_value());
    EXPECT_FALSE(parent.Err().has_value());
  }
  // Interrupt, terminate and hang-up (a closed terminal, a lost ssh
  // connection) reach the stopper while the scaffold holds it.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    devLoopScaffold loop(parent, root.path(), "ctx", cmd::TerminalSink());
    loop.takeStopSignals();
    ASSERT_EQ(::kill(::getpid(), sig), 0);
    EXPECT_TRUE(harness::WaitFor([&] { return loop.ctx().Err().has_value(); },
                                 "the signal to cancel the loop"));
    EXPECT_TRUE(loop.stopRequested());
  }
  EXPECT_FALSE(parent.Err().has_value());
  cancelParent();
}

// Two loops of one context starting at once: one claims dev.pid, the other
// fails before it starts anything and says how to reach the one that runs;
// a file a loop that is gone left is no claim, and a claim is given up by a
// loop that ends before it records itself.
TEST(DevLoopScaffold, OneLoopOfAContextClaimsItsProcessFile) {
  const std::string running = fmt::format(
      "dev context 'ctx' is already running (PID {}); see it with 'tamso dev status "
      "--context ctx' or stop it with 'tamso dev stop ctx'",
      ::getpid());
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir root;
    std::optional<devLoopScaffold> a, b;
    a.emplace(base::Background(), root.path(), "ctx", cmd::TerminalSink());
    b.emplace(base::Background(), root.path(), "ctx", cmd::TerminalSink());
    base::Status claimedA = base::Ok(), claimedB = base::Ok();
    const int64_t stampA = base::Time::Now().UnixNanos();
    const int64_t stampB = stampA + 1;
    std::thread first([&] { claimedA = a->writePIDFile(stampA); });
    std::thread second([&] { claimedB = b->writePIDFile(stampB); });
    first.join();
    second.join();
    ASSERT_NE(claimedA.ok(), claimedB.ok());
    const base::Status& refused = claimedA.ok() ? claimedB : claimedA;
    EXPECT_NE(base::As<DevLoopRunning>(refused.error()), nullptr);
    EXPECT_EQ(refused.error().text(), running);
    EXPECT_EQ(root.Read(kPIDPath),
              fmt::format("{} {}", ::getpid(), claimedA.ok() ? stampA : stampB));
    // The loop that lost ends first and leaves the winner's file alone.
    (claimedA.ok() ? b : a).reset();
    EXPECT_TRUE(root.Exists(kPIDPath));
    (claimedA.ok() ? a : b).reset();
    EXPECT_FALSE(root.Exists(kPIDPath));
  }

  // A loop that ends between its claim and its record gives the claim up.
  {
    TempDir root;
    {
      devLoopScaffold loop(base::Background(), root.path(), "ctx", cmd::TerminalSink());
      ASSERT_TRUE(loop.claimPIDFile(base::Time::Now().UnixNanos()).ok());
      EXPECT_TRUE(root.Exists(kPIDPath));
    }
    EXPECT_FALSE(root.Exists(kPIDPath));
  }

  TempDir root;
  root.Write(std::string(kPIDPath), "999999 1");
  devLoopScaffold loop(base::Background(), root.path(), "ctx", cmd::TerminalSink());
  const int64_t stamp = base::Time::Now().UnixNanos();
  ASSERT_TRUE(loop.claimPIDFile(stamp).ok()) << "the file of a loop that is gone";
  EXPECT_EQ(root.Read(kPIDPath), fmt::format("{} {}", ::getpid(), stamp));
  ASSERT_TRUE(loop.writePIDFile(stamp).ok());
  EXPECT_EQ(root.Read(kPIDPath), fmt::format("{} {}", ::getpid(), stamp));
}

}  // namespace
}  // namespace tamso::devloop
