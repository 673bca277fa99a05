// Records of test and workflow executions, their status and history.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/declare.h"
#include "base/uuid.h"

namespace tamso::api {

// The default 0, 0 is itself a valid place, so this record cannot say "unset"; its holders wrap it
// in std::optional for that. No range is checked here.
struct CLILocation {
  double latitude = 0;
  double longitude = 0;
};
// Each record is declared here and its keys are listed in executions.cpp; a new record needs both.
// A record also has to stand above those that hold it in a std::optional, which needs the complete
// type.
TAMSO_JSON_RECORD_DECLARE(CLILocation);

struct CLIExecutionMode {
  std::optional<CLILocation> initial_location;
  std::string initial_orientation;
};
TAMSO_JSON_RECORD_DECLARE(CLIExecutionMode);

// Both members can be empty at once, which is not the same as having no run_config in the request.
struct CLIRunConfig {
  std::optional<CLIExecutionMode> execution_mode;
  std::optional<bool> fail_fast;
};
TAMSO_JSON_RECORD_DECLARE(CLIRunConfig);

struct ExecuteTestRequest {
  std::string test_id;
  // The zero defaults let a caller fill in only test_id and leave the rest alone.
  int64_t retries = 0;
  std::string build_version_id;
  std::optional<CLIRunConfig> run_config;
  std::string launch_url;
  std::vector<std::string> launch_env_var_ids;
  std::string device_model;
  std::string os_version;
  // A map, so a name occurs once and the names come in sorted order; launch_arguments is a vector
  // because arguments keep their order and may repeat.
  std::map<std::string, std::string> launch_env_vars;
  std::vector<std::string> launch_arguments;
  std::map<std::string, std::string> variable_overrides;
};
TAMSO_JSON_RECORD_DECLARE(ExecuteTestRequest);

struct ExecuteTestResponse {
  std::string id;
  // May be empty in the service's answer; after Client::ExecuteTest it is empty only if id is
  // empty too.
  std::string task_id;
  std::string status;
  std::string message;
};
TAMSO_JSON_RECORD_DECLARE(ExecuteTestResponse);

struct PlatformApp {
  // The one id in these records typed as base::UUID; the others are plain strings.
  base::UUID app_id;
  std::optional<std::string> pinned_version;
};
TAMSO_JSON_RECORD_DECLARE(PlatformApp);

struct WorkflowAppConfig {
  std::optional<PlatformApp> android_build;
  std::optional<PlatformApp> ios_build;
};
TAMSO_JSON_RECORD_DECLARE(WorkflowAppConfig);

struct ExecuteWorkflowRequest {
  std::string workflow_id;
  int64_t retries = 0;
  std::optional<WorkflowAppConfig> build_config;
  // False by default, so build_config alone does not ask for an override; override_location works
  // alike for location_config.
  bool override_build_config = false;
  std::optional<CLILocation> location_config;
  bool override_location = false;
  std::map<std::string, std::string> variable_overrides;
  std::vector<std::string> launch_env_var_ids;
  std::map<std::string, std::string> launch_env_vars;
  std::vector<std::string> launch_arguments;
};
TAMSO_JSON_RECORD_DECLARE(ExecuteWorkflowRequest);

struct ExecuteWorkflowResponse {
  std::string task_id;
};
TAMSO_JSON_RECORD_DECLARE(ExecuteWorkflowResponse);

struct CLITestStatusResponse {
  std::string id;
  std::string test_id;
  std::string status;
  double progress = 0;
  std::string current_step;
  int64_t current_step_index = 0;
  int64_t total_steps = 0;
  int64_t steps_completed = 0;
  std::string error_message;
  // Three states: empty, true and false. Test has_value() before reading it, since an optional
  // holding false still converts to true in a condition.
  std::optional<bool> success;
  std::string workflow_run_id;
  std::string started_at;
  std::string completed_at;
  // 0 also stands for "not reported" here; CLIChildTaskReportInfo uses an optional for the same
  // figure.
  double execution_time_seconds = 0;
};
TAMSO_JSON_RECORD_DECLARE(CLITestStatusResponse);

struct CancelTestResponse {
  std::string message;
  std::optional<std::string> status;
  // False unless the answer says otherwise, so a missing key cannot pass for a successful cancel.
  bool success = false;
  std::string task_id;
};
TAMSO_JSON_RECORD_DECLARE(CancelTestResponse);

struct WorkflowCancelResponse {
  std::string message;
  bool success = false;
  std::string task_id;
};
TAMSO_JSON_RECORD_DECLARE(WorkflowCancelResponse);

// The four test counts are independent values; nothing here makes passed and failed add up to
// completed.
struct CLIWorkflowStatusResponse {
  std::string execution_id;
  std::string workflow_id;
  std::string status;
  double progress = 0;
  int64_t completed_tests = 0;
  int64_t total_tests = 0;
  int64_t passed_tests = 0;
  int64_t failed_tests = 0;
  std::string started_at;
  std::string estimated_completion;
  // Text here, but a number in CLIWorkflowTaskInfo, CLIChildTaskReportInfo and
  // CLIEnhancedHistoryItem, so the values cannot be compared directly.
  std::string duration;
  std::string error_message;
};
TAMSO_JSON_RECORD_DECLARE(CLIWorkflowStatusResponse);

struct CLIWorkflowHistoryResponse {
  std::string workflow_id;
  std::vector<CLIWorkflowStatusResponse> executions;
  // Separate from executions.size(): the history is asked for in pages by limit and offset, so the
  // vector may hold fewer entries.
  int64_t total_count = 0;
  double success_rate = 0;
  std::optional<double> average_duration;
};
TAMSO_JSON_RECORD_DECLARE(CLIWorkflowHistoryResponse);

// The workflow's own run within the unified report; the runs of its tests are in child_tasks.
struct CLIWorkflowTaskInfo {
  std::string task_id;
  std::string workflow_id;
  std::string status;
  std::optional<bool> success;
  std::optional<double> duration;
  std::optional<int64_t> total_tests;
  std::optional<int64_t> completed_tests;
  std::vector<std::string> task_ids;
  std::string started_at;
  std::string updated_at;
  std::string created_at;
  std::string triggered_by;
};
TAMSO_JSON_RECORD_DECLARE(CLIWorkflowTaskInfo);

struct CLIWorkflowDetailInfo {
  std::string id;
  std::string name;
  std::string description;
  std::vector<std::string> tests;
};
TAMSO_JSON_RECORD_DECLARE(CLIWorkflowDetailInfo);

struct CLIWorkflowTestInfo {
  std::string id;
  std::string name;
  std::string platform;
};
TAMSO_JSON_RECORD_DECLARE(CLIWorkflowTestInfo);

// Describes one test's run inside a workflow report. It resembles CLITestStatusResponse, but its
// numbers are optional and must be checked before use.
struct CLIChildTaskReportInfo {
  std::string task_id;
  std::string test_id;
  std::string test_name;
  std::string platform;
  std::string status;
  std::optional<bool> success;
  std::string started_at;
  std::string completed_at;
  std::optional<double> duration;
  std::optional<double> execution_time_seconds;
  std::optional<int64_t> steps_completed;
  std::optional<int64_t> total_steps;
  std::optional<double> progress;
  std::string error_message;
};
TAMSO_JSON_RECORD_DECLARE(CLIChildTaskReportInfo);

// Gathers one workflow run in a single answer. test_info and child_tasks are separate lists with
// no promise of equal length or order, so match entries by test id, not by position.
struct CLIUnifiedWorkflowReportResponse {
  CLIWorkflowTaskInfo workflow_task;
  std::optional<CLIWorkflowDetailInfo> workflow_detail;
  std::vector<CLIWorkflowTestInfo> test_info;
  std::vector<CLIChildTaskReportInfo> child_tasks;
};
TAMSO_JSON_RECORD_DECLARE(CLIUnifiedWorkflowReportResponse);

// Close to CLITestStatusResponse but without current_step_index and workflow_run_id, so the two
// are not interchangeable.
struct CLIEnhancedTask {
  std::string id;
  std::string test_id;
  std::optional<bool> success;
  double progress = 0;
  std::string current_step;
  int64_t steps_completed = 0;
  int64_t total_steps = 0;
  std::string error_message;
  std::string status;
  std::string started_at;
  std::string completed_at;
  double execution_time_seconds = 0;
};
TAMSO_JSON_RECORD_DECLARE(CLIEnhancedTask);

struct CLIEnhancedHistoryItem {
  std::string id;
  std::string test_uid;
  // A string, despite the numeric execution_time_seconds in the nested task.
  std::string execution_time;
  std::string status;
  std::optional<double> duration;
  std::optional<CLIEnhancedTask> enhanced_task;
  bool has_report = false;
};
TAMSO_JSON_RECORD_DECLARE(CLIEnhancedHistoryItem);

// One page of a test's history, as asked for by GetTestEnhancedHistory; an answer without entries
// leaves items empty and is not an error in itself.
struct CLIEnhancedHistoryResponse {
  std::vector<CLIEnhancedHistoryItem> items;
  int64_t total_count = 0;
  int64_t requested_count = 0;
  int64_t found_count = 0;
};
TAMSO_JSON_RECORD_DECLARE(CLIEnhancedHistoryResponse);

}  // namespace tamso::api
