// What a finished or queued run leaves: its JSON document, the outcome it
// carries for telemetry, and the start half of a workflow run for --no-wait.
#pragma once

#include <string>

#include "base/error.h"

namespace tamso::base {
class Context;
}

namespace tamso::execution {

struct RunServices;
struct RunTestResult;
struct RunWorkflowParams;
struct RunWorkflowResult;

// The JSON documents of a run (keys in alphabetical order, indented).
base::Result<std::string> testResultJSON(const RunTestResult& result);
base::Result<std::string> workflowResultJSON(const RunWorkflowResult& result);

// err with the run's completion when the run has a task id; err otherwise.
// A "completed" status that did not pass reads as "failed".
base::Error completedTestRunError(const RunTestResult* result, const base::Error& err);
base::Error completedWorkflowRunError(const RunWorkflowResult* result, const base::Error& err);

// The start half of a workflow run, for --no-wait: the workflow is queued
// and its report address returned (the services' queueWorkflowExecution).
base::Result<RunWorkflowResult> queueWorkflowStart(const base::Context& ctx,
                                                   const RunServices& services,
                                                   const RunWorkflowParams& params,
                                                   const std::string& display_name);

}  // namespace tamso::execution
