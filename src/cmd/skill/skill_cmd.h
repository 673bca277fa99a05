// The `skill` family: list, show and export the embedded skill packages,
// install them for AI coding tools, and update installed ones.
#pragma once

#include <memory>

#include "cli/command.h"

namespace tamso::cmd {

std::unique_ptr<cli::Command> newSkillTree();

}  // namespace tamso::cmd
