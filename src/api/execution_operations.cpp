// Executions, run status and run history.
#include "api/endpoint.h"
#include "api/executions.h"

namespace tamso::api {

using base::Context;

// The returned task_id is the service's own when it sent one. An answer with id "abc" and no
// task_id comes back with "abc" in both; with neither, both stay empty.
Result<ExecuteTestResponse> Client::ExecuteTest(const Context& ctx,
                                                const ExecuteTestRequest& req) const {
  // The answer is unwrapped here, not returned directly as in the other methods, because it may
  // need the change below.
  ExecuteTestResponse out = TAMSO_TRY(Call<ExecuteTestResponse>(
      *this, ctx, Post("/api/v1/execution/api/execute_test_id_async"), req));
  // Some answers name the task only by its id.
  if (out.task_id.empty() && !out.id.empty()) out.task_id = out.id;
  return out;
}

// The answer carries nothing but a task_id, so progress has to be asked for separately.
Result<ExecuteWorkflowResponse> Client::ExecuteWorkflow(const Context& ctx,
                                                        const ExecuteWorkflowRequest& req) const {
  return Call<ExecuteWorkflowResponse>(*this, ctx, Post("/api/v1/workflow-executions"), req);
}

Result<CLITestStatusResponse> Client::GetTestStatus(const Context& ctx,
                                                    std::string_view task_id) const {
  return Call<CLITestStatusResponse>(
      *this, ctx, Get("/api/v1/tests/get_test_execution_task?task_id=%s", task_id));
}

// The id is the whole request; no body is sent. An answer that arrives is not yet a cancelled
// test: the record has its own success and message to check.
Result<CancelTestResponse> Client::CancelTest(const Context& ctx, std::string_view task_id) const {
  return Call<CancelTestResponse>(*this, ctx,
                                  Post("/api/v1/execution/tests/status/cancel/%s", task_id));
}

Result<WorkflowCancelResponse> Client::CancelWorkflow(const Context& ctx,
                                                      std::string_view task_id) const {
  return Call<WorkflowCancelResponse>(*this, ctx,
                                      Post("/api/v1/workflows/status/cancel/%s", task_id));
}

// Marked Once(), as are the workflow history and the unified report; GetTestStatus and
// GetTestEnhancedHistory are not.
Result<CLIWorkflowStatusResponse> Client::GetWorkflowStatus(const Context& ctx,
                                                            std::string_view task_id) const {
  return Call<CLIWorkflowStatusResponse>(*this, ctx,
                                         Get("/api/v1/workflows/status/%s", task_id).Once());
}

// limit and offset go out as given, without the corrections GetTestEnhancedHistory makes, so
// callers must pass sensible values.
Result<CLIWorkflowHistoryResponse> Client::GetWorkflowHistory(const Context& ctx,
                                                              std::string_view workflow_id,
                                                              int limit, int offset) const {
  return Call<CLIWorkflowHistoryResponse>(
      *this, ctx,
      Get("/api/v1/workflows/status/history/%s?limit=%d&offset=%d", workflow_id, limit, offset)
          .Once());
}

// Fetches a report although it is a POST: the task id travels in a JSON body built in place, not
// in the path.
Result<CLIUnifiedWorkflowReportResponse> Client::GetWorkflowUnifiedReport(
    const Context& ctx, std::string_view workflow_task_id) const {
  return Call<CLIUnifiedWorkflowReportResponse>(
      *this, ctx, Post("/api/v1/workflows/share/unified-report").Once(),
      base::json::OrderedValue{{"workflow_task_id", workflow_task_id}});
}

Result<CLIEnhancedHistoryResponse> Client::GetTestEnhancedHistory(const Context& ctx,
                                                                  std::string_view test_id,
                                                                  int limit, int offset) const {
  // Replaces values that make no sense for a page: limit 0 and offset -5 are sent as limit=10 and
  // offset=0. A large limit is not lowered.
  if (limit <= 0) limit = 10;
  if (offset < 0) offset = 0;
  return Call<CLIEnhancedHistoryResponse>(
      *this, ctx,
      Get("/api/v1/tests/get_test_enhanced_history?test_id=%s&limit=%d&offset=%d", test_id, limit,
          offset));
}

}  // namespace tamso::api
