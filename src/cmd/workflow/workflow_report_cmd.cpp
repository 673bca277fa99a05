// `workflow report` (the unified report of one workflow execution) and
// `workflow share` (a public or organisation-only link to it).
#include <fmt/format.h>

#include <iostream>

#include "api/errors.h"
#include "api/executions.h"
#include "api/reports.h"
#include "api/reports_service.h"
#include "api/runs_service.h"
#include "api/workflows_service.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "cmd/io/helpers.h"
#include "cmd/io/json_output.h"
#include "cmd/io/options_handler.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/services.h"
#include "cmd/report_print/latest_execution.h"
#include "cmd/report_print/report_cmds.h"
#include "cmd/report_print/report_render.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/workflow/workflow_cmd.h"
#include "config/base_urls.h"
#include "config/run_report_url.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

// Turns a workflow name, workflow ID or execution ID into one execution, then prints its report or
// makes a link to it. The report and share commands both go through this resolver, so they accept
// the same arguments. For a report, the execution ID leads to a fetch, and the response becomes
// either a JSON document or text with a pass or fail summary. The display name may come back
// empty, and the report handler then looks for a title elsewhere. The builders at the end connect
// flags, handlers and the settings for sharing.
base::Result<resolvedExecution> resolveToWorkflowTaskID(const cli::Command& cmd,
                                                        std::string_view name_or_id,
                                                        const api::Families& families) {
  const base::Context& ctx = cmd.Context();
  const std::string arg(name_or_id);
  // A UUID may name an execution or a workflow and its text does not tell which, so it is tried as
  // an execution first. Only text that is not a UUID reaches the name lookup further down.
  if (workflowref::IsUUID(arg)) {
    auto status = families.runs.GetWorkflowStatus(ctx, arg);
    // No workflow name is known at this point, so the display part stays empty and the caller has
    // to choose a title.
    if (status.ok()) return resolvedExecution{arg, ""};
    const api::APIError* api_err = base::As<api::APIError>(status.error());
    // Only a 404 means that no such execution exists and makes it worth trying the same UUID as a
    // workflow. After any other failure the second lookup is skipped and the general error below
    // is returned.
    if (api_err && api_err->StatusCode == 404) {
      auto latest = resolveLatestWorkflowTaskID(ctx, families.runs, arg);
      if (latest.ok()) return resolvedExecution{*latest, ""};
    }
    return base::Error(
        fmt::format("'{}' is not a valid workflow execution ID or workflow with executions", arg));
  }
  resolvedName workflow = TAMSO_TRY(resolveWorkflowID(ctx, arg, families.workflows));
  // Takes the typed text if the resolver returned no name, so on this path display is not left
  // empty through a missing name.
  const std::string display = workflow.name.empty() ? arg : workflow.name;
  auto latest = resolveLatestWorkflowTaskID(ctx, families.runs, workflow.id);
  if (!latest.ok()) {
    // The message shows the display name, but the suggested command repeats the argument as typed,
    // since that is the text that has just resolved.
    return base::Error(fmt::format(
        "no executions found for '{}'. Run {} to execute it first", display,
        base::ShellCommandInText(base::ShownCommand::Of("tamso", "workflow", "run", arg), '\'')));
  }
  return resolvedExecution{*latest, display};
}

namespace {

// Filled by the flags of newWorkflowReportCmd and read by runWorkflowReport. In JSON mode only the
// json member has an effect, because the document is returned before the other two are looked at.
struct workflowReportOptions {
  bool json = false;
  bool open = false;
  bool no_tests = false;
};

// Sorts the failure into three cases. A 404 is a warning and a status of 500 or more is an error
// with its detail; both end with the browser link. Everything else, such as a 403 or an error that
// is not an API error, prints its text and returns without the link.
void printWorkflowReportFetchFailure(const base::Error& err, const std::string& link) {
  const api::APIError* api_err = base::As<api::APIError>(err);
  // The cast gives null for an error of another kind, so the pointer is tested before each use of
  // the status code.
  if (api_err && api_err->StatusCode == 404) {
    ui::PrintWarning("No report available for this workflow execution");
  } else if (api_err && api_err->StatusCode >= 500) {
    ui::PrintError("Report API returned an error (HTTP {})", api_err->StatusCode);
    if (!api_err->Detail.empty()) ui::PrintDim("  {}", api_err->Detail);
  } else {
    ui::PrintError("Failed to fetch workflow report: {}", err.text());
    return;
  }
  ui::Println();
  ui::PrintLink("View in browser", link);
}

// The document of `report --json`, keys in alphabetical order.
struct workflowReportTestOutput {
  std::string completed_at;
  std::optional<double> duration_seconds;
  std::string error_message;
  std::optional<std::string> platform;
  std::string started_at;
  std::string status;
  std::optional<int64_t> steps_completed;
  std::optional<bool> success;
  std::string task_id;
  std::string test_name;
  std::optional<int64_t> total_steps;
};
TAMSO_JSON_RECORD(workflowReportTestOutput) {
  field("completed_at", &Self::completed_at, kOmitEmpty);
  field("duration_seconds", &Self::duration_seconds, kOptional);
  field("error_message", &Self::error_message, kOmitEmpty);
  field("platform", &Self::platform, kOptional);
  field("started_at", &Self::started_at, kOmitEmpty);
  field("status", &Self::status);
  field("steps_completed", &Self::steps_completed, kOptional);
  field("success", &Self::success, kOptional);
  field("task_id", &Self::task_id);
  field("test_name", &Self::test_name, kOmitEmpty);
  field("total_steps", &Self::total_steps, kOptional);
}

// The totals, the duration and the verdict are optional because the task info may lack them; the
// execution ID, link and name are supplied by the caller and are not taken from the task.
struct workflowReportOutput {
  std::optional<int64_t> completed_tests;
  std::optional<double> duration_seconds;
  std::string execution_id;
  std::string report_url;
  std::string started_at;
  std::string status;
  std::optional<bool> success;
  std::vector<workflowReportTestOutput> tests;
  std::optional<int64_t> total_tests;
  std::string workflow_id;
  std::string workflow_name;
};
TAMSO_JSON_RECORD(workflowReportOutput) {
  field("completed_tests", &Self::completed_tests, kOptional);
  field("duration_seconds", &Self::duration_seconds, kOptional);
  field("execution_id", &Self::execution_id);
  field("report_url", &Self::report_url);
  field("started_at", &Self::started_at, kOmitEmpty);
  field("status", &Self::status);
  field("success", &Self::success, kOptional);
  field("tests", &Self::tests, kOmitEmpty);
  field("total_tests", &Self::total_tests, kOptional);
  field("workflow_id", &Self::workflow_id, kOmitEmpty);
  field("workflow_name", &Self::workflow_name);
}

// Joins the response with three values the handler has already worked out: title, execution ID and
// link. JSON and text output thereby show the same title and address.
workflowReportOutput reportDocument(const api::CLIUnifiedWorkflowReportResponse& report,
                                    const std::string& title, const std::string& task_id,
                                    const std::string& link) {
  const api::CLIWorkflowTaskInfo& task = report.workflow_task;
  workflowReportOutput doc{.completed_tests = task.completed_tests,
                           .duration_seconds = task.duration,
                           .execution_id = task_id,
                           .report_url = link,
                           .started_at = task.started_at,
                           .status = task.status,
                           .success = task.success,
                           .total_tests = task.total_tests,
                           .workflow_id = task.workflow_id,
                           .workflow_name = title};
  for (const api::CLIChildTaskReportInfo& c : report.child_tasks) {
    // The entry is created in place and filled through the reference. That holds only while
    // nothing else is added to doc.tests within the same pass, since growth of the vector could
    // move its elements.
    workflowReportTestOutput& t = doc.tests.emplace_back();
    t.task_id = c.task_id;
    t.status = c.status;
    t.test_name = c.test_name;
    // An empty platform leaves the member unset instead of passing an empty text to the label
    // function.
    if (!c.platform.empty()) t.platform = reportPlatformLabel(c.platform);
    t.success = c.success;
    t.started_at = c.started_at;
    t.completed_at = c.completed_at;
    // The execution time steps in when the test has no duration, so a consumer finds either source
    // under one key.
    t.duration_seconds = c.duration ? c.duration : c.execution_time_seconds;
    t.steps_completed = c.steps_completed;
    t.total_steps = c.total_steps;
    t.error_message = c.error_message;
  }
  return doc;
}

// Works out a verdict from the child tasks and the task status, prints the summary lines, and then
// adds the breakdown by test unless it is switched off.
void printTextWorkflowReport(const api::CLIUnifiedWorkflowReportResponse& report,
                             const std::string& title, bool no_tests) {
  const api::CLIWorkflowTaskInfo& task = report.workflow_task;
  int64_t passed = 0;
  int64_t failed = 0;
  for (const api::CLIChildTaskReportInfo& c : report.child_tasks) {
    // The conditional picks one of the two counters and the increment applies to it. A test
    // without a verdict is counted in neither, so passed and failed together can be less than the
    // total.
    if (c.success) ++(*c.success ? passed : failed);
  }
  std::string icon;
  std::string word;
  // The order of the branches matters: one failed test decides the verdict even while the workflow
  // is still running or after it was cancelled. The status is only consulted when no failure was
  // counted.
  if (failed > 0) {
    icon = ui::ErrorStyle.Render("✗");
    word = "Failed";
  } else if (task.status == "running" || task.status == "queued") {
    icon = ui::AccentStyle.Render("●");
    word = capitalizeFirst(task.status);
  } else if (task.status == "cancelled") {
    icon = ui::DimStyle.Render("○");
    word = "Cancelled";
  } else {
    icon = ui::SuccessStyle.Render("✓");
    word = "Passed";
  }
  ui::Println();
  printReport([&](std::ostream& out) { writeReportHeader(out, icon, title, word); });
  ui::Println();
  if (task.duration) ui::PrintKeyValue("Duration:", formatDurationSecs(*task.duration));
  // The reported total comes first, with the number of child tasks as a fallback; the cast gives
  // both sides of the conditional the same type. With five tests, three passed, one failed and one
  // undecided, the line reads "5 total, 3 passed, 1 failed". Counts of zero are left out.
  std::string tests =
      fmt::format("{} total", task.total_tests ? *task.total_tests
                                               : static_cast<int64_t>(report.child_tasks.size()));
  // One style for the whole value (the kit makes it terminal-safe).
  if (passed > 0) tests += fmt::format(", {} passed", passed);
  if (failed > 0) tests += fmt::format(", {} failed", failed);
  ui::PrintKeyValue("Tests:", tests);
  if (!task.started_at.empty()) ui::PrintKeyValue("Date:", formatAbsoluteTime(task.started_at));
  // The opening rule belongs to the breakdown, so it is skipped along with it when there are no
  // tests or they are hidden.
  if (!no_tests && !report.child_tasks.empty()) {
    ui::Println();
    printReport([](std::ostream& out) { writeReportRule(out); });
    ui::Println();
    printReport([&](std::ostream& out) {
      writeWorkflowReportTests(out, report.child_tasks);
      writeReportRule(out);
    });
  }
}

// Resolves, fetches, chooses a title and prints. The link is built from the execution ID alone, so
// it is available even when the fetch fails.
base::Status runWorkflowReport(cli::Command& cmd, const std::vector<std::string>& args,
                               const workflowReportOptions& opts) {
  const std::string& arg = args.at(0);
  const bool json = jsonOutput(cmd, opts.json);
  const bool dev = rootFlags(cmd).dev;
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  // Created after the families are available, so a failure to get them returns before this scope
  // begins.
  reportQuietScope quiet(json, "Loading workflow report...");

  auto resolved = resolveToWorkflowTaskID(cmd, arg, *families);
  if (!resolved.ok()) {
    // Stopped by hand on both paths before any message is printed, without waiting for the end of
    // the scope.
    quiet.StopSpinner();
    ui::PrintError("{}", resolved.error().text());
    return base::Error("report not found");
  }
  auto report = families->runs.GetWorkflowUnifiedReport(cmd.Context(), resolved->task_id);
  const std::string link =
      config::WorkflowReportURL(dev, resolved->task_id, config::TaskIDText::kVerbatim);
  quiet.StopSpinner();
  if (!report.ok()) {
    printWorkflowReportFetchFailure(report.error(), link);
    // The failure has already been explained to the user, and the handler returns Ok here, while
    // an argument that can't be resolved returns an error.
    return base::Ok();
  }
  // The title has three sources in order: the name found while resolving, the name in the report's
  // workflow detail, and the argument as typed. The second matters for a UUID argument, where the
  // resolver leaves the display name empty.
  std::string display = resolved->display;
  if (display.empty() && report->workflow_detail) display = report->workflow_detail->name;
  const std::string title = display.empty() ? arg : display;
  // Returns before any text output, so in JSON mode the link appears only as report_url, no
  // browser is opened and the tests are included even with --no-tests.
  if (json) return encodeRecordJSON(reportDocument(*report, title, resolved->task_id, link));
  printTextWorkflowReport(*report, title, opts.no_tests);
  ui::Println();
  ui::PrintLink("Report", link);
  // The result is dropped on purpose: the link has just been printed and can be opened by hand.
  if (opts.open) (void)ui::OpenBrowser(link);
  ui::PrintNextSteps({{"Run again:", base::ShownCommand::Of("tamso", "workflow", "run", arg)}});
  return base::Ok();
}

}  // namespace

// Supplies the parts of sharing that are particular to workflows: how to resolve the argument,
// what to say when that fails, and how each kind of link is made. The share command built from it
// therefore resolves arguments just as the report command does.
shareTarget workflowShareTarget() {
  return {
      .resolve = resolveToWorkflowTaskID,
      .unresolved = "could not resolve workflow execution",
      .private_link = organizationWorkflowReportLink,
      .public_link = [](const base::Context& ctx, const api::ReportsService& reports,
                        const std::string& task_id, const std::string& app_url,
                        std::optional<int64_t> hours) -> base::Result<std::string> {
        // Only the link text is passed on from the response. The explicit return type of the
        // lambda lets an error from the call and the plain string both become the same result
        // type. The optional hours value is handed over as it is, set or not.
        auto link = TAMSO_TRY(reports.GenerateWorkflowShareableLink(ctx, task_id, app_url, hours));
        return link.shareable_link;
      },
      .escape_html = true,
  };
}

// Binds three flags to one shared options object that the handler also receives. The check for
// exactly one argument runs before the handler depends on args.at(0).
std::unique_ptr<cli::Command> newWorkflowReportCmd() {
  auto opts = std::make_shared<workflowReportOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "report <name|id|taskId>",
      .short_help = "Show detailed workflow report",
      .long_help = "Show a detailed workflow report with individual test results.\n"
                   "\n"
                   "Accepts workflow names (shows latest execution), workflow UUIDs, or "
                   "task/execution IDs.\n"
                   "\n"
                   "Examples:\n"
                   "  tamso workflow report smoke-tests\n"
                   "  tamso workflow report smoke-tests --json\n"
                   "  tamso workflow report smoke-tests --no-tests\n"
                   "  tamso workflow report <task-uuid>",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runWorkflowReport),
  });
  cli::FlagSet& f = cmd->Flags();
  f.Bool("json", false, "Output results as JSON", &opts->json);
  f.Bool("open", false, "Open report in browser", &opts->open);
  f.Bool("no-tests", false, "Hide individual test breakdown", &opts->no_tests);
  return cmd;
}

// Adds only the help texts and the workflow target; the command itself, with its flags and
// argument handling, is built by newShareCmd.
std::unique_ptr<cli::Command> newWorkflowShareCmd() {
  return newShareCmd(
      {
          .short_help = "Generate shareable workflow report link",
          .about = "Generate a shareable link for a workflow execution report.",
          .examples = "  tamso workflow share smoke-tests\n"
                      "  tamso workflow share smoke-tests --private\n"
                      "  tamso workflow share <task-uuid> --json",
      },
      workflowShareTarget());
}

}  // namespace tamso::cmd
