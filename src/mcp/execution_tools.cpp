// run_test and run_workflow block for the whole run on the execution
// library and report each status as progress; get_test_status, cancel_test
// and cancel_workflow are one service request each. A run whose call the
// client cancels is cancelled on the service too.
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "api/executions.h"
#include "api/families.h"
#include "api/outcome.h"
#include "api/runs_service.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "config/base_urls.h"
#include "config/project_context.h"
#include "config/run_report_url.h"
#include "execution/execution.h"
#include "mcp/catalogue.h"
#include "mcp/location_string.h"
#include "mcp/message_output.h"
#include "mcp/next_step.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"
#include "status/status.h"

namespace tamso::mcp {

// Just TestName is required. Location stays raw text until the handler parses it, and the empty
// device, version and orientation strings are passed on as they are, as no override.
struct RunTestInput {
  std::string TestName;
  int64_t Retries = 0;
  std::string BuildVersionID;
  std::string Location;
  std::string DeviceModel;
  std::string OSVersion;
  std::string Orientation;
  std::vector<std::string> LaunchVars;
  std::vector<std::string> LaunchArgSets;
  std::vector<std::string> LaunchArguments;
  bool DisableInheritedLaunchVars = false;
};
TAMSO_JSON_RECORD(RunTestInput) {
  field("test_name", &Self::TestName, "Test name (alias from .tamso/config.yaml) or UUID");
  // The range shown to the client is 1 to 5, yet a call without the field arrives as 0, which
  // runRetries turns into 1. A value above 5 is refused, not lowered to 5.
  field("retries", &Self::Retries, kOmitEmpty, "Number of retry attempts (1-5)");
  field("build_version_id", &Self::BuildVersionID, kOmitEmpty,
        "Specific build version ID to test against");
  field("location", &Self::Location, kOmitEmpty,
        "Override GPS location as lat,lng (e.g. 37.7749,-122.4194)");
  field("device_model", &Self::DeviceModel, kOmitEmpty,
        "Override device model (e.g. iPhone 16, Pixel 7)");
  field("os_version", &Self::OSVersion, kOmitEmpty,
        "Override OS version (e.g. iOS 18.5, Android 14)");
  field("orientation", &Self::Orientation, kOmitEmpty,
        "Override device orientation (portrait or landscape)");
  field("launch_vars", &Self::LaunchVars, kOmitEmpty,
        "Additional organization launch-variable keys or IDs.");
  field("launch_arg_sets", &Self::LaunchArgSets, kOmitEmpty,
        "Stored iOS argument-set names or IDs.");
  field("launch_arguments", &Self::LaunchArguments, kOmitEmpty,
        "Inline non-secret iOS app argument tokens in exact order.");
  field("disable_inherited_launch_vars", &Self::DisableInheritedLaunchVars, kOmitEmpty,
        "Ignore TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS entirely; explicit launch_vars still apply.");
}

// Joins two sources. Status, ids, duration and report address come from the finished run, while
// CompletedSteps, TotalSteps and LastStep come from the last progress status. They stay 0 and
// empty when no status ever arrived.
struct RunTestOutput {
  bool Success = false;
  std::string TaskID;
  std::string TestID;
  std::string TestName;
  std::string Status;
  std::string Duration;
  std::string ReportURL;
  std::string ViewerURL;
  int64_t CompletedSteps = 0;
  int64_t TotalSteps = 0;
  std::string LastStep;
  std::string ErrorMessage;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD(RunTestOutput) {
  field("success", &Self::Success);
  field("task_id", &Self::TaskID);
  field("test_id", &Self::TestID);
  field("test_name", &Self::TestName);
  field("status", &Self::Status);
  field("duration", &Self::Duration);
  field("report_url", &Self::ReportURL);
  field("viewer_url", &Self::ViewerURL, kOmitEmpty);
  field("completed_steps", &Self::CompletedSteps, kOmitEmpty);
  field("total_steps", &Self::TotalSteps, kOmitEmpty);
  field("last_step", &Self::LastStep, kOmitEmpty);
  field("error_message", &Self::ErrorMessage, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

// Has no device, OS or orientation override, unlike a single test, and names the app per platform,
// because the tests of one workflow may run on both. The launch fields carry the same names as in
// RunTestInput, which applyLaunchOptions relies on.
struct RunWorkflowInput {
  std::string WorkflowName;
  int64_t Retries = 0;
  std::string IOSAppID;
  std::string AndroidAppID;
  std::string Location;
  std::vector<std::string> LaunchVars;
  std::vector<std::string> LaunchArgSets;
  std::vector<std::string> LaunchArguments;
  bool DisableInheritedLaunchVars = false;
};
TAMSO_JSON_RECORD(RunWorkflowInput) {
  field("workflow_name", &Self::WorkflowName,
        "Workflow name (alias from .tamso/config.yaml) or UUID");
  field("retries", &Self::Retries, kOmitEmpty, "Number of retry attempts (1-5)");
  field("ios_app_id", &Self::IOSAppID, kOmitEmpty, "Override iOS app ID for all tests in workflow");
  field("android_app_id", &Self::AndroidAppID, kOmitEmpty,
        "Override Android app ID for all tests in workflow");
  field("location", &Self::Location, kOmitEmpty,
        "Override GPS location as lat,lng (e.g. 37.7749,-122.4194)");
  field("launch_vars", &Self::LaunchVars, kOmitEmpty,
        "Additional organization launch-variable keys or IDs for every child test.");
  field("launch_arg_sets", &Self::LaunchArgSets, kOmitEmpty,
        "Stored iOS argument-set names or IDs for iOS child tests.");
  field("launch_arguments", &Self::LaunchArguments, kOmitEmpty,
        "Inline non-secret iOS app argument tokens for iOS child tests.");
  field("disable_inherited_launch_vars", &Self::DisableInheritedLaunchVars, kOmitEmpty,
        "Ignore TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS entirely; explicit launch_vars still apply.");
}

// TotalTests, PassedTests and FailedTests are taken from the finished run, CompletedTests from the
// last progress status. After an interrupted run the two sources need not agree.
struct RunWorkflowOutput {
  bool Success = false;
  std::string TaskID;
  std::string WorkflowID;
  std::string Status;
  int64_t TotalTests = 0;
  int64_t PassedTests = 0;
  int64_t FailedTests = 0;
  std::string Duration;
  std::string ReportURL;
  std::string ViewerURL;
  int64_t CompletedTests = 0;
  std::string CurrentTest;
  std::string ErrorMessage;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD(RunWorkflowOutput) {
  field("success", &Self::Success);
  field("task_id", &Self::TaskID);
  field("workflow_id", &Self::WorkflowID);
  field("status", &Self::Status);
  field("total_tests", &Self::TotalTests);
  field("passed_tests", &Self::PassedTests);
  field("failed_tests", &Self::FailedTests);
  field("duration", &Self::Duration);
  field("report_url", &Self::ReportURL);
  field("viewer_url", &Self::ViewerURL, kOmitEmpty);
  field("completed_tests", &Self::CompletedTests, kOmitEmpty);
  field("current_test", &Self::CurrentTest, kOmitEmpty);
  field("error_message", &Self::ErrorMessage, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

struct GetTestStatusInput {
  std::string TaskID;
};
TAMSO_JSON_RECORD(GetTestStatusInput) {
  field("task_id", &Self::TaskID, "The task ID of the test execution");
}

// Status carries the service's own word for the run, or "error" when this tool could not ask. In
// the second case ErrorMessage says why, and the numbers stay 0.
struct GetTestStatusOutput {
  std::string Status;
  int64_t Progress = 0;
  std::string CurrentStep;
  int64_t CompletedSteps = 0;
  int64_t TotalSteps = 0;
  std::string Duration;
  std::string ErrorMessage;
};
TAMSO_JSON_RECORD(GetTestStatusOutput) {
  field("status", &Self::Status);
  field("progress", &Self::Progress);
  field("current_step", &Self::CurrentStep, kOmitEmpty);
  field("completed_steps", &Self::CompletedSteps);
  field("total_steps", &Self::TotalSteps);
  field("duration", &Self::Duration, kOmitEmpty);
  field("error_message", &Self::ErrorMessage, kOmitEmpty);
}

struct CancelTestInput {
  std::string TaskID;
};
TAMSO_JSON_RECORD(CancelTestInput) {
  field("task_id", &Self::TaskID, "The task ID of the running test execution to cancel");
}

// Has the same single field as CancelTestInput but stays a type of its own, since the description
// shown to the client differs.
struct CancelWorkflowInput {
  std::string TaskID;
};
TAMSO_JSON_RECORD(CancelWorkflowInput) {
  field("task_id", &Self::TaskID, "The task ID of the running workflow execution to cancel");
}

using CancelTestOutput = MessageOutput;
using CancelWorkflowOutput = MessageOutput;

namespace {

// One hour, in seconds, given to both run tools as the run's timeout. The tool call blocks for as
// long as the run is followed.
constexpr int64_t kMCPRunTimeoutSeconds = 3600;
// How long the service's cancel of a run whose call ended may take.
constexpr auto kRunCancelTimeout = std::chrono::seconds(10);

// Retries 0 or less mean 1; more than 5 fail.
std::optional<int64_t> runRetries(int64_t retries) {
  // So -2 and 0 give 1, 3 stays 3, and 6 gives nullopt, which both run tools answer with an error
  // before anything is started.
  if (retries <= 0) return 1;
  if (retries > 5) return std::nullopt;
  return retries;
}

// Progress notifications of one run: only when the number grows (the first
// one always), without a total of 0.
class runProgress {
 public:
  explicit runProgress(protocol::Progress* progress) : progress_(progress) {}
  void Report(int64_t done, int64_t total, const std::string& message) {
    // A client that asked for no progress costs nothing here, and a null progress is allowed.
    // Since last_ is set further down, a report dropped here does not count as sent.
    if (!progress_ || !progress_->wanted()) return;
    // Counts of 0, 0, 1, 1, 2 are sent as 0, 1, 2. A status that changes its text but not its
    // count is therefore not sent, nor is a count that falls back.
    if (last_ && done <= *last_) return;
    last_ = done;
    // Stays empty for a total of 0 or less, so the client is told that the total is unknown and
    // not that 0 steps make up the run.
    std::optional<double> total_value;
    if (total > 0) total_value = static_cast<double>(total);
    progress_->Notify(static_cast<double>(done), total_value, message);
  }

 private:
  // Not owned. It comes from the call's request, so this object must not outlive the call.
  protocol::Progress* progress_;
  // Empty until the first report. A plain 0 would swallow that first report, because a run starts
  // with 0 steps done and 0 is not greater than 0.
  std::optional<int64_t> last_;
};

// With the duration "12s" the text "[running] Step 2/5: Log in" becomes "[running] Step 2/5: Log
// in (12s)". An empty duration leaves no empty brackets behind.
std::string withDuration(std::string message, const std::string& duration) {
  if (!duration.empty()) message += " (" + duration + ")";
  return message;
}

// The launch variables, arguments and location both run tools pass on.
template <class Params, class In>
void applyLaunchOptions(Params& params, const In& in, const std::optional<mcpLocation>& location) {
  // A template because the two parameter types are separate and share just the field names.
  // Renaming one of these fields in either type, or in an input record, breaks the build here.
  params.LaunchVars = in.LaunchVars;
  params.LaunchArgSets = in.LaunchArgSets;
  params.LaunchArguments = in.LaunchArguments;
  params.DisableInheritedLaunchVars = in.DisableInheritedLaunchVars;
  if (location) {
    params.Latitude = location->Latitude;
    params.Longitude = location->Longitude;
    // Set along with the coordinates because 0,0 is a real place: latitude and longitude alone
    // could not tell an override from no override.
    params.HasLocation = true;
  }
}

// After a run whose call ended before the service reported its end, the
// road of an interrupted run: the service is asked to cancel the task.
template <class Cancel>
void cancelInterruptedRun(const base::Context& call_ctx, const std::string& task_id,
                          const std::string* last_status, Cancel cancel) {
  // A call that is still alive means that the run came to its own end, so there is nothing to
  // cancel. Without a task id there is no run that could be named to the service.
  if (!call_ctx.Done() || task_id.empty()) return;
  // A run whose last status was already final needs no cancel. The status is lowered first, so its
  // letter case does not matter. With a null status, when no progress ever arrived, the cancel is
  // sent.
  if (last_status && status::IsTerminal(base::text::ToLower(*last_status))) return;
  // The call's own context is already done, and a request made with it would end at once. A fresh
  // one with its own time limit lets the cancel go out without holding the ended call for long.
  auto [ctx, release] = base::WithTimeout(base::Background(), kRunCancelTimeout);
  (void)cancel(ctx, task_id);
  // Frees the timeout once the request has returned. The answer of the cancel is dropped, so a
  // failed cancel does not change what the tool reports about the run.
  release();
}

// Checks the input, the organization, the project and the location first, so a refusal at any of
// these starts no run. It then blocks in RunTest, cancels on the service if the call ended early,
// and turns the result into the output with its next steps. Refusals come back as a normal record
// with Success false; just the project setup error travels as the error of the Result.
base::Result<RunTestOutput> handleRunTest(Server& s, const base::Context& ctx,
                                          const protocol::CallRequest& req,
                                          const RunTestInput& in) {
  RunTestOutput out;
  auto failed = [&](std::string text) {
    out.Success = false;
    out.ErrorMessage = std::move(text);
    return out;
  };
  if (in.TestName.empty()) return failed("test_name is required");
  std::optional<int64_t> retries = runRetries(in.Retries);
  if (!retries) return failed("retries must be between 1 and 5");
  // An empty message means that the organizations agree. The check stands before the run because a
  // started run would already belong to the wrong one.
  if (std::string blocked = s.orgMismatchMessage(ctx); !blocked.empty()) return failed(blocked);

  // Written by the progress callback and read after the run, for the cancel decision and the step
  // counts. The callback holds it by reference, so it has to be declared outside the callback and
  // live until RunTest returns.
  std::optional<sse::TestStatus> last;
  runProgress progress(req.progress);

  std::string tests_dir;
  auto project = s.resolveOptionalCanonicalProject();
  if (!project.ok()) {
    // This setup error leaves as the Result's error instead of ErrorMessage, which is why this
    // handler returns a Result while the workflow one returns a plain record. Other project errors
    // become ordinary refusals.
    if (auto setup = s.compositeProjectSetupError(project.error())) return *setup;
    return failed(project.error().text());
  }
  // Finding no project is not an error: tests_dir stays empty, and the test can still be given by
  // its UUID.
  if (*project) tests_dir = (*project)->TestsDir;

  std::optional<mcpLocation> location;
  if (!in.Location.empty()) {
    // Parsed before the run starts, so a malformed location costs no run. An empty string skips
    // this and leaves the location unset.
    auto parsed = parseLocationString(in.Location);
    if (!parsed.ok()) return failed(parsed.error().text());
    location = *parsed;
  }

  execution::RunTestParams params;
  params.TestNameOrID = in.TestName;
  params.TestsDir = tests_dir;
  params.Retries = *retries;
  params.BuildVersionID = in.BuildVersionID;
  params.Timeout = kMCPRunTimeoutSeconds;
  params.DevMode = s.devMode();
  params.OnProgress = [&](const sse::TestStatus& status) {
    // Stored before the report, which may drop the status because its count did not grow. The
    // final status and the last step are thus kept even when the client never saw them.
    last = status;
    std::string message =
        status.TotalSteps > 0
            ? fmt::format("[{}] Step {}/{}: {}", status.Status, status.CompletedSteps,
                          status.TotalSteps, status.CurrentStep)
            : fmt::format("[{}] {}", status.Status, status.CurrentStep);
    // With 2 of 5 steps done this sends 2 and 5 with "[running] Step 2/5: Log in". While the total
    // is still 0 the text has no step count and the notification no total.
    progress.Report(status.CompletedSteps, status.TotalSteps,
                    withDuration(std::move(message), status.Duration));
  };
  params.DeviceModel = in.DeviceModel;
  params.OsVersion = in.OSVersion;
  params.Orientation = in.Orientation;
  applyLaunchOptions(params, in, location);

  // The connection in force now starts, follows and cancels the run, even if
  // another key comes into force meanwhile.
  const api::Families& families = s.services();
  auto run = execution::RunTest(ctx, execution::runServicesOf(families), params);
  // An error here carries no run record, so there is no task id to cancel. A run that was started
  // but ended badly comes back as a value, with its reason in error_message.
  if (!run.ok()) return failed(run.error().text());
  cancelInterruptedRun(ctx, run->task_id, last ? &last->Status : nullptr,
                       [&](const base::Context& c, const std::string& id) {
                         // Uses the context handed in, not the call's, which is done by the time
                         // this runs.
                         return families.runs.CancelTest(c, id);
                       });

  out.Success = run->success;
  out.TaskID = run->task_id;
  out.TestID = run->test_id;
  out.TestName = run->test_name;
  out.Status = run->status;
  out.Duration = run->duration;
  out.ReportURL = run->report_url;
  out.ErrorMessage = run->error_message;
  // For a test the viewer address is the report address; the workflow tool builds its own from the
  // task id.
  out.ViewerURL = run->report_url;
  if (last) {
    out.CompletedSteps = last->CompletedSteps;
    out.TotalSteps = last->TotalSteps;
    out.LastStep = last->CurrentStep;
  }

  // The task id is the service's and the name the caller's: both enter the
  // steps as data, and a step whose value is empty is not offered.
  auto status_step = [&](std::string reason) {
    return StepWith("get_test_status", "task_id", out.TaskID, std::move(reason));
  };
  auto retry_step = [&](std::string reason) {
    return StepWith("run_test", "test_name", in.TestName, std::move(reason));
  };
  // Appends the steps in the order given and skips the empty ones. It adds to NextSteps, so a
  // plain assignment to the list has to come before it, as in the success case.
  auto steps = [&](std::initializer_list<std::optional<NextStep>> offered) {
    for (const std::optional<NextStep>& step : offered)
      if (step) out.NextSteps.push_back(*step);
  };
  // Tested before Success, because an unknown outcome is neither success nor failure. No retry is
  // offered here: a second run could start beside one that is still going.
  if (out.Status == execution::kRunStatusUnknown) {
    // The program lost sight of the run: look before starting another.
    if (out.TaskID.empty()) {
      // The old message goes into the new text before it is replaced, so the cause stays visible.
      // With no task id to ask about, the user is pointed to the test's history instead.
      out.ErrorMessage =
          api::MayHaveHappenedText("the test run may have started", out.ErrorMessage,
                                   base::ShownCommand::Of("tamso", "test", "history", in.TestName));
      out.NextSteps = {{"get_test_status", "",
                        "Find out whether this run started (its task id is in 'tamso test "
                        "history') before running the test again"}};
    } else {
      out.ErrorMessage =
          "lost sight of the test run, which may still be going: " + out.ErrorMessage;
      steps({status_step("See whether the run is still going before running the test again")});
    }
  } else if (out.Success) {
    out.NextSteps = {{"open_test_editor", "", "View detailed test report in browser"}};
    steps({status_step("Get step-by-step execution details")});
  } else if (out.Status == "cancelled" || out.Status == "timeout") {
    // A cancelled or timed-out run says little about the test, so the retry comes first. After a
    // real failure the order is reversed: look at the steps, then run again.
    steps({retry_step("Retry the test"), status_step("Check what happened before cancellation")});
  } else {
    steps({status_step("Get step-by-step failure details"),
           retry_step("Retry the test after fixing the issue")});
  }
  return out;
}

// Follows the path of handleRunTest with two differences: the workflow name is resolved to an id
// before the run, and no local tests directory is involved. Every refusal is written into the
// record, so no Result is needed.
RunWorkflowOutput handleRunWorkflow(Server& s, const base::Context& ctx,
                                    const protocol::CallRequest& req, const RunWorkflowInput& in) {
  RunWorkflowOutput out;
  auto failed = [&](std::string text) {
    out.Success = false;
    out.ErrorMessage = std::move(text);
    return out;
  };
  if (in.WorkflowName.empty()) return failed("workflow_name is required");
  std::optional<int64_t> retries = runRetries(in.Retries);
  if (!retries) return failed("retries must be between 1 and 5");
  if (std::string blocked = s.orgMismatchMessage(ctx); !blocked.empty()) return failed(blocked);

  std::optional<sse::WorkflowStatus> last;
  runProgress progress(req.progress);

  // The workflow is resolved, run and cancelled through the families in
  // force when the call started.
  const std::shared_ptr<const api::Families> held = s.callFamilies();
  // A reference into the object that held keeps alive. The cancel callback below uses it after the
  // run, so held must stay in scope until then, even if the server changes to other families
  // meanwhile.
  const api::Families& families = *held;
  auto workflow_id = s.resolveWorkflowID(ctx, families, in.WorkflowName);
  // A name that cannot be resolved ends the call here, before any run exists.
  if (!workflow_id.ok()) return failed(workflow_id.error().text());

  std::optional<mcpLocation> location;
  if (!in.Location.empty()) {
    auto parsed = parseLocationString(in.Location);
    if (!parsed.ok()) return failed(parsed.error().text());
    location = *parsed;
  }

  execution::RunWorkflowParams params;
  // Takes the resolved id, not the caller's text, so the run cannot settle on another workflow
  // than the one found above. The caller's text is used again for the retry step and the history
  // command.
  params.WorkflowNameOrID = *workflow_id;
  params.Retries = *retries;
  params.Timeout = kMCPRunTimeoutSeconds;
  params.DevMode = s.devMode();
  params.OnProgress = [&](const sse::WorkflowStatus& status) {
    // Kept for each status, while the report below is sent just when the number of completed tests
    // grows. A test that merely moves forward inside the workflow sends nothing.
    last = status;
    progress.Report(
        status.CompletedTests, status.TotalTests,
        withDuration(fmt::format("[{}] {}/{} tests completed ({} passed, {} failed)", status.Status,
                                 status.CompletedTests, status.TotalTests, status.PassedTests,
                                 status.FailedTests),
                     status.Duration));
  };
  params.IOSAppID = in.IOSAppID;
  params.AndroidAppID = in.AndroidAppID;
  applyLaunchOptions(params, in, location);

  auto run = execution::RunWorkflow(ctx, execution::runServicesOf(families), params);
  if (!run.ok()) return failed(run.error().text());
  // Same rule as for a test: the cancel goes out if the call has ended, a task id is known and the
  // last status was not final. It runs through the families that started the workflow.
  cancelInterruptedRun(ctx, run->task_id, last ? &last->Status : nullptr,
                       [&](const base::Context& c, const std::string& id) {
                         return families.runs.CancelWorkflow(c, id);
                       });

  out.Success = run->success;
  out.TaskID = run->task_id;
  out.WorkflowID = run->workflow_id;
  out.Status = run->status;
  out.TotalTests = run->total_tests;
  out.PassedTests = run->passed_tests;
  out.FailedTests = run->failed_tests;
  out.Duration = run->duration;
  out.ReportURL = run->report_url;
  out.ErrorMessage = run->error_message;
  // No address for a run the service never started.
  if (!out.TaskID.empty()) {
    out.ViewerURL = config::WorkflowReportURL(s.devMode(), out.TaskID);
  }
  if (last) {
    out.CompletedTests = last->CompletedTests;
    out.CurrentTest = last->WorkflowName;
  }

  // Offers the name as the caller gave it, so the suggested call looks like the one just made.
  auto retry_step = [&](std::string reason) {
    return StepWith("run_workflow", "workflow_name", in.WorkflowName, std::move(reason));
  };
  // As for a test, an unknown outcome is handled first and no retry is offered. The next step is
  // the list of workflows, whether or not a task id is known.
  if (out.Status == execution::kRunStatusUnknown) {
    // The program lost sight of the run: look before starting another.
    if (out.TaskID.empty()) {
      out.ErrorMessage = api::MayHaveHappenedText(
          "the workflow run may have started", out.ErrorMessage,
          base::ShownCommand::Of("tamso", "workflow", "history", in.WorkflowName));
    } else {
      out.ErrorMessage =
          "lost sight of the workflow run, which may still be going: " + out.ErrorMessage;
    }
    out.NextSteps = {{"list_workflows", "",
                      "See the workflow's latest run and its status before running it again"}};
  } else if (out.Success) {
    out.NextSteps = {{"open_workflow_editor", "", "View detailed workflow report in browser"}};
  } else if (out.Status == "cancelled" || out.Status == "timeout") {
    if (auto step = retry_step("Retry the workflow")) out.NextSteps.push_back(*step);
  } else {
    // A workflow can fail without a single failed test counted, for instance when it ends before
    // one has finished. Details are then not offered, only the retry. With 2 failures the step
    // reads "View details for 2 failed test(s)".
    if (out.FailedTests > 0) {
      out.NextSteps.push_back({"open_workflow_editor", "",
                               fmt::format("View details for {} failed test(s)", out.FailedTests)});
    }
    if (auto step = retry_step("Retry the workflow after investigating failures")) {
      out.NextSteps.push_back(*step);
    }
  }
  return out;
}

// One request and one answer, without following the run. It changes nothing on the service and
// makes no organization check, unlike the cancel tools.
GetTestStatusOutput handleGetTestStatus(Server& s, const base::Context& ctx,
                                        const GetTestStatusInput& in) {
  GetTestStatusOutput out;
  if (in.TaskID.empty()) {
    out.Status = "error";
    out.ErrorMessage = "task_id is required";
    return out;
  }
  auto answer = s.services().runs.GetTestStatus(ctx, in.TaskID);
  if (!answer.ok()) {
    out.Status = "error";
    out.ErrorMessage = "failed to get test status: " + answer.error().text();
    return out;
  }
  out.Status = answer->status;
  // Converting NaN or infinity to an integer is undefined behaviour in C++, so those become 0.
  // Finite values lose their fraction and are not rounded: 66.7 gives 66.
  out.Progress = std::isfinite(answer->progress) ? static_cast<int64_t>(answer->progress) : 0;
  out.CurrentStep = answer->current_step;
  out.CompletedSteps = answer->steps_completed;
  out.TotalSteps = answer->total_steps;
  out.ErrorMessage = answer->error_message;
  // Left empty until the service reports a time above 0, so a run that has not begun shows no
  // "0.0s". A time of 12.34 seconds is shown as "12.3s".
  if (answer->execution_time_seconds > 0) {
    out.Duration = fmt::format("{:.1f}s", answer->execution_time_seconds);
  }
  return out;
}

// The shared body of both cancel tools. Out needs Success, Message and Error, and noun goes just
// into the error text. The cancel call is made once, after the id and the organization have been
// checked, so a refused call sends no cancel.
template <class Out, class Cancel>
Out cancelExecution(Server& s, const base::Context& ctx, const std::string& task_id,
                    std::string_view noun, Cancel cancel) {
  Out out;
  if (task_id.empty()) {
    out.Error = "task_id is required";
    return out;
  }
  if (std::string blocked = s.orgMismatchMessage(ctx); !blocked.empty()) {
    out.Error = std::move(blocked);
    return out;
  }
  auto answer = cancel(task_id);
  if (!answer.ok()) {
    out.Error = fmt::format("failed to cancel {}: {}", noun, answer.error().text());
    return out;
  }
  // The service's own verdict is passed on. A request that was answered can still have Success
  // false, with the reason in Message and an empty Error.
  out.Success = answer->success;
  out.Message = answer->message;
  return out;
}

// The cancel uses the call's own context, since here the client is still waiting. After an
// interrupted run a fresh context is needed instead. The lambda may capture by reference because
// it is called before cancelExecution returns.
CancelTestOutput handleCancelTest(Server& s, const base::Context& ctx, const CancelTestInput& in) {
  return cancelExecution<CancelTestOutput>(s, ctx, in.TaskID, "test", [&](const std::string& id) {
    return s.services().runs.CancelTest(ctx, id);
  });
}

CancelWorkflowOutput handleCancelWorkflow(Server& s, const base::Context& ctx,
                                          const CancelWorkflowInput& in) {
  return cancelExecution<CancelWorkflowOutput>(
      s, ctx, in.TaskID, "workflow",
      [&](const std::string& id) { return s.services().runs.CancelWorkflow(ctx, id); });
}

// Goes through TypedAnswerOf because the handler returns a Result, whose error must reach the
// protocol layer. The captured server pointer is not owned and has to stay valid for as long as
// the tool is registered.
void bindRunTest(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  protocol::AddTypedTool<RunTestInput, RunTestOutput>(
      protocol_server, std::move(def),
      [s = &server](const base::Context& ctx, const protocol::CallRequest& req,
                    const RunTestInput& in) {
        return protocol::TypedAnswerOf(handleRunTest(*s, ctx, req, in));
      });
}

// The handler returns a plain record, so it is wrapped directly and its failures reach the client
// as fields. The request is passed along because the run reports its progress through it.
void bindRunWorkflow(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  protocol::AddTypedTool<RunWorkflowInput, RunWorkflowOutput>(
      protocol_server, std::move(def),
      [s = &server](const base::Context& ctx, const protocol::CallRequest& req,
                    const RunWorkflowInput& in) {
        return protocol::TypedAnswer<RunWorkflowOutput>{.output =
                                                            handleRunWorkflow(*s, ctx, req, in)};
      });
}

// The request goes unused: a single status query has no progress to report. The same holds for the
// two cancel bindings below.
void bindGetTestStatus(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  protocol::AddTypedTool<GetTestStatusInput, GetTestStatusOutput>(
      protocol_server, std::move(def),
      [s = &server](const base::Context& ctx, const protocol::CallRequest&,
                    const GetTestStatusInput& in) {
        return protocol::TypedAnswer<GetTestStatusOutput>{.output =
                                                              handleGetTestStatus(*s, ctx, in)};
      });
}

void bindCancelTest(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  protocol::AddTypedTool<CancelTestInput, CancelTestOutput>(
      protocol_server, std::move(def),
      [s = &server](const base::Context& ctx, const protocol::CallRequest&,
                    const CancelTestInput& in) {
        return protocol::TypedAnswer<CancelTestOutput>{.output = handleCancelTest(*s, ctx, in)};
      });
}

void bindCancelWorkflow(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  protocol::AddTypedTool<CancelWorkflowInput, CancelWorkflowOutput>(
      protocol_server, std::move(def),
      [s = &server](const base::Context& ctx, const protocol::CallRequest&,
                    const CancelWorkflowInput& in) {
        return protocol::TypedAnswer<CancelWorkflowOutput>{.output =
                                                               handleCancelWorkflow(*s, ctx, in)};
      });
}

}  // namespace

// A new tool of this group needs its handler, its bind function and a line in this table; without
// the line the bind function is never handed out. The array is static so that the returned span
// stays valid.
std::span<const ToolBinding> executionToolBindings() {
  static constexpr ToolBinding kBindings[] = {
      {"run_test", bindRunTest},
      {"run_workflow", bindRunWorkflow},
      {"get_test_status", bindGetTestStatus},
      {"cancel_test", bindCancelTest},
      {"cancel_workflow", bindCancelWorkflow},
  };
  return kBindings;
}

}  // namespace tamso::mcp
