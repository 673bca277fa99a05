/*
 * Supplies the Expo-specific parts of a dev server process: its messages, start limit, command
 * line, environment and the deep link that opens the app. The process handling itself is inherited
 * from DevServerProcess, and the Args and Environment methods only pass the object's state to free
 * functions that work on plain values. A separate classifier turns output lines into short
 * progress messages.
 */
#include "hotreload/expo_server.h"

#include <string>

#include "base/text.h"
#include "base/url.h"

namespace tamso::hotreload {

namespace {
DevServerProfile ExpoProfile() {
  return DevServerProfile{
      .Name = "Expo",
      .Tool = "expo",
      .StartFailure = "failed to start Expo dev server",
      .TimeoutText = "timeout waiting for Expo dev server to start (60s)",
      .EarlyExitText = "Expo dev server exited before it became ready",
      .FatalPrefix = "Expo error",
      .UnexpectedExit = "Expo dev server exited unexpectedly",
      .ClassifyHMR = true,
  };
}
// Case-sensitive, so classifyHMREvent lowercases the line first and every needle must be written
// in lower case.
bool Has(const std::string& s, std::string_view part) {
  return s.find(part) != std::string::npos;
}
}  // namespace

ExpoDevServer::ExpoDevServer(std::string work_dir, std::string app_scheme, int port,
                             bool use_exp_prefix)
    : DevServerProcess(ExpoProfile(), std::move(work_dir), port),
      AppScheme(std::move(app_scheme)),
      UseExpPrefix(use_exp_prefix) {
  // Must agree with the "(60s)" written out in the profile's TimeoutText.
  Timings.StartLimit = std::chrono::seconds(60);
}

std::string ExpoDevServer::GetDeepLinkURL(std::string_view tunnel_url) {
  std::string escaped = base::url::QueryEscape(tunnel_url);
  return (UseExpPrefix ? "exp+" : "") + AppScheme + "://expo-development-client/?url=" + escaped;
}

std::vector<std::string> ExpoDevServer::Args(bool debug) const {
  return expoStartArgs(Port, debug);
}

std::vector<std::string> ExpoDevServer::Environment(const std::string& proxy_url) const {
  return expoEnvironment(currentEnviron(), proxy_url);
}

std::vector<std::string> expoStartArgs(int port, bool debug) {
  std::vector<std::string> args = {"expo", "start", "--dev-client", "--port", std::to_string(port)};
  if (!debug) args.push_back("--non-interactive");
  return args;
}

std::vector<std::string> expoEnvironment(std::vector<std::string> env,
                                         const std::string& proxy_url) {
  env = environWithout(std::move(env), "EXPO_NO_TELEMETRY=");
  env.push_back("EXPO_NO_TELEMETRY=1");
  // Removed and not set again, since Expo CLI disables reloads when CI is set.
  env = environWithout(std::move(env), "CI=");
  if (!proxy_url.empty()) {
    auto [url, host] = normalizeProxyURL(proxy_url);
    env.push_back("EXPO_PACKAGER_PROXY_URL=" + url);
    if (!host.empty()) env.push_back("REACT_NATIVE_PACKAGER_HOSTNAME=" + host);
  }
  return env;
}

// The first match wins, so a line with both "bundling" and "transforming" reports bundling. "iOS
// Bundled 812ms" gives "Bundle complete", and an empty string means nothing matched.
std::string classifyHMREvent(std::string_view line) {
  std::string lower = base::text::ToLower(line);
  if (Has(lower, "bundling")) return "File change detected, bundling...";
  if (Has(lower, "bundled") && !Has(lower, "error")) return "Bundle complete";
  if (Has(lower, "hmr update")) return "HMR update sent";
  if (Has(lower, "transforming")) return "File change detected, transforming...";
  return "";
}

}  // namespace tamso::hotreload
