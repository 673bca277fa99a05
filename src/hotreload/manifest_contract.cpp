// The address rules of the Expo manifest and bundle: every launch and
// hot-module-reload address must name the relay's host, never a local host or
// the local Metro port.
#include <arpa/inet.h>
#include <fmt/format.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "hotreload/diagnostics.h"

namespace tamso::hotreload {
namespace {

using nlohmann::json;

// Strips whole runs of brackets, so "[::1]" becomes "::1". The host comparison and inet_pton need
// the bare form, and manifestURLHostPort can return a host with its brackets still on.
std::string StripBrackets(std::string_view host) {
  while (!host.empty() && host.front() == '[')
    host.remove_prefix(1);
  while (!host.empty() && host.back() == ']')
    host.remove_suffix(1);
  return std::string(host);
}

// Empty input is false, so a colon with nothing after it is not taken for the start of a port.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// net.SplitHostPort.
bool SplitHostPort(std::string_view hp, std::string& host, std::string& port) {
  // Bracketed form: a colon must directly follow the closing bracket. "[::1]:8081" gives "::1" and
  // "8081", while "[::1]" alone fails. The outputs count only when the result is true.
  if (!hp.empty() && hp.front() == '[') {
    size_t close = hp.find(']');
    if (close == std::string_view::npos || close + 1 >= hp.size() || hp[close + 1] != ':') {
      return false;
    }
    host = std::string(hp.substr(1, close - 1));
    port = std::string(hp.substr(close + 2));
    return port.find_first_of(":[]") == std::string::npos;
  }
  size_t colon = hp.rfind(':');
  // Without brackets, a second colon is ambiguous, as in a bare IPv6 address, so the first and
  // last colon must be the same one. "host:" passes with an empty port.
  if (colon == std::string_view::npos || hp.find(':') != colon) return false;
  if (hp.find_first_of("[]") != std::string_view::npos) return false;
  host = std::string(hp.substr(0, colon));
  port = std::string(hp.substr(colon + 1));
  return true;
}

// Absent, non-string and blank members add nothing, so a collected field holds a trimmed,
// non-empty value.
void AddString(std::vector<expoManifestURLField>& out, const json& obj, const char* key,
               std::string path) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return;
  std::string value = base::text::Trimmed(it->get_ref<const std::string&>());
  if (!value.empty()) out.push_back({std::move(path), std::move(value)});
}

// The pointer refers into obj, so it is valid only while the manifest lives unchanged. A member of
// another type counts as missing.
const json* Object(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_object() ? &*it : nullptr;
}

bool InV4(const in_addr& a, const char* net, int bits) {
  in_addr n{};
  inet_pton(AF_INET, net, &n);
  uint32_t mask = bits == 0 ? 0 : htonl(~uint32_t(0) << (32 - bits));
  return (a.s_addr & mask) == (n.s_addr & mask);
}

bool InV6(const in6_addr& a, const uint8_t prefix0, const uint8_t mask0, int bits) {
  // Looks at the first byte only, so a prefix longer than 8 bits never matches here; the /10 range
  // is tested by hand in isLocalManifestHost.
  if (bits <= 8) return (a.s6_addr[0] & mask0) == prefix0;
  return false;
}

}  // namespace

// Anything but "android", whatever its case or outer spaces, becomes "ios", the empty string
// included.
std::string normalizeExpoPlatform(std::string_view platform) {
  return base::text::ToLower(base::text::TrimSpace(platform)) == "android" ? "android" : "ios";
}

base::Result<std::string> expoManifestURL(std::string_view tunnel_url, std::string_view platform) {
  std::string raw = base::text::Trimmed(tunnel_url);
  if (raw.empty()) return base::Error("empty tunnel URL");
  while (!raw.empty() && raw.back() == '/')
    raw.pop_back();
  raw += "/";
  auto parsed = base::url::Parse(raw);
  if (!parsed.ok()) return parsed.error();
  base::url::URL u = std::move(parsed).value();
  base::url::Values query = u.Query();
  query.Set("platform", normalizeExpoPlatform(platform));
  u.raw_query = query.Encode();
  return u.String();
}

// Gathers addresses from both manifest shapes, the nested launchAsset and extra objects and the
// top-level bundle members. The paths are reported in failure texts, and the "bundle" prefix later
// marks a manifest as legacy.
std::vector<expoManifestURLField> collectExpoManifestURLFields(const json& manifest) {
  std::vector<expoManifestURLField> out;
  if (!manifest.is_object()) return out;
  if (const json* launch = Object(manifest, "launchAsset")) {
    AddString(out, *launch, "url", "launchAsset.url");
  }
  AddString(out, manifest, "bundleUrl", "bundleUrl");
  AddString(out, manifest, "bundleURL", "bundleURL");
  AddString(out, manifest, "debuggerHost", "debuggerHost");
  AddString(out, manifest, "hostUri", "hostUri");
  if (const json* extra = Object(manifest, "extra")) {
    if (const json* go = Object(*extra, "expoGo")) {
      AddString(out, *go, "debuggerHost", "extra.expoGo.debuggerHost");
    }
    if (const json* client = Object(*extra, "expoClient")) {
      AddString(out, *client, "hostUri", "extra.expoClient.hostUri");
      AddString(out, *client, "hostURL", "extra.expoClient.hostURL");
    }
  }
  return out;
}

// An unparseable tunnel URL gives an empty host, which makes the validators fall back from "must
// equal the relay" to "must not be local".
std::string expectedRelayHost(std::string_view tunnel_url) {
  auto parsed = base::url::Parse(base::text::Trimmed(tunnel_url));
  if (!parsed.ok()) return "";
  return base::text::ToLower(parsed->Hostname());
}

std::pair<std::string, std::string> manifestURLHostPort(std::string_view raw) {
  std::string value = base::text::Trimmed(raw);
  if (value.empty()) return {};
  auto parsed = base::url::Parse(value);
  if (parsed.ok() && !parsed->host.empty()) return {parsed->Hostname(), parsed->Port()};
  // A value with a scheme but no usable host is refused here instead of being cut up as a bare
  // host and port.
  if (value.find("://") != std::string::npos) return {};
  // Bare values such as "relay.example:8081/path" keep only what precedes the first slash or
  // comma, giving "relay.example" and "8081".
  std::string_view rest = value;
  rest = rest.substr(0, rest.find('/'));
  rest = rest.substr(0, rest.find(','));
  std::string hp = base::text::Trimmed(rest);
  if (hp.empty()) return {};
  std::string host, port;
  if (SplitHostPort(hp, host, port)) return {host, port};
  // Reached when SplitHostPort refuses, for example for an IPv6 address without brackets:
  // "fe80::1:8081" splits at the last colon into "fe80::1" and "8081".
  size_t colon = hp.rfind(':');
  if (colon != std::string::npos && colon > 0 &&
      AllDigits(std::string_view(hp).substr(colon + 1))) {
    return {hp.substr(0, colon), hp.substr(colon + 1)};
  }
  return {hp, ""};
}

// Expects a host without brackets or port. Names other than "localhost" are not resolved, so a DNS
// name that leads to a private address returns false.
bool isLocalManifestHost(std::string_view raw) {
  std::string host = base::text::ToLower(raw);
  if (host == "localhost" || host == "127.0.0.1" || host == "0.0.0.0" || host == "::1") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return InV4(v4, "127.0.0.0", 8) || InV4(v4, "10.0.0.0", 8) || InV4(v4, "172.16.0.0", 12) ||
           InV4(v4, "192.168.0.0", 16) || InV4(v4, "169.254.0.0", 16);
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      in_addr mapped{};
      std::memcpy(&mapped, v6.s6_addr + 12, 4);
      return InV4(mapped, "127.0.0.0", 8) || InV4(mapped, "10.0.0.0", 8) ||
             InV4(mapped, "172.16.0.0", 12) || InV4(mapped, "192.168.0.0", 16) ||
             InV4(mapped, "169.254.0.0", 16);
    }
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if (InV6(v6, 0xfc, 0xfe, 7)) return true;                                  // fc00::/7
    // Ten bits span two bytes: 0xc0 keeps the top two bits of the second, so febf:: matches (0xbf
    // gives 0x80) and fec0:: does not.
    if (v6.s6_addr[0] == 0xfe && (v6.s6_addr[1] & 0xc0) == 0x80) return true;  // fe80::/10
  }
  return false;
}

// Returns the reason for refusal, or an empty string when the value is acceptable. expected_host
// is compared as given, so it must already be lower case, as expectedRelayHost delivers it.
std::string validateExpoManifestURLCandidate(std::string_view value, std::string_view expected_host,
                                             int local_port) {
  auto [host, port] = manifestURLHostPort(value);
  if (host.empty()) return fmt::format("has unsupported URL/host {}", base::Quote(value));
  // The port is tested before the host, so even the relay's own host is refused with the local
  // Metro port. A local_port of 0 or less turns this test off.
  if (local_port > 0 && port == std::to_string(local_port)) {
    return fmt::format("contains local Metro port {}", local_port);
  }
  std::string normalized = base::text::ToLower(StripBrackets(host));
  if (!expected_host.empty() && normalized != expected_host) {
    return fmt::format("points at {} instead of relay host {}", base::Quote(host),
                       base::Quote(expected_host));
  }
  if (expected_host.empty() && isLocalManifestHost(StripBrackets(host))) {
    return fmt::format("points at local host {}", base::Quote(value));
  }
  return "";
}

expoManifestContractResult validateExpoManifestContract(const json& manifest,
                                                        std::string_view tunnel_url,
                                                        int local_port) {
  auto fields = collectExpoManifestURLFields(manifest);
  // Finding no address at all is a failure with its own code, since nothing would then prove that
  // the manifest leads to the relay.
  if (fields.empty()) {
    return {false, "expo_manifest_contract", "no known launch or HMR URL fields were present", ""};
  }
  std::string expected = expectedRelayHost(tunnel_url);
  std::string reasons;
  bool legacy = false;
  for (const auto& f : fields) {
    // One top-level bundle field is enough for "legacy", even beside a launchAsset; the label is
    // returned only on success.
    if (f.Path.starts_with("bundle")) legacy = true;
    std::string reason = validateExpoManifestURLCandidate(f.Value, expected, local_port);
    if (reason.empty()) continue;
    if (!reasons.empty()) reasons += "; ";
    // Failures are gathered rather than stopping at the first, so the text names each bad field,
    // for example "hostUri contains local Metro port 8081", joined by "; ".
    reasons += f.Path + " " + reason;
  }
  if (!reasons.empty()) return {false, "expo_manifest_url_rewrite", reasons, ""};
  return {true, "", "", legacy ? "legacy" : "current"};
}

std::optional<expoManifestURLField> selectExpoBundleURLField(const json& manifest) {
  if (!manifest.is_object()) return std::nullopt;
  auto pick = [](const json& obj, const char* key) -> std::optional<std::string> {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    std::string v = base::text::Trimmed(it->get_ref<const std::string&>());
    if (v.empty()) return std::nullopt;
    return v;
  };
  // The order sets the priority: launchAsset.url first, then the two top-level spellings. A blank
  // or non-string value falls through to the next.
  if (const json* launch = Object(manifest, "launchAsset")) {
    if (auto v = pick(*launch, "url")) return expoManifestURLField{"launchAsset.url", *v};
  }
  for (const char* key : {"bundleUrl", "bundleURL"}) {
    if (auto v = pick(manifest, key)) return expoManifestURLField{key, *v};
  }
  return std::nullopt;
}

std::string validateExpoBundleURLCandidate(std::string_view raw, std::string_view expected_host,
                                           int local_port, std::string_view platform) {
  std::string value = base::text::Trimmed(raw);
  auto parsed = base::url::Parse(value);
  // Stricter than the manifest check: a bare "host:port", accepted there, is refused here because
  // the bundle address must have both scheme and host.
  if (!parsed.ok() || parsed->scheme.empty() || parsed->host.empty()) {
    return fmt::format("must be an absolute http(s) URL, got {}", base::Quote(raw));
  }
  const base::url::URL& u = *parsed;
  if (u.scheme != "http" && u.scheme != "https") {
    return fmt::format("uses unsupported scheme {}", base::Quote(u.scheme));
  }
  std::string host = base::text::ToLower(StripBrackets(u.Hostname()));
  if (host.empty()) return fmt::format("has unsupported URL/host {}", base::Quote(raw));
  if (local_port > 0 && u.Port() == std::to_string(local_port)) {
    return fmt::format("contains local Metro port {}", local_port);
  }
  // The expected host is trimmed and lowered here, so callers may pass it in any case.
  std::string expected = base::text::ToLower(base::text::TrimSpace(expected_host));
  if (!expected.empty() && host != expected) {
    return fmt::format("points at {} instead of relay host {}", base::Quote(host),
                       base::Quote(expected));
  }
  if (expected.empty() && isLocalManifestHost(host)) {
    return fmt::format("points at local host {}", base::Quote(raw));
  }
  auto values = u.Query();
  // A missing or blank platform parameter is accepted, and only its first value counts. platform
  // itself is not lowered, so it must come in the form normalizeExpoPlatform returns.
  if (const auto* all = values.All("platform"); all && !all->empty()) {
    std::string got = base::text::ToLower(base::text::TrimSpace(all->front()));
    if (!got.empty() && got != platform) {
      return fmt::format("has platform={} instead of target platform {}", base::Quote(got),
                         base::Quote(platform));
    }
  }
  return "";
}

std::string bundleRequestPath(std::string_view raw) {
  auto parsed = base::url::Parse(base::text::TrimSpace(raw));
  if (!parsed.ok() || parsed->path.empty()) return base::text::Trimmed(raw);
  std::string path = parsed->raw_path.empty() ? parsed->path : parsed->raw_path;
  if (!parsed->raw_query.empty()) path += "?" + parsed->raw_query;
  return path;
}

}  // namespace tamso::hotreload
