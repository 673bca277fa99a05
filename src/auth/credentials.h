// The records of the per-user credential store: the stored login, the cloud
// runtime context, the client identity, the outcome of credential resolution
// and the result of a login.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/sign_in.h"
#include "base/json/declare.h"
#include "base/time.h"

namespace tamso::auth {

// How a credential was obtained (`Credentials::AuthMethod`).
inline constexpr std::string_view kAuthMethodEnv = "env";
inline constexpr std::string_view kAuthMethodAPIKey = "api_key";
inline constexpr std::string_view kAuthMethodBrowser = "browser";
inline constexpr std::string_view kAuthMethodBrowserAPIKey = "browser_api_key";

// True exactly for "browser" and "browser_api_key": the key of such a login
// is revoked at the service on logout.
bool IsInteractiveLoginAuthMethod(std::string_view method);
// True exactly for "env", "api_key" and "browser_api_key": such credentials
// never expire.
bool IsPersistentAPIKeyAuthMethod(std::string_view method);

// An access token counts as expired this long before its stored expiry.
inline constexpr base::Duration kExpiryMargin = std::chrono::seconds(60);

// The stored login (credentials.json), also the in-memory result of
// resolution. Every key is left out of the file when empty.
struct Credentials {
  std::string APIKey;
  std::string AccessToken;
  std::string RefreshToken;
  std::optional<base::Time> ExpiresAt;
  std::string Email;
  std::string OrgID;
  std::string UserID;
  std::string AuthMethod;
  std::string APIKeyID;
  bool LocalAuthOverride = false;

  // An expiry is set and now plus 60 seconds is after it.
  bool IsExpired(base::Time now = base::Time::Now()) const;
  // An unexpired access token or any API key is present.
  bool HasValidAuth(base::Time now = base::Time::Now()) const;
  // The e-mail, else the user ID, else "Unknown".
  std::string GetDisplayName() const;

  bool operator==(const Credentials&) const = default;
};

TAMSO_JSON_RECORD_DECLARE(Credentials);

// Where credentials stand before the service has answered for them: none
// without any, expired for an access token past its expiry and no API key,
// unchecked for usable ones.
api::SignInState StandingOf(const std::optional<Credentials>& creds,
                            base::Time now = base::Time::Now());

// The credential that an agent in a hosted cloud workspace bridged from its
// shell into cloud-runtime.json.
struct cloudRuntimeContext {
  int SchemaVersion = 0;  // 1 when written; any other value is invalid
  bool APIKeyConfigured = false;
  std::string APIKey;

  bool operator==(const cloudRuntimeContext&) const = default;
};

TAMSO_JSON_RECORD_DECLARE(cloudRuntimeContext);

inline constexpr int kCloudRuntimeContextSchema = 1;

// The stable identity of this installation (client-identity.json).
struct clientIdentity {
  std::string ClientInstanceID;
};

TAMSO_JSON_RECORD_DECLARE(clientIdentity);

// The state of TAMSO_API_KEY.
enum class APIKeyEnvironmentState { kPresent, kAbsent, kUnresolved };
// "present", "absent" or "unresolved".
std::string_view Text(APIKeyEnvironmentState state);

// The environment variable that hands the program a key.
inline constexpr char kAPIKeyVariable[] = "TAMSO_API_KEY";

// True exactly for "${env:TAMSO_API_KEY}", a host's placeholder that was
// never expanded.
bool IsUnresolvedAPIKeyEnvironmentValue(std::string_view value);

// Where the chosen credentials came from, by the precedence rule.
enum class KeySource : uint8_t {
  kNone,
  // TAMSO_API_KEY (a non-blank value other than the unexpanded placeholder).
  kEnvironment,
  // The stored login marked as local override, in place of TAMSO_API_KEY.
  kLocalOverride,
  // The cloud runtime context's key.
  kCloudContext,
  // The stored login.
  kStoredLogin,
};

// "none", "environment", "local_override", "cloud_context" or "stored_login".
std::string_view Text(KeySource source);
// The source for people: "TAMSO_API_KEY", "the stored login", ...
std::string_view Describe(KeySource source);

// The outcome of credential resolution.
struct CredentialResolution {
  // The chosen credentials, or none.
  std::optional<::tamso::auth::Credentials> Credentials;
  // A cloud runtime context file exists, readable or not.
  bool HeadlessCloud = false;
  // A cloud runtime context file exists but cannot be read or parsed, or has
  // an unsupported schema.
  bool CloudContextInvalid = false;
  APIKeyEnvironmentState APIKeyEnvironment = APIKeyEnvironmentState::kAbsent;
  // TAMSO_API_KEY is set to nothing but blanks (which counts as absent).
  bool APIKeyEnvironmentBlank = false;
  // Where Credentials came from; kNone without them.
  KeySource Source = KeySource::kNone;
};

// The result of both logins. A result with a non-empty Error failed and is
// never saved.
struct BrowserAuthResult {
  std::string Token;  // the access token, or the issued API key
  std::string Email;
  std::string OrgID;
  std::string UserID;
  std::string APIKeyID;
  std::string AuthMethod;
  std::string Error;

  bool operator==(const BrowserAuthResult&) const = default;
};

}  // namespace tamso::auth
