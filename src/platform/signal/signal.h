// Delivery of process signals to channels, in the manner of Go's
// signal.Notify: while a channel is registered, each arriving signal of its
// set is sent to it without blocking (dropped when the channel is full) and
// the signal's default action does not run.
//
//   base::Chan<int> signals(2);
//   platform::signal::Notify(signals, {SIGINT, SIGTERM});
//   ...
//   platform::signal::Stop(signals);   // before the channel goes away
#pragma once

#include <initializer_list>

#include "base/chan.h"

namespace tamso::platform::signal {

// Registers the channel for the signals. The first registration of a signal
// installs the handler; the last Stop puts back the handling it had before.
void Notify(base::Chan<int>& ch, std::initializer_list<int> signals);
// Unregisters the channel; nothing is sent to it after Stop returns.
void Stop(base::Chan<int>& ch);
// From now on the signals are caught even when no channel is registered for
// them, so their default action no longer runs in this process (as after a
// Notify that is never stopped). Started programs still get the default.
void Swallow(std::initializer_list<int> signals);
// Ends the process by the signal's default action, as if it had not been
// caught (call after every channel of it was stopped).
[[noreturn]] void EndBy(int sig);

}  // namespace tamso::platform::signal
