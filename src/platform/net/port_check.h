// Whether a local TCP port can be listened on.
#pragma once

namespace tamso::platform::net {

// Opens a listener on the port for every local address (both IP versions
// where the system has them) and closes it at once; false when that fails.
bool CanListen(int port);

}  // namespace tamso::platform::net
