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

api::Credential mcpAuthentication::credential() const {
  return {.key = Token, .origin = auth::OriginOf(Source)};
}

mcpAuthentication resolveMCPAuthentication(const auth::Manager& manager) {
  auth::ActiveKey active = auth::ResolveActiveKey(manager);
  const auth::CredentialResolution& r = active.Resolution;
  mcpAuthentication out;
  out.HeadlessCloud = r.HeadlessCloud;
  out.Signals = {
      .CloudContextPresent = r.HeadlessCloud && !r.CloudContextInvalid,
      .CloudContextInvalid = r.CloudContextInvalid,
      .APIKeyEnvironment = std::string(auth::Text(r.APIKeyEnvironment)),
  };
  out.Source = active.Source;
  out.Stamp = active.Stamp;
  out.HomeUnusable = manager.configDir().empty();
  out.BlankKeyVariable = auth::BlankKeyVariableSentence(active);
  if (!active.Status.ok()) {
    out.State = r.CloudContextInvalid ? kAuthCloudContextInvalid : kAuthInvalid;
    out.LoadError = active.Status.error();
    return out;
  }
  out.State = r.HeadlessCloud ? kAuthCloudSecretRequired : kAuthRequired;
  if (!active.Key.empty()) {
    out.State = kAuthAuthenticated;
    out.Token = std::move(active.Key);
  } else if (active.Standing == api::SignInState::kExpired) {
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

std::string rejectedVariableKeyMessage() {
  return "The service rejected the key in TAMSO_API_KEY; set it to a valid API key, or unset it "
         "to use a stored sign-in";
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
                       .EnvName = auth::kAPIKeyVariable,
                       .RestartRequired = false};
  }
  if (state == kAuthCloudContextInvalid) {
    return Remediation{.ActionKind = kActionRestartSession, .RestartRequired = true};
  }
  return std::nullopt;
}

std::optional<Remediation> authenticationRemediation(const mcpAuthentication& authn) {
  if (authn.State == kAuthInvalid && authn.HomeUnusable) {
    return Remediation{
        .ActionKind = kActionRestartSession, .EnvName = "HOME", .RestartRequired = true};
  }
  // The variable's value is what to change, and the server reads it when it
  // starts: a key from it that the service rejects, or a blank one.
  if ((authn.State == kAuthRejected && authn.Source == auth::KeySource::kEnvironment) ||
      (authn.State == kAuthRequired && !authn.BlankKeyVariable.empty())) {
    return Remediation{.ActionKind = kActionRestartSession,
                       .EnvName = auth::kAPIKeyVariable,
                       .RestartRequired = true};
  }
  return authenticationRemediation(authn.State);
}

std::string authenticationFailureMessage(
    const mcpAuthentication& authn,
    const api::CreateCLIDeviceAuthorizationResponse* authorization) {
  if (!authn.LoadError) {
    if (authn.State == kAuthRequired && !authn.BlankKeyVariable.empty()) {
      return "Tamso authentication required: " + authn.BlankKeyVariable;
    }
    if (authn.State == kAuthRejected && authn.Source == auth::KeySource::kEnvironment) {
      return rejectedVariableKeyMessage();
    }
    return authenticationFailureMessage(authn.State, authorization);
  }
  std::string problem = authn.State == kAuthCloudContextInvalid
                            ? "Tamso Cloud authentication context is invalid"
                            : "Tamso authentication state is invalid";
  std::string out = problem + ": " + authn.LoadError->text();
  if (authorization) {
    out += "; or approve at " + authorization->VerificationUriComplete + " (code " +
           authorization->UserCode + ")";
  }
  return out;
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
