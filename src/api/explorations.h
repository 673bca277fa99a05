// Records of explorations and of the organisation's remote computers and Mac shells.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/enums.h"
#include "api/workflows.h"
#include "base/json/declare.h"
#include "base/json/value.h"
#include "base/time.h"
#include "base/uuid.h"

namespace tamso::api {

// Explorations.
struct ExplorationLaneConfig {
  std::optional<std::string> auth_instructions;
  int64_t lane_index = 0;
  std::optional<std::string> role;
  std::optional<std::string> seed_instructions;
};
TAMSO_JSON_RECORD_DECLARE(ExplorationLaneConfig);

struct ExplorationLaunchRequest {
  std::optional<std::string> auth_instructions;
  std::optional<base::UUID> build_id;
  std::optional<std::string> device_model;
  std::optional<std::map<std::string, std::string>> env_vars;
  std::optional<int64_t> idle_timeout_seconds;
  std::optional<int64_t> lane_count;
  std::optional<std::vector<ExplorationLaneConfig>> lanes;
  std::optional<std::vector<base::UUID>> launch_env_var_ids;
  std::optional<int64_t> max_duration_seconds;
  std::optional<int64_t> max_turns;
  std::optional<std::string> os_version;
  std::optional<std::string> platform;
  std::optional<TestRunConfig> run_config;
  std::optional<std::string> seed_instructions;
  std::optional<std::string> swarm_strategy;
};
TAMSO_JSON_RECORD_DECLARE(ExplorationLaunchRequest);

struct ExplorationSessionResponse {
  std::optional<std::string> tovra_layer_job_id;
  std::string id;
  int64_t lane_index = 0;
  std::optional<std::string> lane_role;
  std::optional<std::string> report_id;
  std::optional<std::string> session_id;
  std::optional<std::string> session_status;
  std::optional<base::json::Object> summary;
  std::optional<std::string> workflow_run_id;
};
TAMSO_JSON_RECORD_DECLARE(ExplorationSessionResponse);

struct ExplorationRunResponse {
  std::string app_id;
  std::string tovra_status;
  std::optional<std::string> build_id;
  std::optional<base::Time> completed_at;
  std::optional<base::json::Object> config;
  base::Time created_at;
  std::string customer_status;
  std::string execution_status;
  std::optional<std::vector<base::json::Object>> findings;
  std::string id;
  std::string mode;
  std::optional<std::vector<ExplorationSessionResponse>> sessions;
  std::optional<base::json::Object> summary;
  std::optional<std::string> trace_id;
  base::Time updated_at;
};
TAMSO_JSON_RECORD_DECLARE(ExplorationRunResponse);

struct ExplorationLaunchResponse {
  std::string report_url;
  ExplorationRunResponse run;
};
TAMSO_JSON_RECORD_DECLARE(ExplorationLaunchResponse);

struct ExplorationRunReportChild {
  std::optional<std::string> app_id;
  std::optional<std::string> app_name;
  std::optional<base::Time> completed_at;
  std::optional<std::string> device_model;
  std::optional<double> duration;
  std::optional<std::string> error_message;
  int64_t lane_index = 0;
  std::string lane_label;
  std::optional<std::string> lane_role;
  std::optional<std::string> platform;
  std::optional<std::string> report_id;
  std::optional<std::string> session_id;
  std::optional<base::Time> started_at;
  std::optional<std::string> status;
  std::optional<int64_t> step_count;
  std::optional<bool> success;
  std::string task_id;
  std::optional<std::string> trace_id;
  std::optional<std::string> whep_url;
  std::optional<std::string> workflow_run_id;
};
TAMSO_JSON_RECORD_DECLARE(ExplorationRunReportChild);

struct ExplorationRunReportResponse {
  std::optional<std::string> app_name;
  std::optional<std::string> app_platform;
  std::optional<std::vector<ExplorationRunReportChild>> children;
  std::optional<int64_t> completed_children;
  std::optional<double> progress;
  ExplorationRunResponse run;
  std::optional<int64_t> total_children;
};
TAMSO_JSON_RECORD_DECLARE(ExplorationRunReportResponse);

struct ExplorationCancelResponse {
  std::string execution_status;
  bool hatchet_cancelled = false;
  std::string run_id;
};
TAMSO_JSON_RECORD_DECLARE(ExplorationCancelResponse);

// Remote computers and Mac shells.
struct CustomerComputer {
  std::string instance_id;
  CustomerComputerStatus status;
};
TAMSO_JSON_RECORD_DECLARE(CustomerComputer);

struct CustomerComputerList {
  std::vector<CustomerComputer> computers;
};
TAMSO_JSON_RECORD_DECLARE(CustomerComputerList);

struct MacShellSession {
  std::string instance_id;
  std::string region;
  std::string session_id;
  std::string stream_url;
  std::string token_value;
};
TAMSO_JSON_RECORD_DECLARE(MacShellSession);
}  // namespace tamso::api
