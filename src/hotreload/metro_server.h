// The bare React Native dev server: Metro run through npx on a local port.
#pragma once

#include "hotreload/dev_server_process.h"

namespace tamso::hotreload {

class BareRNDevServer : public DevServerProcess {
 public:
  // Port 0 or less means 8081.
  BareRNDevServer(std::string work_dir, int port);
  // The tunnel URL unchanged.
  std::string GetDeepLinkURL(std::string_view tunnel_url) override {
    return std::string(tunnel_url);
  }

 protected:
  std::vector<std::string> Args(bool debug) const override;
  std::vector<std::string> Environment(const std::string& proxy_url) const override;
};

// The environment without CI entries, pointing the bundler at the proxy's host.
std::vector<std::string> metroEnvironment(std::vector<std::string> env,
                                          const std::string& proxy_url);

}  // namespace tamso::hotreload
