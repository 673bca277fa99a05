/*
 * Adapts the API's workflows client to the resolver's Client interface, reducing each workflow to
 * its ID and name and passing on every failure except a 404.
 */
#include "workflowref/service_catalog.h"

#include "api/errors.h"
#include "api/workflows.h"
#include "api/workflows_service.h"

namespace tamso::workflowref {

base::Result<std::optional<WorkflowRecord>> ServiceCatalog::GetWorkflow(const base::Context& ctx,
                                                                        std::string_view id) const {
  auto workflow = client_.GetWorkflow(ctx, id);
  if (!workflow.ok()) {
    // Only an API error with status 404 becomes an empty optional, which Resolve takes as its cue
    // to try the reference as a name. A failure of another type or status stays an error.
    const api::APIError* e = base::As<api::APIError>(workflow.error());
    if (e && e->StatusCode == 404) return std::optional<WorkflowRecord>();
    return workflow.error();
  }
  return std::optional<WorkflowRecord>(WorkflowRecord{workflow->id, workflow->name});
}

base::Result<std::vector<WorkflowRecord>> ServiceCatalog::ListAllWorkflows(const base::Context& ctx,
                                                                           int page_size) const {
  auto all = TAMSO_TRY(client_.ListAllWorkflows(ctx, page_size));
  std::vector<WorkflowRecord> records;
  records.reserve(all.size());
  for (const api::SimpleWorkflow& w : all)
    records.push_back({w.id, w.name});
  return records;
}

}  // namespace tamso::workflowref
