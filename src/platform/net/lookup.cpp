/*
 * Converts IP addresses between text and bytes, and resolves host names through the system
 * resolver. The functions share one layout: IPv4 fills the first four bytes and leaves the other
 * twelve zero. The defaulted equality, which LookupIP uses to drop duplicates, relies on that
 * padding.
 */
#include "platform/net/lookup.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace tamso::platform::net {

namespace {

struct LookupAddrInfoFree {
  void operator()(addrinfo* ai) const { ::freeaddrinfo(ai); }
};

}  // namespace

std::string IPAddress::String() const {
  // Large enough for the longest text of either family, with its terminator.
  char buf[INET6_ADDRSTRLEN] = {};
  if (v4) {
    ::inet_ntop(AF_INET, bytes.data(), buf, sizeof buf);
  } else {
    ::inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf);
  }
  return buf;
}

std::optional<IPAddress> ParseIP(std::string_view text) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string s(text);
  IPAddress addr;
  if (::inet_pton(AF_INET, s.c_str(), addr.bytes.data()) == 1) {
    addr.v4 = true;
    return addr;
  }
  if (::inet_pton(AF_INET6, s.c_str(), addr.bytes.data()) == 1) return addr;
  return std::nullopt;
}

base::Result<std::vector<IPAddress>> LookupIP(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver would list an address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    return base::Error(fmt::format("lookup {}: {}", host, ::gai_strerror(rc)));
  }
  // Frees the list on both returns below.
  std::unique_ptr<addrinfo, LookupAddrInfoFree> owned(found);
  std::vector<IPAddress> out;
  for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
    IPAddress addr;
    if (ai->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
      addr.v4 = true;
      std::memcpy(addr.bytes.data(), &in->sin_addr, 4);
    } else if (ai->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
      std::memcpy(addr.bytes.data(), &in6->sin6_addr, 16);
    } else {
      continue;
    }
    bool seen = false;
    // A linear scan keeps the resolver's order, which a set would lose.
    for (const IPAddress& a : out)
      seen = seen || a == addr;
    if (!seen) out.push_back(addr);
  }
  // Reached when the resolver succeeded but gave neither IPv4 nor IPv6 entries.
  if (out.empty()) return base::Error(fmt::format("lookup {}: no such host", host));
  return out;
}

}  // namespace tamso::platform::net
