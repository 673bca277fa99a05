// The run commands `test run` and `workflow run`: the flag values they share,
// their replaceable steps, the checks of their flags, their JSON documents and
// the outcome they leave for telemetry; the resolution of a test or workflow
// named on the command line.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json/value.h"
#include "cli/command.h"
#include "cmd/run_options.h"
#include "config/project_context.h"
#include "sse/monitor.h"

namespace tamso::cmd {

// --- Flag values (one command runs per process) ---

inline constexpr int64_t kMinRetries = 1;
inline constexpr int64_t kMaxRetries = 5;
inline constexpr int64_t kDefaultRunTimeoutSeconds = 3600;

extern int64_t runRetries;
extern std::string runBuildID;
extern bool runNoWait;
extern bool runOpen;
extern bool runNoOpen;
extern int64_t runTimeout;
extern bool runOutputJSON;
extern bool runGitHubActions;
extern bool runVerbose;
extern std::string runLocation;
extern bool runDeviceSelect;
extern std::string runDeviceModel;
extern std::string runOsVersion;
extern std::string runOrientation;
extern bool runFailFast;
extern std::vector<std::string> runLaunchEnv;
extern std::vector<std::string> runLaunchVars;
extern std::vector<std::string> runLaunchArgSets;
extern std::vector<std::string> runLaunchArguments;
extern bool runDisableInheritedLaunchVars;
extern std::vector<std::string> runVars;

extern bool runTestBuild;
extern std::string runTestProfile;
extern std::string runTestPlatform;

extern bool runWorkflowBuild;
extern std::string runWorkflowProfile;
extern std::string runWorkflowPlatform;
extern std::string runWorkflowIOSAppID;
extern std::string runWorkflowAndroidAppID;
extern std::string runWorkflowIOSBuild;
extern std::string runWorkflowAndroidBuild;

// JSON or --github-actions.
bool runMachineOutput();

// --- Command records ---

std::unique_ptr<cli::Command> newTestRunCmd();
std::unique_ptr<cli::Command> newWorkflowRunCmd();
std::unique_ptr<cli::Command> newTestCancelCmd();
std::unique_ptr<cli::Command> newWorkflowCancelCmd();

// Marks a flag (own, else persistent) as one whose value telemetry may keep.
void markFlagValue(cli::Command& cmd, std::string_view name);

// --- Flag checks ---

// "--retries must be between 1 and 5 (got N)".
base::Status checkRunRetries(int64_t retries);
// "--profile requires --build", then "--platform requires --build".
base::Status checkBuildOnlyFlags(bool build, std::string_view profile, std::string_view platform);
// What --build answers while this version cannot build before a run.
base::Error buildBeforeRunUnavailable();

// --- The wait of a run ---

// The cancellable context of one run's wait, the task id it learns and
// whether an interrupt cancelled it. The interrupt handler of the run
// commands attaches here; until it does, an interrupt ends the process.
class runWait {
 public:
  using CancelRequest =
      std::function<base::Status(const base::Context& ctx, const std::string& task_id)>;
  runWait(const base::Context& parent, std::string noun_lower, std::string noun_title,
          CancelRequest request_cancel);
  ~runWait();
  runWait(const runWait&) = delete;
  runWait& operator=(const runWait&) = delete;

  const base::Context& context() const { return ctx_; }
  void SetTaskID(std::string_view task_id);
  std::string TaskID() const;
  bool Cancelled() const { return cancelled_.load(); }

 private:
  base::Context ctx_;
  base::CancelFunc cancel_;
  std::string noun_lower_;
  std::string noun_title_;
  CancelRequest request_cancel_;
  mutable std::mutex mu_;
  std::string task_id_;
  std::atomic<bool> cancelled_{false};
};

// Whether the finished run's report opens in the browser: never with
// --no-wait, machine output, a headless session or --no-open; --open given
// on the command line decides; else yes.
bool runReportOpens(const cli::Command& cmd);
// Opens a non-empty report address, warning when the browser cannot start.
void openRunReport(std::string_view report_url);

struct runDevice {
  std::string model;
  std::string os_version;
};
// The device pair of --device-model and --os-version (both or neither).
base::Result<runDevice> resolveRunDevice(const cli::Command& cmd, std::string_view test_id,
                                         const api::Client& client);

// --- Name-or-id resolution ---

struct resolvedName {
  std::string id;
  std::string name;
};
// A canonical UUID as typed (no lookup), else a local test alias of the
// project, else the first organisation test of exactly that name.
base::Result<resolvedName> resolveTestID(const base::Context& ctx, std::string_view name_or_id,
                                         const api::Client& client);
// workflowref::Resolve behind the "Searching for workflow..." spinner.
base::Result<resolvedName> resolveWorkflowID(const base::Context& ctx, std::string_view name_or_id,
                                             const api::Client& client);
// The project for a non-UUID argument; nothing for a UUID or when there is
// no project; other failures as the actionable configuration sentence.
base::Result<std::optional<config::ProjectContext>> resolveRunTestProjectContext(
    const std::string& dir, std::string_view arg);

// --- Outcome for telemetry ---

// The business outcome of a run that did not pass, carried on the returned
// error (kept here until the command recorder takes it).
struct runCompletion {
  int ExitCode = 1;
  std::string Domain;
  std::string DomainStatus;
  base::json::Object Properties;
};
// The payload of that error; its text is the wrapped error's.
struct runCompletedError {
  std::string text;
  runCompletion completion;
  std::string Text() const { return text; }
};
base::Error completedWithExitCode(const base::Error& err, runCompletion completion);
// The completion on err's chain, if any.
std::optional<runCompletion> runCompletionOf(const base::Error& err);

// --- Workflow build and app selectors ---

// "--build for ios cannot be combined with --ios-app or --ios-build".
base::Status validateWorkflowBuildSelectorConflicts(std::string_view platform,
                                                    std::string_view ios_app,
                                                    std::string_view android_app,
                                                    std::string_view ios_build,
                                                    std::string_view android_build);
// The version string among the app's build versions (at most 500 pages of 100).
base::Status validateWorkflowBuildVersion(const base::Context& ctx, const api::Client& client,
                                          std::string_view app_id, std::string_view version,
                                          std::string_view label);

// --- The execution layer as the run commands see it ---
//
// These records follow the execution layer's RunTestParams, RunTestResult,
// RunWorkflowParams and RunWorkflowResult field for field; once that layer is
// in the program they become `using execution::RunTestParams;` and so on, and
// the hooks below default to execution::RunTest and execution::RunWorkflow.

struct RunTestParams {
  std::string TestNameOrID;
  std::string TestsDir;
  int64_t Retries = 0;
  std::string BuildVersionID;
  int64_t Timeout = 0;
  bool DevMode = false;
  sse::MonitoringMode MonitoringMode;
  std::function<void(const sse::TestStatus&)> OnProgress;
  std::function<void(const std::string& task_id)> OnTaskStarted;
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
  std::string Orientation;
  std::optional<bool> FailFast;
  std::optional<StringMap> LaunchEnvVars;
  std::vector<std::string> LaunchArguments;
  std::optional<StringMap> VariableOverrides;
};

struct RunTestResult {
  bool success = false;
  std::string task_id;
  std::string test_id;
  std::string test_name;
  std::string status;
  std::string duration;
  std::string report_url;
  std::string error_message;
};

struct RunWorkflowParams {
  std::string WorkflowNameOrID;
  int64_t Retries = 0;
  int64_t Timeout = 0;
  bool DevMode = false;
  std::string IOSAppID;
  std::string AndroidAppID;
  std::string IOSBuild;
  std::string AndroidBuild;
  double Latitude = 0;
  double Longitude = 0;
  bool HasLocation = false;
  std::optional<StringMap> VariableOverrides;
  std::vector<std::string> LaunchVars;
  std::vector<std::string> LaunchArgSets;
  bool DisableInheritedLaunchVars = false;
  std::optional<StringMap> LaunchEnvVars;
  std::vector<std::string> LaunchArguments;
  sse::MonitoringMode MonitoringMode;
  std::function<void(const sse::WorkflowStatus&)> OnProgress;
  std::function<void(const std::string& task_id)> OnTaskStarted;
};

struct WorkflowTestResult {
  std::string test_name;
  std::string platform;
  std::string status;
  bool success = false;
  std::string duration;
  std::string error_message;
};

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
  std::string error_message;
  std::vector<WorkflowTestResult> tests;
};

// Starting and following an execution; tests replace them.
using RunTestFn = std::function<base::Result<RunTestResult>(
    const base::Context& ctx, const std::string& api_key, const RunTestParams& params)>;
using RunWorkflowFn = std::function<base::Result<RunWorkflowResult>(
    const base::Context& ctx, const std::string& api_key, const RunWorkflowParams& params)>;
RunTestFn& runTestExecution();
RunWorkflowFn& runWorkflowExecution();

// The start half of a workflow run, for --no-wait.
using QueueWorkflowFn = std::function<base::Result<RunWorkflowResult>(
    const base::Context& ctx, const std::string& api_key, const RunWorkflowParams& params,
    const std::string& display_name)>;
QueueWorkflowFn& queueWorkflowExecution();

// --- Results ---

// The JSON documents on standard output (keys in alphabetical order).
void outputTestResultJSON(const RunTestResult& result);
void outputWorkflowResultJSON(const RunWorkflowResult& result);
// err with the run's completion when the run has a task id; err otherwise.
base::Error completedTestRunError(const RunTestResult* result, const base::Error& err);
base::Error completedWorkflowRunError(const RunWorkflowResult* result, const base::Error& err);

}  // namespace tamso::cmd
