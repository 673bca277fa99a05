#include "platform/signal/signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>

#include "base/chan.h"
#include "base/context.h"

namespace tamso::platform::signal {
namespace {

// Generous: the dispatcher thread may be slow to run on a loaded machine.
constexpr auto kDeadline = std::chrono::seconds(60);

void (*handlerOf(int sig))(int) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

// The signal that the channel receives next, if one comes before the deadline.
std::optional<int> nextSignal(base::Chan<int>& ch) {
  auto [ctx, cancel] = base::WithTimeout(base::Background(), kDeadline);
  base::Result<std::optional<int>> got = ch.Recv(ctx);
  cancel();
  return got.ok() ? *got : std::nullopt;
}

TEST(Notify, DeliversUntilStopThenPutsTheHandlingBack) {
  ASSERT_EQ(handlerOf(SIGUSR1), SIG_DFL);
  base::Chan<int> ch(1);
  Notify(ch, {SIGUSR1});
  EXPECT_NE(handlerOf(SIGUSR1), SIG_DFL);
  ASSERT_EQ(::raise(SIGUSR1), 0);
  EXPECT_EQ(nextSignal(ch).value_or(0), SIGUSR1);
  Stop(ch);
  EXPECT_EQ(handlerOf(SIGUSR1), SIG_DFL);
}

// SIGUSR2 stays caught for the rest of this program.
TEST(Swallow, KeepsTheSignalCaughtAfterTheLastChannelStops) {
  ASSERT_EQ(handlerOf(SIGUSR2), SIG_DFL);
  Swallow({SIGUSR2});
  EXPECT_NE(handlerOf(SIGUSR2), SIG_DFL);

  base::Chan<int> ch(1);
  Notify(ch, {SIGUSR2});
  ASSERT_EQ(::raise(SIGUSR2), 0);
  EXPECT_EQ(nextSignal(ch).value_or(0), SIGUSR2);
  Stop(ch);

  EXPECT_NE(handlerOf(SIGUSR2), SIG_DFL);
  // Its default action would end this program.
  ASSERT_EQ(::raise(SIGUSR2), 0);
  Swallow({SIGUSR2});  // again: nothing changes
  EXPECT_NE(handlerOf(SIGUSR2), SIG_DFL);
}

}  // namespace
}  // namespace tamso::platform::signal
