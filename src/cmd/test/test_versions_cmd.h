// `test duplicate`, `test versions` and `test restore`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace tamso::cmd {

extern std::string duplicateTestName;
extern int64_t restoreTestVersion;

base::Status runTestDuplicate(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runTestVersions(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runTestRestore(cli::Command& cmd, const std::vector<std::string>& args);

std::unique_ptr<cli::Command> newTestDuplicateCmd();
std::unique_ptr<cli::Command> newTestVersionsCmd();
std::unique_ptr<cli::Command> newTestRestoreCmd();

}  // namespace tamso::cmd
