#include "cmd/kit/api_key.h"

#include "auth/manager.h"
#include "ui/ui.h"

namespace tamso::cmd {

base::Result<std::string> getAPIKey() {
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

}  // namespace tamso::cmd
