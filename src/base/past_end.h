// A call that outlives the end of its caller: a start request whose answer
// names what the service started, so that the caller that ended meanwhile
// can still stop it.
//
//   std::optional<base::Result<Answer>> answer;
//   base::CallPastEnd(ctx, {.grace = 15s}, [&](const base::Context& c) {
//     answer = service.Start(c, req);
//   });
//   if (ctx.Done() && answer && answer->ok()) ... stop what the answer names ...
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "base/context.h"

namespace tamso::base {

class Event;

// The grace of a start request whose caller ended: the service's answer
// names what it started for it.
inline constexpr std::chrono::seconds kStartAnswerGrace{15};

struct PastEnd {
  // How long the answer is still awaited once the caller has ended.
  Duration grace{};
  // When it fires, the grace begins although the caller goes on; null: only
  // the caller's end counts.
  const Event* ending = nullptr;
  // The grace once ending has fired, also when the caller's grace was
  // already running (the shorter end counts); none: grace.
  std::optional<Duration> endingGrace;
  // Told when the grace has passed without an answer, before the call's
  // context is cancelled; may be empty.
  std::function<void()> graceOver;
};

// Runs call on a thread of its own with a context that keeps ctx's values
// but not its end, and returns once call has returned. Once ctx ends (or
// past.ending fires) the call is given past.grace more; then its context is
// cancelled. The grace covers an attempt already sent, never a new one: from
// ctx's end on, NewAttemptsEnded of the call's context (and of those derived
// from it) tells so, and ForNewAttempts ends.
void CallPastEnd(const Context& ctx, const PastEnd& past,
                 const std::function<void(const Context&)>& call);

// Why no new attempt of a request may begin under ctx: ctx's own end, or the
// end of the caller of the CallPastEnd that ctx comes from; none while one
// may.
std::optional<Error> NewAttemptsEnded(const Context& ctx);
// ctx, ending also with the caller of the CallPastEnd it comes from: for a
// wait before a new attempt. The function releases it.
std::pair<Context, CancelFunc> ForNewAttempts(const Context& ctx);

}  // namespace tamso::base
