#include "mcp/auth_state.h"

#include <chrono>

#include "auth/manager.h"
#include "base/json/record.h"
#include "base/text.h"

namespace tamso::mcp {

TAMSO_JSON_RECORD_FIELDS(SetupEnvironmentSignals) {
  field("cloud_context_present", &Self::CloudContextPresent,
        "A cloud runtime context was found and read");
  field("cloud_context_invalid", &Self::CloudContextInvalid,
        "A cloud runtime context was found but could not be read");
  field("api_key_environment", &Self::APIKeyEnvironment,
        "How TAMSO_API_KEY looks: absent, present, or unresolved");
}

mcpAuthentication resolveMCPAuthentication(const auth::Manager& manager, base::Time now) {
  auth::ResolvedCredentials resolved = manager.ResolveCredentials();
  const auth::CredentialResolution& r = resolved.resolution;
  mcpAuthentication out;
  out.HeadlessCloud = r.HeadlessCloud;
  out.Signals = {
      .CloudContextPresent = r.HeadlessCloud && !r.CloudContextInvalid,
      .CloudContextInvalid = r.CloudContextInvalid,
      .APIKeyEnvironment = std::string(auth::Text(r.APIKeyEnvironment)),
  };
  if (!resolved.status.ok()) {
    out.State = r.CloudContextInvalid ? kAuthCloudContextInvalid : kAuthInvalid;
    out.LoadError = resolved.status.error();
    return out;
  }
  out.State = r.HeadlessCloud ? kAuthCloudSecretRequired : kAuthRequired;
  if (!r.Credentials) return out;
  std::string access(base::text::TrimSpace(r.Credentials->AccessToken));
  std::string key(base::text::TrimSpace(r.Credentials->APIKey));
  bool expired = r.Credentials->IsExpired(now);
  if (!access.empty() && !expired) {
    out.State = kAuthAuthenticated;
    out.Token = access;
  } else if (!key.empty()) {
    out.State = kAuthAuthenticated;
    out.Token = key;
  } else if (!access.empty() && expired) {
    out.State = kAuthExpired;
  }
  return out;
}

SetupEnvironment setupEnvironment(bool headless_cloud) {
  return headless_cloud ? "cloud" : "local";
}

std::string authenticationFailureMessage(
    std::string_view state, const api::CreateCLIDeviceAuthorizationResponse* authorization) {
  if (state == kAuthCloudContextInvalid) {
    return "Tamso Cloud authentication context is invalid; start a fresh session";
  }
  std::string problem = "Tamso authentication required";
  if (state == kAuthExpired) problem = "Tamso authentication expired";
  if (state == kAuthInvalid) problem = "Tamso authentication state is invalid";
  if (state == kAuthRejected) problem = "The service rejected the Tamso credentials";
  constexpr std::string_view kPersist =
      "or 'tamso auth persist-cloud-env' when TAMSO_API_KEY is set for this agent";
  std::string recovery;
  if (authorization) {
    recovery = "approve at " + authorization->VerificationUriComplete + " (code " +
               authorization->UserCode +
               "), run 'tamso auth login' to do the same from a terminal, " + std::string(kPersist);
  } else {
    recovery = "run 'tamso auth login', " + std::string(kPersist);
  }
  return problem + "; " + recovery;
}

std::optional<Remediation> authenticationRemediation(std::string_view state) {
  if (state == kAuthRequired || state == kAuthExpired || state == kAuthInvalid ||
      state == kAuthRejected) {
    auto login = tamsoRemediationCommand({"auth", "login"});
    return Remediation{.ActionKind = kActionCommand, .Command = login.Line()};
  }
  if (state == kAuthCloudSecretRequired) {
    auto persist = tamsoRemediationCommand({"auth", "persist-cloud-env"});
    return Remediation{.ActionKind = kActionCommand,
                       .Command = persist.Line(),
                       .EnvName = "TAMSO_API_KEY",
                       .RestartRequired = false};
  }
  if (state == kAuthCloudContextInvalid) {
    return Remediation{.ActionKind = kActionRestartSession, .RestartRequired = true};
  }
  return std::nullopt;
}

std::optional<api::CreateCLIDeviceAuthorizationResponse> pendingAuthorization::current() const {
  std::lock_guard lock(mu);
  if (!authorization) return std::nullopt;
  // Usable only while more than 60 seconds remain.
  if (clock_.Now().Add(std::chrono::seconds(60)) >= expiresAt) return std::nullopt;
  return authorization;
}

void pendingAuthorization::store(std::optional<api::CreateCLIDeviceAuthorizationResponse> created) {
  std::lock_guard lock(mu);
  base::Time now = clock_.Now();
  expiresAt = created ? now.Add(std::chrono::seconds(created->ExpiresIn)) : now;
  authorization = std::move(created);
}

}  // namespace tamso::mcp
