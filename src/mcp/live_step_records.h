// The input and output records of the four live AI step tools. Their fields
// (keys, presence, schema descriptions) are declared in
// live_step_records.cpp. Private to mcp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/declare.h"
#include "base/json/forward.h"
#include "mcp/next_step.h"

namespace tamso::mcp {

struct DeviceInstructionInput {
  std::string Description;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceInstructionInput);

struct DeviceValidationInput {
  std::string Description;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceValidationInput);

struct DeviceExtractInput {
  std::string Description;
  std::string VariableName;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceExtractInput);

struct DeviceCodeExecutionInput {
  std::string ScriptID;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceCodeExecutionInput);

// What every live step tool answers.
struct DeviceLiveStepOutput {
  bool Success = false;
  std::string StepType;
  std::string StepID;
  std::string WorkflowRunID;
  std::string SessionID;
  std::string ExecutionID;
  std::string ReportID;
  base::json::Object StepOutput;  // the step's output when it is a non-empty object
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(DeviceLiveStepOutput);

}  // namespace tamso::mcp
