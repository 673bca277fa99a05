// Socket helpers of the stand-in servers: find the server side of a connection
// among the process's descriptors, to drop it or to see whether its peer left.
#pragma once

#include <vector>

namespace tamso::harness {

// Descriptors of connected sockets whose local end is 127.0.0.1:port; with
// peer_port >= 0 only the one whose peer uses that port.
std::vector<int> ServerSideSockets(int port, int peer_port = -1);

// Shuts a connected socket down both ways; the owner still closes it.
void ShutdownSocket(int fd);

// True when the peer of a connected socket has closed its end.
bool PeerClosed(int fd);

}  // namespace tamso::harness
