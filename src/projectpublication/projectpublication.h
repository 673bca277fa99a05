// Publishing the complete local project configuration as the service's copy
// for its repository locator: read the copy, refuse one managed from the
// default branch unless overridden, then replace it under a precondition
// naming what was read (compare and swap on the service).
//
//   auto candidate = TAMSO_TRY(projectpublication::ResolveCandidate(cwd));
//   auto answer = TAMSO_TRY(projectpublication::Publish(ctx, client, candidate));
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace tamso::api {
class ProjectsService;
struct AuthoredTamsoConfig;
struct ProjectConfigurationReadRequest;
struct ProjectConfigurationReadResponse;
struct ProjectConfigurationReplaceRequest;
struct ProjectConfigurationReplaceResponse;
}  // namespace tamso::api

namespace tamso::config {
struct AuthoredConfig;
}  // namespace tamso::config

namespace tamso::projectpublication {

inline constexpr std::string_view kProjectConfigurationInaccessible =
    "project_configuration_inaccessible";
inline constexpr std::string_view kProjectRemoved = "project_removed";
inline constexpr std::string_view kRepositoryProviderUnavailable =
    "repository_provider_unavailable";
inline constexpr std::string_view kGitAuthorityRejectsManualWrite =
    "git_authority_rejects_manual_write";
inline constexpr std::string_view kObservedConfigurationChanged = "observed_configuration_changed";

// A publication failure with a stable code; its text is the code. The
// service error it came from, if kept, is the error's cause.
struct Error {
  std::string Code;
  std::string Text() const { return Code; }
};

// The authored configuration in the service's form.
base::Result<api::AuthoredTamsoConfig> AuthoredConfigForAPI(const config::AuthoredConfig& authored);

// The publication Error anywhere in err's chain, or null.
const Error* AsError(const base::Error& err);

// What to publish (candidate.h).
struct Candidate;

// What publication needs of the service.
class Client {
 public:
  virtual ~Client() = default;
  virtual base::Result<api::ProjectConfigurationReadResponse> ReadProjectConfiguration(
      const base::Context& ctx, std::string_view project_id,
      const api::ProjectConfigurationReadRequest& req) const = 0;
  virtual base::Result<api::ProjectConfigurationReplaceResponse> ReplaceProjectConfiguration(
      const base::Context& ctx, std::string_view project_id,
      const api::ProjectConfigurationReplaceRequest& req) const = 0;
};

// Client over the service's projects family.
class ServiceClient : public Client {
 public:
  explicit ServiceClient(const api::ProjectsService& client) : client_(client) {}
  base::Result<api::ProjectConfigurationReadResponse> ReadProjectConfiguration(
      const base::Context& ctx, std::string_view project_id,
      const api::ProjectConfigurationReadRequest& req) const override;
  base::Result<api::ProjectConfigurationReplaceResponse> ReplaceProjectConfiguration(
      const base::Context& ctx, std::string_view project_id,
      const api::ProjectConfigurationReplaceRequest& req) const override;

 private:
  const api::ProjectsService& client_;
};

// The project of cwd bound to its worktree's GitHub origin; no override.
base::Result<Candidate> ResolveCandidate(const std::string& cwd);

base::Result<api::ProjectConfigurationReplaceResponse> Publish(const base::Context& ctx,
                                                               const Client& client,
                                                               const Candidate& candidate);

// The service failures of the read and of the replace as publication codes;
// any other failure unchanged.
base::Error actionableReadError(const base::Error& err);
base::Error actionableWriteError(const base::Error& err);

}  // namespace tamso::projectpublication
