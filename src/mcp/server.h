// The MCP server: the state that every tool call of one `mcp serve` shares,
// its construction by profile, serving over standard input and output, and
// the shutdown that stops what the server started.
//
//   auto server = TAMSO_TRY(mcp::NewServer(version, dev_mode, {mcp::WithProfile("dev")}));
//   server->SetRootCmd(&root);
//   return server->Run(ctx);
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/sign_in.h"
#include "auth/active_key.h"
#include "base/context.h"
#include "base/error.h"
#include "mcp/service_connection.h"

namespace tamso::api {
struct Families;
struct ValidateAPIKeyResponse;
}  // namespace tamso::api
namespace tamso::auth {
class Manager;
}
namespace tamso::cli {
class Command;
}
namespace tamso::config {
struct ProjectContext;
class WorktreeRootCache;
}  // namespace tamso::config
namespace tamso::device {
class DeviceSessionManager;
struct SessionServices;
}  // namespace tamso::device
namespace tamso::devloop {
class Runner;
}
namespace tamso::execution {
struct CreateTestParams;
struct CreateTestResult;
}  // namespace tamso::execution
namespace tamso::hotreload {
class Manager;
struct SetupOptions;
struct SetupResult;
struct StartResult;
}  // namespace tamso::hotreload
namespace tamso::mcp::protocol {
class Server;
struct ResourceContents;
}  // namespace tamso::mcp::protocol
namespace tamso::runinspect {
struct LoadedRun;
}

namespace tamso::mcp {

class pendingAuthorization;
class checkedKey;
struct ToolSpec;
struct devAuthenticationFailure;
struct mcpAuthentication;
struct SetupStatusOutput;
struct AuthStatusOutput;

// "dev", "core", "full", or empty for flat mode.
using Profile = std::string;

class Server;
// Adjusts a server while it is built, before credentials are looked at.
using ServerOption = std::function<void(Server&)>;

ServerOption WithProfile(Profile profile);
// Reaches the service through the factory's connections instead of the real
// client: asked for the credential when the server is built, and again
// whenever the key in force changes (the dev profile resolves it per call,
// and setup_status does on every profile).
ServerOption WithServiceFamilies(ServiceFactory factory);
// Drives dev loops with the given runner instead of the program itself.
ServerOption WithDevLoopRunner(std::shared_ptr<devloop::Runner> runner);

// How long a remote start that installs the latest build waits for that app
// before its baseline screenshot, and how often it asks the loop.
struct DevAppReadyWait {
  std::chrono::milliseconds budget{30000};
  std::chrono::milliseconds poll{500};
};
ServerOption WithDevAppReadyWait(DevAppReadyWait wait);

// Builds the server: credentials, working directory and project, service
// client, session manager, the pages and the profile's tools.
base::Result<std::unique_ptr<Server>> NewServer(std::string version, bool devMode,
                                                std::vector<ServerOption> options = {});

// The dev profile's short instructions for "dev", the fallback otherwise.
std::string instructionsForProfile(const Profile& profile, const std::string& fallback);
// The long tool guide of every other profile.
std::string toolGuideInstructions();

// The session manager's families of a connection, which stays alive while
// they are held.
std::shared_ptr<const device::SessionServices> sessionServicesOf(
    std::shared_ptr<const ServiceConnection> connection);

class Server {
 public:
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void SetRootCmd(const cli::Command* root) { rootCmd = root; }

  // Serves standard input and output until the input ends, ctx is cancelled
  // or an end of the front end comes (platform/signal/ends.h: a signal, or
  // the reader of its output gone, noticed without a write); then shuts
  // down. A stop by a signal is no error; a lost output fails as a failed
  // write does ("writing to the client: the output is closed").
  base::Status Run(const base::Context& ctx);
  // Serves the descriptors until the input ends, a write fails or ctx is
  // cancelled; then shuts down.
  base::Status RunOn(const base::Context& ctx, int in_fd, int out_fd);
  // Clears the hot reload and delegated dev-loop fields, stops the device
  // sessions this server started (15 seconds at most) and the hot reload
  // manager. Runs once; later calls do nothing.
  void Shutdown();
  // The first stop of the device sessions this server started, as soon as
  // serving ends and before the calls still running are awaited, bounded
  // well inside the grace that hosts give a server between closing its
  // input and killing it. Sessions started from here on are not kept.
  // What fails here is tried again, and reported, by Shutdown.
  void stopOwnedSessionsAtServeEnd();

  // --- What tool handlers and tests read ---
  const Profile& profile() const { return profile_; }
  const std::string& workDir() const { return workDir_; }
  const std::string& version() const { return version_; }
  bool devMode() const { return devMode_; }
  const config::ProjectContext* project() const { return project_.get(); }
  const std::optional<base::Error>& projectErr() const { return projectErr_; }
  // The worktree roots this server's calls found, shared by all of them.
  config::WorktreeRootCache* worktreeRoots() const { return worktreeRoots_.get(); }
  // The service, family by family.
  const api::Families& services() const;
  // The families of the connection in force, held for the length of one
  // call: every request of the call goes out under one key, whatever a
  // login or logout elsewhere does meanwhile.
  std::shared_ptr<const api::Families> callFamilies() const;
  // The key the service calls send (the dev profile replaces it per call,
  // and setup_status does on every profile).
  std::string apiKey() const;
  device::DeviceSessionManager& sessionMgr() { return *sessionMgr_; }
  protocol::Server& mcpServer() { return *mcpServer_; }
  const cli::Command* rootCommand() const { return rootCmd; }

  // --- The engines of other packages, handed the families they call ---
  // A finished run's report and captured device state.
  base::Result<runinspect::LoadedRun> loadRunArtifacts(const base::Context& ctx,
                                                       std::string_view task_id) const;
  base::Result<execution::CreateTestResult> createTest(
      const base::Context& ctx, const execution::CreateTestParams& params) const;
  // The hot reload provider and its settings for the options.
  base::Result<hotreload::SetupResult> setUpHotReload(const base::Context& ctx,
                                                      const hotreload::SetupOptions& options) const;
  // Lets the manager's relay and traces reach the service.
  void connectHotReload(hotreload::Manager& manager) const;

  // --- Authentication (per call in the dev profile) ---
  mcpAuthentication resolveAndApplyDevAuthentication();
  std::optional<devAuthenticationFailure> refreshDevAuthentication();
  // Before each call: the key is resolved again when the credential store
  // or the cloud runtime context changed since it was last resolved, or the
  // service rejected the key in force; the connection follows it.
  void followCredentialStore();
  // Where the key in force came from.
  auth::KeySource keySource() const;

  // --- Project operations shared by handlers ---
  base::Result<config::ProjectContext> requireCanonicalProject() const;
  base::Result<std::optional<config::ProjectContext>> resolveOptionalCanonicalProject() const;
  base::Result<config::ProjectContext> resolveCanonicalProject(const std::string& dir) const;
  base::Result<std::string> resolveDevProjectDir(const std::string& requested) const;
  base::Result<std::string> resolveValidatedDevProjectDir(const std::string& requested) const;

  // --- Names and the organisation guard ---
  base::Result<std::string> localTestRemoteID(const std::string& name) const;
  // The names are resolved through the families of the call that asks.
  base::Result<std::string> resolveTestID(const base::Context& ctx, const api::Families& families,
                                          const std::string& name) const;
  base::Result<std::string> resolveWorkflowID(const base::Context& ctx,
                                              const api::Families& families,
                                              const std::string& name) const;
  std::string orgMismatchMessage(const base::Context& ctx) const;
  std::optional<base::Error> compositeProjectSetupError(const base::Error& err) const;

  // --- Handlers built here ---
  // The two pages: one text content of MIME type "text/html;profile=mcp-app".
  std::vector<protocol::ResourceContents> handleScreenshotAppResource() const;
  std::vector<protocol::ResourceContents> handleAuthAppResource() const;
  SetupStatusOutput handleSetupStatus(const base::Context& ctx);
  AuthStatusOutput handleAuthStatus(const base::Context& ctx);

  // The hot reload manager the live-editor tools started (tests set one).
  void setHotReloadManager(std::unique_ptr<hotreload::Manager> manager, std::string test_id);
  bool hasHotReloadManager() const;
  void rememberDelegatedDevLoop(std::string work_dir, std::string context);
  // Forgets the delegated loop when it is work_dir's and context (trimmed)
  // is blank or its context.
  void clearDelegatedDevLoopIfMatches(const std::string& work_dir, const std::string& context);
  // The driver of dev loops.
  devloop::Runner& loopRunner() { return *devLoopRunner; }
  const DevAppReadyWait& devAppReadyWait() const { return devAppReadyWait_; }
  std::pair<std::string, std::string> delegatedDevLoop() const;
  std::string hotReloadTestID() const;
  // The test editor's hot reload session (manager, test id and start result,
  // set and cleared together), held under hotReloadMu while the slot lives.
  struct HotReloadSlot {
    std::unique_lock<std::mutex> lock;
    std::unique_ptr<hotreload::Manager>& manager;
    std::string& testID;
    std::unique_ptr<hotreload::StartResult>& result;
  };
  HotReloadSlot lockHotReload();

  // The flat tools' handlers that the composite tools run by tool name (core
  // and full profiles); null in the others.
  const protocol::Server* flatHandlers() const { return flatHandlers_.get(); }

 private:
  friend base::Result<std::unique_ptr<Server>> NewServer(std::string version, bool devMode,
                                                         std::vector<ServerOption> options);
  friend ServerOption WithProfile(Profile profile);
  friend ServerOption WithServiceFamilies(ServiceFactory factory);
  friend ServerOption WithDevLoopRunner(std::shared_ptr<devloop::Runner> runner);
  friend ServerOption WithDevAppReadyWait(DevAppReadyWait wait);

  Server();
  // The MCP-app pages, before any tool.
  void registerScreenshotAppResource();
  void registerAuthAppResource();
  // The tool sets: a profile's composite set, or every tool flat.
  void registerCompositeTools(const Profile& profile);
  void registerTools();
  void registerDevProfileTools();
  void registerDeviceTools();
  void registerDevLoopTools();
  void registerRunInspectTools();
  void registerUtilityTools();
  void registerLiveEditorTools();
  // Binds each tool of the table to its handler, in order.
  void registerCatalogueTools(const std::vector<ToolSpec>& tools);
  void registerCatalogueTools(protocol::Server& target, const std::vector<ToolSpec>& tools);
  // The connection in force.
  std::shared_ptr<const ServiceConnection> connection() const;
  // Makes the key in force credential: the factory is asked for a new
  // connection when it differs from the current one's.
  void useCredential(const api::Credential& credential);
  // The connection of credential, whether in force or not: the one kept for
  // it, else a new one that is kept (one per key, so that each key has one
  // standing with the service).
  std::shared_ptr<const ServiceConnection> connectionFor(const api::Credential& credential);
  // Makes the resolved key the one in force and keeps what it came from.
  void applyAuthentication(const mcpAuthentication& authn);
  // The service's word on key through its connection: the key's standing
  // after the answer, and the identity it gave in *identity (when not null).
  // An answer stands for a few seconds (checkedKey).
  api::SignInState checkKeyWithService(const base::Context& ctx, const api::Credential& key,
                                       std::optional<api::ValidateAPIKeyResponse>* identity);

  std::unique_ptr<protocol::Server> mcpServer_;
  std::unique_ptr<protocol::Server> flatHandlers_;
  ServiceFactory serviceFactory_;
  mutable std::mutex servicesMu_;
  std::shared_ptr<const ServiceConnection> services_;
  // The connections a new key replaced, one for each key: calls still
  // running and the managers that hold their client may use them until the
  // server ends.
  std::vector<std::shared_ptr<const ServiceConnection>> replacedServices_;
  // What the key in force was resolved from (guarded by servicesMu_).
  auth::KeyStamp keyStamp_;
  auth::KeySource keySource_ = auth::KeySource::kNone;
  std::unique_ptr<auth::Manager> authManager;
  std::unique_ptr<config::ProjectContext> project_;
  std::unique_ptr<config::WorktreeRootCache> worktreeRoots_;
  std::optional<base::Error> projectErr_;
  std::string workDir_;
  std::string version_;
  bool devMode_ = false;
  const cli::Command* rootCmd = nullptr;
  std::unique_ptr<device::DeviceSessionManager> sessionMgr_;
  std::unique_ptr<hotreload::Manager> hotReloadManager;
  mutable std::mutex hotReloadMu;
  std::string hotReloadTestID_;
  std::unique_ptr<hotreload::StartResult> hotReloadResult;
  std::shared_ptr<devloop::Runner> devLoopRunner;
  std::string delegatedDevWorkDir;
  std::string delegatedDevContext;
  DevAppReadyWait devAppReadyWait_;
  Profile profile_;
  std::unique_ptr<pendingAuthorization> pendingAuth;
  // The service's last answer about the active key, for auth_status.
  std::unique_ptr<checkedKey> checkedKey_;
  std::once_flag shutdownOnce;
};

}  // namespace tamso::mcp
