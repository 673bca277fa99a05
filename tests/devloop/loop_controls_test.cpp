// The dev loop's stopper, key reader (on a real pseudo-terminal), signal
// handler and rebuild liveness watch.
#include "devloop/loop_controls.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/chan.h"
#include "base/clock.h"
#include "base/context.h"
#include "cmd/kit/terminal_sink.h"
#include "platform/signal/ends.h"
#include "support/output_lines.h"
#include "support/wait_for.h"
#include "ui/output.h"

namespace tamso::devloop {
namespace {

using namespace std::chrono_literals;

using harness::OutputLines;

// Filled by the hooks that makeStopper installs: each call leaves a count or its arguments here
// for the test to compare. The fields have no lock, and the test with concurrent callers counts
// with atomics of its own.
struct stopperProbe {
  int cancels = 0;
  std::vector<std::pair<std::string, std::string>> cleanups;
  std::vector<int> exits;
};

// The hooks hold probe by reference and the stopper keeps the counter's address, so both must
// outlive the returned stopper. A null counter is allowed and switches counting off.
devLoopStopper makeStopper(stopperProbe& probe, std::atomic<int32_t>* counter) {
  devLoopStopper s;
  s.cancel = [&probe] { ++probe.cancels; };
  s.cwd = "/project";
  s.ctxName = "ios";
  s.interrupted = counter;
  s.forceCleanup = [&probe](const std::string& root, std::string_view name) {
    probe.cleanups.emplace_back(root, std::string(name));
  };
  s.exitFunc = [&probe](int code) { probe.exits.push_back(code); };
  s.out = &cmd::TerminalSink();
  return s;
}

// The counter decides which path a request takes: 0 to 1 cancels, 1 to 2 cleans up and exits. The
// exit hook only records its code, so RequestStop returns and the state after a forced exit can be
// examined.
TEST(DevLoopStopper, FirstRequestCancelsLaterOnesCleanUpAndExit130) {
  OutputLines out;
  stopperProbe probe;
  std::atomic<int32_t> counter{0};
  devLoopStopper stopper = makeStopper(probe, &counter);

  stopper.RequestStop();
  EXPECT_EQ(probe.cancels, 1);
  EXPECT_TRUE(probe.exits.empty());
  stopper.RequestStop();
  EXPECT_EQ(probe.cancels, 1);
  ASSERT_EQ(probe.cleanups.size(), 1u);
  EXPECT_EQ(probe.cleanups[0], std::make_pair(std::string("/project"), std::string("ios")));
  EXPECT_EQ(probe.exits, std::vector<int>{130});
  EXPECT_EQ(counter.load(), 2);

  // Each message is preceded by an empty line, which the output kit reports as a "blank" entry
  // with no text.
  std::vector<std::string> expected = {
      "blank: ", "info: Stopping dev session...",
      "blank: ", "warning: Force exiting — device session may not be released immediately"};
  EXPECT_EQ(out.lines(), expected);
}

// With no counter a request cannot know that another came before it, so three requests give three
// cancels and the forced exit is never reached.
TEST(DevLoopStopper, WithoutCounterEveryRequestIsTheFirst) {
  OutputLines out;
  stopperProbe probe;
  devLoopStopper stopper = makeStopper(probe, nullptr);
  stopper.RequestStop();
  stopper.RequestStop();
  stopper.RequestStop();
  EXPECT_EQ(probe.cancels, 3);
  EXPECT_TRUE(probe.exits.empty());
  EXPECT_TRUE(probe.cleanups.empty());
}

TEST(DevLoopStopper, NullStopperAndUnsetHooksAreHarmless) {
  OutputLines out;
  requestDevLoopStop(nullptr);
  EXPECT_TRUE(out.lines().empty());
  std::atomic<int32_t> counter{0};
  // Only the counter is set. The first call takes the cancel path and the second the forced one,
  // so both must cope with hooks that hold no function.
  devLoopStopper bare;
  bare.interrupted = &counter;
  bare.RequestStop();
  bare.RequestStop();
  EXPECT_EQ(counter.load(), 2);
}

// The step that counts a request must also tell its caller which one it was. If reading and
// incrementing were separate, two of the eight threads could both see 0 and both cancel; here one
// cancels and the other 8 - 1 = 7 force the exit.
TEST(DevLoopStopper, ConcurrentRequestsHaveExactlyOneFirst) {
  OutputLines out;
  std::atomic<int> cancels{0};
  std::atomic<int> exits{0};
  std::atomic<int32_t> counter{0};
  devLoopStopper stopper;
  stopper.cancel = [&] { ++cancels; };
  stopper.interrupted = &counter;
  stopper.exitFunc = [&](int) { ++exits; };
  stopper.out = &cmd::TerminalSink();
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&] { stopper.RequestStop(); });
  for (std::thread& t : callers)
    t.join();
  EXPECT_EQ(cancels.load(), 1);
  EXPECT_EQ(exits.load(), 7);
}

// A pseudo-terminal pair; the reader side is the slave.
struct Pty {
  int master = -1;
  int slave = -1;
  // EXPECT rather than ASSERT, because a constructor cannot use the return that ASSERT makes. The
  // -1 defaults let the destructor skip an end that was not opened.
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // Counts the bytes the reader has not yet taken. In line mode the terminal counts finished lines
  // only, newline included; a failed ioctl reads as 0.
  int Pending() const {
    int n = 0;
    ioctl(slave, FIONREAD, &n);
    return n;
  }
  // Writes to the master, which the slave sees as typed input. A failed ASSERT leaves only this
  // helper, and the calling test goes on.
  void Type(std::string_view bytes) const {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

// Bounds the wait so that a missing key fails a test instead of hanging it. A timeout and any
// other failed receive both come back as nullopt.
std::optional<char> recvKey(base::Chan<char>& keys,
                            std::chrono::milliseconds within = harness::WaitDeadline()) {
  auto [ctx, cancel] = base::WithTimeout(base::Background(), within);
  base::Result<std::optional<char>> got = keys.Recv(ctx);
  cancel();
  if (!got.ok()) return std::nullopt;
  return *got;
}

TEST(DevKeyReader, DeliversKeysAndRoutesCtrlCToInterrupt) {
  Pty pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  // Echo has to be on at the start, or finding it off later would not show that the reader changed
  // the mode.
  ASSERT_TRUE(before.c_lflag & ECHO);
  std::atomic<int> interrupts{0};
  auto [ctx, cancel] = base::WithCancel(base::Background());
  devKeyInput input = readTerminalKeys(ctx, cmd::TerminalSink(), pty.slave, [&] { ++interrupts; });
  ASSERT_TRUE(input.enabled);

  termios raw{};
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  EXPECT_FALSE(raw.c_lflag & ECHO);
  EXPECT_FALSE(raw.c_lflag & ICANON);
  // With ISIG off the terminal passes Ctrl+C on as the byte 0x03 instead of raising SIGINT, which
  // is what lets the reader route it.
  EXPECT_FALSE(raw.c_lflag & ISIG);

  pty.Type("r");
  EXPECT_EQ(recvKey(*input.keys), 'r');
  pty.Type("\x03");
  // The key after Ctrl+C is a marker: bytes are handled in order, so once "q" arrives the
  // interrupt before it has been counted.
  pty.Type("q");
  EXPECT_EQ(recvKey(*input.keys), 'q');
  EXPECT_EQ(interrupts.load(), 1);
  pty.Type("\x03\x03");
  pty.Type("x");
  EXPECT_EQ(recvKey(*input.keys), 'x');
  EXPECT_EQ(interrupts.load(), 3);
  // Ctrl+C never reaches the queue.
  EXPECT_FALSE(input.keys->TryRecv().has_value());

  input.restore();
  // The second call must change nothing, since an explicit restore can be followed by another on
  // the way out.
  input.restore();
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  // After restore the reader hands nothing on, Ctrl+C included.
  pty.Type("\x03");
  pty.Type("z");
  // The terminal is line-buffered again: the reader takes the finished line
  // and ends, and a line after it stays unread.
  pty.Type("\ny\n");
  // The two bytes are "y" and its newline. A reader that was still running would take that line
  // too and bring the count to 0.
  ASSERT_TRUE(harness::WaitFor([&] { return pty.Pending() == 2; }, "the reader's end"));
  EXPECT_EQ(interrupts.load(), 3);
  EXPECT_FALSE(input.keys->TryRecv().has_value());
  cancel();
}

TEST(DevKeyReader, FullQueueHoldsOneKeyUntilTheLoopTakesIt) {
  Pty pty;
  auto [ctx, cancel] = base::WithCancel(base::Background());
  devKeyInput input = readTerminalKeys(ctx, cmd::TerminalSink(), pty.slave, nullptr);
  ASSERT_TRUE(input.enabled);
  pty.Type("ab");
  // Both conditions are needed: a queue size of 1 alone also holds while "b" is still in the
  // terminal. Together they show "a" queued and "b" in the reader's hands.
  ASSERT_TRUE(harness::WaitFor([&] { return input.keys->size() == 1 && pty.Pending() == 0; },
                               "the reader to take both keys"));
  EXPECT_EQ(recvKey(*input.keys), 'a');
  EXPECT_EQ(recvKey(*input.keys), 'b');
  // Without an interrupt function Ctrl+C is dropped.
  pty.Type(
      "\x03"
      "c");
  EXPECT_EQ(recvKey(*input.keys), 'c');
  // The loop's end releases a reader waiting on a full queue.
  pty.Type("de");
  // Both bytes taken from the terminal: "d" queued, the reader waits with "e".
  ASSERT_TRUE(harness::WaitFor([&] { return input.keys->size() == 1 && pty.Pending() == 0; },
                               "the reader to take both keys"));
  // Cancelling comes before the first receive. Taking "d" first would make room in the queue, and
  // the waiting reader could deliver "e".
  cancel();
  EXPECT_EQ(recvKey(*input.keys), 'd');
  // This wait is expected to find nothing, so it uses a short limit instead of the default
  // deadline.
  EXPECT_FALSE(recvKey(*input.keys, 200ms).has_value());
  input.restore();
}

TEST(DevKeyReader, NonTerminalInputDisablesKeys) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  devKeyInput input = readTerminalKeys(base::Background(), cmd::TerminalSink(), fds[0], [] {});
  EXPECT_FALSE(input.enabled);
  // The channel exists even when keys are disabled, so a loop can wait on it without a special
  // case. The byte written to the pipe must not turn up there.
  ASSERT_TRUE(input.keys);
  ASSERT_EQ(write(fds[1], "q", 1), 1);
  EXPECT_FALSE(recvKey(*input.keys, 200ms).has_value());
  input.restore();
  close(fds[0]);
  close(fds[1]);
}

// A stopper answered by the signal handler, which runs until stop().
class DevLoopSignalHandler : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so stop has to stay last: starting the
  // handler needs the channel and the stopper already built. The destructor calls stop() before
  // any of them goes away.
  DevLoopSignalHandler()
      : stopper(makeStopper(probe, &counter)), stop(startDevLoopSignalHandler(signals, &stopper)) {}
  ~DevLoopSignalHandler() override { stop(); }

  OutputLines out;
  stopperProbe probe;
  std::atomic<int32_t> counter{0};
  devLoopStopper stopper;
  // Room for two lets a test send two signals back to back without waiting for the handler to take
  // the first.
  base::Chan<int> signals{2};
  std::function<void()> stop;
};

TEST_F(DevLoopSignalHandler, EachSignalIsAStopRequestAndStopIsIdempotent) {
  ASSERT_TRUE(signals.TrySend(SIGINT));
  ASSERT_TRUE(harness::WaitFor([&] { return counter.load() >= 1; }, "the stop request"));
  EXPECT_EQ(counter.load(), 1);
  // A second request from elsewhere (the cockpit's stop) forces the exit.
  stopper.RequestStop();
  EXPECT_EQ(probe.exits, std::vector<int>{130});
  stop();
  // The fixture's destructor calls stop() yet again, so repeats must do nothing.
  stop();
  ASSERT_TRUE(signals.TrySend(SIGTERM));
  EXPECT_TRUE(harness::WaitFor([&] { return counter.load() >= 2; }, "the second stop request"));
  EXPECT_EQ(counter.load(), 2);
}

TEST_F(DevLoopSignalHandler, TerminateCountsLikeInterrupt) {
  ASSERT_TRUE(signals.TrySend(SIGTERM));
  ASSERT_TRUE(signals.TrySend(SIGINT));
  EXPECT_TRUE(harness::WaitFor([&] { return !probe.exits.empty(); }, "the forced exit"));
  stop();
  EXPECT_EQ(probe.cancels, 1);
  EXPECT_EQ(probe.exits, std::vector<int>{130});
}

// The first end is a stop request; the same end again (every later write to
// a lost output, the two hang-ups of a closed terminal, a terminate request
// after them) is none, and only an interrupt that insists is the second
// request, which forces the exit. A key's ctrl+c counts as the first.
TEST(DevLoopSignalHandlerLostOutput, StopsOnlyAsTheFirstRequest) {
  const int lost = platform::signal::kOutputLost;
  struct Case {
    const char* name;
    // The request is made before the handler starts, so the counter is already 1 when the first
    // end arrives.
    bool stoppedBefore;  // by a key
    std::vector<int> ends;
    // Counts requests, not ends. Two hang-ups and a SIGINT are three ends but two requests: the
    // first hang-up is one, its repeat none, the interrupt the second.
    int32_t wantRequests;
  };
  const Case cases[] = {
      {"output lost, then ctrl+c twice", false, {lost, lost, lost, SIGINT, SIGINT}, 2},
      {"output lost, a terminate request and a hang-up, then ctrl+c twice",
       false,
       {lost, SIGTERM, SIGHUP, SIGINT, SIGINT},
       2},
      {"a key's stop, then lost outputs and ctrl+c", true, {lost, lost, lost, SIGINT}, 2},
      {"a closed terminal's two hang-ups, then ctrl+c", false, {SIGHUP, SIGHUP, SIGINT}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stopperProbe probe;
    std::atomic<int32_t> counter{0};
    devLoopStopper stopper = makeStopper(probe, &counter);
    stopper.out = nullptr;  // the stop's own lines go nowhere
    if (c.stoppedBefore) stopper.RequestStop();
    base::Chan<int> signals{2};
    std::function<void()> stop = startDevLoopSignalHandler(signals, &stopper);
    for (int end : c.ends) {
      // A case sends up to five ends through a channel that holds two, so a send is retried until
      // the handler has made room.
      ASSERT_TRUE(harness::WaitFor([&] { return signals.TrySend(end); }, "room for the end"));
    }
    // The last end is the last request: once it is handled, so were the others.
    ASSERT_TRUE(harness::WaitFor([&] { return counter.load() >= c.wantRequests; },
                                 "the insisting interrupt's request"));
    stop();
    EXPECT_EQ(counter.load(), c.wantRequests);
    EXPECT_EQ(probe.cancels, 1);
    EXPECT_EQ(probe.exits, std::vector<int>{130});
  }
}

// A failed ASSERT returns from this helper only; the test that called it carries on.
void waitUntil(const std::function<bool()>& done) {
  ASSERT_TRUE(harness::WaitFor(done, "the check"));
}

// The watch of a rebuild on a fake clock (every 10 seconds), on a task of
// its own, with the lines it prints and the loop cancels it makes.
class MonitorSessionDuringRebuild : public ::testing::Test {
 protected:
  MonitorSessionDuringRebuild() {
    auto [ctx, cancel] = base::WithCancel(base::Background());
    rebuildCtx = ctx;
    cancelRebuild = cancel;
  }
  // Cancelling comes first because the watch may be asleep on a clock nobody advances any more,
  // and the join would then never return. A test that has already joined leaves nothing joinable.
  ~MonitorSessionDuringRebuild() override {
    cancelRebuild();
    if (monitor.joinable()) monitor.join();
  }
  // The loop's cancel is replaced by a counter, so a test sees how often the watch asked for it.
  void Start(devSessionAliveCheck check) {
    monitor = std::thread([this, check = std::move(check)] {
      monitorSessionDuringRebuildWith(
          rebuildCtx, cmd::TerminalSink(), check, [this] { ++parentCancels; }, clock,
          std::chrono::seconds(10));
    });
  }

  OutputLines out;
  base::FakeClock clock;
  std::atomic<int> checks{0};
  std::atomic<int> parentCancels{0};
  base::Context rebuildCtx;
  base::CancelFunc cancelRebuild;
  std::thread monitor;
};

TEST_F(MonitorSessionDuringRebuild, EndedSessionCancelsTheLoopWithinOneInterval) {
  Start([&](const base::Context& checkCtx) {
    // Each check gets a deadline, so one that hangs cannot hold up the watch for good.
    EXPECT_TRUE(checkCtx.Deadline().has_value());
    int n = ++checks;
    if (n == 1) return device::SessionAliveness{true, ""};
    return device::SessionAliveness{false, "session stopped"};
  });
  // Time may move only once the watch is asleep. An earlier advance would be missed, and the
  // interval would count from the later time.
  clock.WaitForSleepers(1);
  clock.Advance(9s);
  // A check that must not happen cannot be waited for, so a short real pause gives a premature one
  // the chance to show.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(checks.load(), 0);
  clock.Advance(1s);
  waitUntil([&] { return checks.load() == 1; });
  // The watch sleeps again only after it has dealt with the first result, so the cancel count
  // below is settled.
  clock.WaitForSleepers(1);
  EXPECT_EQ(parentCancels.load(), 0);
  clock.Advance(10s);
  // The rebuild is not cancelled yet: the watch has to end by itself after the check at 20
  // seconds.
  monitor.join();
  EXPECT_EQ(checks.load(), 2);
  EXPECT_EQ(parentCancels.load(), 1);
  std::vector<std::string> lines = out.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "blank: ");
  EXPECT_EQ(lines[1], "warning: Device session ended during rebuild (session stopped)");
  cancelRebuild();
}

TEST_F(MonitorSessionDuringRebuild, EndsQuietlyWithTheRebuildWhileChecksCountAsAlive) {
  Start([&](const base::Context&) {
    ++checks;  // an unreachable service reports the session alive
    return device::SessionAliveness{true, ""};
  });
  for (int i = 0; i < 3; ++i) {
    clock.WaitForSleepers(1);
    clock.Advance(10s);
    waitUntil([&] { return checks.load() == i + 1; });
  }
  // The clock stands still from here on, so the join returns only if cancelling wakes the sleeping
  // watch.
  cancelRebuild();
  monitor.join();
  EXPECT_EQ(checks.load(), 3);
  EXPECT_EQ(parentCancels.load(), 0);
  EXPECT_TRUE(out.lines().empty());
}

}  // namespace
}  // namespace tamso::devloop
