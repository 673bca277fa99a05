// The repository-bound `config` subcommands; their shared preparation is
// cmd/project_configuration.h.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cmd/project_config/project_configuration.h"

namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

base::Status runConfigPush(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runConfigValidate(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace tamso::cmd
