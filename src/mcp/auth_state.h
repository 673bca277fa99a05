// Whether the server holds a usable credential, what it tells an agent when
// it does not, and the device authorization a refused call offers so the
// user can approve the program in a browser.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "api/device_authorization.h"
#include "auth/active_key.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/json/declare.h"
#include "base/time.h"
#include "mcp/remediation.h"

namespace tamso::auth {
class Manager;
}

namespace tamso::mcp {

// The credential state ("authenticated", …) and where the server runs
// ("cloud" or "local").
using SetupAuthState = std::string;
using SetupEnvironment = std::string;

// SetupAuthState values.
inline constexpr char kAuthAuthenticated[] = "authenticated";
inline constexpr char kAuthRequired[] = "auth_required";
inline constexpr char kAuthCloudSecretRequired[] = "cloud_secret_required";
inline constexpr char kAuthExpired[] = "auth_expired";
inline constexpr char kAuthInvalid[] = "auth_invalid";
inline constexpr char kAuthCloudContextInvalid[] = "cloud_context_invalid";
// A credential the service answered 401 for.
inline constexpr char kAuthRejected[] = "auth_rejected";

struct SetupEnvironmentSignals {
  bool CloudContextPresent = false;  // found and read
  bool CloudContextInvalid = false;  // found, unreadable
  std::string APIKeyEnvironment;     // "absent", "present" or "unresolved"
  bool operator==(const SetupEnvironmentSignals&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(SetupEnvironmentSignals);

struct mcpAuthentication {
  SetupAuthState State;
  std::string Token;  // empty unless authenticated
  bool HeadlessCloud = false;
  SetupEnvironmentSignals Signals;
  // Why the sources could not be read: the file, what is wrong, what to do.
  std::optional<base::Error> LoadError;
  // Where Token came from, and the stamp of the files it was read from.
  auth::KeySource Source = auth::KeySource::kNone;
  auth::KeyStamp Stamp;
  // The home folder is unset or relative: there is no credential store.
  bool HomeUnusable = false;
  // Without a key: what to do about a TAMSO_API_KEY set but blank ("" when
  // it is not).
  std::string BlankKeyVariable;

  // Token with the origin of its source.
  api::Credential credential() const;
};

// The state of the manager's credential sources now (the manager's clock):
// the active key of auth::ResolveActiveKey.
mcpAuthentication resolveMCPAuthentication(const auth::Manager& manager);

// "cloud" when a cloud runtime context is present, else "local".
SetupEnvironment setupEnvironment(bool headless_cloud);

// The one sentence a refused call gives: the problem, then how to recover
// (with the approval address and code when an authorization is pending).
std::string authenticationFailureMessage(
    std::string_view state, const api::CreateCLIDeviceAuthorizationResponse* authorization);

// The sentence of a key from TAMSO_API_KEY that the service rejects: the
// variable's value is what to change.
std::string rejectedVariableKeyMessage();

// The remedy of a credential state; none for "authenticated".
std::optional<Remediation> authenticationRemediation(std::string_view state);
// The same for a resolution: a store without a usable home folder is mended
// by starting the server with HOME set, not by a login.
std::optional<Remediation> authenticationRemediation(const mcpAuthentication& authn);
// The sentence of a refused call: with a load error, what could not be read
// and what to do, else authenticationFailureMessage's.
std::string authenticationFailureMessage(
    const mcpAuthentication& authn, const api::CreateCLIDeviceAuthorizationResponse* authorization);

// Why a dev-profile call was refused.
struct devAuthenticationFailure {
  SetupAuthState Code;
  std::string Message;
  std::optional<api::CreateCLIDeviceAuthorizationResponse> Authorization;
};

// The device authorization offered to refused calls, reused until 60 seconds
// before it expires.
class pendingAuthorization {
 public:
  explicit pendingAuthorization(const base::Clock& clock = base::RealClock()) : clock_(clock) {}

  std::optional<api::CreateCLIDeviceAuthorizationResponse> current() const;
  void store(std::optional<api::CreateCLIDeviceAuthorizationResponse> authorization);

 private:
  const base::Clock& clock_;
  mutable std::mutex mu;
  std::optional<api::CreateCLIDeviceAuthorizationResponse> authorization;
  base::Time expiresAt;
};

}  // namespace tamso::mcp
