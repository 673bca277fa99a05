/*
 * Works out the setup state of a project directory and builds a status for the problem it meets.
 * resolveSetupProjectStateForMode first has resolveProjectRootStateForMode find the git worktree,
 * then a configuration from the directory upward, then projects below it; when one is found,
 * inspectProjectConfigStateForMode reads its configuration. The status builders turn a directory
 * and an error into a state, a remedy and a sentence, and projectResolutionFailure maps an error
 * that carries such a status to an outcome code. Nothing is kept here between calls; the caller's
 * WorktreeRootCache is passed through to the git lookups.
 */
#include "mcp/setup_state.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/gotext.h"
#include "base/shown_command.h"
#include "config/config_error.h"
#include "config/project_context.h"
#include "outcome/outcome.h"
#include "platform/fs/fs.h"
#include "util/file_paths.h"

namespace tamso::mcp {

namespace fs = platform::fs;
namespace paths = util::paths;

namespace {

// Said instead of a command line that a path with control characters would
// make unsafe to show.
constexpr std::string_view kNoCommandLine =
    "the directory path holds control or invisible characters, so no command line can be given "
    "for it";

// Names the nested search does not enter, at whatever depth they turn up, so a project inside one
// of them is not found. The starting directory is not tested: a search that starts in /w/build
// still looks at its children.
constexpr std::string_view kSkippedDirectories[] = {
    ".git", ".venv", "DerivedData", "Pods", "build", "dist", "node_modules", "tmp", "vendor"};

// Compares the whole name, with case: "build" is skipped, while "Build" and "build-tools" are
// entered.
bool skippedDirectory(std::string_view name) {
  return std::find(std::begin(kSkippedDirectories), std::end(kSkippedDirectories), name) !=
         std::end(kSkippedDirectories);
}

// For example, /w/app gives /w/app/.tamso/config.yaml. The path is only put together, so it may
// name nothing.
std::string configPathIn(const std::string& dir) {
  return paths::Join({dir, config::kProjectDirName, config::kConfigFileName});
}

// Present when an entry exists at path (links not followed); an error other
// than "does not exist" is returned.
base::Result<bool> entryExists(const std::string& path) {
  auto info = fs::Lstat(path);
  if (info.ok()) return true;
  if (fs::IsNotExist(info.error())) return false;
  return info.error();
}

// One walk below start. visitEntries lists a directory, visitDirectory decides whether to go into
// a child and calls visitEntries again, and considerProjectDir ends a branch and may add to roots.
// An error other than "does not exist" ends the whole walk, so a list of roots is never returned
// with an unreadable branch silently left out.
struct nestedSearch {
  std::string start;
  std::string worktree_root;  // cleaned
  // Borrowed from the caller and possibly null; it must outlive the walk.
  config::WorktreeRootCache* known_roots;
  std::vector<std::string> roots;

  base::Status visitEntries(const std::string& dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    if (ec) return base::Error("open " + dir + ": " + ec.message());
    // The names are collected and sorted before a child is entered, so the walk, and the error
    // that ends it first, do not depend on the order in which the file system lists entries.
    std::vector<std::string> names;
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      names.push_back(it->path().filename().string());
    }
    // A failed increment can leave the iterator equal to end, which ends the loop before its own
    // check runs. Without this second check a listing cut short would pass for a complete one.
    if (ec) return base::Error("read " + dir + ": " + ec.message());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string child = paths::Join({dir, name});
      auto info = fs::Lstat(child);
      if (!info.ok()) {
        // The entry vanished between the listing and this look, which is no reason to fail.
        if (fs::IsNotExist(info.error())) continue;
        return info.error();
      }
      // Lstat describes a link itself, so a link to a directory stops here. That also keeps a link
      // that points back up the tree from making the walk endless.
      if (!info->IsDir()) continue;
      TAMSO_TRY(visitDirectory(child, name));
    }
    return base::Ok();
  }

  base::Status visitDirectory(const std::string& path, const std::string& name) {
    // This comes before the depth and skip tests, so a project directory four levels down still
    // has its .tamso considered, although that entry is the fifth component. The inside of .tamso
    // is not walked.
    if (name == config::kProjectDirName) return considerProjectDir(path);
    auto rel = paths::Rel(start, path);
    if (!rel.ok()) return rel.error();
    // Depth is counted from start: with start /w, /w/a/b/c/d has four components and is entered,
    // /w/a/b/c/d/e has five and is not.
    if (skippedDirectory(name) || paths::ComponentCount(*rel) > 4) return base::Ok();
    if (paths::Clean(path) != worktree_root) {
      // The entry may be a directory or a file, since git gives linked worktrees and submodules a
      // .git file. Either marks another repository, whose projects do not belong to this worktree.
      bool repository = TAMSO_TRY(entryExists(paths::Join({path, ".git"})));
      if (repository) return base::Ok();
    }
    return visitEntries(path);
  }

  base::Status considerProjectDir(const std::string& tamso_dir) {
    auto info = fs::Lstat(paths::Join({tamso_dir, config::kConfigFileName}));
    if (!info.ok()) {
      // A .tamso directory without a configuration is not a project and not an error.
      if (fs::IsNotExist(info.error())) return base::Ok();
      return info.error();
    }
    if (info->IsDir()) return base::Ok();
    std::string candidate = paths::Dir(tamso_dir);
    // Asks for the worktree of the candidate itself and keeps it only when that is the worktree
    // being searched. Both sides are cleaned, so the comparison does not fail over the spelling of
    // the path.
    auto located = config::ResolveGitWorktreeRoot(candidate, "", known_roots);
    if (!located.ok()) return located.error();
    if (paths::Clean(located->WorktreeRoot) == worktree_root) roots.push_back(candidate);
    return base::Ok();
  }
};

}  // namespace

std::string projectSetupError::Text() const {
  if (!Status.Message.empty()) return Status.Message;
  if (Status.Failure) return Status.Failure->text();
  return "Tamso project setup is " + Status.State;
}

base::Error ToError(projectSetupError err) {
  if (err.Status.Failure) {
    // The failure is copied out first because err is moved into the new error in the same call.
    // Passing err.Status.Failure directly could read it after the move.
    base::Error cause = *err.Status.Failure;
    return base::Error::Of(std::move(err), cause);
  }
  return base::Error::Of(std::move(err));
}

// The states in which resolveProjectRootStateForMode found a configuration;
// resolveSetupProjectStateForMode goes on to read it just for these.
bool projectStateHasConfig(std::string_view state) {
  return state == kProjectInitialized || state == kProjectNested;
}

// ProjectDirectory stays empty, as no project is known here. The remedy names the environment
// variable to set instead of a command to run.
setupProjectStatus outsideGitProjectStatus(const std::string& dir, base::Error failure) {
  return {
      .State = kProjectOutsideGit,
      .Remediation = Remediation{.ActionKind = kActionSelectProjectDir,
                                 .EnvName = "TAMSO_PROJECT_DIR",
                                 .WorkingDirectory = dir},
      .Failure = std::move(failure),
      .Message =
          "Tamso project configuration requires an active Git worktree; select a project "
          "directory inside one and retry",
  };
}

setupProjectStatus missingProjectStatus(const std::string& dir) {
  auto pull = tamsoRemediationCommand({"-C", dir, "config", "pull"});
  auto init = tamsoRemediationCommand({"-C", dir, "init", "--non-interactive"});
  setupProjectStatus status{
      .State = kProjectNotInitialized,
      .Remediation = Remediation{.ActionKind = kActionCommand, .WorkingDirectory = dir},
      .Failure = config::MissingProjectRootError{dir}.ToError(),
  };
  // Both lines carry the same dir, so they are given together or not at all; the message then says
  // why there is no command.
  if (pull.Pasteable() && init.Pasteable()) {
    status.Remediation->Command = pull.Line();
    status.Remediation->AlternativeCommand = init.Line();
    status.Message = "no Tamso project config was found; run " +
                     base::ShellCommandInText(pull, '"') + " to restore an existing project, or " +
                     base::ShellCommandInText(init, '"') + " to create a new one";
  } else {
    status.Message = "no Tamso project config was found; " + std::string(kNoCommandLine);
  }
  return status;
}

setupProjectStatus legacyProjectStatus(const std::string& dir, const std::string& config_path,
                                       base::Error failure) {
  auto check = tamsoRemediationCommand({"-C", dir, "config", "migrate", "--check", "--json"});
  auto apply = tamsoRemediationCommand({"-C", dir, "config", "migrate", "--write"});
  setupProjectStatus status{
      .State = kProjectLegacyConfig,
      .ProjectDirectory = dir,
      .Remediation = Remediation{.ActionKind = kActionRepairProjectConfig,
                                 .WorkingDirectory = dir,
                                 .ConfigPath = config_path},
      .Failure = std::move(failure),
  };
  if (check.Pasteable() && apply.Pasteable()) {
    // Command repeats the check, not the write, so a caller that follows the main command alone
    // sees the proposal first. The change itself is kept apart in ApplyCommand.
    status.Remediation->Command = check.Line();
    status.Remediation->CheckCommand = check.Line();
    status.Remediation->ApplyCommand = apply.Line();
    status.Message = "legacy Tamso config requires migration; run " +
                     base::ShellCommandInText(check, '`') + " to inspect the proposal, then " +
                     base::ShellCommandInText(apply, '`') + " to back up and apply it";
  } else {
    status.Message = "legacy Tamso config requires migration; " + std::string(kNoCommandLine);
  }
  return status;
}

setupProjectStatus invalidProjectStatus(const std::string& dir, const std::string& config_path,
                                        base::Error failure) {
  auto validate = tamsoRemediationCommand({"-C", dir, "config", "validate"});
  setupProjectStatus status{
      .State = kProjectInvalid,
      .ProjectDirectory = dir,
      .Remediation = Remediation{.ActionKind = kActionRepairProjectConfig,
                                 .WorkingDirectory = dir,
                                 .ConfigPath = config_path},
      .Failure = std::move(failure),
  };
  if (validate.Pasteable()) {
    // Validation reports the bad fields but repairs none, so ApplyCommand is left unset and the
    // message leaves the repair to the reader.
    status.Remediation->Command = validate.Line();
    status.Remediation->CheckCommand = validate.Line();
    status.Message = "Tamso config " + base::Quote(config_path) + " is invalid; run " +
                     base::ShellCommandInText(validate, '"') +
                     ", repair the reported fields, and retry";
  } else {
    status.Message =
        "Tamso config " + base::Quote(config_path) + " is invalid; " + std::string(kNoCommandLine);
  }
  return status;
}

base::Result<std::vector<std::string>> findNestedProjectRoots(const std::string& effective_dir,
                                                              const std::string& worktree_root,
                                                              config::WorktreeRootCache* roots) {
  // The worktree root is cleaned once here because the walk compares cleaned paths with it.
  nestedSearch search{effective_dir, paths::Clean(worktree_root), roots, {}};
  TAMSO_TRY(search.visitEntries(effective_dir));
  // The walk sorts by name within a directory, which is not the order of whole paths. With
  // projects /w/a/x and /w/a-b the walk finds a/x first, while the sorted list starts with /w/a-b,
  // since "-" sorts before "/".
  std::sort(search.roots.begin(), search.roots.end());
  return std::move(search.roots);
}

std::pair<std::string, std::string> nearestProjectConfigLocation(const std::string& effective_dir,
                                                                 const std::string& worktree_root) {
  std::string root = paths::Clean(worktree_root);
  std::string dir = paths::Clean(effective_dir);
  while (true) {
    // Whatever kind of entry .tamso is counts, even without a configuration in it; an entry that
    // cannot be looked at is passed over.
    if (fs::Lstat(paths::Join({dir, config::kProjectDirName})).ok()) {
      return {dir, configPathIn(dir)};
    }
    std::string parent = paths::Dir(dir);
    // Tested after the look, so the root itself is included: from /w/a/b with root /w the loop
    // looks in /w/a/b, /w/a and /w. The second test ends the loop at the file-system root when the
    // directory does not lie under the worktree root.
    if (dir == root || parent == dir) return {};
    dir = parent;
  }
}

setupProjectStatus inspectProjectConfigStateForMode(const std::string& project_dir,
                                                    config::WorktreeRootCache* roots) {
  auto resolved = config::ResolveProjectContextWith(roots, project_dir, "");
  if (resolved.ok()) return {.State = kProjectInitialized, .ProjectDirectory = project_dir};
  std::string config_path = configPathIn(project_dir);
  const config::ConfigError* kind = config::AsConfigError(resolved.error());
  // An error that is not a ConfigError gives null here and falls through to the invalid status, as
  // do the other codes.
  if (kind &&
      (kind->Code == "legacy_config_requires_migration" || kind->Code == "mixed_config_formats")) {
    return legacyProjectStatus(project_dir, config_path, resolved.error());
  }
  return invalidProjectStatus(project_dir, config_path, resolved.error());
}

setupProjectStatus resolveProjectRootStateForMode(const std::string& dir,
                                                  config::WorktreeRootCache* roots) {
  auto located = config::ResolveGitWorktreeRoot(dir, "", roots);
  if (!located.ok()) return outsideGitProjectStatus(dir, located.error());
  const std::string& effective = located->EffectiveDirectory;
  const std::string& worktree = located->WorktreeRoot;

  auto discovered = config::DiscoverConfigPath(effective, worktree);
  if (discovered.ok()) {
    // Two steps up from the configuration file: /w/app/.tamso/config.yaml gives /w/app/.tamso,
    // then /w/app.
    return {.State = kProjectInitialized, .ProjectDirectory = paths::Dir(paths::Dir(*discovered))};
  }
  const config::ConfigError* kind = config::AsConfigError(discovered.error());
  // Only a plain "not found" lets the search go on below the directory. Another error means that a
  // configuration further up has a problem, and looking for nested projects would hide it.
  if (!kind || kind->Code != "config_not_found") {
    auto [found_dir, found_path] = nearestProjectConfigLocation(effective, worktree);
    // The status needs a place to point at, so without a .tamso entry it names where the
    // configuration of the effective directory would be.
    if (found_dir.empty()) {
      found_dir = effective;
      found_path = configPathIn(effective);
    }
    return invalidProjectStatus(found_dir, found_path, discovered.error());
  }

  auto nested = findNestedProjectRoots(effective, worktree, roots);
  if (!nested.ok()) {
    return invalidProjectStatus(effective, configPathIn(effective), nested.error());
  }
  // A single nested project is chosen without asking. Several are handed back as candidates, with
  // no ProjectDirectory, and none at all leads to the missing status below.
  if (nested->size() == 1) return {.State = kProjectNested, .ProjectDirectory = nested->front()};
  if (nested->size() > 1) {
    config::AmbiguousProjectRootsError ambiguous{effective, *nested};
    std::string message = ambiguous.Text();
    return {
        .State = kProjectAmbiguous,
        .Remediation = Remediation{.ActionKind = kActionSelectProjectDir,
                                   .WorkingDirectory = effective,
                                   .CandidateRoots = *nested},
        .Failure = ambiguous.ToError(),
        .Message = std::move(message),
    };
  }
  return missingProjectStatus(effective);
}

setupProjectStatus resolveSetupProjectStateForMode(const std::string& dir,
                                                   config::WorktreeRootCache* roots) {
  setupProjectStatus root = resolveProjectRootStateForMode(dir, roots);
  if (!projectStateHasConfig(root.State)) return root;
  setupProjectStatus inspected = inspectProjectConfigStateForMode(root.ProjectDirectory, roots);
  // Reading the configuration knows nothing of how the project was found and reports
  // "initialized", so "nested" is put back. A legacy or invalid result stands, since the problem
  // matters more than the place.
  if (inspected.State == kProjectInitialized && root.State == kProjectNested) {
    inspected.State = kProjectNested;
  }
  return inspected;
}

bool localProjectConfigAbsent(const std::string& dir) {
  auto info = fs::Lstat(configPathIn(dir));
  return !info.ok() && fs::IsNotExist(info.error());
}

std::pair<outcome::Envelope, std::optional<Remediation>> projectResolutionFailure(
    const base::Error& err) {
  // project_not_found is the starting value: it stays for an error without a setup status, and for
  // a state that none of the branches below names. Reason holds the text of the whole error,
  // including what wraps the status.
  outcome::Envelope envelope{
      .OperationStatus = "failed", .OutcomeCode = "project_not_found", .Reason = err.text()};
  const projectSetupError* setup = base::As<projectSetupError>(err);
  if (!setup) return {envelope, std::nullopt};
  const std::string& state = setup->Status.State;
  if (state == kProjectInvalid) {
    envelope.OutcomeCode = "project_invalid";
  } else if (state == kProjectAmbiguous) {
    envelope.OutcomeCode = "project_ambiguous";
  } else if (state == kProjectOutsideGit) {
    envelope.OutcomeCode = "project_outside_git";
  } else if (state == kProjectLegacyConfig) {
    envelope.OutcomeCode = "project_legacy_config";
  } else if (state == kProjectNotInitialized) {
    envelope.OutcomeCode = "project_not_initialized";
  }
  return {envelope, setup->Status.Remediation};
}

}  // namespace tamso::mcp
