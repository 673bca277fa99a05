// The command records of the per-test settings commands, `test rename` and
// `test create`'s handler, for the files that assemble the command tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace tamso::cmd {

// --- Command records ---

std::unique_ptr<cli::Command> newTestConfigCmd();
std::unique_ptr<cli::Command> newTestVarCmd();
std::unique_ptr<cli::Command> newTestLaunchVarCmd();
std::unique_ptr<cli::Command> newTestStoreKitCmd();
std::unique_ptr<cli::Command> newAppStoreKitCmd();
std::unique_ptr<cli::Command> newTestRenameCmd();

base::Status runCreateTest(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace tamso::cmd
