/*
 * Takes one project from the terminal check to a published or commit-ready configuration. The flow
 * only decides the order: requests, questions and the file rewrite go through githubSetupSteps,
 * and messages through githubSetupOutput. Nothing is rewritten or published until the service has
 * validated the completed configuration and the user has confirmed. The validation answer also
 * tells whether the default branch owns the service's copy, which decides between publishing and
 * leaving a commit to the user. A failing step returns its error without an outcome being recorded
 * here.
 */
#include "githubapp/review_setup.h"

#include <fmt/format.h>

#include "api/integrations.h"
#include "api/projects.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "config/canonical_config.h"
#include "config/normalize.h"
#include "config/project_context.h"
#include "githubapp/githubapp.h"
#include "githubapp/review_build.h"

namespace tamso::githubapp {

bool githubSetupGitManaged(const api::ProjectConfigurationValidateResponse& answer) {
  // An answer without a current copy counts as not Git-managed, so a first setup takes the
  // publishing path.
  return answer.current.resource &&
         answer.current.resource->authority.value == api::ConfigurationAuthority::GitDefaultBranch;
}

void printGithubSetupBuildSummary(const config::AuthoredReviewBuild& build,
                                  githubSetupOutput& out) {
  auto [key, value] = githubSetupBuildSummary(build);
  out.KeyValue(key, value);
}

base::Status runGithubSetupForProject(const config::ProjectContext& local,
                                      const githubSetupProject& project,
                                      const githubSetupSteps& steps, githubSetupOutput& out) {
  // Checked first, so that without a terminal no connection is started and no question asked.
  if (!steps.githubSetupInputTTY()) {
    return base::Error(fmt::format(
        "tamso github setup requires an interactive terminal; edit the project config directly, "
        "run {}, then run {} or commit the designated file when Git-managed",
        base::ShellCommandInText(project.validate_command, '"'),
        base::ShellCommandInText(project.push_command, '"')));
  }
  api::GithubRepositoriesResponse repositories = TAMSO_TRY(steps.ensureGithubSetupConnected());
  // A connected app may still lack this one repository.
  if (!githubRepositoryAvailable(&repositories, project.owner, project.repository)) {
    return base::Error(
        fmt::format("the Tamso GitHub App cannot access {}/{}; grant that repository, then retry",
                    project.owner, project.repository));
  }

  completedReviewConfiguration completed =
      TAMSO_TRY(completeGithubSetupConfiguration(local, steps.prompts));
  const std::string canonical = TAMSO_TRY(config::MarshalCanonicalConfig(completed.authored));
  const std::string& root = local.RepositoryRelativeProjectRoot;
  // The path and original bytes stay those of the local project; Aggregate and Authored are
  // replaced together so that both describe the completed configuration.
  config::ProjectContext updated = local;
  updated.Aggregate = TAMSO_TRY(config::NormalizeAuthoredConfig(completed.authored, {root, root}));
  updated.Authored = completed.authored;

  api::ProjectConfigurationValidateResponse validation =
      TAMSO_TRY(steps.validateGithubSetupConfig(updated));

  out.Blank();
  out.Info(fmt::format("Project: {}/{} ({})", project.owner, project.repository, root));
  // PRReview is set here: the completion either found the section or created it.
  printGithubSetupBuildSummary(completed.authored.PRReview->Build, out);
  if (completed.changed) {
    out.KeyValue("Config file:", local.ConfigPath);
  } else {
    out.Dim("The local pr_review configuration is already complete.");
  }

  const bool git_managed = githubSetupGitManaged(validation);
  const std::string commit_hint =
      fmt::format("Run {}, then commit the designated .tamso/config.yaml.",
                  base::ShellCommandInText(project.validate_command, '"'));
  // With nothing to write and nothing to publish there is no question. An unchanged file that is
  // not Git-managed goes on, because it can still be published.
  if (git_managed && !completed.changed) {
    steps.recordGithubSetupOutcome(kGithubSetupPreserved);
    out.Success("The default-branch configuration is ready");
    out.Dim(commit_hint);
    return base::Ok();
  }

  bool yes = TAMSO_TRY(steps.confirmGithubSetup(
      git_managed ? "Write this complete project configuration for commit?"
                  : "Publish this complete project configuration to Tamso?",
      true));
  if (!yes) {
    steps.recordGithubSetupOutcome(kGithubSetupDeclined);
    out.Dim("GitHub setup cancelled; the local configuration was not changed.");
    return base::Ok();
  }
  if (completed.changed) {
    // The bytes read earlier are the expected content, so a file edited in the meantime does not
    // match them.
    TAMSO_TRY(steps.replaceGithubSetupConfig(local.ConfigPath, canonical, local.OriginalBytes));
    // Must follow the rewrite, or the publication would be handed bytes the file no longer holds.
    updated.OriginalBytes = canonical;
    out.Success(fmt::format("Updated {}", local.ConfigPath));
  }
  if (!git_managed) {
    // The file is already rewritten at this point, so a failed publication leaves the completed
    // configuration on disk.
    TAMSO_TRY(steps.publishGithubSetupConfig(updated));
    steps.recordGithubSetupOutcome(kGithubSetupPublished);
    return base::Ok();
  }
  // Only a changed, Git-managed configuration gets here; the service's copy is left alone until
  // the user commits.
  steps.recordGithubSetupOutcome(kGithubSetupPreserved);
  out.Success("Prepared the default-branch configuration for commit");
  out.Dim(commit_hint);
  return base::Ok();
}

}  // namespace tamso::githubapp
