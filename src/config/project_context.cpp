/*
 * Turns a working directory into a loaded and compiled project. Data moves one way: the effective
 * directory is resolved first, then the Git worktree around it, then the nearest configuration
 * file on the way up to the worktree root, then its bytes, which are parsed and normalized. The
 * order matters because each lookup takes the paths found before it, and containment is tested by
 * comparing symlink-free paths. A failed lookup ends the chain with a read-stage ConfigError. A
 * separate search goes downward instead and lists initialized projects below a directory.
 */
#include "config/project_context.h"

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/context.h"
#include "base/gotext.h"
#include "base/text.h"
#include "config/config_error.h"
#include "config/worktree_root_cache.h"
#include "config/yaml_document.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"
#include "util/file_paths.h"

namespace tamso::config {

namespace fs = platform::fs;
namespace paths = util::paths;

namespace {

base::Error ReadFailure(const char* code) {
  return ConfigError{kStageRead, code}.ToError();
}

// A failure to read path, saying which path and why ("permission denied").
base::Error ReadFailure(const char* code, const std::string& path, const base::Error& cause) {
  // Zero means the cause carries no system error number, so its own text is shown instead.
  const int err = fs::Errno(cause);
  ConfigError failure{kStageRead, code};
  failure.Message = "read " + path + ": " + (err != 0 ? fs::ErrnoText(err) : cause.text());
  return failure.ToError();
}

// Also returned when the project directory is not a directory, or when what was opened differs
// from what was checked, so the code does not by itself say that the file was at fault.
base::Error NotRegularFile(const std::string& path) {
  ConfigError failure{kStageRead, "config_not_regular_file"};
  failure.Message = "read " + path + ": not a regular file";
  return failure.ToError();
}

// Whether a clean relative path leaves the directory it is relative to.
bool Climbs(std::string_view rel) {
  // The slash is part of the test so that a name that merely begins with two dots, such as
  // "..cache", still counts as inside.
  return rel == ".." || rel.starts_with("../");
}

}  // namespace

// An absolute change_directory replaces the working directory and a relative one is joined to it:
// from "/w", "app" gives "/w/app" while "/x" gives "/x". The result is absolute, free of symlinks
// and names an existing directory, which the later containment checks build on.
base::Result<std::string> ResolveEffectiveDirectory(const std::string& working_directory,
                                                    const std::string& change_directory) {
  std::string dir = working_directory;
  if (!change_directory.empty()) {
    dir = paths::IsAbs(change_directory) ? change_directory
                                         : paths::Join({working_directory, change_directory});
  }
  auto absolute = paths::Abs(dir);
  if (!absolute.ok()) return ReadFailure("effective_directory_unavailable");
  auto resolved = paths::EvalSymlinks(*absolute);
  if (!resolved.ok()) return ReadFailure("effective_directory_unavailable");
  auto info = fs::Stat(*resolved);
  if (!info.ok() || !info->IsDir()) return ReadFailure("effective_directory_not_directory");
  return std::move(resolved).value();
}

// Both paths should already have their symlinks resolved, or one directory reached by two
// spellings could look as if it were outside. With root "/r", "/r/app" gives "app" and "/x" is
// refused.
base::Result<std::string> repositoryRelativePath(const std::string& worktree_root,
                                                 const std::string& candidate) {
  auto rel = paths::Rel(worktree_root, candidate);
  if (!rel.ok() || Climbs(*rel)) return ReadFailure("path_outside_git_worktree");
  return std::move(rel).value();
}

base::Result<std::string> resolveGitWorktreeRoot(const std::string& effective_directory) {
  auto out = platform::proc::Git(base::Background(), effective_directory,
                                 {"rev-parse", "--show-toplevel"});
  // A timeout keeps its own code, so a slow Git can be told from a directory that has no worktree.
  if (!out.ok()) {
    return ReadFailure(platform::proc::IsTimeout(out.error()) ? "git_worktree_lookup_timed_out"
                                                              : "git_worktree_unavailable");
  }
  std::string top = std::move(out).value();
  // Git ends its output with a line break. Only line-end characters are removed, so a path ending
  // in a space survives.
  while (!top.empty() && (top.back() == '\n' || top.back() == '\r'))
    top.pop_back();
  if (top.empty()) return ReadFailure("git_worktree_unavailable");
  auto root = paths::EvalSymlinks(top);
  if (!root.ok()) return ReadFailure("git_worktree_unavailable");
  auto info = fs::Stat(*root);
  if (!info.ok() || !info->IsDir()) return ReadFailure("git_worktree_unavailable");
  // Only the check matters here; the relative path is dropped. A root that does not contain the
  // directory is an error.
  TAMSO_TRY(repositoryRelativePath(*root, effective_directory));
  return std::move(root).value();
}

// With a null roots, Git is asked directly. The lookup gets the resolved directory, so symlinked
// spellings of one place ask for the same path.
base::Result<EffectiveDirectoryAndWorktree> ResolveGitWorktreeRoot(
    const std::string& working_directory, const std::string& change_directory,
    WorktreeRootCache* roots) {
  std::string effective = TAMSO_TRY(ResolveEffectiveDirectory(working_directory, change_directory));
  std::string root = TAMSO_TRY(roots ? roots->Root(effective) : resolveGitWorktreeRoot(effective));
  return EffectiveDirectoryAndWorktree{std::move(effective), std::move(root)};
}

// The nearest configuration wins. From "/r/a/b" in worktree "/r", the levels tried are "/r/a/b",
// "/r/a" and "/r", the root included. A level without the file is passed over, even if its project
// directory exists.
base::Result<std::string> DiscoverConfigPath(const std::string& effective_directory,
                                             const std::string& worktree_root) {
  auto start = paths::EvalSymlinks(effective_directory);
  if (!start.ok()) return ReadFailure("effective_directory_unavailable");
  auto root = paths::EvalSymlinks(worktree_root);
  if (!root.ok()) return ReadFailure("worktree_root_unavailable");
  auto rel = paths::Rel(*root, *start);
  if (!rel.ok() || Climbs(*rel)) return ReadFailure("effective_directory_outside_worktree");

  std::string level = *start;
  for (;;) {
    std::string project_dir = paths::Join({level, kProjectDirName});
    auto dir_info = fs::Lstat(project_dir);
    if (dir_info.ok()) {
      // Lstat does not follow links, so a symlink in this place stops the search with an error and
      // is not skipped.
      if (!dir_info->IsDir()) return NotRegularFile(project_dir);
    } else if (!fs::IsNotExist(dir_info.error())) {
      // Only absence lets the walk go on. Climbing past an unreadable directory would silently
      // pick the configuration of an outer project.
      return ReadFailure("config_read_failed", project_dir, dir_info.error());
    }
    std::string config_path = paths::Join({project_dir, kConfigFileName});
    auto info = fs::Lstat(config_path);
    if (info.ok()) {
      if (!info->IsRegular()) return NotRegularFile(config_path);
      // An early refusal by size; ReadConfigFile measures again because the file can change before
      // it is read.
      if (info->size > static_cast<int64_t>(MaxConfigBytes)) {
        return ReadFailure("config_too_large");
      }
      return config_path;
    }
    if (!fs::IsNotExist(info.error())) {
      return ReadFailure("config_read_failed", config_path, info.error());
    }
    std::string parent = paths::Dir(level);
    // The second test ends the loop at the filesystem root, whose parent is itself.
    if (level == *root || parent == level) return ReadFailure("config_not_found");
    level = std::move(parent);
  }
}

// Checks, opens, then compares identities, for the directory first and then for the file. The file
// is opened relative to the directory handle, so renaming or replacing the directory path in
// between cannot redirect the read.
base::Result<std::string> ReadConfigFile(const std::string& config_path) {
  const std::string dir_path = paths::Dir(config_path);
  const std::string name = paths::Base(config_path);

  auto dir_info = fs::Lstat(dir_path);
  if (!dir_info.ok()) return ReadFailure("config_read_failed", dir_path, dir_info.error());
  if (!dir_info->IsDir()) return NotRegularFile(dir_path);

  auto dir = fs::OpenDir(dir_path);
  if (!dir.ok()) return ReadFailure("config_read_failed", dir_path, dir.error());
  auto opened_dir = fs::DirStat(*dir);
  if (!opened_dir.ok() || !opened_dir->SameFile(*dir_info)) {
    return NotRegularFile(dir_path);
  }

  auto file_info = fs::StatAt(*dir, name);
  if (!file_info.ok()) return ReadFailure("config_read_failed", config_path, file_info.error());
  if (!file_info->IsRegular()) return NotRegularFile(config_path);

  // Non-blocking, so that a FIFO swapped in does not hang the open.
  auto fd = fs::OpenAt(*dir, name, O_RDONLY | O_NONBLOCK);
  if (!fd.ok()) return ReadFailure("config_read_failed", config_path, fd.error());
  auto opened = fs::FdStat(fd->get(), config_path);
  if (!opened.ok()) return ReadFailure("config_read_failed", config_path, opened.error());
  // The opened file must be the one examined above; a replacement made between the two calls is
  // refused even if it is a regular file.
  if (!opened->IsRegular() || !opened->SameFile(*file_info)) return NotRegularFile(config_path);
  if (opened->size > static_cast<int64_t>(MaxConfigBytes)) return ReadFailure("config_too_large");

  // Asks for one byte beyond the limit, so that a file that grew after the size check shows up as
  // too large and is not cut off unnoticed.
  auto bytes = fs::ReadAll(fd->get(), MaxConfigBytes + 1, config_path);
  if (!bytes.ok()) return ReadFailure("config_read_failed", config_path, bytes.error());
  if (bytes->size() > MaxConfigBytes) return ReadFailure("config_too_large");
  return std::move(bytes).value();
}

base::Result<ConfigFileContext> ResolveConfigFileContext(const std::string& working_directory,
                                                         const std::string& change_directory) {
  return ResolveConfigFileContextWith(nullptr, working_directory, change_directory);
}

base::Result<ConfigFileContext> ResolveConfigFileContextWith(WorktreeRootCache* roots,
                                                             const std::string& working_directory,
                                                             const std::string& change_directory) {
  EffectiveDirectoryAndWorktree where =
      TAMSO_TRY(ResolveGitWorktreeRoot(working_directory, change_directory, roots));
  ConfigFileContext ctx;
  ctx.EffectiveDirectory = std::move(where.EffectiveDirectory);
  ctx.WorktreeRoot = std::move(where.WorktreeRoot);
  ctx.ConfigPath = TAMSO_TRY(DiscoverConfigPath(ctx.EffectiveDirectory, ctx.WorktreeRoot));
  // Two steps up: the first drops the file name, the second the project directory that holds it.
  ctx.ProjectRoot = paths::Dir(paths::Dir(ctx.ConfigPath));
  ctx.RepositoryRelativeProjectRoot =
      TAMSO_TRY(repositoryRelativePath(ctx.WorktreeRoot, ctx.ProjectRoot));
  ctx.RepositoryRelativeExecutionDirectory =
      TAMSO_TRY(repositoryRelativePath(ctx.WorktreeRoot, ctx.EffectiveDirectory));
  ctx.OriginalBytes = TAMSO_TRY(ReadConfigFile(ctx.ConfigPath));
  // The path is only composed; nothing here checks that the directory exists.
  ctx.TestsDir = paths::Join({ctx.ProjectRoot, kProjectDirName, kTestsDirName});
  return ctx;
}

// Hands over only repository-relative directories, so the absolute location of the checkout does
// not enter compilation through this context.
CompilationContext ConfigFileContext::CompilationContext() const {
  return {.RepositoryRelativeProjectRoot = RepositoryRelativeProjectRoot,
          .ExecutionDirectory = RepositoryRelativeExecutionDirectory};
}

base::Result<ProjectContext> ResolveProjectContext(const std::string& working_directory,
                                                   const std::string& change_directory) {
  return ResolveProjectContextWith(nullptr, working_directory, change_directory);
}

base::Result<ProjectContext> ResolveProjectContextWith(WorktreeRootCache* roots,
                                                       const std::string& working_directory,
                                                       const std::string& change_directory) {
  ConfigFileContext file =
      TAMSO_TRY(ResolveConfigFileContextWith(roots, working_directory, change_directory));
  AuthoredConfig authored = TAMSO_TRY(ParseAuthoredConfig(file.OriginalBytes));
  NormalizedProjectAggregate aggregate =
      TAMSO_TRY(NormalizeAuthoredConfig(authored, file.CompilationContext()));
  // The moves come last because parsing and CompilationContext() above still read the fields of
  // file.
  return ProjectContext{
      .EffectiveDirectory = std::move(file.EffectiveDirectory),
      .WorktreeRoot = std::move(file.WorktreeRoot),
      .ProjectRoot = std::move(file.ProjectRoot),
      .ConfigPath = std::move(file.ConfigPath),
      .TestsDir = std::move(file.TestsDir),
      .RepositoryRelativeProjectRoot = std::move(file.RepositoryRelativeProjectRoot),
      .RepositoryRelativeExecutionDirectory = std::move(file.RepositoryRelativeExecutionDirectory),
      .Authored = std::move(authored),
      .Aggregate = std::move(aggregate),
      .OriginalBytes = std::move(file.OriginalBytes),
  };
}

namespace {

// Compared by exact name and case, so "build" is skipped but "Build" is searched.
constexpr std::string_view kSkippedProjectDirectories[] = {
    ".git", ".venv", "DerivedData", "Pods", "build", "dist", "node_modules", "tmp", "vendor"};

bool SkippedDirectory(std::string_view name) {
  return std::find(std::begin(kSkippedProjectDirectories), std::end(kSkippedProjectDirectories),
                   name) != std::end(kSkippedProjectDirectories);
}

// One directory's entries in byte order of their names; nothing when it
// cannot be read.
std::vector<std::string> SortedEntries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  // An error part-way ends the loop and keeps the names read so far.
  for (; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Depth-first walk. Depth is measured from start, and roots collects the parents of project
// directories that hold a configuration file, in visiting order.
struct NestedSearch {
  std::string start;
  std::vector<std::string> roots;

  // Visits a directory at path (start included); the error ends the walk.
  base::Status Visit(const std::string& path, std::string_view name, bool is_start) {
    // Tested before the depth limit, so a project at "a/b/c/d" is found although its project
    // directory is the fifth component. The project directory itself is not searched further, but
    // its siblings are, so projects inside projects are found too.
    if (name == kProjectDirName) {
      if (fs::Stat(paths::Join({path, kConfigFileName})).ok()) roots.push_back(paths::Dir(path));
      return base::Ok();
    }
    if (!is_start) {
      auto rel = paths::Rel(start, path);
      if (!rel.ok()) return base::Error::Wrap("search nested Tamso projects", rel.error());
      // A directory five components down, such as "a/b/c/d/e", is not entered. The start directory
      // is exempt from both tests, so a search may begin in one named "build".
      if (SkippedDirectory(name) || paths::ComponentCount(*rel) >= 5) return base::Ok();
    }
    for (const std::string& entry : SortedEntries(path)) {
      std::string child = paths::Join({path, entry});
      auto info = fs::Lstat(child);
      // Symlinked directories are not followed, which keeps the walk free of link cycles. Entries
      // that cannot be examined are skipped without an error.
      if (!info.ok() || !info->IsDir()) continue;
      TAMSO_TRY(Visit(child, entry, false));
    }
    return base::Ok();
  }
};

}  // namespace

// A start that is missing, is not a directory or is itself a symlink gives an empty list, not an
// error.
base::Result<std::vector<std::string>> FindNestedProjectRoots(const std::string& dir) {
  auto absolute = paths::Abs(dir);
  if (!absolute.ok()) return base::Error::Wrap("failed to resolve absolute path", absolute.error());
  NestedSearch search{*absolute, {}};
  auto info = fs::Lstat(search.start);
  if (info.ok() && info->IsDir()) {
    TAMSO_TRY(search.Visit(search.start, paths::Base(search.start), true));
  }
  // Visiting order is not the byte order of whole paths: "a/x" is visited before "a-b", but "-"
  // sorts before "/".
  std::sort(search.roots.begin(), search.roots.end());
  return std::move(search.roots);
}

std::string MissingProjectRootError::Text() const {
  return "no initialized Tamso project found from " + base::Quote(WorkingDirectory) +
         "; run \"tamso init --non-interactive\" in that directory";
}

// Lists the candidates in the order Roots holds them; only the working directory is quoted.
std::string AmbiguousProjectRootsError::Text() const {
  return "multiple initialized Tamso projects found under " + base::Quote(WorkingDirectory) + ": " +
         base::text::Join(Roots, ", ") + "; retry with project_dir set to one candidate root";
}

}  // namespace tamso::config
