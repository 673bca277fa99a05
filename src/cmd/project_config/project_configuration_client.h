// The service operations of the repository-bound configuration commands, as
// one interface, and its form over the service client.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "projectpublication/projectpublication.h"

namespace tamso::api {
// Declarations are enough here because these types appear only as references and return types.
// Code that calls the methods needs the full definitions from the api headers.
class IntegrationsService;
class ProjectsService;
struct GithubRepositoriesResponse;
struct ProjectCursorProofAuthorizationResponse;
struct ProjectConfigurationValidateRequest;
struct ProjectConfigurationValidateResponse;
struct RepositoryProjectCatalogQuery;
struct RepositoryProjectCatalogResponse;
}  // namespace tamso::api

namespace tamso::cmd {

// Extends the publication's client, so one object serves both publishing and the other
// configuration commands. Reading and replacing a configuration are inherited from there and
// therefore not declared here. The methods added here are const, so they can be called through the
// shared pointer to const that the factory returns.
class projectConfigurationClient : public projectpublication::Client {
 public:
  virtual base::Result<api::ProjectCursorProofAuthorizationResponse> AuthorizeProjectCursorProof(
      const base::Context& ctx, std::string_view project_id) const = 0;
  virtual base::Result<api::ProjectCursorProofAuthorizationResponse>
  GetProjectCursorProofAuthorization(const base::Context& ctx,
                                     std::string_view project_id) const = 0;
  // Asks by repository and not by project id, so it can be used before a project is known.
  virtual base::Result<api::RepositoryProjectCatalogResponse> ListRepositoryProjects(
      const base::Context& ctx, const api::RepositoryProjectCatalogQuery& query) const = 0;
  virtual base::Result<api::ProjectConfigurationValidateResponse> ValidateProjectConfiguration(
      const base::Context& ctx, std::string_view project_id,
      const api::ProjectConfigurationValidateRequest& req) const = 0;
};

// What a client may also offer: the GitHub App's repositories.
class githubRepositoryStatusReader {
 public:
  // Virtual so that an object can be destroyed through this interface, which shares no base with
  // projectConfigurationClient.
  virtual ~githubRepositoryStatusReader() = default;
  // Not part of projectConfigurationClient: code that holds that type needs a dynamic cast to get
  // here, and must expect it to fail for a client that lacks this interface.
  virtual base::Result<api::GithubRepositoriesResponse> GetGithubRepositories(
      const base::Context& ctx) const = 0;
};

// Both over the service's projects and integrations families, which it keeps
// by reference.
class serviceProjectConfigurationClient : public projectConfigurationClient,
                                          public githubRepositoryStatusReader {
 public:
  // Takes no ownership: both services must outlive the client. Where nobody else keeps them alive,
  // use newServiceProjectConfigurationClient, whose result holds them itself.
  serviceProjectConfigurationClient(const api::ProjectsService& projects,
                                    const api::IntegrationsService& integrations)
      : projects_(projects), integrations_(integrations) {}

  // This and ReplaceProjectConfiguration fulfil the publication's interface; the overrides after
  // them fulfil the two interfaces above.
  base::Result<api::ProjectConfigurationReadResponse> ReadProjectConfiguration(
      const base::Context& ctx, std::string_view project_id,
      const api::ProjectConfigurationReadRequest& req) const override;
  base::Result<api::ProjectConfigurationReplaceResponse> ReplaceProjectConfiguration(
      const base::Context& ctx, std::string_view project_id,
      const api::ProjectConfigurationReplaceRequest& req) const override;
  base::Result<api::ProjectCursorProofAuthorizationResponse> AuthorizeProjectCursorProof(
      const base::Context& ctx, std::string_view project_id) const override;
  base::Result<api::ProjectCursorProofAuthorizationResponse> GetProjectCursorProofAuthorization(
      const base::Context& ctx, std::string_view project_id) const override;
  base::Result<api::RepositoryProjectCatalogResponse> ListRepositoryProjects(
      const base::Context& ctx, const api::RepositoryProjectCatalogQuery& query) const override;
  base::Result<api::ProjectConfigurationValidateResponse> ValidateProjectConfiguration(
      const base::Context& ctx, std::string_view project_id,
      const api::ProjectConfigurationValidateRequest& req) const override;
  // Comes from the second base, so it is reachable from this class but not through a
  // projectConfigurationClient pointer.
  base::Result<api::GithubRepositoriesResponse> GetGithubRepositories(
      const base::Context& ctx) const override;

 private:
  // References cannot be rebound, so a client stays with its services for life and cannot be
  // assigned. A copy would refer to the same two services.
  const api::ProjectsService& projects_;
  const api::IntegrationsService& integrations_;
};

// The production client of the commands: the families of the service
// client for the token in that mode, owned by the result.
std::shared_ptr<const projectConfigurationClient> newServiceProjectConfigurationClient(
    const std::string& token, bool dev_mode);

}  // namespace tamso::cmd
