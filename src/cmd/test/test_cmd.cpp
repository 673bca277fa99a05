// The `test` command group and `test run` (one cloud execution of a test,
// followed to its end).
#include <fmt/format.h>

#include <iostream>
#include <optional>

#include "analytics/recorder.h"
#include "api/errors.h"
#include "api/executions.h"
#include "api/families.h"
#include "api/outcome.h"
#include "api/runs_service.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "api/upload_build.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cmd/build_start/build_continuation.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/io/helpers.h"
#include "cmd/io/json_output.h"
#include "cmd/io/options_handler.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"
#include "cmd/kit/terminal_sink.h"
#include "cmd/run_cancel/run_cancel.h"
#include "cmd/run_start/run_options.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/test/test_cmds.h"
#include "config/config_error.h"
#include "config/project_context.h"
#include "execution/run_follow.h"
#include "execution/run_result.h"
#include "sse/monitor.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

// Flag values of one `test run`, added to the shared ones in runFlags. newTestRunCmd hands out the
// addresses of these fields to the flag set, and the handler then reads them as const. For the
// device model, OS version and orientation, an empty string means the flag was not given.
struct testRunOptions : runFlags {
  std::string build_id;
  bool device_select = false;
  std::string device_model;
  std::string os_version;
  std::string orientation;
  // False here can mean either "not given" or an explicit false, so code that needs the difference
  // asks cmd.Changed("fail-fast") before reading it.
  bool fail_fast = false;
};

void printTestNotFoundHint() {
  ui::PrintPlainError("  Run: tamso test list\n");
}

// Runs ahead of the project lookup, the API key and every service call in runTestExec, so a bad
// combination of flags ends the command before any of that work. The first check that fails
// decides the error.
base::Status checkTestRunFlags(const testRunOptions& opts) {
  TAMSO_TRY(checkRunRetries(opts.retries));
  TAMSO_TRY(checkBuildOnlyFlags(opts.build, opts.profile, opts.platform));
  // Both flags settle which build the run uses: --build-id names an existing one, while --build
  // makes a new one whose id would replace it in runTestExec.
  if (opts.build && !blank(opts.build_id)) {
    return base::Error("--build cannot be used with --build-id");
  }
  return base::Ok();
}

// The project of the working directory, which a test name or --build needs.
base::Result<std::optional<config::ProjectContext>> testRunProject(const cli::Command& cmd,
                                                                   const std::string& arg,
                                                                   bool build) {
  // A UUID can be fetched from the service directly, so the run may start outside a project and
  // gets an empty optional. With --build the same UUID goes on to the lookup below, because the
  // build needs the project.
  if (workflowref::IsUUID(arg) && !build) return std::optional<config::ProjectContext>();
  std::string wd = TAMSO_TRY(runWorkingDirectory());
  auto resolved = resolveRunTestProjectContext(cmd, wd, arg);
  // The failure is printed here and returned as well, unlike the working directory failure above,
  // which is just passed up.
  if (!resolved.ok()) {
    ui::PrintError("{}", resolved.error().text());
    return resolved.error();
  }
  return std::move(*resolved);
}

// The sentence of a Git worktree that holds no project, for a name that may
// have been meant for one; nothing anywhere else.
std::optional<std::string> noProjectSentence(const cli::Command& cmd) {
  // This sentence is an extra to an error already printed, so a failure to find the working
  // directory gives no sentence instead of a second error.
  auto wd = runWorkingDirectory();
  if (!wd.ok()) return std::nullopt;
  auto project = config::ResolveProjectContext(*wd, "");
  if (project.ok()) return std::nullopt;
  const config::ConfigError* e = config::AsConfigError(project.error());
  // A null e means the error is of another kind, so it is tested before Code is read. Other
  // configuration errors give nothing, since there the trouble is not a missing project.
  if (e == nullptr || e->Code != "config_not_found") return std::nullopt;
  return actionableLocalConfigMessage(cmd, project.error()).text();
}

// The test the argument names: a UUID is fetched, a name looked up.
base::Result<resolvedName> findTestToRun(const cli::Command& cmd, const std::string& arg,
                                         const api::TestsService& client,
                                         const config::ProjectContext* project) {
  const base::Context& ctx = cmd.Context();
  if (workflowref::IsUUID(arg)) {
    auto fetched = client.GetTest(ctx, arg);
    if (!fetched.ok()) {
      // Only the service's own answer that the test does not exist is a
      // missing test; any other failure is reported as it happened.
      const api::APIError* answer = api::AsAPIError(fetched.error());
      // A null answer means the error did not come from the service as an API answer, and the test
      // for it keeps StatusCode from being read through null. A 500, for example, is returned
      // unchanged, while a 404 goes on to the "not found" lines.
      if (!answer || answer->StatusCode != 404) return fetched.error();
      ui::PrintError("test '{}' not found: {}", arg, fetched.error().text());
      printTestNotFoundHint();
      // The details have been printed above, so the returned error stays short. The name lookup
      // below ends with the same text, which gives both kinds of argument one outcome.
      return base::Error("test not found");
    }
    // The id is the UUID as typed; the fetched record supplies just the name.
    return resolvedName{arg, fetched->name};
  }
  // project may be null here; the lookup takes it as a pointer for that reason.
  auto resolved = resolveTestIDInProject(ctx, arg, client, project);
  if (!resolved.ok()) {
    // Other errors, such as a failed request, leave unchanged, so the hint to list the tests
    // appears just when the name itself was not found.
    if (!base::Is(resolved.error(), errTestNameNotFound())) return resolved.error();
    ui::PrintError("{}", resolved.error().text());
    // With a project at hand the name was looked up in the right place, so the sentence about a
    // missing project would mislead.
    if (!project) {
      if (std::optional<std::string> sentence = noProjectSentence(cmd)) {
        ui::PrintWarning("{}", *sentence);
      }
    }
    printTestNotFoundHint();
    return base::Error("test not found");
  }
  // The local file of that name did not load: the name was found on the
  // service, which is not what the file may hold.
  if (project) {
    // This warns and does not stop the run: the service's test goes ahead, and the line gives its
    // name and id so the user can see which definition is used.
    if (auto refused = refusedLocalTestFile(project->TestsDir, arg)) {
      ui::PrintWarning("{}; running the service's test \"{}\" ({}) instead", refused->text(),
                       resolved->name, resolved->id);
    }
  }
  return std::move(*resolved);
}

// --device-model, --os-version or --device into params, with the device line.
base::Status applyTestRunDevice(const cli::Command& cmd, const testRunOptions& opts,
                                const std::string& test_id, const api::Families& families,
                                RunTestParams& params) {
  // With none of the three flags, params keeps its default device fields and no device lookup is
  // made.
  if (opts.device_model.empty() && opts.os_version.empty() && !opts.device_select) {
    return base::Ok();
  }
  auto device =
      TAMSO_TRY(resolveDeviceSelection(cmd, test_id, families.tests, families.devices,
                                       opts.device_select, opts.device_model, opts.os_version));
  // The resolved values are stored, not the raw flags, since an interactive choice with --device
  // leaves both strings in opts empty.
  params.DeviceModel = device.Model;
  params.OsVersion = device.OsVersion;
  if (!device.Model.empty()) {
    std::string label = device.Model;
    // The version is added to the label just when there is one: model "iPhone 16" with "iOS 18.5"
    // prints "Device: iPhone 16 · iOS 18.5", and without a version "Device: iPhone 16". A version
    // without a model is still stored in params but prints no line.
    if (!device.OsVersion.empty()) label += " · " + device.OsVersion;
    ui::PrintInfo("Device: {}", label);
  }
  return base::Ok();
}

// The run's lines and its parameters from the flags, up to the build.
base::Result<RunTestParams> prepareTestRun(const cli::Command& cmd, const testRunOptions& opts,
                                           const resolvedName& test, const api::Families& families,
                                           bool dev_mode) {
  // The header and the lines below come out before the remaining flags are parsed, so an error in
  // the location, device, orientation or variables appears beneath them.
  execution::printRunHeader(TerminalSink(), resolvedVersion(), "Test", test.id, opts.retries);
  if (!opts.build_id.empty()) ui::PrintInfo("Build Version: {}", opts.build_id);
  if (!opts.launch_vars.empty()) {
    ui::PrintInfo("Launch Vars: {}", fmt::join(opts.launch_vars, ", "));
  }

  RunTestParams params;
  TAMSO_TRY(applyRunLocation(params, opts.location, "Location"));
  TAMSO_TRY(applyTestRunDevice(cmd, opts, test.id, families, params));
  // The comparison is exact, so "Portrait" is refused. An empty value passes and is handed on
  // empty, which leaves the orientation unset.
  if (!opts.orientation.empty() && opts.orientation != "portrait" &&
      opts.orientation != "landscape") {
    return base::Error(
        fmt::format("invalid --orientation value {}: must be 'portrait' or 'landscape'",
                    base::Quote(opts.orientation)));
  }

  // The parser may give no map at all, and value_or turns that into an empty one, so the count
  // below needs no further test. Just the number of entries is printed, which keeps the values off
  // the terminal: two entries show "Launch env vars: 2".
  params.LaunchEnvVars = TAMSO_TRY(parseLaunchEnvVars(opts.launch_env)).value_or(StringMap{});
  if (!params.LaunchEnvVars.empty()) {
    ui::PrintInfo("Launch env vars: {}", params.LaunchEnvVars.size());
  }
  params.VariableOverrides = TAMSO_TRY(parseRuntimeVars(opts.vars)).value_or(StringMap{});
  if (!params.VariableOverrides.empty()) {
    ui::PrintInfo("Runtime Vars: {}", params.VariableOverrides.size());
  }
  if (dev_mode) ui::PrintInfo("Mode: Development (localhost)");
  ui::Println();

  // From here on the run goes by the resolved id, even when the user typed a name.
  params.TestNameOrID = test.id;
  // With --build this value is replaced in runTestExec, after this function has returned.
  params.BuildVersionID = base::text::Trimmed(opts.build_id);
  params.Retries = opts.retries;
  params.Timeout = opts.timeout;
  params.DevMode = dev_mode;
  params.NoWait = opts.no_wait;
  params.Orientation = opts.orientation;
  // FailFast is set just when the flag was given, because the flag overrides the test's stored
  // run_config. Copying the default false each time would switch that stored setting off for runs
  // that never mentioned it.
  if (cmd.Changed("fail-fast")) params.FailFast = opts.fail_fast;
  params.LaunchVars = opts.launch_vars;
  params.LaunchArgSets = opts.launch_arg_sets;
  params.LaunchArguments = opts.launch_arguments;
  params.DisableInheritedLaunchVars = opts.disable_inherited_launch_vars;
  return params;
}

// --build: the version id of the build made and uploaded for the run,
// through the run's families.
base::Result<std::string> buildForTestRun(cli::Command& cmd, const testRunOptions& opts,
                                          const api::Families& families, bool quiet) {
  std::string wd = TAMSO_TRY(runWorkingDirectory());
  projectBuildInvocation inv =
      TAMSO_TRY(resolveBuildContinuation(cmd, wd, opts.profile, opts.platform, quiet));
  localBuildResult built = TAMSO_TRY(runBuildContinuation(cmd, inv, families, quiet));
  // A build result may come without an upload, and that case becomes an empty id here, so it meets
  // the same check as an upload whose id is empty or just whitespace.
  std::string version_id = built.Upload ? base::text::Trimmed(built.Upload->VersionID) : "";
  // Without this stop the run would start with no build named, and `test run` would then use the
  // last uploaded build instead of the one just asked for.
  if (version_id.empty()) return base::Error("uploaded build did not return a build version ID");
  return version_id;
}

// The run's JSON document on standard output; a failed write is returned.
base::Status outputTestResult(const RunTestResult& result) {
  // The whole text is made before anything is written, so a result that cannot be turned into JSON
  // leaves standard output untouched.
  std::string text = TAMSO_TRY(execution::testResultJSON(result));
  return writeJSONText(text);
}

// Called through the callback that executeTestRun attaches, once for each status it is handed. The
// verbose form differs by also showing the duration.
void printTestStatus(const sse::TestStatus& s, bool verbose) {
  if (verbose) {
    ui::PrintVerboseStatus(s.Status, static_cast<int>(s.Progress), s.CurrentStep,
                           static_cast<int>(s.CompletedSteps), static_cast<int>(s.TotalSteps),
                           s.Duration);
  } else {
    ui::PrintBasicStatus(s.Status, static_cast<int>(s.Progress), s.CurrentStep,
                         static_cast<int>(s.CompletedSteps), static_cast<int>(s.TotalSteps));
  }
}

// Starts the run and follows it to its end; its cancel goes through the same
// families as its start.
base::Result<RunTestResult> executeTestRun(cli::Command& cmd, const testRunOptions& opts,
                                           std::shared_ptr<const api::Families> families,
                                           bool dev_mode, RunTestParams params) {
  // The follow holds the cancel callback, the context and the interrupt exit for this run. The
  // history command given here is built from params.TestNameOrID, which prepareTestRun has set to
  // the test's id.
  execution::runFollow follow(
      cmd.Context(), {"test", "Test", "tests", {"tamso", "test", "history", params.TestNameOrID}},
      dev_mode,
      [families](const base::Context& c, const std::string& task_id) {
        auto answer = families->runs.CancelTest(c, task_id);
        return answer.ok() ? base::Ok() : base::Status(answer.error());
      },
      services(cmd).runInterruptExit, TerminalSink());
  if (cmd.Changed("fail-fast")) ui::PrintInfo("Fail Fast: {}", opts.fail_fast);
  // Attach has to come before runTestExecution, which receives the same params. The callback
  // copies the verbose flag instead of referring to opts.
  follow.Attach<sse::TestStatus>(
      params, [verbose = opts.verbose](const sse::TestStatus& s) { printTestStatus(s, verbose); });
  // The run is given the follow's context and not the command's own, so that it is tied to the
  // follow that handles its cancel. Finish then turns the outcome into the result that is
  // returned.
  return follow.Finish(services(cmd).runTestExecution(follow.context(), *families, params));
}

// A run the service never started carries only why: no task, no report.
bool refusedRun(const RunTestResult& result) {
  // The status test keeps this case apart from startUnknown, which also has a blank task id.
  // Together with followLost the three cannot overlap: unknown status splits by whether there is a
  // task id, and this one demands another status. A failure with a blank id and no message matches
  // none of them and is reported as a failed run.
  return !result.success && blank(result.task_id) && !result.error_message.empty() &&
         result.status != execution::kRunStatusUnknown;
}

// The start was sent and its answer lost: the service may have started it.
bool startUnknown(const RunTestResult& result) {
  return blank(result.task_id) && result.status == execution::kRunStatusUnknown;
}

// The run started and its follow ended before its end: it may still be going.
bool followLost(const RunTestResult& result) {
  return !blank(result.task_id) && result.status == execution::kRunStatusUnknown;
}

// The success flag is looked at before the status, so a successful result prints "passed" whatever
// its status says. The suggested commands repeat arg as the user typed it, not the resolved id.
void printTestRunResult(const RunTestResult& result, const std::string& arg) {
  const std::string& status = result.status;
  if (result.success) {
    ui::PrintTestResult(result.test_name, "passed", result.report_url, "");
    ui::Println();
    ui::PrintSuccess("Test completed successfully!");
    ui::PrintNextSteps(
        {{"View report:", base::ShownCommand::Of("tamso", "test", "report", arg)},
         {"View history:", base::ShownCommand::Of("tamso", "test", "history", arg)}});
  } else if (status == "cancelled") {
    // The message is left empty here, unlike for a timeout or failure, and no next steps follow.
    ui::PrintTestResult(result.test_name, "cancelled", result.report_url, "");
    ui::Println();
    ui::PrintWarning("Test was cancelled");
  } else if (status == "timeout") {
    ui::PrintTestResult(result.test_name, "timeout", result.report_url, result.error_message);
    ui::Println();
    ui::PrintWarning("Test timed out");
    ui::PrintNextSteps(
        {{"Re-run with verbose:", base::ShownCommand::Of("tamso", "test", "run", arg, "-v")}});
  } else {
    // Every status other than "cancelled" and "timeout" ends here when the run did not succeed, so
    // a status added by the service later would read as a failure.
    ui::PrintTestResult(result.test_name, "failed", result.report_url, result.error_message);
    ui::Println();
    ui::PrintError("Test failed");
    ui::PrintNextSteps(
        {{"View report:", base::ShownCommand::Of("tamso", "test", "report", arg)},
         {"Re-run with verbose:", base::ShownCommand::Of("tamso", "test", "run", arg, "-v")}});
  }
}

// The error of a run that did not start, whose start is unknown or whose
// follow was lost; none for a run that started and ended (or was queued).
std::optional<base::Error> unfinishedTestRunError(const RunTestResult& result,
                                                  const std::string& arg) {
  if (refusedRun(result)) {
    return base::Error("test could not be started: " + result.error_message);
  }
  if (startUnknown(result)) {
    // This error says that the run may exist and points to the history, so the user can look
    // before starting a second one.
    return api::MayHaveHappenedError("the test run may have started", result.error_message,
                                     base::ShownCommand::Of("tamso", "test", "history", arg));
  }
  if (followLost(result)) {
    return base::Error(fmt::format(
        "lost sight of the test run, which may still be going: {}\nSee how it goes: {}",
        result.error_message, base::ShownCommand::Of("tamso", "test", "status", arg).Shown()));
  }
  return std::nullopt;
}

// The document or lines of a queued or finished run, then its outcome.
base::Status reportTestRun(const cli::Command& cmd, const testRunOptions& opts,
                           const std::string& arg, const RunTestResult& result, bool machine,
                           bool open_report) {
  // A task id is the proof that the run was queued, and it is enough for success with --no-wait.
  // Without one the code goes on, so a refused or unknown start still ends as an error even though
  // nobody meant to wait.
  if (opts.no_wait && !blank(result.task_id)) {
    if (machine) return outputTestResult(result);
    execution::printQueuedRun(TerminalSink(), "Test", result.task_id, result.report_url);
    return base::Ok();
  }
  // Worked out before any output, because the result lines below suit just a run that ended.
  std::optional<base::Error> unfinished = unfinishedTestRunError(result, arg);
  if (machine) {
    // Machine output gets its document for an unfinished run too, ahead of the error. If the write
    // fails, that failure is returned in place of the run's own outcome.
    TAMSO_TRY(outputTestResult(result));
  } else if (!unfinished) {
    printTestRunResult(result, arg);
  }
  // Returning here also keeps the report from being opened for a run that did not start or was
  // lost from sight.
  if (unfinished) return execution::completedTestRunError(&result, *unfinished);
  // Comes before the success test, so a failed run's report is opened as well.
  if (open_report) openCompletedRunReport(services(cmd), result.report_url);
  if (result.success) return base::Ok();
  return execution::completedTestRunError(
      &result, base::Error(execution::runEndedText("test", result.status, "failed")));
}

// Takes one run from flags to exit status: checks, project, service clients, test lookup,
// parameters, optional build, execution, report. Each step that fails returns at once, so a build
// is not made for a test that was not found, and no run is started after a failed build.
base::Status runTestExec(cli::Command& cmd, const std::vector<std::string>& args,
                         const testRunOptions& opts) {
  // The command is declared with ExactArgs(1), so the element exists.
  const std::string& arg = args.at(0);
  TAMSO_TRY(checkTestRunFlags(opts));
  const bool machine = runMachineOutput(cmd, opts);
  // Kept in a local variable for the whole function, because findTestToRun gets a pointer into it
  // and TestsDir is read from it later.
  std::optional<config::ProjectContext> project = TAMSO_TRY(testRunProject(cmd, arg, opts.build));
  const bool open_report = resolveRunOpen(cmd, opts);

  const bool dev_mode = rootFlags(cmd).dev;
  // One shared set of clients serves the lookup, the build, the start and the cancel, so all of
  // them use the same key and the same dev_mode.
  std::shared_ptr<const api::Families> families =
      services(cmd).serviceFamiliesFor(TAMSO_TRY(getAPIKey()), dev_mode);
  resolvedName test =
      TAMSO_TRY(findTestToRun(cmd, arg, families->tests, project ? &*project : nullptr));

  RunTestParams params = TAMSO_TRY(prepareTestRun(cmd, opts, test, *families, dev_mode));
  // Empty when there is no project, as for a UUID run without --build.
  params.TestsDir = project ? project->TestsDir : "";
  // Must follow prepareTestRun, which returns a fresh params with BuildVersionID taken from
  // --build-id. It also means that a bad orientation or variable is found before time is spent on
  // a build.
  if (opts.build) params.BuildVersionID = TAMSO_TRY(buildForTestRun(cmd, opts, *families, machine));

  RunTestResult result =
      TAMSO_TRY(executeTestRun(cmd, opts, families, dev_mode, std::move(params)));
  // A result may lack the name, for instance when the run did not get far; the name found by the
  // lookup then fills the gap in both the JSON and the printed lines.
  if (blank(result.test_name)) result.test_name = test.name;
  ui::Println();
  return reportTestRun(cmd, opts, arg, result, machine, open_report);
}

}  // namespace

std::unique_ptr<cli::Command> newTestRunCmd() {
  // The flags below write through raw addresses into this object, so it must live as long as the
  // command. Passing the shared pointer to withOptions lets the handler keep it after this
  // function returns.
  auto opts = std::make_shared<testRunOptions>();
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
      .run = withOptions(opts, runTestExec),
  });
  // Binds the flags shared by the run commands to the runFlags part of the options; the texts here
  // fit them to tests. The flags added after it belong to testRunOptions itself.
  addRunFlags(
      *cmd, *opts,
      {.noun = "test",
       .location = "Initial GPS location as lat,lng (e.g. 37.7749,-122.4194)",
       .launch_env = "Inline launch environment variable as KEY=VALUE applied to the app "
                     "launch (repeatable; overrides attached launch vars)",
       .launch_var = "Org launch variable key or ID to apply to this run (repeatable)",
       .launch_arg_set = "Stored iOS argument-set name or ID to apply to this run (repeatable)",
       .launch_arg = "Inline non-secret iOS app argument token (repeatable; order preserved)",
       .var = "Runtime variable override as key=value (repeatable, referenced as "
              "{{key}})"});
  cli::FlagSet& f = cmd->Flags();
  f.String("build-id", "", "Specific build version ID", &opts->build_id).Short('b');
  f.Bool("device", false, "Interactively select device model and OS version", &opts->device_select);
  f.String("device-model", "", "Target device model (e.g. \"iPhone 16\")", &opts->device_model);
  f.String("os-version", "", "Target OS version (e.g. \"iOS 18.5\")", &opts->os_version);
  f.String("orientation", "", "Initial device orientation (portrait or landscape)",
           &opts->orientation);
  f.Bool("fail-fast", false,
         "Halt the run on the first failed step or validation (overrides the test's stored "
         "run_config for this run)",
         &opts->fail_fast);
  // These take a yes/no or one of two fixed words. The build id, device model and OS version are
  // free text and are not marked here.
  for (const char* name : {"device", "orientation", "fail-fast"}) {
    analytics::MarkFlagValue(*cmd, name);
  }
  return cmd;
}

// The list of commands in the help is literal text, so a subcommand added or renamed below needs
// its line changed by hand.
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
  // Each call builds a command and hands it over to the parent. `run` and `cancel` are added
  // directly, and the remaining ones come from addTestTreeCommands at the end, which keeps them
  // after cancel.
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
