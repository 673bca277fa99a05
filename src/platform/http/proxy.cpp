// The proxy rule: which proxy, if any, carries a request to a given address.
#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "base/trimmed.h"
#include "platform/http/http.h"
#include "platform/http/url_parts.h"

namespace tamso::platform::http {
namespace {

// The lambda takes unsigned char because tolower is undefined for negative values other than EOF.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The first of the names that is set to a non-empty value.
std::string EnvAny(const char* upper, const char* lower) {
  // The upper-case name comes first and so wins; a variable set to an empty value counts as unset.
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return "";
}

struct IP {
  int family = 0;  // AF_INET or AF_INET6
  unsigned char bytes[16] = {};
};

// inet_pton takes a bare address only: text with brackets, a port or a prefix length gives
// nullopt. The family records which parse succeeded and so how many bytes count.
std::optional<IP> ParseIP(const std::string& text) {
  IP ip;
  if (inet_pton(AF_INET, text.c_str(), ip.bytes) == 1) {
    ip.family = AF_INET;
    return ip;
  }
  if (inet_pton(AF_INET6, text.c_str(), ip.bytes) == 1) {
    ip.family = AF_INET6;
    return ip;
  }
  return std::nullopt;
}

// An IPv4 address fills only the first four bytes. Addresses of different families are never equal
// here, even an IPv4 address and its IPv6-mapped form.
bool SameIP(const IP& a, const IP& b) {
  return a.family == b.family && std::memcmp(a.bytes, b.bytes, a.family == AF_INET ? 4 : 16) == 0;
}

bool InCIDR(const IP& ip, const IP& net, int bits) {
  if (ip.family != net.family) return false;
  for (int i = 0; bits > 0; ++i, bits -= 8) {
    unsigned char mask = bits >= 8 ? 0xff : static_cast<unsigned char>(0xff << (8 - bits));
    if ((ip.bytes[i] & mask) != (net.bytes[i] & mask)) return false;
  }
  return true;
}

// Splits "host:port", "[v6]:port", "[v6]" or "host"; an IPv6 literal without
// brackets is all host.
void SplitHostPort(std::string_view entry, std::string& host, std::string& port) {
  host.clear();
  port.clear();
  if (!entry.empty() && entry.front() == '[') {
    auto close = entry.find(']');
    if (close == std::string_view::npos) {
      host = std::string(entry);
      return;
    }
    host = std::string(entry.substr(1, close - 1));
    auto rest = entry.substr(close + 1);
    if (!rest.empty() && rest.front() == ':') port = std::string(rest.substr(1));
    return;
  }
  auto colon = entry.rfind(':');
  // Only a single colon separates a port; with two or more, as in "fe80::1", the text is taken as
  // a host.
  if (colon != std::string_view::npos && entry.find(':') == colon) {
    host = std::string(entry.substr(0, colon));
    port = std::string(entry.substr(colon + 1));
    return;
  }
  host = std::string(entry);
}

// Whether NO_PROXY exempts host:port.
bool Exempt(const std::string& no_proxy, const std::string& host, const std::string& port) {
  std::optional<IP> host_ip = ParseIP(host);
  std::string_view list = no_proxy;
  while (!list.empty()) {
    auto comma = list.find(',');
    std::string_view raw = base::text::TrimSpace(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    std::string entry = Lower(raw);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (auto slash = entry.find('/'); slash != std::string::npos) {
      auto net = ParseIP(entry.substr(0, slash));
      char* end = nullptr;
      long bits = std::strtol(entry.c_str() + slash + 1, &end, 10);
      // A malformed entry is skipped rather than ending the search, so later entries still apply.
      if (!net || *end != '\0' || bits < 0 || bits > (net->family == AF_INET ? 32 : 128)) continue;
      if (host_ip && InCIDR(*host_ip, *net, static_cast<int>(bits))) return true;
      continue;
    }
    std::string e_host, e_port;
    // A bare address names no port and so exempts the host on all of them. The continue keeps an
    // address from being tried as a domain suffix below.
    if (auto ip = ParseIP(entry)) {
      if (host_ip && SameIP(*host_ip, *ip)) return true;
      continue;
    }
    SplitHostPort(entry, e_host, e_port);
    // Reached by addresses with a port or brackets: "[::1]:8080" splits into "::1" and "8080", and
    // exempts that port alone.
    if (auto ip = ParseIP(e_host)) {
      if (host_ip && SameIP(*host_ip, *ip) && (e_port.empty() || e_port == port)) return true;
      continue;
    }
    if (!e_port.empty() && e_port != port) continue;
    // "example.com" matches itself and subdomains; ".example.com" and
    // "*.example.com" only subdomains.
    bool match_self = true;
    if (e_host.starts_with("*.")) {
      e_host.erase(0, 1);
      match_self = false;
    } else if (!e_host.empty() && e_host.front() == '.') {
      match_self = false;
    } else {
      // Every form now starts with a dot, so the suffix test below falls on a label boundary:
      // ".example.com" ends "api.example.com" but not "badexample.com".
      e_host.insert(0, ".");
    }
    if (host.size() > e_host.size() &&
        host.compare(host.size() - e_host.size(), e_host.size(), e_host) == 0) {
      return true;
    }
    // substr(1) drops the dot added above, to compare the domain itself.
    if (match_self && host == e_host.substr(1)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> ProxyForURL(std::string_view url) {
  auto parts = detail::ParseURL(url);
  if (!parts) return std::nullopt;
  std::string proxy;
  if (parts->scheme == "https" || parts->scheme == "wss") {
    proxy = EnvAny("HTTPS_PROXY", "https_proxy");
  } else if (parts->scheme == "http" || parts->scheme == "ws") {
    proxy = EnvAny("HTTP_PROXY", "http_proxy");
  }
  // Any other scheme leaves proxy empty and ends here, as does a value of blanks alone. The
  // exemptions are looked at only once there is a proxy to skip.
  proxy = base::text::Trimmed(proxy);
  if (proxy.empty()) return std::nullopt;
  if (IsLoopbackHost(parts->host)) return std::nullopt;
  if (Exempt(EnvAny("NO_PROXY", "no_proxy"), parts->host, parts->port)) return std::nullopt;
  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  return proxy;
}

}  // namespace tamso::platform::http
