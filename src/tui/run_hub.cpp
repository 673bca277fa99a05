// The hub's start: the program's services, the full-screen program and the
// capture of standard error while it runs.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "api/apps.h"
#include "api/client.h"
#include "api/executions.h"
#include "api/integrations.h"
#include "api/library.h"
#include "api/projects.h"
#include "api/records.h"
#include "api/tests.h"
#include "api/upload_build.h"
#include "api/variables.h"
#include "auth/manager.h"
#include "base/encoding.h"
#include "base/text.h"
#include "base/url.h"
#include "config/base_urls.h"
#include "config/local_tests.h"
#include "device/start_artifact.h"
#include "execution/create.h"
#include "platform/term/stderr_capture.h"
#include "projectpublication/candidate.h"
#include "projectpublication/projectpublication.h"
#include "sync/sync.h"
#include "tui/hub.h"
#include "tui/tui.h"
#include "ui/output.h"

namespace tamso::tui {
namespace {

class ServiceHubClient : public HubClient {
 public:
  explicit ServiceHubClient(api::Client client) : client_(std::move(client)) {}
  base::Result<std::vector<api::SimpleTest>> ListAllOrgTests(const base::Context& ctx,
                                                             int page_size) const override {
    return client_.ListAllOrgTests(ctx, page_size);
  }
  base::Result<api::DashboardMetrics> GetDashboardMetrics(const base::Context& ctx) const override {
    return client_.GetDashboardMetrics(ctx);
  }
  base::Result<api::CLIEnhancedHistoryResponse> GetTestEnhancedHistory(const base::Context& ctx,
                                                                       std::string_view test_id,
                                                                       int limit,
                                                                       int offset) const override {
    return client_.GetTestEnhancedHistory(ctx, test_id, limit, offset);
  }
  base::Result<std::vector<api::BuildVersion>> ListBuildVersions(
      const base::Context& ctx, std::string_view app_id) const override {
    return client_.ListBuildVersions(ctx, app_id);
  }

  std::vector<sync::TestSyncStatus> GetAllSyncStatuses(
      const base::Context& ctx,
      const std::map<std::string, config::LocalTest>& local) const override {
    return sync::NewResolver(&client_, local).GetAllStatuses(ctx);
  }
  // The test list and test detail screens.
  base::Result<api::CLITagListResponse> ListTags(const base::Context& ctx) const override {
    return client_.ListTags(ctx);
  }
  base::Result<api::CLIPaginatedAppsResponse> ListApps(const base::Context& ctx,
                                                       std::string_view platform, int page,
                                                       int page_size) const override {
    return client_.ListApps(ctx, platform, page, page_size);
  }
  base::Result<std::vector<api::CLITagResponse>> GetTestTags(
      const base::Context& ctx, std::string_view test_id) const override {
    return client_.GetTestTags(ctx, test_id);
  }
  base::Result<api::TestSummary> GetTest(const base::Context& ctx,
                                         std::string_view test_id) const override {
    return client_.GetTest(ctx, test_id);
  }
  base::Result<api::CLISimpleTestListResponse> ListOrgTests(const base::Context& ctx, int limit,
                                                            int offset) const override {
    return client_.ListOrgTests(ctx, limit, offset);
  }
  base::Result<api::UpdateTestResponse> UpdateTest(
      const base::Context& ctx, const api::UpdateTestRequest& req) const override {
    return client_.UpdateTest(ctx, req);
  }
  base::Result<api::DeleteTestResponse> DeleteTest(const base::Context& ctx,
                                                   std::string_view test_id) const override {
    return client_.DeleteTest(ctx, test_id);
  }
  const api::Client* SyncClient() const override { return &client_; }
  base::Result<api::ExecuteTestResponse> ExecuteTest(
      const base::Context& ctx, const api::ExecuteTestRequest& req) const override {
    return client_.ExecuteTest(ctx, req);
  }
  base::Result<api::CancelTestResponse> CancelTest(const base::Context& ctx,
                                                   std::string_view task_id) const override {
    return client_.CancelTest(ctx, task_id);
  }
  base::Result<execution::CreateTestResult> CreateTest(
      const base::Context& ctx, const execution::CreateTestParams& params) const override {
    return execution::CreateTestWithClient(ctx, &client_, params);
  }
  base::Result<api::CLIWorkflowListResponse> ListWorkflows(
      const base::Context& ctx) const override {
    return client_.ListWorkflows(ctx);
  }
  base::Result<api::Workflow> GetWorkflow(const base::Context& ctx,
                                          std::string_view workflow_id) const override {
    return client_.GetWorkflow(ctx, workflow_id);
  }
  base::Result<api::WorkflowInfoResponse> GetWorkflowInfo(
      const base::Context& ctx, std::string_view workflow_id) const override {
    return client_.GetWorkflowInfo(ctx, workflow_id);
  }
  base::Result<api::CLIWorkflowHistoryResponse> GetWorkflowHistory(const base::Context& ctx,
                                                                   std::string_view workflow_id,
                                                                   int limit,
                                                                   int offset) const override {
    return client_.GetWorkflowHistory(ctx, workflow_id, limit, offset);
  }
  base::Result<api::CLIWorkflowStatusResponse> GetWorkflowStatus(
      const base::Context& ctx, std::string_view task_id) const override {
    return client_.GetWorkflowStatus(ctx, task_id);
  }
  base::Result<api::ValidateAPIKeyResponse> ValidateAPIKey(
      const base::Context& ctx) const override {
    return client_.ValidateAPIKey(ctx);
  }
  base::Result<api::ActiveDeviceSessionsResponse> GetActiveDeviceSessions(
      const base::Context& ctx, std::string_view org_id) const override {
    return client_.GetActiveDeviceSessions(ctx, org_id);
  }
  // GitHub integration.
  base::Result<api::GithubRepositoriesResponse> GetGithubRepositories(
      const base::Context& ctx) const override {
    return client_.GetGithubRepositories(ctx);
  }
  base::Result<api::GithubInstallURLResponse> GetGithubInstallURL(
      const base::Context& ctx) const override {
    return client_.GetGithubInstallURL(ctx);
  }
  base::Result<std::string> PublishProjectConfiguration(
      const base::Context& ctx, const projectpublication::Candidate& candidate) const override {
    auto answer =
        projectpublication::Publish(ctx, projectpublication::ServiceClient(client_), candidate);
    if (!answer.ok()) return answer.error();
    return answer->outcome.value;
  }
  base::Result<api::CLIModulesListResponse> ListModules(const base::Context& ctx) const override {
    return client_.ListModules(ctx);
  }
  base::Result<api::CLIModuleSingleResponse> GetModule(const base::Context& ctx,
                                                       std::string_view module_id) const override {
    return client_.GetModule(ctx, module_id);
  }
  base::Result<api::CLIDeleteModuleResponse> DeleteModule(
      const base::Context& ctx, std::string_view module_id) const override {
    return client_.DeleteModule(ctx, module_id);
  }
  base::Result<api::OrgLaunchVariablesResponse> ListOrgLaunchVariables(
      const base::Context& ctx) const override {
    return client_.ListOrgLaunchVariables(ctx);
  }
  base::Result<api::OrgLaunchVariableResponse> AddOrgLaunchVariable(
      const base::Context& ctx, std::string_view key, std::string_view value,
      std::optional<std::string_view> description, std::optional<bool> is_secret) const override {
    return client_.AddOrgLaunchVariable(ctx, key, value, description, is_secret);
  }
  base::Result<api::OrgLaunchVariableResponse> UpdateOrgLaunchVariable(
      const base::Context& ctx, std::string_view variable_id, std::optional<std::string_view> key,
      std::optional<std::string_view> value, std::optional<std::string_view> description,
      std::optional<bool> is_secret) const override {
    return client_.UpdateOrgLaunchVariable(ctx, variable_id, key, value, description, is_secret);
  }
  base::Result<api::OrgLaunchVariableDeleteResponse> DeleteOrgLaunchVariable(
      const base::Context& ctx, std::string_view variable_id) const override {
    return client_.DeleteOrgLaunchVariable(ctx, variable_id);
  }
  base::Result<api::GlobalVariablesResponse> ListGlobalVariables(
      const base::Context& ctx) const override {
    return client_.ListGlobalVariables(ctx);
  }
  base::Result<api::GlobalVariableResponse> AddGlobalVariable(
      const base::Context& ctx, std::string_view name, std::string_view value,
      std::optional<bool> is_secret) const override {
    return client_.AddGlobalVariable(ctx, name, value, is_secret);
  }
  base::Result<api::GlobalVariableResponse> UpdateGlobalVariable(
      const base::Context& ctx, std::string_view variable_id, std::string_view name,
      std::optional<std::string_view> value, std::optional<bool> is_secret) const override {
    return client_.UpdateGlobalVariable(ctx, variable_id, name, value, is_secret);
  }
  base::Status DeleteGlobalVariable(const base::Context& ctx,
                                    std::string_view variable_id) const override {
    return client_.DeleteGlobalVariable(ctx, variable_id);
  }
  base::Result<api::CLIScriptListResponse> ListScripts(const base::Context& ctx,
                                                       std::string_view runtime, int limit,
                                                       int offset) const override {
    return client_.ListScripts(ctx, runtime, limit, offset);
  }
  base::Result<api::CLIScriptInfo> GetScript(const base::Context& ctx,
                                             std::string_view script_id) const override {
    return client_.GetScript(ctx, script_id);
  }
  base::Result<api::CLIScriptInfo> UpdateScript(
      const base::Context& ctx, std::string_view script_id,
      const api::CLIUpdateScriptRequest& req) const override {
    return client_.UpdateScript(ctx, script_id, req);
  }
  base::Status DeleteScript(const base::Context& ctx, std::string_view script_id) const override {
    return client_.DeleteScript(ctx, script_id);
  }
  base::Result<api::CLIOrgFileListResponse> ListOrgFiles(const base::Context& ctx, int limit,
                                                         int offset) const override {
    return client_.ListOrgFiles(ctx, limit, offset);
  }
  base::Result<api::CLIOrgFile> UpdateOrgFile(
      const base::Context& ctx, std::string_view file_id,
      const api::CLIOrgFileUpdateRequest& req) const override {
    return client_.UpdateOrgFile(ctx, file_id, req);
  }
  base::Result<api::CLIReportContextEnvelope> GetReportContextByExecution(
      const base::Context& ctx, std::string_view task_id) const override {
    return client_.GetReportContextByExecution(ctx, task_id, true, true, true);
  }
  base::Status DeleteOrgFile(const base::Context& ctx, std::string_view file_id) const override {
    return client_.DeleteOrgFile(ctx, file_id);
  }
  base::Status DeleteApp(const base::Context& ctx, std::string_view app_id) const override {
    auto resp = client_.DeleteApp(ctx, app_id);
    if (!resp.ok()) return resp.error();
    return base::Ok();
  }
  base::Status DeleteBuildVersion(const base::Context& ctx,
                                  std::string_view build_version_id) const override {
    auto resp = client_.DeleteBuildVersion(ctx, build_version_id);
    if (!resp.ok()) return resp.error();
    return base::Ok();
  }
  base::Status CancelDevice(const base::Context& ctx,
                            std::string_view workflow_run_id) const override {
    auto resp = client_.CancelDevice(ctx, workflow_run_id);
    if (!resp.ok()) return resp.error();
    return base::Ok();
  }
  base::Result<api::StartDeviceResponse> StartDevice(const base::Context& ctx,
                                                     api::StartDeviceRequest req,
                                                     std::string_view app_id) const override {
    if (!base::text::TrimSpace(app_id).empty()) {
      device::ClientResolver resolver(client_);
      device::StartArtifactOptions options;
      options.AppID = std::string(app_id);
      auto artifact = device::ResolveStartArtifact(ctx, resolver, options);
      if (!artifact.ok()) return artifact.error();
      req.app_url = artifact->AppURL;
      req.app_package = artifact->AppPackage;
    }
    return client_.StartDevice(ctx, &req);
  }
  base::Result<api::CLIDeleteWorkflowResponse> DeleteWorkflow(
      const base::Context& ctx, std::string_view workflow_id) const override {
    return client_.DeleteWorkflow(ctx, workflow_id);
  }
  base::Result<api::ExecuteWorkflowResponse> ExecuteWorkflow(
      const base::Context& ctx, const api::ExecuteWorkflowRequest& req) const override {
    return client_.ExecuteWorkflow(ctx, req);
  }
  base::Result<api::WorkflowCancelResponse> CancelWorkflow(
      const base::Context& ctx, std::string_view task_id) const override {
    return client_.CancelWorkflow(ctx, task_id);
  }
  base::Result<api::CLICreateWorkflowResponse> CreateWorkflow(
      const base::Context& ctx, const api::CLICreateWorkflowRequest& req) const override {
    return client_.CreateWorkflow(ctx, req);
  }
  base::Status UpdateWorkflowTests(const base::Context& ctx, std::string_view workflow_id,
                                   const std::vector<std::string>* test_ids) const override {
    return client_.UpdateWorkflowTests(ctx, workflow_id, test_ids);
  }
  base::Status UpdateWorkflowBuildConfig(const base::Context& ctx, std::string_view workflow_id,
                                         const base::json::Object* build_config,
                                         bool override_build_config) const override {
    return client_.UpdateWorkflowBuildConfig(ctx, workflow_id, build_config, override_build_config);
  }
  base::Status UpdateWorkflowLocationConfig(const base::Context& ctx, std::string_view workflow_id,
                                            const base::json::Object* location_config,
                                            bool override_location) const override {
    return client_.UpdateWorkflowLocationConfig(ctx, workflow_id, location_config,
                                                override_location);
  }
  base::Status UpdateWorkflowRunConfig(const base::Context& ctx, std::string_view workflow_id,
                                       const api::WorkflowRunConfig* run_config) const override {
    return client_.UpdateWorkflowRunConfig(ctx, workflow_id, run_config);
  }
  base::Result<api::UploadBuildResponse> UploadBuild(
      const base::Context& ctx, const api::UploadBuildRequest& req) const override {
    // The upload places the app id in its request paths as given.
    api::UploadBuildRequest escaped = req;
    escaped.AppID = base::url::PathEscape(req.AppID);
    return client_.UploadBuild(ctx, escaped);
  }
  // The tag list's create and delete and the tag picker's save.
  base::Result<api::CLITagResponse> CreateTag(const base::Context& ctx,
                                              const api::CLICreateTagRequest& req) const override {
    return client_.CreateTag(ctx, req);
  }
  base::Status DeleteTag(const base::Context& ctx, std::string_view tag_id) const override {
    return client_.DeleteTag(ctx, tag_id);
  }
  base::Result<api::CLISyncTagsResponse> SyncTestTags(
      const base::Context& ctx, std::string_view test_id,
      const api::CLISyncTagsRequest& req) const override {
    return client_.SyncTestTags(ctx, test_id, req);
  }
  base::Result<api::CreateAppResponse> CreateApp(const base::Context& ctx,
                                                 const api::CreateAppRequest& req) const override {
    return client_.CreateApp(ctx, req);
  }

 private:
  api::Client client_;
};

// The framework's view of the hub: the model value, replaced by each update.
class HubProgramModel : public platform::term::Model {
 public:
  explicit HubProgramModel(hubModel model) : model_(std::move(model)) {}
  Cmd Init() override { return model_.Init(); }
  Cmd Update(const platform::term::Msg& msg) override {
    auto [next, cmd] = model_.Update(msg);
    model_ = std::move(next);
    return cmd;
  }
  std::string View() const override { return model_.View(); }

 private:
  hubModel model_;
};

}  // namespace

std::shared_ptr<const HubClient> newServiceHubClient(api::Client client) {
  return std::make_shared<ServiceHubClient>(std::move(client));
}

std::shared_ptr<const HubServices> DefaultHubServices() {
  auto services = std::make_shared<HubServices>();
  services->activeToken = []() -> base::Result<std::string> {
    auto manager = auth::NewManager();
    if (!manager.ok()) return manager.error();
    return manager->GetActiveToken();
  };
  services->newClient = [](const std::string& token,
                           bool dev_mode) -> std::shared_ptr<const HubClient> {
    return std::make_shared<ServiceHubClient>(api::NewClientWithDevMode(token, dev_mode));
  };
  services->openBrowserFn = [](std::string_view address) { return ui::OpenBrowser(address); };
  services->workingDirectory = []() -> base::Result<std::string> {
    std::error_code ec;
    auto wd = std::filesystem::current_path(ec);
    if (ec) return base::Error("getwd: " + ec.message());
    return wd.string();
  };
  services->appURL = [](bool dev_mode) { return config::GetAppURL(dev_mode); };
  services->now = [] { return base::Time::Now(); };
  services->currentReportCommandName = [] {
    // The first argument the program was started with.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string argv0;
    std::getline(cmdline, argv0, '\0');
    return reportCommandNameFor(argv0);
  };
  services->programArgs = [] {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    bool first = true;
    while (std::getline(cmdline, arg, '\0')) {
      if (!first) args.push_back(arg);
      first = false;
    }
    return args;
  };
  services->selfExecutable = [] {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
  };
  services->validCredentialsEmail = []() -> std::optional<std::string> {
    auto manager = auth::NewManager();
    if (!manager.ok()) return std::nullopt;
    auto creds = manager->GetCredentials();
    if (!creds.ok() || !*creds || !(*creds)->HasValidAuth()) return std::nullopt;
    return (*creds)->Email;
  };
  services->backendURL = [](bool dev_mode) { return config::GetBackendURL(dev_mode); };
  services->monitorTest = [](const base::Context& ctx, const std::string& api_key, bool dev_mode,
                             const std::string& task_id, const std::string& test_id,
                             const std::function<void(const sse::TestStatus&)>& on_progress) {
    sse::Monitor monitor(api_key, 3600, config::GetBackendURL(dev_mode));
    return monitor.MonitorTestWithMode(ctx, task_id, test_id, std::string(sse::kModeAuto),
                                       on_progress);
  };
  services->homeDirectory = [] {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "");
  };
  services->writeClipboardText = [](std::string_view text) -> base::Status {
    // The terminal's clipboard escape (OSC 52), written to the controlling
    // terminal in one piece so the hub's frames are not split by it.
    std::string seq = "\x1b]52;c;" + base::Base64Encode(text) + "\x07";
    int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return base::Error(std::string("open terminal: ") + std::strerror(errno));
    size_t done = 0;
    while (done < seq.size()) {
      ssize_t n = ::write(fd, seq.data() + done, seq.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int err = errno;
        ::close(fd);
        return base::Error(std::string("write terminal: ") + std::strerror(err));
      }
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    return base::Ok();
  };
  return services;
}

base::Status RunHub(const std::string& version, bool devMode) {
  auto capture = platform::term::StderrCapture::Start();
  if (!capture.ok()) return capture.error();
  HubProgramModel model(newHubModel(version, devMode));
  platform::term::ProgramOptions options;
  options.full_screen = true;
  options.child_stderr_fd = (*capture)->OriginalFd();
  base::Status status;
  {
    platform::term::Program program(model, std::move(options));
    status = program.Run();
  }
  // What was written to standard error while the screen was in use is shown
  // once the terminal is back.
  std::string captured = (*capture)->Stop();
  if (!captured.empty()) {
    ui::PrintStyledError(captured);
  }
  return status;
}

}  // namespace tamso::tui
