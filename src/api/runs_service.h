// Runs of tests and workflows: starting, following, status, cancelling and
// history.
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

  // Following a run, for the run monitor (api/run_follow.h): the service's
  // unified event stream, one read of a test run's or a workflow run's
  // status, and one read of a workflow run's tests (its unified report). Each
  // is one attempt that sends the key alone, and hands the answer over as it
  // came; a request that cannot be made fails with RequestNotMade.
  virtual base::Status StreamRunEvents(const base::Context& ctx,
                                       const RunEventsHandler& handler) const = 0;
  virtual base::Result<RunFollowAnswer> ReadTestRun(const base::Context& ctx,
                                                    std::string_view task_id) const = 0;
  virtual base::Result<RunFollowAnswer> ReadWorkflowRun(const base::Context& ctx,
                                                        std::string_view task_id) const = 0;
  virtual base::Result<RunFollowAnswer> ReadWorkflowRunTests(const base::Context& ctx,
                                                             std::string_view task_id) const = 0;
};

}  // namespace tamso::api
