#include "cmd/kit/api_key.h"

#include "auth/active_key.h"
#include "ui/ui.h"

namespace tamso::cmd {

auth::ActiveKey activeKey() {
  return auth::ResolveActiveKey();
}

base::Result<std::string> getAPIKey() {
  auth::ActiveKey active = activeKey();
  if (!active.Key.empty()) return std::move(active.Key);
  ui::PrintError("Not authenticated");
  if (!active.Status.ok()) {
    return base::Error::WithCause("not authenticated: " + active.Status.error().text(),
                                  active.Status.error());
  }
  ui::PrintInfo("Run 'tamso auth login' to authenticate");
  return base::Error("not authenticated");
}

base::Result<std::string> deviceAPIKey() {
  auth::ActiveKey active = activeKey();
  if (!active.Key.empty()) return std::move(active.Key);
  if (!active.Status.ok()) {
    return base::Error::WithCause("not authenticated: " + active.Status.error().text(),
                                  active.Status.error());
  }
  return base::Error("not authenticated: set TAMSO_API_KEY or run 'tamso auth login'");
}

}  // namespace tamso::cmd
