// The `github` group: connecting the service's GitHub App, showing what it
// covers for the current repository and project, and setting up pull request
// automation for the current project (the flow is githubapp's, its steps are
// cmd/github_setup/github_setup.h).
#include <fmt/format.h>

#include <memory>

#include "analytics/errors.h"
#include "analytics/recorder.h"
#include "api/errors.h"
#include "api/families.h"
#include "api/integrations.h"
#include "api/integrations_service.h"
#include "api/projects.h"
#include "api/projects_service.h"
#include "base/json/record.h"
#include "cli/command.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/config_service_errors/config_service_errors.h"
#include "cmd/github_setup/github_setup.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"
#include "cmd/project_config/project_configuration.h"
#include "cmd/repository_rules/repository_rules.h"
#include "config/project_context.h"
#include "githubapp/githubapp.h"
#include "githubapp/review_setup.h"
#include "gitremote/gitremote.h"
#include "projectpublication/projectpublication.h"
#include "ui/output.h"

namespace tamso::cmd {

namespace {

// The GitHub repository of the current worktree as "owner/repo", and whether the connected
// installation covers it.
struct githubStatusRepository {
  std::string full_name;
  bool access_granted = false;
};
TAMSO_JSON_RECORD(githubStatusRepository) {
  field("full_name", &Self::full_name);
  field("access_granted", &Self::access_granted);
}

// The project's published state. The root is relative to the repository, so it reads the same in
// any checkout.
struct githubStatusProject {
  std::string root;
  std::string status;
  std::string authority;
};
TAMSO_JSON_RECORD(githubStatusProject) {
  field("root", &Self::root);
  field("status", &Self::status);
  field("authority", &Self::authority, kOmitEmpty);
}

// The answer of the status command, filled only as far as collectGithubStatus gets. The repository
// is set only when GitHub is connected and the origin could be read. The project is set only when
// that repository is granted and the remote read succeeded, and then project_error is empty.
struct githubStatusReport {
  bool connected = false;
  int64_t repository_count = 0;
  std::optional<githubStatusRepository> repository;
  std::optional<githubStatusProject> project;
  std::string project_error;
};
TAMSO_JSON_RECORD(githubStatusReport) {
  field("connected", &Self::connected);
  field("repository_count", &Self::repository_count);
  // A missing repository or project is still written, as null, which the command's help promises
  // to readers of the JSON. An empty project_error is left out altogether.
  field("repository", &Self::repository, kNullable);
  field("project", &Self::project, kNullable);
  field("project_error", &Self::project_error, kOmitEmpty);
}

void printGithubStatus(const api::GithubRepositoriesResponse& answer) {
  if (api::IsConnected(&answer)) {
    ui::PrintSuccess("GitHub App connected");
    ui::PrintKeyValue("  Repositories:", std::to_string(answer.repositories.size()));
    ui::PrintKeyValue("  PR automation:", "available");
    ui::PrintDim("  Run 'tamso github setup' in a project to configure it there.");
    return;
  }
  ui::PrintWarning("GitHub App not connected");
  ui::PrintDim("  Run 'tamso github connect' to install the Tamso GitHub App.");
}

// Prints from the answer that ensureGithubConnected returns, so no further request is needed to
// show the new state.
base::Status runGithubConnect(cli::Command& cmd, const std::vector<std::string>&) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  api::GithubRepositoriesResponse answer =
      TAMSO_TRY(ensureGithubConnected(cmd, families->integrations));
  ui::Println();
  printGithubStatus(answer);
  return base::Ok();
}

// Has no error result: a problem ends the collection early and is told in project_error or by a
// field left null, and whatever was found before it is kept. Each step needs the one before: the
// connection, the worktree, the repository's name, the grant, and last the remote configuration.
githubStatusReport collectGithubStatus(const cli::Command& cmd,
                                       const projectConfigurationFamilies& families,
                                       const api::GithubRepositoriesResponse& answer) {
  githubStatusReport report;
  report.connected = api::IsConnected(&answer);
  report.repository_count = static_cast<int64_t>(answer.repositories.size());
  if (!report.connected) return report;
  const ConfigSteps& steps = services(cmd).configSteps;
  // A missing or unusable project configuration does not end the collection, because the
  // repository and its grant can be shown without one.
  auto local = resolveLocalProjectConfiguration(steps);
  std::string worktree_root;
  if (!local.ok()) {
    report.project_error = actionableLocalConfigMessage(cmd, local.error()).text();
    // With no project to name the worktree, its root is looked up from the working directory. If
    // that fails too, the report returns with the configuration error already noted.
    auto wd = steps.workingDirectory();
    if (!wd.ok()) return report;
    auto worktree = config::ResolveGitWorktreeRoot(*wd, "");
    if (!worktree.ok()) return report;
    worktree_root = worktree->WorktreeRoot;
  } else {
    worktree_root = local->WorktreeRoot;
  }
  auto slug = steps.resolveProjectRepoSlug(worktree_root, "");
  if (!slug.ok()) {
    // The origin error is noted only when the project was resolved. Otherwise project_error
    // already holds the configuration error, which came first and must not be overwritten.
    if (local.ok()) report.project_error = actionableGithubOriginError(worktree_root).text();
    return report;
  }
  const bool granted = githubRepositoryAvailable(&answer, slug->Owner, slug->Repo);
  report.repository = githubStatusRepository{slug->Owner + "/" + slug->Repo, granted};
  // The remote configuration is read only for a resolved project in a granted repository. With the
  // grant alone missing, the project stays null and project_error stays empty; access_granted
  // tells the reason.
  if (!local.ok() || !granted) return report;
  auto resolved = connectProjectConfiguration(*local, slug->Owner, slug->Repo);
  if (!resolved.ok()) {
    report.project_error = resolved.error().text();
    return report;
  }
  // A failed read becomes text in the report, so the status still shows the connection and the
  // repository.
  auto read = readRemoteProjectConfiguration(cmd, families, *resolved);
  if (!read.ok()) {
    report.project_error =
        actionableProjectConfigurationAPIError(cmd.Context(), rootFlags(cmd), families,
                                               resolved->locator, local->Authored.Project.ID,
                                               read.error(), "tamso github status", {*local})
            .text();
    return report;
  }
  githubapp::githubProjectStatus status = githubapp::githubProjectStatusFromRead(&*read);
  report.project =
      githubStatusProject{local->RepositoryRelativeProjectRoot, status.status, status.authority};
  return report;
}

// The text form of the report, following the order in which it was collected. A project error
// replaces the project lines, while the connection and repository lines above it are still
// printed.
void printGithubStatusReport(const api::GithubRepositoriesResponse& answer,
                             const githubStatusReport& report) {
  printGithubStatus(answer);
  if (!report.connected) return;
  if (report.repository) {
    if (report.repository->access_granted) {
      ui::PrintKeyValue("  Current repository:",
                        report.repository->full_name + " \u2014 access granted");
    } else {
      ui::PrintKeyValue("  Current repository:",
                        report.repository->full_name + " \u2014 access not granted");
      ui::PrintDim("  Grant this repository to the Tamso GitHub App, then retry.");
    }
  }
  if (!report.project_error.empty()) {
    ui::PrintWarning(fmt::format("  Current project: {}", report.project_error));
    return;
  }
  // Neither an error nor a project: the repository's access was not granted, and the lines above
  // have already said so.
  if (!report.project) return;
  // For repository acme/shop and root apps/mobile the label is "acme/shop (apps/mobile)".
  // collectGithubStatus sets the repository before the project; the empty fallback avoids reading
  // an absent one.
  const std::string label = (report.repository ? report.repository->full_name : std::string()) +
                            " (" + report.project->root + ")";
  const std::string& status = report.project->status;
  if (status == "invalid") {
    ui::PrintKeyValue("  Current project:", label + " \u2014 invalid server state");
  } else if (status == "not_published") {
    ui::PrintKeyValue("  Current project:", label + " \u2014 not published");
    ui::PrintDim("  Run 'tamso github setup' to configure pull request automation.");
  } else {
    // Other states are shown by their own name with spaces for underscores, so "one_two_three"
    // prints as "one two three". A state added later needs no change here unless it calls for its
    // own advice.
    std::string words = status;
    std::replace(words.begin(), words.end(), '_', ' ');
    ui::PrintKeyValue("  Current project:", label + " \u2014 " + words);
    ui::PrintKeyValue("  Authority:", report.project->authority);
  }
}

// Fails when the services cannot be set up, the repository list cannot be fetched or the JSON
// cannot be encoded. Trouble with the local project is part of the report, and the command still
// succeeds.
base::Status runGithubStatus(cli::Command& cmd, const std::vector<std::string>&) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  auto answer = families->integrations.GetGithubRepositories(cmd.Context());
  if (!answer.ok())
    return githubapp::actionableGithubStatusError(answer.error(), "tamso github status");
  githubStatusReport report = collectGithubStatus(cmd, *families, *answer);
  if (rootFlags(cmd).json) {
    std::string doc = TAMSO_TRY(base::json::Encode(report, base::json::kIndented));
    cmd.DocumentOut() << doc << std::flush;
    return base::Ok();
  }
  printGithubStatusReport(*answer, report);
  return base::Ok();
}

// The outcome is recorded as failed before anything else, so that an early return is counted as a
// failure. runGithubSetupForProject records the real outcome once it runs.
base::Status runGithubSetup(cli::Command& cmd, const std::vector<std::string>&) {
  recordGithubSetupOutcome(cmd, githubapp::kGithubSetupFailed);
  // Attaches exit code 1 and the setup's telemetry domain and status to an error. Each error
  // return below goes through it; a plain TAMSO_TRY would return the error without them, which is
  // why the results are tested by hand.
  auto completed = [](const base::Error& err) {
    return analytics::CompletedWithExitCode(
        err, analytics::CommandCompletion{.ExitCode = 1,
                                          .Domain = githubapp::kGithubSetupTelemetryDomain,
                                          .DomainStatus = githubapp::kGithubSetupFailed});
  };
  const ConfigSteps& steps = services(cmd).configSteps;
  // The local configuration and its repository are resolved before the services are asked for, so
  // a mistake in the project is reported first.
  auto local = resolveLocalProjectConfiguration(steps);
  if (!local.ok()) return completed(actionableLocalConfigError(cmd, local.error()));
  auto resolved = resolveConnectedProjectConfiguration(steps, *local);
  if (!resolved.ok()) return completed(resolved.error());
  auto families = commandFamilies(cmd);
  if (!families.ok()) return completed(families.error());
  // The three services belong to the families, which this function holds until the flow has
  // returned.
  base::Status done = runGithubSetupForProject(
      cmd, githubSetupFamilies{(*families)->integrations, (*families)->projects, (*families)->apps},
      *local, *resolved);
  if (!done.ok()) return completed(done.error());
  return base::Ok();
}

}  // namespace

// The bare group prints its help; the work is in the three subcommands, which take no positional
// arguments and find the project through the configuration steps.
std::unique_ptr<cli::Command> newGithubCmd() {
  auto github = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "github",
      .short_help = "Connect GitHub and configure pull request automation",
      .long_help = "Connect the Tamso GitHub App and configure pull request automation for\n"
                   "the nearest project declared by .tamso/config.yaml.\n"
                   "\n"
                   "Typical first run:\n"
                   "  tamso github setup\n"
                   "\n"
                   "The complete project configuration is published immediately in manual mode.\n"
                   "After the designated config file is committed to the default branch, Git owns\n"
                   "the server configuration and local changes must be validated and committed.",
      .run = printOwnHelp,
  });
  github->AddCommand({
      .use = "connect",
      .short_help = "Install the Tamso GitHub App via your browser",
      .long_help = "Connect GitHub by installing the Tamso GitHub App.\n"
                   "\n"
                   "This opens the GitHub App install page in your browser. Complete the install\n"
                   "there; the CLI waits and confirms once the installation is active. If the app\n"
                   "is already installed, this is a no-op.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso github connect",
      .args = cli::NoArgs(),
      .run = runGithubConnect,
  });
  // The help lists the JSON keys and says when repository and project are null. It has to change
  // together with the records of githubStatusReport and the early returns of collectGithubStatus.
  github->AddCommand({
      .use = "status",
      .short_help = "Show GitHub and current-project review status",
      .long_help = "Show whether the Tamso GitHub App is connected for your organization,\n"
                   "whether the current Git repository is granted to that installation, and, when\n"
                   "run under a project configuration, whether pull request automation is\n"
                   "published for that exact repository-relative project root.\n"
                   "\n"
                   "With --json, print one JSON object on stdout:\n"
                   "  connected, repository_count, repository {full_name, access_granted},\n"
                   "  project {root, status, authority}, project_error.\n"
                   "repository is null outside a Git worktree with a GitHub origin; project is\n"
                   "null when no .tamso/config.yaml applies or it could not be read.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso github status\n"
                   "  tamso github status --json\n"
                   "  tamso -C apps/mobile github status",
      .args = cli::NoArgs(),
      .run = runGithubStatus,
  });
  github->AddCommand({
      .use = "setup",
      .short_help = "Configure pull request automation for the current project",
      .long_help = "Connect GitHub if needed, complete the nearest configured project's\n"
                   "pr_review configuration, bind only the apps required by that review build\n"
                   "mode, atomically update the designated .tamso/config.yaml when necessary, and\n"
                   "publish the complete project configuration.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso github setup",
      .args = cli::NoArgs(),
      .run = runGithubSetup,
  });
  return github;
}

}  // namespace tamso::cmd
