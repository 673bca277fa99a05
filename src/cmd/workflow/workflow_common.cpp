// What the workflow subcommands share: the common start of a
// workflow-scoped command, the read of its workflow and small text forms.
#include <charconv>
#include <system_error>

#include "api/workflows.h"
#include "api/workflows_service.h"
#include "base/gotext.h"
#include "cli/value_text.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/family_services.h"
#include "cmd/kit/services.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/workflow/workflow_cmd.h"
#include "ui/ui.h"

namespace tamso::cmd {

// Opens a workflow-scoped command and supplies the pieces its subcommands share. Both start
// functions obtain the service families first and then resolve the reference with them; the target
// keeps those families, so a later call such as fetchWorkflow reaches the same services. They
// differ when resolution fails: one passes the resolver's error on, the other prints it and
// returns a fixed text. The setter at the end puts the second behaviour into the services table as
// the default setup.
base::Result<workflowTarget> workflowStart(cli::Command& cmd, std::string_view ref) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  resolvedName resolved = TAMSO_TRY(resolveWorkflowID(cmd.Context(), ref, families->workflows));
  return workflowTarget{std::move(resolved.id), std::move(resolved.name), std::move(families)};
}

base::Result<workflowTarget> workflowStartOrNotFound(cli::Command& cmd, std::string_view ref) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  auto resolved = resolveWorkflowID(cmd.Context(), ref, families->workflows);
  if (!resolved.ok()) {
    ui::PrintError("{}", resolved.error().text());
    return base::Error("workflow not found");
  }
  return workflowTarget{std::move(resolved->id), std::move(resolved->name), std::move(families)};
}

base::Result<workflowTarget> wfSettingsSetupClientDefault(cli::Command& cmd, std::string_view ref) {
  return workflowStartOrNotFound(cmd, ref);
}

base::Result<api::Workflow> fetchWorkflow(const cli::Command& cmd, const workflowTarget& target) {
  ui::StartSpinner("Fetching workflow...");
  auto workflow = target.families->workflows.GetWorkflow(cmd.Context(), target.id);
  // Stopped before the result is examined, so the error line is not printed into a running
  // spinner.
  ui::StopSpinner();
  if (!workflow.ok()) {
    ui::PrintError("Failed to get workflow: {}", workflow.error().text());
    return workflow.error();
  }
  return std::move(*workflow);
}

std::string plainDecimal(double value) {
  // Fixed notation writes out the zeros, yet the shortest digits of a double, even near 1e-308,
  // stay under 400 characters, so they fit. 37.7749 gives "37.7749" and 90.0 gives "90".
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return base::FormatFloat(value, base::FloatForm::kStrconvG);
  return std::string(buf, end);
}

std::string goValueText(const base::json::Value& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_float())
    return base::FormatFloat(value.get<double>(), base::FloatForm::kStrconvG);
  if (value.is_number_integer() || value.is_number_unsigned()) {
    // Go decodes an untyped JSON number into float64, so integers pass through double as well;
    // beyond 2^53 they may be rounded.
    return base::FormatFloat(value.get<double>(), base::FloatForm::kStrconvG);
  }
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_null()) return "<nil>";
  return value.dump();
}

void setWorkflowServices(Services& s) {
  s.wfSettingsSetupClient = wfSettingsSetupClientDefault;
}

}  // namespace tamso::cmd
