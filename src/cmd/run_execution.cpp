// The default start-and-follow steps of the run commands: the execute request
// and the run event monitor. Launch configurations by key or set name need the
// organisation's launch-variable lookup, which this version does not have yet;
// such runs are refused before anything is requested.
#include <fmt/format.h>

#include "base/gotext.h"
#include "base/text.h"
#include "base/url.h"
#include "base/uuid.h"
#include "cmd/run_cmd.h"
#include "config/base_urls.h"
#include "config/local_tests.h"
#include "sse/monitor.h"
#include "status/status.h"

namespace tamso::cmd {

namespace {

base::Status checkLaunchSelection(const std::vector<std::string>& launch_vars,
                                  const std::vector<std::string>& arg_sets) {
  if (!launch_vars.empty()) {
    return base::Error("--launch-var is not available in this version");
  }
  if (!arg_sets.empty()) {
    return base::Error("--launch-arg-set is not available in this version");
  }
  return base::Ok();
}

int64_t orDefault(int64_t value, int64_t fallback) {
  return value == 0 ? fallback : value;
}

std::string reportURL(bool dev_mode, std::string_view kind, std::string_view task_id) {
  return fmt::format("{}/{}/report?taskId={}", config::GetAppURL(dev_mode), kind,
                     base::url::QueryEscape(task_id));
}

base::Result<api::ExecuteWorkflowRequest> workflowRequest(const RunWorkflowParams& p) {
  api::ExecuteWorkflowRequest req;
  req.workflow_id = p.WorkflowNameOrID;
  req.retries = orDefault(p.Retries, 1);
  if (p.VariableOverrides) req.variable_overrides = *p.VariableOverrides;
  if (p.LaunchEnvVars) req.launch_env_vars = *p.LaunchEnvVars;
  req.launch_arguments = p.LaunchArguments;
  if (!p.IOSAppID.empty() || !p.AndroidAppID.empty()) {
    api::WorkflowAppConfig config;
    auto platform = [](const std::string& id, const std::string& build,
                       const char* label) -> base::Result<api::PlatformApp> {
      auto uuid = base::UUID::Parse(id);
      if (!uuid) {
        return base::Error::Wrap(fmt::format("invalid {} app ID {}", label, base::Quote(id)),
                                 base::Error("invalid UUID format"));
      }
      api::PlatformApp app{*uuid, std::nullopt};
      if (!build.empty()) app.pinned_version = build;
      return app;
    };
    if (!p.IOSAppID.empty()) config.ios_build = TAMSO_TRY(platform(p.IOSAppID, p.IOSBuild, "iOS"));
    if (!p.AndroidAppID.empty()) {
      config.android_build = TAMSO_TRY(platform(p.AndroidAppID, p.AndroidBuild, "Android"));
    }
    req.build_config = std::move(config);
    req.override_build_config = true;
  }
  if (p.HasLocation) {
    req.location_config = api::CLILocation{p.Latitude, p.Longitude};
    req.override_location = true;
  }
  return req;
}

void enrichWithTestResults(const base::Context& ctx, const api::Client& client,
                           RunWorkflowResult& result) {
  if (result.task_id.empty()) return;
  auto report = client.GetWorkflowUnifiedReport(ctx, result.task_id);
  if (!report.ok()) return;
  if (result.workflow_name.empty() && report->workflow_detail) {
    result.workflow_name = report->workflow_detail->name;
  }
  for (const api::CLIChildTaskReportInfo& c : report->child_tasks) {
    WorkflowTestResult t{c.test_name, c.platform,     c.status, c.success.value_or(false),
                         "",          c.error_message};
    if (c.execution_time_seconds && *c.execution_time_seconds > 0) {
      t.duration = fmt::format("{:.1f}s", *c.execution_time_seconds);
    }
    result.tests.push_back(std::move(t));
  }
}

RunWorkflowResult fromWorkflowStatus(const sse::WorkflowStatus& s, const std::string& task_id,
                                     const std::string& workflow_id, const std::string& report) {
  RunWorkflowResult r;
  r.success = status::IsWorkflowSuccess(s.Status, static_cast<int>(s.FailedTests));
  r.task_id = task_id;
  r.workflow_id = workflow_id;
  r.workflow_name = s.WorkflowName;
  r.status = s.Status;
  r.total_tests = s.TotalTests;
  r.completed_tests = s.CompletedTests < 1 ? s.PassedTests + s.FailedTests : s.CompletedTests;
  r.passed_tests = s.PassedTests;
  r.failed_tests = s.FailedTests;
  r.duration = s.Duration;
  r.report_url = report;
  r.error_message = s.ErrorMessage;
  return r;
}

base::Result<RunTestResult> runTestDefault(const base::Context& ctx, const std::string& api_key,
                                           const RunTestParams& p) {
  TAMSO_TRY(checkLaunchSelection(p.LaunchVars, p.LaunchArgSets));
  std::string test_id = p.TestNameOrID;
  if (!base::text::TrimSpace(p.TestsDir).empty()) {
    auto remote = config::GetLocalTestRemoteID(p.TestsDir, test_id);
    if (remote.ok() && !remote->empty()) test_id = *remote;
  }
  const int64_t timeout = orDefault(p.Timeout, kDefaultRunTimeoutSeconds);
  api::Client client = api::NewClientWithDevMode(api_key, p.DevMode);

  api::ExecuteTestRequest req;
  req.test_id = test_id;
  req.retries = orDefault(p.Retries, 1);
  req.build_version_id = p.BuildVersionID;
  req.launch_url = p.LaunchURL;
  req.device_model = p.DeviceModel;
  req.os_version = p.OsVersion;
  if (p.LaunchEnvVars) req.launch_env_vars = *p.LaunchEnvVars;
  req.launch_arguments = p.LaunchArguments;
  if (p.VariableOverrides) req.variable_overrides = *p.VariableOverrides;
  if (p.HasLocation || !p.Orientation.empty() || p.FailFast) {
    api::CLIRunConfig run_config;
    if (p.HasLocation || !p.Orientation.empty()) {
      api::CLIExecutionMode mode;
      if (p.HasLocation) mode.initial_location = api::CLILocation{p.Latitude, p.Longitude};
      mode.initial_orientation = p.Orientation;
      run_config.execution_mode = std::move(mode);
    }
    run_config.fail_fast = p.FailFast;
    req.run_config = std::move(run_config);
  }

  auto started = client.ExecuteTest(ctx, req);
  if (!started.ok()) {
    RunTestResult refused;
    refused.error_message = started.error().text();
    return refused;
  }
  const std::string task_id = started->task_id;
  if (p.OnTaskStarted) p.OnTaskStarted(task_id);
  const std::string report = reportURL(p.DevMode, "tests", task_id);
  if (p.NoWait) {
    return RunTestResult{
        .task_id = task_id, .test_id = test_id, .status = "queued", .report_url = report};
  }

  sse::Monitor monitor = sse::NewMonitorWithDevMode(api_key, timeout, p.DevMode);
  sse::TestOutcome outcome =
      monitor.MonitorTestWithMode(ctx, task_id, test_id, p.MonitoringMode, p.OnProgress);
  if (outcome.error &&
      (!outcome.status || !status::IsTerminal(base::text::ToLower(outcome.status->Status)))) {
    return RunTestResult{
        .task_id = task_id, .status = "cancelled", .error_message = outcome.error->text()};
  }
  sse::TestStatus s = outcome.status.value_or(sse::TestStatus{});
  return RunTestResult{
      .success = status::IsSuccess(s.Status, s.Success, s.ErrorMessage),
      .task_id = task_id,
      .test_id = test_id,
      .test_name = s.TestName,
      .status = s.Status,
      .duration = s.Duration,
      .report_url = report,
      .error_message = s.ErrorMessage,
  };
}

base::Result<RunWorkflowResult> runWorkflowDefault(const base::Context& ctx,
                                                   const std::string& api_key,
                                                   const RunWorkflowParams& p) {
  TAMSO_TRY(checkLaunchSelection(p.LaunchVars, p.LaunchArgSets));
  const int64_t timeout = orDefault(p.Timeout, kDefaultRunTimeoutSeconds);
  api::Client client = api::NewClientWithDevMode(api_key, p.DevMode);
  api::ExecuteWorkflowRequest req = TAMSO_TRY(workflowRequest(p));
  auto started = client.ExecuteWorkflow(ctx, req);
  if (!started.ok()) {
    RunWorkflowResult refused;
    refused.error_message = started.error().text();
    return refused;
  }
  const std::string task_id = started->task_id;
  if (p.OnTaskStarted) p.OnTaskStarted(task_id);
  sse::Monitor monitor = sse::NewMonitorWithDevMode(api_key, timeout, p.DevMode);
  sse::WorkflowOutcome outcome = monitor.MonitorWorkflowWithMode(ctx, task_id, p.WorkflowNameOrID,
                                                                 p.MonitoringMode, p.OnProgress);
  const std::string report = reportURL(p.DevMode, "workflows", task_id);

  if (!outcome.error) {
    RunWorkflowResult r = fromWorkflowStatus(outcome.status.value_or(sse::WorkflowStatus{}),
                                             task_id, p.WorkflowNameOrID, report);
    enrichWithTestResults(ctx, client, r);
    return r;
  }
  if (!outcome.status) {
    return RunWorkflowResult{
        .task_id = task_id, .status = "cancelled", .error_message = outcome.error->text()};
  }
  RunWorkflowResult r = fromWorkflowStatus(*outcome.status, task_id, p.WorkflowNameOrID, report);
  if (!status::IsTerminal(base::text::ToLower(outcome.status->Status))) {
    r.status = "timeout";
    r.success = false;
    r.error_message = outcome.error->text();
  }
  enrichWithTestResults(base::Background(), client, r);
  return r;
}

base::Result<RunWorkflowResult> queueWorkflowDefault(const base::Context& ctx,
                                                     const std::string& api_key,
                                                     const RunWorkflowParams& p,
                                                     const std::string& display_name) {
  TAMSO_TRY(checkLaunchSelection(p.LaunchVars, p.LaunchArgSets));
  api::Client client = api::NewClientWithDevMode(api_key, p.DevMode);
  api::ExecuteWorkflowRequest req = TAMSO_TRY(workflowRequest(p));
  auto started = TAMSO_TRY(client.ExecuteWorkflow(ctx, req));
  return RunWorkflowResult{
      .success = true,
      .task_id = started.task_id,
      .workflow_id = p.WorkflowNameOrID,
      .workflow_name = display_name,
      .status = "queued",
      .report_url = fmt::format("{}/workflows/report?taskId={}", config::GetAppURL(p.DevMode),
                                started.task_id),
  };
}

}  // namespace

RunTestFn& runTestExecution() {
  static RunTestFn fn = runTestDefault;
  return fn;
}

RunWorkflowFn& runWorkflowExecution() {
  static RunWorkflowFn fn = runWorkflowDefault;
  return fn;
}

QueueWorkflowFn& queueWorkflowExecution() {
  static QueueWorkflowFn fn = queueWorkflowDefault;
  return fn;
}

}  // namespace tamso::cmd
