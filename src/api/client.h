// The one client of the service's HTTP API: the fixed header set, one attempt
// or the retry policy, and decoding of answers into records or APIErrors.
//
//   api::Client client = api::NewClientWithDevMode(key, dev_mode);
//   auto resp = TAMSO_TRY(client.doRequest(ctx, "GET", "/api/v1/entity/users/get_user_uuid"));
//   ValidateAPIKeyResponse out;
//   TAMSO_TRY(api::parseResponse(resp, &out));  // client_json.h
//
// The catalogue's operations (one method per endpoint, below) are declared
// through endpoint.h on top of doRequest (retrying), doRequestOnceWithClient
// (one attempt) and parseResponse. A request body is a RequestBody: none,
// bytes as they are, or a record encoded as JSON anew for every attempt.
//
// This header only declares: the records of the operations are forward
// declarations (api/forward.h), so a caller includes the family headers of
// the records it uses (api/tests.h, api/workflows.h, ...). The templates that
// decode answers and encode bodies are private to the package
// (api/client_json.h).
//
// Retries: up to maxRetries more attempts after 500 ms, 1 s, 2 s, ... (capped
// at 10 s) on transport failures, 429 and 5xx. POST and PATCH create or act,
// so they are repeated only when the request provably never reached the
// service (name resolution, connection or TLS handshake failed) or the
// service answered 429 or 503. Before each retry the context's observer, if
// it has one, is told (api/retry_notice.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/account_service.h"
#include "api/annotations_service.h"
#include "api/apps_service.h"
#include "api/computers_service.h"
#include "api/credential.h"
#include "api/devices_service.h"
#include "api/explorations_service.h"
#include "api/families.h"
#include "api/forward.h"
#include "api/graph_service.h"
#include "api/hot_reload_service.h"
#include "api/integrations_service.h"
#include "api/library_service.h"
#include "api/projects_service.h"
#include "api/remote_builds_service.h"
#include "api/reports_service.h"
#include "api/runs_service.h"
#include "api/sign_in.h"
#include "api/tags_service.h"
#include "api/test_variables_service.h"
#include "api/tests_service.h"
#include "api/trace_service.h"
#include "api/transfers_service.h"
#include "api/variables_service.h"
#include "api/workflows_service.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json/forward.h"
#include "base/uuid.h"
#include "platform/http/http.h"

namespace tamso::api {

using namespace std::chrono_literals;
using base::Result;
using base::Status;
using HTTPClient = platform::http::Client;
// An answer of the service, with the origin of the key its request carried
// (kStored for a request without one): a refusal of the key is worded for it.
struct HTTPResponse : platform::http::Response {
  KeyOrigin keyOrigin = KeyOrigin::kStored;
};
using HTTPRequest = platform::http::Request;

inline constexpr base::Duration DefaultTimeout = 30s;
inline constexpr base::Duration UploadTimeout = 600s;
inline constexpr int DefaultMaxRetries = 3;
inline constexpr base::Duration DefaultRetryMaxDelay = 10s;
// The first wait before a retry that new clients take (500 ms).
base::Duration DefaultRetryBaseDelay();
void SetDefaultRetryBaseDelay(base::Duration d);

// The version new clients write into their user agent; set at command start.
void SetDefaultVersion(std::string version);
// The debug-line hook (the output kit's debug printer); does nothing until set.
using DebugLogger = std::function<void(std::string_view line)>;
void SetDebugLogger(DebugLogger logger);
// The formatting form, debugLogf, is in client_json.h.
void debugLog(std::string_view line);

// Device-proxy actions sent once: on the request client, or on the upload
// client for the long-running ones.
bool isProxyNoRetryAction(std::string_view action);
bool isProxyLongRunningAction(std::string_view action);
// The HTTP method of a device-proxy action ("screenshot" GET, "tap" POST, ...).
std::string proxyWorkerMethodForAction(std::string_view action);

// A request body.
class RequestBody {
 public:
  RequestBody() = default;
  // Sent as they are (single attempts only; the retrying path encodes
  // records).
  static RequestBody Bytes(std::string bytes);
  // A JSON document encoded for every attempt; records and other JSON-codable
  // values go through JSONBody (client_json.h).
  static RequestBody JSON(base::json::Value value);
  // The text that encode gives, made anew for every attempt.
  static RequestBody Encoded(std::function<Result<std::string>()> encode);

  bool present() const { return bytes_.has_value() || static_cast<bool>(encode_); }
  bool is_bytes() const { return bytes_.has_value(); }
  // The bytes to send, nothing for no body.
  Result<std::optional<std::string>> Encode() const;

 private:
  std::optional<std::string> bytes_;
  std::function<Result<std::string>()> encode_;
};

// Extra headers of the retrying path; entries with a blank name or value are
// skipped.
using ExtraHeaders = std::map<std::string, std::string>;

// Each family of operations is an interface of its own (api/*_service.h);
// the client implements them all.
class Client final : public AccountService,
                     public TraceService,
                     public TestsService,
                     public TagsService,
                     public TestVariablesService,
                     public RunsService,
                     public WorkflowsService,
                     public AppsService,
                     public DevicesService,
                     public ReportsService,
                     public LibraryService,
                     public VariablesService,
                     public IntegrationsService,
                     public HotReloadService,
                     public GraphService,
                     public AnnotationsService,
                     public ProjectsService,
                     public RemoteBuildsService,
                     public ExplorationsService,
                     public ComputersService,
                     public TransfersService {
 public:
  Client(std::string base_url, Credential credential);
  // A key of the credential store (tests and tools that hold a key).
  Client(std::string base_url, std::string api_key)
      : Client(std::move(base_url), Credential{std::move(api_key), KeyOrigin::kStored}) {}
  Client(Client&&) noexcept = default;
  Client& operator=(Client&&) noexcept = default;

  // Settings.
  void SetVersion(std::string version) { version_ = std::move(version); }
  const std::string& version() const { return version_; }
  // The key every request carries, fixed for the client's life: another
  // key is another client, with a standing of its own.
  std::string GetAPIKey() const;
  // Where that key came from.
  KeyOrigin keyOrigin() const { return keyOrigin_; }
  // Where the key stands with the service: every answer to a request that
  // carried it is reported here.
  const SignIn& signIn() const { return *signIn_; }
  // Replaces the request client; null is ignored.
  void SetHTTPClient(const HTTPClient* client);
  const std::string& BaseURL() const { return baseURL_; }
  std::string userAgent() const;
  // The clock of retry waits (tests).
  void SetClock(base::Clock& clock) { clock_ = &clock; }
  void SetRetrySettings(int max_retries, base::Duration base_delay, base::Duration max_delay);
  const std::string& uploadStateDir() const { return uploadStateDir_; }
  void SetUploadStateDir(std::string dir) { uploadStateDir_ = std::move(dir); }

  const HTTPClient& httpClient() const { return httpClient_; }
  const HTTPClient& uploadClient() const { return uploadClient_; }
  int maxRetries() const { return maxRetries_; }
  // min(retryMaxDelay, retryBaseDelay * 2^(n-1)) for attempt n >= 1.
  base::Duration calculateBackoff(int n) const;
  // Waits the backoff before attempt n; the context's error if it ends first.
  Status waitBackoff(const base::Context& ctx, int n) const;

  // A request to baseURL + path with the full header set (and the extra
  // headers, when given). Fails with "failed to marshal request body: %w" or
  // "failed to create request: %w".
  Result<HTTPRequest> newRequest(const base::Context& ctx, std::string_view method,
                                 std::string_view path, const RequestBody& body,
                                 const ExtraHeaders* extra = nullptr) const;

  // One attempt on the given client (null: a default client without a
  // time limit). A transport failure gives "request failed: %w"; any answer
  // is returned whatever its status.
  Result<HTTPResponse> doRequestOnceWithClient(const base::Context& ctx, std::string_view method,
                                               std::string_view path, const RequestBody& body,
                                               const HTTPClient* client) const;
  Result<HTTPResponse> doRequestOnce(const base::Context& ctx, std::string_view method,
                                     std::string_view path, const RequestBody& body = {}) const;
  // One attempt of a request its caller built, on the given client, through
  // the same failure path: a transport failure as doRequestOnceWithClient
  // words it (the connection hint, the unknown outcome of a write), an
  // answer to a request that carried the key reported to the sign-in.
  Result<HTTPResponse> sendBuiltRequest(const base::Context& ctx, HTTPRequest req,
                                        std::string_view path, const HTTPClient& client) const;
  // An answer with the origin of this client's key when its request carried it.
  HTTPResponse answerOf(platform::http::Response resp, bool carries_key) const;
  // The retrying path. The last answer is returned whatever its status; a
  // context that ends before an attempt or during a wait gives its own error.
  Result<HTTPResponse> doRequestWithRetryClient(const base::Context& ctx, std::string_view method,
                                                std::string_view path, const RequestBody& body,
                                                const HTTPClient& client,
                                                const ExtraHeaders* extra = nullptr) const;
  Result<HTTPResponse> doRequestWithRetry(const base::Context& ctx, std::string_view method,
                                          std::string_view path, const RequestBody& body,
                                          const ExtraHeaders* extra = nullptr) const;
  Result<HTTPResponse> doRequest(const base::Context& ctx, std::string_view method,
                                 std::string_view path, const RequestBody& body = {}) const;

  // --- Operations ---

  // Who the credential belongs to.
  Result<ValidateAPIKeyResponse> ValidateAPIKey(const base::Context& ctx) const override;
  // Revokes a key issued to the command line; one attempt.
  Status RevokeCLIAPIKey(const base::Context& ctx, std::string_view api_key_id) const override;
  Result<BillingPlanResponse> GetBillingPlan(const base::Context& ctx) const override;
  // One attempt: a request that failed in transit may have reached the service.
  Result<SupportRequestResponse> CreateSupportRequest(const base::Context& ctx,
                                                      const SupportRequest& req) const override;

  // Trace export (trace_export.h). Every failure is for the caller to ignore.
  Result<TraceHandoff> ExportDevTraceHandoff(const base::Context& ctx) const override;
  Result<TraceHandoff> exportStartDeviceTrace(const base::Context& ctx,
                                              std::string_view request_id) const;
  Result<TraceHandoff> exportRootCLITrace(const base::Context& ctx, std::string_view request_id,
                                          std::string_view span_name,
                                          std::string_view command) const;
  Status ExportHotReloadLocalMetroSpan(const base::Context& ctx,
                                       const HotReloadLocalMetroSpanInput& input) const override;
  Result<CLIOrgFileUploadResponse> GetOrgFileUploadURL(
      const base::Context& ctx, const CLIOrgFileUploadRequest& req) const override;
  Result<CLIOrgFileUploadResponse> GetOrgFileReplaceURL(
      const base::Context& ctx, std::string_view file_id,
      const CLIOrgFileUploadRequest& req) const override;
  Result<CLIOrgFile> CompleteOrgFileUpload(
      const base::Context& ctx, std::string_view file_id,
      const CLIOrgFileCompleteUploadRequest& req) const override;
  Result<DeleteBuildVersionResponse> DeleteBuildVersion(
      const base::Context& ctx, std::string_view build_version_id) const override;
  // A worker action through the service's device proxy: the answer's bytes
  // and status, whatever the status. The action is a worker path, possibly
  // with a query; each segment is escaped, and empty, "." and ".." segments
  // are refused.
  Result<ProxyResult> ProxyWorkerRequest(
      const base::Context& ctx, std::string_view workflow_run_id, std::string_view action,
      const std::optional<base::json::Value>& body) const override;

  // --- Listings: pages and whole-catalogue walks ---

  // limit <= 0 becomes 100, a negative offset 0.
  Result<CLISimpleTestListResponse> ListOrgTests(const base::Context& ctx, int limit,
                                                 int offset) const override;
  // Every test, page by page (page size <= 0 becomes 200, above 500 becomes 500).
  Result<std::vector<SimpleTest>> ListAllOrgTests(const base::Context& ctx,
                                                  int page_size) const override;
  // One page of apps with version summaries filled in.
  Result<CLIPaginatedAppsResponse> ListApps(const base::Context& ctx, std::string_view platform,
                                            int page, int page_size) const override;
  // Page 1 of the apps matching query; summaries not filled in.
  Result<CLIPaginatedAppsResponse> SearchApps(const base::Context& ctx, std::string_view query,
                                              std::string_view platform,
                                              int page_size) const override;
  // Every app, summaries filled in on every page (page size outside 1..100 becomes 100).
  Result<std::vector<App>> ListAllApps(const base::Context& ctx, std::string_view platform,
                                       int page_size) const override;
  // page <= 0 becomes 1; page size <= 0 becomes 50, above 100 becomes 100; the
  // platform only when not empty, the search only when not blank (trimmed).
  Result<CLIPaginatedAppsResponse> listApps(const base::Context& ctx, std::string_view platform,
                                            std::string_view search, int page, int page_size,
                                            bool fill_summaries) const;
  // limit outside 1..200 becomes 200, a negative offset 0.
  Result<CLIWorkflowListResponse> ListWorkflowsPage(const base::Context& ctx, int limit,
                                                    int offset) const override;
  Result<CLIWorkflowListResponse> ListWorkflows(const base::Context& ctx) const override;
  // The whole workflow catalogue; ListWorkflowsBounded fails with a
  // WorkflowCatalogLimitError when it holds more than max_workflows.
  Result<std::vector<SimpleWorkflow>> ListAllWorkflows(const base::Context& ctx,
                                                       int page_size) const override;
  Result<std::vector<SimpleWorkflow>> ListWorkflowsBounded(const base::Context& ctx, int page_size,
                                                           int max_workflows) const override;
  // page <= 0 becomes 1; page size <= 0 becomes 20, above 100 becomes 100.
  Result<BuildVersionsPage> ListBuildVersionsPage(const base::Context& ctx, std::string_view app_id,
                                                  int page, int page_size) const override;
  // The items of page 1 (page size 20).
  Result<std::vector<BuildVersion>> ListBuildVersions(const base::Context& ctx,
                                                      std::string_view app_id) const override;
  // A copy of apps in which those lacking a version count or latest version
  // got them from their build versions (up to 8 lookups at once; failed
  // lookups and apps not reached before ctx ends stay as they were).
  std::vector<App> hydrateAppVersionSummaries(const base::Context& ctx,
                                              const std::vector<App>& apps) const;
  void hydrateSingleAppVersionSummary(const base::Context& ctx, App& app) const;

  // --- Executions, run status and run history ---

  Result<ExecuteTestResponse> ExecuteTest(const base::Context& ctx,
                                          const ExecuteTestRequest& req) const override;
  Result<ExecuteWorkflowResponse> ExecuteWorkflow(const base::Context& ctx,
                                                  const ExecuteWorkflowRequest& req) const override;
  Result<CLITestStatusResponse> GetTestStatus(const base::Context& ctx,
                                              std::string_view task_id) const override;
  Result<CancelTestResponse> CancelTest(const base::Context& ctx,
                                        std::string_view task_id) const override;
  Result<WorkflowCancelResponse> CancelWorkflow(const base::Context& ctx,
                                                std::string_view task_id) const override;
  Result<CLIWorkflowStatusResponse> GetWorkflowStatus(const base::Context& ctx,
                                                      std::string_view task_id) const override;
  Result<CLIWorkflowHistoryResponse> GetWorkflowHistory(const base::Context& ctx,
                                                        std::string_view workflow_id, int limit,
                                                        int offset) const override;
  Result<CLIUnifiedWorkflowReportResponse> GetWorkflowUnifiedReport(
      const base::Context& ctx, std::string_view workflow_task_id) const override;
  Result<CLIEnhancedHistoryResponse> GetTestEnhancedHistory(const base::Context& ctx,
                                                            std::string_view test_id, int limit,
                                                            int offset) const override;
  // The run monitor's reads (run_follow_operations.cpp): the key alone, one
  // attempt, reported to signIn() like every answer to the key.
  Status StreamRunEvents(const base::Context& ctx, const RunEventsHandler& handler) const override;
  Result<RunFollowAnswer> ReadTestRun(const base::Context& ctx,
                                      std::string_view task_id) const override;
  Result<RunFollowAnswer> ReadWorkflowRun(const base::Context& ctx,
                                          std::string_view task_id) const override;
  Result<RunFollowAnswer> ReadWorkflowRunTests(const base::Context& ctx,
                                               std::string_view task_id) const override;

  // --- Tests and versions ---

  Result<TestSummary> GetTest(const base::Context& ctx, std::string_view test_id) const override;
  Result<CreateTestResponse> CreateTest(const base::Context& ctx,
                                        const CreateTestRequest& req) const override;
  Result<UpdateTestResponse> UpdateTest(const base::Context& ctx,
                                        const UpdateTestRequest& req) const override;
  Result<DeleteTestResponse> DeleteTest(const base::Context& ctx,
                                        std::string_view test_id) const override;
  Result<DuplicateTestResponse> DuplicateTest(const base::Context& ctx,
                                              const DuplicateTestRequest& req) const override;
  Result<TestVersionListResponse> GetTestVersions(const base::Context& ctx,
                                                  std::string_view test_id) const override;
  Status RestoreTestVersion(const base::Context& ctx, std::string_view test_id,
                            int64_t version) const override;
  // Sends only the values that are not empty.
  Status UpdateDeviceTarget(const base::Context& ctx, std::string_view test_id,
                            std::string_view device_model, std::string_view os_version,
                            std::string_view orientation) const override;
  // Replaces the test's whole run configuration; an empty one clears it.
  Status ReplaceTestRunConfig(const base::Context& ctx, std::string_view test_id,
                              const base::json::Object& run_config,
                              int64_t expected_version) const override;
  Result<CLITestListWithTagsResponse> ListOrgTestsWithTags(const base::Context& ctx, int limit,
                                                           int offset) const override;
  Result<ValidateYAMLResponse> ValidateYAML(const base::Context& ctx,
                                            const ValidateYAMLRequest& req) const override;
  Result<CreateTestFromBlocksResponse> CreateTestFromBlocks(
      const base::Context& ctx, const CreateTestFromBlocksRequest& req) const override;
  Result<CompileRecordingStartResponse> StartRecordingCompile(
      const base::Context& ctx, const CompileRecordingRequest& req) const override;
  Result<CompileRecordingStatusResponse> GetRecordingCompileStatus(
      const base::Context& ctx, std::string_view job_id) const override;

  // --- Tags ---

  Result<CLITagListResponse> ListTags(const base::Context& ctx) const override;
  Result<CLITagResponse> CreateTag(const base::Context& ctx,
                                   const CLICreateTagRequest& req) const override;
  Result<CLITagResponse> UpdateTag(const base::Context& ctx, std::string_view tag_id,
                                   const CLIUpdateTagRequest& req) const override;
  Status DeleteTag(const base::Context& ctx, std::string_view tag_id) const override;
  Result<std::vector<CLITagResponse>> GetTestTags(const base::Context& ctx,
                                                  std::string_view test_id) const override;
  Result<CLISyncTagsResponse> SyncTestTags(const base::Context& ctx, std::string_view test_id,
                                           const CLISyncTagsRequest& req) const override;
  Result<CLIBulkSyncTagsResponse> BulkSyncTestTags(
      const base::Context& ctx, const CLIBulkSyncTagsRequest& req) const override;

  // --- Custom variables and launch attachments of a test ---

  Result<CustomVariablesResponse> ListCustomVariables(const base::Context& ctx,
                                                      std::string_view test_id) const override;
  Result<CustomVariableResponse> AddCustomVariable(const base::Context& ctx,
                                                   std::string_view test_id, std::string_view name,
                                                   std::string_view value) const override;
  Status UpdateCustomVariableValue(const base::Context& ctx, std::string_view test_id,
                                   std::string_view variable_id,
                                   std::string_view new_value) const override;
  Status RenameCustomVariable(const base::Context& ctx, std::string_view test_id,
                              std::string_view variable_id,
                              std::string_view new_name) const override;
  Status DeleteCustomVariable(const base::Context& ctx, std::string_view test_id,
                              std::string_view name) const override;
  Status DeleteAllCustomVariables(const base::Context& ctx,
                                  std::string_view test_id) const override;
  Result<CheckVariableExistsResponse> CheckCustomVariableExists(
      const base::Context& ctx, std::string_view test_id, std::string_view name) const override;
  Result<OrgLaunchVariablesResponse> ListTestLaunchEnvVarAttachments(
      const base::Context& ctx, std::string_view test_id) const override;
  // The ids replace the test's attachments; null is sent as null.
  Result<OrgLaunchVariablesResponse> ReplaceTestLaunchEnvVarAttachments(
      const base::Context& ctx, std::string_view test_id,
      const std::vector<std::string>* launch_variable_ids) const override;

  // --- Workflows and their settings ---

  Result<CLICreateWorkflowResponse> CreateWorkflow(
      const base::Context& ctx, const CLICreateWorkflowRequest& req) const override;
  Result<Workflow> GetWorkflow(const base::Context& ctx,
                               std::string_view workflow_id) const override;
  Result<WorkflowInfoResponse> GetWorkflowInfo(const base::Context& ctx,
                                               std::string_view workflow_id) const override;
  Result<CLIDeleteWorkflowResponse> DeleteWorkflow(const base::Context& ctx,
                                                   std::string_view workflow_id) const override;
  Status UpdateWorkflowName(const base::Context& ctx, std::string_view workflow_id,
                            std::string_view name) const override;
  // Settings are sent unchanged; null is sent as null.
  Status UpdateWorkflowLocationConfig(const base::Context& ctx, std::string_view workflow_id,
                                      const base::json::Object* location_config,
                                      bool override_location) const override;
  Status UpdateWorkflowBuildConfig(const base::Context& ctx, std::string_view workflow_id,
                                   const base::json::Object* build_config,
                                   bool override_build_config) const override;
  Status UpdateWorkflowRunConfig(const base::Context& ctx, std::string_view workflow_id,
                                 const WorkflowRunConfig* run_config) const override;
  // Sends the members that are set, zero included.
  Status UpdateWorkflowRunConfigMembers(const base::Context& ctx, std::string_view workflow_id,
                                        std::optional<int64_t> parallelism,
                                        std::optional<int64_t> max_retries) const override;
  Result<std::vector<WorkflowTestWithPolicy>> GetWorkflowTestsWithPolicy(
      const base::Context& ctx, std::string_view workflow_id) const override;
  // workflow_test_id is the id of a WorkflowTestWithPolicy.
  Status UpdateWorkflowTestFailurePolicy(const base::Context& ctx,
                                         std::string_view workflow_test_id,
                                         std::string_view policy) const override;
  // The workflow's complete new list of tests, always a list.
  Status UpdateWorkflowTests(const base::Context& ctx, std::string_view workflow_id,
                             const std::vector<std::string>& test_ids) const override;

  // --- Apps and build versions ---

  // The version summary is filled in when missing.
  Result<App> GetApp(const base::Context& ctx, std::string_view app_id) const override;
  Result<CreateAppResponse> CreateApp(const base::Context& ctx,
                                      const CreateAppRequest& req) const override;
  Result<CLIDeleteAppResponse> DeleteApp(const base::Context& ctx,
                                         std::string_view app_id) const override;
  // The apps of page 1 (100 apps) whose name holds "dev" in any letter case.
  Result<std::vector<App>> FindDevClientBuilds(const base::Context& ctx,
                                               std::string_view platform) const override;
  // The newest build version, nothing when the app has none.
  Result<std::optional<BuildVersion>> GetLatestBuildVersion(const base::Context& ctx,
                                                            std::string_view app_id) const override;
  Result<BuildVersionDetail> GetBuildVersionDownloadURL(
      const base::Context& ctx, std::string_view build_version_id) const override;

  // === Device sessions, reports, library, integrations and graph queries ===

  // --- Device sessions, targets, grounding and the device proxy ---

  // Sends trace hand-off headers; an answered `error` comes back without an
  // error value (with the plan upgrade hint when it reports a concurrency
  // limit). A null request fails before anything is sent.
  Result<StartDeviceResponse> StartDevice(const base::Context& ctx,
                                          const StartDeviceRequest* req) const override;
  Result<AllPlatformTargets> GetDeviceTargets(const base::Context& ctx) const override;
  Result<GroundElementResponse> GroundElement(const base::Context& ctx,
                                              const GroundElementRequest& req) const override;
  Result<WorkerConnectionResponse> GetWorkerWSURL(const base::Context& ctx,
                                                  std::string_view workflow_run_id) const override;
  Result<ActiveDeviceSessionsResponse> GetActiveDeviceSessions(
      const base::Context& ctx, std::string_view org_id) const override;
  Result<DeviceSessionDetail> GetDeviceSessionByID(const base::Context& ctx,
                                                   std::string_view session_id) const override;
  Result<DeviceSessionHistoryResponse> GetDeviceSessionHistory(const base::Context& ctx, int limit,
                                                               int offset) const override;
  // A refused stop fails with DeviceSessionStopRejectedError, an unconfirmed
  // one with DeviceSessionStopPendingError; both carry the answer
  // (StopResponseOf).
  Result<CancelDeviceResponse> CancelDevice(const base::Context& ctx,
                                            std::string_view workflow_run_id) const override;
  Result<CancelDeviceResponse> StopDeviceSession(const base::Context& ctx,
                                                 std::string_view session_id) const override;
  // The screenshot's bytes; HTTP 400 and above fail.
  Result<std::string> ProxyScreenshot(const base::Context& ctx,
                                      std::string_view workflow_run_id) const override;

  // --- Reports, device logs, share links and dashboard metrics ---

  // One try each; the report reads keep the answer's bytes.
  Result<CLIReportContextEnvelope> GetReportContextByExecution(
      const base::Context& ctx, std::string_view execution_id, bool include_steps,
      bool include_actions, bool include_llm_calls) const override;
  Result<CLIReportContextEnvelope> GetReportBySession(const base::Context& ctx,
                                                      std::string_view session_id,
                                                      bool include_steps, bool include_actions,
                                                      bool include_llm_calls) const override;
  Result<DeviceLogsDownloadResponse> GetDeviceLogsDownloadURL(
      const base::Context& ctx, std::string_view report_id) const override;
  // Without a lifetime the link's `expiration_hours` is sent as null; an
  // empty origin is left out.
  Result<CLIShareableLinkResponse> GenerateShareableLink(
      const base::Context& ctx, std::string_view task_id, std::string_view origin,
      std::optional<int64_t> expiration_hours) const override;
  Result<CLIShareableLinkResponse> GenerateShareableSessionLink(
      const base::Context& ctx, std::string_view session_id, std::string_view origin,
      std::optional<int64_t> expiration_hours) const override;
  Result<CLIWorkflowShareableLinkResponse> GenerateWorkflowShareableLink(
      const base::Context& ctx, std::string_view workflow_task_id, std::string_view origin,
      std::optional<int64_t> expiration_hours) const override;
  Result<DashboardMetrics> GetDashboardMetrics(const base::Context& ctx) const override;

  // --- Modules, scripts and organisation files ---

  Result<CLIModulesListResponse> ListModules(const base::Context& ctx) const override;
  Result<CLIModuleSingleResponse> GetModule(const base::Context& ctx,
                                            std::string_view module_id) const override;
  Result<CLIModuleSingleResponse> CreateModule(const base::Context& ctx,
                                               const CLICreateModuleRequest& req) const override;
  Result<CLIModuleSingleResponse> UpdateModule(const base::Context& ctx, std::string_view module_id,
                                               const CLIUpdateModuleRequest& req) const override;
  Result<CLIDeleteModuleResponse> DeleteModule(const base::Context& ctx,
                                               std::string_view module_id) const override;
  Result<ModuleVersionListResponse> GetModuleVersions(const base::Context& ctx,
                                                      std::string_view module_id, int limit,
                                                      int offset) const override;
  Status RestoreModuleVersion(const base::Context& ctx, std::string_view module_id,
                              int64_t version) const override;
  Result<ModuleUsageResponse> GetModuleUsage(const base::Context& ctx,
                                             std::string_view module_id) const override;
  // The runtime only when not empty, limit and offset only when above 0.
  Result<CLIScriptListResponse> ListScripts(const base::Context& ctx, std::string_view runtime,
                                            int limit, int offset) const override;
  Result<CLIScriptInfo> GetScript(const base::Context& ctx,
                                  std::string_view script_id) const override;
  Result<CLIScriptInfo> CreateScript(const base::Context& ctx,
                                     const CLICreateScriptRequest& req) const override;
  Result<CLIScriptInfo> UpdateScript(const base::Context& ctx, std::string_view script_id,
                                     const CLIUpdateScriptRequest& req) const override;
  Status DeleteScript(const base::Context& ctx, std::string_view script_id) const override;
  Result<CLIScriptUsageResponse> GetScriptUsage(const base::Context& ctx,
                                                std::string_view script_id) const override;
  Result<CLIOrgFileListResponse> ListOrgFiles(const base::Context& ctx, int limit,
                                              int offset) const override;
  Result<CLIOrgFileDownloadResponse> GetOrgFileDownloadURL(const base::Context& ctx,
                                                           std::string_view file_id) const override;
  Result<CLIOrgFile> UpdateOrgFile(const base::Context& ctx, std::string_view file_id,
                                   const CLIOrgFileUpdateRequest& req) const override;
  Status DeleteOrgFile(const base::Context& ctx, std::string_view file_id) const override;

  // --- Code-host integration and hot-reload relays ---

  Result<GithubInstallURLResponse> GetGithubInstallURL(const base::Context& ctx) const override;
  Result<GithubRepositoriesResponse> GetGithubRepositories(const base::Context& ctx) const override;
  // Carries the context's trace hand-off headers, when it has any.
  Result<HotReloadRelaySession> CreateHotReloadRelay(const base::Context& ctx,
                                                     std::string_view provider,
                                                     std::string_view platform) const override;
  // The relay id is trimmed of white space.
  Result<HotReloadRelayHeartbeatStatus> HeartbeatHotReloadRelay(
      const base::Context& ctx, std::string_view relay_id) const override;
  Status RevokeHotReloadRelay(const base::Context& ctx, std::string_view relay_id) const override;

  // --- App knowledge graph queries ---

  // A null answer gives no object.
  Result<std::optional<TovraResponse>> GetTovraIndex(const base::Context& ctx,
                                                     std::string_view search, int limit, int offset,
                                                     bool content_only,
                                                     bool olap_ready) const override;
  // A null answer gives an empty object.
  Result<TovraResponse> GetTovraGraph(const base::Context& ctx,
                                      const TovraQuery& query) const override;
  // The text of the answer's first JSON value when it opens an object ("{}"
  // for null), for readers that check and decode it themselves; answers of
  // another kind fail as GetTovraGraph fails.
  Result<std::string> GetTovraGraphText(const base::Context& ctx,
                                        const TovraQuery& query) const override;
  Result<TovraResponse> GetTovraStructure(const base::Context& ctx,
                                          const TovraQuery& query) const override;
  Result<TovraResponse> GetTovraEntityObservations(const base::Context& ctx,
                                                   std::string_view entity_id,
                                                   const TovraQuery& query) const override;
  Result<TovraResponse> GetTovraObservation(const base::Context& ctx,
                                            std::string_view observation_id,
                                            const TovraQuery& query) const override;
  // The record's include flags and limit are not sent; limit above 0 is. A
  // null answer gives no object.
  Result<std::optional<TovraResponse>> GetTovraEdgeRuns(
      const base::Context& ctx, std::string_view source_id, std::string_view target_id,
      std::string_view action_type, const TovraQuery& query, std::string_view action_label,
      int limit) const override;

  // --- Presigned storage transfers (no service headers, no key) ---

  // Whole-file PUT with one Content-Type header, retried.
  Status UploadFileToPresignedURL(const base::Context& ctx, std::string_view upload_url,
                                  std::string_view content_type, const std::string& path,
                                  int64_t size) const override;
  // Whole-file PUT with the headers the signature demands ("Content-Length",
  // in any case, must equal size and is not copied).
  Status UploadFileToPresignedURLWithHeaders(const base::Context& ctx, std::string_view upload_url,
                                             const std::map<std::string, std::string>& headers,
                                             const std::string& path, int64_t size) const override;
  // Presigned form POST: the fields, then the file as part "file".
  Status UploadFileToPresignedPost(const base::Context& ctx, std::string_view post_url,
                                   const std::map<std::string, std::string>& fields,
                                   const std::string& path) const override;
  // Downloads url into dest (which keeps its old content on failure).
  Status DownloadFileFromURL(const base::Context& ctx, std::string_view url,
                             const std::string& dest) const override;
  Status DownloadNewFileFromURL(const base::Context& ctx, std::string_view url,
                                const std::string& dest) const override;

  // Organisation files: ask for a signed address, PUT, confirm.
  Result<CLIOrgFile> UploadOrgFile(const base::Context& ctx, const std::string& path,
                                   std::string_view display_name,
                                   std::string_view description) const override;
  Result<CLIOrgFile> ReplaceOrgFileContent(const base::Context& ctx, std::string_view file_id,
                                           const std::string& path, std::string_view display_name,
                                           std::string_view description) const override;

  // --- Storage attempts (shared with the artifact uploads) ---

  // One attempt: done ends the loop with its status; otherwise its error is
  // remembered and the attempt repeated after the backoff.
  struct AttemptResult {
    bool done = false;
    Status status;
  };
  using UploadAttempt = std::function<AttemptResult(int attempt)>;
  // "%s failed after %d attempts: %w" when every attempt failed.
  Status retryUploadAttempts(const base::Context& ctx, std::string_view operation,
                             const UploadAttempt& attempt) const;
  Status uploadFileWithHeadersAndRetry(const base::Context& ctx, std::string_view upload_url,
                                       const std::map<std::string, std::string>& headers,
                                       const std::string& path, int64_t size) const;
  Status uploadFileWithRetry(const base::Context& ctx, std::string_view upload_url,
                             std::string_view content_type, const std::string& path,
                             int64_t size) const;

  // --- Build artifact uploads (upload_build.h, multipart_upload.h) ---

  // Checks the artifact locally, then uploads it: in parts above 64 MiB,
  // else through an upload session (or the older presigned flow).
  Result<UploadBuildResponse> UploadBuild(const base::Context& ctx,
                                          const UploadBuildRequest& req) const override;
  // The service fetches the artifact itself (one try, on the upload client).
  Result<CreateBuildFromURLResponse> CreateBuildFromURL(
      const base::Context& ctx, const CreateBuildFromURLRequest& req) const override;
  Result<UploadBuildResponse> uploadBuildMultipart(const base::Context& ctx,
                                                   const UploadBuildRequest& req,
                                                   const std::string& file_name,
                                                   int64_t file_size) const;
  Result<UploadBuildResponse> uploadBuildViaSession(const base::Context& ctx,
                                                    const UploadBuildRequest& req,
                                                    const std::string& file_name,
                                                    int64_t file_size) const;
  Result<UploadBuildResponse> createBuildFromStagedUpload(const base::Context& ctx,
                                                          const UploadBuildRequest& req,
                                                          const std::string& upload_id) const;
  Result<UploadBuildResponse> uploadBuildLegacyPresigned(const base::Context& ctx,
                                                         const UploadBuildRequest& req,
                                                         const std::string& file_name) const;
  Result<UploadBuildResponse> finalizeRowBackedUpload(const base::Context& ctx,
                                                      const UploadBuildRequest& req,
                                                      const std::string& version_id) const;
  // Deletes an orphaned build version under its own 15-second context; a
  // failure is only a warning on standard error.
  void bestEffortDeleteBuildVersion(const std::string& version_id,
                                    const UploadBuildRequest& req) const;

  // --- Project configuration and proofs ---

  // The project operations send through projectConfigurationClient(): a copy
  // of the request client whose limit per attempt is 90 seconds.
  HTTPClient projectConfigurationClient() const;
  Result<RepositoryProjectCatalogResponse> ListRepositoryProjects(
      const base::Context& ctx, std::string_view namespace_, std::string_view provider,
      std::string_view repository_name) const override;
  Result<ProjectConfigurationReadResponse> ReadProjectConfiguration(
      const base::Context& ctx, std::string_view project_id, std::string_view namespace_,
      std::string_view provider, std::string_view repository_name,
      std::string_view repository_relative_project_root) const override;
  Result<ProjectConfigurationValidateResponse> ValidateProjectConfiguration(
      const base::Context& ctx, std::string_view project_id,
      const ProjectConfigurationValidateRequest& req) const override;
  // One attempt.
  Result<ProjectConfigurationReplaceResponse> ReplaceProjectConfiguration(
      const base::Context& ctx, std::string_view project_id,
      const ProjectConfigurationReplaceRequest& req) const override;
  Result<ProjectCursorProofAuthorizationResponse> GetProjectCursorProofAuthorization(
      const base::Context& ctx, std::string_view project_id) const override;
  // One attempt.
  Result<ProjectCursorProofAuthorizationResponse> AuthorizeProjectCursorProof(
      const base::Context& ctx, std::string_view project_id) const override;
  // One PUT on the request client; problem and blocked are left out when empty.
  Status PublishProofComment(const base::Context& ctx, std::string_view body,
                             std::string_view problem, std::string_view blocked) const override;
  // The file as the multipart form field "file", posted once on the upload
  // client.
  Result<SessionProofMediaResponse> PublishSessionProofMedia(
      const base::Context& ctx, std::string_view session_id,
      const std::string& path) const override;

  // --- Organisation variables ---

  Result<GlobalVariablesResponse> ListGlobalVariables(const base::Context& ctx) const override;
  // is_secret is sent only when given.
  Result<GlobalVariableResponse> AddGlobalVariable(const base::Context& ctx, std::string_view name,
                                                   std::string_view value,
                                                   std::optional<bool> is_secret) const override;
  // value and is_secret are sent only when given.
  Result<GlobalVariableResponse> UpdateGlobalVariable(const base::Context& ctx,
                                                      std::string_view variable_id,
                                                      std::string_view name,
                                                      std::optional<std::string_view> value,
                                                      std::optional<bool> is_secret) const override;
  Status DeleteGlobalVariable(const base::Context& ctx,
                              std::string_view variable_id) const override;
  Result<OrgLaunchVariablesResponse> ListOrgLaunchVariables(
      const base::Context& ctx) const override;
  // description and is_secret are sent only when given.
  Result<OrgLaunchVariableResponse> AddOrgLaunchVariable(
      const base::Context& ctx, std::string_view key, std::string_view value,
      std::optional<std::string_view> description, std::optional<bool> is_secret) const override;
  // Only the values given are sent ("{}" for none).
  Result<OrgLaunchVariableResponse> UpdateOrgLaunchVariable(
      const base::Context& ctx, std::string_view variable_id, std::optional<std::string_view> key,
      std::optional<std::string_view> value, std::optional<std::string_view> description,
      std::optional<bool> is_secret) const override;
  Result<OrgLaunchVariableDeleteResponse> DeleteOrgLaunchVariable(
      const base::Context& ctx, std::string_view variable_id) const override;

  // --- Remote builds, build caches, StoreKit references, session artifacts ---

  Result<RemoteBuildSourceUploadResponse> GetRemoteBuildUploadURL(
      const base::Context& ctx, std::string_view file_name, int64_t file_size,
      const base::UUID& app_id) const override;
  // A given timeout replaces the record's timeout_seconds; null fails.
  Result<RemoteBuildTriggerResponse> TriggerRemoteBuild(
      const base::Context& ctx, RemoteBuildRequest* req,
      std::optional<int64_t> timeout_seconds) const override;
  Result<RemoteBuildStatusResponse> GetRemoteBuildStatus(
      const base::Context& ctx, std::string_view build_job_id) const override;
  // At most 500 events after after_id (from the start when empty).
  Result<RemoteBuildLogsResponse> GetRemoteBuildLogs(const base::Context& ctx,
                                                     std::string_view build_job_id,
                                                     std::string_view after_id) const override;
  // The platform is trimmed and sent only when not blank.
  Result<BuildRunnerStatus> CheckBuildRunnersAvailable(const base::Context& ctx,
                                                       std::string_view platform) const override;
  Status CancelRemoteBuild(const base::Context& ctx, std::string_view build_job_id) const override;
  Result<BuildCacheListResponse> ListBuildCaches(const base::Context& ctx) const override;
  Result<BuildCacheDeleteResponse> DeleteBuildCache(const base::Context& ctx,
                                                    std::string_view cache_key) const override;
  Result<StoreKitConfigRefResponse> UpsertStoreKitConfigRef(
      const base::Context& ctx, const StoreKitConfigRefUpsertRequest& req) const override;
  Result<StoreKitConfigRefResponse> GetStoreKitConfigRef(const base::Context& ctx,
                                                         std::string_view scope_type,
                                                         std::string_view scope_id) const override;
  Status DeleteStoreKitConfigRef(const base::Context& ctx, std::string_view scope_type,
                                 std::string_view scope_id) const override;
  Result<SessionArtifactUploadResponse> GetSessionArtifactUploadURL(
      const base::Context& ctx, std::string_view session_id,
      const SessionArtifactUploadRequest& req) const override;

  // --- Explorations, device authorization, remote computers and Mac shells ---

  // One attempt.
  Result<ExplorationLaunchResponse> LaunchExploration(
      const base::Context& ctx, std::string_view app_id,
      const ExplorationLaunchRequest& req) const override;
  Result<ExplorationRunResponse> GetExploration(const base::Context& ctx,
                                                std::string_view run_id) const override;
  Result<ExplorationRunReportResponse> GetExplorationReport(const base::Context& ctx,
                                                            std::string_view run_id) const override;
  Result<ExplorationCancelResponse> CancelExploration(const base::Context& ctx,
                                                      std::string_view run_id) const override;
  // One attempt each; a pending redemption is a success.
  Result<CreateCLIDeviceAuthorizationResponse> CreateCLIDeviceAuthorization(
      const base::Context& ctx, const CreateCLIDeviceAuthorizationRequest& req) const override;
  Result<RedeemCLIDeviceCredentialResponse> RedeemCLIDeviceCredential(
      const base::Context& ctx, std::string_view device_code) const override;
  Result<CustomerComputerList> ListComputers(const base::Context& ctx) const override;
  // One attempt.
  Result<MacShellSession> OpenComputerShellSession(const base::Context& ctx,
                                                   std::string_view instance_id) const override;
  // One attempt.
  Result<MacShellSession> OpenMacShellSession(const base::Context& ctx) const override;
  Status TerminateMacShellSession(const base::Context& ctx,
                                  std::string_view session_id) const override;

  // --- Tovra annotations ---
  //
  // The ...ForSession forms add "?session_id=" when the session id is not
  // blank; their siblings without the ending pass an empty session id.

  // Query: app_id always; session_id, observation_id, status, severity and
  // cursor when not empty; limit when above 0.
  Result<TovraAnnotationFeedbackResponse> ListTovraAnnotationFeedback(
      const base::Context& ctx, std::string_view app_id, std::string_view session_id,
      std::string_view observation_id, std::string_view status, std::string_view severity,
      std::string_view cursor, int limit) const override;
  Result<TovraAnnotationThreadResponse> GetTovraAnnotationThread(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id) const override;
  Result<TovraAnnotationThreadResponse> GetTovraAnnotationThreadForSession(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      std::string_view session_id) const override;
  // The thread's screenshot_url, empty when it has none.
  Result<std::string> GetTovraAnnotationThreadScreenshotURL(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id) const override;
  Result<std::string> GetTovraAnnotationThreadScreenshotURLForSession(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      std::string_view session_id) const override;
  Result<TovraAnnotationComment> GetTovraAnnotationComment(
      const base::Context& ctx, std::string_view app_id,
      std::string_view comment_id) const override;
  Result<TovraAnnotationObservationThreadsResponse> ListTovraObservationAnnotationThreads(
      const base::Context& ctx, std::string_view app_id,
      std::string_view observation_id) const override;
  Result<TovraAnnotationAnchorPreviewResponse> PreviewTovraAnnotationAnchor(
      const base::Context& ctx, std::string_view app_id, std::string_view observation_id,
      const TovraAnnotationAnchorPreviewRequest& req) const override;
  Result<TovraSessionAnnotationAnchorPreviewResponse> PreviewSessionTovraAnnotationAnchor(
      const base::Context& ctx, std::string_view session_id,
      const TovraSessionAnnotationAnchorPreviewRequest& req) const override;
  // q is the query trimmed, sent only when not blank; limit always.
  Result<OrganizationMembersResponse> ListTovraAnnotationMembers(const base::Context& ctx,
                                                                 std::string_view query,
                                                                 int limit) const override;
  Result<TovraGroundedAnnotationThreadCreateResponse> CreateGroundedTovraAnnotationThread(
      const base::Context& ctx, std::string_view app_id, std::string_view observation_id,
      const TovraGroundedAnnotationThreadCreateRequest& req) const override;
  Result<TovraGroundedAnnotationThreadCreateResponse> CreateSessionGroundedTovraAnnotationThread(
      const base::Context& ctx, std::string_view session_id,
      const TovraSessionGroundedAnnotationThreadCreateRequest& req) const override;
  Result<TovraAttachmentUploadResponse> DeclareTovraAnnotationAttachmentUpload(
      const base::Context& ctx, std::string_view app_id,
      const TovraAttachmentUploadRequest& req) const override;
  Result<TovraAttachment> CompleteTovraAnnotationAttachmentUpload(
      const base::Context& ctx, std::string_view app_id,
      std::string_view attachment_id) const override;
  Result<TovraAnnotationCommentResponse> AddTovraAnnotationReply(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      const TovraAnnotationReplyRequest& req) const override;
  Result<TovraAnnotationCommentResponse> AddTovraAnnotationReplyForSession(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      std::string_view session_id, const TovraAnnotationReplyRequest& req) const override;
  // action is exactly "resolve", "dismiss" or "reopen"; any other fails
  // before sending.
  Result<TovraAnnotationThreadResponse> ChangeTovraAnnotationStatus(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      std::string_view action, const TovraAnnotationStatusChangeRequest& req) const override;
  Result<TovraAnnotationThreadResponse> ChangeTovraAnnotationStatusForSession(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      std::string_view session_id, std::string_view action,
      const TovraAnnotationStatusChangeRequest& req) const override;
  Result<TovraAnnotationThreadResponse> SetTovraAnnotationSeverity(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      const TovraAnnotationSeverityChangeRequest& req) const override;
  Result<TovraAnnotationThreadResponse> SetTovraAnnotationSeverityForSession(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      std::string_view session_id, const TovraAnnotationSeverityChangeRequest& req) const override;
  // Never session-scoped.
  Result<TovraAnnotationThreadResponse> MoveTovraAnnotationThread(
      const base::Context& ctx, std::string_view app_id, std::string_view thread_id,
      const TovraAnnotationAnchorMoveRequest& req) const override;
  Result<TovraAnnotationComment> EditTovraAnnotationComment(
      const base::Context& ctx, std::string_view app_id, std::string_view comment_id,
      const TovraAnnotationCommentEditRequest& req) const override;
  // Answers the deleted comment.
  Result<TovraAnnotationComment> DeleteTovraAnnotationComment(
      const base::Context& ctx, std::string_view app_id,
      std::string_view comment_id) const override;

 private:
  // The workflow walk; max_workflows 0 for none.
  Result<std::vector<SimpleWorkflow>> listWorkflows(const base::Context& ctx, int page_size,
                                                    int max_workflows) const;
  Result<CLIOrgFileUploadRequest> orgFileRequest(const std::string& path,
                                                 std::string_view display_name,
                                                 std::string_view description, int64_t& size) const;
  // A download into dest, replacing a file there only when may_replace.
  Status download(const base::Context& ctx, std::string_view url, const std::string& dest,
                  bool may_replace) const;

  std::string baseURL_;
  std::string apiKey_;
  KeyOrigin keyOrigin_ = KeyOrigin::kStored;
  // On the heap, so that families made of the client keep one standing
  // across moves of the client.
  std::unique_ptr<SignIn> signIn_;
  std::string version_;
  HTTPClient httpClient_;
  HTTPClient uploadClient_;
  int maxRetries_ = DefaultMaxRetries;
  base::Duration retryBaseDelay_;
  base::Duration retryMaxDelay_ = DefaultRetryMaxDelay;
  std::string uploadStateDir_;
  base::Clock* clock_;
};

// A client for the credential and mode: the base address of config::GetBackendURL,
// the default version, 3 retries from DefaultRetryBaseDelay up to 10 s. Never fails.
Client NewClientWithDevMode(Credential credential, bool dev_mode);

// The client as every family; the client must outlive the value.
Families FamiliesOf(const Client& client);
// The client as every family, owned by the value handed out.
std::shared_ptr<const Families> ShareFamilies(Client client);

// The header operations, for requests that do not go through a client.
void setIf(platform::http::Headers& headers, std::string_view name, std::string_view value);
void setCIHeaders(const base::Context& ctx, platform::http::Headers& headers);
void setAgentHeaders(platform::http::Headers& headers);

// --- Decoding ---
//
// The decoding forms (parseResponse and parseResponseWithRaw into a target)
// are in client_json.h.

// Answers below 400 count as success when they arrived whole (a body cut
// short fails, whether or not the caller wants it); 400 and more become an
// APIError.
Status parseResponse(const HTTPResponse& resp);
// The whole body of a successful answer (a body cut short fails).
Result<std::string> parseResponseWithRaw(const HTTPResponse& resp);

}  // namespace tamso::api
