// The records of `test cancel` and `workflow cancel`.
#include "cli/command.h"
#include "cmd/run_cancel/run_cancel.h"

namespace tamso::cmd {

std::unique_ptr<cli::Command> newTestCancelCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "cancel <task_id>",
      .short_help = "Cancel a running test",
      .long_help = "Cancel a running test execution by its task ID.\n\n"
                   "Task ID is shown when you start a test or in the report URL.",
      .example = "  tamso test cancel <task-id>",
      .args = cli::ExactArgs(1),
      .run = runCancelTest,
  });
}

std::unique_ptr<cli::Command> newWorkflowCancelCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "cancel <task_id>",
      .short_help = "Cancel a running workflow",
      .long_help = "Cancel a running workflow execution by its task ID.\n\n"
                   "This will cancel the workflow and all of its child test executions.",
      .example = "  tamso workflow cancel <task-id>",
      .args = cli::ExactArgs(1),
      .run = runCancelWorkflow,
  });
}

}  // namespace tamso::cmd
