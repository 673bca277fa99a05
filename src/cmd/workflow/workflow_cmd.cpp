// The `workflow` command group and `workflow run` (one execution of an
// organisation workflow, followed to its end).
#include "cmd/workflow/workflow_cmd.h"
#include "cmd/services.h"

#include <fmt/format.h>

#include <filesystem>
#include <iostream>

#include "analytics/recorder.h"
#include "api/apps.h"
#include "api/executions.h"
#include "api/workflows.h"
#include "base/gotext.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cmd/build/build_cmd.h"
#include "cmd/cmd.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "cmd/report/report_cmds.h"
#include "cmd/run/run_cmd.h"
#include "cmd/run/run_interrupt.h"
#include "cmd/run/run_options.h"
#include "config/base_urls.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Quiet mode for machine output, put back off when the command returns.
struct machineQuiet {
  bool on = false;
  ~machineQuiet() {
    if (on) ui::SetQuietMode(false);
  }
};

base::Status validateAppOverride(const base::Context& ctx, const api::Client& client,
                                 const std::string& app_id, std::string_view label,
                                 std::string_view flag) {
  ui::StartSpinner(fmt::format("Validating {} app...", label));
  auto app = client.GetApp(ctx, app_id);
  ui::StopSpinner();
  if (!app.ok()) {
    ui::PrintError("{} app '{}' not found", label, app_id);
    return base::Error(fmt::format("invalid {} ID", flag));
  }
  return base::Ok();
}

base::Status runWorkflowExec(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& arg = args.at(0);

  TAMSO_TRY(checkRunRetries(runRetries));
  TAMSO_TRY(checkBuildOnlyFlags(runWorkflowBuild, runWorkflowProfile, runWorkflowPlatform));

  std::string ios_app = base::text::Trimmed(runWorkflowIOSAppID);
  std::string android_app = base::text::Trimmed(runWorkflowAndroidAppID);
  std::string ios_build = base::text::Trimmed(runWorkflowIOSBuild);
  std::string android_build = base::text::Trimmed(runWorkflowAndroidBuild);
  if (boolFlag(cmd, "json") || rootFlags().json) runOutputJSON = true;
  machineQuiet quiet;
  if (runMachineOutput()) {
    ui::SetQuietMode(true);
    quiet.on = true;
  }

  std::string api_key = TAMSO_TRY(getAPIKey());
  std::string working_directory;
  if (runWorkflowBuild) {
    std::error_code ec;
    working_directory = std::filesystem::current_path(ec).string();
    if (ec) return base::Error::Wrap("get current directory", base::Error(ec.message()));
  }

  const bool open_report = resolveRunOpen(cmd, runOpen);
  const int64_t timeout = runTimeout;
  const bool dev_mode = boolFlag(cmd, "dev");
  api::Client client = api::NewClientWithDevMode(api_key, dev_mode);
  const base::Context& ctx = cmd.Context();

  auto workflow = resolveWorkflowID(ctx, arg, client);
  if (!workflow.ok()) {
    ui::PrintError("{}", workflow.error().text());
    return workflow.error();
  }

  if (runWorkflowBuild) {
    auto fetched = client.GetWorkflow(ctx, workflow->id);
    if (!fetched.ok()) {
      ui::PrintError("workflow '{}' not found: {}", arg, fetched.error().text());
      return base::Error("workflow not found");
    }
  }
  std::optional<projectBuildInvocation> build_invocation;
  if (runWorkflowBuild) {
    build_invocation = TAMSO_TRY(resolveBuildContinuation(
        working_directory, runWorkflowProfile, runWorkflowPlatform, runMachineOutput()));
    TAMSO_TRY(validateWorkflowBuildSelectorConflicts(build_invocation->Platform, ios_app,
                                                     android_app, ios_build, android_build));
  }

  if (!ios_app.empty() || !android_app.empty()) {
    api::Client checker = api::NewClientWithDevMode(api_key, dev_mode);
    if (!ios_app.empty()) TAMSO_TRY(validateAppOverride(ctx, checker, ios_app, "iOS", "--ios-app"));
    if (!android_app.empty()) {
      TAMSO_TRY(validateAppOverride(ctx, checker, android_app, "Android", "--android-app"));
    }
  }
  if (!ios_build.empty() || !android_build.empty()) {
    api::Client checker = api::NewClientWithDevMode(api_key, dev_mode);
    if (!ios_build.empty()) {
      if (ios_app.empty()) {
        ui::PrintError("--ios-build requires --ios-app");
        return base::Error("--ios-build requires --ios-app");
      }
      TAMSO_TRY(validateWorkflowBuildVersion(ctx, checker, ios_app, ios_build, "iOS"));
    }
    if (!android_build.empty()) {
      if (android_app.empty()) {
        ui::PrintError("--android-build requires --android-app");
        return base::Error("--android-build requires --android-app");
      }
      TAMSO_TRY(validateWorkflowBuildVersion(ctx, checker, android_app, android_build, "Android"));
    }
  }

  ui::PrintBanner(resolvedVersion());
  ui::PrintInfo("Running Workflow");
  ui::Println();
  ui::PrintInfo("Workflow ID: {}", workflow->id);
  if (runRetries > 1) ui::PrintInfo("Retries: {}", runRetries);
  if (!ios_app.empty()) ui::PrintInfo("iOS App Override: {}", ios_app);
  if (!android_app.empty()) ui::PrintInfo("Android App Override: {}", android_app);
  if (!ios_build.empty()) ui::PrintInfo("iOS Build Override: {}", ios_build);
  if (!android_build.empty()) ui::PrintInfo("Android Build Override: {}", android_build);

  RunWorkflowParams params;
  params.VariableOverrides = TAMSO_TRY(parseRuntimeVars(runVars)).value_or(StringMap{});
  if (!params.VariableOverrides.empty()) {
    ui::PrintInfo("Runtime Vars: {}", params.VariableOverrides.size());
  }
  params.LaunchEnvVars = TAMSO_TRY(parseLaunchEnvVars(runLaunchEnv)).value_or(StringMap{});
  if (!runLaunchVars.empty()) ui::PrintInfo("Stored Launch Vars: {}", runLaunchVars.size());
  if (!params.LaunchEnvVars.empty()) {
    ui::PrintInfo("Inline Launch Vars: {}", params.LaunchEnvVars.size());
  }
  TAMSO_TRY(applyRunLocation(params, "Location Override"));
  if (dev_mode) ui::PrintInfo("Mode: Development (localhost)");
  ui::Println();

  if (build_invocation) {
    localBuildResult built =
        TAMSO_TRY(runBuildContinuation(cmd, *build_invocation, api_key, runMachineOutput()));
    const std::string app_id = base::text::Trimmed(built.Invocation.AppID);
    const std::string version = built.Upload ? base::text::Trimmed(built.Upload->Version) : "";
    if (!built.Upload || app_id.empty() || version.empty()) {
      return base::Error(fmt::format(
          "uploaded {} build did not return an app ID and build version",
          built.Invocation.Platform));
    }
    if (built.Invocation.Platform == "ios") {
      ios_app = app_id;
      ios_build = version;
    } else if (built.Invocation.Platform == "android") {
      android_app = app_id;
      android_build = version;
    } else {
      return base::Error(fmt::format("uploaded build returned unsupported platform {}",
                                     base::Quote(built.Invocation.Platform)));
    }
  }

  const std::string display_name = workflow->name.empty() ? arg : workflow->name;
  params.WorkflowNameOrID = workflow->id;
  params.Retries = runRetries;
  params.Timeout = timeout;
  params.DevMode = dev_mode;
  params.IOSAppID = ios_app;
  params.AndroidAppID = android_app;
  params.IOSBuild = ios_build;
  params.AndroidBuild = android_build;
  params.LaunchVars = runLaunchVars;
  params.LaunchArgSets = runLaunchArgSets;
  params.LaunchArguments = runLaunchArguments;
  params.DisableInheritedLaunchVars = runDisableInheritedLaunchVars;

  if (runNoWait) {
    auto queued = services(cmd).queueWorkflowExecution(ctx, api_key, params, display_name);
    if (!queued.ok()) {
      ui::PrintError("Failed to queue workflow: {}", queued.error().text());
      return queued.error();
    }
    ui::Println();
    if (runMachineOutput()) {
      outputWorkflowResultJSON(*queued);
    } else {
      ui::PrintSuccess("Workflow queued successfully");
      ui::PrintInfo("Task ID: {}", queued->task_id);
      ui::PrintLink("Report", queued->report_url);
    }
    return base::Ok();
  }

  ui::StartSpinner("Starting workflow execution...");
  runWait wait(ctx, "workflow", "Workflow",
               [api_key, dev_mode](const base::Context& c, const std::string& task_id) {
                 auto answer =
                     api::NewClientWithDevMode(api_key, dev_mode).CancelWorkflow(c, task_id);
                 return answer.ok() ? base::Ok() : base::Status(answer.error());
               });

  bool report_link_shown = false;
  params.OnTaskStarted = [&wait](const std::string& task_id) { wait.SetTaskID(task_id); };
  params.OnProgress = [&report_link_shown, dev_mode](const sse::WorkflowStatus& s) {
    ui::StopSpinner();
    if (!report_link_shown && !s.TaskID.empty()) {
      report_link_shown = true;
      ui::PrintLink("Report", fmt::format("{}/workflows/report?taskId={}",
                                          config::GetAppURL(dev_mode), s.TaskID));
      ui::Println();
    }
    std::vector<ui::ChildTestInfo> children;
    for (const sse::ChildTestProgress& c : s.ChildTests) {
      children.push_back({c.TestName, c.Platform, c.Status, c.Success, c.Duration});
    }
    // Standard output carries only the document in machine output.
    const ui::ChildLines child_lines =
        runMachineOutput() ? ui::ChildLines::kStderr : ui::ChildLines::kStdout;
    if (runVerbose) {
      ui::PrintVerboseWorkflowStatus(
          s.Status, static_cast<int>(s.CompletedTests), static_cast<int>(s.TotalTests),
          static_cast<int>(s.PassedTests), static_cast<int>(s.FailedTests), s.Duration, children,
          child_lines);
    } else {
      ui::PrintBasicWorkflowStatus(s.Status, static_cast<int>(s.CompletedTests),
                                   static_cast<int>(s.TotalTests), children, child_lines);
    }
  };

  auto ran = services(cmd).runWorkflowExecution(wait.context(), api_key, params);
  ui::StopSpinner();
  if (wait.Cancelled()) {
    wait.AwaitCancelRequest();
    ui::Println();
    ui::PrintWarning("Workflow cancelled by user");
    return base::Error("workflow cancelled");
  }
  if (!ran.ok()) {
    ui::PrintError("Workflow execution failed: {}", ran.error().text());
    return ran.error();
  }
  RunWorkflowResult result = std::move(*ran);
  if (result.workflow_name.empty()) result.workflow_name = display_name;
  ui::Println();

  const std::string& status = result.status;
  // A request the service refused carries only its message.
  const bool refused = blank(result.task_id) && !result.error_message.empty();
  if (runMachineOutput()) {
    outputWorkflowResultJSON(result);
  } else if (result.success) {
    ui::PrintSuccess("Workflow completed: {}/{} tests passed", result.passed_tests,
                     result.total_tests);
  } else if (status == "timeout") {
    ui::PrintWarning("Workflow timed out: {} passed, {} failed", result.passed_tests,
                     result.failed_tests);
  } else if (status == "cancelled") {
    ui::PrintWarning("Workflow cancelled: {} passed, {} failed", result.passed_tests,
                     result.failed_tests);
  } else if (refused) {
    ui::PrintError("Workflow could not be started: {}", result.error_message);
  } else {
    ui::PrintError("Workflow finished: {} passed, {} failed", result.passed_tests,
                   result.failed_tests);
  }

  if (!result.report_url.empty()) ui::PrintLink("Report", result.report_url);
  if (!runMachineOutput()) {
    if (result.success) {
      ui::PrintNextSteps({{"View report:", fmt::format("tamso workflow open {}", arg)}});
    } else {
      ui::PrintNextSteps({{"Re-run workflow:", fmt::format("tamso workflow run {}", arg)},
                          {"Run verbose:", fmt::format("tamso workflow run {} -v", arg)}});
    }
  }

  if (open_report) openCompletedRunReport(services(cmd), result.report_url);

  if (result.success) return base::Ok();
  if (status == "timeout") {
    return completedWorkflowRunError(&result, base::Error("workflow timed out"));
  }
  if (status == "cancelled") {
    return completedWorkflowRunError(&result, base::Error("workflow was cancelled"));
  }
  if (result.failed_tests < 1) {
    return completedWorkflowRunError(
        &result, base::Error(fmt::format("workflow failed with status: {}", status)));
  }
  return completedWorkflowRunError(
      &result, base::Error(fmt::format("workflow had {} failed tests", result.failed_tests)));
}

}  // namespace

void outputWorkflowResultJSON(const RunWorkflowResult& result) {
  base::json::Value tests = base::json::Value::array();
  for (const WorkflowTestResult& t : result.tests) {
    tests.push_back({{"duration", t.duration},
                     {"error_message", t.error_message},
                     {"platform", t.platform},
                     {"status", t.status},
                     {"success", t.success},
                     {"test_name", t.test_name}});
  }
  base::json::Value doc = {
      {"completed_tests", result.completed_tests},
      {"duration", result.duration},
      {"error", result.error_message},
      {"failed_tests", result.failed_tests},
      {"passed_tests", result.passed_tests},
      {"report_link", result.report_url},
      {"status", result.status},
      {"success", result.success},
      {"task_id", result.task_id},
      {"tests", tests},
      {"total_tests", result.total_tests},
      {"workflow_id", result.workflow_id},
      {"workflow_name", result.workflow_name},
  };
  if (result.status == "queued") doc["queued"] = true;
  auto text = base::json::Write(doc, base::json::kIndented);
  if (text.ok()) std::cout << *text << std::flush;
}

base::Error completedWorkflowRunError(const RunWorkflowResult* result, const base::Error& err) {
  if (!result) return err;
  const std::string status = base::text::Trimmed(result->status);
  return completedRunError(err, result->task_id, "workflow_run", status,
                           {{"workflow_task_id", base::text::Trimmed(result->task_id)},
                            {"workflow_id", result->workflow_id},
                            {"workflow_status", status},
                            {"workflow_success", result->success},
                            {"workflow_total_tests", result->total_tests},
                            {"workflow_completed_tests", result->completed_tests},
                            {"workflow_passed_tests", result->passed_tests},
                            {"workflow_failed_tests", result->failed_tests}});
}

std::unique_ptr<cli::Command> newWorkflowRunCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "run <name|id>",
      .short_help = "Run a workflow by name or ID",
      .long_help =
          "Run a workflow by its exact organization name or UUID.\n"
          "\n"
          "Use --build to build and upload before running.\n"
          "Use --ios-app / --android-app to override the app for all tests in the\n"
          "workflow (useful for testing a specific app across platforms).\n"
          "Use --ios-build / --android-build to additionally pin a specific build\n"
          "version of that app (defaults to the app's current/latest build). A pinned\n"
          "build requires the matching app override.\n"
          "Use --launch-var to apply a stored organization launch variable to every test,\n"
          "or --launch-env to apply an inline launch value to every test in this run.\n"
          "\n"
          "EXAMPLES:\n"
          "  tamso workflow run smoke-tests\n"
          "  tamso workflow run smoke-tests --build\n"
          "  tamso workflow run smoke-tests --build --platform android\n"
          "  tamso workflow run smoke-tests --android-app <app-uuid>\n"
          "  tamso workflow run smoke-tests --ios-app <app-uuid> --android-app <app-uuid>\n"
          "  tamso workflow run smoke-tests --ios-app <app-uuid> --ios-build 1.4.2\n"
          "  tamso workflow run smoke-tests --launch-var API_URL --launch-env DEBUG=true\n"
          "  tamso workflow run smoke-tests --var pr-preview-link=<deep-link>",
      .example = "  tamso workflow run smoke-tests\n"
                 "  tamso workflow run smoke-tests --build\n"
                 "  tamso workflow run smoke-tests --json --no-wait",
      .args = cli::ExactArgs(1),
      .run = runWorkflowExec,
  });
  cli::FlagSet& f = cmd->Flags();
  f.Int("retries", kMinRetries, "Number of retry attempts (1-5)", &runRetries).Short('r');
  f.Bool("no-wait", false, "Exit after workflow starts without waiting", &runNoWait);
  f.Bool("open", false, "Open report in browser when complete (default in interactive terminals)",
         &runOpen);
  f.Bool("no-open", false, "Do not open report in browser when complete", &runNoOpen);
  f.Int("timeout", kDefaultRunTimeoutSeconds, "Timeout in seconds", &runTimeout).Short('t');
  f.Bool("json", false, "Output results as JSON", &runOutputJSON);
  f.Bool("github-actions", false, "Format output for GitHub Actions", &runGitHubActions);
  f.Bool("verbose", false, "Show detailed monitoring output", &runVerbose).Short('v');
  f.Bool("build", false, "Build and upload before running workflow", &runWorkflowBuild);
  f.String("profile", "", "Named build profile (requires --build)", &runWorkflowProfile);
  f.String("platform", "", "Build platform: ios or android (requires --build)",
           &runWorkflowPlatform);
  f.String("ios-app", "", "Override iOS app ID for all tests in workflow", &runWorkflowIOSAppID);
  f.String("android-app", "", "Override Android app ID for all tests in workflow",
           &runWorkflowAndroidAppID);
  f.String("ios-build", "", "Pin a specific iOS build version for all tests (requires --ios-app)",
           &runWorkflowIOSBuild);
  f.String("android-build", "",
           "Pin a specific Android build version for all tests (requires --android-app)",
           &runWorkflowAndroidBuild);
  f.String("location", "",
           "Override GPS location for all tests as lat,lng (e.g. 37.7749,-122.4194)", &runLocation);
  f.StringArray("launch-env", {},
                "Inline launch environment variable for every test as KEY=VALUE (repeatable; "
                "overrides stored launch variables)",
                &runLaunchEnv);
  f.StringArray("launch-var", {},
                "Stored launch variable key or ID to apply to every test (repeatable)",
                &runLaunchVars);
  f.StringArray("launch-arg-set", {},
                "Stored iOS argument-set name or ID to apply to iOS tests (repeatable)",
                &runLaunchArgSets);
  f.StringArray("launch-arg", {},
                "Inline non-secret iOS app argument token for iOS tests (repeatable; order "
                "preserved)",
                &runLaunchArguments);
  f.Bool("no-inherited-launch-vars", false,
         "Ignore TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS entirely; explicit launch variables still "
         "apply",
         &runDisableInheritedLaunchVars);
  f.StringArray("var", {},
                "Runtime variable override for all tests as key=value (repeatable, referenced "
                "as {{key}})",
                &runVars);
  for (const char* name :
       {"retries", "no-wait", "open", "no-open", "timeout", "json", "github-actions", "verbose",
        "build", "profile", "platform", "launch-var", "no-inherited-launch-vars", "var"}) {
    analytics::MarkFlagValue(*cmd, name);
  }
  return cmd;
}

std::unique_ptr<cli::Command> newWorkflowCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "workflow",
      .short_help = "Manage workflows",
      .long_help =
          "Manage workflows (collections of tests).\n"
          "\n"
          "Use 'tamso workflow run <name> --build' to build, upload, and then run all\n"
          "tests in the workflow.\n"
          "\n"
          "COMMANDS:\n"
          "  list          List all workflows\n"
          "  info          Show tests, overrides and run configuration\n"
          "  run           Run a workflow\n"
          "  cancel        Cancel a running workflow\n"
          "  create        Create a new workflow\n"
          "  rename        Rename a workflow\n"
          "  delete        Delete a workflow\n"
          "  open          Open a workflow in the browser\n"
          "  status        Show execution status\n"
          "  history       Show execution history\n"
          "  report        Show a detailed report\n"
          "  share         Generate a shareable report link\n"
          "  location      Manage the GPS location override\n"
          "  app           Manage app overrides\n"
          "  quarantine    Manage quarantined tests\n"
          "  config        Manage the run configuration\n"
          "  add-tests     Add tests to a workflow\n"
          "  remove-tests  Remove tests from a workflow\n"
          "\n"
          "EXAMPLES:\n"
          "  tamso workflow list\n"
          "  tamso workflow info smoke-tests\n"
          "  tamso workflow run smoke-tests\n"
          "  tamso workflow run smoke-tests --build\n"
          "  tamso workflow create smoke-tests --tests login-flow,checkout\n"
          "  tamso workflow add-tests smoke-tests search\n"
          "  tamso workflow quarantine add smoke-tests flaky-login\n"
          "  tamso workflow config set smoke-tests --parallel 3\n"
          "  tamso workflow status smoke-tests\n"
          "  tamso workflow report smoke-tests",
  });
  cmd->AddCommand(newWorkflowInfoCmd());
  cmd->AddCommand(newWorkflowListCmd());
  cmd->AddCommand(newWorkflowRunCmd());
  cmd->AddCommand(newWorkflowCancelCmd());
  cmd->AddCommand(newWorkflowCreateCmd());
  cmd->AddCommand(newWorkflowRenameCmd());
  cmd->AddCommand(newWorkflowDeleteCmd());
  cmd->AddCommand(newWorkflowOpenCmd());
  cmd->AddCommand(newWorkflowStatusCmd());
  cmd->AddCommand(newWorkflowHistoryCmd());
  cmd->AddCommand(newWorkflowReportCmd());
  cmd->AddCommand(newWorkflowShareCmd());
  cmd->AddCommand(newWorkflowLocationCmd());
  cmd->AddCommand(newWorkflowAppCmd());
  cmd->AddCommand(newWorkflowQuarantineCmd());
  cmd->AddCommand(newWorkflowConfigCmd());
  cmd->AddCommand(newWorkflowAddTestsCmd());
  cmd->AddCommand(newWorkflowRemoveTestsCmd());
  return cmd;
}

}  // namespace tamso::cmd
