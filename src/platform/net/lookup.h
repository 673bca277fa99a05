// Name lookups and IP address literals.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::platform::net {

// An IPv4 address (the first four bytes) or an IPv6 address (all sixteen).
struct IPAddress {
  bool v4 = false;
  std::array<uint8_t, 16> bytes{};

  std::string String() const;
  bool operator==(const IPAddress&) const = default;
};

// The address of a literal ("10.0.0.5", "fe80::1"); none for anything else.
std::optional<IPAddress> ParseIP(std::string_view text);

// Every address the system resolver gives for a host name, in its order,
// without duplicates. A failed lookup, or one without any address, is an
// error.
base::Result<std::vector<IPAddress>> LookupIP(const std::string& host);

}  // namespace tamso::platform::net
