// Workflows: the catalogue, one workflow and its settings.
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class WorkflowsService {
 public:
  virtual ~WorkflowsService() = default;

  // limit outside 1..200 becomes 200, a negative offset 0.
  virtual base::Result<CLIWorkflowListResponse> ListWorkflowsPage(const base::Context& ctx,
                                                                  int limit, int offset) const = 0;
  virtual base::Result<CLIWorkflowListResponse> ListWorkflows(const base::Context& ctx) const = 0;

  // The whole workflow catalogue; ListWorkflowsBounded fails with a
  // WorkflowCatalogLimitError when it holds more than max_workflows.
  virtual base::Result<std::vector<SimpleWorkflow>> ListAllWorkflows(const base::Context& ctx,
                                                                     int page_size) const = 0;
  virtual base::Result<std::vector<SimpleWorkflow>> ListWorkflowsBounded(
      const base::Context& ctx, int page_size, int max_workflows) const = 0;
  virtual base::Result<CLICreateWorkflowResponse> CreateWorkflow(
      const base::Context& ctx, const CLICreateWorkflowRequest& req) const = 0;
  virtual base::Result<Workflow> GetWorkflow(const base::Context& ctx,
                                             std::string_view workflow_id) const = 0;
  virtual base::Result<WorkflowInfoResponse> GetWorkflowInfo(
      const base::Context& ctx, std::string_view workflow_id) const = 0;
  virtual base::Result<CLIDeleteWorkflowResponse> DeleteWorkflow(
      const base::Context& ctx, std::string_view workflow_id) const = 0;
  virtual base::Status UpdateWorkflowName(const base::Context& ctx, std::string_view workflow_id,
                                          std::string_view name) const = 0;

  // Settings are sent unchanged; null is sent as null.
  virtual base::Status UpdateWorkflowLocationConfig(const base::Context& ctx,
                                                    std::string_view workflow_id,
                                                    const base::json::Object* location_config,
                                                    bool override_location) const = 0;
  virtual base::Status UpdateWorkflowBuildConfig(const base::Context& ctx,
                                                 std::string_view workflow_id,
                                                 const base::json::Object* build_config,
                                                 bool override_build_config) const = 0;
  virtual base::Status UpdateWorkflowRunConfig(const base::Context& ctx,
                                               std::string_view workflow_id,
                                               const WorkflowRunConfig* run_config) const = 0;

  // Sends the members that are set, zero included.
  virtual base::Status UpdateWorkflowRunConfigMembers(const base::Context& ctx,
                                                      std::string_view workflow_id,
                                                      std::optional<int64_t> parallelism,
                                                      std::optional<int64_t> max_retries) const = 0;
  virtual base::Result<std::vector<WorkflowTestWithPolicy>> GetWorkflowTestsWithPolicy(
      const base::Context& ctx, std::string_view workflow_id) const = 0;

  // workflow_test_id is the id of a WorkflowTestWithPolicy.
  virtual base::Status UpdateWorkflowTestFailurePolicy(const base::Context& ctx,
                                                       std::string_view workflow_test_id,
                                                       std::string_view policy) const = 0;

  // The workflow's complete new list of tests, always a list: a workflow
  // left with no test gets an empty one, never null.
  virtual base::Status UpdateWorkflowTests(const base::Context& ctx, std::string_view workflow_id,
                                           const std::vector<std::string>& test_ids) const = 0;
};

}  // namespace tamso::api
