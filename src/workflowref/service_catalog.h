// The service's workflows family as the workflow resolver sees it: GetWorkflow with a
// 404 as "no such workflow", and the whole catalogue as ID and name pairs.
#pragma once

#include "workflowref/workflowref.h"

namespace tamso::api {
class WorkflowsService;
}

namespace tamso::workflowref {

class ServiceCatalog final : public Client {
 public:
  explicit ServiceCatalog(const api::WorkflowsService& client) : client_(client) {}

  base::Result<std::optional<WorkflowRecord>> GetWorkflow(const base::Context& ctx,
                                                          std::string_view id) const override;
  base::Result<std::vector<WorkflowRecord>> ListAllWorkflows(const base::Context& ctx,
                                                             int page_size) const override;

 private:
  const api::WorkflowsService& client_;
};

}  // namespace tamso::workflowref
