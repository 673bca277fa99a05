// Turning a working directory into a project: the effective directory, the
// git worktree around it, the nearest .tamso/config.yaml up to the worktree
// root, the file read without following links, and the paths relative to the
// repository. Also the search for initialized projects below a directory.
//
// Every ConfigError raised here has the stage "read" and only a code.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "config/authored_config.h"
#include "config/normalize.h"

namespace tamso::config {

class WorktreeRootCache;

// Names on disk. The project root is the directory that holds kProjectDirName.
inline constexpr char kProjectDirName[] = ".tamso";
inline constexpr char kConfigFileName[] = "config.yaml";
inline constexpr char kTestsDirName[] = "tests";

// The located and read configuration file. Paths are absolute and free of
// symbolic links; the two repository-relative ones use "/" and are "." for
// the worktree root itself.
struct ConfigFileContext {
  std::string EffectiveDirectory;
  std::string WorktreeRoot;
  std::string ProjectRoot;
  std::string ConfigPath;
  std::string TestsDir;
  std::string RepositoryRelativeProjectRoot;
  std::string RepositoryRelativeExecutionDirectory;
  // The file as read, at most MaxConfigBytes.
  std::string OriginalBytes;

  // The repository-relative project root and execution directory.
  ::tamso::config::CompilationContext CompilationContext() const;
};

// A resolved project: the located file, its parsed document and the
// configuration compiled under its directories.
struct ProjectContext {
  std::string EffectiveDirectory;
  std::string WorktreeRoot;
  std::string ProjectRoot;
  std::string ConfigPath;
  std::string TestsDir;
  std::string RepositoryRelativeProjectRoot;
  std::string RepositoryRelativeExecutionDirectory;
  AuthoredConfig Authored;
  NormalizedProjectAggregate Aggregate;
  std::string OriginalBytes;
};

// The working directory with the change directory applied (an absolute one
// replaces it, a relative one is joined onto it), absolute and link-free; it
// must be a directory.
base::Result<std::string> ResolveEffectiveDirectory(const std::string& working_directory,
                                                    const std::string& change_directory);

// The link-free top directory of the git worktree around dir, which must lie
// inside it; "git rev-parse --show-toplevel" is bounded to 5 seconds.
base::Result<std::string> resolveGitWorktreeRoot(const std::string& effective_directory);

struct EffectiveDirectoryAndWorktree {
  std::string EffectiveDirectory;
  std::string WorktreeRoot;
};
// The effective directory, then its worktree root, remembered in roots
// (worktree_root_cache.h) when it is not null.
base::Result<EffectiveDirectoryAndWorktree> ResolveGitWorktreeRoot(
    const std::string& working_directory, const std::string& change_directory,
    WorktreeRootCache* roots = nullptr);

// The candidate relative to the worktree root with "/" separators ("." for
// the root itself); "path_outside_git_worktree" when it lies outside.
base::Result<std::string> repositoryRelativePath(const std::string& worktree_root,
                                                 const std::string& candidate);

// The nearest .tamso/config.yaml from the effective directory up to the
// worktree root, never above it. Links as .tamso or config.yaml are refused.
base::Result<std::string> DiscoverConfigPath(const std::string& effective_directory,
                                             const std::string& worktree_root);

// The file's bytes, read through a handle of its verified directory without
// following links, with identity checks between each step.
base::Result<std::string> ReadConfigFile(const std::string& config_path);

// All of the above in order, stopping at the first failure.
base::Result<ConfigFileContext> ResolveConfigFileContext(const std::string& working_directory,
                                                         const std::string& change_directory);
// The same, with the worktree root remembered in roots when it is not null.
base::Result<ConfigFileContext> ResolveConfigFileContextWith(WorktreeRootCache* roots,
                                                             const std::string& working_directory,
                                                             const std::string& change_directory);

// ResolveConfigFileContext, then ParseAuthoredConfig of the bytes and
// NormalizeAuthoredConfig under the file's CompilationContext. Each step's
// error is returned unchanged.
base::Result<ProjectContext> ResolveProjectContext(const std::string& working_directory,
                                                   const std::string& change_directory);
// The same, with the worktree root remembered in roots when it is not null.
base::Result<ProjectContext> ResolveProjectContextWith(WorktreeRootCache* roots,
                                                       const std::string& working_directory,
                                                       const std::string& change_directory);

// The roots of the initialized projects below dir (dir itself included), at
// most four levels down, in byte order. Links are not followed and the usual
// dependency and build folders are not entered.
base::Result<std::vector<std::string>> FindNestedProjectRoots(const std::string& dir);

// No project was found from a working directory.
struct MissingProjectRootError {
  std::string WorkingDirectory;
  std::string Text() const;
  base::Error ToError() const { return base::Error::Of(*this); }
};

// Several projects were found below a working directory.
struct AmbiguousProjectRootsError {
  std::string WorkingDirectory;
  std::vector<std::string> Roots;
  std::string Text() const;
  base::Error ToError() const { return base::Error::Of(*this); }
};

}  // namespace tamso::config
