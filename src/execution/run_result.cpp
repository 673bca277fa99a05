#include "execution/run_result.h"

#include <fmt/format.h>

#include "analytics/errors.h"
#include "api/client.h"
#include "api/executions.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "config/base_urls.h"
#include "execution/execution.h"

namespace tamso::execution {

namespace {

// err carrying the outcome of a run that has a task id, for telemetry; err
// alone for a run the service never started.
base::Error completedRunError(const base::Error& err, std::string_view task_id,
                              std::string_view domain, std::string_view status,
                              base::json::Object properties) {
  if (base::text::TrimSpace(task_id).empty()) return err;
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
  base::json::Value doc = {
      {"duration", result.duration},      {"error", result.error_message},
      {"report_link", result.report_url}, {"status", result.status},
      {"success", result.success},        {"task_id", result.task_id},
      {"test_id", result.test_id},        {"test_name", result.test_name},
  };
  return base::json::Write(doc, base::json::kIndented);
}

base::Result<std::string> workflowResultJSON(const RunWorkflowResult& result) {
  base::json::Value tests = base::json::Value::array();
  for (const WorkflowTestResult& t : result.tests) {
    tests.push_back({{"duration", t.duration},
                     {"error_message", t.error_message},
                     {"platform", t.platform},
                     {"status", t.status},
                     {"success", t.success},
                     {"test_name", t.test_name}});
  }
  base::json::Value doc = {
      {"completed_tests", result.completed_tests},
      {"duration", result.duration},
      {"error", result.error_message},
      {"failed_tests", result.failed_tests},
      {"passed_tests", result.passed_tests},
      {"report_link", result.report_url},
      {"status", result.status},
      {"success", result.success},
      {"task_id", result.task_id},
      {"tests", tests},
      {"total_tests", result.total_tests},
      {"workflow_id", result.workflow_id},
      {"workflow_name", result.workflow_name},
  };
  if (result.status == "queued") doc["queued"] = true;
  return base::json::Write(doc, base::json::kIndented);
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

base::Error completedWorkflowRunError(const RunWorkflowResult* result, const base::Error& err) {
  if (!result) return err;
  const std::string status = base::text::Trimmed(result->status);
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
                                                   const std::string& api_key,
                                                   const RunWorkflowParams& p,
                                                   const std::string& display_name) {
  api::Client client = api::NewClientWithDevMode(api_key, p.DevMode);
  api::ExecuteWorkflowRequest req = TAMSO_TRY(NewWorkflowRequest(ctx, client, p));
  auto started = TAMSO_TRY(client.ExecuteWorkflow(ctx, req));
  return RunWorkflowResult{
      .success = true,
      .task_id = started.task_id,
      .workflow_id = p.WorkflowNameOrID,
      .workflow_name = display_name,
      .status = "queued",
      .report_url = fmt::format("{}/workflows/report?taskId={}", config::GetAppURL(p.DevMode),
                                base::url::QueryEscape(started.task_id)),
  };
}

}  // namespace tamso::execution
