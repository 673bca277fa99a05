/*
 * Blocks a thread until one of several sources is ready. Selector::Wait hangs one shared signal on
 * the cases' sources and on the context, then alternates between polling the cases and sleeping on
 * that signal. Event::Wait is a one-case use of it.
 */
#include "base/chan.h"

namespace tamso::base {

const Error& ChannelClosed() {
  static const Error* err = new Error("send on closed channel");
  return *err;
}

bool Event::Wait(const Context& ctx, std::optional<Duration> timeout) const {
  Selector sel;
  bool fired = false;
  sel.OnEvent(*this, [&] { fired = true; });
  if (timeout) sel.OnTimeout(*timeout, [] {});
  return sel.Wait(ctx).ok() && fired;
}

Status Selector::Wait(const Context& ctx) {
  auto signal = std::make_shared<Signal>();
  // Registering before the first poll means a change that lands between a poll and the sleep still
  // reaches this signal.
  for (auto& c : cases_)
    c.source->AddSignal(signal);
  ctx.done().AddSignal(signal);
  auto deadline =
      timeout_ ? std::optional(std::chrono::steady_clock::now() + *timeout_) : std::nullopt;
  Status result;
  for (;;) {
    bool ran = false;
    for (auto& c : cases_) {
      if (c.try_run()) {
        ran = true;
        break;
      }
    }
    if (ran) break;
    // Checked after the cases, so a ready case wins over an ended context.
    if (auto err = ctx.Err()) {
      result = *err;
      break;
    }
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
      if (on_timeout_) on_timeout_();
      break;
    }
    if (deadline) {
      signal->WaitUntil(*deadline);
    } else {
      signal->Wait();
    }
  }
  ctx.done().RemoveSignal(signal);
  for (auto& c : cases_)
    c.source->RemoveSignal(signal);
  return result;
}

}  // namespace tamso::base
