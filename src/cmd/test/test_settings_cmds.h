// The command records of the per-test settings commands and `test rename`, for
// the files that assemble the command tree.
#pragma once

#include <memory>

#include "cli/command.h"

namespace tamso::cmd {

// --- Command records ---

std::unique_ptr<cli::Command> newTestConfigCmd();
std::unique_ptr<cli::Command> newTestVarCmd();
std::unique_ptr<cli::Command> newTestLaunchVarCmd();
std::unique_ptr<cli::Command> newTestRenameCmd();

}  // namespace tamso::cmd
