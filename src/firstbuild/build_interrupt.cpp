/*
 * Runs one thread per guard that waits for an end signal, records it and cancels the build
 * context.
 */
#include "firstbuild/build_interrupt.h"

#include "platform/signal/ends.h"
#include "platform/signal/signal.h"

namespace tamso::firstbuild {

buildInterrupt::buildInterrupt(const base::Context& parent) {
  auto [ctx, cancel] = base::WithCancel(parent);
  ctx_ = ctx;
  cancel_ = cancel;
  auto [watch, stop] = base::WithCancel(base::Background());
  watch_ = watch;
  stopWatch_ = stop;
  platform::signal::NotifyEnds(signals_);
  watcher_ = std::thread([this] {
    auto got = signals_.Recv(watch_);
    if (got.ok() && got->has_value()) {
      // Stored before cancelling, so work stopped by the cancel already finds interrupted() true.
      fired_.store(true);
      cancel_();
    }
  });
}

buildInterrupt::~buildInterrupt() {
  platform::signal::Stop(signals_);
  // Ends the wait in Recv; otherwise the join could block until a signal came.
  stopWatch_();
  watcher_.join();
  cancel_();
}

}  // namespace tamso::firstbuild
