/*
 * Resolves the base addresses and local ports of two servers, each described by a constant
 * LocalServer record, so that one set of helpers serves both. BaseURL takes an override first,
 * then the production address; dev mode goes on to DetectPort, which gets a port from
 * ConfiguredPort and probes localhost. Nothing is cached: environment, directories, .env file and
 * ports are read afresh when needed, so two calls can differ. BaseURL does not validate an
 * override; the separate check functions do that. The provider settings at the end are independent
 * of all this.
 */
#include "config/base_urls.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/gotext.h"
#include "base/text.h"
#include "base/url.h"
#include "platform/net/net.h"

#ifndef TAMSO_PRODUCTION_BACKEND_URL
#error "TAMSO_PRODUCTION_BACKEND_URL must be set by the build"
#endif
#ifndef TAMSO_PRODUCTION_APP_URL
#error "TAMSO_PRODUCTION_APP_URL must be set by the build"
#endif

namespace tamso::config {
namespace {

constexpr bool IsProductionAddress(std::string_view url) {
  return url.starts_with("https://") && url.size() > 8 && !url.ends_with('/');
}
static_assert(IsProductionAddress(TAMSO_PRODUCTION_BACKEND_URL),
              "the production API address must be https without a trailing /");
static_assert(IsProductionAddress(TAMSO_PRODUCTION_APP_URL),
              "the production web-app address must be https without a trailing /");

constexpr size_t kMaxPortFileLine = 64 * 1024;
// Applies to a single probe. DetectPort makes at most five: the configured port and the four of
// the list.
constexpr auto kProbeTimeout = std::chrono::milliseconds(100);
// Also marks the root for the web app: frontend/.env is looked for beside this entry.
constexpr char kSourceTreeMarker[] = "dravimel_backend";

// One of the two local servers of a service checkout.
struct LocalServer {
  const char* url_variable;
  const char* port_variable;
  std::string_view production_url;
  const char* folder;  // holds the .env file, directly under the tree root
  const char* default_port;
  // All four must be filled: a missing one would be a null pointer, which DetectPort compares with
  // a string.
  std::array<const char*, 4> probe_ports;
};

const LocalServer kBackend{"TAMSO_BACKEND_URL",
                           "TAMSO_BACKEND_PORT",
                           TAMSO_PRODUCTION_BACKEND_URL,
                           "dravimel_backend",
                           "8000",
                           {"8000", "8001", "8080", "3000"}};
const LocalServer kFrontend{
    "TAMSO_APP_URL", "TAMSO_FRONTEND_PORT",           TAMSO_PRODUCTION_APP_URL, "frontend",
    "3000",          {"3000", "8002", "8080", "3001"}};

// Makes unset and empty the same, which the callers rely on when they test for an override with
// empty().
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The nearest directory from the current one upward that holds an entry
// named dravimel_backend, or nothing.
std::optional<std::filesystem::path> SourceTreeRoot() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  for (;;) {
    struct stat st;
    // lstat does not follow links, so a symbolic link counts even when its target is gone. The
    // entry need not be a directory.
    if (::lstat((dir / kSourceTreeMarker).c_str(), &st) == 0) return dir;
    std::filesystem::path parent = dir.parent_path();
    // The parent of "/" is "/" itself, which ends the climb: from /a/b the loop tests /a/b, /a and
    // /.
    if (parent == dir || parent.empty()) return std::nullopt;
    dir = std::move(parent);
  }
}

std::string ConfiguredPort(const LocalServer& server) {
  if (std::string port = Env(server.port_variable); !port.empty()) return port;
  if (auto root = SourceTreeRoot()) {
    if (auto port = readPortFromEnv((*root / server.folder / ".env").string())) return *port;
  }
  return server.default_port;
}

bool Listening(const std::string& port) {
  return platform::net::ProbeTCP("localhost", port, kProbeTimeout);
}

std::string DetectPort(const LocalServer& server) {
  // ConfiguredPort reads this variable too, but would not tell where its answer came from.
  // Returning here keeps an explicit port from being probed or replaced when nothing listens on it
  // yet.
  if (std::string port = Env(server.port_variable); !port.empty()) return port;
  std::string configured = ConfiguredPort(server);
  if (Listening(configured)) return configured;
  for (const char* port : server.probe_ports) {
    // The configured port has already failed its probe. With 8001 configured, the backend goes on
    // to 8000, 8080 and 3000.
    if (port != configured && Listening(port)) return port;
  }
  return configured;
}

std::string BaseURL(const LocalServer& server, bool dev_mode) {
  if (std::string url = Env(server.url_variable); !url.empty()) {
    while (!url.empty() && url.back() == '/')
      url.pop_back();
    return url;
  }
  if (!dev_mode) return std::string(server.production_url);
  return "http://localhost:" + DetectPort(server);
}

void AddText(platform::yaml::Node& m, const char* key, const std::string& value) {
  if (!value.empty()) m.Add(key, platform::yaml::Node::Text(value));
}

}  // namespace

// The extern declarations in the header give these external linkage; a namespace-scope const would
// otherwise be private to this file.
const std::string_view kProductionBackendURL = TAMSO_PRODUCTION_BACKEND_URL;
const std::string_view kProductionAppURL = TAMSO_PRODUCTION_APP_URL;

std::string GetBackendURL(bool dev_mode) {
  return BaseURL(kBackend, dev_mode);
}
std::string GetAppURL(bool dev_mode) {
  // Its pages are shown, opened in a browser and kept in its history.
  return base::url::ShownAddress(BaseURL(kFrontend, dev_mode));
}

bool HasURLOverride() {
  return !Env(kBackend.url_variable).empty() || !Env(kFrontend.url_variable).empty();
}

namespace {

// The rule of both address variables: unset or empty, or an http:// or
// https:// address with a host and no blanks or controls.
base::Status checkURLOverride(const char* variable) {
  const std::string value = Env(variable);
  if (value.empty()) return base::Ok();
  std::string_view rest = value;
  bool scheme_ok = false;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (rest.size() >= scheme.size() &&
        base::text::EqualFold(rest.substr(0, scheme.size()), scheme)) {
      rest.remove_prefix(scheme.size());
      scheme_ok = true;
      break;
    }
  }
  // The authority runs to the path, query or fragment; the host follows any
  // user information and ends at the port.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Must come before the cut at ":", or "user:pw@host" would yield "user" as its host. The last
  // "@" counts, so one inside the password does no harm.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  // A bracketed IPv6 host contains colons, so it ends at "]": "[::1]:8080" gives "[::1]". Without
  // a closing bracket the host becomes empty and the address is refused.
  if (host.starts_with('[')) {
    host = host.substr(0, host.find(']') == std::string_view::npos ? 0 : host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  // Covers the whole value, path and query included. The unsigned parameter keeps bytes from 0x80
  // up above the limit; as signed characters they would be negative and fail.
  bool printable = std::all_of(value.begin(), value.end(),
                               [](unsigned char c) { return c > 0x20 && c != 0x7f; });
  if (scheme_ok && !host.empty() && printable) return base::Ok();
  return base::Error(
      fmt::format("invalid {} {}: expected an http:// or https:// address with a host", variable,
                  base::Quote(base::url::ShownAddress(value))));
}

}  // namespace

base::Status CheckBackendURLOverride() {
  return checkURLOverride(kBackend.url_variable);
}

base::Status CheckAppURLOverride() {
  return checkURLOverride(kFrontend.url_variable);
}

std::string GetBackendPortWithAutoDetect() {
  return DetectPort(kBackend);
}
std::string GetFrontendPortWithAutoDetect() {
  return DetectPort(kFrontend);
}
std::string GetBackendPort() {
  return ConfiguredPort(kBackend);
}
std::string GetFrontendPort() {
  return ConfiguredPort(kFrontend);
}

std::optional<std::string> readPortFromEnv(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  while (std::getline(in, line)) {
    // The length is taken before a trailing carriage return is dropped, so that byte counts too.
    if (line.size() > kMaxPortFileLine) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Matches at the very start of a line, so "export PORT=1" and an indented "PORT=1" are passed
    // over.
    if (line.starts_with("PORT=")) {
      std::string rest = line.substr(5);
      // An empty value ends the search even if a later line has a port; ConfiguredPort then uses
      // the default.
      if (rest.empty()) return std::nullopt;
      return rest;
    }
  }
  return std::nullopt;
}

int ProviderConfig::GetPort(std::string_view) const {
  return Port > 0 ? Port : 8081;
}

platform::yaml::Node ProviderConfigNode(const ProviderConfig& config) {
  using platform::yaml::Node;
  Node m = Node::Mapping();
  // Any non-zero port is written as it stands, negative ones included, while GetPort answers 8081
  // for those.
  if (config.Port != 0) m.Add("port", Node::Int(config.Port));
  AddText(m, "app_scheme", config.AppScheme);
  if (!config.PlatformKeys.empty()) {
    Node keys = Node::Mapping();
    // The map is sorted, so the output order is stable. Entries with an empty value are kept,
    // unlike the fields that go through AddText.
    for (const auto& [k, v] : config.PlatformKeys)
      keys.Add(k, Node::Text(v));
    m.Add("platform_keys", std::move(keys));
  }
  if (config.UseExpPrefix) m.Add("use_exp_prefix", Node::Bool(true));
  AddText(m, "bundle_id", config.BundleID);
  AddText(m, "injection_path", config.InjectionPath);
  AddText(m, "project_path", config.ProjectPath);
  AddText(m, "package_name", config.PackageName);
  return m;
}

}  // namespace tamso::config
