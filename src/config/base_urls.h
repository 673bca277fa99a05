// The service's API and web-app base addresses: an address in the
// environment wins, else the production address; in dev mode (the hidden
// --dev flag) the local servers of a checkout of the service, whose ports come
// from the checkout's .env files or from probing localhost.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/yaml/node.h"

namespace tamso::config {

// The production addresses, settings of the build (https, no trailing "/").
extern const std::string_view kProductionBackendURL;
extern const std::string_view kProductionAppURL;

// TAMSO_BACKEND_URL (every trailing "/" removed) when not empty; else the
// production address, or in dev mode "http://localhost:<port>" with the
// auto-detected port.
std::string GetBackendURL(bool dev_mode);
// The same for the web app, with TAMSO_APP_URL, less any user information
// (base::url::ShownAddress): its pages are only shown and opened.
std::string GetAppURL(bool dev_mode);

// TAMSO_BACKEND_URL or TAMSO_APP_URL is not empty.
bool HasURLOverride();

// An error naming TAMSO_BACKEND_URL and its value when the variable is set
// but does not hold an http:// or https:// address with a host.
base::Status CheckBackendURLOverride();
// The same for TAMSO_APP_URL, whose address the program shows and opens.
base::Status CheckAppURLOverride();

// The local port to use in dev mode: TAMSO_BACKEND_PORT as given when not
// empty; else the configured port when something listens on it; else the
// first listening port of 8000, 8001, 8080, 3000; else the configured port.
std::string GetBackendPortWithAutoDetect();
// The same with TAMSO_FRONTEND_PORT, probing 3000, 8002, 8080, 3001.
std::string GetFrontendPortWithAutoDetect();

// The configured port before probing: the variable when not empty, else the
// PORT= line of dravimel_backend/.env (frontend/.env for the web app) in the
// nearest directory upward from the current one that holds dravimel_backend,
// else "8000" ("3000").
std::string GetBackendPort();
std::string GetFrontendPort();

// The rest of the first line of the file that begins with "PORT=", untrimmed;
// nothing when that rest is empty, no line matches, a line longer than
// 65536 bytes comes first, or the file cannot be opened.
std::optional<std::string> readPortFromEnv(const std::string& path);

// The settings of a hot-reload dev server provider.
struct ProviderConfig {
  int Port = 0;
  std::string AppScheme;
  std::map<std::string, std::string> PlatformKeys;
  bool UseExpPrefix = false;
  std::string BundleID;
  std::string InjectionPath;
  std::string ProjectPath;
  std::string PackageName;

  // Port when above 0, else 8081. The provider name is not consulted.
  int GetPort(std::string_view provider_name) const;
};

// The record as a YAML mapping: keys "port", "app_scheme", "platform_keys",
// "use_exp_prefix", "bundle_id", "injection_path", "project_path",
// "package_name" in that order, each left out when empty.
platform::yaml::Node ProviderConfigNode(const ProviderConfig& config);

}  // namespace tamso::config
