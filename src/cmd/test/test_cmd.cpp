// The `test` command group and `test run` (one cloud execution of a test,
// followed to its end).
#include <fmt/format.h>

#include <csignal>
#include <filesystem>
#include <iostream>

#include "analytics/recorder.h"
#include "api/errors.h"
#include "api/executions.h"
#include "api/tests.h"
#include "base/gotext.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cmd/build/build_cmd.h"
#include "cmd/services.h"
#include "cmd/cmd.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "cmd/run/run_cmd.h"
#include "cmd/run/run_interrupt.h"
#include "cmd/run/run_options.h"
#include "cmd/test/test_cmds.h"
#include "config/base_urls.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

// The own --json flag or the root's switches JSON output on, never off.
void switchOnJSON(const cli::Command& cmd) {
  if (boolFlag(cmd, "json") || rootFlags().json) runOutputJSON = true;
}

void printTestNotFoundHint() {
  std::cerr << "  Run: tamso test list" << std::endl;
}

base::Status runTestExec(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& arg = args.at(0);

  TAMSO_TRY(checkRunRetries(runRetries));
  TAMSO_TRY(checkBuildOnlyFlags(runTestBuild, runTestProfile, runTestPlatform));
  if (runTestBuild && !blank(runBuildID)) {
    return base::Error("--build cannot be used with --build-id");
  }
  switchOnJSON(cmd);

  const bool is_uuid = workflowref::IsUUID(arg);
  std::optional<config::ProjectContext> project;
  if (!is_uuid || runTestBuild) {
    std::error_code ec;
    std::filesystem::path wd = std::filesystem::current_path(ec);
    if (ec) return base::Error::Wrap("get current directory", base::Error(ec.message()));
    auto resolved = resolveRunTestProjectContext(wd.string(), arg);
    if (!resolved.ok()) {
      ui::PrintError("{}", resolved.error().text());
      return resolved.error();
    }
    project = std::move(*resolved);
  }

  const bool open_report = resolveRunOpen(cmd, runOpen);
  const int64_t timeout = runTimeout;

  std::string api_key = TAMSO_TRY(getAPIKey());
  const bool dev_mode = boolFlag(cmd, "dev");
  api::Client client = api::NewClientWithDevMode(api_key, dev_mode);

  resolvedName test;
  if (is_uuid) {
    auto fetched = client.GetTest(cmd.Context(), arg);
    if (!fetched.ok()) {
      // Only the service's own answer that the test does not exist is a
      // missing test; any other failure is reported as it happened.
      const api::APIError* answer = api::AsAPIError(fetched.error());
      if (!answer || answer->StatusCode != 404) return fetched.error();
      ui::PrintError("test '{}' not found: {}", arg, fetched.error().text());
      printTestNotFoundHint();
      return base::Error("test not found");
    }
    test = {arg, fetched->name};
  } else {
    auto resolved =
        resolveTestIDInProject(cmd.Context(), arg, client, project ? &*project : nullptr);
    if (!resolved.ok()) {
      if (!base::Is(resolved.error(), errTestNameNotFound())) return resolved.error();
      ui::PrintError("{}", resolved.error().text());
      printTestNotFoundHint();
      return base::Error("test not found");
    }
    test = std::move(*resolved);
  }

  ui::PrintBanner(resolvedVersion());
  ui::PrintInfo("Running Test");
  ui::Println();
  ui::PrintInfo("Test ID: {}", test.id);
  if (runRetries > 1) ui::PrintInfo("Retries: {}", runRetries);
  if (!runBuildID.empty()) ui::PrintInfo("Build Version: {}", runBuildID);
  if (!runLaunchVars.empty()) ui::PrintInfo("Launch Vars: {}", fmt::join(runLaunchVars, ", "));

  RunTestParams params;
  TAMSO_TRY(applyRunLocation(params, "Location"));

  if (!runDeviceModel.empty() || !runOsVersion.empty() || runDeviceSelect) {
    auto device = TAMSO_TRY(resolveDeviceSelection(cmd, test.id, client, runDeviceSelect,
                                                   runDeviceModel, runOsVersion));
    params.DeviceModel = device.Model;
    params.OsVersion = device.OsVersion;
    if (!device.Model.empty()) {
      std::string label = device.Model;
      if (!device.OsVersion.empty()) label += " · " + device.OsVersion;
      ui::PrintInfo("Device: {}", label);
    }
  }

  if (!runOrientation.empty() && runOrientation != "portrait" && runOrientation != "landscape") {
    return base::Error(
        fmt::format("invalid --orientation value {}: must be 'portrait' or 'landscape'",
                    base::Quote(runOrientation)));
  }

  params.LaunchEnvVars = TAMSO_TRY(parseLaunchEnvVars(runLaunchEnv)).value_or(StringMap{});
  if (!params.LaunchEnvVars.empty()) {
    ui::PrintInfo("Launch env vars: {}", params.LaunchEnvVars.size());
  }
  params.VariableOverrides = TAMSO_TRY(parseRuntimeVars(runVars)).value_or(StringMap{});
  if (!params.VariableOverrides.empty()) {
    ui::PrintInfo("Runtime Vars: {}", params.VariableOverrides.size());
  }
  if (dev_mode) ui::PrintInfo("Mode: Development (localhost)");
  ui::Println();

  params.BuildVersionID = base::text::Trimmed(runBuildID);
  if (runTestBuild) {
    std::error_code ec;
    std::filesystem::path wd = std::filesystem::current_path(ec);
    if (ec) return base::Error::Wrap("get current directory", base::Error(ec.message()));
    const bool quiet = runMachineOutput();
    projectBuildInvocation inv =
        TAMSO_TRY(resolveBuildContinuation(wd.string(), runTestProfile, runTestPlatform, quiet));
    localBuildResult built = TAMSO_TRY(runBuildContinuation(cmd, inv, api_key, quiet));
    params.BuildVersionID = built.Upload ? base::text::Trimmed(built.Upload->VersionID) : "";
    if (params.BuildVersionID.empty()) {
      return base::Error("uploaded build did not return a build version ID");
    }
  }

  params.TestNameOrID = test.id;
  params.TestsDir = project ? project->TestsDir : "";
  params.Retries = runRetries;
  params.Timeout = timeout;
  params.DevMode = dev_mode;
  params.NoWait = runNoWait;
  params.Orientation = runOrientation;
  if (cmd.Changed("fail-fast")) params.FailFast = runFailFast;
  params.LaunchVars = runLaunchVars;
  params.LaunchArgSets = runLaunchArgSets;
  params.LaunchArguments = runLaunchArguments;
  params.DisableInheritedLaunchVars = runDisableInheritedLaunchVars;

  // The wait.
  ui::StartSpinner("Starting test execution...");
  runWait wait(cmd.Context(), "test", "Test",
               [api_key, dev_mode](const base::Context& c, const std::string& task_id) {
                 auto answer = api::NewClientWithDevMode(api_key, dev_mode).CancelTest(c, task_id);
                 return answer.ok() ? base::Ok() : base::Status(answer.error());
               });
  if (cmd.Changed("fail-fast")) ui::PrintInfo("Fail Fast: {}", runFailFast);

  bool report_link_shown = false;
  params.OnTaskStarted = [&wait](const std::string& task_id) { wait.SetTaskID(task_id); };
  params.OnProgress = [&report_link_shown, dev_mode](const sse::TestStatus& s) {
    ui::StopSpinner();
    if (!report_link_shown && !s.TaskID.empty()) {
      report_link_shown = true;
      ui::PrintLink("Report", fmt::format("{}/tests/report?taskId={}", config::GetAppURL(dev_mode),
                                          s.TaskID));
      ui::Println();
    }
    if (runVerbose) {
      ui::PrintVerboseStatus(s.Status, static_cast<int>(s.Progress), s.CurrentStep,
                             static_cast<int>(s.CompletedSteps), static_cast<int>(s.TotalSteps),
                             s.Duration);
    } else {
      ui::PrintBasicStatus(s.Status, static_cast<int>(s.Progress), s.CurrentStep,
                           static_cast<int>(s.CompletedSteps), static_cast<int>(s.TotalSteps));
    }
  };

  auto ran = services(cmd).runTestExecution(wait.context(), api_key, params);
  ui::StopSpinner();
  if (wait.Cancelled()) {
    wait.AwaitCancelRequest();
    ui::Println();
    ui::PrintWarning("Test cancelled by user");
    return base::Error("test cancelled");
  }
  if (!ran.ok()) {
    ui::PrintError("Test execution failed: {}", ran.error().text());
    return ran.error();
  }
  RunTestResult result = std::move(*ran);
  if (blank(result.test_name)) result.test_name = test.name;
  ui::Println();

  if (runNoWait && !blank(result.task_id)) {
    if (runMachineOutput()) {
      outputTestResultJSON(result);
    } else {
      ui::PrintSuccess("Test queued successfully");
      ui::PrintInfo("Task ID: {}", result.task_id);
      ui::PrintLink("Report", result.report_url);
    }
    return base::Ok();
  }

  const std::string& status = result.status;
  if (runMachineOutput()) {
    outputTestResultJSON(result);
  } else if (result.success) {
    ui::PrintTestResult(result.test_name, "passed", result.report_url, "");
    ui::Println();
    ui::PrintSuccess("Test completed successfully!");
    ui::PrintNextSteps({{"View report:", fmt::format("tamso test report {}", arg)},
                        {"View history:", fmt::format("tamso test history {}", arg)}});
  } else if (status == "cancelled") {
    ui::PrintTestResult(result.test_name, "cancelled", result.report_url, "");
    ui::Println();
    ui::PrintWarning("Test was cancelled");
  } else if (status == "timeout") {
    ui::PrintTestResult(result.test_name, "timeout", result.report_url, result.error_message);
    ui::Println();
    ui::PrintWarning("Test timed out");
    ui::PrintNextSteps({{"Re-run with verbose:", fmt::format("tamso test run {} -v", arg)}});
  } else {
    ui::PrintTestResult(result.test_name, "failed", result.report_url, result.error_message);
    ui::Println();
    ui::PrintError("Test failed");
    ui::PrintNextSteps({{"View report:", fmt::format("tamso test report {}", arg)},
                        {"Re-run with verbose:", fmt::format("tamso test run {} -v", arg)}});
  }

  if (open_report) openCompletedRunReport(services(cmd), result.report_url);

  if (result.success) return base::Ok();
  if (status == "timeout") return completedTestRunError(&result, base::Error("test timed out"));
  if (status == "cancelled") {
    return completedTestRunError(&result, base::Error("test was cancelled"));
  }
  return completedTestRunError(&result, base::Error("test failed"));
}

}  // namespace

void outputTestResultJSON(const RunTestResult& result) {
  base::json::Value doc = {
      {"duration", result.duration},      {"error", result.error_message},
      {"report_link", result.report_url}, {"status", result.status},
      {"success", result.success},        {"task_id", result.task_id},
      {"test_id", result.test_id},        {"test_name", result.test_name},
  };
  auto text = base::json::Write(doc, base::json::kIndented);
  if (text.ok()) std::cout << *text << std::flush;
}

base::Error completedTestRunError(const RunTestResult* result, const base::Error& err) {
  if (!result) return err;
  const std::string status = base::text::Trimmed(result->status);
  return completedRunError(err, result->task_id, "test_run", status,
                           {{"test_task_id", base::text::Trimmed(result->task_id)},
                            {"test_id", result->test_id},
                            {"test_status", status},
                            {"test_success", result->success}});
}

std::unique_ptr<cli::Command> newTestRunCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "run <name|id>",
      .short_help = "Run a test by name or ID",
      .long_help =
          "Run a test by its local YAML name from the selected .tamso/tests directory or UUID.\n"
          "\n"
          "By default runs against the last uploaded build. Use --build to build and\n"
          "upload first.\n"
          "\n"
          "Use the test NAME or UUID, not a file path.\n"
          "  CORRECT: tamso test run login-flow\n"
          "  WRONG:   tamso test run login-flow.yaml\n"
          "\n"
          "EXAMPLES:\n"
          "  tamso test run login-flow          # Run (no build)\n"
          "  tamso test run login-flow --build  # Build then run\n"
          "  tamso test run login-flow --var pr-preview-link=<deep-link>",
      .example = "  tamso test run login-flow\n"
                 "  tamso test run login-flow --build\n"
                 "  tamso test run login-flow --json --no-wait\n"
                 "  tamso test run login-flow --device-model \"iPhone 16\" --os-version \"iOS "
                 "18.5\"\n"
                 "  tamso test run login-flow --var pr-preview-link=<deep-link>",
      .args = cli::ExactArgs(1),
      .run = runTestExec,
  });
  cli::FlagSet& f = cmd->Flags();
  f.Int("retries", kMinRetries, "Number of retry attempts (1-5)", &runRetries).Short('r');
  f.String("build-id", "", "Specific build version ID", &runBuildID).Short('b');
  f.Bool("no-wait", false, "Exit after test starts without waiting", &runNoWait);
  f.Bool("open", false, "Open report in browser when complete (default in interactive terminals)",
         &runOpen);
  f.Bool("no-open", false, "Do not open report in browser when complete", &runNoOpen);
  f.Int("timeout", kDefaultRunTimeoutSeconds, "Timeout in seconds", &runTimeout).Short('t');
  f.Bool("json", false, "Output results as JSON", &runOutputJSON);
  f.Bool("github-actions", false, "Format output for GitHub Actions", &runGitHubActions);
  f.Bool("verbose", false, "Show detailed monitoring output", &runVerbose).Short('v');
  f.Bool("build", false, "Build and upload before running test", &runTestBuild);
  f.String("profile", "", "Named build profile (requires --build)", &runTestProfile);
  f.String("platform", "", "Build platform: ios or android (requires --build)", &runTestPlatform);
  f.String("location", "", "Initial GPS location as lat,lng (e.g. 37.7749,-122.4194)",
           &runLocation);
  f.Bool("device", false, "Interactively select device model and OS version", &runDeviceSelect);
  f.String("device-model", "", "Target device model (e.g. \"iPhone 16\")", &runDeviceModel);
  f.String("os-version", "", "Target OS version (e.g. \"iOS 18.5\")", &runOsVersion);
  f.String("orientation", "", "Initial device orientation (portrait or landscape)",
           &runOrientation);
  f.Bool("fail-fast", false,
         "Halt the run on the first failed step or validation (overrides the test's stored "
         "run_config for this run)",
         &runFailFast);
  f.StringArray("launch-env", {},
                "Inline launch environment variable as KEY=VALUE applied to the app launch "
                "(repeatable; overrides attached launch vars)",
                &runLaunchEnv);
  f.StringArray("launch-var", {}, "Org launch variable key or ID to apply to this run (repeatable)",
                &runLaunchVars);
  f.StringArray("launch-arg-set", {},
                "Stored iOS argument-set name or ID to apply to this run (repeatable)",
                &runLaunchArgSets);
  f.StringArray("launch-arg", {},
                "Inline non-secret iOS app argument token (repeatable; order preserved)",
                &runLaunchArguments);
  f.Bool("no-inherited-launch-vars", false,
         "Ignore TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS entirely; explicit launch variables still "
         "apply",
         &runDisableInheritedLaunchVars);
  f.StringArray("var", {},
                "Runtime variable override as key=value (repeatable, referenced as {{key}})",
                &runVars);
  for (const char* name :
       {"retries", "no-wait", "open", "no-open", "timeout", "json", "github-actions", "verbose",
        "build", "profile", "platform", "device", "orientation", "fail-fast", "launch-var",
        "no-inherited-launch-vars", "var"}) {
    analytics::MarkFlagValue(*cmd, name);
  }
  return cmd;
}

std::unique_ptr<cli::Command> newTestCmd() {
  auto cmd = std::make_unique<cli::Command>(
      cli::CommandSpec{.use = "test",
                       .short_help = "Manage test definitions",
                       .long_help = "Manage local and remote test definitions.\n"
                                    "\n"
                                    "Run a test with 'tamso test run <name>' (add --build to build "
                                    "first).\n"
                                    "\n"
                                    "Commands:\n"
                                    "  list       List tests with sync status\n"
                                    "  remote     List all tests in your organization\n"
                                    "  push       Push local changes to remote\n"
                                    "  pull       Pull remote changes to local\n"
                                    "  sync       Reconcile local and remote tests\n"
                                    "  diff       Show diff between local and remote\n"
                                    "  rename     Rename a test without recreating it\n"
                                    "  run        Run a test by name or ID\n"
                                    "  cancel     Cancel a running test\n"
                                    "  create     Create a new test\n"
                                    "  delete     Delete a test\n"
                                    "  open       Open a test in the browser\n"
                                    "  status     Show latest execution status\n"
                                    "  history    Show execution history\n"
                                    "  report     Show detailed test report\n"
                                    "  share      Generate shareable report link\n"
                                    "  duplicate  Duplicate an existing test\n"
                                    "  versions   List version history for a test\n"
                                    "  restore    Restore a test to a specific version\n"
                                    "\n"
                                    "Examples:\n"
                                    "  tamso test list\n"
                                    "  tamso test run login-flow\n"
                                    "  tamso test run login-flow --build\n"
                                    "  tamso test push login-flow\n"
                                    "  tamso test pull --all",
                       .example = "  tamso test run login-flow\n"
                                  "  tamso test list\n"
                                  "  tamso test status login-flow --json\n"
                                  "  tamso test report login-flow --json"});
  cmd->AddCommand(newTestsListCmd());
  cmd->AddCommand(newTestsRemoteCmd());
  cmd->AddCommand(newTestsPushCmd());
  cmd->AddCommand(newTestsPullCmd());
  cmd->AddCommand(newTestsDiffCmd());
  cmd->AddCommand(newTestSyncCmd());
  cmd->AddCommand(newTestValidateCmd());
  cmd->AddCommand(newTestRunCmd());
  cmd->AddCommand(newTestCancelCmd());
  addTestTreeCommands(*cmd);
  return cmd;
}

}  // namespace tamso::cmd
