// `config pull` without a closer local file: the project of the repository's
// catalogue whose root contains the working directory most closely, read
// from the service, checked and created as a new local file.
#include <fmt/format.h>

#include "analytics/errors.h"
#include "analytics/recorder.h"
#include "api/families.h"
#include "api/projects.h"
#include "api/projects_service.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cli/command.h"
#include "cmd/config/config_pull.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/config_service_errors/config_service_errors.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/repository_rules/repository_rules.h"
#include "config/canonical_config.h"
#include "config/compilation_context.h"
#include "config/config_write.h"
#include "config/normalize.h"
#include "config/project_context.h"
#include "gitremote/gitremote.h"
#include "projectpublication/projectpublication.h"
#include "ui/output.h"
#include "util/file_paths.h"

namespace tamso::cmd {

namespace {

using base::Quote;

struct configPullCreatedOutput {
  std::string outcome;
};
TAMSO_JSON_RECORD(configPullCreatedOutput) {
  field("outcome", &Self::outcome);
}

// Carries the service client along with the chosen target, so the later read uses the same client
// and token as the catalogue request.
struct bootstrapResolution {
  std::shared_ptr<const api::Families> families;
  configPullBootstrapTarget target;
};

// Goes from local facts to remote ones: working directory, worktree, repository slug, then token
// and catalogue. Running outside a Git worktree therefore fails before a token is asked for or a
// request is sent.
base::Result<bootstrapResolution> resolveConfigPullBootstrapTarget(cli::Command& cmd,
                                                                   const std::string& requested) {
  const ConfigSteps& steps = services(cmd).configSteps;
  const RootFlags root = rootFlags(cmd);
  auto wd = steps.workingDirectory();
  if (!wd.ok()) return base::Error::Wrap("get working directory", wd.error());
  auto dirs = config::ResolveGitWorktreeRoot(*wd, "");
  if (!dirs.ok()) return actionableLocalConfigError(cmd, dirs.error());
  // The slug names the repository to the service and is later compared with the repository the
  // catalogue claims to describe.
  auto slug = steps.resolveProjectRepoSlug(dirs->WorktreeRoot, "");
  if (!slug.ok()) return actionableGithubOriginError(dirs->WorktreeRoot);
  api::Credential token = TAMSO_TRY(requireProjectConfigurationToken(cmd));
  auto families = projectConfigurationFamiliesForCommand(cmd, token);
  auto catalog =
      families->projects.ListRepositoryProjects(cmd.Context(), slug->Owner, "github", slug->Repo);
  if (!catalog.ok()) {
    // The project root is left empty because no project has been chosen yet; this locator serves
    // only to word the error. requested may be empty here as well.
    api::ProjectConfigurationRepositoryLocator locator{slug->Owner, "github", slug->Repo, ""};
    return actionableProjectConfigurationAPIError(cmd.Context(), root, *families, locator,
                                                  requested, catalog.error(),
                                                  cliRecoveryCommand(root, {"config", "pull"}), {});
  }
  // The catalogue is passed as a pointer for this call only. The target copies the strings it
  // needs, so it stays valid after the catalogue is gone.
  configPullBootstrapTarget target = TAMSO_TRY(selectConfigPullBootstrapTarget(
      &*catalog, slug->Owner, slug->Repo, dirs->EffectiveDirectory, dirs->WorktreeRoot, requested));
  return bootstrapResolution{std::move(families), std::move(target)};
}

// Shared by the plain bootstrap and the closer-project pull. The remote copy is fully checked
// before anything is written to disk.
base::Status pullConfigBootstrapTarget(cli::Command& cmd,
                                       const projectConfigurationFamilies& families,
                                       const configPullBootstrapTarget& target) {
  setConfigPullCompletion(cmd, "", target.projectID);
  std::string canonical = TAMSO_TRY(readCanonicalConfigPullTarget(cmd, families, target, {}));
  // This path creates a file and replaces none, so unlike replacePulledProjectConfiguration it
  // makes no backup and passes no expected bytes.
  auto created =
      config::CreateConfigIfAbsent(target.configPath, canonical, config::kDefaultConfigFileMode);
  if (!created.ok()) return actionableLocalConfigError(cmd, created.error());
  // The telemetry status is "bootstrapped" while the JSON outcome is "created". They have
  // different readers, so changing one does not call for changing the other.
  setConfigPullCompletion(cmd, "bootstrapped");
  if (projectConfigurationJSON(cmd))
    return printProjectConfigurationJSON(cmd, configPullCreatedOutput{"created"});
  ui::PrintSuccess("Created the local project configuration from Tamso");
  return base::Ok();
}

}  // namespace

base::Error configPullRetryError(const RootFlags& root, std::string_view what) {
  return base::Error(
      fmt::format("{}; retry {}, then run {} if it still fails", what,
                  base::ShellCommandInText(cliRecoveryCommand(root, {"config", "pull"}), '"'),
                  base::ShellCommandInText(cliRecoveryCommand(root, {"doctor"}), '"')));
}

// The function-local static is built once, on first use. Callers recognise this failure with
// base::Is, so return this object and do not build a new error with the same text.
const base::Error& errNoConfigPullBootstrapTarget() {
  static const base::Error err("no configured project contains the current directory");
  return err;
}

const base::Error& errRequestedConfigPullProjectNotFound() {
  static const base::Error err(
      "--project does not match a configured project containing the current directory");
  return err;
}

// The size test comes first and keeps directory[root.size()] in range. For root "apps/mob" and
// directory "apps/mobile" the first eight characters match, but the character at index 8 is "i"
// and not "/", so the answer is false.
bool repositoryProjectContainsDirectory(std::string_view root, std::string_view directory) {
  if (root == ".") return true;
  if (directory == root) return true;
  return directory.size() > root.size() && directory.substr(0, root.size()) == root &&
         directory[root.size()] == '/';
}

// Equal roots are not nested, which also covers "." against ".". For root "apps/mobile" and
// local_root "apps" the prefix matches and the character at index 4 is "/", so the answer is true;
// with the two swapped the size test fails.
bool repositoryProjectRootIsNestedWithin(std::string_view root, std::string_view local_root) {
  if (root == local_root) return false;
  if (local_root == ".") return true;
  return root.size() > local_root.size() && root.substr(0, local_root.size()) == local_root &&
         root[local_root.size()] == '/';
}

// The repository root gets no "./" prefix. Callers compare this text exactly with the path the
// service sent, so even an equivalent spelling would be rejected.
std::string repositoryProjectConfigPath(std::string_view root) {
  if (root == ".") return ".tamso/config.yaml";
  return std::string(root) + "/.tamso/config.yaml";
}

// An empty entity_id leaves the property out instead of recording an empty one.
void setConfigPullCompletion(const cli::Command& cmd, std::string_view status,
                             std::string_view entity_id) {
  analytics::CommandCompletion completion{.Domain = "project_configuration_pull",
                                          .DomainStatus = std::string(status)};
  // The completion event's open set of properties (analytics writes the event).
  if (!entity_id.empty()) completion.Properties["entity_id"] = std::string(entity_id);
  analytics::SetCommandCompletion(cmd.Context(), completion);
}

// Works in three stages: place the working directory relative to the worktree, pick the containing
// project with the longest root, then check that this root really exists on disk under the same
// path.
base::Result<configPullBootstrapTarget> selectConfigPullBootstrapTarget(
    const api::RepositoryProjectCatalogResponse* catalog, std::string_view namespace_,
    std::string_view repository_name, const std::string& effective_directory,
    const std::string& worktree_root, std::string_view requested_project_id) {
  namespace paths = util::paths;
  if (catalog == nullptr || catalog->repository.provider != "github" ||
      !base::text::EqualFold(catalog->repository.namespace_, namespace_) ||
      !base::text::EqualFold(catalog->repository.repository_name, repository_name)) {
    return base::Error("Tamso returned invalid repository project identity");
  }
  // Links are resolved in both paths before they are compared. Otherwise a worktree entered
  // through a symbolic link could look as if the directory lay outside it.
  auto root = paths::EvalSymlinks(worktree_root);
  if (!root.ok()) return base::Error("active Git worktree is unavailable");
  auto effective = paths::EvalSymlinks(effective_directory);
  if (!effective.ok()) return base::Error("current directory is unavailable");
  auto rel = paths::Rel(*root, *effective);
  // Tests for ".." alone or a leading "../", not merely for two dots, so a directory named
  // "..cache" still counts as inside.
  if (!rel.ok() || *rel == ".." || rel->rfind("../", 0) == 0)
    return base::Error("current directory is outside the active Git worktree");
  const std::string execution = rel->empty() ? "." : *rel;

  const api::RepositoryProjectCatalogItem* selected = nullptr;
  for (const auto& project : catalog->projects) {
    const std::string& project_root = project.repository_relative_project_root;
    // Comes before the ID and directory filters, so a malformed path fails the selection even when
    // it belongs to a project that would have been skipped.
    if (!validRepositoryProjectRoot(project_root) ||
        project.repository_relative_config_path != repositoryProjectConfigPath(project_root)) {
      return base::Error("Tamso returned an invalid repository project path");
    }
    // With a requested ID the other projects are passed over, yet the requested one must still
    // contain the working directory to be chosen.
    if (!requested_project_id.empty() &&
        !base::text::EqualFold(project.project_id.String(), requested_project_id))
      continue;
    if (!repositoryProjectContainsDirectory(project_root, execution)) continue;
    // The longest containing root is the closest. For the directory "apps/mobile/src" and the
    // roots ".", "apps" and "apps/mobile", the lengths are 1, 4 and 11, so "apps/mobile" is
    // selected in whatever order they are listed.
    if (selected == nullptr ||
        project_root.size() > selected->repository_relative_project_root.size()) {
      selected = &project;
    } else if (project_root.size() == selected->repository_relative_project_root.size()) {
      return base::Error("Tamso returned multiple configured projects for the current directory");
    }
  }
  // Two separate errors let callers tell that no project covers this directory from the case where
  // the requested one does not.
  if (selected == nullptr) {
    return requested_project_id.empty() ? errNoConfigPullBootstrapTarget()
                                        : errRequestedConfigPullProjectNotFound();
  }
  const std::string& selected_root = selected->repository_relative_project_root;
  auto project_dir =
      paths::EvalSymlinks(selected_root == "." ? *root : paths::Join({*root, selected_root}));
  if (!project_dir.ok()) return base::Error("configured project root is unavailable");
  auto project_rel = paths::Rel(*root, *project_dir);
  // The resolved directory must have the very path the catalogue gives. If "apps/mobile" is a link
  // to "libs/mobile", the relative path becomes "libs/mobile" and the project is refused, even
  // though it lies inside the worktree.
  if (!project_rel.ok() || *project_rel != selected_root)
    return base::Error("configured project root does not resolve inside the active Git worktree");

  configPullBootstrapTarget target;
  target.projectID = selected->project_id.String();
  target.locator = {std::string(namespace_), "github", std::string(repository_name), selected_root};
  // Built from the resolved directory, so the path handed to the writer has no links left in its
  // project root.
  target.configPath = paths::Join({*project_dir, config::kProjectDirName, config::kConfigFileName});
  return target;
}

// Returns text only after the answer has passed each check on state, locator, project ID and hash.
// Both the bootstrap and the replacement of a removed project rely on this, as neither checks the
// content again. local_contexts is used only to word a service error and is empty when there is no
// local file.
base::Result<std::string> readCanonicalConfigPullTarget(
    cli::Command& cmd, const projectConfigurationFamilies& families,
    const configPullBootstrapTarget& target,
    const std::vector<config::ProjectContext>& local_contexts) {
  const RootFlags root = rootFlags(cmd);
  auto answer = projectpublication::ServiceClient(families.projects)
                    .ReadProjectConfiguration(cmd.Context(), target.projectID,
                                              api::ProjectConfigurationReadRequest{target.locator});
  if (!answer.ok()) {
    return actionableProjectConfigurationAPIError(
        cmd.Context(), root, families, target.locator, target.projectID, answer.error(),
        cliRecoveryCommand(root, {"config", "pull"}), local_contexts);
  }
  // Absent is a failure here, unlike in runConfigPull: the target came from the catalogue of
  // configured projects, so a configuration is expected.
  if (answer->state != api::ProjectConfigurationReadResponseState::Present || !answer->resource)
    return configPullRetryError(root,
                                "Tamso returned an invalid configured project for the current "
                                "directory");
  const api::ProjectConfigurationResource& resource = *answer->resource;
  const std::string& target_root = target.locator.repository_relative_project_root;
  // Confirms that the answer is for the project that was asked for. Names ignore case, but the
  // root and the configuration path must match exactly because they decide where the file belongs.
  if (resource.provider != "github" ||
      !base::text::EqualFold(resource.namespace_, target.locator.namespace_) ||
      !base::text::EqualFold(resource.repository_name, target.locator.repository_name) ||
      resource.repository_relative_project_root != target_root ||
      resource.repository_relative_config_path != repositoryProjectConfigPath(target_root)) {
    return configPullRetryError(root, "Tamso returned an invalid project locator");
  }
  auto authored = authoredConfigFromAPI(resource.configuration);
  if (!authored.ok())
    return configPullRetryError(root,
                                "Tamso returned a project configuration that the CLI could not "
                                "decode");
  // The locator check covers the fields around the configuration; this one covers the ID written
  // inside it, which ends up in the local file.
  if (!base::text::EqualFold(authored->Project.ID, target.projectID))
    return configPullRetryError(root, "Tamso returned an invalid project identity");
  auto canonical = config::MarshalCanonicalConfig(*authored);
  if (!canonical.ok())
    return configPullRetryError(root,
                                "Tamso returned a project configuration that the CLI could not "
                                "render");
  // The target root is given for both context values, so the hash does not depend on the working
  // directory.
  auto aggregate = config::NormalizeAuthoredConfig(
      *authored, config::CompilationContext{target_root, target_root});
  if (!aggregate.ok())
    return configPullRetryError(root,
                                "Tamso returned a project configuration that the CLI could not "
                                "normalize");
  // The hash and the canonical text come from the same authored value, so a mismatch with the
  // service's hash stops that text from being returned.
  if (aggregate->ProjectConfigurationHash != resource.project_configuration_hash)
    return configPullRetryError(root,
                                "Tamso returned a project configuration with an inconsistent hash");
  // Moves the string out of the result, which is not used again.
  return std::move(canonical).value();
}

// Entered when no local configuration was found. Only the failure that no project contains the
// directory is reworded with advice; an unmatched --project and the other errors pass through
// unchanged.
base::Status bootstrapConfigPull(cli::Command& cmd) {
  const std::string requested(base::text::TrimSpace(stringFlag(cmd, "project")));
  auto resolved = resolveConfigPullBootstrapTarget(cmd, requested);
  if (!resolved.ok()) {
    const base::Error& err = resolved.error();
    if (base::Is(err, errNoConfigPullBootstrapTarget())) {
      // Keeps the first error as the cause and also repeats its text at the end of the message.
      return base::Error::WithCause(
          fmt::format(
              "Tamso has no configured project containing the current directory; create "
              "one in GitHub settings or run {}: {}",
              base::ShellCommandInText(cliRecoveryCommand(rootFlags(cmd), {"init", "-y"}), '"'),
              err.text()),
          err);
    }
    return err;
  }
  return pullConfigBootstrapTarget(cmd, *resolved->families, resolved->target);
}

// Answers pulled=false when there is nothing closer to pull, which lets the caller continue with
// its local project. Errors are kept for searches or pulls that really failed.
base::Result<closerPullResult> bootstrapCloserConfigPullProject(cli::Command& cmd,
                                                                const std::string& local_root,
                                                                const std::string& requested_id) {
  auto resolved = resolveConfigPullBootstrapTarget(cmd, requested_id);
  if (!resolved.ok()) {
    const base::Error& err = resolved.error();
    // Both failures mean here that no closer project was found. The second can arise only with a
    // requested ID, since the selection returns it in no other case.
    if (base::Is(err, errNoConfigPullBootstrapTarget()) ||
        (!requested_id.empty() && base::Is(err, errRequestedConfigPullProjectNotFound()))) {
      return closerPullResult{false};
    }
    return err;
  }
  const std::string& target_root = resolved->target.locator.repository_relative_project_root;
  // The selection may also return the local project itself or one above it. With local root
  // "apps", the targets "apps" and "." are turned down, and "apps/mobile" is pulled.
  if (target_root == local_root || !repositoryProjectRootIsNestedWithin(target_root, local_root)) {
    return closerPullResult{false};
  }
  // A failure while reading or creating the nested file returns from here as an error, so
  // pulled=true is reported only after the file was created.
  TAMSO_TRY(pullConfigBootstrapTarget(cmd, *resolved->families, resolved->target));
  return closerPullResult{true};
}

}  // namespace tamso::cmd
