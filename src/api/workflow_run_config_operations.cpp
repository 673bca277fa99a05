// The run configuration of a workflow with members sent as given.
#include "api/endpoint.h"

namespace tamso::api {

Status Client::UpdateWorkflowRunConfigMembers(const base::Context& ctx,
                                              std::string_view workflow_id,
                                              std::optional<int64_t> parallelism,
                                              std::optional<int64_t> max_retries) const {
  // Starting from an object makes the body {} when neither value is given. A given zero is sent,
  // unlike through WorkflowRunConfig: parallelism 0 without max_retries gives {"parallelism":0}.
  base::json::OrderedValue body = base::json::OrderedValue::object();
  if (parallelism) body["parallelism"] = *parallelism;
  if (max_retries) body["max_retries"] = *max_retries;
  return Call(*this, ctx, Put("/api/v1/workflows/update_run_config/%s", workflow_id), body);
}

}  // namespace tamso::api
