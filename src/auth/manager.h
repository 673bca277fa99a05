// The per-user credential store in ~/.tamso. It keeps nothing in memory:
// every operation reads the state files again, so separate processes see each
// other's latest writes.
//
//   auto manager = TAMSO_TRY(auth::NewManager());
//   std::string token = TAMSO_TRY(manager.GetActiveToken());  // "" when signed out
//
// Precedence of resolution: when TAMSO_API_KEY is present, a stored login
// marked as local override that still has valid authentication, else the
// variable; otherwise a cloud runtime context that carries a key, else the
// stored login.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/credentials.h"
#include "base/clock.h"
#include "base/error.h"

namespace tamso::auth {

// Looks up an environment variable: its value when set (even when empty),
// nothing when unset.
using LookupEnv = std::function<std::optional<std::string>(const std::string& name)>;
// The process environment.
LookupEnv ProcessEnv();

// ResolveCredentials' answer: the resolution's flags are filled also when it
// fails.
struct ResolvedCredentials {
  CredentialResolution resolution;
  base::Status status;
};

class Manager {
 public:
  // A store in configDir. Times come from clock (the real clock when null),
  // TAMSO_API_KEY from lookupEnv (the process environment when empty).
  explicit Manager(std::string configDir, LookupEnv lookupEnv = {},
                   const base::Clock* clock = nullptr);

  const std::string& configDir() const { return configDir_; }
  std::string credentialsPath() const;
  std::string cloudRuntimeContextPath() const;
  std::string clientIdentityPath() const;

  // The time of the store's clock.
  base::Time Now() const;

  // Chooses the active credentials. The key to send is ResolveActiveKey's
  // (auth/active_key.h).
  ResolvedCredentials ResolveCredentials() const;
  // TAMSO_API_KEY, trimmed, when it counts (a non-blank value other than the
  // unexpanded placeholder); none otherwise.
  std::optional<std::string> EnvironmentAPIKey() const;

  // The chosen credentials alone (none when signed out).
  base::Result<std::optional<Credentials>> GetCredentials() const;
  // The bearer token for service calls: an unexpired access token, else the
  // API key; "" when there are no credentials.
  base::Result<std::string> GetActiveToken() const;

  // credentials.json alone; none when the file is absent.
  base::Result<std::optional<Credentials>> GetFileCredentials() const;
  // cloud-runtime.json; none when the file is absent.
  base::Result<std::optional<cloudRuntimeContext>> getCloudRuntimeContext() const;

  // Replaces credentials.json with the whole record.
  base::Status SaveCredentials(const Credentials& creds) const;
  // The user logins: each replaces the stored login and then deletes the
  // cloud runtime context so that the login takes effect.
  base::Status SaveAPIKeyCredentials(std::string apiKey, std::string email, std::string orgID,
                                     std::string userID) const;
  // Stores the token as access token. Its expiry comes from the token's exp
  // claim, else it is now plus fallbackLifetime.
  base::Status SaveBrowserCredentials(const BrowserAuthResult& result,
                                      base::Duration fallbackLifetime) const;
  base::Status SaveBrowserAPIKeyCredentials(const BrowserAuthResult& result,
                                            std::string apiKeyID) const;
  // Marks the stored login as winning over TAMSO_API_KEY.
  base::Status SetLocalAuthOverride() const;

  // Replaces cloud-runtime.json (schema 1).
  base::Status SaveCloudRuntimeContext(std::string apiKey, bool apiKeyConfigured) const;

  // Deletions; an absent file is success.
  base::Status ClearCredentials() const;
  base::Status ClearCloudRuntimeContext() const;
  // The cloud runtime context, then the stored login. The client identity
  // stays.
  base::Status ClearAuthenticationState() const;

  // The stable client instance ID (32 lower-case hex digits), created on
  // first use; an unreadable identity file is replaced.
  base::Result<std::string> GetOrCreateClientInstanceID() const;

 private:
  friend base::Result<Manager> NewManager(LookupEnv lookupEnv, const base::Clock* clock);

  base::Status saveUserCredentialsAndClearCloudContext(const Credentials& creds) const;
  // Ok, or why the store has no folder (HOME unusable).
  base::Status storeStatus() const;

  std::string configDir_;
  std::string homeError_;
  LookupEnv lookupEnv_;
  const base::Clock* clock_;
};

// The store in $HOME/.tamso; touches no file. When HOME is unset, empty or not
// an absolute path the store has no folder: TAMSO_API_KEY still counts, and
// each read or write of a state file fails with an error naming HOME.
base::Result<Manager> NewManager(LookupEnv lookupEnv = {}, const base::Clock* clock = nullptr);

// The machine's host name, normalised; "Tamso CLI" when it cannot be read.
std::string CurrentDeviceLabel();

}  // namespace tamso::auth
