// The Expo dev server: `expo start` in dev-client mode through npx, told to
// advertise the tunnel's public address in its manifests.
#pragma once

#include "hotreload/dev_server_process.h"

namespace tamso::hotreload {

class ExpoDevServer : public DevServerProcess {
 public:
  // Port 0 or less means 8081.
  ExpoDevServer(std::string work_dir, std::string app_scheme, int port, bool use_exp_prefix);

  std::string AppScheme;
  bool UseExpPrefix = false;

  // The dev-client link that opens the tunnel URL.
  std::string GetDeepLinkURL(std::string_view tunnel_url) override;

 protected:
  std::vector<std::string> Args(bool debug) const override;
  std::vector<std::string> Environment(const std::string& proxy_url) const override;
};

std::vector<std::string> expoStartArgs(int port, bool debug);
// Telemetry off, never in CI mode, then the proxy variables.
std::vector<std::string> expoEnvironment(std::vector<std::string> env,
                                         const std::string& proxy_url);
// The hot-module-reload event a stdout line reports, or "".
std::string classifyHMREvent(std::string_view line);

}  // namespace tamso::hotreload
