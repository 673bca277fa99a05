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
#include "api/apps.h"
#include "api/apps_service.h"
#include "api/device_authorization.h"
#include "api/devices.h"
#include "api/devices_service.h"
#include "api/executions.h"
#include "api/integrations.h"
#include "api/integrations_service.h"
#include "api/library.h"
#include "api/library_service.h"
#include "api/records.h"
#include "api/remote_builds.h"
#include "api/reports.h"
#include "api/reports_service.h"
#include "api/runs_service.h"
#include "api/tags_service.h"
#include "api/test_variables_service.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "api/transfers_service.h"
#include "api/upload_build.h"
#include "api/variables.h"
#include "api/variables_service.h"
#include "api/workflows.h"
#include "api/workflows_service.h"
#include "base/context.h"
#include "base/error.h"

namespace tamso::testing {

// "<Family>.<Operation> is not faked"; each operation passes its class's
// kFamily and its own __func__, so the name cannot drift from the operation.
inline base::Error unfaked(std::string_view family, std::string_view operation) {
  return base::Error(std::string(family) + "." + std::string(operation) + " is not faked");
}

class UnfakedAccount : public api::AccountService {
 public:
  static constexpr std::string_view kFamily = "AccountService";

  base::Result<api::ValidateAPIKeyResponse> ValidateAPIKey(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status RevokeCLIAPIKey(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::BillingPlanResponse> GetBillingPlan(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::SupportRequestResponse> CreateSupportRequest(
      const base::Context&, const api::SupportRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CreateCLIDeviceAuthorizationResponse> CreateCLIDeviceAuthorization(
      const base::Context&, const api::CreateCLIDeviceAuthorizationRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::RedeemCLIDeviceCredentialResponse> RedeemCLIDeviceCredential(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
};

class UnfakedTests : public api::TestsService {
 public:
  static constexpr std::string_view kFamily = "TestsService";

  base::Result<api::CLISimpleTestListResponse> ListOrgTests(const base::Context&, int,
                                                            int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::vector<api::SimpleTest>> ListAllOrgTests(const base::Context&,
                                                             int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TestSummary> GetTest(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CreateTestResponse> CreateTest(const base::Context&,
                                                   const api::CreateTestRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::UpdateTestResponse> UpdateTest(const base::Context&,
                                                   const api::UpdateTestRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::DeleteTestResponse> DeleteTest(const base::Context&,
                                                   std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::DuplicateTestResponse> DuplicateTest(
      const base::Context&, const api::DuplicateTestRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TestVersionListResponse> GetTestVersions(const base::Context&,
                                                             std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status RestoreTestVersion(const base::Context&, std::string_view, int64_t) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status UpdateDeviceTarget(const base::Context&, std::string_view, std::string_view,
                                  std::string_view, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLITestListWithTagsResponse> ListOrgTestsWithTags(const base::Context&, int,
                                                                      int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::ValidateYAMLResponse> ValidateYAML(
      const base::Context&, const api::ValidateYAMLRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CreateTestFromBlocksResponse> CreateTestFromBlocks(
      const base::Context&, const api::CreateTestFromBlocksRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CompileRecordingStartResponse> StartRecordingCompile(
      const base::Context&, const api::CompileRecordingRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CompileRecordingStatusResponse> GetRecordingCompileStatus(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
};

class UnfakedTags : public api::TagsService {
 public:
  static constexpr std::string_view kFamily = "TagsService";

  base::Result<api::CLITagListResponse> ListTags(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLITagResponse> CreateTag(const base::Context&,
                                              const api::CLICreateTagRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLITagResponse> UpdateTag(const base::Context&, std::string_view,
                                              const api::CLIUpdateTagRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status DeleteTag(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::vector<api::CLITagResponse>> GetTestTags(const base::Context&,
                                                             std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLISyncTagsResponse> SyncTestTags(
      const base::Context&, std::string_view, const api::CLISyncTagsRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIBulkSyncTagsResponse> BulkSyncTestTags(
      const base::Context&, const api::CLIBulkSyncTagsRequest&) const override {
    return unfaked(kFamily, __func__);
  }
};

class UnfakedRuns : public api::RunsService {
 public:
  static constexpr std::string_view kFamily = "RunsService";

  base::Result<api::ExecuteTestResponse> ExecuteTest(
      const base::Context&, const api::ExecuteTestRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::ExecuteWorkflowResponse> ExecuteWorkflow(
      const base::Context&, const api::ExecuteWorkflowRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLITestStatusResponse> GetTestStatus(const base::Context&,
                                                         std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CancelTestResponse> CancelTest(const base::Context&,
                                                   std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::WorkflowCancelResponse> CancelWorkflow(const base::Context&,
                                                           std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIWorkflowStatusResponse> GetWorkflowStatus(const base::Context&,
                                                                 std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIWorkflowHistoryResponse> GetWorkflowHistory(const base::Context&,
                                                                   std::string_view, int,
                                                                   int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIUnifiedWorkflowReportResponse> GetWorkflowUnifiedReport(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIEnhancedHistoryResponse> GetTestEnhancedHistory(const base::Context&,
                                                                       std::string_view, int,
                                                                       int) const override {
    return unfaked(kFamily, __func__);
  }
};

class UnfakedWorkflows : public api::WorkflowsService {
 public:
  static constexpr std::string_view kFamily = "WorkflowsService";

  base::Result<api::CLIWorkflowListResponse> ListWorkflowsPage(const base::Context&, int,
                                                               int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIWorkflowListResponse> ListWorkflows(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::vector<api::SimpleWorkflow>> ListAllWorkflows(const base::Context&,
                                                                  int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::vector<api::SimpleWorkflow>> ListWorkflowsBounded(const base::Context&, int,
                                                                      int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLICreateWorkflowResponse> CreateWorkflow(
      const base::Context&, const api::CLICreateWorkflowRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::Workflow> GetWorkflow(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::WorkflowInfoResponse> GetWorkflowInfo(const base::Context&,
                                                          std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIDeleteWorkflowResponse> DeleteWorkflow(const base::Context&,
                                                              std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status UpdateWorkflowName(const base::Context&, std::string_view,
                                  std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status UpdateWorkflowLocationConfig(const base::Context&, std::string_view,
                                            const base::json::Object*, bool) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status UpdateWorkflowBuildConfig(const base::Context&, std::string_view,
                                         const base::json::Object*, bool) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status UpdateWorkflowRunConfig(const base::Context&, std::string_view,
                                       const api::WorkflowRunConfig*) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status UpdateWorkflowRunConfigMembers(const base::Context&, std::string_view,
                                              std::optional<int64_t>,
                                              std::optional<int64_t>) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::vector<api::WorkflowTestWithPolicy>> GetWorkflowTestsWithPolicy(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status UpdateWorkflowTestFailurePolicy(const base::Context&, std::string_view,
                                               std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status UpdateWorkflowTests(const base::Context&, std::string_view,
                                   const std::vector<std::string>*) const override {
    return unfaked(kFamily, __func__);
  }
};

class UnfakedApps : public api::AppsService {
 public:
  static constexpr std::string_view kFamily = "AppsService";

  base::Result<api::CLIPaginatedAppsResponse> ListApps(const base::Context&, std::string_view, int,
                                                       int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIPaginatedAppsResponse> SearchApps(const base::Context&, std::string_view,
                                                         std::string_view, int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::vector<api::App>> ListAllApps(const base::Context&, std::string_view,
                                                  int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::BuildVersionsPage> ListBuildVersionsPage(const base::Context&, std::string_view,
                                                             int, int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::vector<api::BuildVersion>> ListBuildVersions(const base::Context&,
                                                                 std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::App> GetApp(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CreateAppResponse> CreateApp(const base::Context&,
                                                 const api::CreateAppRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIDeleteAppResponse> DeleteApp(const base::Context&,
                                                    std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::vector<api::App>> FindDevClientBuilds(const base::Context&,
                                                          std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::optional<api::BuildVersion>> GetLatestBuildVersion(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::BuildVersionDetail> GetBuildVersionDownloadURL(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::DeleteBuildVersionResponse> DeleteBuildVersion(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::UploadBuildResponse> UploadBuild(
      const base::Context&, const api::UploadBuildRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CreateBuildFromURLResponse> CreateBuildFromURL(
      const base::Context&, const api::CreateBuildFromURLRequest&) const override {
    return unfaked(kFamily, __func__);
  }
};

class UnfakedDevices : public api::DevicesService {
 public:
  static constexpr std::string_view kFamily = "DevicesService";

  base::Result<api::StartDeviceResponse> StartDevice(
      const base::Context&, const api::StartDeviceRequest*) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::AllPlatformTargets> GetDeviceTargets(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::GroundElementResponse> GroundElement(
      const base::Context&, const api::GroundElementRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::WorkerConnectionResponse> GetWorkerWSURL(const base::Context&,
                                                             std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::ActiveDeviceSessionsResponse> GetActiveDeviceSessions(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::DeviceSessionDetail> GetDeviceSessionByID(const base::Context&,
                                                              std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::DeviceSessionHistoryResponse> GetDeviceSessionHistory(const base::Context&, int,
                                                                          int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CancelDeviceResponse> CancelDevice(const base::Context&,
                                                       std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CancelDeviceResponse> StopDeviceSession(const base::Context&,
                                                            std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::string> ProxyScreenshot(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::DevicesService::ProxyResult> ProxyWorkerRequest(
      const base::Context&, std::string_view, std::string_view,
      const std::optional<base::json::Value>&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::SessionArtifactUploadResponse> GetSessionArtifactUploadURL(
      const base::Context&, std::string_view,
      const api::SessionArtifactUploadRequest&) const override {
    return unfaked(kFamily, __func__);
  }
};

class UnfakedReports : public api::ReportsService {
 public:
  static constexpr std::string_view kFamily = "ReportsService";

  base::Result<api::CLIReportContextEnvelope> GetReportContextByExecution(const base::Context&,
                                                                          std::string_view, bool,
                                                                          bool,
                                                                          bool) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIReportContextEnvelope> GetReportBySession(const base::Context&,
                                                                 std::string_view, bool, bool,
                                                                 bool) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::DeviceLogsDownloadResponse> GetDeviceLogsDownloadURL(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIShareableLinkResponse> GenerateShareableLink(
      const base::Context&, std::string_view, std::string_view,
      std::optional<int64_t>) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIShareableLinkResponse> GenerateShareableSessionLink(
      const base::Context&, std::string_view, std::string_view,
      std::optional<int64_t>) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIWorkflowShareableLinkResponse> GenerateWorkflowShareableLink(
      const base::Context&, std::string_view, std::string_view,
      std::optional<int64_t>) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::DashboardMetrics> GetDashboardMetrics(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
};

class UnfakedLibrary : public api::LibraryService {
 public:
  static constexpr std::string_view kFamily = "LibraryService";

  base::Result<api::CLIModulesListResponse> ListModules(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIModuleSingleResponse> GetModule(const base::Context&,
                                                       std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIModuleSingleResponse> CreateModule(
      const base::Context&, const api::CLICreateModuleRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIModuleSingleResponse> UpdateModule(
      const base::Context&, std::string_view, const api::CLIUpdateModuleRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIDeleteModuleResponse> DeleteModule(const base::Context&,
                                                          std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::ModuleVersionListResponse> GetModuleVersions(const base::Context&,
                                                                 std::string_view, int,
                                                                 int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status RestoreModuleVersion(const base::Context&, std::string_view,
                                    int64_t) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::ModuleUsageResponse> GetModuleUsage(const base::Context&,
                                                        std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIScriptListResponse> ListScripts(const base::Context&, std::string_view, int,
                                                       int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIScriptInfo> GetScript(const base::Context&,
                                             std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIScriptInfo> CreateScript(const base::Context&,
                                                const api::CLICreateScriptRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIScriptInfo> UpdateScript(const base::Context&, std::string_view,
                                                const api::CLIUpdateScriptRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status DeleteScript(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIScriptUsageResponse> GetScriptUsage(const base::Context&,
                                                           std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIOrgFileListResponse> ListOrgFiles(const base::Context&, int,
                                                         int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIOrgFileDownloadResponse> GetOrgFileDownloadURL(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIOrgFile> UpdateOrgFile(const base::Context&, std::string_view,
                                              const api::CLIOrgFileUpdateRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status DeleteOrgFile(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIOrgFileUploadResponse> GetOrgFileUploadURL(
      const base::Context&, const api::CLIOrgFileUploadRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIOrgFileUploadResponse> GetOrgFileReplaceURL(
      const base::Context&, std::string_view, const api::CLIOrgFileUploadRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIOrgFile> CompleteOrgFileUpload(
      const base::Context&, std::string_view,
      const api::CLIOrgFileCompleteUploadRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIOrgFile> UploadOrgFile(const base::Context&, const std::string&,
                                              std::string_view, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIOrgFile> ReplaceOrgFileContent(const base::Context&, std::string_view,
                                                      const std::string&, std::string_view,
                                                      std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
};

class UnfakedVariables : public api::VariablesService {
 public:
  static constexpr std::string_view kFamily = "VariablesService";

  base::Result<api::GlobalVariablesResponse> ListGlobalVariables(
      const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::GlobalVariableResponse> AddGlobalVariable(const base::Context&,
                                                              std::string_view, std::string_view,
                                                              std::optional<bool>) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::GlobalVariableResponse> UpdateGlobalVariable(
      const base::Context&, std::string_view, std::string_view, std::optional<std::string_view>,
      std::optional<bool>) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status DeleteGlobalVariable(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::OrgLaunchVariablesResponse> ListOrgLaunchVariables(
      const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::OrgLaunchVariableResponse> AddOrgLaunchVariable(
      const base::Context&, std::string_view, std::string_view, std::optional<std::string_view>,
      std::optional<bool>) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::OrgLaunchVariableResponse> UpdateOrgLaunchVariable(
      const base::Context&, std::string_view, std::optional<std::string_view>,
      std::optional<std::string_view>, std::optional<std::string_view>,
      std::optional<bool>) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::OrgLaunchVariableDeleteResponse> DeleteOrgLaunchVariable(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
};

class UnfakedIntegrations : public api::IntegrationsService {
 public:
  static constexpr std::string_view kFamily = "IntegrationsService";

  base::Result<api::GithubInstallURLResponse> GetGithubInstallURL(
      const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::GithubRepositoriesResponse> GetGithubRepositories(
      const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
};

class UnfakedTestVariables : public api::TestVariablesService {
 public:
  static constexpr std::string_view kFamily = "TestVariablesService";

  base::Result<api::CustomVariablesResponse> ListCustomVariables(const base::Context&,
                                                                 std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CustomVariableResponse> AddCustomVariable(const base::Context&,
                                                              std::string_view, std::string_view,
                                                              std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status UpdateCustomVariableValue(const base::Context&, std::string_view, std::string_view,
                                         std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status RenameCustomVariable(const base::Context&, std::string_view, std::string_view,
                                    std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status DeleteCustomVariable(const base::Context&, std::string_view,
                                    std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status DeleteAllCustomVariables(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CheckVariableExistsResponse> CheckCustomVariableExists(
      const base::Context&, std::string_view, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::OrgLaunchVariablesResponse> ListTestLaunchEnvVarAttachments(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::OrgLaunchVariablesResponse> ReplaceTestLaunchEnvVarAttachments(
      const base::Context&, std::string_view, const std::vector<std::string>*) const override {
    return unfaked(kFamily, __func__);
  }
};

class UnfakedTransfers : public api::TransfersService {
 public:
  static constexpr std::string_view kFamily = "TransfersService";

  base::Status UploadFileToPresignedURL(const base::Context&, std::string_view, std::string_view,
                                        const std::string&, int64_t) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status UploadFileToPresignedURLWithHeaders(const base::Context&, std::string_view,
                                                   const std::map<std::string, std::string>&,
                                                   const std::string&, int64_t) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status UploadFileToPresignedPost(const base::Context&, std::string_view,
                                         const std::map<std::string, std::string>&,
                                         const std::string&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status DownloadFileFromURL(const base::Context&, std::string_view,
                                   const std::string&) const override {
    return unfaked(kFamily, __func__);
  }
};

}  // namespace tamso::testing
