// The server's credentials: the per-call refresh of the dev profile, the
// device authorization a refused call offers, and auth_status.
#include <chrono>

#include "api/account_service.h"
#include "api/families.h"
#include "api/records.h"
#include "api/sign_in.h"
#include "auth/active_key.h"
#include "auth/device_auth.h"
#include "auth/manager.h"
#include "config/base_urls.h"
#include "mcp/auth_state.h"
#include "mcp/catalogue.h"
#include "mcp/checked_key.h"
#include "mcp/server.h"
#include "mcp/status_records.h"

namespace tamso::mcp {

namespace {

// The authorization offered to refused calls: the pending one while it is
// usable, else a new one; none when none can be had.
std::optional<api::CreateCLIDeviceAuthorizationResponse> authorizationForGate(
    const base::Context& ctx, const auth::Manager& manager, pendingAuthorization& pending,
    bool dev_mode) {
  // A usable authorization is returned before anything is requested, so a run of refused calls
  // keeps showing the same one instead of starting another each time.
  if (auto held = pending.current()) return held;
  auto instance = manager.GetOrCreateClientInstanceID();
  if (!instance.ok()) return std::nullopt;
  auth::DeviceAuth device_auth = auth::NewDeviceAuth({
      .BackendURL = config::GetBackendURL(dev_mode),
      .ClientInstanceID = *instance,
      .DeviceLabel = auth::CurrentDeviceLabel(),
  });
  // The request gets ten seconds at most. The bound is cancelled as soon as the call returns,
  // whether it succeeded or not.
  auto [bounded, cancel] = base::WithTimeout(ctx, std::chrono::seconds(10));
  auto created = device_auth.CreateAuthorization(bounded);
  cancel();
  if (!created.ok()) return std::nullopt;
  // An address a browser may not be sent to is not handed on either.
  if (!auth::CheckVerificationAddress(created->VerificationUriComplete,
                                      config::GetBackendURL(dev_mode), config::GetAppURL(dev_mode))
           .ok()) {
    return std::nullopt;
  }
  // Kept only after the address check above, so the early return at the top cannot hand out an
  // authorization that failed it.
  pending.store(*created);
  return *created;
}

}  // namespace

mcpAuthentication Server::resolveAndApplyDevAuthentication() {
  mcpAuthentication authn = resolveMCPAuthentication(*authManager);
  applyAuthentication(authn);
  return authn;
}

// Any state other than kAuthAuthenticated puts an empty credential in force with source kNone, so
// a logout stops the old key from being sent. The stamp is kept in every state, which lets
// followCredentialStore see that nothing changed since a failed resolution too.
void Server::applyAuthentication(const mcpAuthentication& authn) {
  {
    // The block ends before useCredential, which locks the same non-recursive mutex; still holding
    // it there would deadlock.
    std::lock_guard lock(servicesMu_);
    keyStamp_ = authn.Stamp;
    keySource_ = authn.State == kAuthAuthenticated ? authn.Source : auth::KeySource::kNone;
  }
  useCredential(authn.State == kAuthAuthenticated ? authn.credential() : api::Credential{});
}

void Server::followCredentialStore() {
  if (!authManager) return;
  const auth::KeyStamp now = auth::StampOf(*authManager);
  {
    std::lock_guard lock(servicesMu_);
    // Both conditions are needed to skip the work: an unchanged stamp with a rejected key still
    // resolves again, on each call until the connection in force is no longer rejected.
    if (now == keyStamp_ && services_->families().signIn.State() != api::SignInState::kRejected) {
      return;
    }
  }
  applyAuthentication(resolveMCPAuthentication(*authManager));
}

auth::KeySource Server::keySource() const {
  std::lock_guard lock(servicesMu_);
  return keySource_;
}

api::SignInState Server::checkKeyWithService(const base::Context& ctx, const api::Credential& key,
                                             std::optional<api::ValidateAPIKeyResponse>* identity) {
  std::shared_ptr<const ServiceConnection> checked = connectionFor(key);
  // identity is left untouched here, and kUnchecked does not count as a rejection for either
  // caller.
  if (!checked) return api::SignInState::kUnchecked;
  std::optional<api::ValidateAPIKeyResponse> known = checkedKey_->recent(key.key, devMode_);
  // Only a successful answer is stored. After a failed request known stays empty, so the next
  // check asks the service again.
  if (!known) {
    auto [bounded, cancel] = base::WithTimeout(ctx, std::chrono::seconds(10));
    auto answer = checked->families().account.ValidateAPIKey(bounded);
    cancel();
    if (answer.ok()) {
      checkedKey_->store(key.key, devMode_, *answer);
      known = std::move(*answer);
    }
  }
  if (identity) *identity = std::move(known);
  // Read from the connection rather than from the answer, so a rejection recorded by another call
  // counts even when a recent answer was reused.
  return checked->families().signIn.State();
}

// An empty result lets the call go on. A filled one carries the state, its message and, where one
// could be had, an authorization to sign in with.
std::optional<devAuthenticationFailure> Server::refreshDevAuthentication() {
  if (profile_ != kProfileDev) return std::nullopt;
  mcpAuthentication authn = resolveAndApplyDevAuthentication();
  if (authn.State == kAuthAuthenticated) return std::nullopt;
  std::optional<api::CreateCLIDeviceAuthorizationResponse> authorization;
  if (authn.State != kAuthCloudContextInvalid) {
    authorization = authorizationForGate(base::Background(), *authManager, *pendingAuth, devMode_);
  }
  // Members are initialised in the order written, so Message reads the authorization before the
  // next member moves it away.
  devAuthenticationFailure failure{
      .Code = authn.State,
      .Message = authenticationFailureMessage(authn, authorization ? &*authorization : nullptr),
      .Authorization = std::move(authorization),
  };
  return failure;
}

// Reports on the active key without putting it in force. The message starts as "required" and each
// early return leaves Authenticated unset; only the last path clears the one and sets the other.
AuthStatusOutput Server::handleAuthStatus(const base::Context& ctx) {
  AuthStatusOutput out;
  out.Message = authenticationFailureMessage(kAuthRequired, nullptr);
  const auth::ActiveKey active = auth::ResolveActiveKey(*authManager);
  if (!active.Status.ok()) {
    out.Message = active.Status.error().text();
    return out;
  }
  // This only replaces the message. Credentials may still have been resolved, so the checks below
  // go on.
  if (std::string blank = auth::BlankKeyVariableSentence(active); !blank.empty()) {
    out.Message = "Tamso authentication required: " + blank;
  }
  if (!active.Resolution.Credentials) return out;
  const auth::Credentials& creds = *active.Resolution.Credentials;
  api::SignInState standing = active.Standing;
  if (standing == api::SignInState::kNone) return out;
  if (standing == api::SignInState::kExpired) {
    out.SignIn = std::string(api::Text(standing));
    out.Message = authenticationFailureMessage(kAuthExpired, nullptr);
    return out;
  }
  out.Email = creds.Email;
  out.UserID = creds.UserID;
  out.OrgID = creds.OrgID;
  out.AuthMethod = creds.AuthMethod;
  // The active key is checked on its connection, whose standing the answers
  // of every call with that key report to.
  std::optional<api::ValidateAPIKeyResponse> identity;
  standing = checkKeyWithService(ctx, active.credential(), &identity);
  out.SignIn = std::string(api::Text(standing));
  if (standing == api::SignInState::kRejected) {
    out.Message = active.Source == auth::KeySource::kEnvironment
                      ? rejectedVariableKeyMessage()
                      : authenticationFailureMessage(kAuthRejected, nullptr);
    return out;
  }
  out.Message.clear();
  // Stored email and user id win and the service fills only blanks, but its organisation id
  // replaces the stored one: stored "a" and answered "b" gives "b". Without an answer the stored
  // values stand and the key still counts as authenticated.
  if (identity) {
    if (out.Email.empty()) out.Email = identity->email;
    if (out.UserID.empty()) out.UserID = identity->user_id;
    if (!identity->org_id.empty()) out.OrgID = identity->org_id;
    out.OrgName = identity->org_name;
  }
  out.Authenticated = true;
  return out;
}

}  // namespace tamso::mcp
