// Records of the code-host integration and of hot-reload relay requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/declare.h"

namespace tamso::api {

struct GithubInstallURLResponse {
  std::string state_token;
  std::string install_url;
};
TAMSO_JSON_RECORD_DECLARE(GithubInstallURLResponse);

struct GithubOrgRepository {
  std::string owner;
  std::string repo;
  int64_t installation_id = 0;
};
TAMSO_JSON_RECORD_DECLARE(GithubOrgRepository);

struct GithubOrgInstallation {
  std::string id;
  int64_t installation_id = 0;
  std::string status;
  std::string created_at;
  std::string gh_installation_owner_id;
  std::string verified_at;
};
TAMSO_JSON_RECORD_DECLARE(GithubOrgInstallation);

struct GithubRepositoriesResponse {
  std::vector<GithubOrgRepository> repositories;
  std::optional<GithubOrgInstallation> installation;
  bool has_access = false;
};
TAMSO_JSON_RECORD_DECLARE(GithubRepositoriesResponse);

// A present answer with an installation and access.
bool IsConnected(const GithubRepositoriesResponse* resp);

struct HotReloadRelayCreateParams {
  std::string provider;
  std::string platform;
};
TAMSO_JSON_RECORD_DECLARE(HotReloadRelayCreateParams);

struct HotReloadRelayHeartbeatStatus {
  std::string relay_id;
  std::string expires_at;
  bool active = false;
};
TAMSO_JSON_RECORD_DECLARE(HotReloadRelayHeartbeatStatus);

}  // namespace tamso::api
