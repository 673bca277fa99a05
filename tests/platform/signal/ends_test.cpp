#include "platform/signal/ends.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "base/chan.h"
#include "base/context.h"
#include "platform/signal/signal.h"

namespace tamso::platform::signal {
namespace {

// Generous: the dispatcher and the watch may be slow to run on a loaded machine.
constexpr auto kEndDeadline = std::chrono::seconds(60);

void (*dispositionOf(int sig))(int) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

std::optional<int> nextEnd(base::Chan<int>& ch) {
  auto [ctx, cancel] = base::WithTimeout(base::Background(), kEndDeadline);
  base::Result<std::optional<int>> got = ch.Recv(ctx);
  cancel();
  return got.ok() ? *got : std::nullopt;
}

// A pipe whose writing end is an output of the test.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  void CloseReader() {
    ::close(fds[0]);
    fds[0] = -1;
  }
  int writer() const { return fds[1]; }
  int fds[2] = {-1, -1};
};

TEST(NotifyEnds, EverySignalOfTheSetIsAnEndUntilStop) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    ASSERT_EQ(dispositionOf(sig), SIG_DFL) << sig;
  base::Chan<int> ends(2);
  Pipe out;
  NotifyEnds(ends, {out.writer()});
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    ASSERT_EQ(::raise(sig), 0);
    EXPECT_EQ(nextEnd(ends).value_or(0), sig);
  }
  Stop(ends);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    EXPECT_EQ(dispositionOf(sig), SIG_DFL) << sig;
}

// Noticed without a write, told once however many writes fail after it.
TEST(NotifyEnds, ALostReaderIsAnEndOnce) {
  base::Chan<int> ends(4);
  Pipe out;
  NotifyEnds(ends, {out.writer()});
  out.CloseReader();
  EXPECT_EQ(nextEnd(ends).value_or(0), kOutputLost);
  EXPECT_FALSE(OutputLost()) << "the watched pipe is neither standard output nor error";
  for (int i = 0; i < 3; ++i) {
    EXPECT_LT(::write(out.writer(), "x", 1), 0);  // raises SIGPIPE, which is caught
    EXPECT_EQ(errno, EPIPE);
  }
  // A signal after them: the first end to come, so none of them came again.
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_EQ(nextEnd(ends).value_or(0), SIGTERM);
  Stop(ends);
}

// SIGPIPE of another pipe of the process, while the output is still read.
TEST(NotifyEnds, ABrokenPipeElsewhereIsNoEnd) {
  base::Chan<int> ends(2);
  Pipe out, other;
  NotifyEnds(ends, {out.writer()});
  other.CloseReader();
  EXPECT_LT(::write(other.writer(), "x", 1), 0);
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_EQ(nextEnd(ends).value_or(0), SIGTERM);
  Stop(ends);
}

TEST(NotifyEnds, AFailedWriteMarkedLostTellsTheEndsOfThatOutput) {
  base::Chan<int> mine(1), others(2);
  Pipe out, other;
  NotifyEnds(mine, {out.writer()});
  NotifyEnds(others, {other.writer()});
  MarkOutputLost(out.writer());
  EXPECT_EQ(nextEnd(mine).value_or(0), kOutputLost);
  EXPECT_FALSE(OutputLost()) << "the marked pipe is neither standard output nor error";
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_EQ(nextEnd(others).value_or(0), SIGINT);
  Stop(mine);
  Stop(others);
}

// Started under nohup: a closed terminal ends nothing.
TEST(NotifyEnds, AHangUpIgnoredFromTheStartIsNoEnd) {
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
  base::Chan<int> ends(2);
  NotifyEnds(ends);
  EXPECT_EQ(dispositionOf(SIGHUP), SIG_IGN);
  ASSERT_EQ(::raise(SIGHUP), 0);
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_EQ(nextEnd(ends).value_or(0), SIGTERM);
  Stop(ends);
  EXPECT_EQ(dispositionOf(SIGHUP), SIG_IGN);
  ::sigaction(SIGHUP, &before, nullptr);
}

// Standard output becomes a pipe whose reader is gone.
void loseStandardOutput() {
  int fds[2];
  if (::pipe(fds) != 0) _exit(3);
  ::dup2(fds[1], STDOUT_FILENO);
  ::close(fds[0]);
  ::close(fds[1]);
}

// With broken pipes taken, a lost output that no front end hears of ends the
// process as a broken pipe does; one that a front end was told of ends
// nothing, also after its routing stopped.
TEST(TakeBrokenPipesDeathTest, ALostOutputEndsTheProcessOnlyWhenNoFrontEndHeardOfIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TakeBrokenPipes();
        loseStandardOutput();
        (void)!::write(STDOUT_FILENO, "x", 1);
        ::sleep(60);  // the dispatcher ends it meanwhile
        _exit(0);
      },
      ::testing::KilledBySignal(SIGPIPE), "");
  EXPECT_EXIT(
      {
        TakeBrokenPipes();
        MarkOutputLost(STDOUT_FILENO);
        _exit(0);
      },
      ::testing::KilledBySignal(SIGPIPE), "");
  EXPECT_EXIT(
      {
        TakeBrokenPipes();
        loseStandardOutput();
        base::Chan<int> ends(2);
        NotifyEnds(ends);
        if (nextEnd(ends) != kOutputLost) _exit(2);
        Stop(ends);
        for (int i = 0; i < 3; ++i)
          if (::write(STDOUT_FILENO, "x", 1) >= 0 || errno != EPIPE) _exit(4);
        MarkOutputLost(STDOUT_FILENO);
        // Once more through the dispatcher: what it does with the signals
        // above is done once a later one is delivered.
        base::Chan<int> probe(1);
        Notify(probe, {SIGUSR1});
        ::raise(SIGUSR1);
        if (nextEnd(probe) != SIGUSR1) _exit(5);
        _exit(OutputLost() ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(EndName, NamesEachEnd) {
  EXPECT_EQ(EndName(SIGINT), "interrupt");
  EXPECT_EQ(EndName(SIGTERM), "terminated");
  EXPECT_EQ(EndName(SIGHUP), "hangup");
  EXPECT_EQ(EndName(kOutputLost), "broken pipe");
  EXPECT_EQ(EndName(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

// Ends that arrive together are one end; only an interrupt after an end by a
// signal insists.
TEST(EndTally, ARepeatedEndIsOneEndAndOnlyAnInterruptInsists) {
  using M = EndTally::Meaning;
  struct Case {
    const char* name;
    std::vector<int> ends;
    std::vector<M> meanings;
  };
  const std::vector<Case> cases = {
      {"the kernel's hang-up and the shell's resend", {SIGHUP, SIGHUP}, {M::kFirst, M::kSame}},
      {"a terminate request, then a hang-up", {SIGTERM, SIGHUP}, {M::kFirst, M::kSame}},
      {"terminate requests again and again",
       {SIGTERM, SIGTERM, SIGTERM},
       {M::kFirst, M::kSame, M::kSame}},
      {"ctrl+c twice", {SIGINT, SIGINT}, {M::kFirst, M::kInsisted}},
      {"ctrl+c, then a hang-up", {SIGINT, SIGHUP}, {M::kFirst, M::kSame}},
      {"a hang-up, then ctrl+c", {SIGHUP, SIGINT}, {M::kFirst, M::kInsisted}},
      {"a terminate request, then ctrl+c", {SIGTERM, SIGINT}, {M::kFirst, M::kInsisted}},
      {"a lost output, then ctrl+c twice",
       {kOutputLost, SIGINT, SIGINT},
       {M::kFirst, M::kSame, M::kInsisted}},
      {"ctrl+c, then a lost output",
       {SIGINT, kOutputLost, kOutputLost},
       {M::kFirst, M::kSame, M::kSame}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndTally tally;
    EXPECT_FALSE(tally.Ended());
    std::vector<M> got;
    for (int end : c.ends)
      got.push_back(tally.Take(end));
    EXPECT_EQ(got, c.meanings);
    EXPECT_TRUE(tally.Ended());
  }
}

}  // namespace
}  // namespace tamso::platform::signal
