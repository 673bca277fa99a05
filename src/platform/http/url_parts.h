// Pieces of absolute addresses as libcurl's URL parser reads them (private to
// the http package).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamso::platform::http::detail {

struct URLParts {
  std::string scheme;    // lower case
  std::string userinfo;  // "user:password" as written, "" when none
  std::string host;      // lower case, IPv6 without brackets; may be empty
  std::string port;      // as written, or the scheme's default
  bool port_written = false;
  std::string path;   // as written, "/" when empty
  std::string query;  // without "?"

  // scheme://host[:port]/path with the port only when written and not the
  // scheme's default.
  std::string Redacted() const;
  // scheme, host and port: requests to the same origin may share credentials.
  std::string Origin() const;
};

// Parses an absolute address of any scheme; nothing when it is not one.
std::optional<URLParts> ParseURL(std::string_view url);

}  // namespace tamso::platform::http::detail
