#include "cmd/kit/api_key.h"

#include "auth/active_key.h"
#include "ui/ui.h"

namespace tamso::cmd {

auth::ActiveKey activeKey() {
  return auth::ResolveActiveKey();
}

std::string expiredSignInLine(const auth::ActiveKey& active) {
  if (active.Standing != api::SignInState::kExpired) return "";
  return "Not authenticated: the sign-in has expired. Run 'tamso auth login' to sign in again.";
}

base::Result<std::string> getAPIKey() {
  auth::ActiveKey active = activeKey();
  if (!active.Key.empty()) return std::move(active.Key);
  if (std::string expired = expiredSignInLine(active); !expired.empty()) {
    ui::PrintError("{}", expired);
    return base::Error("the sign-in has expired");
  }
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
  if (active.Standing == api::SignInState::kExpired) {
    return base::Error(
        "the sign-in has expired: run 'tamso auth login' to sign in again, or set TAMSO_API_KEY");
  }
  return base::Error("not authenticated: set TAMSO_API_KEY or run 'tamso auth login'");
}

}  // namespace tamso::cmd
