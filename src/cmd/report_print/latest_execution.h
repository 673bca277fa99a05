// The latest execution of a test or of a workflow, from its history.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace tamso::api {
class RunsService;
}

namespace tamso::cmd {

// The task id of the test's latest execution: the enhanced task's id when the
// first history item has one (even an empty id), else the item's own id.
base::Result<std::string> resolveLatestTaskID(const base::Context& ctx,
                                              const api::RunsService& client,
                                              std::string_view test_id);
// The execution id of the workflow's latest execution.
base::Result<std::string> resolveLatestWorkflowTaskID(const base::Context& ctx,
                                                      const api::RunsService& client,
                                                      std::string_view workflow_id);

}  // namespace tamso::cmd
