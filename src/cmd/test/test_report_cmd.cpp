// `test report` (one execution's report, as text or as the user-facing JSON)
// and `test share` (a public or organisation-only link to it).
#include <fmt/format.h>

#include <iostream>

#include "api/errors.h"
#include "api/executions.h"
#include "api/reports.h"
#include "api/reports_service.h"
#include "api/runs_service.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/time.h"
#include "cmd/io/helpers.h"
#include "cmd/io/json_output.h"
#include "cmd/io/options_handler.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/services.h"
#include "cmd/report_print/latest_execution.h"
#include "cmd/report_print/report_cmds.h"
#include "cmd/report_print/report_json.h"
#include "cmd/report_print/report_render.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/test/test_cmds.h"
#include "config/base_urls.h"
#include "config/run_report_url.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

// Turns a test name, test UUID or execution ID into the task ID of one execution, then prints that
// execution's report or a link to it. resolveToTaskID is the shared entry: runTestReport calls it
// directly, and testShareTarget hands it to the share command. After a fetch, runTestReport goes
// to exactly one of printReportFetchFailure, printJSONReport and printTextReport. The JSON path
// works from the raw response text and the text path from the parsed report. The constructors at
// the end bind the flags to a testReportOptions that the handler reads when the command runs.
base::Result<resolvedExecution> resolveToTaskID(const cli::Command& cmd,
                                                std::string_view name_or_id,
                                                const api::Families& families) {
  const base::Context& ctx = cmd.Context();
  const std::string arg(base::text::TrimSpace(name_or_id));
  if (workflowref::IsUUID(arg)) {
    // A UUID can name either a test or an execution. It is first tried as a test; if no latest
    // execution comes back, the UUID itself is taken as the task ID, so this branch never returns
    // an error. The display name stays empty, which runTestReport later covers with the argument
    // as typed.
    auto latest = resolveLatestTaskID(ctx, families.runs, arg);
    return resolvedExecution{latest.ok() ? *latest : arg, ""};
  }
  resolvedName test = TAMSO_TRY(resolveTestID(cmd, arg, families.tests));
  const std::string display = test.name.empty() ? arg : test.name;
  auto latest = resolveLatestTaskID(ctx, families.runs, test.id);
  // Unlike a UUID, a name cannot stand in for a task ID, so here a failed lookup ends the
  // resolution. The message suggests the run command with the argument the user typed, not the
  // resolved ID.
  if (!latest.ok()) {
    return base::Error(fmt::format(
        "no executions found for '{}'. Run {} to execute it first", display,
        base::ShellCommandInText(base::ShownCommand::Of("tamso", "test", "run", arg), '\'')));
  }
  return resolvedExecution{*latest, display};
}

// Tells a 404 for an unknown route from a 404 about one execution. Only a plain-text detail
// counts: " not found " matches after trimming and case folding, while "Report not found" or a
// detail carrying an object does not.
bool isReportContextRouteMissing(const api::APIError& err) {
  return err.StatusCode == 404 && !err.DetailObject &&
         base::text::EqualFold(base::text::TrimSpace(err.Detail), "Not Found");
}

namespace {

// Filled through the flag pointers set up in newTestReportCmd. no_steps affects both the request
// and the output, since it also decides what runTestReport asks the service for.
struct testReportOptions {
  bool json = false;
  bool open = false;
  bool share = false;
  bool no_steps = false;
};

// Prefers the "message" entry of a structured detail and falls back to the plain detail text. When
// both are empty it prints nothing, so callers need no check of their own.
void printMessageLine(const api::APIError& err) {
  std::string message = err.DetailString("message");
  if (message.empty()) message = err.Detail;
  if (!message.empty()) ui::PrintDim("  {}", message);
}

// The lines of a report that could not be fetched; the command still
// succeeds.
void printReportFetchFailure(const base::Error& err, const std::string& fallback, bool dev) {
  // The pointer is null when the error did not come from an API response, for example when no
  // status code exists. Such errors skip both status branches and reach the general line at the
  // end.
  const api::APIError* api_err = base::As<api::APIError>(err);
  // Captures the fallback by reference, which is fine because the lambda is only called before
  // this function returns. Each exit path calls it once, so the user gets a link whatever went
  // wrong.
  auto browser_link = [&fallback] {
    ui::Println();
    ui::PrintLink("View in browser", fallback);
  };
  if (api_err && api_err->StatusCode == 404) {
    // The 404 cases run from specific to general: an explicit use_legacy flag, then a missing
    // route, then any other 404. The general case must stay last, or it would swallow the other
    // two.
    if (api_err->DetailBool("use_legacy")) {
      ui::PrintWarning("This execution does not have a reports-v3 context report");
      printMessageLine(*api_err);
      ui::PrintInfo("The execution exists, but it does not have a reports-v3 /context payload.");
    } else if (isReportContextRouteMissing(*api_err)) {
      ui::PrintWarning("This backend does not expose the reports-v3 context endpoint yet");
      ui::PrintInfo(
          "Deploy the backend version that serves the reports-v3 /context route for executions.");
    } else {
      ui::PrintWarning("No reports-v3 context report available for this execution");
      printMessageLine(*api_err);
    }
    browser_link();
    return;
  }
  // Server errors show the status code and the plain detail. The hints about a local backend
  // appear only with --dev, where they can apply.
  if (api_err && api_err->StatusCode >= 500) {
    ui::PrintError("Report API returned an error (HTTP {})", api_err->StatusCode);
    if (!api_err->Detail.empty()) ui::PrintDim("  {}", api_err->Detail);
    if (dev) {
      ui::Println();
      ui::PrintInfo("This may indicate the local backend's DATABASE_URL is not configured.");
      ui::PrintInfo("The reports-v3 endpoint requires a direct database connection (SQLAlchemy).");
      ui::PrintInfo("Try without --dev to use the production API, or check backend logs.");
    }
    browser_link();
    return;
  }
  ui::PrintError("Failed to fetch report: {}", err.text());
  browser_link();
}

// Key-value lines are written in one style: the kit makes their values safe
// for the terminal, which would break styles set inside them.
void printStepsSummary(const api::ReportContextResponse& r) {
  // Missing counts are shown as 0. With 7 effective passed steps, 9 in total and 2 failed, the
  // line reads "7/9 passed, 2 failed"; with no failed steps the last part is left out.
  std::string steps =
      fmt::format("{}/{} passed", r.effective_passed_steps.value_or(0), r.total_steps.value_or(0));
  const int64_t failed = r.effective_failed_steps.value_or(0);
  if (failed >= 1) steps += fmt::format(", {} failed", failed);
  ui::PrintKeyValue("Steps:", steps);
}

void printTextReport(const api::ReportContextResponse& r, const std::string& title,
                     const std::string& link, bool with_steps) {
  // An absent success value counts as passed, but one effective failed step is enough to turn the
  // verdict to failed. So success = true with 1 failed step is shown as "Failed".
  const bool passed = r.success.value_or(true) && r.effective_failed_steps.value_or(0) < 1;
  ui::Println();
  printReport([&](std::ostream& out) {
    writeReportHeader(out, passed ? ui::SuccessStyle.Render("✓") : ui::ErrorStyle.Render("✗"),
                      title, passed ? "Passed" : "Failed");
  });
  ui::Println();
  // value_or("") treats an absent value and an empty one alike. A non-empty result proves that the
  // optional holds a value, which is what makes the dereference inside the branch valid. The app
  // and device lines below rely on the same pattern.
  if (!r.platform.value_or("").empty()) {
    ui::PrintKeyValue("Platform:", reportPlatformLabel(*r.platform));
  }
  if (!r.app_name.value_or("").empty()) {
    std::string app = *r.app_name;
    // The version is only ever appended to an app name, and the OS version to a device model;
    // neither gets a line of its own when the main value is missing.
    if (!r.build_version.value_or("").empty()) app += " v" + *r.build_version;
    ui::PrintKeyValue("App:", app);
  }
  if (!r.device_model.value_or("").empty()) {
    std::string device = *r.device_model;
    if (!r.os_version.value_or("").empty()) device += fmt::format(" ({})", *r.os_version);
    ui::PrintKeyValue("Device:", device);
  }
  // Needs both ends of the run, so an unfinished execution has no duration line. The times are
  // turned into RFC 3339 text because that is the form computeDuration is given; an empty result
  // also drops the line.
  if (r.started_at && r.completed_at) {
    std::string duration =
        computeDuration(base::FormatRFC3339(*r.started_at), base::FormatRFC3339(*r.completed_at));
    if (!duration.empty()) ui::PrintKeyValue("Duration:", duration);
  }
  printStepsSummary(r);
  if (r.total_validations.value_or(0) > 0) {
    ui::PrintKeyValue("Validations:", fmt::format("{}/{} passed", r.validations_passed.value_or(0),
                                                  *r.total_validations));
  }
  // The rules belong to the step list, so they are left out along with it when steps are hidden,
  // absent or empty.
  if (with_steps && r.steps && !r.steps->empty()) {
    ui::Println();
    printReport([](std::ostream& out) { writeReportRule(out); });
    ui::Println();
    printReport([&](std::ostream& out) {
      writeTestReportSteps(out, *r.steps);
      writeReportRule(out);
    });
  }
  ui::Println();
  ui::PrintLink("Report", link);
}

// Starts from the raw response text, not the parsed report, so the output does not depend on which
// fields ReportContextResponse declares. Each path adds the final newline itself.
base::Status printJSONReport(const base::Context& ctx, const api::ReportsService& reports,
                             const std::string& raw, const std::string& task_id, bool dev,
                             bool share) {
  if (!share) {
    std::string text = TAMSO_TRY(buildUserFacingReportJSON(raw));
    return writeJSONText(text + "\n");
  }
  base::json::Value doc = TAMSO_TRY(decodeReportJSON(raw));
  // Only an object can take the link.
  if (!doc.is_object()) {
    return base::Error("failed to parse report JSON: the report is not a JSON object");
  }
  // A failed link request is not an error here: the document is still written, just without the
  // shareable_link key. The app URL follows --dev, so the link points to the same environment as
  // the report.
  auto link = reports.GenerateShareableLink(ctx, task_id, config::GetAppURL(dev), std::nullopt);
  // The service's report, passed on with its shareable link added.
  if (link.ok()) doc["shareable_link"] = link->shareable_link;
  std::string text = TAMSO_TRY(marshalUserFacingReportJSON(doc));
  return writeJSONText(text + "\n");
}

// The order matters: the task ID must be resolved before the fetch, and the spinner stopped before
// anything is printed. Inability to resolve the argument fails the command, while a failed fetch
// is explained on screen and returns Ok.
base::Status runTestReport(cli::Command& cmd, const std::vector<std::string>& args,
                           const testReportOptions& opts) {
  const std::string& arg = args.at(0);
  const RootFlags root = rootFlags(cmd);
  const bool json = jsonOutput(cmd, opts.json);
  const bool dev = root.dev;
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  // Lives until the function returns, so its effect covers resolution, the fetch and the printing.
  reportQuietScope quiet(json, "Loading report...");

  auto resolved = resolveToTaskID(cmd, arg, *families);
  if (!resolved.ok()) {
    quiet.StopSpinner();
    // The detailed reason is printed here, and the returned error carries just a short summary.
    ui::PrintError("{}", resolved.error().text());
    return base::Error("report not found");
  }
  const bool with_steps = !opts.no_steps;
  // The extra detail is requested only for JSON output with steps; the text report needs the steps
  // alone.
  const bool with_detail = json && !opts.no_steps;
  auto fetched = families->reports.GetReportContextByExecution(
      cmd.Context(), resolved->task_id, with_steps, with_detail, with_detail);
  // Built before the result is checked because two paths use it: the failure output, and a
  // successful report whose report_url is absent or empty.
  const std::string fallback =
      config::TestReportURL(dev, resolved->task_id, config::TaskIDText::kVerbatim);
  quiet.StopSpinner();
  if (!fetched.ok()) {
    printReportFetchFailure(fetched.error(), fallback, dev);
    return base::Ok();
  }
  const api::ReportContextResponse& report = fetched->Report;
  const std::string link = report.report_url.value_or("").empty() ? fallback : *report.report_url;
  if (json) {
    return printJSONReport(cmd.Context(), families->reports, fetched->Raw, resolved->task_id, dev,
                           opts.share);
  }

  // The title falls back from the report's own test name to the resolved name and then to the
  // argument. The last step is reached for a UUID whose report has no test name, since
  // resolveToTaskID leaves display empty there.
  std::string title = report.test_name.value_or("");
  if (title.empty()) title = resolved->display;
  if (title.empty()) title = arg;
  printTextReport(report, title, link, with_steps);
  if (opts.open) (void)ui::OpenBrowser(link);
  // The report is already on screen by now, so a failed link gives a warning and the command still
  // succeeds. The spinner is stopped before either line is printed.
  if (opts.share) {
    ui::StartSpinner("Generating shareable link...");
    auto shared = families->reports.GenerateShareableLink(cmd.Context(), resolved->task_id,
                                                          config::GetAppURL(dev), std::nullopt);
    ui::StopSpinner();
    if (shared.ok()) {
      ui::PrintLink("Shareable", shared->shareable_link);
    } else {
      ui::PrintWarning("Failed to generate shareable link: {}", shared.error().text());
    }
  }
  ui::PrintNextSteps({{"Share report:", base::ShownCommand::Of("tamso", "test", "share", arg)},
                      {"Run again:", base::ShownCommand::Of("tamso", "test", "run", arg)}});
  return base::Ok();
}

}  // namespace

// Supplies the execution-specific steps to the share command built by newShareCmd. Resolution is
// the same as for the report command, so both accept the same arguments.
shareTarget testShareTarget() {
  return {
      .resolve = resolveToTaskID,
      .unresolved = "could not resolve execution",
      .check_private = [](const base::Context& ctx, const api::RunsService& runs,
                          const std::string& task_id) -> base::Status {
        // The status is fetched just to learn whether the execution can be found; its content is
        // dropped. The cause is printed here and the returned error repeats the text of
        // .unresolved.
        auto status = runs.GetTestStatus(ctx, task_id);
        if (status.ok()) return base::Ok();
        ui::PrintError("Could not find execution {}: {}", task_id, status.error().text());
        return base::Error("could not resolve execution");
      },
      .private_link = organizationTestReportLink,
      .public_link = [](const base::Context& ctx, const api::ReportsService& reports,
                        const std::string& task_id, const std::string& app_url,
                        std::optional<int64_t> hours) -> base::Result<std::string> {
        // Passes the caller's optional hours through, whereas the report command sends no value.
        // Only the link text is handed back.
        auto link = TAMSO_TRY(reports.GenerateShareableLink(ctx, task_id, app_url, hours));
        return link.shareable_link;
      },
      .escape_html = false,
  };
}

std::unique_ptr<cli::Command> newTestReportCmd() {
  // The flags hold raw pointers into this object and the run handler receives the shared pointer,
  // so the options must outlive this function and last as long as the command.
  auto opts = std::make_shared<testReportOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "report <name|id|taskId>",
      .short_help = "Show detailed test report",
      .long_help = "Show a detailed test report with step-by-step breakdown.\n"
                   "\n"
                   "Accepts test names (shows latest execution), test UUIDs, or task/execution "
                   "IDs.\n"
                   "When given a test name, shows the report for the most recent execution.\n"
                   "\n"
                   "Examples:\n"
                   "  tamso test report login-flow           # Latest execution report\n"
                   "  tamso test report login-flow --json    # JSON output\n"
                   "  tamso test report login-flow --share   # Include shareable link\n"
                   "  tamso test report login-flow --no-steps # Summary only\n"
                   "  tamso test report <task-uuid>          # Report by task ID",
      .example = "  tamso test report login-flow\n"
                 "  tamso test report login-flow --json\n"
                 "  tamso test report login-flow --share\n"
                 "  tamso test report login-flow --no-steps",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runTestReport),
  });
  cli::FlagSet& f = cmd->Flags();
  f.Bool("json", false, "Output results as JSON", &opts->json);
  f.Bool("open", false, "Open report in browser", &opts->open);
  f.Bool("share", false, "Generate and print a shareable link", &opts->share);
  f.Bool("no-steps", false, "Hide step breakdown", &opts->no_steps);
  return cmd;
}

// Holds only the help texts; the behaviour comes from testShareTarget through newShareCmd.
std::unique_ptr<cli::Command> newTestShareCmd() {
  return newShareCmd(
      {
          .short_help = "Generate shareable report link",
          .about = "Generate a shareable link for a test execution report.\n"
                   "\n"
                   "Accepts test names (uses latest execution), test UUIDs, or task/execution IDs.",
          .examples = "  tamso test share login-flow\n"
                      "  tamso test share login-flow --private\n"
                      "  tamso test share login-flow --json\n"
                      "  tamso test share <task-uuid> --open",
          .example = "  tamso test share login-flow\n"
                     "  tamso test share login-flow --private\n"
                     "  tamso test share login-flow --json",
      },
      testShareTarget());
}

}  // namespace tamso::cmd
