/*
 * Decides which headers cross between the relay and the local server, and in what spelling. The
 * two copy functions filter against fixed lower-case sets, while the length helpers settle whether
 * an answer still states its Content-Length. Lookups are exact, so the helpers rely on maps whose
 * keys are already canonical.
 */
#include "hotreload/relay_headers.h"

#include "base/text.h"
#include "platform/http/token.h"

namespace tamso::hotreload {

const std::set<std::string, std::less<>>& relayHopByHopHeaders() {
  static const std::set<std::string, std::less<>> kSet = {"connection",
                                                          "keep-alive",
                                                          "proxy-authenticate",
                                                          "proxy-authorization",
                                                          "te",
                                                          "trailer",
                                                          "transfer-encoding",
                                                          "upgrade",
                                                          "host",
                                                          "sec-websocket-accept",
                                                          "sec-websocket-extensions",
                                                          "sec-websocket-key",
                                                          "sec-websocket-version",
                                                          "sec-websocket-protocol"};
  return kSet;
}

const std::set<std::string, std::less<>>& relayRequestManagedHeaders() {
  static const std::set<std::string, std::less<>> kSet = {"content-length"};
  return kSet;
}

std::string canonicalHeaderKey(std::string_view name) {
  if (!platform::http::IsToken(name)) return std::string(name);
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A letter is raised only at the start or after a dash, so "x-API-key" becomes "X-Api-Key".
    upper = c == '-';
  }
  return out;
}

RelayHeaders relayHeadersToHTTP(const RelayHeaders& in) {
  RelayHeaders out;
  for (const auto& [key, values] : in) {
    std::string lower = base::text::ToLower(key);
    if (relayHopByHopHeaders().count(lower) || relayRequestManagedHeaders().count(lower)) continue;
    // Keys that differ only in case meet here: "Accept" and "accept" become one entry, with the
    // values of "Accept" first because the input map sorts capitals first.
    auto& dst = out[canonicalHeaderKey(key)];
    dst.insert(dst.end(), values.begin(), values.end());
  }
  return out;
}

RelayHeaders relayHeadersFromHTTP(const RelayHeaders& in) {
  RelayHeaders out;
  for (const auto& [key, values] : in) {
    if (relayHopByHopHeaders().count(base::text::ToLower(key))) continue;
    out[key] = values;
  }
  return out;
}

bool shouldPreserveResponseContentLength(std::string_view request_class, std::string_view method,
                                         bool range_present, int status) {
  // A caller may ask before the status is known by passing 0; then only the class, the method and
  // the range decide.
  return base::text::TrimSpace(request_class) == "asset" || base::text::EqualFold(method, "HEAD") ||
         range_present || status == 206;
}

bool headerPresent(const RelayHeaders& headers, std::string_view name) {
  auto it = headers.find(canonicalHeaderKey(name));
  if (it == headers.end() || it->second.empty()) return false;
  // Only the first value counts: a blank first value makes the header absent even if a second one
  // has text.
  return !base::text::TrimSpace(it->second.front()).empty();
}

RelayHeaders responseHeaderSnapshot(const RelayHeaders& response_headers, int64_t content_length,
                                    bool preserve) {
  RelayHeaders out = response_headers;
  if (preserve) {
    // A length of -1 means unknown and adds nothing. A blank Content-Length counts as missing and
    // is overwritten.
    if (content_length >= 0 && !headerPresent(out, "Content-Length")) {
      out["Content-Length"] = {std::to_string(content_length)};
    }
  } else {
    out.erase("Content-Length");
  }
  return out;
}

}  // namespace tamso::hotreload
