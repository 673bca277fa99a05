// Projects: their configuration in a repository and their proofs.
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <string>
#include <string_view>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class ProjectsService {
 public:
  virtual ~ProjectsService() = default;

  virtual base::Result<RepositoryProjectCatalogResponse> ListRepositoryProjects(
      const base::Context& ctx, std::string_view namespace_, std::string_view provider,
      std::string_view repository_name) const = 0;
  virtual base::Result<ProjectConfigurationReadResponse> ReadProjectConfiguration(
      const base::Context& ctx, std::string_view project_id, std::string_view namespace_,
      std::string_view provider, std::string_view repository_name,
      std::string_view repository_relative_project_root) const = 0;
  virtual base::Result<ProjectConfigurationValidateResponse> ValidateProjectConfiguration(
      const base::Context& ctx, std::string_view project_id,
      const ProjectConfigurationValidateRequest& req) const = 0;

  // One attempt.
  virtual base::Result<ProjectConfigurationReplaceResponse> ReplaceProjectConfiguration(
      const base::Context& ctx, std::string_view project_id,
      const ProjectConfigurationReplaceRequest& req) const = 0;
  virtual base::Result<ProjectCursorProofAuthorizationResponse> GetProjectCursorProofAuthorization(
      const base::Context& ctx, std::string_view project_id) const = 0;

  // One attempt.
  virtual base::Result<ProjectCursorProofAuthorizationResponse> AuthorizeProjectCursorProof(
      const base::Context& ctx, std::string_view project_id) const = 0;

  // One PUT on the request client; problem and blocked are left out when empty.
  virtual base::Status PublishProofComment(const base::Context& ctx, std::string_view body,
                                           std::string_view problem,
                                           std::string_view blocked) const = 0;

  // The file as the multipart form field "file", posted once on the upload
  // client.
  virtual base::Result<SessionProofMediaResponse> PublishSessionProofMedia(
      const base::Context& ctx, std::string_view session_id, const std::string& path) const = 0;
};

}  // namespace tamso::api
