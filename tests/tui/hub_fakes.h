// A recording service client and test services for the hub's model tests,
// and helpers that feed keys and run commands.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "api/apps.h"
#include "api/executions.h"
#include "api/integrations.h"
#include "api/library.h"
#include "api/records.h"
#include "api/tests.h"
#include "api/upload_build.h"
#include "api/variables.h"
#include "base/text.h"
#include "config/local_tests.h"
#include "execution/create.h"
#include "platform/term/keys.h"
#include "platform/term/runtime.h"
#include "projectpublication/candidate.h"
#include "sync/sync.h"
#include "tui/hub.h"

namespace tamso::tui::testing_support {

namespace term = platform::term;

class RecordingClient : public HubClient {
 public:
  std::vector<api::SimpleTest> tests;
  api::DashboardMetrics metrics;
  std::map<std::string, api::CLIEnhancedHistoryResponse> history;
  std::optional<base::Error> fail_tests;

  base::Result<std::vector<api::SimpleTest>> ListAllOrgTests(const base::Context&,
                                                             int page_size) const override {
    Record("ListAllOrgTests " + std::to_string(page_size));
    if (fail_tests) return *fail_tests;
    return tests;
  }
  base::Result<api::DashboardMetrics> GetDashboardMetrics(const base::Context&) const override {
    Record("GetDashboardMetrics");
    return metrics;
  }
  base::Result<api::CLIEnhancedHistoryResponse> GetTestEnhancedHistory(const base::Context&,
                                                                       std::string_view id,
                                                                       int limit,
                                                                       int offset) const override {
    Record("GetTestEnhancedHistory " + std::string(id) + " " + std::to_string(limit) + " " +
           std::to_string(offset));
    auto it = history.find(std::string(id));
    if (it == history.end()) return base::Error("no history");
    return it->second;
  }
  // Build versions by app id; an app id left out fails.
  std::map<std::string, std::vector<api::BuildVersion>> builds;
  base::Result<std::vector<api::BuildVersion>> ListBuildVersions(
      const base::Context&, std::string_view app_id) const override {
    Record("ListBuildVersions " + std::string(app_id));
    auto it = builds.find(std::string(app_id));
    if (it == builds.end()) return base::Error("no such app");
    return it->second;
  }
  // Sync statuses, apps, workflows and device sessions; a failure set
  // here is the answer of that operation.
  std::vector<sync::TestSyncStatus> statuses;
  std::vector<api::App> apps;
  std::optional<base::Error> fail_apps;
  api::CLIWorkflowListResponse workflows;
  std::optional<base::Error> fail_workflows;
  std::map<std::string, api::Workflow> workflow_by_id;
  std::map<std::string, api::WorkflowInfoResponse> workflow_info;
  std::map<std::string, api::CLIWorkflowHistoryResponse> workflow_history;
  std::map<std::string, api::CLIWorkflowStatusResponse> workflow_status;
  api::ValidateAPIKeyResponse key;
  std::optional<base::Error> fail_key;
  api::ActiveDeviceSessionsResponse sessions;
  std::optional<base::Error> fail_sessions;

  std::vector<sync::TestSyncStatus> GetAllSyncStatuses(
      const base::Context&, const std::map<std::string, config::LocalTest>& local) const override {
    Record("GetAllSyncStatuses " + std::to_string(local.size()));
    return statuses;
  }
  // The test list and test detail screens.
  std::vector<api::CLITagResponse> tags;
  std::map<std::string, std::vector<api::CLITagResponse>> test_tags;
  std::map<std::string, api::TestSummary> summaries;
  std::optional<base::Error> fail_update;
  std::optional<base::Error> fail_delete;
  // Report bodies by task id; a task left out fails.
  std::map<std::string, std::string> report_bodies;
  base::Result<api::CLIReportContextEnvelope> GetReportContextByExecution(
      const base::Context&, std::string_view task_id) const override {
    Record("GetReportContextByExecution " + std::string(task_id));
    auto it = report_bodies.find(std::string(task_id));
    if (it == report_bodies.end()) return base::Error("no report");
    api::CLIReportContextEnvelope out;
    out.Raw = it->second;
    return out;
  }
  base::Result<api::CLITagListResponse> ListTags(const base::Context&) const override {
    Record("ListTags");
    if (fail_tags) return *fail_tags;
    return api::CLITagListResponse{tags};
  }
  base::Result<api::CLIPaginatedAppsResponse> ListApps(const base::Context&,
                                                       std::string_view platform, int page,
                                                       int page_size) const override {
    Record("ListApps " + std::string(platform) + " " + std::to_string(page) + " " +
           std::to_string(page_size));
    if (fail_apps) return *fail_apps;
    api::CLIPaginatedAppsResponse out;
    out.items = apps;
    return out;
  }
  base::Result<api::CLIWorkflowListResponse> ListWorkflows(const base::Context&) const override {
    Record("ListWorkflows");
    if (fail_workflows) return *fail_workflows;
    return workflows;
  }
  base::Result<api::Workflow> GetWorkflow(const base::Context&,
                                          std::string_view id) const override {
    Record("GetWorkflow " + std::string(id));
    auto it = workflow_by_id.find(std::string(id));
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
  base::Result<api::CLIWorkflowHistoryResponse> GetWorkflowHistory(const base::Context&,
                                                                   std::string_view id, int limit,
                                                                   int offset) const override {
    Record("GetWorkflowHistory " + std::string(id) + " " + std::to_string(limit) + " " +
           std::to_string(offset));
    auto it = workflow_history.find(std::string(id));
    if (it == workflow_history.end()) return base::Error("no history");
    return it->second;
  }
  base::Result<api::CLIWorkflowStatusResponse> GetWorkflowStatus(
      const base::Context&, std::string_view task) const override {
    Record("GetWorkflowStatus " + std::string(task));
    auto it = workflow_status.find(std::string(task));
    if (it == workflow_status.end()) return base::Error("no such run");
    return it->second;
  }
  base::Result<api::ValidateAPIKeyResponse> ValidateAPIKey(const base::Context&) const override {
    Record("ValidateAPIKey");
    if (fail_key) return *fail_key;
    return key;
  }
  base::Result<api::ActiveDeviceSessionsResponse> GetActiveDeviceSessions(
      const base::Context&, std::string_view org) const override {
    Record("GetActiveDeviceSessions " + std::string(org));
    if (fail_sessions) return *fail_sessions;
    return sessions;
  }
  base::Result<std::vector<api::CLITagResponse>> GetTestTags(const base::Context&,
                                                             std::string_view id) const override {
    Record("GetTestTags " + std::string(id));
    if (fail_test_tags) return *fail_test_tags;
    auto it = test_tags.find(std::string(id));
    if (it == test_tags.end()) return base::Error("no tags");
    return it->second;
  }
  base::Result<api::TestSummary> GetTest(const base::Context&, std::string_view id) const override {
    Record("GetTest " + std::string(id));
    auto it = summaries.find(std::string(id));
    if (it == summaries.end()) return base::Error("test not found");
    return it->second;
  }
  base::Result<api::CLISimpleTestListResponse> ListOrgTests(const base::Context&, int limit,
                                                            int offset) const override {
    Record("ListOrgTests " + std::to_string(limit) + " " + std::to_string(offset));
    api::CLISimpleTestListResponse r;
    r.tests = tests;
    return r;
  }
  base::Result<api::UpdateTestResponse> UpdateTest(
      const base::Context&, const api::UpdateTestRequest& req) const override {
    Record("UpdateTest " + req.TestID + " " + req.name + " " +
           std::to_string(req.expected_version));
    if (fail_update) return *fail_update;
    return api::UpdateTestResponse{req.TestID, req.expected_version + 1};
  }
  base::Result<api::DeleteTestResponse> DeleteTest(const base::Context&,
                                                   std::string_view id) const override {
    Record("DeleteTest " + std::string(id));
    if (fail_delete) return *fail_delete;
    return api::DeleteTestResponse{};
  }
  const api::Client* SyncClient() const override { return nullptr; }

  // GitHub integration: answers in order, the last one repeated.
  std::vector<base::Result<api::GithubRepositoriesResponse>> github_repos;
  base::Result<api::GithubInstallURLResponse> github_install = api::GithubInstallURLResponse{};
  base::Result<std::string> publish_outcome = std::string("applied");
  base::Result<api::GithubRepositoriesResponse> GetGithubRepositories(
      const base::Context&) const override {
    size_t n = Record("GetGithubRepositories");
    if (github_repos.empty()) return api::GithubRepositoriesResponse{};
    return github_repos[std::min(n, github_repos.size()) - 1];
  }
  base::Result<api::GithubInstallURLResponse> GetGithubInstallURL(
      const base::Context&) const override {
    Record("GetGithubInstallURL");
    return github_install;
  }
  base::Result<std::string> PublishProjectConfiguration(
      const base::Context&, const projectpublication::Candidate& candidate) const override {
    Record("PublishProjectConfiguration " + candidate.ProjectID);
    return publish_outcome;
  }
  // The library's answers; fail_library fails every library call.
  api::CLIModulesListResponse modules;
  std::map<std::string, api::CLIModuleSingleResponse> module_details;
  api::OrgLaunchVariablesResponse launch_vars;
  api::GlobalVariablesResponse global_vars;
  api::CLIScriptListResponse scripts;
  std::map<std::string, api::CLIScriptInfo> script_details;
  api::CLIOrgFileListResponse files;
  std::optional<base::Error> fail_library;

  base::Result<api::CLIModulesListResponse> ListModules(const base::Context&) const override {
    Record("ListModules");
    if (fail_library) return *fail_library;
    return modules;
  }
  base::Result<api::CLIModuleSingleResponse> GetModule(const base::Context&,
                                                       std::string_view id) const override {
    Record("GetModule " + std::string(id));
    if (fail_library) return *fail_library;
    auto it = module_details.find(std::string(id));
    if (it == module_details.end()) return base::Error("Module not found");
    return it->second;
  }
  base::Result<api::CLIDeleteModuleResponse> DeleteModule(const base::Context&,
                                                          std::string_view id) const override {
    Record("DeleteModule " + std::string(id));
    if (fail_library) return *fail_library;
    return api::CLIDeleteModuleResponse{};
  }
  base::Result<api::OrgLaunchVariablesResponse> ListOrgLaunchVariables(
      const base::Context&) const override {
    Record("ListOrgLaunchVariables");
    if (fail_library) return *fail_library;
    return launch_vars;
  }
  base::Result<api::OrgLaunchVariableResponse> AddOrgLaunchVariable(
      const base::Context&, std::string_view key, std::string_view value,
      std::optional<std::string_view> description, std::optional<bool> is_secret) const override {
    Record("AddOrgLaunchVariable key=" + std::string(key) + " value=" + std::string(value) +
           " description=" + Opt(description) + " secret=" + Opt(is_secret));
    if (fail_library) return *fail_library;
    return api::OrgLaunchVariableResponse{};
  }
  base::Result<api::OrgLaunchVariableResponse> UpdateOrgLaunchVariable(
      const base::Context&, std::string_view id, std::optional<std::string_view> key,
      std::optional<std::string_view> value, std::optional<std::string_view> description,
      std::optional<bool> is_secret) const override {
    Record("UpdateOrgLaunchVariable " + std::string(id) + " key=" + Opt(key) + " value=" +
           Opt(value) + " description=" + Opt(description) + " secret=" + Opt(is_secret));
    if (fail_library) return *fail_library;
    return api::OrgLaunchVariableResponse{};
  }
  base::Result<api::OrgLaunchVariableDeleteResponse> DeleteOrgLaunchVariable(
      const base::Context&, std::string_view id) const override {
    Record("DeleteOrgLaunchVariable " + std::string(id));
    if (fail_library) return *fail_library;
    return api::OrgLaunchVariableDeleteResponse{};
  }
  base::Result<api::GlobalVariablesResponse> ListGlobalVariables(
      const base::Context&) const override {
    Record("ListGlobalVariables");
    if (fail_library) return *fail_library;
    return global_vars;
  }
  base::Result<api::GlobalVariableResponse> AddGlobalVariable(
      const base::Context&, std::string_view name, std::string_view value,
      std::optional<bool> is_secret) const override {
    Record("AddGlobalVariable name=" + std::string(name) + " value=" + std::string(value) +
           " secret=" + Opt(is_secret));
    if (fail_library) return *fail_library;
    return api::GlobalVariableResponse{};
  }
  base::Result<api::GlobalVariableResponse> UpdateGlobalVariable(
      const base::Context&, std::string_view id, std::string_view name,
      std::optional<std::string_view> value, std::optional<bool> is_secret) const override {
    Record("UpdateGlobalVariable " + std::string(id) + " name=" + std::string(name) +
           " value=" + Opt(value) + " secret=" + Opt(is_secret));
    if (fail_library) return *fail_library;
    return api::GlobalVariableResponse{};
  }
  base::Status DeleteGlobalVariable(const base::Context&, std::string_view id) const override {
    Record("DeleteGlobalVariable " + std::string(id));
    if (fail_library) return *fail_library;
    return base::Ok();
  }
  base::Result<api::CLIScriptListResponse> ListScripts(const base::Context&,
                                                       std::string_view runtime, int limit,
                                                       int offset) const override {
    Record("ListScripts runtime=" + std::string(runtime) + " " + std::to_string(limit) + " " +
           std::to_string(offset));
    if (fail_library) return *fail_library;
    return scripts;
  }
  base::Result<api::CLIScriptInfo> GetScript(const base::Context&,
                                             std::string_view id) const override {
    Record("GetScript " + std::string(id));
    if (fail_library) return *fail_library;
    auto it = script_details.find(std::string(id));
    if (it == script_details.end()) return base::Error("Script not found");
    return it->second;
  }
  base::Result<api::CLIScriptInfo> UpdateScript(
      const base::Context&, std::string_view id,
      const api::CLIUpdateScriptRequest& req) const override {
    Record("UpdateScript " + std::string(id) + " name=" + Opt(req.name) + " description=" +
           Opt(req.description) + " code=" + Opt(req.code) + " runtime=" + Opt(req.runtime));
    if (fail_library) return *fail_library;
    return api::CLIScriptInfo{};
  }
  base::Status DeleteScript(const base::Context&, std::string_view id) const override {
    Record("DeleteScript " + std::string(id));
    if (fail_library) return *fail_library;
    return base::Ok();
  }
  base::Result<api::CLIOrgFileListResponse> ListOrgFiles(const base::Context&, int limit,
                                                         int offset) const override {
    Record("ListOrgFiles " + std::to_string(limit) + " " + std::to_string(offset));
    if (fail_library) return *fail_library;
    return files;
  }
  base::Result<api::CLIOrgFile> UpdateOrgFile(
      const base::Context&, std::string_view id,
      const api::CLIOrgFileUpdateRequest& req) const override {
    Record("UpdateOrgFile " + std::string(id) + " filename=" + Opt(req.filename) +
           " description=" + Opt(req.description));
    if (fail_library) return *fail_library;
    return api::CLIOrgFile{};
  }
  base::Status DeleteOrgFile(const base::Context&, std::string_view id) const override {
    Record("DeleteOrgFile " + std::string(id));
    if (fail_library) return *fail_library;
    return base::Ok();
  }
  // The workflow screens' actions; a failure set here is that call's answer.
  std::optional<base::Error> fail_delete_workflow;
  std::optional<base::Error> fail_execute_workflow;
  std::optional<base::Error> fail_cancel_workflow;
  std::string execute_task_id = "task-1";
  base::Result<api::CLIDeleteWorkflowResponse> DeleteWorkflow(const base::Context&,
                                                              std::string_view id) const override {
    Record("DeleteWorkflow " + std::string(id));
    if (fail_delete_workflow) return *fail_delete_workflow;
    return api::CLIDeleteWorkflowResponse{};
  }
  base::Result<api::ExecuteWorkflowResponse> ExecuteWorkflow(
      const base::Context&, const api::ExecuteWorkflowRequest& req) const override {
    Record("ExecuteWorkflow " + req.workflow_id);
    if (fail_execute_workflow) return *fail_execute_workflow;
    api::ExecuteWorkflowResponse out;
    out.task_id = execute_task_id;
    return out;
  }
  base::Result<api::WorkflowCancelResponse> CancelWorkflow(const base::Context&,
                                                           std::string_view task) const override {
    Record("CancelWorkflow " + std::string(task));
    if (fail_cancel_workflow) return *fail_cancel_workflow;
    return api::WorkflowCancelResponse{};
  }
  std::optional<base::Error> fail_create_workflow;
  base::Result<api::CLICreateWorkflowResponse> CreateWorkflow(
      const base::Context&, const api::CLICreateWorkflowRequest& req) const override {
    std::string tests;
    for (const std::string& id : req.tests.value_or(std::vector<std::string>{}))
      tests += " " + id;
    Record("CreateWorkflow " + req.name + " owner=" + req.owner + " schedule=" + req.schedule +
           tests);
    if (fail_create_workflow) return *fail_create_workflow;
    api::CLICreateWorkflowResponse out;
    out.data.id = "wf-new";
    out.data.name = req.name;
    return out;
  }

  // Apps, builds and device stops; a set error fails them.
  std::optional<base::Error> fail_app_delete;
  std::optional<base::Error> fail_stop;
  base::Status DeleteApp(const base::Context&, std::string_view id) const override {
    Record("DeleteApp " + std::string(id));
    if (fail_app_delete) return *fail_app_delete;
    return base::Ok();
  }
  base::Status DeleteBuildVersion(const base::Context&, std::string_view id) const override {
    Record("DeleteBuildVersion " + std::string(id));
    if (fail_app_delete) return *fail_app_delete;
    return base::Ok();
  }
  base::Status CancelDevice(const base::Context&, std::string_view id) const override {
    Record("CancelDevice " + std::string(id));
    if (fail_stop) return *fail_stop;
    return base::Ok();
  }

  std::optional<base::Error> fail_start;
  api::StartDeviceResponse start_response;
  base::Result<api::StartDeviceResponse> StartDevice(const base::Context&,
                                                     api::StartDeviceRequest req,
                                                     std::string_view app_id) const override {
    Record("StartDevice platform=" + req.platform + " model=" + req.device_model +
           " os=" + req.os_version + " vars=" + base::text::Join(req.launch_env_var_ids, ",") +
           " app=" + std::string(app_id) + " simulation=" + (req.is_simulation ? "true" : "false"));
    if (fail_start) return *fail_start;
    return start_response;
  }
  // The run monitor's start and cancel.
  std::optional<base::Error> fail_execute;
  base::Result<api::ExecuteTestResponse> ExecuteTest(
      const base::Context&, const api::ExecuteTestRequest& req) const override {
    Record("ExecuteTest " + req.test_id + " retries=" + std::to_string(req.retries));
    if (fail_execute) return *fail_execute;
    return api::ExecuteTestResponse{.task_id = execute_task_id};
  }
  base::Result<api::CancelTestResponse> CancelTest(const base::Context&,
                                                   std::string_view task_id) const override {
    Record("CancelTest " + std::string(task_id));
    return api::CancelTestResponse{.success = true};
  }
  // The create-test wizard's request.
  std::string created_test_id = "new-1";
  std::optional<base::Error> fail_create;
  base::Result<execution::CreateTestResult> CreateTest(
      const base::Context&, const execution::CreateTestParams& p) const override {
    Record("CreateTest " + p.Name + " " + p.Platform + " " + p.AppID +
           (p.AllowEmpty ? " empty" : "") + (p.YAMLContent.empty() ? "" : " yaml"));
    if (fail_create) return *fail_create;
    return execution::CreateTestResult{.test_id = created_test_id, .test_name = p.Name};
  }
  // The workflow settings saves, recorded with their bodies as JSON text
  // ("null" for an absent one); a set error fails that call.
  std::optional<base::Error> fail_update_workflow_tests;
  std::optional<base::Error> fail_update_build_config;
  std::optional<base::Error> fail_update_location_config;
  std::optional<base::Error> fail_update_run_config;
  base::Status UpdateWorkflowTests(const base::Context&, std::string_view id,
                                   const std::vector<std::string>* test_ids) const override {
    std::string body = "null";
    if (test_ids) body = nlohmann::json(*test_ids).dump();
    Record("UpdateWorkflowTests " + std::string(id) + " " + body);
    if (fail_update_workflow_tests) return *fail_update_workflow_tests;
    return base::Ok();
  }
  base::Status UpdateWorkflowBuildConfig(const base::Context&, std::string_view id,
                                         const base::json::Object* build_config,
                                         bool override_build_config) const override {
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
    std::string body = "null";
    if (run_config) {
      body = "parallelism=" + std::to_string(run_config->parallelism) +
             " max_retries=" + std::to_string(run_config->max_retries);
    }
    Record("UpdateWorkflowRunConfig " + std::string(id) + " " + body);
    if (fail_update_run_config) return *fail_update_run_config;
    return base::Ok();
  }
  // The upload-build wizard's upload; a set error fails it.
  api::UploadBuildResponse upload_response{.VersionID = "ver-1", .Version = "1.0.0"};
  std::optional<base::Error> fail_upload;
  base::Result<api::UploadBuildResponse> UploadBuild(
      const base::Context&, const api::UploadBuildRequest& req) const override {
    Record("UploadBuild " + req.AppID + " " + req.Version + " " + req.FilePath +
           (req.SetAsCurrent ? " current" : "") + (req.Metadata.empty() ? "" : " metadata"));
    if (fail_upload) return *fail_upload;
    return upload_response;
  }

  // Tag management; a failure set here is that call's answer. A save
  // records its names, "<null>" for a null list.
  std::optional<base::Error> fail_tags;
  std::optional<base::Error> fail_test_tags;
  std::optional<base::Error> fail_create_tag;
  std::optional<base::Error> fail_delete_tag;
  std::optional<base::Error> fail_sync_tags;
  base::Result<api::CLITagResponse> CreateTag(const base::Context&,
                                              const api::CLICreateTagRequest& req) const override {
    Record("CreateTag name=" + req.name + " color=" + req.color);
    if (fail_create_tag) return *fail_create_tag;
    return api::CLITagResponse{.id = "tag-new", .name = req.name};
  }
  base::Status DeleteTag(const base::Context&, std::string_view id) const override {
    Record("DeleteTag " + std::string(id));
    if (fail_delete_tag) return *fail_delete_tag;
    return base::Ok();
  }
  base::Result<api::CLISyncTagsResponse> SyncTestTags(
      const base::Context&, std::string_view id,
      const api::CLISyncTagsRequest& req) const override {
    Record("SyncTestTags " + std::string(id) + " " +
           (req.tag_names ? "[" + base::text::Join(*req.tag_names, ",") + "]" : "<null>"));
    if (fail_sync_tags) return *fail_sync_tags;
    return api::CLISyncTagsResponse{.test_id = std::string(id)};
  }
  // The create-app wizard's request: the answer, or a set failure; with
  // create_app_waits the call waits for its context to end. The time left
  // on the call's context is kept.
  api::CreateAppResponse created_app{.id = "app-new", .name = "", .platform = ""};
  std::optional<base::Error> fail_create_app;
  bool create_app_waits = false;
  mutable std::optional<base::Duration> create_app_remaining;
  base::Result<api::CreateAppResponse> CreateApp(const base::Context& ctx,
                                                 const api::CreateAppRequest& req) const override {
    Record("CreateApp name=" + req.name + " platform=" + req.platform +
           " description=" + req.description);
    {
      std::lock_guard lock(mu_);
      create_app_remaining = ctx.Remaining();
    }
    if (create_app_waits) {
      (void)base::Sleep(ctx, std::chrono::seconds(60));
      if (auto err = ctx.Err()) return *err;
    }
    if (fail_create_app) return *fail_create_app;
    api::CreateAppResponse out = created_app;
    if (out.name.empty()) out.name = req.name;
    if (out.platform.empty()) out.platform = req.platform;
    return out;
  }

  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  // The number of calls of this name so far, this one included.
  size_t Record(std::string call) const {
    std::lock_guard lock(mu_);
    calls_.push_back(call);
    return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), call));
  }
  // An optional argument as recorded: its text, or <none>.
  template <typename T>
  static std::string Opt(const std::optional<T>& v) {
    if (!v) return "<none>";
    if constexpr (std::is_same_v<T, bool>) {
      return *v ? "true" : "false";
    } else {
      return std::string(*v);
    }
  }
  mutable std::mutex mu_;
  mutable std::vector<std::string> calls_;
};

struct FakeWorld {
  std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
  std::string token;  // "" signed out
  std::string cwd = "/nonexistent-hub-dir";
  base::Time now = base::Time::FromUnix(1'800'000'000);
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  // What was put on the clipboard, in order.
  std::shared_ptr<std::vector<std::string>> clipboard =
      std::make_shared<std::vector<std::string>>();

  std::shared_ptr<const HubServices> Services() const {
    auto s = std::make_shared<HubServices>();
    std::string tok = token;
    s->activeToken = [tok]() -> base::Result<std::string> { return tok; };
    auto c = client;
    s->newClient = [c](const std::string&, bool) -> std::shared_ptr<const HubClient> { return c; };
    auto o = opened;
    s->openBrowserFn = [o](std::string_view url) -> base::Status {
      o->push_back(std::string(url));
      return base::Ok();
    };
    std::string dir = cwd;
    s->workingDirectory = [dir]() -> base::Result<std::string> { return dir; };
    s->appURL = [](bool dev) {
      return std::string(dev ? "https://dev.app.invalid" : "https://app.invalid");
    };
    base::Time t = now;
    s->now = [t] { return t; };
    auto clip = clipboard;
    s->writeClipboardText = [clip](std::string_view text) -> base::Status {
      clip->push_back(std::string(text));
      return base::Ok();
    };
    s->currentReportCommandName = [] { return std::string("tamso"); };
    return s;
  }
};

inline term::KeyMsg KeyOf(std::string_view name) {
  term::Key k;
  if (name == "enter") {
    k.type = term::KeyType::kEnter;
  } else if (name == "esc") {
    k.type = term::KeyType::kEscape;
  } else if (name == "tab") {
    k.type = term::KeyType::kTab;
  } else if (name == "up") {
    k.type = term::KeyType::kUp;
  } else if (name == "down") {
    k.type = term::KeyType::kDown;
  } else if (name == "backspace") {
    k.type = term::KeyType::kBackspace;
  } else if (name == "space") {
    k.type = term::KeyType::kSpace;
  } else if (name.starts_with("ctrl+")) {
    k.rune = static_cast<char32_t>(name[5]);
    k.ctrl = true;
  } else {
    term::KeyDecoder d;
    auto keys = d.Feed(name);
    return term::KeyMsg{keys.at(0)};
  }
  return term::KeyMsg{k};
}

inline std::pair<hubModel, Cmd> Press(const hubModel& m, std::string_view key) {
  return m.Update(term::Msg(KeyOf(key)));
}

inline hubModel Type(hubModel m, std::string_view text) {
  for (char c : text)
    m = Press(m, std::string(1, c)).first;
  return m;
}

// Runs a command as the framework would, expanding batches; returns the
// messages (a timer's after its delay).
inline std::vector<term::Msg> RunCmd(const Cmd& cmd) {
  std::vector<term::Msg> out;
  if (!cmd) return out;
  term::Msg msg = cmd(base::Background());
  if (auto* batch = std::any_cast<term::BatchMsg>(&msg)) {
    for (const Cmd& c : batch->cmds) {
      auto inner = RunCmd(c);
      out.insert(out.end(), inner.begin(), inner.end());
    }
    return out;
  }
  if (msg.has_value()) out.push_back(std::move(msg));
  return out;
}

inline bool IsQuit(const Cmd& cmd) {
  if (!cmd) return false;
  term::Msg msg = cmd(base::Background());
  return std::any_cast<term::QuitMsg>(&msg) != nullptr;
}

// A signed-in model on the dashboard, done loading.
inline hubModel SignedIn(const FakeWorld& world) {
  hubModel m = newHubModel("v1.2.3", false, world.Services());
  m = m.Update(term::Msg(AuthMsg{world.client, "key-1", std::nullopt})).first;
  m = m.Update(term::Msg(TestListMsg{})).first;
  return m;
}

inline hubModel SignedOut(const FakeWorld& world) {
  hubModel m = newHubModel("v1.2.3", false, world.Services());
  m.loading = false;
  return m;
}

}  // namespace tamso::tui::testing_support

namespace tamso::tui::testing_support {
template <typename T>
const T* Find(const std::vector<term::Msg>& msgs) {
  for (const auto& m : msgs) {
    if (const T* t = std::any_cast<T>(&m)) return t;
  }
  return nullptr;
}

inline api::SimpleTest RemoteTest(std::string id, std::string name) {
  api::SimpleTest t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.platform = "ios";
  return t;
}

inline api::CLIEnhancedHistoryResponse OneRun(std::string id, std::string status,
                                              std::string time) {
  api::CLIEnhancedHistoryResponse r;
  api::CLIEnhancedHistoryItem item;
  item.id = std::move(id);
  item.status = std::move(status);
  item.execution_time = std::move(time);
  item.duration = 12.4;
  r.items.push_back(item);
  return r;
}

constexpr char kProjectYAML[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

}  // namespace tamso::tui::testing_support
