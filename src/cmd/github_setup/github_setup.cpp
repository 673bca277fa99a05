/*
 * Connects the review-build setup flow in githubapp to this program's prompts, output, services
 * and configuration writers. The entry point packs those into a table of callbacks, adds the
 * repository owner and name plus two recovery commands, and hands everything to the flow, which
 * decides what to call. The callbacks hold references to the command and the services, so the
 * table is only usable while those live. The connection check and the outcome recorder are also
 * callable on their own, outside the flow.
 */
#include "cmd/github_setup/github_setup.h"

#include <fmt/format.h>

#include "analytics/errors.h"
#include "analytics/recorder.h"
#include "api/apps_service.h"
#include "api/integrations.h"
#include "api/integrations_service.h"
#include "api/projects.h"
#include "api/projects_service.h"
#include "base/clock.h"
#include "cli/command.h"
#include "cmd/build_start/app_choice.h"
#include "cmd/config_service_errors/config_service_errors.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/project_config/project_configuration.h"
#include "config/config_write.h"
#include "config/project_context.h"
#include "githubapp/githubapp.h"
#include "githubapp/review_setup.h"
#include "ui/output.h"
#include "ui/prompt.h"

namespace tamso::cmd {

namespace {

// Passed to both the confirm and the select prompt as the way to get the same result without
// answering questions.
constexpr std::string_view kGithubSetupWithoutAsking =
    "edit the project config directly instead of running tamso github setup";

// The flow's lines through the output kit.
class uiGithubSetupOutput final : public githubapp::githubSetupOutput {
 public:
  void Blank() override { ui::Println(); }
  void Info(std::string_view line) override { ui::PrintInfo(line); }
  void Success(std::string_view line) override { ui::PrintSuccess(line); }
  void Dim(std::string_view line) override { ui::PrintDim(line); }
  void KeyValue(std::string_view key, std::string_view value) override {
    ui::PrintKeyValue(key, value);
  }
};

// Sends the authored configuration together with its locator, under the project ID read from the
// local context. It dereferences resolved.local, so the binding must carry one. Service errors
// come back unchanged; the validate step below turns them into actionable ones.
base::Result<api::ProjectConfigurationValidateResponse> validateResolvedProjectConfiguration(
    const cli::Command& cmd, const api::ProjectsService& projects,
    const resolvedProjectConfiguration& resolved) {
  return projects.ValidateProjectConfiguration(
      cmd.Context(), resolved.local->Authored.Project.ID,
      api::ProjectConfigurationValidateRequest{resolved.authored, resolved.locator});
}

}  // namespace

base::Result<api::GithubRepositoriesResponse> ensureGithubConnected(
    cli::Command& cmd, const api::IntegrationsService& integrations) {
  auto answer = integrations.GetGithubRepositories(cmd.Context());
  // Has to come before the connection check, which dereferences the answer. The error names tamso
  // github connect even when the setup flow made the call.
  if (!answer.ok())
    return githubapp::actionableGithubStatusError(answer.error(), "tamso github connect");
  // An existing installation returns the answer already fetched, with no second request and no
  // browser.
  if (api::IsConnected(&*answer)) {
    ui::PrintSuccess("GitHub App already connected");
    return answer;
  }
  auto install = integrations.GetGithubInstallURL(cmd.Context());
  if (!install.ok()) return base::Error::Wrap("failed to start GitHub install", install.error());
  ui::PrintInfo("Opening the GitHub App install page in your browser ...");
  // A browser that fails to open does not end the setup: the URL is printed on both branches, so
  // the user can still install by hand while the wait below runs.
  if (!services(cmd).openBrowser(install->install_url).ok()) {
    ui::PrintWarning("Could not open a browser automatically.");
    ui::PrintInfo("Open this URL to install the Tamso GitHub App:");
    ui::PrintLink("Install Tamso GitHub App", install->install_url);
  } else {
    ui::PrintDim(fmt::format("  If the page didn't open, visit: {}", install->install_url));
  }
  ui::Println();
  ui::PrintInfo("Waiting for the installation to complete ...");
  // The wait repeats the repositories query through this callback, with the context it is handed,
  // and its result becomes the result of the whole function, errors included.
  return githubapp::waitForGithubInstallation(
      cmd.Context(),
      [&integrations](const base::Context& ctx) { return integrations.GetGithubRepositories(ctx); },
      base::RealClock());
}

void recordGithubSetupOutcome(const cli::Command& cmd, std::string_view outcome) {
  // The view is copied into a string, so the completion does not depend on the caller's buffer.
  analytics::SetCommandCompletion(
      cmd.Context(), analytics::CommandCompletion{.Domain = githubapp::kGithubSetupTelemetryDomain,
                                                  .DomainStatus = std::string(outcome)});
}

namespace {

// The app of a platform for review builds: one of the organisation's apps or a
// new one named after the project directory.
base::Result<std::string> selectOrCreateGithubSetupApp(cli::Command& cmd,
                                                       const api::AppsService& apps,
                                                       const config::ProjectContext& local,
                                                       const std::string& platform) {
  // The default app name comes from the project root directory, not from the configuration or the
  // repository.
  return selectOrCreateAppChoice(cmd, apps, githubapp::githubSetupProjectName(local.ProjectRoot),
                                 platform, {});
}

// The flow's steps over the program's prompts, the output kit, the service
// families and the configuration writers. The references must outlive them.
githubapp::githubSetupSteps defaultGithubSetupSteps(cli::Command& cmd,
                                                    const githubSetupFamilies& families,
                                                    const resolvedProjectConfiguration& resolved) {
  // A local that is gone once this function returns, so the lambdas below capture it by value;
  // capturing it by reference would leave them dangling.
  const projectConfigurationFamilies config_families{families.projects, families.integrations};
  githubapp::githubSetupSteps steps;
  steps.githubSetupInputTTY = ui::IsInputTTY;
  // Binds to the service itself rather than to the families struct, so this step does not need the
  // struct to stay alive.
  steps.ensureGithubSetupConnected = [&cmd, &integrations = families.integrations] {
    return ensureGithubConnected(cmd, integrations);
  };
  steps.validateGithubSetupConfig = [&cmd, config_families](const config::ProjectContext& updated)
      -> base::Result<api::ProjectConfigurationValidateResponse> {
    // The binding is resolved again from the updated context, because the one given to this
    // function describes the configuration before the flow's edits. A failure here returns before
    // any validation request.
    resolvedProjectConfiguration bound =
        TAMSO_TRY(resolveConnectedProjectConfiguration(services(cmd).configSteps, updated));
    auto answer = validateResolvedProjectConfiguration(cmd, config_families.projects, bound);
    if (!answer.ok()) {
      // Uses the locator and project ID of the updated configuration, so the message describes
      // what was actually sent.
      return actionableProjectConfigurationAPIError(
          cmd.Context(), rootFlags(cmd), config_families, bound.locator,
          updated.Authored.Project.ID, answer.error(), "tamso github setup", {updated});
    }
    return answer;
  };
  steps.confirmGithubSetup = [](std::string_view message, bool default_yes) {
    return ui::PromptConfirm(message, default_yes, kGithubSetupWithoutAsking);
  };
  // The locator is copied from the initial binding. Unlike validation, which resolves the binding
  // anew, publishing connects the updated configuration to the namespace and repository found at
  // the start.
  steps.publishGithubSetupConfig = [&cmd, config_families, locator = resolved.locator](
                                       const config::ProjectContext& updated) -> base::Status {
    resolvedProjectConfiguration bound = TAMSO_TRY(
        connectProjectConfiguration(updated, locator.namespace_, locator.repository_name));
    return publishResolvedProjectConfiguration(cmd, config_families, bound, false);
  };
  steps.replaceGithubSetupConfig = config::ReplaceConfigAtomically;
  steps.recordGithubSetupOutcome = [&cmd](std::string_view outcome) {
    recordGithubSetupOutcome(cmd, outcome);
  };
  steps.prompts.promptGithubSetupSelect = [](std::string_view message,
                                             const std::vector<std::string>& options) {
    return ui::PromptSelect(message, options, kGithubSetupWithoutAsking);
  };
  // Copies the handle to the local project and dereferences it only when an app has to be chosen.
  steps.prompts.selectGithubSetupApp = [&cmd, &apps = families.apps,
                                        local = resolved.local](const std::string& platform) {
    return selectOrCreateGithubSetupApp(cmd, apps, *local, platform);
  };
  return steps;
}

}  // namespace

base::Status runGithubSetupForProject(cli::Command& cmd, const githubSetupFamilies& families,
                                      const config::ProjectContext& local,
                                      const resolvedProjectConfiguration& resolved) {
  githubapp::githubSetupSteps steps = defaultGithubSetupSteps(cmd, families, resolved);
  const RootFlags root = rootFlags(cmd);
  // Both commands are built with this run's root flags, so they are derived from the same
  // invocation the user started.
  githubapp::githubSetupProject project{
      .owner = resolved.locator.namespace_,
      .repository = resolved.locator.repository_name,
      .validate_command = cliRecoveryCommand(root, {"config", "validate"}),
      .push_command = cliRecoveryCommand(root, {"config", "push"}),
  };
  // Declared here because the flow receives it by reference and it must last until the call
  // returns.
  uiGithubSetupOutput out;
  return githubapp::runGithubSetupForProject(local, project, steps, out);
}

}  // namespace tamso::cmd
