// The `workflow` command family beyond cancel: its subcommand
// builders, the common start of a workflow-scoped command and the default
// setup step of the settings commands.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/value.h"
#include "cli/command.h"
#include "cmd/report_print/report_cmds.h"

namespace tamso::api {
struct Families;
struct Workflow;
}  // namespace tamso::api

namespace tamso::cmd {

// --- The common start ---

// The resolved workflow of a workflow-scoped command and the service
// families that resolved it.
struct workflowTarget {
  std::string id;
  std::string name;
  std::shared_ptr<const api::Families> families;
};

// Token, dev mode (root --dev), families, and the resolution of ref. A failed
// resolution is returned as the resolver's error, unreported.
base::Result<workflowTarget> workflowStart(cli::Command& cmd, std::string_view ref);
// The same; a failed resolution prints the resolver's message as an error
// line and fails with "workflow not found".
base::Result<workflowTarget> workflowStartOrNotFound(cli::Command& cmd, std::string_view ref);

// The settings commands obtain id and families only through the services'
// wfSettingsSetupClient; this is its default (workflowStartOrNotFound).
base::Result<workflowTarget> wfSettingsSetupClientDefault(cli::Command& cmd, std::string_view ref);
// GetWorkflow behind the spinner "Fetching workflow...", a failure reported
// as "Failed to get workflow: <err>".
base::Result<api::Workflow> fetchWorkflow(const cli::Command& cmd, const workflowTarget& target);

// --- Pieces of the texts ---

// A number as a plain decimal with the fewest digits that read back to the
// same value, never with an exponent ("37.7749", "-122.4194", "90.5").
std::string plainDecimal(double value);
// Go's %v of a decoded JSON value (numbers shortest, texts as they are).
std::string goValueText(const base::json::Value& value);

// --- Subcommand builders ---

std::unique_ptr<cli::Command> newWorkflowRunCmd();
std::unique_ptr<cli::Command> newWorkflowInfoCmd();
std::unique_ptr<cli::Command> newWorkflowListCmd();
std::unique_ptr<cli::Command> newWorkflowOpenCmd();
std::unique_ptr<cli::Command> newWorkflowCreateCmd();
std::unique_ptr<cli::Command> newWorkflowRenameCmd();
std::unique_ptr<cli::Command> newWorkflowDeleteCmd();
std::unique_ptr<cli::Command> newWorkflowLocationCmd();
std::unique_ptr<cli::Command> newWorkflowAppCmd();
std::unique_ptr<cli::Command> newWorkflowQuarantineCmd();
std::unique_ptr<cli::Command> newWorkflowConfigCmd();
std::unique_ptr<cli::Command> newWorkflowAddTestsCmd();
std::unique_ptr<cli::Command> newWorkflowRemoveTestsCmd();

// --- Status, reports and shares ---

// A UUID is first an execution id, then a workflow id (its latest
// execution); a name is a workflow whose latest execution is the answer.
base::Result<resolvedExecution> resolveToWorkflowTaskID(const cli::Command& cmd,
                                                        std::string_view name_or_id,
                                                        const api::Families& families);
shareTarget workflowShareTarget();
std::unique_ptr<cli::Command> newWorkflowStatusCmd();
std::unique_ptr<cli::Command> newWorkflowHistoryCmd();
std::unique_ptr<cli::Command> newWorkflowReportCmd();
std::unique_ptr<cli::Command> newWorkflowShareCmd();

}  // namespace tamso::cmd
