/*
 * Gives the records of setup_status and auth_status their JSON field names, with descriptions that
 * tell a caller which values to expect. The value lists are plain text, so they must be kept in
 * step by hand with the code that sets the fields.
 */
#include "mcp/status_records.h"

#include "base/json/record.h"

namespace tamso::mcp {

// Empty because the tool takes no arguments; auth_status below is the same.
TAMSO_JSON_RECORD_FIELDS(SetupStatusInput) {}

TAMSO_JSON_RECORD_FIELDS(SetupStatusOutput) {
  // The two project states named here are the ones projectStateHasConfig accepts.
  field("ready", &Self::Ready, "True when authenticated and the project is initialized or nested");
  field("auth_state", &Self::AuthState,
        "authenticated, auth_required, cloud_secret_required, auth_expired, auth_invalid, "
        "auth_rejected or cloud_context_invalid");
  // These are the seven SetupProjectState values of mcp/setup_state.h; a state added there has to
  // be added to this text.
  field("project_state", &Self::ProjectState,
        "initialized, nested, ambiguous, outside_git, not_initialized, legacy_config or invalid");
  field("environment", &Self::Environment, "cloud or local");
  field("signals", &Self::Signals, "What the credential sources showed");
  field("project_directory", &Self::ProjectDirectory, kOmitEmpty,
        "The directory that holds .tamso");
  field("remediation", &Self::Remediation, kOptional, "The one action that fixes the setup");
  field("key_source", &Self::KeySource, kOmitEmpty,
        "Where the key in force came from: environment (TAMSO_API_KEY), local_override (a "
        "login that overrides TAMSO_API_KEY), cloud_context or stored_login");
  field("auth_error", &Self::AuthError, kOmitEmpty,
        "What of the credential sources could not be read, and what to do");
}

TAMSO_JSON_RECORD_FIELDS(AuthStatusInput) {}

TAMSO_JSON_RECORD_FIELDS(AuthStatusOutput) {
  field("authenticated", &Self::Authenticated,
        "Whether usable credentials were found that the service has not rejected");
  // "unchecked" keeps a service that gave no answer apart from one that rejected the credentials.
  field("sign_in", &Self::SignIn,
        "none, unchecked (the service did not answer), accepted, rejected (by the service) or "
        "expired");
  field("message", &Self::Message, kOmitEmpty,
        "What is wrong with the credentials and how to sign in again");
  field("email", &Self::Email, kOmitEmpty, "The account's e-mail");
  field("user_id", &Self::UserID, kOmitEmpty, "The account's user ID");
  field("org_id", &Self::OrgID, kOmitEmpty, "The organization ID");
  field("org_name", &Self::OrgName, kOmitEmpty, "The organization name");
  field("auth_method", &Self::AuthMethod, kOmitEmpty, "How the credential was obtained");
}

}  // namespace tamso::mcp
