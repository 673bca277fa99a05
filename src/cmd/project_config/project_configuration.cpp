/*
 * Binds the local project to its GitHub repository, then reads or publishes its configuration at
 * the service. The working directory leads to the project context, the context's worktree to the
 * repository's owner and name, and these together to a resolvedProjectConfiguration, which the
 * service calls take as input. Outside steps such as reading the directory or the remote come in
 * through ConfigSteps, so callers can replace them. Many failures are reworded into advice with a
 * command to run, built to suit the root flags or the worktree.
 */
#include "cmd/project_config/project_configuration.h"

#include <fmt/format.h>

#include "api/families.h"
#include "api/integrations_service.h"
#include "api/projects.h"
#include "api/projects_service.h"
#include "auth/active_key.h"
#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/json/writer.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cli/command.h"
#include "cli/standard_streams.h"
#include "cmd/config_service_errors/config_service_errors.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/config_steps.h"
#include "cmd/kit/services.h"
#include "config/authored_config.h"
#include "config/contracts.h"
#include "config/project_context.h"
#include "gitremote/gitremote.h"
#include "platform/fs/working_dir.h"
#include "projectpublication/candidate.h"
#include "projectpublication/projectpublication.h"
#include "ui/output.h"

namespace tamso::cmd {

base::Result<config::ProjectContext> resolveLocalProjectConfiguration(const ConfigSteps& steps) {
  auto wd = steps.workingDirectory();
  if (!wd.ok()) return base::Error::Wrap("get working directory", wd.error());
  return steps.resolveProjectContext(*wd, "");
}

std::shared_ptr<const api::Families> projectConfigurationFamiliesForCommand(
    const cli::Command& cmd, const api::Credential& token) {
  // The root's dev flag goes along with the token, so both settle which families the command talks
  // to.
  return services(cmd).serviceFamiliesFor(token, rootFlags(cmd).dev);
}

ConfigSteps defaultConfigSteps() {
  return ConfigSteps{
      .workingDirectory = platform::fs::Getwd,
      .findNestedProjectRoots = config::FindNestedProjectRoots,
      .resolveLocalConfigFileContext = config::ResolveConfigFileContext,
      .resolveProjectContext = config::ResolveProjectContext,
      .resolveProjectRepoSlug = gitremote::ResolveSlug,
      .readActiveConfigToken = []() -> base::Result<auth::ActiveKey> {
        // A failed Status becomes the error of the result, while a blank key passes as a value.
        // requireProjectConfigurationToken relies on that difference to word the two cases apart.
        auth::ActiveKey active = activeKey();
        if (!active.Status.ok()) return active.Status.error();
        return active;
      },
  };
}

base::Status writeProjectConfigurationJSONLine(cli::Command& cmd, const std::string& line) {
  std::ostream& out = cmd.DocumentOut();
  // The flush comes before the status is taken, so that a write failure held back by buffering
  // shows up in the returned status.
  out << line << std::flush;
  return cli::WrittenStatus(out);
}

std::string githubRemotePlaceholderURL() {
  return fmt::format("https://{}/<owner>/<repository>.git", gitremote::kGithubWebHost);
}

// Offers both commands because the caller knows only that no usable origin was found: `add` suits
// a worktree without an origin, `set-url` one whose origin points elsewhere.
base::Error actionableGithubOriginError(const std::string& worktree_root) {
  const std::string U = githubRemotePlaceholderURL();
  return base::Error(fmt::format(
      "the Git worktree has no supported GitHub origin; run {} or {}, then retry the Tamso "
      "command",
      base::ShellCommandInText(
          gitRecoveryCommand(worktree_root, {"remote", "add", "origin"}).Placeholder(U), '"'),
      base::ShellCommandInText(
          gitRecoveryCommand(worktree_root, {"remote", "set-url", "origin"}).Placeholder(U), '"')));
}

// Converts by writing JSON and reading it back, so fields are carried over by their JSON names.
// Both halves fail under the same "decode" prefix.
base::Result<config::AuthoredConfig> authoredConfigFromAPI(const api::AuthoredTamsoConfig& remote) {
  auto text = base::json::Encode(remote);
  if (!text.ok()) return base::Error::Wrap("decode project configuration", text.error());
  auto authored = base::json::Decode<config::AuthoredConfig>(*text);
  if (!authored.ok()) return base::Error::Wrap("decode project configuration", authored.error());
  TAMSO_TRY(config::ValidateContract(*authored));
  return std::move(authored).value();
}

// Does not look at Git: the caller supplies owner and repository name, which lets a command bind a
// project to a repository it already knows.
base::Result<resolvedProjectConfiguration> connectProjectConfiguration(
    const config::ProjectContext& local, const std::string& namespace_,
    const std::string& repository_name) {
  resolvedProjectConfiguration resolved;
  // A configuration that has no service form ends the call here, before anything is bound.
  resolved.authored = TAMSO_TRY(projectpublication::AuthoredConfigForAPI(local.Authored));
  // Copies the context, so the result does not depend on how long the caller keeps its own.
  resolved.local = std::make_shared<const config::ProjectContext>(local);
  // Filled by position, so these values must keep the order of the locator's fields. The last one
  // tells apart several projects within one repository.
  resolved.locator = {namespace_, "github", repository_name, local.RepositoryRelativeProjectRoot};
  return resolved;
}

base::Result<resolvedProjectConfiguration> resolveConnectedProjectConfiguration(
    const ConfigSteps& steps, const config::ProjectContext& local) {
  auto slug = steps.resolveProjectRepoSlug(local.WorktreeRoot, "");
  // Every failure to find the slug gets the same advice about the origin; the underlying error is
  // dropped.
  if (!slug.ok()) return actionableGithubOriginError(local.WorktreeRoot);
  return connectProjectConfiguration(local, slug->Owner, slug->Repo);
}

base::Result<resolvedProjectConfiguration> resolveProjectConfiguration(const ConfigSteps& steps) {
  // The local project comes first because its worktree root is where the remote is then looked up.
  config::ProjectContext local = TAMSO_TRY(resolveLocalProjectConfiguration(steps));
  return resolveConnectedProjectConfiguration(steps, local);
}

base::Result<api::Credential> requireProjectConfigurationToken(const cli::Command& cmd) {
  const RootFlags root = rootFlags(cmd);
  auto token = services(cmd).configSteps.readActiveConfigToken();
  // The key could not be read, which differs from having none, so the advice starts with `auth
  // status` before a new login.
  if (!token.ok()) {
    return base::Error(
        fmt::format("Tamso authentication could not be read; run {}, then run {} and retry the "
                    "configuration command",
                    base::ShellCommandInText(cliRecoveryCommand(root, {"auth", "status"}), '"'),
                    base::ShellCommandInText(cliRecoveryCommand(root, {"auth", "login"}), '"')));
  }
  // A key of nothing but white space counts as not signed in.
  if (base::text::TrimSpace(token->Key).empty()) {
    ui::PrintError("Not authenticated");
    // A non-empty sentence replaces the login hint, and the returned error is the same either way.
    if (std::string blank = auth::BlankKeyVariableSentence(*token); !blank.empty()) {
      ui::PrintInfo("{}", blank);
      return base::Error("not authenticated");
    }
    ui::PrintInfo("Run {} to authenticate",
                  base::ShellCommandInText(cliRecoveryCommand(root, {"auth", "login"}), '"'));
    return base::Error("not authenticated");
  }
  return token->credential();
}

// Sends the whole configuration as one candidate and reports the outcome. Nothing is read from the
// service beforehand here; whether anything changed is taken from the answer.
base::Status publishResolvedProjectConfiguration(cli::Command& cmd,
                                                 const projectConfigurationFamilies& families,
                                                 const resolvedProjectConfiguration& resolved,
                                                 bool force) {
  const RootFlags root = rootFlags(cmd);
  std::vector<std::string> retry_args = {"config", "push"};
  // The suggested retry repeats the flag, so following it after `config push --force` asks for the
  // same thing again.
  if (force) retry_args.push_back("--force");
  const base::ShownCommand retry = cliRecoveryCommand(root, retry_args);

  projectpublication::Candidate candidate;
  candidate.ProjectID = resolved.local->Authored.Project.ID;
  candidate.Locator = resolved.locator;
  candidate.Configuration = resolved.authored;
  // Apart from the retry text and the warning below, this is the one effect of force.
  candidate.AllowGitAuthorityOverride = force;
  auto answer = projectpublication::Publish(
      cmd.Context(), projectpublication::ServiceClient(families.projects), candidate);
  if (!answer.ok()) {
    return actionableProjectConfigurationAPIError(cmd.Context(), root, families, resolved.locator,
                                                  candidate.ProjectID, answer.error(), retry,
                                                  {*resolved.local});
  }
  // Returns before the messages below, so in JSON mode neither the success line nor the warning is
  // printed.
  if (projectConfigurationJSON(cmd)) return printProjectConfigurationJSON(cmd, *answer);
  if (answer->outcome == "unchanged") {
    ui::PrintSuccess("Tamso already has this project configuration");
  } else {
    ui::PrintSuccess("Published the complete project configuration");
  }
  // Forcing this publication did not switch the authority: the answer still names the default
  // branch, so the user is told that the result may not last.
  if (force && answer->resource.authority == api::ConfigurationAuthority::GitDefaultBranch) {
    ui::PrintWarning(
        "Default-branch configuration management remains enabled; its next accepted change can "
        "replace this publication");
  }
  return base::Ok();
}

// Returns a service error unchanged, without the recovery advice that publishing adds; a caller
// that wants the advice must add it.
base::Result<api::ProjectConfigurationReadResponse> readRemoteProjectConfiguration(
    const cli::Command& cmd, const projectConfigurationFamilies& families,
    const resolvedProjectConfiguration& resolved) {
  return projectpublication::ServiceClient(families.projects)
      .ReadProjectConfiguration(cmd.Context(), resolved.local->Authored.Project.ID,
                                api::ProjectConfigurationReadRequest{resolved.locator});
}

}  // namespace tamso::cmd
