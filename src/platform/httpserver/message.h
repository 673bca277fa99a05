// HTTP/1.1 messages of the loopback servers: the request head as parsed from
// the wire, the response a handler fills in, and the bytes of that response.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tamso::platform::httpserver {

// Name/value pairs in the order they came.
using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;     // as sent, case kept ("GET", "HEAD", ...)
  std::string target;     // the request target as sent ("/callback?state=x")
  std::string path;       // the target's path, percent-decoded
  std::string raw_query;  // the target's query as sent, without "?"
  std::string version;    // "HTTP/1.1" or "HTTP/1.0"
  Fields headers;         // values without surrounding blanks
  Fields params;          // the decoded query; malformed pairs dropped

  bool HasParam(std::string_view key) const;
  // The first value of the key, "" when there is none.
  std::string Param(std::string_view key) const;
  // Header names compare without regard to ASCII case.
  bool HasHeader(std::string_view name) const;
  // The first value of the header, "" when there is none.
  std::string Header(std::string_view name) const;
};

struct Response {
  int status = 200;
  Fields headers;
  std::string body;

  // Replaces any header of that name. A name that is not a token or a value
  // with control characters (CR, LF, NUL, ...) is ignored, so that no text
  // can add header lines of its own.
  void SetHeader(std::string_view name, std::string_view value);
  void SetContent(std::string content, std::string_view content_type);
};

// Limits of a request head (request line and header fields).
inline constexpr size_t kMaxHeadBytes = 64 * 1024;
inline constexpr size_t kMaxHeaderFields = 100;

// The length of the request head at the start of data, up to and including
// the empty line that ends it (empty lines before the request line belong to
// it), or npos while that line has not arrived.
size_t FindHeadEnd(std::string_view data);

// Parses a request head as FindHeadEnd delimits it: lines end with CRLF (or a
// bare LF), the request line is "method SP origin-form-target SP HTTP/1.x",
// header fields are "name: value" without line folding.
base::Result<Request> ParseRequestHead(std::string_view head);

// The bytes of a response on a connection that closes after it: status line,
// the response's headers, Content-Length of the body and "Connection: close";
// without the body when head_only (the answer to HEAD).
std::string SerializeResponse(const Response& res, bool head_only);

}  // namespace tamso::platform::httpserver
