// A failed repository-bound configuration request as one actionable error:
// what happened and the exact command lines to run, ending with the retry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/shown_command.h"

namespace tamso::api {
struct APIError;
struct Families;
class IntegrationsService;
class ProjectsService;
struct ProjectConfigurationRepositoryLocator;
}  // namespace tamso::api
namespace tamso::config {
struct ProjectContext;
}

namespace tamso::cmd {

struct RootFlags;

// The families the repository-bound configuration calls: the projects family
// (the catalogue, the copies, their checks and proofs) and the code-host
// integration (its repositories, to word a failure).
struct projectConfigurationFamilies {
  projectConfigurationFamilies(const api::ProjectsService& projects,
                               const api::IntegrationsService& integrations)
      : projects(projects), integrations(integrations) {}
  // Those of the service's families.
  projectConfigurationFamilies(const api::Families& families);  // NOLINT: a view of them

  const api::ProjectsService& projects;
  const api::IntegrationsService& integrations;
};

// Never fails; may ask the service up to two read-only questions (the GitHub
// App's repositories, the repository's project catalogue) to pick the text.
// Only the first local context is used.
base::Error actionableProjectConfigurationAPIError(
    const base::Context& ctx, const RootFlags& root, const projectConfigurationFamilies& families,
    const api::ProjectConfigurationRepositoryLocator& locator, std::string_view project_id,
    const base::Error& err, const base::ShownCommand& retry_command,
    const std::vector<config::ProjectContext>& local_contexts);

base::Error removedProjectConfigurationError(const config::ProjectContext* local);
base::Error unavailableProjectConfigurationReferenceError(
    std::string_view reference_name, const base::ShownCommand& list_command,
    const base::ShownCommand& validate_command, const base::ShownCommand& retry_command);
std::string projectConfigurationValidateAndRetry(const base::ShownCommand& validate_command,
                                                 const base::ShownCommand& retry_command);
std::string projectConfigurationValidationDetail(std::string_view detail);
base::ShownCommand registeredProjectPullRecoveryCommand(
    const RootFlags& root, const std::vector<config::ProjectContext>& local_contexts,
    const std::string& repository_relative_project_root, const std::string& project_id);

struct missingAppIDPaths {
  std::vector<std::string> paths;
  std::string platform;  // shared by every path; "" when they differ
};
missingAppIDPaths missingManagedReviewAppIDPaths(
    const std::vector<config::ProjectContext>& local_contexts);
std::string projectConfigurationAppIssuePlatform(const api::APIError& err);

}  // namespace tamso::cmd
