/*
 * Works out which project and directory a dev command acts on. A missing project is an ordinary
 * result here, while a project configuration that cannot be used is an error, and resolveDevCwd
 * passes that error on instead of falling back to the working directory.
 */
#include "cmd/dev/dev_context.h"

#include <fmt/format.h>

#include <filesystem>

#include "analytics/errors.h"
#include "base/trimmed.h"
#include "cli/command.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/kit/cmd.h"
#include "config/config_error.h"
#include "config/project_context.h"
#include "platform/fs/fs.h"

namespace tamso::cmd {

namespace fs = platform::fs;

std::string getDevContextFlag(const cli::Command& cmd) {
  return base::text::Trimmed(stringFlag(cmd, "context"));
}

base::Result<std::optional<config::ProjectContext>> resolveOptionalProjectContext(
    const cli::Command& cmd, const std::string& startDir) {
  auto project = config::ResolveProjectContext(startDir, "");
  if (project.ok()) return std::optional<config::ProjectContext>(std::move(project).value());
  if (const config::ConfigError* e = config::AsConfigError(project.error())) {
    if (e->Code == "config_not_found") return std::optional<config::ProjectContext>();
    if (e->Code == "git_worktree_unavailable") {
      std::error_code ec;
      if (!std::filesystem::exists(std::filesystem::path(startDir) / ".tamso" / "config.yaml",
                                   ec)) {
        return std::optional<config::ProjectContext>();
      }
    }
  }
  return analytics::WithSafeDiagnostic(actionableLocalConfigMessage(cmd, project.error()),
                                       "project configuration could not be used");
}

base::Result<std::string> resolveDevCwd(const cli::Command& cmd) {
  std::error_code ec;
  // The overload with ec reports a failure, such as a deleted working directory, as a code instead
  // of throwing.
  std::filesystem::path wd = std::filesystem::current_path(ec);
  if (ec) {
    return base::Error(
        fmt::format("failed to get current directory: {}", fs::ErrnoText(ec.value())));
  }
  auto project = TAMSO_TRY(resolveOptionalProjectContext(cmd, wd.string()));
  if (project) return project->ProjectRoot;
  return wd.string();
}

}  // namespace tamso::cmd
