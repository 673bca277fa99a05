#include "cmd/service_client.h"

#include "auth/manager.h"
#include "cmd/run/run_interrupt.h"

namespace tamso::cmd {

LoadConfigAndClient& loadConfigAndClient() {
  static LoadConfigAndClient load = [](bool dev_mode) -> base::Result<configAndClient> {
    std::string key = TAMSO_TRY(getAPIKey());
    api::Client client = api::NewClientWithDevMode(key, dev_mode);
    return configAndClient{key, std::nullopt, std::move(client)};
  };
  return load;
}

}  // namespace tamso::cmd
