// A TCP port on 127.0.0.1 that nothing listens on, for a server that another
// process (or a later step) binds, or for a connection that must be refused.
//
// A port the kernel hands out for port 0 is in its ephemeral range, where any
// parallel test's next server or outgoing connection can take it before it is
// used. These ports come from below that range, from a start that differs from
// process to process, and each is checked free before it is returned.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace tamso::harness {

inline int FreeLoopbackPort() {
  constexpr int kFirst = 20000;
  constexpr int kCount = 12000;  // up to 31999, below the usual 32768
  static std::atomic<long> next{(static_cast<long>(::getpid()) * 7919) % kCount};
  for (int tries = 0; tries < kCount; ++tries) {
    const int port = kFirst + static_cast<int>(next.fetch_add(1) % kCount);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

}  // namespace tamso::harness
