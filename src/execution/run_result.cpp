/*
 * Turns the results of test and workflow runs into indented JSON text and into errors that carry
 * the run's outcome for telemetry, and starts a workflow without waiting for it. For JSON, a
 * result is copied into an output struct whose field list names the keys, and that struct is
 * encoded. For telemetry, the test and workflow functions gather their own properties, then share
 * one helper that decides whether the error gets a completion at all. Queueing returns a result
 * with the status "queued", which the workflow document shows again as its own flag.
 */
#include "execution/run_result.h"

#include <fmt/format.h>

#include "analytics/errors.h"
#include "api/executions.h"
#include "api/runs_service.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "config/run_report_url.h"
#include "execution/execution.h"

namespace tamso::execution {

namespace {

// Keys in alphabetical order.
struct testResultOutput {
  // testResultJSON fills this struct by position, so the order of the members matters: swapping
  // two strings here would still compile and put their values under the wrong keys.
  std::string duration;
  std::string error;
  std::string report_link;
  std::string status;
  bool success = false;
  std::string task_id;
  std::string test_id;
  std::string test_name;
};
// The string is the key readers of the document see, the pointer the member it comes from. A
// member can be renamed freely; a changed key breaks those readers.
TAMSO_JSON_RECORD(testResultOutput) {
  field("duration", &Self::duration);
  field("error", &Self::error);
  field("report_link", &Self::report_link);
  field("status", &Self::status);
  field("success", &Self::success);
  field("task_id", &Self::task_id);
  field("test_id", &Self::test_id);
  field("test_name", &Self::test_name);
}

// The document of a finished run, keys in alphabetical order.
struct workflowTestResultOutput {
  // Also filled by position, in the loop of workflowResultJSON, so a new member needs its value at
  // the same place there.
  std::string duration;
  std::string error_message;
  std::string platform;
  std::string status;
  bool success = false;
  std::string test_name;
};
TAMSO_JSON_RECORD(workflowTestResultOutput) {
  field("duration", &Self::duration);
  // The message of a single test is under "error_message", while the run documents use "error" for
  // theirs.
  field("error_message", &Self::error_message);
  field("platform", &Self::platform);
  field("status", &Self::status);
  field("success", &Self::success);
  field("test_name", &Self::test_name);
}

// Filled by designated initialisers, which C++ requires in the order of declaration; a member
// moved here has to move in workflowResultJSON too.
struct workflowResultOutput {
  int64_t completed_tests = 0;
  std::string duration;
  std::string error;
  int64_t failed_tests = 0;
  int64_t passed_tests = 0;
  bool queued = false;
  std::string report_link;
  std::string status;
  bool success = false;
  std::string task_id;
  std::vector<workflowTestResultOutput> tests;
  int64_t total_tests = 0;
  std::string workflow_id;
  std::string workflow_name;
};
TAMSO_JSON_RECORD(workflowResultOutput) {
  field("completed_tests", &Self::completed_tests);
  field("duration", &Self::duration);
  field("error", &Self::error);
  field("failed_tests", &Self::failed_tests);
  field("passed_tests", &Self::passed_tests);
  field("queued", &Self::queued, kOmitEmpty);
  field("report_link", &Self::report_link);
  field("status", &Self::status);
  field("success", &Self::success);
  field("task_id", &Self::task_id);
  field("tests", &Self::tests);
  field("total_tests", &Self::total_tests);
  field("workflow_id", &Self::workflow_id);
  field("workflow_name", &Self::workflow_name);
}

// err carrying the outcome of a run that has a task id, for telemetry; err
// alone for a run the service never started.
base::Error completedRunError(const base::Error& err, std::string_view task_id,
                              std::string_view domain, std::string_view status,
                              base::json::Object properties) {
  // A blank task id, spaces included, means there is no run to report on, so the properties are
  // dropped and err goes back as it came.
  if (base::text::TrimSpace(task_id).empty()) return err;
  // The caller holds an error, so an empty status or "completed" is reported as "failed"; another
  // one, say "cancelled", passes through. The comparison is exact, which is why both callers trim
  // the status first.
  const std::string domain_status =
      status.empty() || status == "completed" ? "failed" : std::string(status);
  return analytics::CompletedWithExitCode(
      err, analytics::CommandCompletion{.ExitCode = 1,
                                        .Domain = std::string(domain),
                                        .DomainStatus = domain_status,
                                        .Properties = std::move(properties)});
}

}  // namespace

base::Result<std::string> testResultJSON(const RunTestResult& result) {
  const testResultOutput doc{result.duration, result.error_message, result.report_url,
                             result.status,   result.success,       result.task_id,
                             result.test_id,  result.test_name};
  return base::json::Encode(doc, base::json::kIndented);
}

base::Result<std::string> workflowResultJSON(const RunWorkflowResult& result) {
  // The tests are not named here and start as an empty list, which the loop below fills. The
  // queued flag is derived from the status text, so it is true for what queueWorkflowStart
  // returns.
  workflowResultOutput doc{.completed_tests = result.completed_tests,
                           .duration = result.duration,
                           .error = result.error_message,
                           .failed_tests = result.failed_tests,
                           .passed_tests = result.passed_tests,
                           .queued = result.status == "queued",
                           .report_link = result.report_url,
                           .status = result.status,
                           .success = result.success,
                           .task_id = result.task_id,
                           .total_tests = result.total_tests,
                           .workflow_id = result.workflow_id,
                           .workflow_name = result.workflow_name};
  // Keeps the order of the tests in the result.
  for (const WorkflowTestResult& t : result.tests)
    doc.tests.push_back(
        {t.duration, t.error_message, t.platform, t.status, t.success, t.test_name});
  return base::json::Encode(doc, base::json::kIndented);
}

base::Error completedTestRunError(const RunTestResult* result, const base::Error& err) {
  // Null means the run left no result, so there is no outcome to attach.
  if (!result) return err;
  // Trimmed once for two uses: with " completed " the property test_status reads "completed",
  // while the helper turns the domain status into "failed".
  const std::string status = base::text::Trimmed(result->status);
  return completedRunError(err, result->task_id, "test_run", status,
                           {{"test_task_id", base::text::Trimmed(result->task_id)},
                            {"test_id", result->test_id},
                            {"test_status", status},
                            {"test_success", result->success}});
}

base::Error completedWorkflowRunError(const RunWorkflowResult* result, const base::Error& err) {
  if (!result) return err;
  const std::string status = base::text::Trimmed(result->status);
  // The counts go out as the result holds them, with no check that passed and failed add up to
  // completed. The task id is trimmed for the property, and the helper trims it again for its own
  // test.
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

base::Result<RunWorkflowResult> queueWorkflowStart(const base::Context& ctx,
                                                   const RunServices& services,
                                                   const RunWorkflowParams& p,
                                                   const std::string& display_name) {
  // A request that can't be built returns its error here, before anything is sent to the service.
  api::ExecuteWorkflowRequest req = TAMSO_TRY(NewWorkflowRequest(ctx, services.variables, p));
  auto started = TAMSO_TRY(services.runs.ExecuteWorkflow(ctx, req));
  // Success means that the start was accepted, not that tests passed; the counts aren't set
  // because nothing has been waited for. workflow_id repeats what the caller gave, which may be a
  // name rather than an id. The report address needs the task id, so it can't be built before the
  // service has answered.
  return RunWorkflowResult{
      .success = true,
      .task_id = started.task_id,
      .workflow_id = p.WorkflowNameOrID,
      .workflow_name = display_name,
      .status = "queued",
      .report_url = config::WorkflowReportURL(p.DevMode, started.task_id),
  };
}

}  // namespace tamso::execution
