/*
 * Turns the bytes of a request head into a Request and a Response into bytes, without any I/O.
 * FindHeadEnd tells a reader when enough has arrived; the head cut at that length then goes to
 * ParseRequestHead, which rejects the whole request at the first rule broken. The same field
 * checks guard both directions, so a header that could not be parsed is not written either. Header
 * lookups and replacement share one ASCII case fold.
 */
#include "platform/httpserver/message.h"

#include <string>

#include "base/url.h"
#include "platform/http/http.h"
#include "platform/http/token.h"

namespace tamso::platform::httpserver {

namespace {

// Field values: visible ASCII, blanks and bytes above 0x7F.
bool IsFieldValue(std::string_view s) {
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and fail
  // the test against 0x20.
  for (unsigned char c : s) {
    if (c == '\t') continue;
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// Folds A to Z by hand, so the result does not depend on the locale and bytes above 0x7F must
// match exactly.
bool EqualASCIIFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool ValidField(std::string_view name, std::string_view value) {
  return http::IsToken(name) && IsFieldValue(value);
}

// Splits the next line off rest: its text without the line end. False when
// rest holds no complete line or the line has a CR that does not end it.
bool NextLine(std::string_view& rest, std::string_view& line, bool& bad) {
  size_t nl = rest.find('\n');
  if (nl == std::string_view::npos) return false;
  line = rest.substr(0, nl);
  rest.remove_prefix(nl + 1);
  // One CR at most belongs to the line end. "a\r\r\n" leaves "a\r", which sets bad.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  bad = line.find('\r') != std::string_view::npos;
  return true;
}

Fields ParseQuery(std::string_view query) {
  Fields params;
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    // The extra 1 skips the '&'. The last pair has none, so the minimum keeps the removal within
    // the view.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    // Empty pairs and pairs with a ';' are skipped without failing the request: "a=1&&b=2;c=3&d"
    // gives a="1" and d="".
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    // The first '=' splits, so "a=b=c" has the key "a" and the value "b=c". Unescaping comes after
    // the split, which keeps an escaped '&' or '=' inside its key or value.
    size_t eq = pair.find('=');
    auto key = base::url::QueryUnescape(pair.substr(0, eq));
    auto value = base::url::QueryUnescape(eq == std::string_view::npos ? std::string_view()
                                                                       : pair.substr(eq + 1));
    if (!key.ok() || !value.ok()) continue;
    params.emplace_back(std::move(*key), std::move(*value));
  }
  return params;
}

base::Error Malformed(std::string_view what) {
  return base::Error("malformed HTTP request: " + std::string(what));
}

}  // namespace

// Tells a parameter that is present but empty from one that is absent; Param returns "" for both.
bool Request::HasParam(std::string_view key) const {
  for (const auto& [k, v] : params) {
    if (k == key) return true;
  }
  return false;
}

std::string Request::Param(std::string_view key) const {
  for (const auto& [k, v] : params) {
    if (k == key) return v;
  }
  return "";
}

bool Request::HasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualASCIIFold(k, name)) return true;
  }
  return false;
}

std::string Request::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualASCIIFold(k, name)) return v;
  }
  return "";
}

void Response::SetHeader(std::string_view name, std::string_view value) {
  // Checked before anything is erased, so a refused value leaves the earlier header in place.
  if (!ValidField(name, value)) return;
  for (auto it = headers.begin(); it != headers.end();) {
    it = EqualASCIIFold(it->first, name) ? headers.erase(it) : it + 1;
  }
  headers.emplace_back(std::string(name), std::string(value));
}

void Response::SetContent(std::string content, std::string_view content_type) {
  body = std::move(content);
  SetHeader("Content-Type", content_type);
}

// Rescans from the start on each call and keeps no state. Blank lines count as the end only after
// a non-blank one: "\r\nGET / HTTP/1.1\r\n\r\n" gives 2 + 16 + 2 = 20.
size_t FindHeadEnd(std::string_view data) {
  size_t pos = 0;
  bool seen_request_line = false;
  while (pos < data.size()) {
    size_t nl = data.find('\n', pos);
    if (nl == std::string_view::npos) return std::string_view::npos;
    std::string_view line = data.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = nl + 1;
    if (!line.empty()) {
      seen_request_line = true;
    } else if (seen_request_line) {
      return pos;
    }
  }
  return std::string_view::npos;
}

base::Result<Request> ParseRequestHead(std::string_view head) {
  if (head.size() > kMaxHeadBytes) return Malformed("request head too large");
  std::string_view rest = head;
  std::string_view line;
  bool bad = false;
  do {
    if (!NextLine(rest, line, bad)) return Malformed("incomplete request line");
    if (bad) return Malformed("stray CR in request line");
  } while (line.empty());

  Request req;
  const size_t sp1 = line.find(' ');
  // Exactly two spaces must split the line. When the first is missing, sp2 takes over npos, so the
  // one test below covers both cases.
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    return Malformed("request line is not method, target and version");
  }
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!http::IsToken(method)) return Malformed("invalid method");
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return Malformed("unsupported version");
  if (target.empty() || target.front() != '/') return Malformed("target is not an absolute path");
  for (unsigned char c : target) {
    if (c <= 0x20 || c >= 0x7F || c == '#') return Malformed("invalid character in target");
  }
  // The target is split before the path is decoded, so an escaped question mark stays in the path:
  // "/a%3Fb?x=1" gives the path "/a?b" and the query "x=1". Without a '?', q is npos and substr
  // takes the whole target.
  const size_t q = target.find('?');
  auto path = base::url::PathUnescape(target.substr(0, q));
  if (!path.ok()) return Malformed("invalid escape in path");
  req.method = std::string(method);
  req.target = std::string(target);
  req.path = std::move(*path);
  if (q != std::string_view::npos) req.raw_query = std::string(target.substr(q + 1));
  req.version = std::string(version);
  req.params = ParseQuery(req.raw_query);

  while (true) {
    if (!NextLine(rest, line, bad)) return Malformed("incomplete header");
    if (bad) return Malformed("stray CR in header");
    if (line.empty()) break;
    // A leading blank would continue the previous field's value; it is refused rather than joined.
    if (line.front() == ' ' || line.front() == '\t') return Malformed("folded header line");
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Malformed("header line without colon");
    std::string_view name = line.substr(0, colon);
    std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (!http::IsToken(name)) return Malformed("invalid header name");
    if (!IsFieldValue(value)) return Malformed("invalid header value");
    // Tested before adding, so 100 fields pass and the 101st fails the request.
    if (req.headers.size() == kMaxHeaderFields) return Malformed("too many header fields");
    req.headers.emplace_back(std::string(name), std::string(value));
  }
  // The caller must cut the head at FindHeadEnd's length; body bytes left behind it would end here
  // as an error.
  if (!rest.empty()) return Malformed("bytes after the request head");
  return req;
}

std::string SerializeResponse(const Response& res, bool head_only) {
  // The status line needs three digits, so a status such as 42 goes out as 500.
  const int status = res.status >= 100 && res.status <= 999 ? res.status : 500;
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + http::StatusText(status);
  out += "\r\n";
  for (const auto& [name, value] : res.headers) {
    // The framing is the server's own.
    if (EqualASCIIFold(name, "Content-Length") || EqualASCIIFold(name, "Connection") ||
        EqualASCIIFold(name, "Transfer-Encoding")) {
      continue;
    }
    // Checked again because headers is a public field that a handler can fill without SetHeader.
    if (!ValidField(name, value)) continue;
    out += name + ": " + value + "\r\n";
  }
  // Counts the body even when head_only leaves it out, so HEAD announces the length that the same
  // response would have with its body.
  out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (!head_only) out += res.body;
  return out;
}

}  // namespace tamso::platform::httpserver
