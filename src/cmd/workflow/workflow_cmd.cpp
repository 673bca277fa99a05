// The `workflow` command group and `workflow run` (one execution of an
// organisation workflow, followed to its end).
#include "cmd/workflow/workflow_cmd.h"

#include <fmt/format.h>

#include <optional>

#include "analytics/recorder.h"
#include "api/apps.h"
#include "api/apps_service.h"
#include "api/executions.h"
#include "api/families.h"
#include "api/outcome.h"
#include "api/runs_service.h"
#include "api/upload_build.h"
#include "api/workflows.h"
#include "api/workflows_service.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cmd/build_start/build_continuation.h"
#include "cmd/io/helpers.h"
#include "cmd/io/json_output.h"
#include "cmd/io/options_handler.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"
#include "cmd/kit/terminal_sink.h"
#include "cmd/report_print/report_cmds.h"
#include "cmd/run_cancel/run_cancel.h"
#include "cmd/run_start/run_options.h"
#include "cmd/run_start/run_shared.h"
#include "execution/run_follow.h"
#include "execution/run_result.h"
#include "sse/monitor.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

// Quiet mode for machine output, put back off when the command returns.
struct machineQuiet {
  // Stays false unless runWorkflowExec itself turned quiet mode on, so a run without machine
  // output leaves the ui's mode as it found it.
  bool on = false;
  ~machineQuiet() {
    if (on) ui::SetQuietMode(false);
  }
};

// The printed line names the app and the returned error names the flag: with label "iOS" and flag
// "--ios-app" they read "iOS app '...' not found" and "invalid --ios-app ID". The spinner is
// stopped before either outcome is handled.
base::Status validateAppOverride(const base::Context& ctx, const api::AppsService& apps,
                                 const std::string& app_id, std::string_view label,
                                 std::string_view flag) {
  ui::StartSpinner(fmt::format("Validating {} app...", label));
  auto app = apps.GetApp(ctx, app_id);
  ui::StopSpinner();
  if (!app.ok()) {
    ui::PrintError("{} app '{}' not found", label, app_id);
    return base::Error(fmt::format("invalid {} ID", flag));
  }
  return base::Ok();
}

// Adds the workflow's own flags to the shared run flags. The values are kept as typed;
// runWorkflowExec trims them into workflowOverrides and works from those.
struct workflowRunOptions : runFlags {
  std::string ios_app;
  std::string android_app;
  std::string ios_build;
  std::string android_build;
};

// The app and build overrides of a run: the flags trimmed, then the build
// made for the run in place of its platform's.
struct workflowOverrides {
  // An empty member means no override. A build is meaningful only beside the app of the same
  // platform, a pairing that checkWorkflowOverrides enforces for the flags and buildForWorkflowRun
  // keeps by setting both together.
  std::string ios_app;
  std::string android_app;
  std::string ios_build;
  std::string android_build;
};

// The workflow the argument names; with --build it must also be readable.
base::Result<resolvedName> findWorkflowToRun(const base::Context& ctx, const std::string& arg,
                                             const api::WorkflowsService& workflows, bool build) {
  auto workflow = resolveWorkflowID(ctx, arg, workflows);
  if (!workflow.ok()) {
    ui::PrintError("{}", workflow.error().text());
    // A name the service does not have: its message, with its hint, is shown
    // once, as the error line. Any other failure is the command's error.
    if (base::Is(workflow.error(), workflowref::ErrWorkflowNotFound())) {
      return base::Error("workflow not found");
    }
    return workflow.error();
  }
  // Reading the workflow costs one more request, made only with --build, so that an unreadable
  // workflow ends the command before a build and an upload are spent on it.
  if (build) {
    auto fetched = workflows.GetWorkflow(ctx, workflow->id);
    if (!fetched.ok()) {
      ui::PrintError("workflow '{}' not found: {}", arg, fetched.error().text());
      return base::Error("workflow not found");
    }
  }
  return std::move(*workflow);
}

// The apps of --ios-app and --android-app exist, and a pinned build is one of
// its app's versions.
base::Status checkWorkflowOverrides(const base::Context& ctx, const api::AppsService& apps,
                                    const workflowOverrides& o) {
  // Each app is checked before any build, because a build version is looked up among the versions
  // of its app.
  if (!o.ios_app.empty()) TAMSO_TRY(validateAppOverride(ctx, apps, o.ios_app, "iOS", "--ios-app"));
  if (!o.android_app.empty()) {
    TAMSO_TRY(validateAppOverride(ctx, apps, o.android_app, "Android", "--android-app"));
  }
  if (!o.ios_build.empty()) {
    // A build without its app is refused before the service is asked, as there would be no app to
    // look in. The --build option has not filled anything in yet, so only values given as flags
    // are judged here.
    if (o.ios_app.empty()) {
      ui::PrintError("--ios-build requires --ios-app");
      return base::Error("--ios-build requires --ios-app");
    }
    TAMSO_TRY(validateWorkflowBuildVersion(ctx, apps, o.ios_app, o.ios_build, "iOS"));
  }
  if (!o.android_build.empty()) {
    if (o.android_app.empty()) {
      ui::PrintError("--android-build requires --android-app");
      return base::Error("--android-build requires --android-app");
    }
    TAMSO_TRY(validateWorkflowBuildVersion(ctx, apps, o.android_app, o.android_build, "Android"));
  }
  return base::Ok();
}

// The run's lines and the parameters that come from the flags alone.
base::Result<RunWorkflowParams> prepareWorkflowRun(const workflowRunOptions& opts,
                                                   const resolvedName& workflow,
                                                   const workflowOverrides& o, bool dev_mode) {
  // Printed before any --build build starts. The override lines below therefore show the flags'
  // values, not the app and version that an upload supplies later.
  execution::printRunHeader(TerminalSink(), resolvedVersion(), "Workflow", workflow.id,
                            opts.retries);
  if (!o.ios_app.empty()) ui::PrintInfo("iOS App Override: {}", o.ios_app);
  if (!o.android_app.empty()) ui::PrintInfo("Android App Override: {}", o.android_app);
  if (!o.ios_build.empty()) ui::PrintInfo("iOS Build Override: {}", o.ios_build);
  if (!o.android_build.empty()) ui::PrintInfo("Android Build Override: {}", o.android_build);

  // Left incomplete on purpose: the workflow ID, apps and builds are filled in by runWorkflowExec,
  // since a build can still change them.
  RunWorkflowParams params;
  // A flag that was not given yields no map and becomes an empty one. A malformed value returns
  // here, before anything has been built or started.
  params.VariableOverrides = TAMSO_TRY(parseRuntimeVars(opts.vars)).value_or(StringMap{});
  if (!params.VariableOverrides.empty()) {
    ui::PrintInfo("Runtime Vars: {}", params.VariableOverrides.size());
  }
  params.LaunchEnvVars = TAMSO_TRY(parseLaunchEnvVars(opts.launch_env)).value_or(StringMap{});
  // Stored variables are passed on by key or ID, inline ones as parsed KEY=VALUE pairs; they
  // travel in separate parameters and are counted on separate lines.
  if (!opts.launch_vars.empty()) ui::PrintInfo("Stored Launch Vars: {}", opts.launch_vars.size());
  if (!params.LaunchEnvVars.empty()) {
    ui::PrintInfo("Inline Launch Vars: {}", params.LaunchEnvVars.size());
  }
  // Writes the location into the parameters and can fail, so it too comes before the build.
  TAMSO_TRY(applyRunLocation(params, opts.location, "Location Override"));
  if (dev_mode) ui::PrintInfo("Mode: Development (localhost)");
  ui::Println();

  params.Retries = opts.retries;
  params.Timeout = opts.timeout;
  params.DevMode = dev_mode;
  params.LaunchVars = opts.launch_vars;
  params.LaunchArgSets = opts.launch_arg_sets;
  params.LaunchArguments = opts.launch_arguments;
  params.DisableInheritedLaunchVars = opts.disable_inherited_launch_vars;
  return params;
}

// --build: the app and version of the uploaded build override its platform's;
// the build goes through the run's families.
base::Status buildForWorkflowRun(cli::Command& cmd, const projectBuildInvocation& inv,
                                 const api::Families& families, bool quiet, workflowOverrides& o) {
  localBuildResult built = TAMSO_TRY(runBuildContinuation(cmd, inv, families, quiet));
  const std::string app_id = base::text::Trimmed(built.Invocation.AppID);
  // A build that was not uploaded has no version to pin, and the test below then turns it into an
  // error.
  const std::string version = built.Upload ? base::text::Trimmed(built.Upload->Version) : "";
  // All three are needed: without the app ID or the version the run could go ahead on a build
  // other than the one just made.
  if (!built.Upload || app_id.empty() || version.empty()) {
    return base::Error(fmt::format("uploaded {} build did not return an app ID and build version",
                                   built.Invocation.Platform));
  }
  // App and version are replaced as a pair, and the other platform keeps its flags. An Android
  // build in a run with --ios-app sets only the two Android members.
  if (built.Invocation.Platform == "ios") {
    o.ios_app = app_id;
    o.ios_build = version;
  } else if (built.Invocation.Platform == "android") {
    o.android_app = app_id;
    o.android_build = version;
  } else {
    // An unknown platform is an error, because the uploaded build would otherwise be left out of
    // the run without a word.
    return base::Error(fmt::format("uploaded build returned unsupported platform {}",
                                   base::Quote(built.Invocation.Platform)));
  }
  return base::Ok();
}

// The run's JSON document on standard output; a failed write is returned.
base::Status outputWorkflowResult(const RunWorkflowResult& result) {
  // The whole document is made before the write, so a failed encoding puts nothing on standard
  // output.
  std::string text = TAMSO_TRY(execution::workflowResultJSON(result));
  return writeJSONText(text);
}

// --no-wait: the workflow queued, its document or lines.
base::Status queueWorkflowRun(cli::Command& cmd, const api::Families& families,
                              const RunWorkflowParams& params, const std::string& display_name,
                              const std::string& arg, bool machine) {
  auto queued = services(cmd).queueWorkflowExecution(cmd.Context(), families, params, display_name);
  if (!queued.ok()) {
    // With an unknown outcome the run may exist on the service. The error points to the workflow's
    // history, so the user can look before starting a second one, and no line claims that queueing
    // failed.
    if (api::OutcomeUnknown(queued.error())) {
      return api::MayHaveHappenedError("the workflow run may have started", queued.error(),
                                       base::ShownCommand::Of("tamso", "workflow", "history", arg));
    }
    ui::PrintError("Failed to queue workflow: {}", queued.error().text());
    return queued.error();
  }
  ui::Println();
  // Machine output gets the same kind of document as a followed run, taken from the queued result.
  if (machine) return outputWorkflowResult(*queued);
  execution::printQueuedRun(TerminalSink(), "Workflow", queued->task_id, queued->report_url);
  return base::Ok();
}

// Called for each status that the follow delivers. The verbose form adds passed and failed counts
// and the duration; both forms list the child tests.
void printWorkflowStatus(const sse::WorkflowStatus& s, bool verbose, bool machine) {
  std::vector<ui::ChildTestInfo> children;
  for (const sse::ChildTestProgress& c : s.ChildTests) {
    children.push_back({c.TestName, c.Platform, c.Status, c.Success, c.Duration});
  }
  // Standard output carries only the document in machine output.
  const ui::ChildLines child_lines = machine ? ui::ChildLines::kStderr : ui::ChildLines::kStdout;
  if (verbose) {
    ui::PrintVerboseWorkflowStatus(s.Status, static_cast<int>(s.CompletedTests),
                                   static_cast<int>(s.TotalTests), static_cast<int>(s.PassedTests),
                                   static_cast<int>(s.FailedTests), s.Duration, children,
                                   child_lines);
  } else {
    ui::PrintBasicWorkflowStatus(s.Status, static_cast<int>(s.CompletedTests),
                                 static_cast<int>(s.TotalTests), children, child_lines);
  }
}

// Starts the run and follows it to its end; its cancel goes through the same
// families as its start.
base::Result<RunWorkflowResult> executeWorkflowRun(cli::Command& cmd,
                                                   const workflowRunOptions& opts,
                                                   std::shared_ptr<const api::Families> families,
                                                   bool dev_mode, RunWorkflowParams params,
                                                   bool machine) {
  // Built before the run starts, because it supplies the context the run executes under and holds
  // the cancel action. The command words it is given lead to the history of this workflow, by ID.
  execution::runFollow follow(
      cmd.Context(),
      {"workflow",
       "Workflow",
       "workflows",
       {"tamso", "workflow", "history", params.WorkflowNameOrID}},
      dev_mode,
      [families](const base::Context& c, const std::string& task_id) {
        auto answer = families->runs.CancelWorkflow(c, task_id);
        return answer.ok() ? base::Ok() : base::Status(answer.error());
      },
      services(cmd).runInterruptExit, TerminalSink());
  // Attached before the run is started with the same parameters, so that progress is shown from
  // the first status. The two settings are captured by value, leaving no reference to the options.
  follow.Attach<sse::WorkflowStatus>(
      params, [verbose = opts.verbose, machine](const sse::WorkflowStatus& s) {
        printWorkflowStatus(s, verbose, machine);
      });
  // Runs under the follow's context and not the command's own. Whatever the execution returns goes
  // through Finish, which produces the result the caller sees.
  return follow.Finish(services(cmd).runWorkflowExecution(follow.context(), *families, params));
}

// Success is tested first, so the status text matters only for a run that did not succeed. Three
// passed and two failed with an ordinary status print "Workflow finished: 3 passed, 2 failed".
void printWorkflowRunResult(const RunWorkflowResult& result) {
  const std::string& status = result.status;
  if (result.success) {
    ui::PrintSuccess("Workflow completed: {}/{} tests passed", result.passed_tests,
                     result.total_tests);
  } else if (status == "timeout") {
    ui::PrintWarning("Workflow timed out: {} passed, {} failed", result.passed_tests,
                     result.failed_tests);
  } else if (status == "cancelled") {
    ui::PrintWarning("Workflow cancelled: {} passed, {} failed", result.passed_tests,
                     result.failed_tests);
  } else {
    ui::PrintError("Workflow finished: {} passed, {} failed", result.passed_tests,
                   result.failed_tests);
  }
}

// The error of a run that did not start (the service refused it, or it was
// never sent), whose start is unknown or whose follow was lost; none for a
// run that started and ended.
std::optional<base::Error> unfinishedWorkflowRunError(const RunWorkflowResult& result,
                                                      const std::string& arg) {
  const bool unknown = result.status == execution::kRunStatusUnknown;
  // With no task ID and an unknown status the start itself is in doubt, so the advice is the
  // history of the workflow; there is no run to ask about.
  if (blank(result.task_id) && unknown) {
    return api::MayHaveHappenedError("the workflow run may have started", result.error_message,
                                     base::ShownCommand::Of("tamso", "workflow", "history", arg));
  }
  // No task ID but a message, and a status that is not unknown: the run never began, so the user
  // is not sent to look for it.
  if (blank(result.task_id) && !result.error_message.empty()) {
    return base::Error("workflow could not be started: " + result.error_message);
  }
  // A task ID is certain here, since the blank case returned above. The run was started but lost
  // from view, and its ID goes into the status command.
  if (unknown) {
    return base::Error(fmt::format(
        "lost sight of the workflow run, which may still be going: {}\nSee how it goes: {}",
        result.error_message,
        base::ShownCommand::Of("tamso", "workflow", "status", result.task_id).Shown()));
  }
  return std::nullopt;
}

// The document or lines of a finished run, then its outcome.
base::Status reportWorkflowRun(const cli::Command& cmd, const std::string& arg,
                               const RunWorkflowResult& result, bool machine, bool open_report) {
  // Worked out before any output, because it decides whether the result lines are printed at all.
  std::optional<base::Error> unfinished = unfinishedWorkflowRunError(result, arg);
  if (machine) {
    // Written even for an unfinished run, so a script gets its document either way. If the write
    // fails, that error is returned in place of the run's outcome.
    TAMSO_TRY(outputWorkflowResult(result));
  } else if (!unfinished) {
    printWorkflowRunResult(result);
  }
  // Stops before the report link, the next steps and the opening of the report, which are for runs
  // that ended.
  if (unfinished) return execution::completedWorkflowRunError(&result, *unfinished);
  if (!result.report_url.empty()) ui::PrintLink("Report", result.report_url);
  // Suggestions are for people, so they are left out of machine output. They repeat the argument
  // as the user typed it, not the resolved ID.
  if (!machine) {
    if (result.success) {
      ui::PrintNextSteps(
          {{"View report:", base::ShownCommand::Of("tamso", "workflow", "open", arg)}});
    } else {
      ui::PrintNextSteps(
          {{"Re-run workflow:", base::ShownCommand::Of("tamso", "workflow", "run", arg)},
           {"Run verbose:", base::ShownCommand::Of("tamso", "workflow", "run", arg, "-v")}});
    }
  }
  // Opened for failed runs as well as successful ones; only the unfinished runs above have already
  // left.
  if (open_report) openCompletedRunReport(services(cmd), result.report_url);
  if (result.success) return base::Ok();
  // The reason used unless runEndedText has its own for the status: two failed tests give "had 2
  // failed tests", while none with status "error" give "failed with status: error".
  const std::string otherwise = result.failed_tests < 1
                                    ? fmt::format("failed with status: {}", result.status)
                                    : fmt::format("had {} failed tests", result.failed_tests);
  return execution::completedWorkflowRunError(
      &result, base::Error(execution::runEndedText("workflow", result.status, otherwise)));
}

// The order puts cheap refusals first and costly steps last: flag checks, credential, workflow
// lookup, override checks and parameters, then the build and upload, and finally the run. A new
// check belongs before the build, so that a bad flag does not cost an upload.
base::Status runWorkflowExec(cli::Command& cmd, const std::vector<std::string>& args,
                             const workflowRunOptions& opts) {
  const std::string& arg = args.at(0);
  TAMSO_TRY(checkRunRetries(opts.retries));
  TAMSO_TRY(checkBuildOnlyFlags(opts.build, opts.profile, opts.platform));
  // Trimming comes first so that a flag holding only spaces counts as not given in all the later
  // tests for empty values.
  workflowOverrides overrides{
      base::text::Trimmed(opts.ios_app), base::text::Trimmed(opts.android_app),
      base::text::Trimmed(opts.ios_build), base::text::Trimmed(opts.android_build)};
  const bool machine = runMachineOutput(cmd, opts);
  // Declared outside the if so that it lives to the end of the function and covers every early
  // return below.
  machineQuiet quiet;
  if (machine) {
    ui::SetQuietMode(true);
    quiet.on = true;
  }

  api::Credential api_key = TAMSO_TRY(getAPIKey());
  std::string working_directory;
  // Needed only to resolve the project build, so a run without --build does not fail over its
  // directory.
  if (opts.build) working_directory = TAMSO_TRY(runWorkingDirectory());
  const bool open_report = resolveRunOpen(cmd, opts);
  const bool dev_mode = rootFlags(cmd).dev;
  // Shared ownership, because the cancel handler made in executeWorkflowRun keeps a share. Lookup,
  // upload, start and cancel all go through this one set.
  std::shared_ptr<const api::Families> families =
      services(cmd).serviceFamiliesFor(api_key, dev_mode);
  const base::Context& ctx = cmd.Context();

  resolvedName workflow = TAMSO_TRY(findWorkflowToRun(ctx, arg, families->workflows, opts.build));
  std::optional<projectBuildInvocation> build_invocation;
  if (opts.build) {
    build_invocation = TAMSO_TRY(
        resolveBuildContinuation(cmd, working_directory, opts.profile, opts.platform, machine));
    // Can be checked only now, as the platform may come from the project's configuration or the
    // flags and is known once the build is resolved.
    TAMSO_TRY(validateWorkflowBuildSelectorConflicts(build_invocation->Platform, overrides.ios_app,
                                                     overrides.android_app, overrides.ios_build,
                                                     overrides.android_build));
  }
  // Looks only at the overrides from the flags; those of the uploaded build are added further down
  // and do not pass through here.
  TAMSO_TRY(checkWorkflowOverrides(ctx, families->apps, overrides));

  RunWorkflowParams params = TAMSO_TRY(prepareWorkflowRun(opts, workflow, overrides, dev_mode));
  // The last step before the run, since it is the first to build and upload anything.
  if (build_invocation) {
    TAMSO_TRY(buildForWorkflowRun(cmd, *build_invocation, *families, machine, overrides));
  }
  // A workflow given by ID may come back without a name; the argument then stands in for it.
  const std::string display_name = workflow.name.empty() ? arg : workflow.name;
  // Filled in after the build, so that its app and version take effect. Copying the overrides any
  // earlier would start the run without the new build.
  params.WorkflowNameOrID = workflow.id;
  params.IOSAppID = overrides.ios_app;
  params.AndroidAppID = overrides.android_app;
  params.IOSBuild = overrides.ios_build;
  params.AndroidBuild = overrides.android_build;
  // Queueing returns at once, so nothing is followed and no result is reported.
  if (opts.no_wait) return queueWorkflowRun(cmd, *families, params, display_name, arg, machine);

  // The parameters are moved away here and must not be used afterwards; the display name is kept
  // apart for the result.
  RunWorkflowResult result =
      TAMSO_TRY(executeWorkflowRun(cmd, opts, families, dev_mode, std::move(params), machine));
  // Gives the document and the lines a name even when the result came without one.
  if (result.workflow_name.empty()) result.workflow_name = display_name;
  ui::Println();
  return reportWorkflowRun(cmd, arg, result, machine, open_report);
}

}  // namespace

std::unique_ptr<cli::Command> newWorkflowRunCmd() {
  // The flags below store addresses of members of this object and are parsed after this function
  // has returned, so it lives on the heap and is handed to withOptions as a shared pointer.
  auto opts = std::make_shared<workflowRunOptions>();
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
      .run = withOptions(opts, runWorkflowExec),
  });
  // Registers the flags that workflowRunOptions inherits; the texts only adapt their help to a run
  // of many tests.
  addRunFlags(
      *cmd, *opts,
      {.noun = "workflow",
       .location = "Override GPS location for all tests as lat,lng (e.g. 37.7749,-122.4194)",
       .launch_env = "Inline launch environment variable for every test as KEY=VALUE "
                     "(repeatable; overrides stored launch variables)",
       .launch_var = "Stored launch variable key or ID to apply to every test (repeatable)",
       .launch_arg_set = "Stored iOS argument-set name or ID to apply to iOS tests (repeatable)",
       .launch_arg =
           "Inline non-secret iOS app argument token for iOS tests (repeatable; order preserved)",
       .var = "Runtime variable override for all tests as key=value (repeatable, referenced as "
              "{{key}})"});
  cli::FlagSet& f = cmd->Flags();
  f.String("ios-app", "", "Override iOS app ID for all tests in workflow", &opts->ios_app);
  f.String("android-app", "", "Override Android app ID for all tests in workflow",
           &opts->android_app);
  // The pairing named in the help is not enforced by the flag itself but by checkWorkflowOverrides
  // when the command runs.
  f.String("ios-build", "", "Pin a specific iOS build version for all tests (requires --ios-app)",
           &opts->ios_build);
  f.String("android-build", "",
           "Pin a specific Android build version for all tests (requires --android-app)",
           &opts->android_build);
  return cmd;
}

// The group has no action of its own and only gathers subcommands. The list in its help is written
// by hand, so a command added below needs a line there too.
std::unique_ptr<cli::Command> newWorkflowCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "workflow",
      .short_help = "Manage workflows",
      .long_help = "Manage workflows (collections of tests).\n"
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
