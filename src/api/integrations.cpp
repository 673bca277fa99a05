#include "api/integrations.h"

#include "base/json/record.h"

namespace tamso::api {

TAMSO_JSON_RECORD_FIELDS(GithubInstallURLResponse) {
  field("state_token", &Self::state_token);
  field("install_url", &Self::install_url);
}

TAMSO_JSON_RECORD_FIELDS(GithubOrgRepository) {
  field("owner", &Self::owner);
  field("repo", &Self::repo);
  field("installation_id", &Self::installation_id);
}

TAMSO_JSON_RECORD_FIELDS(GithubOrgInstallation) {
  field("id", &Self::id);
  field("installation_id", &Self::installation_id);
  field("status", &Self::status);
  field("created_at", &Self::created_at);
  field("gh_installation_owner_id", &Self::gh_installation_owner_id, kOmitEmpty);
  field("verified_at", &Self::verified_at, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(GithubRepositoriesResponse) {
  field("repositories", &Self::repositories);
  field("installation", &Self::installation, kNullable);
  field("has_access", &Self::has_access);
}

TAMSO_JSON_RECORD_FIELDS(HotReloadRelayCreateParams) {
  field("provider", &Self::provider, kOmitEmpty);
  field("platform", &Self::platform, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(HotReloadRelayHeartbeatStatus) {
  field("relay_id", &Self::relay_id);
  field("expires_at", &Self::expires_at);
  field("active", &Self::active);
}

bool IsConnected(const GithubRepositoriesResponse* resp) {
  return resp && resp->installation && resp->has_access;
}

}  // namespace tamso::api
