// TCP reachability: whether something accepts connections on a host and port.
#pragma once

#include <string>

#include "base/context.h"

namespace tamso::platform::net {

// Connects to host:port over TCP and closes the connection at once. Tries
// every address the name resolves to, all within `timeout` from the end of
// the name lookup; true when one accepted.
bool ProbeTCP(const std::string& host, const std::string& port, base::Duration timeout);

}  // namespace tamso::platform::net
