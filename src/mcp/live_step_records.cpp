#include "mcp/live_step_records.h"

#include "base/json/record.h"
#include "base/json/value.h"

namespace tamso::mcp {

namespace {
constexpr char kLiveStepSessionIndex[] = "Session index to target. Omit for active session.";
}  // namespace

TAMSO_JSON_RECORD_FIELDS(DeviceInstructionInput) {
  field("description", &Self::Description,
        "Natural-language instruction to run on the active device session (REQUIRED).");
  field("session_index", &Self::SessionIndex, kOptional, kLiveStepSessionIndex);
}

TAMSO_JSON_RECORD_FIELDS(DeviceValidationInput) {
  field("description", &Self::Description,
        "Natural-language validation to run on the active device session (REQUIRED).");
  field("session_index", &Self::SessionIndex, kOptional, kLiveStepSessionIndex);
}

TAMSO_JSON_RECORD_FIELDS(DeviceExtractInput) {
  field("description", &Self::Description,
        "Natural-language extract step to run on the active device session (REQUIRED).");
  field("variable_name", &Self::VariableName, kOmitEmpty,
        "Optional variable name for storing the extracted value.");
  field("session_index", &Self::SessionIndex, kOptional, kLiveStepSessionIndex);
}

TAMSO_JSON_RECORD_FIELDS(DeviceCodeExecutionInput) {
  field("script_id", &Self::ScriptID, "Script ID for the code_execution step (REQUIRED).");
  field("session_index", &Self::SessionIndex, kOptional, kLiveStepSessionIndex);
}

TAMSO_JSON_RECORD_FIELDS(DeviceLiveStepOutput) {
  field("success", &Self::Success);
  field("step_type", &Self::StepType, kOmitEmpty);
  field("step_id", &Self::StepID, kOmitEmpty);
  field("workflow_run_id", &Self::WorkflowRunID, kOmitEmpty);
  field("session_id", &Self::SessionID, kOmitEmpty);
  field("execution_id", &Self::ExecutionID, kOmitEmpty);
  field("report_id", &Self::ReportID, kOmitEmpty);
  field("step_output", &Self::StepOutput, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

}  // namespace tamso::mcp
