/*
 * Forwards the configuration calls of the commands to the API client and fills in the default
 * table of config steps. Each forwarding method hands its arguments on and returns the client's
 * result as it is, errors included. The service class only refers to a client; the class derived
 * from it stores that client, and the factory hands the pair out behind a shared pointer to the
 * const interface. The factory is itself an entry of the step table, next to the functions for
 * paths, project context, repository slug and token.
 */
#include "cmd/project_configuration_client.h"

#include "api/client.h"
#include "api/integrations.h"
#include "api/projects.h"
#include "auth/manager.h"
#include "cmd/config_steps.h"
#include "config/project_context.h"
#include "gitremote/gitremote.h"
#include "platform/fs/working_dir.h"

namespace tamso::cmd {

base::Result<api::ProjectConfigurationReadResponse>
serviceProjectConfigurationClient::ReadProjectConfiguration(
    const base::Context& ctx, std::string_view project_id,
    const api::ProjectConfigurationReadRequest& req) const {
  // Goes through a temporary ServiceClient wrapped around client_ for this one call, where the
  // other methods call client_ directly.
  return projectpublication::ServiceClient(client_).ReadProjectConfiguration(ctx, project_id, req);
}

base::Result<api::ProjectConfigurationReplaceResponse>
serviceProjectConfigurationClient::ReplaceProjectConfiguration(
    const base::Context& ctx, std::string_view project_id,
    const api::ProjectConfigurationReplaceRequest& req) const {
  return client_.ReplaceProjectConfiguration(ctx, project_id, req);
}

base::Result<api::ProjectCursorProofAuthorizationResponse>
serviceProjectConfigurationClient::AuthorizeProjectCursorProof(const base::Context& ctx,
                                                               std::string_view project_id) const {
  return client_.AuthorizeProjectCursorProof(ctx, project_id);
}

base::Result<api::ProjectCursorProofAuthorizationResponse>
serviceProjectConfigurationClient::GetProjectCursorProofAuthorization(
    const base::Context& ctx, std::string_view project_id) const {
  return client_.GetProjectCursorProofAuthorization(ctx, project_id);
}

base::Result<api::RepositoryProjectCatalogResponse>
serviceProjectConfigurationClient::ListRepositoryProjects(
    const base::Context& ctx, const api::RepositoryProjectCatalogQuery& query) const {
  // The query is taken apart and passed by position: namespace, provider, repository name.
  return client_.ListRepositoryProjects(ctx, query.namespace_, query.provider,
                                        query.repository_name);
}

base::Result<api::ProjectConfigurationValidateResponse>
serviceProjectConfigurationClient::ValidateProjectConfiguration(
    const base::Context& ctx, std::string_view project_id,
    const api::ProjectConfigurationValidateRequest& req) const {
  return client_.ValidateProjectConfiguration(ctx, project_id, req);
}

base::Result<api::GithubRepositoriesResponse>
serviceProjectConfigurationClient::GetGithubRepositories(const base::Context& ctx) const {
  return client_.GetGithubRepositories(ctx);
}

namespace {

// A base class instead of a member, because bases are initialised before members: listed first, it
// has built the client by the time the service base binds to it, and it is destroyed after that
// base.
struct clientHolder {
  api::Client client;
};

// Owns the service client that the base refers to.
class ownedProjectConfigurationClient : private clientHolder,
                                        public serviceProjectConfigurationClient {
 public:
  // The second initialiser must say clientHolder::client: a bare client would name the parameter,
  // which has been moved from and ends with the constructor.
  explicit ownedProjectConfigurationClient(api::Client client)
      : clientHolder{std::move(client)}, serviceProjectConfigurationClient(clientHolder::client) {}
};

}  // namespace

std::shared_ptr<const projectConfigurationClient> newServiceProjectConfigurationClient(
    const std::string& token, bool dev_mode) {
  return std::make_shared<ownedProjectConfigurationClient>(
      api::NewClientWithDevMode(token, dev_mode));
}

ConfigSteps defaultConfigSteps() {
  return ConfigSteps{
      .workingDirectory = platform::fs::Getwd,
      .findNestedProjectRoots = config::FindNestedProjectRoots,
      .resolveLocalConfigFileContext = config::ResolveConfigFileContext,
      .resolveProjectContext = config::ResolveProjectContext,
      .resolveProjectRepoSlug = gitremote::ResolveSlug,
      .readActiveConfigToken = []() -> base::Result<std::string> {
        // Runs when the step is called, not when the table is built, so each call makes a new
        // manager and asks it for the token active at that time.
        auth::Manager manager = TAMSO_TRY(auth::NewManager());
        return manager.GetActiveToken();
      },
      .newProjectConfigClient = newServiceProjectConfigurationClient,
  };
}

}  // namespace tamso::cmd
