/*
 * Splits an absolute address into its parts with libcurl's URL API and builds two texts from them:
 * one that leaves out user info and query, and one that identifies scheme, host and port. ParseURL
 * normalises first (lower case, no IPv6 brackets, a default port filled in), and both builders
 * depend on that. RedactURL joins parsing and printing for a raw address. IsLoopbackHost stands
 * apart: it judges a bare host by its text, without a name lookup.
 */
#include "platform/http/url_parts.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/http/curl_library.h"
#include "platform/http/http.h"

namespace tamso::platform::http {
namespace detail {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

struct CurlURLDeleter {
  void operator()(CURLU* u) const { Curl().curl_url_cleanup(u); }
};

std::optional<std::string> Part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  // libcurl allocates the text it returns, so it is copied and then released with curl_free. An
  // absent part gives an error code and becomes nullopt.
  if (Curl().curl_url_get(u, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
  std::string s(out);
  Curl().curl_free(out);
  return s;
}

}  // namespace

std::string URLParts::Redacted() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  std::string out = scheme + "://" + h;
  bool default_port = (scheme == "http" && port == "80") || (scheme == "https" && port == "443") ||
                      (scheme == "ws" && port == "80") || (scheme == "wss" && port == "443");
  if (port_written && !port.empty() && !default_port) out += ":" + port;
  out += path.empty() ? "/" : path;
  return out;
}

std::string URLParts::Origin() const {
  return scheme + "://" + host + ":" + port;
}

std::optional<URLParts> ParseURL(std::string_view url) {
  if (!LoadCurl().ok()) return std::nullopt;  // the transfer reports why
  std::unique_ptr<CURLU, CurlURLDeleter> u(Curl().curl_url());
  if (!u) return std::nullopt;
  std::string text(url);
  // Schemes unknown to libcurl are accepted too, and a space is percent-encoded rather than
  // refused.
  if (Curl().curl_url_set(u.get(), CURLUPART_URL, text.c_str(),
                          CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  URLParts p;
  auto scheme = Part(u.get(), CURLUPART_SCHEME);
  auto host = Part(u.get(), CURLUPART_HOST);
  if (!scheme) return std::nullopt;
  p.scheme = Lower(*scheme);
  p.host = Lower(host.value_or(""));
  if (p.host.size() >= 2 && p.host.front() == '[' && p.host.back() == ']') {
    p.host = p.host.substr(1, p.host.size() - 2);
  }
  if (auto zone = p.host.find('%'); zone != std::string::npos) p.host.resize(zone);
  p.port_written = Part(u.get(), CURLUPART_PORT).has_value();
  p.port = Part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  if (p.port.empty()) {
    if (p.scheme == "http" || p.scheme == "ws") p.port = "80";
    if (p.scheme == "https" || p.scheme == "wss") p.port = "443";
  }
  auto user = Part(u.get(), CURLUPART_USER);
  auto password = Part(u.get(), CURLUPART_PASSWORD);
  // A password without a user keeps its colon, as ":pw".
  if (user || password) p.userinfo = user.value_or("") + (password ? ":" + *password : "");
  p.path = Part(u.get(), CURLUPART_PATH).value_or("/");
  p.query = Part(u.get(), CURLUPART_QUERY).value_or("");
  return p;
}

}  // namespace detail

bool IsLoopbackHost(std::string_view host) {
  std::string h = detail::Lower(std::string(host));
  if (h == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
  }
  return false;
}

std::string RedactURL(std::string_view url) {
  auto parts = detail::ParseURL(url);
  if (!parts) return "(invalid address)";
  return parts->Redacted();
}

}  // namespace tamso::platform::http
