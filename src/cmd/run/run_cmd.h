// The run commands `test run` and `workflow run`: the flags they share and
// the checks of them, the wait that follows a run and its lines, their JSON
// documents and the outcome they leave for telemetry; the resolution of a
// test or workflow named on the command line.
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
#include "base/chan.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json/value.h"
#include "cli/command.h"
#include "cmd/run/run_interrupt.h"
#include "cmd/run/run_options.h"
#include "config/project_context.h"
#include "execution/execution.h"
#include "sse/monitor.h"
#include "ui/ui.h"

namespace tamso::cmd {

// --- Flags ---

inline constexpr int64_t kMinRetries = 1;
inline constexpr int64_t kMaxRetries = 5;
inline constexpr int64_t kDefaultRunTimeoutSeconds = 3600;

// The flags that `test run` and `workflow run` share.
struct runFlags {
  int64_t retries = kMinRetries;
  bool no_wait = false;
  bool open = false;
  bool no_open = false;
  int64_t timeout = kDefaultRunTimeoutSeconds;
  bool json = false;
  bool github_actions = false;
  bool verbose = false;
  bool build = false;
  std::string profile;
  std::string platform;
  std::string location;
  std::vector<std::string> launch_env;
  std::vector<std::string> launch_vars;
  std::vector<std::string> launch_arg_sets;
  std::vector<std::string> launch_arguments;
  bool disable_inherited_launch_vars = false;
  std::vector<std::string> vars;
};

// The usage texts in which the shared flags of the two commands differ.
struct runFlagTexts {
  std::string_view noun;  // "test", "workflow"
  std::string_view location;
  std::string_view launch_env;
  std::string_view launch_var;
  std::string_view launch_arg_set;
  std::string_view launch_arg;
  std::string_view var;
};

// Binds the shared flags to flags and marks those whose values telemetry
// records.
void addRunFlags(cli::Command& cmd, runFlags& flags, const runFlagTexts& texts);

// JSON (the command's --json or the root's) or --github-actions.
bool runMachineOutput(const cli::Command& cmd, const runFlags& flags);

// --location into the run's parameters, with its line under the label
// ("Location", "Location Override").
template <class Params>
base::Status applyRunLocation(Params& params, std::string_view location, std::string_view label) {
  if (location.empty()) return base::Ok();
  Location parsed = TAMSO_TRY(parseLocation(location));
  params.Latitude = parsed.latitude;
  params.Longitude = parsed.longitude;
  params.HasLocation = true;
  ui::PrintInfo("{}: {:.6f}, {:.6f}", label, parsed.latitude, parsed.longitude);
  return base::Ok();
}

// The working directory of a run's project lookups and builds.
base::Result<std::string> runWorkingDirectory();

// --- Command records ---

std::unique_ptr<cli::Command> newTestRunCmd();
std::unique_ptr<cli::Command> newWorkflowRunCmd();
std::unique_ptr<cli::Command> newTestCancelCmd();
std::unique_ptr<cli::Command> newWorkflowCancelCmd();

// --- Flag checks ---

// "--retries must be between 1 and 5 (got N)".
base::Status checkRunRetries(int64_t retries);
// "--profile requires --build", then "--platform requires --build".
base::Status checkBuildOnlyFlags(bool build, std::string_view profile, std::string_view platform);

// --- The wait of a run ---

// The cancellable context of one run's wait with the run interrupt handler
// watching SIGINT and SIGTERM; at destruction the handler stops, signal
// delivery stops and the context is cancelled.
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
  void SetTaskID(std::string_view task_id) { state_.SetTaskID(task_id); }
  bool Cancelled() const { return state_.Cancelled(); }
  // After an interrupt: waits for the cancel request to the service.
  void AwaitCancelRequest() const { state_.AwaitCancelRequest(); }

 private:
  base::Context ctx_;
  base::CancelFunc cancel_;
  base::Chan<int> signals_{2};
  runInterruptState state_;
  std::function<void()> stop_;
};

// One run followed to its end: the spinner until its first status, the
// report link once the task id is known, the run interrupt handler, and the
// lines of an interrupted or failed run.
//
//   runFollow follow(cmd.Context(), {"test", "Test", "tests"}, dev_mode, cancel);
//   follow.Attach<sse::TestStatus>(params, printStatus);
//   auto ran = follow.Finish(runTestExecution(follow.context(), api_key, params));
class runFollow {
 public:
  struct Kind {
    std::string noun_lower;   // "test", "workflow"
    std::string noun_title;   // "Test", "Workflow"
    std::string report_path;  // "tests", "workflows"
  };
  // Starts the spinner "Starting <noun> execution..." and the wait.
  runFollow(const base::Context& parent, Kind kind, bool dev_mode,
            runWait::CancelRequest request_cancel);

  const base::Context& context() const { return wait_.context(); }

  // Sets the task and progress callbacks of params; print shows one status
  // after the spinner stopped and the report link was shown.
  template <class RunStatus, class Params>
  void Attach(Params& params, std::function<void(const RunStatus&)> print) {
    params.OnTaskStarted = [this](const std::string& task_id) { wait_.SetTaskID(task_id); };
    params.OnProgress = [this, print = std::move(print)](const RunStatus& s) {
      Progress(s.TaskID);
      print(s);
    };
  }

  // The run's result. After an interrupt: "<Noun> cancelled by user" and the
  // error "<noun> cancelled"; a failed run: "<Noun> execution failed: <err>"
  // and its error.
  template <class RunResult>
  base::Result<RunResult> Finish(base::Result<RunResult> ran) {
    TAMSO_TRY(Ended(ran.ok() ? nullptr : &ran.error()));
    return ran;
  }

 private:
  void Progress(const std::string& task_id);
  base::Status Ended(const base::Error* failure);

  Kind kind_;
  bool dev_mode_;
  runWait wait_;
  bool report_link_shown_ = false;
};

// --- Name-or-id resolution ---

struct resolvedName {
  std::string id;
  std::string name;
};
const base::Error& errTestNameNotFound();
// A canonical UUID as typed (no lookup), else a local test alias of the
// project, else the first organisation test of exactly that name.
base::Result<resolvedName> resolveTestID(const cli::Command& cmd, std::string_view name_or_id,
                                         const api::Client& client);
// The same with the project the caller already resolved (null: none).
// When the lookup succeeded and no test has the name, the error wraps
// errTestNameNotFound(); a failed lookup gives its own error.
base::Result<resolvedName> resolveTestIDInProject(const base::Context& ctx,
                                                  std::string_view name_or_id,
                                                  const api::Client& client,
                                                  const config::ProjectContext* project);
// "test '<name>' not found" with the aliases of the project's local tests
// that load and, when the local file of that name is refused, the reason.
std::string testNotFoundMessage(std::string_view name, const config::ProjectContext* project);
// The reference of the commands that change or delete a test: a UUID the
// service knows, else a local alias, else the one organisation test of
// exactly that name among the first 100 (several fail with their ids).
base::Result<resolvedName> resolveTestNameOrID(const cli::Command& cmd, const api::Client& client,
                                               const std::string& reference);
// workflowref::Resolve behind the "Searching for workflow..." spinner.
base::Result<resolvedName> resolveWorkflowID(const base::Context& ctx, std::string_view name_or_id,
                                             const api::Client& client);
// The project for a non-UUID argument; nothing for a UUID or when there is
// no project; other failures as the actionable configuration sentence.
base::Result<std::optional<config::ProjectContext>> resolveRunTestProjectContext(
    const cli::Command& cmd, const std::string& dir, std::string_view arg);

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

using execution::RunTestParams;
using execution::RunTestResult;
using execution::RunWorkflowParams;
using execution::RunWorkflowResult;
using execution::WorkflowTestResult;

// The start half of a workflow run, for --no-wait: the workflow is queued
// and its report address returned (the services' queueWorkflowExecution).
base::Result<RunWorkflowResult> queueWorkflowStart(const base::Context& ctx,
                                                   const std::string& api_key,
                                                   const RunWorkflowParams& params,
                                                   const std::string& display_name);

// --- Results ---

// "<banner>", "Running <Title>", a blank line, "<Title> ID: <id>" and the
// retries when above one.
void printRunHeader(std::string_view title, std::string_view id, int64_t retries);
// "<Title> queued successfully", the task id and the report link.
void printQueuedRun(std::string_view title, std::string_view task_id, std::string_view report_url);
// The error text of a finished run that did not pass: "<noun> timed out",
// "<noun> was cancelled", else "<noun> <otherwise>".
std::string runEndedText(std::string_view noun, std::string_view status,
                         std::string_view otherwise);

// The JSON documents on standard output (keys in alphabetical order); a
// failed write is returned.
base::Status outputTestResultJSON(const RunTestResult& result);
base::Status outputWorkflowResultJSON(const RunWorkflowResult& result);
// err carrying the outcome of a run that has a task id, for telemetry; err
// alone for a run the service never started. A "completed" status that did
// not pass reads as "failed".
base::Error completedRunError(const base::Error& err, std::string_view task_id,
                              std::string_view domain, std::string_view status,
                              base::json::Object properties);
// err with the run's completion when the run has a task id; err otherwise.
base::Error completedTestRunError(const RunTestResult* result, const base::Error& err);
base::Error completedWorkflowRunError(const RunWorkflowResult* result, const base::Error& err);

}  // namespace tamso::cmd
