// `test duplicate`, `test versions` and `test restore`.
#pragma once

#include <memory>

#include "cli/command.h"

namespace tamso::cmd {

std::unique_ptr<cli::Command> newTestDuplicateCmd();
std::unique_ptr<cli::Command> newTestVersionsCmd();
std::unique_ptr<cli::Command> newTestRestoreCmd();

}  // namespace tamso::cmd
