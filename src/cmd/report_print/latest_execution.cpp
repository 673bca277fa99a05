/*
 * Resolves a test or workflow to one execution id by taking the front item of a history answer as
 * the latest. A failed request is wrapped with its own prefix, and an empty history is an error
 * too, so front() is never called on an empty list.
 */
#include "cmd/report_print/latest_execution.h"

#include "api/executions.h"
#include "api/runs_service.h"

namespace tamso::cmd {

base::Result<std::string> resolveLatestTaskID(const base::Context& ctx,
                                              const api::RunsService& client,
                                              std::string_view test_id) {
  auto history = client.GetTestEnhancedHistory(ctx, test_id, 1, 0);
  if (!history.ok()) return base::Error::Wrap("failed to get test history", history.error());
  if (history->items.empty()) return base::Error("no executions found for this test");
  const api::CLIEnhancedHistoryItem& latest = history->items.front();
  // Only the presence of the enhanced task decides here; the item's own id is the fallback when it
  // is absent.
  if (latest.enhanced_task) return latest.enhanced_task->id;
  return latest.id;
}

base::Result<std::string> resolveLatestWorkflowTaskID(const base::Context& ctx,
                                                      const api::RunsService& client,
                                                      std::string_view workflow_id) {
  auto history = client.GetWorkflowHistory(ctx, workflow_id, 1, 0);
  if (!history.ok()) return base::Error::Wrap("failed to get workflow history", history.error());
  if (history->executions.empty()) return base::Error("no executions found for this workflow");
  const std::string& id = history->executions.front().execution_id;
  // An ok result from this function therefore carries a non-empty id.
  if (id.empty()) return base::Error("execution ID not available in history response");
  return id;
}

}  // namespace tamso::cmd
