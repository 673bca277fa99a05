/*
 * Implements the configuration client by handing each operation to the service's projects or
 * integrations family. The forwarding class holds only references, so a derived class in this file
 * adds ownership of the families behind them. The factory builds that owning form from a token and
 * mode and returns it as the plain interface. The default steps pass the factory on, so commands
 * can obtain a client without naming the concrete class.
 */
#include "cmd/project_config/project_configuration_client.h"

#include "api/families.h"
#include "api/integrations.h"
#include "api/integrations_service.h"
#include "api/projects.h"
#include "api/projects_service.h"
#include "auth/manager.h"
#include "cmd/kit/config_steps.h"
#include "cmd/kit/service_families.h"
#include "config/project_context.h"
#include "gitremote/gitremote.h"
#include "platform/fs/working_dir.h"

namespace tamso::cmd {

base::Result<api::ProjectConfigurationReadResponse>
serviceProjectConfigurationClient::ReadProjectConfiguration(
    const base::Context& ctx, std::string_view project_id,
    const api::ProjectConfigurationReadRequest& req) const {
  // Reads through the publication's own client, as readRemoteProjectConfiguration does, so both
  // give the same answer for the same request.
  return projectpublication::ServiceClient(projects_).ReadProjectConfiguration(ctx, project_id,
                                                                               req);
}

base::Result<api::ProjectConfigurationReplaceResponse>
serviceProjectConfigurationClient::ReplaceProjectConfiguration(
    const base::Context& ctx, std::string_view project_id,
    const api::ProjectConfigurationReplaceRequest& req) const {
  // Goes straight to the projects family, so the request is sent as the caller built it.
  return projects_.ReplaceProjectConfiguration(ctx, project_id, req);
}

base::Result<api::ProjectCursorProofAuthorizationResponse>
serviceProjectConfigurationClient::AuthorizeProjectCursorProof(const base::Context& ctx,
                                                               std::string_view project_id) const {
  return projects_.AuthorizeProjectCursorProof(ctx, project_id);
}

base::Result<api::ProjectCursorProofAuthorizationResponse>
serviceProjectConfigurationClient::GetProjectCursorProofAuthorization(
    const base::Context& ctx, std::string_view project_id) const {
  return projects_.GetProjectCursorProofAuthorization(ctx, project_id);
}

base::Result<api::RepositoryProjectCatalogResponse>
serviceProjectConfigurationClient::ListRepositoryProjects(
    const base::Context& ctx, const api::RepositoryProjectCatalogQuery& query) const {
  // The query is taken apart into separate arguments whose order matters: namespace, provider,
  // then repository name.
  return projects_.ListRepositoryProjects(ctx, query.namespace_, query.provider,
                                          query.repository_name);
}

base::Result<api::ProjectConfigurationValidateResponse>
serviceProjectConfigurationClient::ValidateProjectConfiguration(
    const base::Context& ctx, std::string_view project_id,
    const api::ProjectConfigurationValidateRequest& req) const {
  return projects_.ValidateProjectConfiguration(ctx, project_id, req);
}

base::Result<api::GithubRepositoriesResponse>
serviceProjectConfigurationClient::GetGithubRepositories(const base::Context& ctx) const {
  // The one operation here that uses the integrations family.
  return integrations_.GetGithubRepositories(ctx);
}

namespace {

// A base class and not a member, because bases are constructed before members and in the order
// listed. Standing first, it holds the families before the next base binds references into them,
// and releases them after that base is destroyed.
struct familiesHolder {
  std::shared_ptr<const api::Families> families;
};

// Owns the families that the base refers to.
class ownedProjectConfigurationClient : private familiesHolder,
                                        public serviceProjectConfigurationClient {
 public:
  // The parameter is moved away in the first initialiser and is empty afterwards, so the second
  // must read through familiesHolder::families; the bare name would mean the emptied parameter.
  // The families must not be null, since they are dereferenced here.
  explicit ownedProjectConfigurationClient(std::shared_ptr<const api::Families> families)
      : familiesHolder{std::move(families)},
        serviceProjectConfigurationClient(familiesHolder::families->projects,
                                          familiesHolder::families->integrations) {}
};

}  // namespace

std::shared_ptr<const projectConfigurationClient> newServiceProjectConfigurationClient(
    const std::string& token, bool dev_mode) {
  // The shared pointer remembers the concrete type, so dropping the last copy destroys the owning
  // object and with it its hold on the families.
  return std::make_shared<ownedProjectConfigurationClient>(newClientFamilies(token, dev_mode));
}

ConfigSteps defaultConfigSteps() {
  return ConfigSteps{
      .workingDirectory = platform::fs::Getwd,
      .findNestedProjectRoots = config::FindNestedProjectRoots,
      .resolveLocalConfigFileContext = config::ResolveConfigFileContext,
      .resolveProjectContext = config::ResolveProjectContext,
      .resolveProjectRepoSlug = gitremote::ResolveSlug,
      .readActiveConfigToken = []() -> base::Result<std::string> {
        // A manager that cannot be created ends the step with its error, before any token is asked
        // for.
        auth::Manager manager = TAMSO_TRY(auth::NewManager());
        return manager.GetActiveToken();
      },
      .newProjectConfigClient = newServiceProjectConfigurationClient,
  };
}

}  // namespace tamso::cmd
