// The run commands' replaceable start-and-follow steps (the execution layer by
// default) and the start half of a workflow run for --no-wait.
#include <fmt/format.h>

#include "api/executions.h"
#include "base/url.h"
#include "cmd/run/run_cmd.h"
#include "config/base_urls.h"

namespace tamso::cmd {

base::Result<RunWorkflowResult> queueWorkflowStart(const base::Context& ctx,
                                                   const std::string& api_key,
                                                   const RunWorkflowParams& p,
                                                   const std::string& display_name) {
  api::Client client = api::NewClientWithDevMode(api_key, p.DevMode);
  api::ExecuteWorkflowRequest req = TAMSO_TRY(execution::NewWorkflowRequest(ctx, client, p));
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

}  // namespace tamso::cmd
