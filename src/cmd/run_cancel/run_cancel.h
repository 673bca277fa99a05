// `test cancel <task_id>` and `workflow cancel <task_id>` (root flags --json
// and --dev), which the test and workflow families add.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

std::unique_ptr<cli::Command> newTestCancelCmd();
std::unique_ptr<cli::Command> newWorkflowCancelCmd();

// Their handlers.
base::Status runCancelTest(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runCancelWorkflow(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace tamso::cmd
