// `workflow status` (one workflow execution) and `workflow history` (a
// workflow's recent executions).
#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <limits>

#include "api/errors.h"
#include "api/executions.h"
#include "api/runs_service.h"
#include "api/workflows_service.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "cmd/io/helpers.h"
#include "cmd/io/options_handler.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/services.h"
#include "cmd/report_print/report_cmds.h"
#include "cmd/report_print/report_render.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/workflow/workflow_cmd.h"
#include "config/base_urls.h"
#include "config/run_report_url.h"
#include "ui/terminal_text.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

// Flags of `status`. The json member is not used alone: runWorkflowStatus passes it to jsonOutput
// along with the command to settle the output form. The open member matters only for text output.
struct workflowStatusOptions {
  bool json = false;
  bool open = false;
};

// Flags of `history`. The limit of 10 appears here, in the flag declaration and in the fallback of
// runWorkflowHistory, so a new default has to be changed in all three.
struct workflowHistoryOptions {
  bool json = false;
  int64_t limit = 10;
};

// True only for an API error with status 404. As yields null when the error is of another kind, so
// a failure without an HTTP status is not taken for a missing record.
bool isNotFound(const base::Error& err) {
  const api::APIError* api_err = base::As<api::APIError>(err);
  return api_err && api_err->StatusCode == 404;
}

// The documents of `status` and `history`, keys in alphabetical order.
struct workflowStatusOutput {
  int64_t completed_tests = 0;
  std::string duration;
  std::string error_message;
  std::string execution_id;
  int64_t failed_tests = 0;
  int64_t passed_tests = 0;
  double progress = 0;
  std::string report_url;
  std::string started_at;
  std::string status;
  int64_t total_tests = 0;
  std::string workflow_id;
  std::string workflow_name;
};
// Fields marked kOmitEmpty are left out when blank, while counts, progress, status and workflow_id
// are written even when zero or empty, so scripts can rely on those keys being there.
TAMSO_JSON_RECORD(workflowStatusOutput) {
  field("completed_tests", &Self::completed_tests);
  field("duration", &Self::duration, kOmitEmpty);
  field("error_message", &Self::error_message, kOmitEmpty);
  field("execution_id", &Self::execution_id, kOmitEmpty);
  field("failed_tests", &Self::failed_tests);
  field("passed_tests", &Self::passed_tests);
  field("progress", &Self::progress);
  field("report_url", &Self::report_url, kOmitEmpty);
  field("started_at", &Self::started_at, kOmitEmpty);
  field("status", &Self::status);
  field("total_tests", &Self::total_tests);
  field("workflow_id", &Self::workflow_id);
  field("workflow_name", &Self::workflow_name, kOmitEmpty);
}

// The JSON answer of `status` for a workflow that has not run. Message and status have fixed
// defaults, so the caller fills in only the id and the name. The status key is shared with
// workflowStatusOutput, which lets a reader branch on "no_executions".
struct workflowNoExecutionsOutput {
  std::string message = "No executions found for this workflow";
  std::string status = "no_executions";
  std::string workflow_id;
  std::string workflow_name;
};
TAMSO_JSON_RECORD(workflowNoExecutionsOutput) {
  field("message", &Self::message);
  field("status", &Self::status);
  field("workflow_id", &Self::workflow_id);
  field("workflow_name", &Self::workflow_name);
}

// One row of the history document. runWorkflowHistory fills it by position, not by name, so the
// member order matters: swapping completed_tests and total_tests would still compile and silently
// exchange the two numbers.
struct workflowExecutionOutput {
  int64_t completed_tests = 0;
  std::string duration;
  std::string execution_id;
  int64_t index = 0;
  std::string started_at;
  std::string status;
  int64_t total_tests = 0;
};
TAMSO_JSON_RECORD(workflowExecutionOutput) {
  field("completed_tests", &Self::completed_tests);
  field("duration", &Self::duration, kOmitEmpty);
  field("execution_id", &Self::execution_id, kOmitEmpty);
  field("index", &Self::index);
  field("started_at", &Self::started_at, kOmitEmpty);
  field("status", &Self::status);
  field("total_tests", &Self::total_tests);
}

// The history document: totals for the workflow plus one entry per returned execution. total_count
// is the service's figure and can be larger than the number of entries, since the request is
// limited.
struct workflowHistoryOutput {
  std::optional<double> average_duration;
  std::vector<workflowExecutionOutput> executions;
  double success_rate = 0;
  int64_t total_count = 0;
  std::string workflow_id;
  std::string workflow_name;
};
TAMSO_JSON_RECORD(workflowHistoryOutput) {
  // The average is an optional, so "no average" stays distinct from an average of 0.
  field("average_duration", &Self::average_duration, kOptional);
  field("executions", &Self::executions);
  field("success_rate", &Self::success_rate);
  field("total_count", &Self::total_count);
  field("workflow_id", &Self::workflow_id);
  field("workflow_name", &Self::workflow_name);
}

// Turns one execution into the JSON document. The workflow name comes from the caller because the
// direct lookup by execution id has none to offer; an empty name drops the key.
base::Status outputWorkflowStatusJSON(const api::CLIWorkflowStatusResponse& s,
                                      std::string_view workflow_name, bool dev) {
  workflowStatusOutput doc{.completed_tests = s.completed_tests,
                           .duration = s.duration,
                           .error_message = s.error_message,
                           .execution_id = s.execution_id,
                           .failed_tests = s.failed_tests,
                           .passed_tests = s.passed_tests,
                           .progress = s.progress,
                           .started_at = s.started_at,
                           .status = s.status,
                           .total_tests = s.total_tests,
                           .workflow_id = s.workflow_id,
                           .workflow_name = std::string(workflow_name)};
  // A report URL is built only when there is an execution id to put in it. Otherwise report_url
  // stays empty and its key is omitted.
  if (!s.execution_id.empty())
    doc.report_url = config::WorkflowReportURL(dev, s.execution_id, config::TaskIDText::kVerbatim);
  return encodeRecordJSON(doc);
}

// Maps a status to a coloured symbol by exact, case-sensitive comparison. A value without a branch
// here falls through to the check mark, so a new status that should look different needs its own
// line.
std::string statusIcon(const std::string& status) {
  if (status == "failed" || status == "timeout") return ui::ErrorStyle.Render("✗");
  if (status == "running" || status == "queued" || status == "setup") {
    return ui::AccentStyle.Render("●");
  }
  if (status == "cancelled") return ui::DimStyle.Render("○");
  return ui::SuccessStyle.Render("✓");
}

// Prints the text view of one execution, followed by suggested commands. The two targets are the
// arguments for those commands and are separate from the display name, because the caller may know
// an execution by id but the workflow by another id.
void printWorkflowStatusSummary(const api::CLIWorkflowStatusResponse& s, const std::string& display,
                                const std::string& report_target, const std::string& history_target,
                                bool dev, bool open) {
  std::string title = display;
  // Takes the first text that is not empty: display name, workflow id, execution id, then the
  // plain word "Workflow", so the header is never blank.
  if (title.empty()) title = s.workflow_id;
  if (title.empty()) title = s.execution_id;
  if (title.empty()) title = "Workflow";
  ui::Println();
  printReport([&](std::ostream& out) {
    writeReportHeader(out, statusIcon(s.status), title, capitalizeFirst(s.status));
  });
  ui::Println();
  // Key-value values stay in one style (the kit makes them terminal-safe).
  if (s.passed_tests > 0 || s.failed_tests > 0) {
    std::string tests = fmt::format("{}/{} passed", s.passed_tests, s.total_tests);
    if (s.failed_tests > 0) tests += fmt::format(", {} failed", s.failed_tests);
    ui::PrintKeyValue("Tests:", tests);
  } else {
    ui::PrintKeyValue("Tests:", fmt::format("{}/{} completed", s.completed_tests, s.total_tests));
  }
  if (!s.duration.empty()) ui::PrintKeyValue("Duration:", s.duration);
  if (!s.started_at.empty()) ui::PrintKeyValue("Date:", formatAbsoluteTime(s.started_at));
  if (!s.error_message.empty()) {
    ui::PrintKeyValue("Error:", s.error_message);
  }
  // The link and the browser both depend on an execution id, so --open does nothing when the
  // response has none.
  if (!s.execution_id.empty()) {
    const std::string report =
        config::WorkflowReportURL(dev, s.execution_id, config::TaskIDText::kVerbatim);
    ui::Println();
    ui::PrintLink("Report", report);
    // The result is discarded on purpose: the link has already been printed, and a browser that
    // fails to start does not change the outcome of the command.
    if (open) (void)ui::OpenBrowser(report);
  }
  std::vector<ui::NextStep> next = {
      {"View report:", base::ShownCommand::Of("tamso", "workflow", "report", report_target)}};
  // The direct lookup passes the workflow id from the response, which may be empty. The step is
  // then left out, as it would suggest a command without its argument.
  if (!history_target.empty()) {
    next.push_back(
        {"View history:", base::ShownCommand::Of("tamso", "workflow", "history", history_target)});
  }
  ui::PrintNextSteps(next);
}

// Shows the friendly name in the message but repeats the user's own argument in the suggested
// command, so the command refers to the workflow the same way the user did. Both `status` and
// `history` end here when there is nothing to list.
void printNoWorkflowExecutions(const std::string& display, const std::string& arg) {
  ui::Println();
  ui::PrintInfo("No executions found for '{}'", display);
  ui::Println();
  ui::PrintNextSteps({{"Run workflow:", base::ShownCommand::Of("tamso", "workflow", "run", arg)}});
}

// Resolves one argument that may be a name, a workflow id or an execution id. A UUID is tried as
// an execution first; if that finds nothing, or the argument is no UUID, it is resolved as a
// workflow and that workflow's newest entry is shown.
base::Status runWorkflowStatus(cli::Command& cmd, const std::vector<std::string>& args,
                               const workflowStatusOptions& opts) {
  const std::string& arg = args.at(0);
  const bool json = jsonOutput(cmd, opts.json);
  const bool dev = rootFlags(cmd).dev;
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  // Created before the first request so that the spinner covers all lookups. The paths below stop
  // it before they print, which keeps messages and JSON apart from the spinner.
  reportQuietScope quiet(json, "Loading workflow status...");

  // Workflow ids and execution ids have the same form, so the shape of the argument cannot settle
  // which one it is; only the lookup can.
  if (workflowref::IsUUID(arg)) {
    auto status = families->runs.GetWorkflowStatus(cmd.Context(), arg);
    if (status.ok()) {
      quiet.StopSpinner();
      // The name is passed as an empty string because no workflow record has been fetched on this
      // path, so workflow_name is absent from the JSON. The text view uses the workflow id as its
      // title instead.
      if (json) return outputWorkflowStatusJSON(*status, "", dev);
      printWorkflowStatusSummary(*status, status->workflow_id, arg, status->workflow_id, dev,
                                 opts.open);
      return base::Ok();
    }
    // A 404 means the UUID is not an execution, and control moves on to the workflow lookup. Any
    // other error ends the command here, since carrying on could replace the real cause with a
    // misleading "workflow not found".
    if (!isNotFound(status.error())) {
      quiet.StopSpinner();
      ui::PrintError("Failed to get workflow status: {}", status.error().text());
      return status.error();
    }
  }
  auto workflow = resolveWorkflowID(cmd.Context(), arg, families->workflows);
  // The detailed reason is printed, while the returned error is a fixed short text.
  if (!workflow.ok()) {
    quiet.StopSpinner();
    ui::PrintError("{}", workflow.error().text());
    return base::Error("workflow not found");
  }
  // Asks for a single execution, and the first entry is then treated as the latest one.
  auto history = families->runs.GetWorkflowHistory(cmd.Context(), workflow->id, 1, 0);
  quiet.StopSpinner();
  if (!history.ok()) {
    ui::PrintError("Failed to get workflow status: {}", history.error().text());
    return history.error();
  }
  // A workflow without a name is shown under the argument the user typed.
  const std::string display = workflow->name.empty() ? arg : workflow->name;
  if (!history->executions.empty()) {
    const api::CLIWorkflowStatusResponse& latest = history->executions.front();
    if (json) return outputWorkflowStatusJSON(latest, display, dev);
    // Both follow-up commands get the user's argument, because on this path it is known to resolve
    // to a workflow.
    printWorkflowStatusSummary(latest, display, arg, arg, dev, opts.open);
    return base::Ok();
  }
  // Having no executions is not an error: the JSON form still emits a document and the text form
  // prints a hint, and both take the normal return path.
  if (json) {
    return encodeRecordJSON(
        workflowNoExecutionsOutput{.workflow_id = workflow->id, .workflow_name = display});
  }
  printNoWorkflowExecutions(display, arg);
  return base::Ok();
}

// Lists the executions of one workflow as a table or as JSON. Both forms are filled from the same
// response and number their rows from 1 in the order in which the service returned them.
base::Status runWorkflowHistory(cli::Command& cmd, const std::vector<std::string>& args,
                                const workflowHistoryOptions& opts) {
  const std::string& arg = args.at(0);
  const bool json = jsonOutput(cmd, opts.json);
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  reportQuietScope quiet(json, "Loading workflow history...");

  auto workflow = resolveWorkflowID(cmd.Context(), arg, families->workflows);
  if (!workflow.ok()) {
    quiet.StopSpinner();
    ui::PrintError("{}", workflow.error().text());
    return base::Error("workflow not found");
  }
  // Zero and negative limits fall back to 10, so `--limit 0` behaves like no flag at all.
  const int64_t limit = opts.limit < 1 ? 10 : opts.limit;
  // The limit is capped while it is still 64 bits wide and only then narrowed to int. With a
  // 32-bit int, 5000000000 becomes 2147483647; casting first would yield an unrelated number.
  auto history = families->runs.GetWorkflowHistory(
      cmd.Context(), workflow->id,
      static_cast<int>(std::min<int64_t>(limit, std::numeric_limits<int>::max())), 0);
  quiet.StopSpinner();
  if (!history.ok()) {
    ui::PrintError("Failed to get workflow history: {}", history.error().text());
    return history.error();
  }
  const std::string display = workflow->name.empty() ? arg : workflow->name;

  // This branch comes before the test for an empty list, so JSON callers get the same document
  // shape with no executions in it, not the separate "no_executions" document of `status`.
  if (json) {
    workflowHistoryOutput doc{.average_duration = history->average_duration,
                              .success_rate = history->success_rate,
                              .total_count = history->total_count,
                              .workflow_id = workflow->id,
                              .workflow_name = display};
    int64_t index = 0;
    for (const api::CLIWorkflowStatusResponse& e : history->executions) {
      // The values follow the member order of workflowExecutionOutput. The index is incremented
      // before use, which makes the first entry 1.
      doc.executions.push_back({e.completed_tests, e.duration, e.execution_id, ++index,
                                e.started_at, e.status, e.total_tests});
    }
    return encodeRecordJSON(doc);
  }
  // An empty table would be of no use, so the text form prints the hint to run the workflow and
  // stops.
  if (history->executions.empty()) {
    printNoWorkflowExecutions(display, arg);
    return base::Ok();
  }
  ui::Println();
  ui::PrintInfo("Execution history for \"{}\" ({} total)", display, history->total_count);
  ui::Println();
  // Each row added below must supply five cells in this order, and the minimum widths are set by
  // the same column positions, counted from 0.
  ui::Table table = ui::NewTable({"#", "STATUS", "TESTS", "DURATION", "DATE"});
  table.SetMinWidth(0, 4);
  table.SetMinWidth(1, 12);
  table.SetMinWidth(2, 8);
  table.SetMinWidth(3, 10);
  table.SetMinWidth(4, 14);
  int64_t position = 0;
  for (const api::CLIWorkflowStatusResponse& e : history->executions) {
    // Status and duration are free text from the service, so they pass through TerminalSafe before
    // they reach the table. The counts are formatted from integers and need no such step. A
    // missing duration becomes "-" so that the cell is not blank.
    table.AddRow({std::to_string(++position), ui::TerminalSafe(e.status),
                  fmt::format("{}/{}", e.completed_tests, e.total_tests),
                  e.duration.empty() ? "-" : ui::TerminalSafe(e.duration),
                  formatAbsoluteTime(e.started_at)});
  }
  table.Render();
  // The size is converted to a signed 64-bit number so that it can be compared with total_count
  // without mixing signed and unsigned types.
  const auto shown = static_cast<int64_t>(history->executions.size());
  // Printed only when the service has more executions than were returned. The suggested limit is
  // the total, cut at 100: with 10 shown, a total of 25 suggests `--limit 25` and a total of 250
  // suggests `--limit 100`.
  if (shown < history->total_count) {
    ui::PrintDim("  Showing {} of {}. Use --limit {} to see more.", shown, history->total_count,
                 std::min<int64_t>(history->total_count, 100));
  }
  ui::PrintNextSteps(
      {{"View latest report:", base::ShownCommand::Of("tamso", "workflow", "report", arg)},
       {"Run again:", base::ShownCommand::Of("tamso", "workflow", "run", arg)}});
  return base::Ok();
}

}  // namespace

// Builds `workflow status`. As in the other builders, the flags write into a heap struct shared
// with the handler, because parsing happens after this function returns.
std::unique_ptr<cli::Command> newWorkflowStatusCmd() {
  auto opts = std::make_shared<workflowStatusOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "status <name|id|taskId>",
      .short_help = "Show workflow execution status",
      .long_help = "Show the status of a workflow execution.\n"
                   "\n"
                   "Accepts workflow names (shows latest execution), workflow UUIDs, or "
                   "task/execution IDs.\n"
                   "\n"
                   "Examples:\n"
                   "  tamso workflow status smoke-tests\n"
                   "  tamso workflow status smoke-tests --json\n"
                   "  tamso workflow status <task-uuid>",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runWorkflowStatus),
  });
  cmd->Flags().Bool("json", false, "Output results as JSON", &opts->json);
  cmd->Flags().Bool("open", false, "Open report in browser", &opts->open);
  return cmd;
}

// Builds `workflow history`, which takes exactly one argument; the handler reads args.at(0) on
// that condition.
std::unique_ptr<cli::Command> newWorkflowHistoryCmd() {
  auto opts = std::make_shared<workflowHistoryOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "history <name|id>",
      .short_help = "Show workflow execution history",
      .long_help = "Show a table of past executions for a workflow.\n"
                   "\n"
                   "Examples:\n"
                   "  tamso workflow history smoke-tests\n"
                   "  tamso workflow history smoke-tests --limit 20\n"
                   "  tamso workflow history smoke-tests --json",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runWorkflowHistory),
  });
  cmd->Flags().Bool("json", false, "Output results as JSON", &opts->json);
  // The flag itself accepts any integer. Values below 1 are replaced and very large ones capped in
  // runWorkflowHistory, not here.
  cmd->Flags().Int("limit", 10, "Number of executions to show", &opts->limit);
  return cmd;
}

}  // namespace tamso::cmd
