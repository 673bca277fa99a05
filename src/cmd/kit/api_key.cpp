/*
 * Resolves the active key and turns its absence into the most specific error at hand: an expired
 * sign-in, a failed status, a blank key variable, or a plain "not authenticated". getAPIKey prints
 * guidance and returns an error, while deviceAPIKey puts the guidance in the error and prints
 * nothing.
 */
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

base::Result<api::Credential> getAPIKey() {
  auth::ActiveKey active = activeKey();
  // A key that was found wins before the status or the standing is looked at, so neither stops a
  // command that has one.
  if (!active.Key.empty()) return active.credential();
  if (std::string expired = expiredSignInLine(active); !expired.empty()) {
    ui::PrintError("{}", expired);
    return base::Error("the sign-in has expired");
  }
  ui::PrintError("Not authenticated");
  if (!active.Status.ok()) {
    return base::Error::WithCause("not authenticated: " + active.Status.error().text(),
                                  active.Status.error());
  }
  if (std::string blank = auth::BlankKeyVariableSentence(active); !blank.empty()) {
    ui::PrintInfo("{}", blank);
    return base::Error("not authenticated");
  }
  ui::PrintInfo("Run 'tamso auth login' to authenticate");
  return base::Error("not authenticated");
}

base::Result<api::Credential> deviceAPIKey() {
  auth::ActiveKey active = activeKey();
  if (!active.Key.empty()) return active.credential();
  // Tested before expiry, the reverse of getAPIKey: when both apply, this function reports the
  // status and getAPIKey the expiry.
  if (!active.Status.ok()) {
    return base::Error::WithCause("not authenticated: " + active.Status.error().text(),
                                  active.Status.error());
  }
  if (active.Standing == api::SignInState::kExpired) {
    return base::Error(
        "the sign-in has expired: run 'tamso auth login' to sign in again, or set TAMSO_API_KEY");
  }
  if (std::string blank = auth::BlankKeyVariableSentence(active); !blank.empty()) {
    return base::Error("not authenticated: " + blank);
  }
  return base::Error("not authenticated: set TAMSO_API_KEY or run 'tamso auth login'");
}

}  // namespace tamso::cmd
