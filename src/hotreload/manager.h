// The hot reload manager: one project's dev server behind a tunnel (the
// service's relay, or an external URL), the readiness proofs through it, the
// runtime-failure queue with its de-duplication, one local restart of a dead
// dev server and one relay recovery per start.
//
//   auto m = hotreload::NewManager("expo", &provider_config, project_dir);
//   m->SetRelayServices({.hotReload = client, .trace = client, .baseURL = url});
//   m->SetLogCallback([](std::string_view line) { ... });
//   hotreload::StartResult r = TAMSO_TRY(m->Start(ctx));
//   ... read m->Failures(); on "relay_lease_expired": m->RecoverRelay(ctx) ...
//   m->Stop();
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/chan.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "hotreload/diagnostics.h"
#include "hotreload/hotreload.h"
#include "hotreload/relay_backend.h"

namespace tamso::config {
struct ProviderConfig;
}

namespace tamso::hotreload {

inline constexpr base::Duration runtimeFailureDedupWindow = std::chrono::seconds(30);
inline constexpr base::Duration localDevServerHealthInterval = std::chrono::seconds(5);
inline constexpr int localDevServerFailuresBeforeFatal = 3;
inline constexpr base::Duration defaultReadyTimeout = std::chrono::seconds(60);
inline constexpr base::Duration defaultBundlePrewarmTimeout = std::chrono::seconds(300);
inline constexpr int maxBundlePrewarmTimeoutSeconds = 600;
inline constexpr base::Duration readinessPollInterval = std::chrono::milliseconds(1500);

// Every wait and check of a manager; the defaults are the program's.
struct ManagerTimings {
  base::Duration ReadinessInterval = readinessPollInterval;
  base::Duration ManifestReadyTimeout = expoManifestReadyTimeout;
  base::Duration HealthInterval = localDevServerHealthInterval;
  base::Duration DedupWindow = runtimeFailureDedupWindow;
  // Bound of the advisory manifest check of an external tunnel.
  base::Duration ExternalManifestTimeout = std::chrono::seconds(30);
  // Time of de-duplication and of the health ticker; the real clock when null.
  base::Clock* Clock = nullptr;
  // The local status check of the health monitor and the restart; Metro's
  // health check when empty.
  std::function<DiagnosticCheck(int port)> LocalHealthCheck;
  // Settings of the relay backends the manager creates.
  RelaySettings Relay;
};

// The runtime-failure queue of a manager: completes each failure, drops one
// already queued within the window, never blocks.
class runtimeFailureQueue {
 public:
  explicit runtimeFailureQueue(base::Clock* clock = nullptr,
                               base::Duration window = runtimeFailureDedupWindow)
      : clock_(clock), window_(window) {}

  base::Chan<RuntimeFailure>& chan() { return failures_; }
  // Queues the failure completed with the defaults unless it is a repeat;
  // true when it was queued.
  bool emit(RuntimeFailure failure, std::string_view provider, int port, std::string_view relay_id);
  // Forgets every key and drops every queued failure.
  void reset();

 private:
  base::Clock& clock() const { return clock_ ? *clock_ : base::RealClock(); }
  base::Clock* clock_;
  base::Duration window_;
  std::mutex mu_;
  std::map<std::string, base::SteadyTime> failureLast;
  base::Chan<RuntimeFailure> failures_{16};
};

// "%s|%t|%s|%d|%s" of kind, fatal flag, provider, port and relay id.
std::string runtimeFailureDedupeKey(const RuntimeFailure& f);
// Whether the failure calls for the one local restart: a fatal dead dev server.
bool shouldRecoverLocalDevServer(const RuntimeFailure& f);
// The incoming failure carrying the restart error.
RuntimeFailure failureWithRestartError(RuntimeFailure failure, const base::Error& restart_err);
RuntimeFailure runtimeFailureFromLocalHealthCheck(const DiagnosticCheck& check, int port);
// No failure for a check that names neither manifest, bundle nor Metro 5xx.
std::optional<RuntimeFailure> runtimeFailureFromDiagnostic(const DiagnosticCheck& check, int port);

// A timeout read from the environment, with the warning of a bad value.
struct TimeoutSetting {
  base::Duration Value;
  std::string Warning;
};
TimeoutSetting readyTimeoutFromEnv();
TimeoutSetting bundlePrewarmTimeoutFromEnv();

// A tunnel URL that the developer runs; the manager starts no dev server.
class ExternalTunnelBackend : public TunnelBackend, public TunnelBackendInfoProvider {
 public:
  explicit ExternalTunnelBackend(std::string url) : publicURL(std::move(url)) {}
  std::string PublicURL() override { return publicURL; }
  Result<std::string> Start(const base::Context&, int) override { return publicURL; }
  void StartHealthMonitor(const base::Context&) override {}
  Status Stop() override { return {}; }
  TunnelBackendInfo Metadata() override { return {"external", ""}; }

 private:
  std::string publicURL;
};
std::unique_ptr<ExternalTunnelBackend> NewExternalTunnelBackend(std::string url);

class Manager {
 public:
  // The configuration is copied; it may be null only for an external tunnel.
  Manager(std::string provider_name, const config::ProviderConfig* provider_config,
          std::string work_dir, ManagerTimings timings = {});
  // Stops whatever still runs.
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Setters; callers set everything before Start. The families behind the
  // relay's services must outlive the manager; without them (not signed in)
  // no tunnel can be made.
  void SetRelayServices(RelayServices services);
  void SetLogCallback(std::function<void(std::string_view line)> cb);
  void SetDevServerOutputCallback(DevServerOutputCallback cb);
  // Told each dev-server process id as it starts (restarts included).
  void SetDevServerProcessCallback(DevServerProcessCallback cb);
  void SetDebugMode(bool on);
  void SetTargetPlatform(std::string_view platform);
  void SetForceHotReload(bool on);
  void SetReadyTimeout(base::Duration d);
  void SetBundlePrewarmTimeout(base::Duration d);
  void SetExternalTunnelURL(std::string url);
  void SetExternalDeepLinkURL(std::string url);

  // The queue of runtime failures; the same object for the manager's life.
  base::Chan<RuntimeFailure>& Failures() { return failures_.chan(); }
  Result<StartResult> Start(const base::Context& ctx);
  void Stop();
  bool IsRunning();
  // Replaces an expired relay once per start and restarts the dev server for it.
  Result<StartResult> RecoverRelay(const base::Context& ctx);

 private:
  struct Tasks;

  Result<StartResult> startLocked(const base::Context& ctx);
  Result<StartResult> startExternal();
  Result<std::unique_ptr<DevServer>> createDevServer();
  Status createTunnelBackend(const base::Context& ctx, int port, std::string* public_url);
  Status startRelayTunnel(const base::Context& ctx, int port, std::string* public_url);
  Status runExpoGates(const base::Context& ctx, int port, const std::string& public_url);
  void cleanupLocked(bool log_stop_lines);
  void resetRuntimeFailuresLocked();

  void watchRuntimeFailures(base::Context ctx, std::shared_ptr<DevServer> dev_server,
                            std::shared_ptr<TunnelBackend> tunnel);
  void forwardRuntimeFailures(base::Context ctx, std::shared_ptr<void> owner,
                              base::Chan<RuntimeFailure>* source);
  void monitorLocalDevServerHealth(base::Context ctx, std::shared_ptr<DevServer> dev_server);
  bool handleRuntimeFailure(const base::Context& ctx, RuntimeFailure failure);
  std::pair<RuntimeFailure, bool> tryRecoverLocalDevServer(const base::Context& ctx,
                                                           RuntimeFailure failure);
  Status waitForRecoveredDevServer(const base::Context& ctx, const std::string& provider, int port,
                                   const std::string& public_url);
  void emitRuntimeFailure(RuntimeFailure failure);
  void runDiagnostics(int port, std::string public_url);
  void runExternalExpoDiagnostics(base::Context ctx, std::string public_url);
  std::string buildExpoDeepLink(std::string_view tunnel_url) const;
  DiagnosticCheck localHealthCheck(int port) const;
  void spawn(std::function<void()> fn);

  template <class... Args>
  void log(std::string_view format, Args&&... args);
  template <class... Args>
  void debugLog(std::string_view format, Args&&... args);

  std::string providerName;
  std::unique_ptr<config::ProviderConfig> providerConfig;
  std::string workDir;
  std::shared_ptr<DevServer> devServer;
  std::shared_ptr<TunnelBackend> tunnel;
  std::optional<RelayServices> relayServices;
  std::string transportPreference = "relay";
  std::function<void(std::string_view)> onLog;
  DevServerOutputCallback onDevServerOutput;
  DevServerProcessCallback onDevServerProcess;
  bool debugMode = false;
  std::string targetPlatform = "ios";
  bool forceHotReload = false;
  base::Duration readyTimeout;
  std::string readyTimeoutWarning;
  base::Duration bundlePrewarmTimeout;
  std::string bundlePrewarmTimeoutWarning;
  std::string externalTunnelURL;
  std::string externalDeepLinkURL;
  runtimeFailureQueue failures_;
  std::mutex recoveryMu;
  bool localRecoveryAttempted = false;
  std::mutex relayRecoveryMu;
  bool relayRecoveryAttempted = false;
  std::mutex mu;
  std::optional<base::Context> ctx;
  base::CancelFunc cancel;
  bool running = false;

  ManagerTimings timings_;
  std::shared_ptr<Tasks> tasks_;
};

std::unique_ptr<Manager> NewManager(std::string provider_name,
                                    const config::ProviderConfig* provider_config,
                                    std::string work_dir, ManagerTimings timings = {});

}  // namespace tamso::hotreload
