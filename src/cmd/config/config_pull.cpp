// `config pull`: the local .tamso/config.yaml brought to the project meaning
// of the service's copy, replaced only by compare-and-swap after a backup.
#include "cmd/config/config_pull.h"

#include <fmt/format.h>

#include "api/errors.h"
#include "api/families.h"
#include "api/projects.h"
#include "api/projects_service.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cli/command.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/config_service_errors/config_service_errors.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/repository_rules/repository_rules.h"
#include "config/canonical_config.h"
#include "config/compilation_context.h"
#include "config/config_error.h"
#include "config/config_write.h"
#include "config/project_context.h"
#include "projectpublication/projectpublication.h"
#include "ui/output.h"

namespace tamso::cmd {

namespace {

using base::Quote;

struct configPullOutcomeOutput {
  std::string outcome;
};
TAMSO_JSON_RECORD(configPullOutcomeOutput) {
  field("outcome", &Self::outcome);
}

// Unlike the unchanged outcome, this one carries the backup path, so a script reading the JSON can
// find the former file.
struct configPullReplacedOutput {
  std::string backup_path;
  std::string outcome;
};
TAMSO_JSON_RECORD(configPullReplacedOutput) {
  field("backup_path", &Self::backup_path);
  field("outcome", &Self::outcome);
}

// base::As gives null when err holds no APIError, so local and other failures answer false. The
// code is compared exactly, and this answer decides whether runConfigPull looks for a replacement
// project.
bool isProjectRemovedError(const base::Error& err) {
  const auto* api_err = base::As<api::APIError>(err);
  return api_err != nullptr && api_err->Code == "project_removed";
}

// The backup holds the bytes of the file as it is now; a backup that cannot
// be read back is no backup, and the file is then left alone.
base::Status checkPullBackup(const std::string& backup_path) {
  // Only the success of the read counts here. Whether the local file is still the one that was
  // read is a separate question, left to the replacement step with its expected bytes.
  auto bytes = config::ReadConfigFile(backup_path);
  if (bytes.ok()) return base::Ok();
  return config::ConfigError{.Stage = config::kStageWrite, .Code = "backup_write_failed"}.ToError();
}

// Backs up the local file, then replaces it with the canonical bytes while it
// still holds the bytes read when the project was resolved. A failed
// replacement leaves the file and the backup as they are.
base::Status replacePulledProjectConfiguration(cli::Command& cmd,
                                               const config::ProjectContext& local,
                                               const std::string& canonical) {
  // The order matters: backup, read-back, then replacement. Each failure returns before the next
  // step, so the local file is not touched until a readable backup exists.
  auto backup = config::CreateConfigBackup(local.ConfigPath);
  if (!backup.ok()) return actionableLocalConfigError(cmd, backup.error());
  if (auto checked = checkPullBackup(*backup); !checked.ok())
    return actionableLocalConfigError(cmd, checked.error());
  // OriginalBytes were read before the service calls. Passing them as the expected content makes
  // an edit saved during those calls fail the replacement instead of being overwritten.
  auto replaced = config::ReplaceConfigAtomically(local.ConfigPath, canonical, local.OriginalBytes);
  if (!replaced.ok()) return actionableLocalConfigError(cmd, replaced.error());
  // Reported only once the new file is in place, so none of the early returns above can claim a
  // replacement.
  setConfigPullCompletion(cmd, "replaced");
  // The JSON branch returns here, which keeps the readable lines below out of output meant for a
  // parser.
  if (projectConfigurationJSON(cmd))
    return printProjectConfigurationJSON(cmd, configPullReplacedOutput{*backup, "replaced"});
  ui::PrintSuccess("Replaced the local project configuration");
  ui::PrintKeyValue("Backup:", *backup);
  return base::Ok();
}

// Reached when the service says the local project was removed and no --project was given. It lists
// the repository's projects, looks for one at the same root, reads that project's configuration
// and puts it over the local file.
base::Status replaceRemovedLocalProjectConfiguration(cli::Command& cmd,
                                                     const projectConfigurationFamilies& families,
                                                     const resolvedProjectConfiguration& resolved) {
  const RootFlags root = rootFlags(cmd);
  const std::string& local_id = resolved.local->Authored.Project.ID;
  auto catalog = families.projects.ListRepositoryProjects(
      cmd.Context(), resolved.locator.namespace_, "github", resolved.locator.repository_name);
  if (!catalog.ok()) {
    return actionableProjectConfigurationAPIError(
        cmd.Context(), root, families, resolved.locator, local_id, catalog.error(),
        cliRecoveryCommand(root, {"config", "pull"}), {*resolved.local});
  }
  sameRootReplacement replacement =
      TAMSO_TRY(sameRootReplacementPullTarget(root, &*catalog, resolved));
  // Without a successor at this root there is nothing to pull, so the removal itself becomes the
  // error and the local file stays.
  if (!replacement.found) return removedProjectConfigurationError(resolved.local.get());
  std::string canonical = TAMSO_TRY(
      readCanonicalConfigPullTarget(cmd, families, replacement.target, {*resolved.local}));
  // runConfigPull has already recorded the removed project's ID; from here on the command is about
  // the replacement, so its ID is recorded instead.
  setConfigPullCompletion(cmd, "", replacement.target.projectID);
  // No comparison of meaning is needed first: the target selection rejects a candidate with the
  // local ID, and the read checks that the configuration carries the candidate's ID, so the two
  // files name different projects.
  return replacePulledProjectConfiguration(cmd, *resolved.local, canonical);
}

// The closer-project attempt of a working directory below the local root:
// whether it ended the command, and how.
struct closerAttempt {
  // When ended is false the caller goes on with the local project and does not read status. When
  // it is true, status is the command's result, success or failure.
  bool ended = false;
  base::Status status;
};
closerAttempt tryCloserProject(cli::Command& cmd, const config::ProjectContext& local,
                               const std::string& requested) {
  // At the project root itself no nested project can contain the working directory, so the
  // catalogue request is skipped. With root "apps" and working directory "apps" it returns here;
  // with "apps/mobile" it goes on.
  if (local.RepositoryRelativeExecutionDirectory == local.RepositoryRelativeProjectRoot) return {};
  auto closer =
      bootstrapCloserConfigPullProject(cmd, local.RepositoryRelativeProjectRoot, requested);
  // A failed search ends the command too. Falling back to the outer project could replace a file
  // the user did not mean.
  if (!closer.ok()) return {true, closer.error()};
  if (closer->pulled) return {true, base::Ok()};
  return {};
}

}  // namespace

// Finds the active project that took over the removed project's root. The result has three forms:
// an error for a catalogue that cannot be relied on, found=false for no project there, and a
// filled target for exactly one.
base::Result<sameRootReplacement> sameRootReplacementPullTarget(
    const RootFlags& root, const api::RepositoryProjectCatalogResponse* catalog,
    const resolvedProjectConfiguration& resolved) {
  const api::ProjectConfigurationRepositoryLocator& locator = resolved.locator;
  // The provider must match exactly, while owner and repository name ignore case, so "Acme/App"
  // and "acme/app" count as the same repository.
  if (catalog == nullptr || catalog->repository.provider != "github" ||
      !base::text::EqualFold(catalog->repository.namespace_, locator.namespace_) ||
      !base::text::EqualFold(catalog->repository.repository_name, locator.repository_name)) {
    return configPullRetryError(root, "Tamso returned invalid repository project identity");
  }
  const std::string& local_root = resolved.local->RepositoryRelativeProjectRoot;
  const std::string& local_id = resolved.local->Authored.Project.ID;
  const api::RepositoryProjectCatalogItem* candidate = nullptr;
  for (const auto& project : catalog->projects) {
    const std::string& project_root = project.repository_relative_project_root;
    // Runs before the root filter, so a malformed entry for an unrelated root also rejects the
    // catalogue.
    if (!validRepositoryProjectRoot(project_root) ||
        project.repository_relative_config_path != repositoryProjectConfigPath(project_root)) {
      return configPullRetryError(root, "Tamso returned an invalid repository project path");
    }
    if (project_root != local_root) continue;
    // Fails on a second project at this root, and also when the removed project is still listed as
    // active. With local ID P1, a lone P2 is accepted, P2 followed by P3 fails at P3, and P1 fails
    // at once.
    if (candidate != nullptr || base::text::EqualFold(project.project_id.String(), local_id)) {
      return base::Error(fmt::format(
          "Tamso returned multiple or inconsistent active projects for repository root {}; run "
          "{}, then contact Tamso support if it remains inconsistent",
          Quote(local_root), base::ShellCommandInText(cliRecoveryCommand(root, {"doctor"}), '"')));
    }
    // Points into the catalogue, which must stay alive until the fields are copied below.
    candidate = &project;
  }
  if (candidate == nullptr) return sameRootReplacement{};
  sameRootReplacement found;
  found.found = true;
  found.target.projectID = candidate->project_id.String();
  found.target.locator = {catalog->repository.namespace_, "github",
                          catalog->repository.repository_name, local_root};
  // Keeps the path of the file already on disk, since this target replaces that file and does not
  // create one.
  found.target.configPath = resolved.local->ConfigPath;
  return found;
}

// Chooses between three routes: create a file when there is none, pull a nested project that lies
// closer to the working directory, or bring the resolved local file up to date. Remote data passes
// the decode, render and hash checks before the local file can change.
base::Status runConfigPull(cli::Command& cmd, const std::vector<std::string>&) {
  setConfigPullCompletion(cmd, "failed");
  const RootFlags root = rootFlags(cmd);
  const ConfigSteps& steps = services(cmd).configSteps;
  auto resolved = resolveProjectConfiguration(steps);
  if (!resolved.ok()) {
    // Only a missing file leads to bootstrap. Any other local failure is reported, so a file that
    // exists but cannot be used is not treated as absent.
    const config::ConfigError* config_err = config::AsConfigError(resolved.error());
    if (config_err != nullptr && config_err->Code == "config_not_found")
      return bootstrapConfigPull(cmd);
    return actionableLocalConfigError(cmd, resolved.error());
  }
  // local and local_id refer into resolved, which has to outlive them; nothing may move it away
  // before the end of the function.
  const config::ProjectContext& local = *resolved->local;
  const std::string& local_id = local.Authored.Project.ID;
  const std::string requested(base::text::TrimSpace(stringFlag(cmd, "project")));
  // A blank --project counts as not given after trimming, and IDs are compared without regard to
  // case.
  const bool matches = requested.empty() || base::text::EqualFold(requested, local_id);

  if (!matches) {
    // The requested ID may belong to a project nested below the local one, so that is tried before
    // the mismatch is reported. If it is not found there, control falls through to the error.
    closerAttempt closer = tryCloserProject(cmd, local, requested);
    if (closer.ended) return closer.status;
    return base::Error(fmt::format(
        "--project does not match the local project ID; run {} to inspect the local ID, then "
        "retry {}",
        base::ShellCommandInText(cliRecoveryCommand(root, {"config", "show", "--json"}), '"'),
        base::ShellCommandInText(cliRecoveryCommand(root, {"config", "pull", "--project"})
                                     .Placeholder("<local-project-id>"),
                                 '"')));
  }
  setConfigPullCompletion(cmd, "", local_id);
  // A --project that names the local project skips this search: the user has chosen the outer
  // project even when a closer one exists.
  if (requested.empty()) {
    closerAttempt closer = tryCloserProject(cmd, local, requested);
    if (closer.ended) return closer.status;
  }

  api::Credential token = TAMSO_TRY(requireProjectConfigurationToken(cmd));
  auto families = projectConfigurationFamiliesForCommand(cmd, token);
  auto answer = readRemoteProjectConfiguration(cmd, *families, *resolved);
  if (!answer.ok()) {
    // With an explicit --project the removal is reported as an error, because switching to another
    // project would go against the ID the user named.
    if (requested.empty() && isProjectRemovedError(answer.error()))
      return replaceRemovedLocalProjectConfiguration(cmd, *families, *resolved);
    return actionableProjectConfigurationAPIError(
        cmd.Context(), root, *families, resolved->locator, local_id, answer.error(),
        cliRecoveryCommand(root, {"config", "pull"}), {local});
  }
  // Absent is a valid answer meaning nothing was published yet, so the advice is to push. Any
  // other state without a resource is treated as a bad answer below.
  if (answer->state == api::ProjectConfigurationReadResponseState::Absent) {
    return base::Error(fmt::format(
        "Tamso has no published configuration for this project; run {} to publish the local "
        "configuration",
        base::ShellCommandInText(cliRecoveryCommand(root, {"config", "push"}), '"')));
  }
  if (answer->state != api::ProjectConfigurationReadResponseState::Present || !answer->resource)
    return configPullRetryError(root, "Tamso returned an invalid project configuration state");

  const api::ProjectConfigurationResource& resource = *answer->resource;
  auto authored = authoredConfigFromAPI(resource.configuration);
  if (!authored.ok())
    return configPullRetryError(root,
                                "Tamso returned a project configuration that the CLI could not "
                                "decode");
  auto canonical = config::MarshalCanonicalConfig(*authored);
  if (!canonical.ok())
    return configPullRetryError(root,
                                "Tamso returned a project configuration that the CLI could not "
                                "render");
  const std::string& project_root = local.RepositoryRelativeProjectRoot;
  // The project root fills both context values, for example "apps/mobile" twice, so the result
  // does not depend on the directory the command was started in.
  auto compared = config::CompareConfigSemantics(
      local.OriginalBytes, *canonical, config::CompilationContext{project_root, project_root});
  if (!compared.ok()) {
    return base::Error(fmt::format(
        "the local and Tamso configurations could not be compared; run {}, then retry {}",
        base::ShellCommandInText(cliRecoveryCommand(root, {"config", "validate"}), '"'),
        base::ShellCommandInText(cliRecoveryCommand(root, {"config", "pull"}), '"')));
  }
  // The right side is the rendered service copy. Its hash must equal the one the service sent
  // before the comparison result is used, so a copy that changed meaning in decoding or rendering
  // is neither written nor called equal.
  if (compared->RightHash != resource.project_configuration_hash)
    return configPullRetryError(root,
                                "Tamso returned a project configuration with an inconsistent hash");
  // Equality is about meaning, not bytes. A local file that differs only in layout is left as it
  // is, with no backup made.
  if (compared->Equal) {
    setConfigPullCompletion(cmd, "unchanged");
    if (projectConfigurationJSON(cmd))
      return printProjectConfigurationJSON(cmd, configPullOutcomeOutput{"unchanged"});
    ui::PrintSuccess("Local configuration already has the same project meaning");
    return base::Ok();
  }
  return replacePulledProjectConfiguration(cmd, local, *canonical);
}

}  // namespace tamso::cmd
