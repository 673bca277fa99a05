// The handlers of `test cancel <task_id>` and `workflow cancel <task_id>`
// (root flags --json and --dev).
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

base::Status runCancelTest(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runCancelWorkflow(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace tamso::cmd
