// What the dev commands read of a dev context from the command: the
// --context flag, the dev working directory and the optional project.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace tamso::cli {
class Command;
}
namespace tamso::config {
struct ProjectContext;
}

namespace tamso::cmd {

std::string getDevContextFlag(const cli::Command& cmd);
// The project root when a project resolves from the working directory, else
// the working directory.
base::Result<std::string> resolveDevCwd(const cli::Command& cmd);
// The project of startDir, or none when there is no project configuration.
base::Result<std::optional<config::ProjectContext>> resolveOptionalProjectContext(
    const cli::Command& cmd, const std::string& startDir);

}  // namespace tamso::cmd
