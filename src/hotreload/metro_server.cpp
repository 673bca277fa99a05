/*
 * Supplies what the shared DevServerProcess needs to run Metro for a bare React Native project:
 * texts, start limit, arguments and environment. The proxy URL reaches Metro only through the
 * environment, as a host name.
 */
#include "hotreload/metro_server.h"

#include <string>

namespace tamso::hotreload {

namespace {
DevServerProfile MetroProfile() {
  return DevServerProfile{
      .Name = "React Native",
      .Tool = "react-native",
      .StartFailure = "failed to start Metro bundler",
      .TimeoutText = "timeout waiting for Metro bundler to start (90s)",
      .EarlyExitText = "Metro bundler exited before it became ready",
      .FatalPrefix = "Metro error",
      .UnexpectedExit = "Metro bundler exited unexpectedly",
      .ClassifyHMR = false,
  };
}
}  // namespace

BareRNDevServer::BareRNDevServer(std::string work_dir, int port)
    : DevServerProcess(MetroProfile(), std::move(work_dir), port) {
  // Must stay equal to the "(90s)" written in the profile's TimeoutText, which is fixed text and
  // does not follow this value.
  Timings.StartLimit = std::chrono::seconds(90);
}

std::vector<std::string> BareRNDevServer::Args(bool) const {
  return {"react-native", "start", "--port", std::to_string(Port)};
}

std::vector<std::string> BareRNDevServer::Environment(const std::string& proxy_url) const {
  return metroEnvironment(currentEnviron(), proxy_url);
}

std::vector<std::string> metroEnvironment(std::vector<std::string> env,
                                          const std::string& proxy_url) {
  env = environWithout(std::move(env), "CI=");
  if (!proxy_url.empty()) {
    auto [url, host] = normalizeProxyURL(proxy_url);
    // Without a proxy, or when no host comes out of it, the variable is not added, and a value
    // inherited from the parent environment is left alone.
    if (!host.empty()) env.push_back("REACT_NATIVE_PACKAGER_HOSTNAME=" + host);
  }
  return env;
}

}  // namespace tamso::hotreload
