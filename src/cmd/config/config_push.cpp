// `config push`: publish the complete local configuration as the service's
// copy for the project's repository locator.
#include <fmt/format.h>

#include "api/projects.h"
#include "base/gotext.h"
#include "base/shell_quote.h"
#include "base/text.h"
#include "cli/command.h"
#include "cmd/cmd.h"
#include "cmd/config/config_remote.h"
#include "cmd/config/config_service_errors.h"
#include "cmd/config/project_configuration_client.h"
#include "cmd/config_sentences.h"
#include "cmd/recovery.h"
#include "cmd/services.h"
#include "config/project_context.h"
#include "gitremote/gitremote.h"
#include "projectpublication/candidate.h"
#include "projectpublication/projectpublication.h"
#include "ui/output.h"

namespace tamso::cmd {

base::Result<resolvedProjectConfiguration> resolveConnectedProjectConfiguration(
    const ConfigSteps& steps, const config::ProjectContext& local) {
  auto slug = steps.resolveProjectRepoSlug(local.WorktreeRoot, "");
  if (!slug.ok()) return actionableGithubOriginError(local.WorktreeRoot);
  return connectProjectConfiguration(local, slug->Owner, slug->Repo);
}

base::Result<resolvedProjectConfiguration> resolveProjectConfiguration(const ConfigSteps& steps) {
  config::ProjectContext local = TAMSO_TRY(resolveLocalProjectConfiguration(steps));
  return resolveConnectedProjectConfiguration(steps, local);
}

base::Result<std::string> requireProjectConfigurationToken(const cli::Command& cmd) {
  const RootFlags root = rootFlags(cmd);
  auto token = services(cmd).configSteps.readActiveConfigToken();
  if (!token.ok()) {
    return base::Error(
        fmt::format("Tamso authentication could not be read; run {}, then run {} and retry the "
                    "configuration command",
                    base::ShellCommandInText(cliRecoveryCommand(root, {"auth", "status"}), '"'),
                    base::ShellCommandInText(cliRecoveryCommand(root, {"auth", "login"}), '"')));
  }
  if (base::text::TrimSpace(*token).empty()) {
    ui::PrintError("Not authenticated");
    ui::PrintInfo("Run {} to authenticate",
                  base::ShellCommandInText(cliRecoveryCommand(root, {"auth", "login"}), '"'));
    return base::Error("not authenticated");
  }
  return std::move(token).value();
}

base::Status publishResolvedProjectConfiguration(cli::Command& cmd,
                                                 const projectConfigurationClient& client,
                                                 const resolvedProjectConfiguration& resolved,
                                                 bool force) {
  const RootFlags root = rootFlags(cmd);
  std::vector<std::string> retry_args = {"config", "push"};
  if (force) retry_args.push_back("--force");
  const std::string retry = cliRecoveryCommand(root, retry_args);

  projectpublication::Candidate candidate;
  candidate.ProjectID = resolved.local->Authored.Project.ID;
  candidate.Locator = resolved.locator;
  candidate.Configuration = resolved.authored;
  candidate.AllowGitAuthorityOverride = force;
  auto answer = projectpublication::Publish(cmd.Context(), client, candidate);
  if (!answer.ok()) {
    return actionableProjectConfigurationAPIError(cmd.Context(), root, client, resolved.locator,
                                                  candidate.ProjectID, answer.error(), retry,
                                                  {*resolved.local});
  }
  if (projectConfigurationJSON(cmd)) return printProjectConfigurationJSON(cmd, *answer);
  if (answer->outcome == "unchanged") {
    ui::PrintSuccess("Tamso already has this project configuration");
  } else {
    ui::PrintSuccess("Published the complete project configuration");
  }
  if (force && answer->resource.authority == api::ConfigurationAuthority::GitDefaultBranch) {
    ui::PrintWarning(
        "Default-branch configuration management remains enabled; its next accepted change can "
        "replace this publication");
  }
  return base::Ok();
}

base::Status runConfigPush(cli::Command& cmd, const std::vector<std::string>&) {
  const ConfigSteps& steps = services(cmd).configSteps;
  auto resolved = resolveProjectConfiguration(steps);
  if (!resolved.ok()) return actionableLocalConfigError(cmd, resolved.error());
  std::string token = TAMSO_TRY(requireProjectConfigurationToken(cmd));
  auto client = projectConfigurationClientForCommand(cmd, token);
  return publishResolvedProjectConfiguration(cmd, *client, *resolved, boolFlag(cmd, "force"));
}

}  // namespace tamso::cmd
