/*
 * Tests whether a TCP endpoint accepts connections by resolving the name and trying its addresses
 * in turn. One deadline, fixed after the lookup, covers the attempts together, so a slow address
 * leaves less time for those behind it. No data is sent.
 */
#include "platform/net/net.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

namespace tamso::platform::net {
namespace {

using Clock = std::chrono::steady_clock;

struct AddrInfoFree {
  void operator()(addrinfo* ai) const { ::freeaddrinfo(ai); }
};

// One non-blocking connect, waited for until the deadline.
bool ConnectBefore(const addrinfo& ai, Clock::time_point deadline) {
  int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
  if (fd < 0) return false;
  bool open = false;
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) {
    open = true;
  } else if (errno == EINPROGRESS) {
    for (;;) {
      // Rounded up so that a remaining 0.4 ms waits 1 ms instead of counting as expired.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      int n = ::poll(&p, 1, static_cast<int>(left));
      // A signal cut the wait short; the loop computes the remaining time afresh.
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        int err = 0;
        socklen_t len = sizeof err;
        // A socket also polls writable when the connect failed, so SO_ERROR decides.
        open = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      }
      break;
    }
  }
  ::close(fd);
  return open;
}

}  // namespace

bool ProbeTCP(const std::string& host, const std::string& port, base::Duration timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  const auto deadline = Clock::now() + timeout;
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    if (Clock::now() >= deadline) return false;
    if (ConnectBefore(*ai, deadline)) return true;
  }
  return false;
}

}  // namespace tamso::platform::net
