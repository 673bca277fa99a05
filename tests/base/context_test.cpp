/*
 * Checks how contexts end and how the blocking calls that take one react. Contexts are derived
 * from Background() in chains, and an end caused by a cancel, a deadline or a given error travels
 * down the chain and shows through Done() and Err(). The channel, selector and event tests then
 * pass such contexts to Send, Recv and Wait, with a short-lived thread acting as the other side
 * where a call has to block first. Upper time bounds are loose, so a slow machine does not fail
 * them.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/chan.h"

namespace tamso::base {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, BackgroundNeverEnds) {
  Context ctx = Background();
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Deadline().has_value());
}

TEST(ContextTest, CancelPropagatesToChildrenNotParents) {
  auto [parent, cancel_parent] = WithCancel(Background());
  auto [child, cancel_child] = WithCancel(parent);
  auto [grandchild, cancel_grandchild] = WithTimeout(child, 1h);
  // Values are keyed by a pointer, so any object with a stable address will do; here it is the
  // test's own static test_info_. The valued context has no cancel function of its own and can end
  // only through its ancestors.
  Context valued =
      WithValue(grandchild, &ContextTest_CancelPropagatesToChildrenNotParents_Test::test_info_, 3);

  // Cancelling the middle of the chain shows both directions at once: the two contexts below end
  // with it, the parent above does not.
  cancel_child();
  EXPECT_FALSE(parent.Done());
  ASSERT_TRUE(child.Done());
  ASSERT_TRUE(grandchild.Done());
  ASSERT_TRUE(valued.Done());
  EXPECT_TRUE(Is(*grandchild.Err(), Canceled()));
  EXPECT_EQ(grandchild.Err()->text(), "context canceled");

  cancel_parent();
  EXPECT_TRUE(parent.Done());
  // A second cancel keeps the first reason.
  EXPECT_TRUE(Is(*child.Err(), Canceled()));
}

TEST(ContextTest, ChildOfEndedParentStartsEnded) {
  auto [parent, cancel] = WithCancel(Background());
  cancel();
  auto [child, cancel_child] = WithCancel(parent);
  EXPECT_TRUE(child.Done());
}

TEST(ContextTest, DeadlineFiresAndChildInheritsEarlierDeadline) {
  auto [ctx, cancel] = WithTimeout(Background(), 30ms);
  // The child asks for an hour but its parent ends in 30ms, so the child reports the parent's
  // deadline: the earlier of the two counts.
  auto [child, cancel_child] = WithTimeout(ctx, 1h);
  ASSERT_TRUE(child.Deadline().has_value());
  EXPECT_EQ(*child.Deadline(), *ctx.Deadline());
  auto start = std::chrono::steady_clock::now();
  Status st = Sleep(child, 5s);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(Is(st.error(), DeadlineExceeded()));
  EXPECT_EQ(st.error().text(), "context deadline exceeded");
  // A Sleep that ignored the deadline would take the full 5s; one that honours it returns after
  // about 30ms. The 2s bound tells them apart.
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(ctx.Done());
}

TEST(ContextTest, PastDeadlineIsDoneImmediately) {
  auto [ctx, cancel] = WithTimeout(Background(), -1s);
  ASSERT_TRUE(ctx.Done());
  EXPECT_TRUE(Is(*ctx.Err(), DeadlineExceeded()));
}

TEST(ContextTest, SleepEndsEarlyOnCancel) {
  auto [ctx, cancel] = WithCancel(Background());
  // The thread holds its own copy of the cancel function.
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(20ms);
    c();
  });
  auto start = std::chrono::steady_clock::now();
  Status st = Sleep(ctx, 10s);
  // The join comes before the checks, since destroying a thread that is still joinable terminates
  // the program.
  t.join();
  EXPECT_FALSE(st.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(Sleep(Background(), 1ms).ok());
}

TEST(ContextTest, CancelCauseIsTheError) {
  auto [ctx, cancel] = WithCancelCause(Background());
  cancel(Error("server gone"));
  ASSERT_TRUE(ctx.Done());
  EXPECT_EQ(ctx.Err()->text(), "server gone");
}

TEST(ContextTest, ValuesAreScopedAndSurviveWithoutCancel) {
  // Both keys hold 0 on purpose: lookups must go by address, not by the value stored there.
  static const int key_a = 0, key_b = 0;
  Context a = WithValue(Background(), &key_a, std::string("one"));
  Context b = WithValue(a, &key_b, 2);
  // Reusing key_a hides the outer "one" from this context on, while b still reads it.
  Context shadow = WithValue(b, &key_a, std::string("shadow"));
  EXPECT_EQ(*b.ValueAs<std::string>(&key_a), "one");
  EXPECT_EQ(*b.ValueAs<int>(&key_b), 2);
  EXPECT_EQ(a.Value(&key_b), nullptr);
  EXPECT_EQ(*shadow.ValueAs<std::string>(&key_a), "shadow");

  auto [cancellable, cancel] = WithCancel(b);
  cancel();
  // Detaching drops the end of the chain above but keeps its values, even when that chain has
  // already been cancelled.
  Context detached = WithoutCancel(cancellable);
  EXPECT_FALSE(detached.Done());
  EXPECT_EQ(*detached.ValueAs<int>(&key_b), 2);
}

TEST(ContextTest, AfterFuncRunsOnceAndCanBeStopped) {
  auto [ctx, cancel] = WithCancel(Background());
  std::atomic<int> runs{0}, stopped_runs{0};
  ctx.AfterFunc([&] { runs++; });
  auto stop = ctx.AfterFunc([&] { stopped_runs++; });
  stop();
  cancel();
  cancel();
  // Nothing waits between cancel() and this read, so the callback must have finished by the time
  // cancel() returns.
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(stopped_runs.load(), 0);
  ctx.AfterFunc([&] { runs++; });  // already ended: runs at once
  EXPECT_EQ(runs.load(), 2);
}

TEST(ChanTest, BoundedSendTrySendAndClose) {
  Chan<int> ch(2);
  EXPECT_TRUE(ch.TrySend(1));
  EXPECT_TRUE(ch.TrySend(2));
  EXPECT_FALSE(ch.TrySend(3));  // full: non-blocking send drops
  EXPECT_EQ(ch.size(), 2u);

  auto [ctx, cancel] = WithTimeout(Background(), 20ms);
  // The buffer still holds 1 and 2 and nobody receives, so this Send can end only through its 20ms
  // deadline.
  Status blocked = ch.Send(ctx, 3);
  ASSERT_FALSE(blocked.ok());
  EXPECT_TRUE(Is(blocked.error(), DeadlineExceeded()));

  ch.Close();
  EXPECT_FALSE(ch.TrySend(4));
  // Background never ends, so a Send that waited for room here instead of reporting the close
  // would hang the test.
  EXPECT_TRUE(Is(ch.Send(Background(), 4).error(), ChannelClosed()));
  // Items sent before the close are still received, then the end shows.
  EXPECT_EQ(**ch.Recv(Background()), 1);
  EXPECT_EQ(**ch.Recv(Background()), 2);
  auto end = ch.Recv(Background());
  // The end of a closed, drained channel is a success holding an empty optional; an error is what
  // Recv gives when its context ends.
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());
}

TEST(ChanTest, BlockingSendWakesWhenReceiverTakes) {
  Chan<int> ch(1);
  // Fills the one slot, so the Send below has to block until the thread takes the 1.
  ASSERT_TRUE(ch.TrySend(1));
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    (void)ch.TryRecv();
  });
  EXPECT_TRUE(ch.Send(Background(), 2).ok());
  t.join();
  EXPECT_EQ(*ch.TryRecv(), 2);
}

TEST(ChanTest, RecvEndsWithContext) {
  Chan<int> ch(1);
  auto [ctx, cancel] = WithCancel(Background());
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(20ms);
    c();
  });
  auto r = ch.Recv(ctx);
  t.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(Is(r.error(), Canceled()));
}

TEST(SelectorTest, WaitsOnSeveralChannelsAndTimeout) {
  Chan<int> numbers(10);
  Chan<std::string> words(1);
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(words.TrySend("hello"));
  });
  std::string got;
  Selector sel;
  sel.OnRecv<int>(numbers, [&](std::optional<int>) { got = "number"; });
  sel.OnRecv<std::string>(words, [&](std::optional<std::string> w) { got = *w; });
  ASSERT_TRUE(sel.Wait(Background()).ok());
  t.join();
  EXPECT_EQ(got, "hello");

  bool timed_out = false;
  Selector idle;
  idle.OnRecv<int>(numbers, [&](std::optional<int>) {});
  idle.OnTimeout(10ms, [&] { timed_out = true; });
  // A timeout set on the selector is one of its cases: its handler runs and Wait succeeds. A
  // deadline on the context makes Wait fail instead.
  ASSERT_TRUE(idle.Wait(Background()).ok());
  EXPECT_TRUE(timed_out);
}

TEST(SelectorTest, ClosedChannelIsReadyAndContextEndWins) {
  Chan<int> ch(1);
  ch.Close();
  bool saw_close = false;
  Selector sel;
  sel.OnRecv<int>(ch, [&](std::optional<int> v) { saw_close = !v.has_value(); });
  ASSERT_TRUE(sel.Wait(Background()).ok());
  EXPECT_TRUE(saw_close);

  Chan<int> empty(1);
  auto [ctx, cancel] = WithTimeout(Background(), 10ms);
  Selector sel2;
  sel2.OnRecv<int>(empty, [](std::optional<int>) {});
  Status st = sel2.Wait(ctx);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(Is(st.error(), DeadlineExceeded()));
}

TEST(EventTest, WaitReturnsAfterFire) {
  Event ev;
  EXPECT_FALSE(ev.Wait(Background(), 5ms));
  std::thread t([&] { ev.Fire(); });
  // Passes whether Fire comes before or during the wait, because a fired event stays fired.
  EXPECT_TRUE(ev.Wait(Background(), 5s));
  t.join();
  EXPECT_TRUE(ev.Fired());
}

}  // namespace
}  // namespace tamso::base
