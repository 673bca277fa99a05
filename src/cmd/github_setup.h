// The pull request automation flow of `github setup`, for the commands that
// run it on a project they have resolved themselves (`github setup`, `init`),
// and the GitHub App connection it starts with.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "githubapp/review_setup.h"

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
class projectConfigurationClient;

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

// The app of a platform for review builds: one of the organisation's apps or a
// new one named after the project directory.
base::Result<std::string> selectOrCreateGithubSetupApp(cli::Command& cmd,
                                                       const api::AppsService& apps,
                                                       const config::ProjectContext& local,
                                                       const std::string& platform);

// The flow's steps over the program's prompts, the output kit, the service
// families and the configuration writers. The references must outlive them.
githubapp::githubSetupSteps defaultGithubSetupSteps(cli::Command& cmd,
                                                    const githubSetupFamilies& families,
                                                    const projectConfigurationClient& config_client,
                                                    const resolvedProjectConfiguration& resolved);

// The flow for a local project and its binding; it records its outcome in the
// telemetry completion of the command that runs it.
base::Status runGithubSetupForProject(cli::Command& cmd, const githubSetupFamilies& families,
                                      const config::ProjectContext& local,
                                      const resolvedProjectConfiguration& resolved);

}  // namespace tamso::cmd
