// The `skill` family: list, show and export the embedded skill packages,
// install them for AI coding tools, and update installed ones.
#pragma once

#include <memory>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "skillcatalog/skillcatalog.h"
#include "skillinstall/skillinstall.h"

namespace tamso::cmd {

std::unique_ptr<cli::Command> newSkillTree();

// The interactive skill picker: public skills first, then the optional ones.
// An empty choice gives no skills and no error.
base::Result<std::vector<skillcatalog::Skill>> promptSkillSelection(const cli::Command& cmd);

// The installer's environment: this program's version, lines through the
// output kit.
skillinstall::InstallEnv skillInstallEnv();

}  // namespace tamso::cmd
