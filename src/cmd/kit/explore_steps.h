// What the `explore` commands use of the operating system, behind the
// replaceable step of the services value (exploreSignals); the explore family
// implements the default (kit/family_services.h). The service they reach
// through the families of serviceFamiliesFor.
#pragma once

#include <functional>
#include <memory>

#include "base/chan.h"

namespace tamso::cmd {

// The ends of the front end (platform/signal/ends.h) delivered to a queue of
// room 2 until stop is called.
struct exploreSignalQueue {
  std::shared_ptr<base::Chan<int>> signals;
  std::function<void()> stop;
};

}  // namespace tamso::cmd
