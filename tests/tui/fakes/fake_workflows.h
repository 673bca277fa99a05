// The workflows family: the list, one workflow, its create and delete, and
// the settings editor's saves (recorded with their bodies as JSON text,
// "null" for an absent one). A failure set here is that call's answer.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/workflows.h"
#include "base/json/value.h"
#include "support/unfaked_services.h"
#include "tui/fakes/call_log.h"

namespace tamso::tui::testing_support {

// Answers workflow calls from public fields that a test fills beforehand, and logs each call with
// its arguments before choosing an answer, so a call that was made to fail is still in the log.
// Nothing is written back: after a create, delete or update the lists and lookups still give what
// the test stored. CallLog is a virtual base, so a class that joins this one with other bases
// deriving virtually from CallLog holds a single log with all calls in order.
class FakeWorkflows : public tamso::testing::UnfakedWorkflows, public virtual CallLog {
 public:
  api::CLIWorkflowListResponse workflows;
  // Shared by ListWorkflows and ListAllWorkflows: once set, both fail with it.
  std::optional<base::Error> fail_workflows;
  std::map<std::string, api::Workflow> workflow_by_id;
  // Looked up apart from workflow_by_id, so an id stored only there loads its workflow and then
  // fails on its info.
  std::map<std::string, api::WorkflowInfoResponse> workflow_info;
  std::optional<base::Error> fail_delete_workflow;
  std::optional<base::Error> fail_create_workflow;
  std::optional<base::Error> fail_update_workflow_tests;
  std::optional<base::Error> fail_update_build_config;
  std::optional<base::Error> fail_update_location_config;
  std::optional<base::Error> fail_update_run_config;

  base::Result<api::CLIWorkflowListResponse> ListWorkflows(const base::Context&) const override {
    Record("ListWorkflows");
    if (fail_workflows) return *fail_workflows;
    return workflows;
  }
  base::Result<std::vector<api::SimpleWorkflow>> ListAllWorkflows(const base::Context&,
                                                                  int page_size) const override {
    // The page size goes into the log and nowhere else: 50 gives "ListAllWorkflows 50", and the
    // whole list comes back whatever the size.
    Record("ListAllWorkflows " + std::to_string(page_size));
    if (fail_workflows) return *fail_workflows;
    return workflows.data;
  }
  base::Result<api::Workflow> GetWorkflow(const base::Context&,
                                          std::string_view id) const override {
    Record("GetWorkflow " + std::string(id));
    auto it = workflow_by_id.find(std::string(id));
    // An id that was never stored fails without any setup; this call has no failure field of its
    // own.
    if (it == workflow_by_id.end()) return base::Error("workflow not found");
    return it->second;
  }
  base::Result<api::WorkflowInfoResponse> GetWorkflowInfo(const base::Context&,
                                                          std::string_view id) const override {
    Record("GetWorkflowInfo " + std::string(id));
    auto it = workflow_info.find(std::string(id));
    if (it == workflow_info.end()) return base::Error("no info");
    return it->second;
  }
  base::Result<api::CLIDeleteWorkflowResponse> DeleteWorkflow(const base::Context&,
                                                              std::string_view id) const override {
    Record("DeleteWorkflow " + std::string(id));
    if (fail_delete_workflow) return *fail_delete_workflow;
    return api::CLIDeleteWorkflowResponse{};
  }
  base::Result<api::CLICreateWorkflowResponse> CreateWorkflow(
      const base::Context&, const api::CLICreateWorkflowRequest& req) const override {
    std::string tests;
    // Each id brings its own leading space, so t-1 and t-2 add " t-1 t-2", while an absent list
    // and an empty one both add nothing and look the same in the log.
    for (const std::string& id : req.tests.value_or(std::vector<std::string>{}))
      tests += " " + id;
    Record("CreateWorkflow " + req.name + " owner=" + req.owner + " schedule=" + req.schedule +
           tests);
    if (fail_create_workflow) return *fail_create_workflow;
    api::CLICreateWorkflowResponse out;
    // The id is fixed, so two creates in one test answer with the same id.
    out.data.id = "wf-new";
    out.data.name = req.name;
    return out;
  }
  base::Status UpdateWorkflowTests(const base::Context&, std::string_view id,
                                   const std::vector<std::string>& test_ids) const override {
    // A JSON array, so an empty list is logged as [] and stays visible.
    std::string body = nlohmann::json(test_ids).dump();
    Record("UpdateWorkflowTests " + std::string(id) + " " + body);
    if (fail_update_workflow_tests) return *fail_update_workflow_tests;
    return base::Ok();
  }
  base::Status UpdateWorkflowBuildConfig(const base::Context&, std::string_view id,
                                         const base::json::Object* build_config,
                                         bool override_build_config) const override {
    // The pointer is tested before it is read, as null is a valid argument here. The override flag
    // follows the body as the last word of the log line.
    std::string body = build_config ? nlohmann::json(*build_config).dump() : "null";
    Record("UpdateWorkflowBuildConfig " + std::string(id) + " " + body +
           (override_build_config ? " true" : " false"));
    if (fail_update_build_config) return *fail_update_build_config;
    return base::Ok();
  }
  base::Status UpdateWorkflowLocationConfig(const base::Context&, std::string_view id,
                                            const base::json::Object* location_config,
                                            bool override_location) const override {
    std::string body = location_config ? nlohmann::json(*location_config).dump() : "null";
    Record("UpdateWorkflowLocationConfig " + std::string(id) + " " + body +
           (override_location ? " true" : " false"));
    if (fail_update_location_config) return *fail_update_location_config;
    return base::Ok();
  }
  base::Status UpdateWorkflowRunConfig(const base::Context&, std::string_view id,
                                       const api::WorkflowRunConfig* run_config) const override {
    // This body is written as named numbers, not JSON: parallelism 2 with 1 retry gives
    // "parallelism=2 max_retries=1", and a null pointer leaves "null".
    std::string body = "null";
    if (run_config) {
      body = "parallelism=" + std::to_string(run_config->parallelism) +
             " max_retries=" + std::to_string(run_config->max_retries);
    }
    Record("UpdateWorkflowRunConfig " + std::string(id) + " " + body);
    if (fail_update_run_config) return *fail_update_run_config;
    return base::Ok();
  }
};

}  // namespace tamso::tui::testing_support
