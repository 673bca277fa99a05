#include "cmd/service_client.h"

#include "cmd/api_key.h"
#include "cmd/cmd.h"

namespace tamso::cmd {

base::Result<configAndClient> loadActiveConfigAndClient(bool dev_mode) {
  std::string key = TAMSO_TRY(getAPIKey());
  api::Client client = api::NewClientWithDevMode(key, dev_mode);
  return configAndClient{key, std::nullopt, std::move(client)};
}

base::Result<api::Client> newCommandClient(const cli::Command& cmd) {
  std::string key = TAMSO_TRY(getAPIKey());
  return api::NewClientWithDevMode(key, rootFlags(cmd).dev);
}

}  // namespace tamso::cmd
