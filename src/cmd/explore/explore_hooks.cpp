/*
 * Subscribes a queue for two signals to the platform's ends and returns it with a stop function
 * that keeps it alive.
 */
#include <csignal>

#include "cmd/kit/explore_steps.h"
#include "cmd/kit/family_services.h"
#include "platform/signal/ends.h"
#include "platform/signal/signal.h"

namespace tamso::cmd {

exploreSignalQueue subscribeExploreSignals() {
  auto signals = std::make_shared<base::Chan<int>>(2);
  platform::signal::NotifyEnds(*signals);
  return {.signals = signals, .stop = [signals] { platform::signal::Stop(*signals); }};
}

}  // namespace tamso::cmd
