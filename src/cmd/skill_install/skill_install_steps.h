// What `skill install` and `init` share: the interactive skill picker and the
// installer's environment.
#pragma once

#include <vector>

#include "base/error.h"
#include "skillcatalog/skillcatalog.h"
#include "skillinstall/skillinstall.h"

namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

struct Services;

// The interactive skill picker: public skills first, then the optional ones.
// An empty choice gives no skills and no error.
base::Result<std::vector<skillcatalog::Skill>> promptSkillSelection(const cli::Command& cmd);
// The picker over the services' selection step.
base::Result<std::vector<skillcatalog::Skill>> promptSkillSelectionWith(const Services& s);

// The installer's environment: this program's version, lines through the
// output kit.
skillinstall::InstallEnv skillInstallEnv();

}  // namespace tamso::cmd
