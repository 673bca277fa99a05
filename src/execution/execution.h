// Starting one cloud execution of a test or a workflow and following it to
// its end. Nothing is printed: progress reaches the caller through the
// callbacks, the outcome through the result.
//
//   execution::RunTestParams params;
//   params.TestNameOrID = test_id;
//   params.OnTaskStarted = [&](const std::string& task_id) { state.SetTaskID(task_id); };
//   auto result = TAMSO_TRY(execution::RunTest(ctx, execution::runServicesOf(families), params));
//   // result.success, result.status, result.report_url, result.error_message
//
// A failure before the execute request (launch arguments, inherited launch
// configurations, their selection, malformed app ids) is an error and no
// execution is requested; from the execute request on, every failure is
// carried in the result (`error_message`, status "cancelled" or "timeout").
//
// A run goes through the families its caller gives: the caller's own, so that
// the run's cancel, its sign-in standing and its start share one connection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/executions.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json/declare.h"
#include "sse/monitor.h"

namespace tamso::api {
struct Families;
class RunsService;
class VariablesService;
}  // namespace tamso::api

namespace tamso::execution {

using StringMap = std::map<std::string, std::string>;

struct RunTestParams {
  std::string TestNameOrID;  // a test id, or a local alias when TestsDir is set
  std::string TestsDir;
  int64_t Retries = 0;  // 0 sends 1
  std::string BuildVersionID;
  int64_t Timeout = 0;  // seconds; 0 means 3600
  bool DevMode = false;
  sse::MonitoringMode MonitoringMode;
  std::function<void(const sse::TestStatus&)> OnProgress;
  std::function<void(const std::string& task_id)> OnTaskStarted;
  // Told when the service did not answer the start within the grace after
  // the caller's end: the run may have started.
  std::function<void()> OnStartUnanswered;
  bool NoWait = false;
  std::string LaunchURL;
  std::vector<std::string> LaunchVars;
  std::vector<std::string> LaunchArgSets;
  bool DisableInheritedLaunchVars = false;
  double Latitude = 0;
  double Longitude = 0;
  bool HasLocation = false;
  std::string DeviceModel;
  std::string OsVersion;
  std::string Orientation;  // "portrait" or "landscape", checked by the caller
  std::optional<bool> FailFast;
  StringMap LaunchEnvVars;
  std::vector<std::string> LaunchArguments;
  StringMap VariableOverrides;
};

// The status of a run the program lost sight of: without a task id, its
// start was sent and the answer lost, so the service may have started it;
// with one, its follow ended (the service refused the key or could not be
// reached) and the run may still be going.
inline constexpr std::string_view kRunStatusUnknown = "unknown";

struct RunTestResult {
  bool success = false;
  std::string task_id;
  std::string test_id;
  std::string test_name;
  std::string status;
  std::string duration;
  std::string report_url;
  std::string error_message;  // omitted when empty
};
TAMSO_JSON_RECORD_DECLARE(RunTestResult);

struct RunWorkflowParams {
  std::string WorkflowNameOrID;  // the workflow id, sent unchanged
  int64_t Retries = 0;           // 0 sends 1
  int64_t Timeout = 0;           // seconds; 0 means 3600
  bool DevMode = false;
  std::string IOSAppID;
  std::string AndroidAppID;
  std::string IOSBuild;
  std::string AndroidBuild;
  double Latitude = 0;
  double Longitude = 0;
  bool HasLocation = false;
  StringMap VariableOverrides;
  std::vector<std::string> LaunchVars;
  std::vector<std::string> LaunchArgSets;
  bool DisableInheritedLaunchVars = false;
  StringMap LaunchEnvVars;
  std::vector<std::string> LaunchArguments;
  sse::MonitoringMode MonitoringMode;
  std::function<void(const sse::WorkflowStatus&)> OnProgress;
  std::function<void(const std::string& task_id)> OnTaskStarted;
  // As for a test run.
  std::function<void()> OnStartUnanswered;
};

struct WorkflowTestResult {
  std::string test_name;
  std::string platform;
  std::string status;
  bool success = false;
  std::string duration;
  std::string error_message;  // omitted when empty
};
TAMSO_JSON_RECORD_DECLARE(WorkflowTestResult);

struct RunWorkflowResult {
  bool success = false;
  std::string task_id;
  std::string workflow_id;
  std::string workflow_name;
  std::string status;
  int64_t total_tests = 0;
  int64_t completed_tests = 0;
  int64_t passed_tests = 0;
  int64_t failed_tests = 0;
  std::string duration;
  std::string report_url;
  std::string error_message;              // omitted when empty
  std::vector<WorkflowTestResult> tests;  // omitted when empty
};
TAMSO_JSON_RECORD_DECLARE(RunWorkflowResult);

// The families a run calls: the runs family starts and follows it, the
// variables family resolves the launch variables and argument sets it names.
struct RunServices {
  const api::RunsService& runs;
  const api::VariablesService& variables;
};
// The families a run calls, out of the service's.
RunServices runServicesOf(const api::Families& families);

base::Result<RunTestResult> RunTest(const base::Context& ctx, const RunServices& services,
                                    const RunTestParams& params);
base::Result<RunWorkflowResult> RunWorkflow(const base::Context& ctx, const RunServices& services,
                                            const RunWorkflowParams& params);

// The start request of a workflow run: launch arguments checked, the launch
// configuration resolved, app overrides and location applied. RunWorkflow
// sends it; so does a caller that starts a run without waiting.
base::Result<api::ExecuteWorkflowRequest> NewWorkflowRequest(const base::Context& ctx,
                                                             const api::VariablesService& variables,
                                                             const RunWorkflowParams& params);

// Spacing of the monitor's status polls (2 seconds); tests shorten it.
void SetMonitorPollIntervalForTesting(base::Duration interval);
// How long the event stream may stay silent about the task before its status
// is polled (30 seconds); tests shorten it.
void SetMonitorIdlePollIntervalForTesting(base::Duration interval);

}  // namespace tamso::execution
