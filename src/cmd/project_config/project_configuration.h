// The project configuration bound to its GitHub repository, as the `config`,
// `github` and `init` commands share it: the local project, its locator and
// the service form of its configuration, and its publication.
#pragma once

#include <memory>
#include <string>

#include "api/credential.h"
#include "api/projects.h"
#include "base/error.h"
#include "base/json/codec.h"
#include "base/json/writer.h"
#include "cmd/config_service_errors/config_service_errors.h"

namespace tamso::api {
struct Families;
}  // namespace tamso::api
namespace tamso::cli {
class Command;
}
namespace tamso::config {
struct AuthoredConfig;
struct ProjectContext;
}  // namespace tamso::config

namespace tamso::cmd {

struct ConfigSteps;

// A local project bound to its repository.
struct resolvedProjectConfiguration {
  std::shared_ptr<const config::ProjectContext> local;
  api::ProjectConfigurationRepositoryLocator locator;
  api::AuthoredTamsoConfig authored;
};

base::Result<config::ProjectContext> resolveLocalProjectConfiguration(const ConfigSteps& steps);
base::Result<resolvedProjectConfiguration> connectProjectConfiguration(
    const config::ProjectContext& local, const std::string& namespace_,
    const std::string& repository_name);
base::Error actionableGithubOriginError(const std::string& worktree_root);
// The service form back in the authored form, checked against the contract
// (its ConfigError is returned unchanged).
base::Result<config::AuthoredConfig> authoredConfigFromAPI(const api::AuthoredTamsoConfig& remote);

// The HTTPS clone address with the owner and repository placeholders.
std::string githubRemotePlaceholderURL();

// The service's families of the command for the token, in the root's dev
// mode (Services::serviceFamiliesFor).
std::shared_ptr<const api::Families> projectConfigurationFamiliesForCommand(
    const cli::Command& cmd, const api::Credential& token);

// Writes one compact JSON line to the command's standard output.
base::Status writeProjectConfigurationJSONLine(cli::Command& cmd, const std::string& line);
template <class T>
base::Status printProjectConfigurationJSON(cli::Command& cmd, const T& value) {
  std::string line = TAMSO_TRY(base::json::Encode(value, base::json::kCompactLine));
  return writeProjectConfigurationJSONLine(cmd, line);
}

base::Result<resolvedProjectConfiguration> resolveConnectedProjectConfiguration(
    const ConfigSteps& steps, const config::ProjectContext& local);
base::Result<resolvedProjectConfiguration> resolveProjectConfiguration(const ConfigSteps& steps);
// The active token; prints the sign-in hint when nobody is signed in.
base::Result<api::Credential> requireProjectConfigurationToken(const cli::Command& cmd);
base::Status publishResolvedProjectConfiguration(cli::Command& cmd,
                                                 const projectConfigurationFamilies& families,
                                                 const resolvedProjectConfiguration& resolved,
                                                 bool force);

// The service's copy for the resolved project, as answered.
base::Result<api::ProjectConfigurationReadResponse> readRemoteProjectConfiguration(
    const cli::Command& cmd, const projectConfigurationFamilies& families,
    const resolvedProjectConfiguration& resolved);

}  // namespace tamso::cmd
