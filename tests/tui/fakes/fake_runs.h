// The runs family: run history, workflow run status, and starting and
// cancelling runs.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "api/executions.h"
#include "support/unfaked_services.h"
#include "tui/fakes/call_log.h"

namespace tamso::tui::testing_support {

// Answers history and status reads from maps keyed by id, and starts and cancels from a fixed task
// id or a set failure. Reads and starts are independent: starting a run adds nothing to the maps,
// so a test that follows a run from its start puts the later answers in place itself. The fields
// are read without a lock, so they should be set before another thread makes calls.
class FakeRuns : public tamso::testing::UnfakedRuns, public virtual CallLog {
 public:
  // Keyed by test id. An id left out answers with an error; a test that has never run needs an
  // entry with an empty response.
  std::map<std::string, api::CLIEnhancedHistoryResponse> history;
  std::map<std::string, api::CLIWorkflowHistoryResponse> workflow_history;
  // Keyed by task id, not workflow id. To follow a run started here, the key must equal
  // `execute_task_id`, "task-1" unless changed; otherwise the status read fails with "no such
  // run".
  std::map<std::string, api::CLIWorkflowStatusResponse> workflow_status;
  // The starts and cancels; a failure set here is that call's answer.
  std::optional<base::Error> fail_execute_workflow;
  std::optional<base::Error> fail_cancel_workflow;
  // Fails ExecuteTest alone; a workflow's start has its own field above.
  std::optional<base::Error> fail_execute;
  // Shared by ExecuteTest and ExecuteWorkflow, and the same for each call, so two starts in one
  // test get equal task ids unless the test changes it between them.
  std::string execute_task_id = "task-1";

  base::Result<api::CLIEnhancedHistoryResponse> GetTestEnhancedHistory(const base::Context&,
                                                                       std::string_view id,
                                                                       int limit,
                                                                       int offset) const override {
    // The limit and offset are there for the log; the stored response comes back whole, whatever
    // page was asked for.
    Record("GetTestEnhancedHistory " + std::string(id) + " " + std::to_string(limit) + " " +
           std::to_string(offset));
    auto it = history.find(std::string(id));
    if (it == history.end()) return base::Error("no history");
    return it->second;
  }
  base::Result<api::CLIWorkflowHistoryResponse> GetWorkflowHistory(const base::Context&,
                                                                   std::string_view id, int limit,
                                                                   int offset) const override {
    Record("GetWorkflowHistory " + std::string(id) + " " + std::to_string(limit) + " " +
           std::to_string(offset));
    auto it = workflow_history.find(std::string(id));
    if (it == workflow_history.end()) return base::Error("no history");
    return it->second;
  }
  base::Result<api::CLIWorkflowStatusResponse> GetWorkflowStatus(
      const base::Context&, std::string_view task) const override {
    Record("GetWorkflowStatus " + std::string(task));
    auto it = workflow_status.find(std::string(task));
    if (it == workflow_status.end()) return base::Error("no such run");
    return it->second;
  }
  base::Result<api::ExecuteWorkflowResponse> ExecuteWorkflow(
      const base::Context&, const api::ExecuteWorkflowRequest& req) const override {
    // Logs just the workflow id; other settings in the request leave no trace.
    Record("ExecuteWorkflow " + req.workflow_id);
    if (fail_execute_workflow) return *fail_execute_workflow;
    api::ExecuteWorkflowResponse out;
    out.task_id = execute_task_id;
    return out;
  }
  base::Result<api::WorkflowCancelResponse> CancelWorkflow(const base::Context&,
                                                           std::string_view task) const override {
    Record("CancelWorkflow " + std::string(task));
    if (fail_cancel_workflow) return *fail_cancel_workflow;
    return api::WorkflowCancelResponse{};
  }
  base::Result<api::ExecuteTestResponse> ExecuteTest(
      const base::Context&, const api::ExecuteTestRequest& req) const override {
    // The retry count is part of the entry: test t1 with 2 retries gives "ExecuteTest t1
    // retries=2".
    Record("ExecuteTest " + req.test_id + " retries=" + std::to_string(req.retries));
    if (fail_execute) return *fail_execute;
    return api::ExecuteTestResponse{.task_id = execute_task_id};
  }
  base::Result<api::CancelTestResponse> CancelTest(const base::Context&,
                                                   std::string_view task_id) const override {
    Record("CancelTest " + std::string(task_id));
    // Succeeds for any task id, even one that no start has handed out.
    return api::CancelTestResponse{.success = true};
  }
};

}  // namespace tamso::tui::testing_support
