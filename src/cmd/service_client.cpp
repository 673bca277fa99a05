#include "cmd/service_client.h"

#include "auth/manager.h"
#include "ui/ui.h"

namespace tamso::cmd {

base::Result<std::string> activeAPIKey() {
  auto manager = auth::NewManager();
  std::string token;
  if (manager.ok()) {
    auto active = manager->GetActiveToken();
    if (active.ok()) token = *active;
  }
  if (token.empty()) {
    ui::PrintError("Not authenticated");
    ui::PrintInfo("Run 'tamso auth login' to authenticate");
    return base::Error("not authenticated");
  }
  return token;
}

LoadConfigAndClient& loadConfigAndClient() {
  static LoadConfigAndClient load = [](bool dev_mode) -> base::Result<configAndClient> {
    std::string key = TAMSO_TRY(activeAPIKey());
    api::Client client = api::NewClientWithDevMode(key, dev_mode);
    return configAndClient{key, std::nullopt, std::move(client)};
  };
  return load;
}

}  // namespace tamso::cmd
