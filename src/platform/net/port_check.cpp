/*
 * Finds out whether a port is free by really binding and listening on it. One IPv6 socket that
 * also takes IPv4 is tried first, and plain IPv4 only when the system lacks IPv6.
 */
#include "platform/net/port_check.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tamso::platform::net {
namespace {

// 1 listened, 0 refused, -1 the address family is missing.
int TryListen(int family, int port) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT) ? -1 : 0;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int rc;
  if (family == AF_INET6) {
    // The system default may be IPv6 only; clearing the option makes this one socket claim the
    // port for IPv4 too.
    int zero = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // IPv6 sockets exist but no IPv6 address is configured, which counts as a missing family.
    if (rc != 0 && errno == EADDRNOTAVAIL) {
      ::close(fd);
      return -1;
    }
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (rc == 0) rc = ::listen(fd, 1);
  ::close(fd);
  return rc == 0 ? 1 : 0;
}

}  // namespace

bool CanListen(int port) {
  // Checked before the cast to 16 bits, where 65616 would turn into 80.
  if (port < 0 || port > 65535) return false;
  int dual = TryListen(AF_INET6, port);
  if (dual >= 0) return dual == 1;
  return TryListen(AF_INET, port) == 1;
}

}  // namespace tamso::platform::net
