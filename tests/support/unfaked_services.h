// Bases for fakes of the service families: every operation fails with
// "<Family>.<Operation> is not faked", so a fake overrides only what its test
// uses and an unexpected call shows up as an error of that test.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/account.h"
#include "api/account_service.h"
#include "api/annotations_service.h"
#include "api/apps.h"
#include "api/apps_service.h"
#include "api/computers_service.h"
#include "api/device_authorization.h"
#include "api/devices.h"
#include "api/devices_service.h"
#include "api/executions.h"
#include "api/explorations.h"
#include "api/explorations_service.h"
#include "api/graph_service.h"
#include "api/hot_reload_service.h"
#include "api/integrations.h"
#include "api/integrations_service.h"
#include "api/library.h"
#include "api/library_service.h"
#include "api/projects.h"
#include "api/projects_service.h"
#include "api/records.h"
#include "api/remote_builds.h"
#include "api/remote_builds_service.h"
#include "api/reports.h"
#include "api/reports_service.h"
#include "api/runs_service.h"
#include "api/tags_service.h"
#include "api/test_variables_service.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "api/tovra_annotations.h"
#include "api/tovra_graph.h"
#include "api/trace_export.h"
#include "api/trace_handoff.h"
#include "api/trace_service.h"
#include "api/transfers_service.h"
#include "api/upload_build.h"
#include "api/variables.h"
#include "api/variables_service.h"
#include "api/workflows.h"
#include "api/workflows_service.h"
#include "base/context.h"
#include "base/error.h"

namespace tamso::testing {

inline base::Error unfaked(std::string_view operation) {
  return base::Error(std::string(operation) + " is not faked");
}

class UnfakedAccount : public api::AccountService {
 public:
  base::Result<api::ValidateAPIKeyResponse> ValidateAPIKey(const base::Context&) const override {
    return unfaked("AccountService.ValidateAPIKey");
  }
  base::Status RevokeCLIAPIKey(const base::Context&, std::string_view) const override {
    return unfaked("AccountService.RevokeCLIAPIKey");
  }
  base::Result<api::BillingPlanResponse> GetBillingPlan(const base::Context&) const override {
    return unfaked("AccountService.GetBillingPlan");
  }
  base::Result<api::SupportRequestResponse> CreateSupportRequest(
      const base::Context&, const api::SupportRequest&) const override {
    return unfaked("AccountService.CreateSupportRequest");
  }
  base::Result<api::CreateCLIDeviceAuthorizationResponse> CreateCLIDeviceAuthorization(
      const base::Context&, const api::CreateCLIDeviceAuthorizationRequest&) const override {
    return unfaked("AccountService.CreateCLIDeviceAuthorization");
  }
  base::Result<api::RedeemCLIDeviceCredentialResponse> RedeemCLIDeviceCredential(
      const base::Context&, std::string_view) const override {
    return unfaked("AccountService.RedeemCLIDeviceCredential");
  }
};

class UnfakedTests : public api::TestsService {
 public:
  base::Result<api::CLISimpleTestListResponse> ListOrgTests(const base::Context&, int,
                                                            int) const override {
    return unfaked("TestsService.ListOrgTests");
  }
  base::Result<std::vector<api::SimpleTest>> ListAllOrgTests(const base::Context&,
                                                             int) const override {
    return unfaked("TestsService.ListAllOrgTests");
  }
  base::Result<api::TestSummary> GetTest(const base::Context&, std::string_view) const override {
    return unfaked("TestsService.GetTest");
  }
  base::Result<api::CreateTestResponse> CreateTest(const base::Context&,
                                                   const api::CreateTestRequest&) const override {
    return unfaked("TestsService.CreateTest");
  }
  base::Result<api::UpdateTestResponse> UpdateTest(const base::Context&,
                                                   const api::UpdateTestRequest&) const override {
    return unfaked("TestsService.UpdateTest");
  }
  base::Result<api::DeleteTestResponse> DeleteTest(const base::Context&,
                                                   std::string_view) const override {
    return unfaked("TestsService.DeleteTest");
  }
  base::Result<api::DuplicateTestResponse> DuplicateTest(
      const base::Context&, const api::DuplicateTestRequest&) const override {
    return unfaked("TestsService.DuplicateTest");
  }
  base::Result<api::TestVersionListResponse> GetTestVersions(const base::Context&,
                                                             std::string_view) const override {
    return unfaked("TestsService.GetTestVersions");
  }
  base::Status RestoreTestVersion(const base::Context&, std::string_view, int64_t) const override {
    return unfaked("TestsService.RestoreTestVersion");
  }
  base::Status UpdateDeviceTarget(const base::Context&, std::string_view, std::string_view,
                                  std::string_view, std::string_view) const override {
    return unfaked("TestsService.UpdateDeviceTarget");
  }
  base::Result<api::CLITestListWithTagsResponse> ListOrgTestsWithTags(const base::Context&, int,
                                                                      int) const override {
    return unfaked("TestsService.ListOrgTestsWithTags");
  }
  base::Result<api::ValidateYAMLResponse> ValidateYAML(
      const base::Context&, const api::ValidateYAMLRequest&) const override {
    return unfaked("TestsService.ValidateYAML");
  }
  base::Result<api::CreateTestFromBlocksResponse> CreateTestFromBlocks(
      const base::Context&, const api::CreateTestFromBlocksRequest&) const override {
    return unfaked("TestsService.CreateTestFromBlocks");
  }
  base::Result<api::CompileRecordingStartResponse> StartRecordingCompile(
      const base::Context&, const api::CompileRecordingRequest&) const override {
    return unfaked("TestsService.StartRecordingCompile");
  }
  base::Result<api::CompileRecordingStatusResponse> GetRecordingCompileStatus(
      const base::Context&, std::string_view) const override {
    return unfaked("TestsService.GetRecordingCompileStatus");
  }
};

class UnfakedTags : public api::TagsService {
 public:
  base::Result<api::CLITagListResponse> ListTags(const base::Context&) const override {
    return unfaked("TagsService.ListTags");
  }
  base::Result<api::CLITagResponse> CreateTag(const base::Context&,
                                              const api::CLICreateTagRequest&) const override {
    return unfaked("TagsService.CreateTag");
  }
  base::Result<api::CLITagResponse> UpdateTag(const base::Context&, std::string_view,
                                              const api::CLIUpdateTagRequest&) const override {
    return unfaked("TagsService.UpdateTag");
  }
  base::Status DeleteTag(const base::Context&, std::string_view) const override {
    return unfaked("TagsService.DeleteTag");
  }
  base::Result<std::vector<api::CLITagResponse>> GetTestTags(const base::Context&,
                                                             std::string_view) const override {
    return unfaked("TagsService.GetTestTags");
  }
  base::Result<api::CLISyncTagsResponse> SyncTestTags(
      const base::Context&, std::string_view, const api::CLISyncTagsRequest&) const override {
    return unfaked("TagsService.SyncTestTags");
  }
  base::Result<api::CLIBulkSyncTagsResponse> BulkSyncTestTags(
      const base::Context&, const api::CLIBulkSyncTagsRequest&) const override {
    return unfaked("TagsService.BulkSyncTestTags");
  }
};

class UnfakedRuns : public api::RunsService {
 public:
  base::Result<api::ExecuteTestResponse> ExecuteTest(
      const base::Context&, const api::ExecuteTestRequest&) const override {
    return unfaked("RunsService.ExecuteTest");
  }
  base::Result<api::ExecuteWorkflowResponse> ExecuteWorkflow(
      const base::Context&, const api::ExecuteWorkflowRequest&) const override {
    return unfaked("RunsService.ExecuteWorkflow");
  }
  base::Result<api::CLITestStatusResponse> GetTestStatus(const base::Context&,
                                                         std::string_view) const override {
    return unfaked("RunsService.GetTestStatus");
  }
  base::Result<api::CancelTestResponse> CancelTest(const base::Context&,
                                                   std::string_view) const override {
    return unfaked("RunsService.CancelTest");
  }
  base::Result<api::WorkflowCancelResponse> CancelWorkflow(const base::Context&,
                                                           std::string_view) const override {
    return unfaked("RunsService.CancelWorkflow");
  }
  base::Result<api::CLIWorkflowStatusResponse> GetWorkflowStatus(const base::Context&,
                                                                 std::string_view) const override {
    return unfaked("RunsService.GetWorkflowStatus");
  }
  base::Result<api::CLIWorkflowHistoryResponse> GetWorkflowHistory(const base::Context&,
                                                                   std::string_view, int,
                                                                   int) const override {
    return unfaked("RunsService.GetWorkflowHistory");
  }
  base::Result<api::CLIUnifiedWorkflowReportResponse> GetWorkflowUnifiedReport(
      const base::Context&, std::string_view) const override {
    return unfaked("RunsService.GetWorkflowUnifiedReport");
  }
  base::Result<api::CLIEnhancedHistoryResponse> GetTestEnhancedHistory(const base::Context&,
                                                                       std::string_view, int,
                                                                       int) const override {
    return unfaked("RunsService.GetTestEnhancedHistory");
  }
};

class UnfakedWorkflows : public api::WorkflowsService {
 public:
  base::Result<api::CLIWorkflowListResponse> ListWorkflowsPage(const base::Context&, int,
                                                               int) const override {
    return unfaked("WorkflowsService.ListWorkflowsPage");
  }
  base::Result<api::CLIWorkflowListResponse> ListWorkflows(const base::Context&) const override {
    return unfaked("WorkflowsService.ListWorkflows");
  }
  base::Result<std::vector<api::SimpleWorkflow>> ListAllWorkflows(const base::Context&,
                                                                  int) const override {
    return unfaked("WorkflowsService.ListAllWorkflows");
  }
  base::Result<std::vector<api::SimpleWorkflow>> ListWorkflowsBounded(const base::Context&, int,
                                                                      int) const override {
    return unfaked("WorkflowsService.ListWorkflowsBounded");
  }
  base::Result<api::CLICreateWorkflowResponse> CreateWorkflow(
      const base::Context&, const api::CLICreateWorkflowRequest&) const override {
    return unfaked("WorkflowsService.CreateWorkflow");
  }
  base::Result<api::Workflow> GetWorkflow(const base::Context&, std::string_view) const override {
    return unfaked("WorkflowsService.GetWorkflow");
  }
  base::Result<api::WorkflowInfoResponse> GetWorkflowInfo(const base::Context&,
                                                          std::string_view) const override {
    return unfaked("WorkflowsService.GetWorkflowInfo");
  }
  base::Result<api::CLIDeleteWorkflowResponse> DeleteWorkflow(const base::Context&,
                                                              std::string_view) const override {
    return unfaked("WorkflowsService.DeleteWorkflow");
  }
  base::Status UpdateWorkflowName(const base::Context&, std::string_view,
                                  std::string_view) const override {
    return unfaked("WorkflowsService.UpdateWorkflowName");
  }
  base::Status UpdateWorkflowLocationConfig(const base::Context&, std::string_view,
                                            const base::json::Object*, bool) const override {
    return unfaked("WorkflowsService.UpdateWorkflowLocationConfig");
  }
  base::Status UpdateWorkflowBuildConfig(const base::Context&, std::string_view,
                                         const base::json::Object*, bool) const override {
    return unfaked("WorkflowsService.UpdateWorkflowBuildConfig");
  }
  base::Status UpdateWorkflowRunConfig(const base::Context&, std::string_view,
                                       const api::WorkflowRunConfig*) const override {
    return unfaked("WorkflowsService.UpdateWorkflowRunConfig");
  }
  base::Status UpdateWorkflowRunConfigMembers(const base::Context&, std::string_view,
                                              std::optional<int64_t>,
                                              std::optional<int64_t>) const override {
    return unfaked("WorkflowsService.UpdateWorkflowRunConfigMembers");
  }
  base::Result<std::vector<api::WorkflowTestWithPolicy>> GetWorkflowTestsWithPolicy(
      const base::Context&, std::string_view) const override {
    return unfaked("WorkflowsService.GetWorkflowTestsWithPolicy");
  }
  base::Status UpdateWorkflowTestFailurePolicy(const base::Context&, std::string_view,
                                               std::string_view) const override {
    return unfaked("WorkflowsService.UpdateWorkflowTestFailurePolicy");
  }
  base::Status UpdateWorkflowTests(const base::Context&, std::string_view,
                                   const std::vector<std::string>*) const override {
    return unfaked("WorkflowsService.UpdateWorkflowTests");
  }
};

class UnfakedApps : public api::AppsService {
 public:
  base::Result<api::CLIPaginatedAppsResponse> ListApps(const base::Context&, std::string_view, int,
                                                       int) const override {
    return unfaked("AppsService.ListApps");
  }
  base::Result<api::CLIPaginatedAppsResponse> SearchApps(const base::Context&, std::string_view,
                                                         std::string_view, int) const override {
    return unfaked("AppsService.SearchApps");
  }
  base::Result<std::vector<api::App>> ListAllApps(const base::Context&, std::string_view,
                                                  int) const override {
    return unfaked("AppsService.ListAllApps");
  }
  base::Result<api::BuildVersionsPage> ListBuildVersionsPage(const base::Context&, std::string_view,
                                                             int, int) const override {
    return unfaked("AppsService.ListBuildVersionsPage");
  }
  base::Result<std::vector<api::BuildVersion>> ListBuildVersions(const base::Context&,
                                                                 std::string_view) const override {
    return unfaked("AppsService.ListBuildVersions");
  }
  base::Result<api::App> GetApp(const base::Context&, std::string_view) const override {
    return unfaked("AppsService.GetApp");
  }
  base::Result<api::CreateAppResponse> CreateApp(const base::Context&,
                                                 const api::CreateAppRequest&) const override {
    return unfaked("AppsService.CreateApp");
  }
  base::Result<api::CLIDeleteAppResponse> DeleteApp(const base::Context&,
                                                    std::string_view) const override {
    return unfaked("AppsService.DeleteApp");
  }
  base::Result<std::vector<api::App>> FindDevClientBuilds(const base::Context&,
                                                          std::string_view) const override {
    return unfaked("AppsService.FindDevClientBuilds");
  }
  base::Result<std::optional<api::BuildVersion>> GetLatestBuildVersion(
      const base::Context&, std::string_view) const override {
    return unfaked("AppsService.GetLatestBuildVersion");
  }
  base::Result<api::BuildVersionDetail> GetBuildVersionDownloadURL(
      const base::Context&, std::string_view) const override {
    return unfaked("AppsService.GetBuildVersionDownloadURL");
  }
  base::Result<api::DeleteBuildVersionResponse> DeleteBuildVersion(
      const base::Context&, std::string_view) const override {
    return unfaked("AppsService.DeleteBuildVersion");
  }
  base::Result<api::UploadBuildResponse> UploadBuild(
      const base::Context&, const api::UploadBuildRequest&) const override {
    return unfaked("AppsService.UploadBuild");
  }
  base::Result<api::CreateBuildFromURLResponse> CreateBuildFromURL(
      const base::Context&, const api::CreateBuildFromURLRequest&) const override {
    return unfaked("AppsService.CreateBuildFromURL");
  }
};

class UnfakedDevices : public api::DevicesService {
 public:
  base::Result<api::StartDeviceResponse> StartDevice(
      const base::Context&, const api::StartDeviceRequest*) const override {
    return unfaked("DevicesService.StartDevice");
  }
  base::Result<api::AllPlatformTargets> GetDeviceTargets(const base::Context&) const override {
    return unfaked("DevicesService.GetDeviceTargets");
  }
  base::Result<api::GroundElementResponse> GroundElement(
      const base::Context&, const api::GroundElementRequest&) const override {
    return unfaked("DevicesService.GroundElement");
  }
  base::Result<api::WorkerConnectionResponse> GetWorkerWSURL(const base::Context&,
                                                             std::string_view) const override {
    return unfaked("DevicesService.GetWorkerWSURL");
  }
  base::Result<api::ActiveDeviceSessionsResponse> GetActiveDeviceSessions(
      const base::Context&, std::string_view) const override {
    return unfaked("DevicesService.GetActiveDeviceSessions");
  }
  base::Result<api::DeviceSessionDetail> GetDeviceSessionByID(const base::Context&,
                                                              std::string_view) const override {
    return unfaked("DevicesService.GetDeviceSessionByID");
  }
  base::Result<api::DeviceSessionHistoryResponse> GetDeviceSessionHistory(const base::Context&, int,
                                                                          int) const override {
    return unfaked("DevicesService.GetDeviceSessionHistory");
  }
  base::Result<api::CancelDeviceResponse> CancelDevice(const base::Context&,
                                                       std::string_view) const override {
    return unfaked("DevicesService.CancelDevice");
  }
  base::Result<api::CancelDeviceResponse> StopDeviceSession(const base::Context&,
                                                            std::string_view) const override {
    return unfaked("DevicesService.StopDeviceSession");
  }
  base::Result<std::string> ProxyScreenshot(const base::Context&, std::string_view) const override {
    return unfaked("DevicesService.ProxyScreenshot");
  }
  base::Result<api::DevicesService::ProxyResult> ProxyWorkerRequest(
      const base::Context&, std::string_view, std::string_view,
      const std::optional<base::json::Value>&) const override {
    return unfaked("DevicesService.ProxyWorkerRequest");
  }
  base::Result<api::SessionArtifactUploadResponse> GetSessionArtifactUploadURL(
      const base::Context&, std::string_view,
      const api::SessionArtifactUploadRequest&) const override {
    return unfaked("DevicesService.GetSessionArtifactUploadURL");
  }
};

class UnfakedReports : public api::ReportsService {
 public:
  base::Result<api::CLIReportContextEnvelope> GetReportContextByExecution(const base::Context&,
                                                                          std::string_view, bool,
                                                                          bool,
                                                                          bool) const override {
    return unfaked("ReportsService.GetReportContextByExecution");
  }
  base::Result<api::CLIReportContextEnvelope> GetReportBySession(const base::Context&,
                                                                 std::string_view, bool, bool,
                                                                 bool) const override {
    return unfaked("ReportsService.GetReportBySession");
  }
  base::Result<api::DeviceLogsDownloadResponse> GetDeviceLogsDownloadURL(
      const base::Context&, std::string_view) const override {
    return unfaked("ReportsService.GetDeviceLogsDownloadURL");
  }
  base::Result<api::CLIShareableLinkResponse> GenerateShareableLink(
      const base::Context&, std::string_view, std::string_view,
      std::optional<int64_t>) const override {
    return unfaked("ReportsService.GenerateShareableLink");
  }
  base::Result<api::CLIShareableLinkResponse> GenerateShareableSessionLink(
      const base::Context&, std::string_view, std::string_view,
      std::optional<int64_t>) const override {
    return unfaked("ReportsService.GenerateShareableSessionLink");
  }
  base::Result<api::CLIWorkflowShareableLinkResponse> GenerateWorkflowShareableLink(
      const base::Context&, std::string_view, std::string_view,
      std::optional<int64_t>) const override {
    return unfaked("ReportsService.GenerateWorkflowShareableLink");
  }
  base::Result<api::DashboardMetrics> GetDashboardMetrics(const base::Context&) const override {
    return unfaked("ReportsService.GetDashboardMetrics");
  }
};

class UnfakedLibrary : public api::LibraryService {
 public:
  base::Result<api::CLIModulesListResponse> ListModules(const base::Context&) const override {
    return unfaked("LibraryService.ListModules");
  }
  base::Result<api::CLIModuleSingleResponse> GetModule(const base::Context&,
                                                       std::string_view) const override {
    return unfaked("LibraryService.GetModule");
  }
  base::Result<api::CLIModuleSingleResponse> CreateModule(
      const base::Context&, const api::CLICreateModuleRequest&) const override {
    return unfaked("LibraryService.CreateModule");
  }
  base::Result<api::CLIModuleSingleResponse> UpdateModule(
      const base::Context&, std::string_view, const api::CLIUpdateModuleRequest&) const override {
    return unfaked("LibraryService.UpdateModule");
  }
  base::Result<api::CLIDeleteModuleResponse> DeleteModule(const base::Context&,
                                                          std::string_view) const override {
    return unfaked("LibraryService.DeleteModule");
  }
  base::Result<api::ModuleVersionListResponse> GetModuleVersions(const base::Context&,
                                                                 std::string_view, int,
                                                                 int) const override {
    return unfaked("LibraryService.GetModuleVersions");
  }
  base::Status RestoreModuleVersion(const base::Context&, std::string_view,
                                    int64_t) const override {
    return unfaked("LibraryService.RestoreModuleVersion");
  }
  base::Result<api::ModuleUsageResponse> GetModuleUsage(const base::Context&,
                                                        std::string_view) const override {
    return unfaked("LibraryService.GetModuleUsage");
  }
  base::Result<api::CLIScriptListResponse> ListScripts(const base::Context&, std::string_view, int,
                                                       int) const override {
    return unfaked("LibraryService.ListScripts");
  }
  base::Result<api::CLIScriptInfo> GetScript(const base::Context&,
                                             std::string_view) const override {
    return unfaked("LibraryService.GetScript");
  }
  base::Result<api::CLIScriptInfo> CreateScript(const base::Context&,
                                                const api::CLICreateScriptRequest&) const override {
    return unfaked("LibraryService.CreateScript");
  }
  base::Result<api::CLIScriptInfo> UpdateScript(const base::Context&, std::string_view,
                                                const api::CLIUpdateScriptRequest&) const override {
    return unfaked("LibraryService.UpdateScript");
  }
  base::Status DeleteScript(const base::Context&, std::string_view) const override {
    return unfaked("LibraryService.DeleteScript");
  }
  base::Result<api::CLIScriptUsageResponse> GetScriptUsage(const base::Context&,
                                                           std::string_view) const override {
    return unfaked("LibraryService.GetScriptUsage");
  }
  base::Result<api::CLIOrgFileListResponse> ListOrgFiles(const base::Context&, int,
                                                         int) const override {
    return unfaked("LibraryService.ListOrgFiles");
  }
  base::Result<api::CLIOrgFileDownloadResponse> GetOrgFileDownloadURL(
      const base::Context&, std::string_view) const override {
    return unfaked("LibraryService.GetOrgFileDownloadURL");
  }
  base::Result<api::CLIOrgFile> UpdateOrgFile(const base::Context&, std::string_view,
                                              const api::CLIOrgFileUpdateRequest&) const override {
    return unfaked("LibraryService.UpdateOrgFile");
  }
  base::Status DeleteOrgFile(const base::Context&, std::string_view) const override {
    return unfaked("LibraryService.DeleteOrgFile");
  }
  base::Result<api::CLIOrgFileUploadResponse> GetOrgFileUploadURL(
      const base::Context&, const api::CLIOrgFileUploadRequest&) const override {
    return unfaked("LibraryService.GetOrgFileUploadURL");
  }
  base::Result<api::CLIOrgFileUploadResponse> GetOrgFileReplaceURL(
      const base::Context&, std::string_view, const api::CLIOrgFileUploadRequest&) const override {
    return unfaked("LibraryService.GetOrgFileReplaceURL");
  }
  base::Result<api::CLIOrgFile> CompleteOrgFileUpload(
      const base::Context&, std::string_view,
      const api::CLIOrgFileCompleteUploadRequest&) const override {
    return unfaked("LibraryService.CompleteOrgFileUpload");
  }
  base::Result<api::CLIOrgFile> UploadOrgFile(const base::Context&, const std::string&,
                                              std::string_view, std::string_view) const override {
    return unfaked("LibraryService.UploadOrgFile");
  }
  base::Result<api::CLIOrgFile> ReplaceOrgFileContent(const base::Context&, std::string_view,
                                                      const std::string&, std::string_view,
                                                      std::string_view) const override {
    return unfaked("LibraryService.ReplaceOrgFileContent");
  }
};

class UnfakedVariables : public api::VariablesService {
 public:
  base::Result<api::GlobalVariablesResponse> ListGlobalVariables(
      const base::Context&) const override {
    return unfaked("VariablesService.ListGlobalVariables");
  }
  base::Result<api::GlobalVariableResponse> AddGlobalVariable(const base::Context&,
                                                              std::string_view, std::string_view,
                                                              std::optional<bool>) const override {
    return unfaked("VariablesService.AddGlobalVariable");
  }
  base::Result<api::GlobalVariableResponse> UpdateGlobalVariable(
      const base::Context&, std::string_view, std::string_view, std::optional<std::string_view>,
      std::optional<bool>) const override {
    return unfaked("VariablesService.UpdateGlobalVariable");
  }
  base::Status DeleteGlobalVariable(const base::Context&, std::string_view) const override {
    return unfaked("VariablesService.DeleteGlobalVariable");
  }
  base::Result<api::OrgLaunchVariablesResponse> ListOrgLaunchVariables(
      const base::Context&) const override {
    return unfaked("VariablesService.ListOrgLaunchVariables");
  }
  base::Result<api::OrgLaunchVariableResponse> AddOrgLaunchVariable(
      const base::Context&, std::string_view, std::string_view, std::optional<std::string_view>,
      std::optional<bool>) const override {
    return unfaked("VariablesService.AddOrgLaunchVariable");
  }
  base::Result<api::OrgLaunchVariableResponse> UpdateOrgLaunchVariable(
      const base::Context&, std::string_view, std::optional<std::string_view>,
      std::optional<std::string_view>, std::optional<std::string_view>,
      std::optional<bool>) const override {
    return unfaked("VariablesService.UpdateOrgLaunchVariable");
  }
  base::Result<api::OrgLaunchVariableDeleteResponse> DeleteOrgLaunchVariable(
      const base::Context&, std::string_view) const override {
    return unfaked("VariablesService.DeleteOrgLaunchVariable");
  }
};

class UnfakedIntegrations : public api::IntegrationsService {
 public:
  base::Result<api::GithubInstallURLResponse> GetGithubInstallURL(
      const base::Context&) const override {
    return unfaked("IntegrationsService.GetGithubInstallURL");
  }
  base::Result<api::GithubRepositoriesResponse> GetGithubRepositories(
      const base::Context&) const override {
    return unfaked("IntegrationsService.GetGithubRepositories");
  }
};

class UnfakedAnnotations : public api::AnnotationsService {
 public:
  base::Result<api::TovraAnnotationFeedbackResponse> ListTovraAnnotationFeedback(
      const base::Context&, std::string_view, std::string_view, std::string_view, std::string_view,
      std::string_view, std::string_view, int) const override {
    return unfaked("AnnotationsService.ListTovraAnnotationFeedback");
  }
  base::Result<api::TovraAnnotationThreadResponse> GetTovraAnnotationThread(
      const base::Context&, std::string_view, std::string_view) const override {
    return unfaked("AnnotationsService.GetTovraAnnotationThread");
  }
  base::Result<api::TovraAnnotationThreadResponse> GetTovraAnnotationThreadForSession(
      const base::Context&, std::string_view, std::string_view, std::string_view) const override {
    return unfaked("AnnotationsService.GetTovraAnnotationThreadForSession");
  }
  base::Result<std::string> GetTovraAnnotationThreadScreenshotURL(const base::Context&,
                                                                  std::string_view,
                                                                  std::string_view) const override {
    return unfaked("AnnotationsService.GetTovraAnnotationThreadScreenshotURL");
  }
  base::Result<std::string> GetTovraAnnotationThreadScreenshotURLForSession(
      const base::Context&, std::string_view, std::string_view, std::string_view) const override {
    return unfaked("AnnotationsService.GetTovraAnnotationThreadScreenshotURLForSession");
  }
  base::Result<api::TovraAnnotationComment> GetTovraAnnotationComment(
      const base::Context&, std::string_view, std::string_view) const override {
    return unfaked("AnnotationsService.GetTovraAnnotationComment");
  }
  base::Result<api::TovraAnnotationObservationThreadsResponse>
  ListTovraObservationAnnotationThreads(const base::Context&, std::string_view,
                                        std::string_view) const override {
    return unfaked("AnnotationsService.ListTovraObservationAnnotationThreads");
  }
  base::Result<api::TovraAnnotationAnchorPreviewResponse> PreviewTovraAnnotationAnchor(
      const base::Context&, std::string_view, std::string_view,
      const api::TovraAnnotationAnchorPreviewRequest&) const override {
    return unfaked("AnnotationsService.PreviewTovraAnnotationAnchor");
  }
  base::Result<api::TovraSessionAnnotationAnchorPreviewResponse>
  PreviewSessionTovraAnnotationAnchor(
      const base::Context&, std::string_view,
      const api::TovraSessionAnnotationAnchorPreviewRequest&) const override {
    return unfaked("AnnotationsService.PreviewSessionTovraAnnotationAnchor");
  }
  base::Result<api::OrganizationMembersResponse> ListTovraAnnotationMembers(const base::Context&,
                                                                            std::string_view,
                                                                            int) const override {
    return unfaked("AnnotationsService.ListTovraAnnotationMembers");
  }
  base::Result<api::TovraGroundedAnnotationThreadCreateResponse>
  CreateGroundedTovraAnnotationThread(
      const base::Context&, std::string_view, std::string_view,
      const api::TovraGroundedAnnotationThreadCreateRequest&) const override {
    return unfaked("AnnotationsService.CreateGroundedTovraAnnotationThread");
  }
  base::Result<api::TovraGroundedAnnotationThreadCreateResponse>
  CreateSessionGroundedTovraAnnotationThread(
      const base::Context&, std::string_view,
      const api::TovraSessionGroundedAnnotationThreadCreateRequest&) const override {
    return unfaked("AnnotationsService.CreateSessionGroundedTovraAnnotationThread");
  }
  base::Result<api::TovraAttachmentUploadResponse> DeclareTovraAnnotationAttachmentUpload(
      const base::Context&, std::string_view,
      const api::TovraAttachmentUploadRequest&) const override {
    return unfaked("AnnotationsService.DeclareTovraAnnotationAttachmentUpload");
  }
  base::Result<api::TovraAttachment> CompleteTovraAnnotationAttachmentUpload(
      const base::Context&, std::string_view, std::string_view) const override {
    return unfaked("AnnotationsService.CompleteTovraAnnotationAttachmentUpload");
  }
  base::Result<api::TovraAnnotationCommentResponse> AddTovraAnnotationReply(
      const base::Context&, std::string_view, std::string_view,
      const api::TovraAnnotationReplyRequest&) const override {
    return unfaked("AnnotationsService.AddTovraAnnotationReply");
  }
  base::Result<api::TovraAnnotationCommentResponse> AddTovraAnnotationReplyForSession(
      const base::Context&, std::string_view, std::string_view, std::string_view,
      const api::TovraAnnotationReplyRequest&) const override {
    return unfaked("AnnotationsService.AddTovraAnnotationReplyForSession");
  }
  base::Result<api::TovraAnnotationThreadResponse> ChangeTovraAnnotationStatus(
      const base::Context&, std::string_view, std::string_view, std::string_view,
      const api::TovraAnnotationStatusChangeRequest&) const override {
    return unfaked("AnnotationsService.ChangeTovraAnnotationStatus");
  }
  base::Result<api::TovraAnnotationThreadResponse> ChangeTovraAnnotationStatusForSession(
      const base::Context&, std::string_view, std::string_view, std::string_view, std::string_view,
      const api::TovraAnnotationStatusChangeRequest&) const override {
    return unfaked("AnnotationsService.ChangeTovraAnnotationStatusForSession");
  }
  base::Result<api::TovraAnnotationThreadResponse> SetTovraAnnotationSeverity(
      const base::Context&, std::string_view, std::string_view,
      const api::TovraAnnotationSeverityChangeRequest&) const override {
    return unfaked("AnnotationsService.SetTovraAnnotationSeverity");
  }
  base::Result<api::TovraAnnotationThreadResponse> SetTovraAnnotationSeverityForSession(
      const base::Context&, std::string_view, std::string_view, std::string_view,
      const api::TovraAnnotationSeverityChangeRequest&) const override {
    return unfaked("AnnotationsService.SetTovraAnnotationSeverityForSession");
  }
  base::Result<api::TovraAnnotationThreadResponse> MoveTovraAnnotationThread(
      const base::Context&, std::string_view, std::string_view,
      const api::TovraAnnotationAnchorMoveRequest&) const override {
    return unfaked("AnnotationsService.MoveTovraAnnotationThread");
  }
  base::Result<api::TovraAnnotationComment> EditTovraAnnotationComment(
      const base::Context&, std::string_view, std::string_view,
      const api::TovraAnnotationCommentEditRequest&) const override {
    return unfaked("AnnotationsService.EditTovraAnnotationComment");
  }
  base::Result<api::TovraAnnotationComment> DeleteTovraAnnotationComment(
      const base::Context&, std::string_view, std::string_view) const override {
    return unfaked("AnnotationsService.DeleteTovraAnnotationComment");
  }
};

class UnfakedComputers : public api::ComputersService {
 public:
  base::Result<api::CustomerComputerList> ListComputers(const base::Context&) const override {
    return unfaked("ComputersService.ListComputers");
  }
  base::Result<api::MacShellSession> OpenComputerShellSession(const base::Context&,
                                                              std::string_view) const override {
    return unfaked("ComputersService.OpenComputerShellSession");
  }
  base::Result<api::MacShellSession> OpenMacShellSession(const base::Context&) const override {
    return unfaked("ComputersService.OpenMacShellSession");
  }
  base::Status TerminateMacShellSession(const base::Context&, std::string_view) const override {
    return unfaked("ComputersService.TerminateMacShellSession");
  }
};

class UnfakedExplorations : public api::ExplorationsService {
 public:
  base::Result<api::ExplorationLaunchResponse> LaunchExploration(
      const base::Context&, std::string_view, const api::ExplorationLaunchRequest&) const override {
    return unfaked("ExplorationsService.LaunchExploration");
  }
  base::Result<api::ExplorationRunResponse> GetExploration(const base::Context&,
                                                           std::string_view) const override {
    return unfaked("ExplorationsService.GetExploration");
  }
  base::Result<api::ExplorationRunReportResponse> GetExplorationReport(
      const base::Context&, std::string_view) const override {
    return unfaked("ExplorationsService.GetExplorationReport");
  }
  base::Result<api::ExplorationCancelResponse> CancelExploration(const base::Context&,
                                                                 std::string_view) const override {
    return unfaked("ExplorationsService.CancelExploration");
  }
};

class UnfakedGraph : public api::GraphService {
 public:
  base::Result<std::optional<api::TovraResponse>> GetTovraIndex(const base::Context&,
                                                                std::string_view, int, int, bool,
                                                                bool) const override {
    return unfaked("GraphService.GetTovraIndex");
  }
  base::Result<api::TovraResponse> GetTovraGraph(const base::Context&,
                                                 const api::TovraQuery&) const override {
    return unfaked("GraphService.GetTovraGraph");
  }
  base::Result<std::string> GetTovraGraphText(const base::Context&,
                                              const api::TovraQuery&) const override {
    return unfaked("GraphService.GetTovraGraphText");
  }
  base::Result<api::TovraResponse> GetTovraStructure(const base::Context&,
                                                     const api::TovraQuery&) const override {
    return unfaked("GraphService.GetTovraStructure");
  }
  base::Result<api::TovraResponse> GetTovraEntityObservations(
      const base::Context&, std::string_view, const api::TovraQuery&) const override {
    return unfaked("GraphService.GetTovraEntityObservations");
  }
  base::Result<api::TovraResponse> GetTovraObservation(const base::Context&, std::string_view,
                                                       const api::TovraQuery&) const override {
    return unfaked("GraphService.GetTovraObservation");
  }
  base::Result<std::optional<api::TovraResponse>> GetTovraEdgeRuns(
      const base::Context&, std::string_view, std::string_view, std::string_view,
      const api::TovraQuery&, std::string_view, int) const override {
    return unfaked("GraphService.GetTovraEdgeRuns");
  }
};

class UnfakedHotReload : public api::HotReloadService {
 public:
  base::Result<api::HotReloadRelaySession> CreateHotReloadRelay(const base::Context&,
                                                                std::string_view,
                                                                std::string_view) const override {
    return unfaked("HotReloadService.CreateHotReloadRelay");
  }
  base::Result<api::HotReloadRelayHeartbeatStatus> HeartbeatHotReloadRelay(
      const base::Context&, std::string_view) const override {
    return unfaked("HotReloadService.HeartbeatHotReloadRelay");
  }
  base::Status RevokeHotReloadRelay(const base::Context&, std::string_view) const override {
    return unfaked("HotReloadService.RevokeHotReloadRelay");
  }
};

class UnfakedProjects : public api::ProjectsService {
 public:
  base::Result<api::RepositoryProjectCatalogResponse> ListRepositoryProjects(
      const base::Context&, std::string_view, std::string_view, std::string_view) const override {
    return unfaked("ProjectsService.ListRepositoryProjects");
  }
  base::Result<api::ProjectConfigurationReadResponse> ReadProjectConfiguration(
      const base::Context&, std::string_view, std::string_view, std::string_view, std::string_view,
      std::string_view) const override {
    return unfaked("ProjectsService.ReadProjectConfiguration");
  }
  base::Result<api::ProjectConfigurationValidateResponse> ValidateProjectConfiguration(
      const base::Context&, std::string_view,
      const api::ProjectConfigurationValidateRequest&) const override {
    return unfaked("ProjectsService.ValidateProjectConfiguration");
  }
  base::Result<api::ProjectConfigurationReplaceResponse> ReplaceProjectConfiguration(
      const base::Context&, std::string_view,
      const api::ProjectConfigurationReplaceRequest&) const override {
    return unfaked("ProjectsService.ReplaceProjectConfiguration");
  }
  base::Result<api::ProjectCursorProofAuthorizationResponse> GetProjectCursorProofAuthorization(
      const base::Context&, std::string_view) const override {
    return unfaked("ProjectsService.GetProjectCursorProofAuthorization");
  }
  base::Result<api::ProjectCursorProofAuthorizationResponse> AuthorizeProjectCursorProof(
      const base::Context&, std::string_view) const override {
    return unfaked("ProjectsService.AuthorizeProjectCursorProof");
  }
  base::Status PublishProofComment(const base::Context&, std::string_view, std::string_view,
                                   std::string_view) const override {
    return unfaked("ProjectsService.PublishProofComment");
  }
  base::Result<api::SessionProofMediaResponse> PublishSessionProofMedia(
      const base::Context&, std::string_view, const std::string&) const override {
    return unfaked("ProjectsService.PublishSessionProofMedia");
  }
};

class UnfakedRemoteBuilds : public api::RemoteBuildsService {
 public:
  base::Result<api::RemoteBuildSourceUploadResponse> GetRemoteBuildUploadURL(
      const base::Context&, std::string_view, int64_t, const base::UUID&) const override {
    return unfaked("RemoteBuildsService.GetRemoteBuildUploadURL");
  }
  base::Result<api::RemoteBuildTriggerResponse> TriggerRemoteBuild(
      const base::Context&, api::RemoteBuildRequest*, std::optional<int64_t>) const override {
    return unfaked("RemoteBuildsService.TriggerRemoteBuild");
  }
  base::Result<api::RemoteBuildStatusResponse> GetRemoteBuildStatus(
      const base::Context&, std::string_view) const override {
    return unfaked("RemoteBuildsService.GetRemoteBuildStatus");
  }
  base::Result<api::RemoteBuildLogsResponse> GetRemoteBuildLogs(const base::Context&,
                                                                std::string_view,
                                                                std::string_view) const override {
    return unfaked("RemoteBuildsService.GetRemoteBuildLogs");
  }
  base::Result<api::BuildRunnerStatus> CheckBuildRunnersAvailable(const base::Context&,
                                                                  std::string_view) const override {
    return unfaked("RemoteBuildsService.CheckBuildRunnersAvailable");
  }
  base::Status CancelRemoteBuild(const base::Context&, std::string_view) const override {
    return unfaked("RemoteBuildsService.CancelRemoteBuild");
  }
  base::Result<api::BuildCacheListResponse> ListBuildCaches(const base::Context&) const override {
    return unfaked("RemoteBuildsService.ListBuildCaches");
  }
  base::Result<api::BuildCacheDeleteResponse> DeleteBuildCache(const base::Context&,
                                                               std::string_view) const override {
    return unfaked("RemoteBuildsService.DeleteBuildCache");
  }
  base::Result<api::StoreKitConfigRefResponse> UpsertStoreKitConfigRef(
      const base::Context&, const api::StoreKitConfigRefUpsertRequest&) const override {
    return unfaked("RemoteBuildsService.UpsertStoreKitConfigRef");
  }
  base::Result<api::StoreKitConfigRefResponse> GetStoreKitConfigRef(
      const base::Context&, std::string_view, std::string_view) const override {
    return unfaked("RemoteBuildsService.GetStoreKitConfigRef");
  }
  base::Status DeleteStoreKitConfigRef(const base::Context&, std::string_view,
                                       std::string_view) const override {
    return unfaked("RemoteBuildsService.DeleteStoreKitConfigRef");
  }
};

class UnfakedTestVariables : public api::TestVariablesService {
 public:
  base::Result<api::CustomVariablesResponse> ListCustomVariables(const base::Context&,
                                                                 std::string_view) const override {
    return unfaked("TestVariablesService.ListCustomVariables");
  }
  base::Result<api::CustomVariableResponse> AddCustomVariable(const base::Context&,
                                                              std::string_view, std::string_view,
                                                              std::string_view) const override {
    return unfaked("TestVariablesService.AddCustomVariable");
  }
  base::Status UpdateCustomVariableValue(const base::Context&, std::string_view, std::string_view,
                                         std::string_view) const override {
    return unfaked("TestVariablesService.UpdateCustomVariableValue");
  }
  base::Status RenameCustomVariable(const base::Context&, std::string_view, std::string_view,
                                    std::string_view) const override {
    return unfaked("TestVariablesService.RenameCustomVariable");
  }
  base::Status DeleteCustomVariable(const base::Context&, std::string_view,
                                    std::string_view) const override {
    return unfaked("TestVariablesService.DeleteCustomVariable");
  }
  base::Status DeleteAllCustomVariables(const base::Context&, std::string_view) const override {
    return unfaked("TestVariablesService.DeleteAllCustomVariables");
  }
  base::Result<api::CheckVariableExistsResponse> CheckCustomVariableExists(
      const base::Context&, std::string_view, std::string_view) const override {
    return unfaked("TestVariablesService.CheckCustomVariableExists");
  }
  base::Result<api::OrgLaunchVariablesResponse> ListTestLaunchEnvVarAttachments(
      const base::Context&, std::string_view) const override {
    return unfaked("TestVariablesService.ListTestLaunchEnvVarAttachments");
  }
  base::Result<api::OrgLaunchVariablesResponse> ReplaceTestLaunchEnvVarAttachments(
      const base::Context&, std::string_view, const std::vector<std::string>*) const override {
    return unfaked("TestVariablesService.ReplaceTestLaunchEnvVarAttachments");
  }
};

class UnfakedTrace : public api::TraceService {
 public:
  base::Result<api::TraceHandoff> ExportDevTraceHandoff(const base::Context&) const override {
    return unfaked("TraceService.ExportDevTraceHandoff");
  }
  base::Status ExportHotReloadLocalMetroSpan(
      const base::Context&, const api::HotReloadLocalMetroSpanInput&) const override {
    return unfaked("TraceService.ExportHotReloadLocalMetroSpan");
  }
};

class UnfakedTransfers : public api::TransfersService {
 public:
  base::Status UploadFileToPresignedURL(const base::Context&, std::string_view, std::string_view,
                                        const std::string&, int64_t) const override {
    return unfaked("TransfersService.UploadFileToPresignedURL");
  }
  base::Status UploadFileToPresignedURLWithHeaders(const base::Context&, std::string_view,
                                                   const std::map<std::string, std::string>&,
                                                   const std::string&, int64_t) const override {
    return unfaked("TransfersService.UploadFileToPresignedURLWithHeaders");
  }
  base::Status UploadFileToPresignedPost(const base::Context&, std::string_view,
                                         const std::map<std::string, std::string>&,
                                         const std::string&) const override {
    return unfaked("TransfersService.UploadFileToPresignedPost");
  }
  base::Status DownloadFileFromURL(const base::Context&, std::string_view,
                                   const std::string&) const override {
    return unfaked("TransfersService.DownloadFileFromURL");
  }
};

}  // namespace tamso::testing
