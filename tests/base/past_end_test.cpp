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

}  // namespace
}  // namespace tamso::base
