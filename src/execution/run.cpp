/*
 * Starts a test or workflow run on the service, follows it and condenses what was seen into one
 * result. RunTest and RunWorkflow share a path: check the launch arguments, resolve the launch
 * configuration ids, send the start request, report the task id through OnTaskStarted, then wait
 * on an sse::Monitor. How the wait ended, together with the last status seen, decides the result's
 * status. Workflow results are then completed from the run's unified report. The poll intervals
 * are process-wide and are read when a monitor is made, so they have to be set before the run.
 */
#include <fmt/format.h>

#include <atomic>

#include "api/executions.h"
#include "api/families.h"
#include "api/outcome.h"
#include "api/runs_service.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/past_end.h"
#include "base/text.h"
#include "base/uuid.h"
#include "base/uuid_parse_error.h"
#include "config/local_tests.h"
#include "config/run_report_url.h"
#include "device/start_artifact.h"
#include "execution/execution.h"
#include "launcharguments/launcharguments.h"
#include "launchvars/launchvars.h"
#include "status/status.h"

namespace tamso::execution {

// The quoted names are the JSON keys that readers of the result see, so renaming a member must
// leave them alone. Fields without kOmitEmpty are written even when empty, such as task_id after a
// refused start.
TAMSO_JSON_RECORD_FIELDS(RunTestResult) {
  field("success", &Self::success);
  field("task_id", &Self::task_id);
  field("test_id", &Self::test_id);
  field("test_name", &Self::test_name);
  field("status", &Self::status);
  field("duration", &Self::duration);
  field("report_url", &Self::report_url);
  field("error_message", &Self::error_message, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(WorkflowTestResult) {
  field("test_name", &Self::test_name);
  field("platform", &Self::platform);
  field("status", &Self::status);
  field("success", &Self::success);
  field("duration", &Self::duration);
  field("error_message", &Self::error_message, kOmitEmpty);
}

// When the unified report could not be read, "tests" is absent from the JSON and does not appear
// as an empty list.
TAMSO_JSON_RECORD_FIELDS(RunWorkflowResult) {
  field("success", &Self::success);
  field("task_id", &Self::task_id);
  field("workflow_id", &Self::workflow_id);
  field("workflow_name", &Self::workflow_name);
  field("status", &Self::status);
  field("total_tests", &Self::total_tests);
  field("completed_tests", &Self::completed_tests);
  field("passed_tests", &Self::passed_tests);
  field("failed_tests", &Self::failed_tests);
  field("duration", &Self::duration);
  field("report_url", &Self::report_url);
  field("error_message", &Self::error_message, kOmitEmpty);
  field("tests", &Self::tests, kOmitEmpty);
}

namespace {

constexpr int64_t kDefaultTimeoutSeconds = 3600;

// Nanoseconds; 0 means no override, and the monitor keeps its own interval. Atomic, so that a
// setter and a run on different threads do not race.
std::atomic<int64_t> g_poll_interval_ns{0};
std::atomic<int64_t> g_idle_poll_interval_ns{0};

sse::Monitor newMonitor(const api::RunsService& runs, int64_t timeout) {
  sse::Monitor monitor(runs, timeout);
  // The interval is loaded once for both the test and the use, so a concurrent setter cannot slip
  // a 0 in between.
  if (int64_t ns = g_poll_interval_ns.load(); ns > 0) {
    monitor.SetPollInterval(std::chrono::nanoseconds(ns));
  }
  if (int64_t ns = g_idle_poll_interval_ns.load(); ns > 0) {
    monitor.SetIdlePollInterval(std::chrono::nanoseconds(ns));
  }
  return monitor;
}

// Case is folded first, so "Completed" and "completed" are judged alike.
bool isTerminal(const std::string& status) {
  return status::IsTerminal(base::text::ToLower(status));
}

// The monitor's own timeout ended the wait (not the caller's context).
bool reachedTimeout(const base::Context& caller, const base::Error& err) {
  // The caller's context is asked first because its own deadline may yield the same
  // DeadlineExceeded error; that case is the caller's end, not the monitor's timeout.
  return !caller.Done() && base::Is(err, base::DeadlineExceeded());
}

// The launch-configuration ids of a run: inherited ones first, then the
// named variables and argument sets.
base::Result<std::vector<std::string>> launchConfigurationIDs(
    const base::Context& ctx, const api::VariablesService& variables, bool disable_inherited,
    const std::vector<std::string>& launch_vars, const std::vector<std::string>& arg_sets) {
  auto inherited = launchvars::LoadInheritedIDs(disable_inherited);
  if (!inherited.ok()) {
    return base::Error::Wrap("failed to load inherited launch variables", inherited.error());
  }
  device::VariablesResolver resolver(variables);
  return device::ResolveLaunchConfigurationSelection(ctx, resolver, *inherited, launch_vars,
                                                     arg_sets);
}

// Go's uuid.Parse error texts.
base::Result<base::UUID> parseAppID(std::string_view id) {
  if (auto parsed = base::UUID::Parse(id)) return *parsed;
  return base::Error(base::UUIDParseErrorText(id));
}

// The ids and the report address come from the caller, not from the status. Success is judged from
// status, flag and error message together, so it can differ from s.Success.
RunTestResult testResultFromStatus(const sse::TestStatus& s, const std::string& task_id,
                                   const std::string& test_id, const std::string& report_url) {
  RunTestResult r;
  r.success = status::IsSuccess(s.Status, s.Success, s.ErrorMessage);
  r.task_id = task_id;
  r.test_id = test_id;
  r.test_name = s.TestName;
  r.status = s.Status;
  r.duration = s.Duration;
  r.error_message = s.ErrorMessage;
  r.report_url = report_url;
  return r;
}

}  // namespace

// Affects monitors made afterwards, not a follow already under way. 50 ms is stored as 50000000;
// storing 0 brings the monitor's own interval back.
void SetMonitorPollIntervalForTesting(base::Duration interval) {
  g_poll_interval_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(interval).count());
}

void SetMonitorIdlePollIntervalForTesting(base::Duration interval) {
  g_idle_poll_interval_ns.store(
      std::chrono::duration_cast<std::chrono::nanoseconds>(interval).count());
}

// RunServices holds references, so the services behind families must outlive the result.
RunServices runServicesOf(const api::Families& families) {
  return {.runs = families.runs, .variables = families.variables};
}

base::Result<RunTestResult> RunTest(const base::Context& ctx, const RunServices& services,
                                    const RunTestParams& params) {
  // Checked before anything is loaded or resolved, so malformed arguments cost no further work.
  TAMSO_TRY(launcharguments::Validate(params.LaunchArguments));

  // The given name is the fallback: when the alias lookup fails or finds an empty id, it is sent
  // as it is. A plain test id therefore still works with TestsDir set. A blank TestsDir skips the
  // lookup.
  std::string test_id = params.TestNameOrID;
  if (!base::text::TrimSpace(params.TestsDir).empty()) {
    auto remote = config::GetLocalTestRemoteID(params.TestsDir, params.TestNameOrID);
    if (remote.ok() && !remote->empty()) test_id = *remote;
  }
  const int64_t retries = params.Retries == 0 ? 1 : params.Retries;
  const int64_t timeout = params.Timeout == 0 ? kDefaultTimeoutSeconds : params.Timeout;

  std::vector<std::string> launch_ids =
      TAMSO_TRY(launchConfigurationIDs(ctx, services.variables, params.DisableInheritedLaunchVars,
                                       params.LaunchVars, params.LaunchArgSets));

  api::ExecuteTestRequest req;
  req.test_id = test_id;
  req.retries = retries;
  req.build_version_id = params.BuildVersionID;
  req.launch_url = params.LaunchURL;
  req.launch_env_var_ids = std::move(launch_ids);
  req.device_model = params.DeviceModel;
  req.os_version = params.OsVersion;
  req.launch_env_vars = params.LaunchEnvVars;
  req.launch_arguments = params.LaunchArguments;
  req.variable_overrides = params.VariableOverrides;
  // run_config is set only when one of its settings was given, and execution_mode only for a
  // location or an orientation. With FailFast alone, the request has a run_config without an
  // execution_mode; with "landscape" alone, the mode has no initial_location. HasLocation is a
  // separate flag because 0, 0 is a real place.
  if (params.HasLocation || !params.Orientation.empty() || params.FailFast.has_value()) {
    api::CLIRunConfig run_config;
    if (params.HasLocation || !params.Orientation.empty()) {
      api::CLIExecutionMode mode;
      if (params.HasLocation)
        mode.initial_location = api::CLILocation{params.Latitude, params.Longitude};
      mode.initial_orientation = params.Orientation;
      run_config.execution_mode = std::move(mode);
    }
    run_config.fail_fast = params.FailFast;
    req.run_config = std::move(run_config);
  }

  // A run the service starts for a caller that ended meanwhile is named to
  // it (OnTaskStarted), so that it is cancelled.
  base::Result<api::ExecuteTestResponse> answer = base::Error("test start ended");
  // The request must use c, the context handed in, and not ctx: with ctx it would break off at the
  // caller's end, and the id of a run already started would be lost. The answer comes back through
  // the captured variable, whose initial error stands until the call assigns it.
  base::CallPastEnd(ctx, {.grace = base::kStartAnswerGrace, .graceOver = params.OnStartUnanswered},
                    [&](const base::Context& c) { answer = services.runs.ExecuteTest(c, req); });
  // From here on failures travel in the result. An unknown outcome is marked as such, since the
  // run may exist; a definite refusal leaves status empty. Both have an empty task_id.
  if (!answer.ok()) {
    RunTestResult refused;
    if (api::OutcomeUnknown(answer.error())) refused.status = kRunStatusUnknown;
    refused.error_message = answer.error().text();
    return refused;
  }
  const std::string task_id = answer->task_id;
  // Called before the NoWait return and before the follow, so the caller can cancel the run while
  // this function is still waiting.
  if (params.OnTaskStarted) params.OnTaskStarted(task_id);

  const std::string report_url = config::TestReportURL(params.DevMode, task_id);
  // "queued" is set here, not reported by the service. Success stays false because no end has been
  // seen.
  if (params.NoWait) {
    RunTestResult queued;
    queued.task_id = task_id;
    queued.test_id = test_id;
    queued.status = "queued";
    queued.report_url = report_url;
    return queued;
  }

  sse::Monitor monitor = newMonitor(services.runs, timeout);
  sse::TestOutcome outcome =
      monitor.MonitorTestWithMode(ctx, task_id, test_id, params.MonitoringMode, params.OnProgress);
  // A terminal status outranks an error: if the run was seen to finish and the follow failed
  // afterwards, the run's own outcome is returned. An end with neither error nor status gives just
  // the ids and the address, with success false.
  if (!outcome.error || (outcome.status && isTerminal(outcome.status->Status))) {
    if (outcome.status) return testResultFromStatus(*outcome.status, task_id, test_id, report_url);
    RunTestResult empty;
    empty.task_id = task_id;
    empty.test_id = test_id;
    empty.report_url = report_url;
    return empty;
  }
  // The wait ended early. Its own timeout reads "timeout", with what the last
  // status told; the caller's cancellation reads "cancelled".
  if (reachedTimeout(ctx, *outcome.error)) {
    RunTestResult timed_out =
        outcome.status ? testResultFromStatus(*outcome.status, task_id, test_id, report_url)
                       : RunTestResult{};
    // These lines overwrite what the last status supplied, so a run last seen as "running" reads
    // "timeout", while its name and duration stay. The ids and the address are set again for the
    // case without a status, where the result starts out blank.
    timed_out.success = false;
    timed_out.task_id = task_id;
    timed_out.test_id = test_id;
    timed_out.report_url = report_url;
    timed_out.status = "timeout";
    timed_out.error_message = outcome.error->text();
    return timed_out;
  }
  // The caller's cancellation reads "cancelled"; a follow that failed on
  // its own leaves the run's end unseen.
  RunTestResult cancelled;
  cancelled.task_id = task_id;
  cancelled.status = ctx.Done() ? "cancelled" : kRunStatusUnknown;
  cancelled.error_message = outcome.error->text();
  // Only a run lost from sight also carries its test id and report address, with which it can
  // still be looked up.
  if (!ctx.Done()) {
    cancelled.test_id = test_id;
    cancelled.report_url = report_url;
  }
  return cancelled;
}

namespace {

// One decimal and no minutes: 75 gives "75.0s".
std::string formatSeconds(double seconds) {
  return fmt::format("{:.1f}s", seconds);
}

// Adds the per-test results of the run's unified report; any failure leaves
// the result as it is.
void enrichWithTestResults(const base::Context& ctx, const api::RunsService& runs,
                           RunWorkflowResult& result) {
  // The report is looked up by task id, so callers must fill it in before calling. Tests are
  // appended, so a second call on the same result would list them twice.
  if (result.task_id.empty()) return;
  auto report = runs.GetWorkflowUnifiedReport(ctx, result.task_id);
  if (!report.ok()) return;
  // The name from the status is kept; the report's fills in only when there was none.
  if (result.workflow_name.empty() && report->workflow_detail) {
    result.workflow_name = report->workflow_detail->name;
  }
  for (const auto& child : report->child_tasks) {
    WorkflowTestResult t;
    t.test_name = child.test_name;
    t.platform = child.platform;
    t.status = child.status;
    t.error_message = child.error_message;
    // A child without a success value counts as not successful. Below, a missing or zero execution
    // time leaves the duration empty.
    t.success = child.success.value_or(false);
    if (child.execution_time_seconds && *child.execution_time_seconds > 0) {
      t.duration = formatSeconds(*child.execution_time_seconds);
    }
    result.tests.push_back(std::move(t));
  }
}

RunWorkflowResult workflowResultFromStatus(const sse::WorkflowStatus& s, const std::string& task_id,
                                           const std::string& workflow_id,
                                           const std::string& report_url) {
  RunWorkflowResult r;
  r.success = status::IsWorkflowSuccess(s.Status, static_cast<int>(s.FailedTests));
  r.task_id = task_id;
  r.workflow_id = workflow_id;
  r.workflow_name = s.WorkflowName;
  r.status = s.Status;
  r.total_tests = s.TotalTests;
  // When no completed count came with the status, it is derived: 3 passed and 1 failed with 0
  // completed gives 4. A reported count of 1 or more is taken as it is.
  r.completed_tests = s.CompletedTests < 1 ? s.PassedTests + s.FailedTests : s.CompletedTests;
  r.passed_tests = s.PassedTests;
  r.failed_tests = s.FailedTests;
  r.duration = s.Duration;
  r.error_message = s.ErrorMessage;
  r.report_url = report_url;
  return r;
}

}  // namespace

base::Result<api::ExecuteWorkflowRequest> NewWorkflowRequest(const base::Context& ctx,
                                                             const api::VariablesService& variables,
                                                             const RunWorkflowParams& params) {
  TAMSO_TRY(launcharguments::Validate(params.LaunchArguments));
  std::vector<std::string> launch_ids = TAMSO_TRY(launchConfigurationIDs(
      ctx, variables, params.DisableInheritedLaunchVars, params.LaunchVars, params.LaunchArgSets));

  api::ExecuteWorkflowRequest req;
  req.workflow_id = params.WorkflowNameOrID;
  req.retries = params.Retries == 0 ? 1 : params.Retries;
  req.variable_overrides = params.VariableOverrides;
  req.launch_env_var_ids = std::move(launch_ids);
  req.launch_env_vars = params.LaunchEnvVars;
  req.launch_arguments = params.LaunchArguments;
  // A build counts only together with its app id: IOSBuild without IOSAppID is not sent. With one
  // platform given, the other's entry stays unset.
  if (!params.IOSAppID.empty() || !params.AndroidAppID.empty()) {
    api::WorkflowAppConfig build_config;
    auto platformApp = [](const std::string& app_id, const std::string& build,
                          std::string_view label) -> base::Result<api::PlatformApp> {
      // The id is parsed before sending, so a malformed one fails here, naming the platform and
      // the text given, and no run is requested.
      auto id = parseAppID(app_id);
      if (!id.ok()) {
        return base::Error::Wrap(fmt::format("invalid {} app ID {}", label, base::Quote(app_id)),
                                 id.error());
      }
      api::PlatformApp app{*id, std::nullopt};
      // An empty build leaves pinned_version unset, so the request names the app without a
      // version.
      if (!build.empty()) app.pinned_version = build;
      return app;
    };
    if (!params.IOSAppID.empty()) {
      build_config.ios_build = TAMSO_TRY(platformApp(params.IOSAppID, params.IOSBuild, "iOS"));
    }
    if (!params.AndroidAppID.empty()) {
      build_config.android_build =
          TAMSO_TRY(platformApp(params.AndroidAppID, params.AndroidBuild, "Android"));
    }
    req.build_config = std::move(build_config);
    // The flag goes with the config: both are set or neither is, and the location below follows
    // the same pattern.
    req.override_build_config = true;
  }
  if (params.HasLocation) {
    req.location_config = api::CLILocation{params.Latitude, params.Longitude};
    req.override_location = true;
  }
  return req;
}

base::Result<RunWorkflowResult> RunWorkflow(const base::Context& ctx, const RunServices& services,
                                            const RunWorkflowParams& params) {
  const int64_t timeout = params.Timeout == 0 ? kDefaultTimeoutSeconds : params.Timeout;
  const std::string workflow_id = params.WorkflowNameOrID;

  // The last step that can return an error; after it, failures are carried in the result.
  api::ExecuteWorkflowRequest req = TAMSO_TRY(NewWorkflowRequest(ctx, services.variables, params));

  base::Result<api::ExecuteWorkflowResponse> answer = base::Error("workflow start ended");
  // As in RunTest, the request runs on c, so that the caller's end does not cut off the answer
  // with the task id.
  base::CallPastEnd(
      ctx, {.grace = base::kStartAnswerGrace, .graceOver = params.OnStartUnanswered},
      [&](const base::Context& c) { answer = services.runs.ExecuteWorkflow(c, req); });
  if (!answer.ok()) {
    RunWorkflowResult refused;
    if (api::OutcomeUnknown(answer.error())) refused.status = kRunStatusUnknown;
    refused.error_message = answer.error().text();
    return refused;
  }
  const std::string task_id = answer->task_id;
  if (params.OnTaskStarted) params.OnTaskStarted(task_id);

  sse::Monitor monitor = newMonitor(services.runs, timeout);
  sse::WorkflowOutcome outcome = monitor.MonitorWorkflowWithMode(
      ctx, task_id, workflow_id, params.MonitoringMode, params.OnProgress);
  const std::string report_url = config::WorkflowReportURL(params.DevMode, task_id);

  if (!outcome.error) {
    RunWorkflowResult r =
        outcome.status ? workflowResultFromStatus(*outcome.status, task_id, workflow_id, report_url)
                       : RunWorkflowResult{};
    // Without a status the ids are filled in by hand. task_id has to be set before the enrichment
    // below, which does nothing when it is empty.
    if (!outcome.status) {
      r.task_id = task_id;
      r.workflow_id = workflow_id;
      r.report_url = report_url;
    }
    enrichWithTestResults(ctx, services.runs, r);
    return r;
  }
  // A follow that failed on its own (neither the caller's end nor the
  // wait's time-out) leaves the run's end unseen.
  const bool lost = !ctx.Done() && !base::Is(*outcome.error, base::DeadlineExceeded());
  if (!outcome.status) {
    RunWorkflowResult cancelled;
    cancelled.task_id = task_id;
    cancelled.status = lost ? kRunStatusUnknown : "cancelled";
    cancelled.error_message = outcome.error->text();
    // A lost run keeps its workflow id and report address, so that it can be looked up later.
    if (lost) {
      cancelled.workflow_id = workflow_id;
      cancelled.report_url = report_url;
    }
    return cancelled;
  }
  RunWorkflowResult r = workflowResultFromStatus(*outcome.status, task_id, workflow_id, report_url);
  // A terminal last status stands, with its own success and message, even though the follow ended
  // in an error. Otherwise the counts and the duration seen so far are kept, while status, success
  // and message are replaced.
  if (!isTerminal(outcome.status->Status)) {
    r.status = lost ? kRunStatusUnknown : "timeout";
    r.success = false;
    r.error_message = outcome.error->text();
  }
  // The caller's context may have ended: the report is read without it.
  enrichWithTestResults(base::Background(), services.runs, r);
  return r;
}

}  // namespace tamso::execution
