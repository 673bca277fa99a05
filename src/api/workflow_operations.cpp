// Workflows and their settings.
#include "api/endpoint.h"
#include "api/workflows.h"

namespace tamso::api {

using base::Context;
using JSON = base::json::OrderedValue;  // bodies built here keep their keys in order

namespace {

// Null and empty stay distinct: a null pointer becomes JSON null, while an empty map becomes {}
// because out starts as an object. Keys are added in the map's own iteration order.
JSON ObjectOrNull(const base::json::Object* settings) {
  if (!settings) return nullptr;
  JSON out = JSON::object();
  for (const auto& [key, value] : *settings)
    out[key] = JSON(value);
  return out;
}

}  // namespace

// The body is written through the request's field table, which decides what is left out, such as
// an empty org_id.
Result<CLICreateWorkflowResponse> Client::CreateWorkflow(
    const Context& ctx, const CLICreateWorkflowRequest& req) const {
  return Call<CLICreateWorkflowResponse>(*this, ctx, Post("/api/v1/workflows/create"), req);
}

// The id travels in the query string here, unlike the other calls, which put it in the path. The
// answer is decoded directly as a Workflow, with no wrapper around it.
Result<Workflow> Client::GetWorkflow(const Context& ctx, std::string_view workflow_id) const {
  return Call<Workflow>(*this, ctx,
                        Get("/api/v1/workflows/get_workflow_info?workflow_id=%s", workflow_id));
}

Result<WorkflowInfoResponse> Client::GetWorkflowInfo(const Context& ctx,
                                                     std::string_view workflow_id) const {
  // InData takes the record out of its envelope, so the caller gets the WorkflowInfoResponse
  // itself.
  return Call<InData<WorkflowInfoResponse>>(*this, ctx,
                                            Get("/api/v1/workflows/get_info/%s", workflow_id));
}

Result<CLIDeleteWorkflowResponse> Client::DeleteWorkflow(const Context& ctx,
                                                         std::string_view workflow_id) const {
  // The service answers with the whole deleted record; only its id is kept.
  DeleteWorkflowResponse resp = TAMSO_TRY(
      Call<DeleteWorkflowResponse>(*this, ctx, Delete("/api/v1/workflows/delete/%s", workflow_id)));
  // TAMSO_TRY has already returned on failure, so resp is complete here, and its strings can be
  // moved because it is a local.
  return CLIDeleteWorkflowResponse{std::move(resp.data.id), std::move(resp.message)};
}

Status Client::UpdateWorkflowName(const Context& ctx, std::string_view workflow_id,
                                  std::string_view name) const {
  return Call(*this, ctx, Put("/api/v1/workflows/update_name/%s", workflow_id),
              JSON{{"name", name}});
}

// Both members are sent on each call, so the caller has to supply the flag even when just the
// location changes. A null location_config with false gives
// {"location_config":null,"override_location":false}; the key is not dropped.
Status Client::UpdateWorkflowLocationConfig(const Context& ctx, std::string_view workflow_id,
                                            const base::json::Object* location_config,
                                            bool override_location) const {
  return Call(*this, ctx, Put("/api/v1/workflows/update_location_config/%s", workflow_id),
              JSON{{"location_config", ObjectOrNull(location_config)},
                   {"override_location", override_location}});
}

// Follows the same null rule as the location: a null pointer sends null for build_config, an empty
// map sends {}.
Status Client::UpdateWorkflowBuildConfig(const Context& ctx, std::string_view workflow_id,
                                         const base::json::Object* build_config,
                                         bool override_build_config) const {
  return Call(*this, ctx, Put("/api/v1/workflows/update_build_config/%s", workflow_id),
              JSON{{"build_config", ObjectOrNull(build_config)},
                   {"override_build_config", override_build_config}});
}

// Members that are empty are left out by WorkflowRunConfig's field table. To send an explicit 0,
// use UpdateWorkflowRunConfigMembers, which puts to the same path.
Status Client::UpdateWorkflowRunConfig(const Context& ctx, std::string_view workflow_id,
                                       const WorkflowRunConfig* run_config) const {
  return Call(*this, ctx, Put("/api/v1/workflows/update_run_config/%s", workflow_id),
              OrNull(run_config));
}

Result<std::vector<WorkflowTestWithPolicy>> Client::GetWorkflowTestsWithPolicy(
    const Context& ctx, std::string_view workflow_id) const {
  return Call<InData<std::vector<WorkflowTestWithPolicy>>>(
      *this, ctx, Get("/api/v1/workflows/workflow/%s/tests", workflow_id));
}

// The path names the workflow test alone, so no workflow id is needed, and the body holds the
// policy as its single member.
Status Client::UpdateWorkflowTestFailurePolicy(const Context& ctx,
                                               std::string_view workflow_test_id,
                                               std::string_view policy) const {
  return Call(*this, ctx, Patch("/api/v1/workflows/workflow-tests/%s", workflow_test_id),
              JSON{{"failure_policy", policy}});
}

// The body is a bare JSON array, not an object: two ids give ["a","b"]. The order of test_ids is
// kept.
Status Client::UpdateWorkflowTests(const Context& ctx, std::string_view workflow_id,
                                   const std::vector<std::string>& test_ids) const {
  return Call(*this, ctx, Put("/api/v1/workflows/update_tests/%s", workflow_id), test_ids);
}

}  // namespace tamso::api
