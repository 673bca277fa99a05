// Runs of tests and workflows: starting, status, cancelling and history.
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <string>
#include <string_view>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class RunsService {
 public:
  virtual ~RunsService() = default;

  virtual base::Result<ExecuteTestResponse> ExecuteTest(const base::Context& ctx,
                                                        const ExecuteTestRequest& req) const = 0;
  virtual base::Result<ExecuteWorkflowResponse> ExecuteWorkflow(
      const base::Context& ctx, const ExecuteWorkflowRequest& req) const = 0;
  virtual base::Result<CLITestStatusResponse> GetTestStatus(const base::Context& ctx,
                                                            std::string_view task_id) const = 0;
  virtual base::Result<CancelTestResponse> CancelTest(const base::Context& ctx,
                                                      std::string_view task_id) const = 0;
  virtual base::Result<WorkflowCancelResponse> CancelWorkflow(const base::Context& ctx,
                                                              std::string_view task_id) const = 0;
  virtual base::Result<CLIWorkflowStatusResponse> GetWorkflowStatus(
      const base::Context& ctx, std::string_view task_id) const = 0;
  virtual base::Result<CLIWorkflowHistoryResponse> GetWorkflowHistory(const base::Context& ctx,
                                                                      std::string_view workflow_id,
                                                                      int limit,
                                                                      int offset) const = 0;
  virtual base::Result<CLIUnifiedWorkflowReportResponse> GetWorkflowUnifiedReport(
      const base::Context& ctx, std::string_view workflow_task_id) const = 0;
  virtual base::Result<CLIEnhancedHistoryResponse> GetTestEnhancedHistory(const base::Context& ctx,
                                                                          std::string_view test_id,
                                                                          int limit,
                                                                          int offset) const = 0;
};

}  // namespace tamso::api
