// Whether a directory holds a usable project: inside a git worktree, with a
// configuration above it or exactly one project below it, current and valid.
// Every problem becomes a status with a state, one sentence for the agent and
// the remedy that fixes it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "mcp/remediation.h"

namespace tamso::config {
class WorktreeRootCache;
}
namespace tamso::outcome {
struct Envelope;
}

namespace tamso::mcp {

// The state of a directory's project setup ("initialized", …).
using SetupProjectState = std::string;

// SetupProjectState values.
inline constexpr char kProjectInitialized[] = "initialized";
inline constexpr char kProjectNested[] = "nested";
inline constexpr char kProjectAmbiguous[] = "ambiguous";
inline constexpr char kProjectOutsideGit[] = "outside_git";
inline constexpr char kProjectNotInitialized[] = "not_initialized";
inline constexpr char kProjectLegacyConfig[] = "legacy_config";
inline constexpr char kProjectInvalid[] = "invalid";

struct setupProjectStatus {
  SetupProjectState State;
  std::string ProjectDirectory;  // the directory that holds .tamso; empty when none is known
  std::optional<mcp::Remediation> Remediation;
  std::optional<base::Error> Failure;
  std::string Message;
};

// The error of a project that cannot be used. Its text is the status's
// message, else the failure's text, else "Tamso project setup is <state>";
// the failure stays reachable through the chain.
struct projectSetupError {
  setupProjectStatus Status;
  std::string Text() const;
};
base::Error ToError(projectSetupError err);

// "initialized" and "nested".
bool projectStateHasConfig(std::string_view state);

setupProjectStatus outsideGitProjectStatus(const std::string& dir, base::Error failure);
setupProjectStatus missingProjectStatus(const std::string& dir);
setupProjectStatus legacyProjectStatus(const std::string& dir, const std::string& config_path,
                                       base::Error failure);
setupProjectStatus invalidProjectStatus(const std::string& dir, const std::string& config_path,
                                        base::Error failure);

// The project roots below the effective directory, at most four levels down,
// sorted; other repositories, dependency and build folders are not entered
// and links are not followed.
base::Result<std::vector<std::string>> findNestedProjectRoots(
    const std::string& effective_dir, const std::string& worktree_root,
    config::WorktreeRootCache* roots = nullptr);

// The first directory from the effective directory up to the worktree root
// (or the file-system root) that holds a .tamso entry, with the path of its
// configuration; two empty texts when there is none.
std::pair<std::string, std::string> nearestProjectConfigLocation(const std::string& effective_dir,
                                                                 const std::string& worktree_root);

// Each of the following takes worktree roots from roots when it is not null
// (worktree_root_cache.h), else asks git.

// The state of the directory's configuration: initialized, legacy_config or
// invalid.
setupProjectStatus inspectProjectConfigStateForMode(const std::string& project_dir,
                                                    config::WorktreeRootCache* roots = nullptr);

// The root-level state of a directory (its configuration found, not read).
setupProjectStatus resolveProjectRootStateForMode(const std::string& dir,
                                                  config::WorktreeRootCache* roots = nullptr);

// The root-level state, then the configuration of a project found read.
setupProjectStatus resolveSetupProjectStateForMode(const std::string& dir,
                                                   config::WorktreeRootCache* roots = nullptr);

// True when the directory has no .tamso/config.yaml entry (a final link is
// not followed; a dangling link or an unreadable directory counts as one).
bool localProjectConfigAbsent(const std::string& dir);

// The outcome and remedy of an error that is or wraps a projectSetupError;
// project_not_found without a remedy for any other error.
std::pair<outcome::Envelope, std::optional<Remediation>> projectResolutionFailure(
    const base::Error& err);

}  // namespace tamso::mcp
