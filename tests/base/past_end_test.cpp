#include "base/past_end.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/chan.h"
#include "base/context.h"

namespace tamso::base {
namespace {

using namespace std::chrono_literals;

// Generous: the threads may be slow to run on a loaded machine.
constexpr auto kLong = std::chrono::seconds(60);

// A call that answers once told to, or fails when its context ends first.
struct heldCall {
  Event answer;
  Event began;
  std::atomic<bool> ended_by_context{false};
  void operator()(const Context& c) {
    began.Fire();
    Selector sel;
    sel.OnEvent(answer, [] {});
    if (!sel.Wait(c).ok()) ended_by_context = true;
  }
};

TEST(CallPastEnd, AnAnswerAfterTheCallersEndIsAwaitedWithinTheGrace) {
  auto [ctx, cancel] = WithCancel(Background());
  heldCall call;
  bool told = false;
  std::thread ender([&, cancel = cancel] {
    call.began.Wait(Background(), kLong);
    cancel();
    // The call goes on after the end; its answer comes within the grace.
    call.answer.Fire();
  });
  CallPastEnd(ctx, {.grace = kLong, .graceOver = [&] { told = true; }},
              [&](const Context& c) { call(c); });
  ender.join();
  EXPECT_TRUE(ctx.Done());
  EXPECT_FALSE(call.ended_by_context);
  EXPECT_FALSE(told);
}

TEST(CallPastEnd, WithoutAnAnswerWithinTheGraceTheCallIsCancelled) {
  auto [ctx, cancel] = WithCancel(Background());
  cancel();
  heldCall call;
  bool told = false;
  CallPastEnd(ctx, {.grace = 10ms, .graceOver = [&] { told = true; }},
              [&](const Context& c) { call(c); });
  EXPECT_TRUE(call.ended_by_context);
  EXPECT_TRUE(told);
}

TEST(CallPastEnd, TheEndingEventBeginsTheGraceAndValuesPass) {
  static const char kKey = 0;
  Context with = WithValue(Background(), &kKey, 7);
  Event ending;
  ending.Fire();
  heldCall call;
  int seen = 0;
  CallPastEnd(with, {.grace = 10ms, .ending = &ending}, [&](const Context& c) {
    if (const int* v = c.ValueAs<int>(&kKey)) seen = *v;
    call(c);
  });
  EXPECT_TRUE(call.ended_by_context);
  EXPECT_EQ(seen, 7);
}

// The grace is for an attempt already sent: from the caller's end on, no new
// attempt may begin under the call's context (nor one derived from it, nor
// that of a call inside it), and a wait before one ends at once, while the
// call's context itself lives on.
TEST(CallPastEnd, NewAttemptsEndWithTheCaller) {
  struct Case {
    const char* name;
    bool nested;
    bool by_ending;
  };
  for (const Case& c : {Case{"the caller's end", false, false},
                        Case{"the end of the caller of a call around it", true, false},
                        Case{"the ending event", false, true}}) {
    SCOPED_TRACE(c.name);
    auto [ctx, cancel] = WithCancel(Background());
    Event ending;
    Event began;
    std::optional<Error> before, after;
    bool wait_ended = false, call_live = false;
    auto attempt = [&](const Context& call) {
      auto [derived, release_derived] = WithCancel(call);
      before = NewAttemptsEnded(derived);
      auto [wait, release] = ForNewAttempts(derived);
      began.Fire();
      Event never;
      wait_ended = !never.Wait(wait, kLong) && wait.Done();
      after = NewAttemptsEnded(derived);
      call_live = !call.Done();
      release();
      release_derived();
    };
    std::thread ender([&, cancel = cancel] {
      began.Wait(Background(), kLong);
      if (c.by_ending) {
        ending.Fire();
      } else {
        cancel();
      }
    });
    const PastEnd past{.grace = kLong, .ending = &ending};
    if (c.nested) {
      CallPastEnd(ctx, past,
                  [&](const Context& outer) { CallPastEnd(outer, {.grace = kLong}, attempt); });
    } else {
      CallPastEnd(ctx, past, attempt);
    }
    ender.join();
    EXPECT_FALSE(before.has_value());
    EXPECT_TRUE(wait_ended);
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(Is(*after, Canceled()));
    EXPECT_TRUE(call_live);
  }

  // Outside a call past its end, the context's own end is the only one.
  auto [plain, cancel] = WithCancel(Background());
  EXPECT_FALSE(NewAttemptsEnded(plain).has_value());
  cancel();
  EXPECT_TRUE(NewAttemptsEnded(plain).has_value());
}

}  // namespace
}  // namespace tamso::base
