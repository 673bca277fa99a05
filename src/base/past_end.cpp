/*
 * Runs a call on its own thread under a context cut off from the caller's end, and limits how long
 * it may outlive that end. A second context, ended, is cancelled at once when the caller ends; it
 * travels as a value under the address of callerEndKey, where NewAttemptsEnded and ForNewAttempts
 * find it. So a running attempt keeps its grace while new ones are refused.
 */
#include "base/past_end.h"

#include <thread>

#include "base/chan.h"

namespace tamso::base {

namespace {

const char callerEndKey = 0;

// Ends with the caller of the innermost CallPastEnd (at once, as its context
// does), with its ending, and with the callers of those around it.
struct callerEnd {
  Context ended;
};

}  // namespace

void CallPastEnd(const Context& ctx, const PastEnd& past,
                 const std::function<void(const Context&)>& call) {
  auto [ended, endAttempts] = WithCancel(ctx);
  std::function<void()> unlinkOuter = [] {};
  // The new value hides the outer callerEnd from lookups below, so the outer end is passed on by
  // this link.
  if (const auto* outer = ctx.ValueAs<callerEnd>(&callerEndKey)) {
    unlinkOuter = outer->ended.AfterFunc(endAttempts);
  }
  if (past.ending && past.ending->Fired()) endAttempts();
  auto [callCtx, cancelCall] =
      WithCancel(WithValue(WithoutCancel(ctx), &callerEndKey, callerEnd{ended}));
  Event done;
  std::thread caller([&call, &done, callCtx = callCtx] {
    call(callCtx);
    done.Fire();
  });
  {
    Selector sel;
    sel.OnEvent(done, [] {});
    if (past.ending) sel.OnEvent(*past.ending, [] {});
    (void)sel.Wait(ctx);
  }
  endAttempts();
  const Duration endingGrace = past.endingGrace.value_or(past.grace);
  const bool byEnding = past.ending && past.ending->Fired();
  SteadyTime until = std::chrono::steady_clock::now() + (byEnding ? endingGrace : past.grace);
  for (bool shortened = byEnding; !done.Fired();) {
    const SteadyTime now = std::chrono::steady_clock::now();
    if (now >= until) break;
    Selector sel;
    sel.OnEvent(done, [] {});
    bool ended = false;
    if (past.ending && !shortened) sel.OnEvent(*past.ending, [&] { ended = true; });
    sel.OnTimeout(until - now, [] {});
    (void)sel.Wait(Background());
    if (ended) {
      shortened = true;
      // An ending can only shorten the wait. With a grace of 15s and an endingGrace of 5s, firing
      // 4s in moves the limit to 9s; firing 12s in leaves it at 15s.
      until = std::min(until, std::chrono::steady_clock::now() + endingGrace);
    }
  }
  if (!done.Fired()) {
    if (past.graceOver) past.graceOver();
    cancelCall();
  }
  // The thread uses call and done by reference, so returning must wait for it, even if the call is
  // slow to heed its cancelled context.
  caller.join();
  cancelCall();
  unlinkOuter();
}

std::optional<Error> NewAttemptsEnded(const Context& ctx) {
  if (std::optional<Error> err = ctx.Err()) return err;
  if (const auto* end = ctx.ValueAs<callerEnd>(&callerEndKey)) return end->ended.Err();
  return std::nullopt;
}

std::pair<Context, CancelFunc> ForNewAttempts(const Context& ctx) {
  auto [attempts, cancel] = WithCancel(ctx);
  const auto* end = ctx.ValueAs<callerEnd>(&callerEndKey);
  if (!end) return {attempts, cancel};
  std::function<void()> unregister = end->ended.AfterFunc(cancel);
  return {attempts, [cancel = cancel, unregister = std::move(unregister)] {
            unregister();
            cancel();
          }};
}

}  // namespace tamso::base
