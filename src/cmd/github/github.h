// The pull request automation flow of `github setup`, for the commands that
// run it on a project they have resolved themselves (`init`).
#pragma once

#include <string>

#include "base/error.h"
#include "githubapp/review_setup.h"

namespace tamso::api {
class Client;
}
namespace tamso::cli {
class Command;
}
namespace tamso::config {
struct ProjectContext;
}

namespace tamso::cmd {

struct resolvedProjectConfiguration;
class projectConfigurationClient;

// The app of a platform for review builds: one of the organisation's apps or a
// new one named after the project directory.
base::Result<std::string> selectOrCreateGithubSetupApp(cli::Command& cmd, const api::Client& client,
                                                       const config::ProjectContext& local,
                                                       const std::string& platform);

// The flow's steps over the program's prompts, the output kit, the service
// client and the configuration writers. The references must outlive them.
githubapp::githubSetupSteps defaultGithubSetupSteps(cli::Command& cmd, const api::Client& client,
                                                    const projectConfigurationClient& config_client,
                                                    const resolvedProjectConfiguration& resolved);

// The flow for a local project and its binding; it records its outcome in the
// telemetry completion of the command that runs it.
base::Status runGithubSetupForProject(cli::Command& cmd, const api::Client& client,
                                      const config::ProjectContext& local,
                                      const resolvedProjectConfiguration& resolved);

}  // namespace tamso::cmd
