#include "api/explorations.h"

#include "base/json/record.h"

namespace tamso::api {

TAMSO_JSON_RECORD_FIELDS(ExplorationLaneConfig) {
  field("auth_instructions", &Self::auth_instructions, kOptional);
  field("lane_index", &Self::lane_index);
  field("role", &Self::role, kOptional);
  field("seed_instructions", &Self::seed_instructions, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(ExplorationLaunchRequest) {
  field("auth_instructions", &Self::auth_instructions, kOptional);
  field("build_id", &Self::build_id, kOptional);
  field("device_model", &Self::device_model, kOptional);
  field("env_vars", &Self::env_vars, kOptional);
  field("idle_timeout_seconds", &Self::idle_timeout_seconds, kOptional);
  field("lane_count", &Self::lane_count, kOptional);
  field("lanes", &Self::lanes, kOptional);
  field("launch_env_var_ids", &Self::launch_env_var_ids, kOptional);
  field("max_duration_seconds", &Self::max_duration_seconds, kOptional);
  field("max_turns", &Self::max_turns, kOptional);
  field("os_version", &Self::os_version, kOptional);
  field("platform", &Self::platform, kOptional);
  field("run_config", &Self::run_config, kOptional);
  field("seed_instructions", &Self::seed_instructions, kOptional);
  field("swarm_strategy", &Self::swarm_strategy, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(ExplorationSessionResponse) {
  field("tovra_layer_job_id", &Self::tovra_layer_job_id, kOptional);
  field("id", &Self::id);
  field("lane_index", &Self::lane_index);
  field("lane_role", &Self::lane_role, kOptional);
  field("report_id", &Self::report_id, kOptional);
  field("session_id", &Self::session_id, kOptional);
  field("session_status", &Self::session_status, kOptional);
  field("summary", &Self::summary, kOptional);
  field("workflow_run_id", &Self::workflow_run_id, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(ExplorationRunResponse) {
  field("app_id", &Self::app_id);
  field("tovra_status", &Self::tovra_status);
  field("build_id", &Self::build_id, kOptional);
  field("completed_at", &Self::completed_at, kOptional);
  field("config", &Self::config, kOptional);
  field("created_at", &Self::created_at);
  field("customer_status", &Self::customer_status);
  field("execution_status", &Self::execution_status);
  field("findings", &Self::findings, kOptional);
  field("id", &Self::id);
  field("mode", &Self::mode);
  field("sessions", &Self::sessions, kOptional);
  field("summary", &Self::summary, kOptional);
  field("trace_id", &Self::trace_id, kOptional);
  field("updated_at", &Self::updated_at);
}

TAMSO_JSON_RECORD_FIELDS(ExplorationLaunchResponse) {
  field("report_url", &Self::report_url);
  field("run", &Self::run);
}

TAMSO_JSON_RECORD_FIELDS(ExplorationRunReportChild) {
  field("app_id", &Self::app_id, kOptional);
  field("app_name", &Self::app_name, kOptional);
  field("completed_at", &Self::completed_at, kOptional);
  field("device_model", &Self::device_model, kOptional);
  field("duration", &Self::duration, kOptional);
  field("error_message", &Self::error_message, kOptional);
  field("lane_index", &Self::lane_index);
  field("lane_label", &Self::lane_label);
  field("lane_role", &Self::lane_role, kOptional);
  field("platform", &Self::platform, kOptional);
  field("report_id", &Self::report_id, kOptional);
  field("session_id", &Self::session_id, kOptional);
  field("started_at", &Self::started_at, kOptional);
  field("status", &Self::status, kOptional);
  field("step_count", &Self::step_count, kOptional);
  field("success", &Self::success, kOptional);
  field("task_id", &Self::task_id);
  field("trace_id", &Self::trace_id, kOptional);
  field("whep_url", &Self::whep_url, kOptional);
  field("workflow_run_id", &Self::workflow_run_id, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(ExplorationRunReportResponse) {
  field("app_name", &Self::app_name, kOptional);
  field("app_platform", &Self::app_platform, kOptional);
  field("children", &Self::children, kOptional);
  field("completed_children", &Self::completed_children, kOptional);
  field("progress", &Self::progress, kOptional);
  field("run", &Self::run);
  field("total_children", &Self::total_children, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(ExplorationCancelResponse) {
  field("execution_status", &Self::execution_status);
  field("hatchet_cancelled", &Self::hatchet_cancelled);
  field("run_id", &Self::run_id);
}

TAMSO_JSON_RECORD_FIELDS(CustomerComputer) {
  field("instance_id", &Self::instance_id);
  field("status", &Self::status);
}

TAMSO_JSON_RECORD_FIELDS(CustomerComputerList) {
  field("computers", &Self::computers);
}

TAMSO_JSON_RECORD_FIELDS(MacShellSession) {
  field("instance_id", &Self::instance_id);
  field("region", &Self::region);
  field("session_id", &Self::session_id);
  field("stream_url", &Self::stream_url);
  field("token_value", &Self::token_value);
}
}  // namespace tamso::api
