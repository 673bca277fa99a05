// The pull request automation flow of `github setup`, for the commands that
// run it on a project they have resolved themselves (`github setup`, `init`),
// and the GitHub App connection it starts with.
#pragma once

#include <string_view>

#include "base/error.h"

namespace tamso::api {
class AppsService;
class IntegrationsService;
class ProjectsService;
struct GithubRepositoriesResponse;
}  // namespace tamso::api
namespace tamso::cli {
class Command;
}
namespace tamso::config {
struct ProjectContext;
}

namespace tamso::cmd {

struct resolvedProjectConfiguration;

// The service families the flow calls, kept by reference.
struct githubSetupFamilies {
  const api::IntegrationsService& integrations;
  const api::ProjectsService& projects;
  const api::AppsService& apps;
};

// The organisation's GitHub repositories once the GitHub App is installed:
// opens its install page and waits for the installation when it is not.
base::Result<api::GithubRepositoriesResponse> ensureGithubConnected(
    cli::Command& cmd, const api::IntegrationsService& integrations);

// Records the flow's outcome in the telemetry completion of the command.
void recordGithubSetupOutcome(const cli::Command& cmd, std::string_view outcome);

// The flow for a local project and its binding; it records its outcome in the
// telemetry completion of the command that runs it.
base::Status runGithubSetupForProject(cli::Command& cmd, const githubSetupFamilies& families,
                                      const config::ProjectContext& local,
                                      const resolvedProjectConfiguration& resolved);

}  // namespace tamso::cmd
