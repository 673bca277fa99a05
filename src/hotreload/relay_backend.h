// The relay tunnel backend: reserves a relay on the service, keeps one
// websocket to it with a relay runtime on it, keeps the reservation alive,
// reconnects a dropped socket, replaces a relay the service forgot when asked,
// and revokes every relay it gives up.
//
//   hotreload::RelayServices services{.hotReload = client, .trace = client, .baseURL = url};
//   auto backend = hotreload::NewRelayTunnelBackend(&services, "expo");
//   std::string url = TAMSO_TRY(backend->Start(ctx, 8081));
//   backend->StartHealthMonitor(ctx);
//   ... read backend->Failures() ...
//   (void)backend->Stop();
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/chan.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "hotreload/hotreload.h"
#include "hotreload/relay_runtime.h"

namespace tamso::api {
class HotReloadService;
class TraceService;
struct HotReloadRelaySession;
}  // namespace tamso::api

namespace tamso::hotreload {

// The service as a relay reaches it: the relays, the export of the trace
// spans of what it carries, and the service's base URL for the probe.
struct RelayServices {
  const api::HotReloadService& hotReload;
  const api::TraceService& trace;
  std::string baseURL;
};

// Timings of the backend; the defaults are the program's.
struct RelaySettings {
  base::Duration relayHeartbeatEvery = std::chrono::seconds(30);
  int relayHeartbeatFailuresBeforeFatal = 5;
  base::Duration relayReconnectBackoff = std::chrono::seconds(2);
  base::Duration relayReconnectFailureTimeout = std::chrono::seconds(90);
  // How long a reconnected socket must stay up to end the outage: one that
  // drops sooner (a relay that accepts, then closes) continues it, so that
  // flapping gives up after relayReconnectFailureTimeout too.
  base::Duration relayStableConnection = std::chrono::seconds(30);
  // Handshake limit of the relay websocket.
  base::Duration relayHandshakeTimeout = std::chrono::seconds(30);
  // Time limit of the connectivity probe.
  base::Duration relayHealthCheckTimeout = std::chrono::seconds(5);
  // The clock of heartbeats, back-off and give-up; the real one when null.
  base::Clock* clock = nullptr;
  RelayRuntimeOptions runtime;
};

// The pre-flight probe: no error means the service answered below 400.
// Without services (not signed in) it fails.
Status CheckRelayConnectivity(const base::Context& ctx, const RelayServices* services,
                              const RelaySettings& settings = {});

class RelayTunnelBackend : public TunnelBackend,
                           public TunnelBackendInfoProvider,
                           public TunnelBackendReacquirer,
                           public TunnelFailureReporter,
                           public LogCallbackSetter {
 public:
  // The families behind services must outlive the backend; without services
  // (not signed in) it cannot start.
  RelayTunnelBackend(const RelayServices* services, std::string provider,
                     RelaySettings settings = {});
  // Ends the backend's tasks and its runtime; revokes nothing.
  ~RelayTunnelBackend() override;
  RelayTunnelBackend(const RelayTunnelBackend&) = delete;
  RelayTunnelBackend& operator=(const RelayTunnelBackend&) = delete;

  std::string PublicURL() override;
  Result<std::string> Start(const base::Context& ctx, int local_port) override;
  void StartHealthMonitor(const base::Context& ctx) override;
  Status Stop() override;
  TunnelBackendInfo Metadata() override;
  Result<RelayReacquireResult> Reacquire(const base::Context& ctx) override;
  base::Chan<RuntimeFailure>& Failures() override { return failures; }
  void SetLogCallback(std::function<void(std::string_view line)> cb) override;

 private:
  Result<api::HotReloadRelaySession> createRelaySession(const base::Context& ctx);
  Status connectRuntime(const base::Context& ctx, int port);
  void heartbeatLoop(base::Context ctx);
  void reconnectLoop(base::Context ctx);
  void restartHeartbeatMonitor();
  std::string currentRelayID();
  bool currentRelayMatches(const std::string& id);
  Result<bool> heartbeatRelaySession(const base::Context& ctx, const std::string& id);
  Status revokeRelaySession(const base::Context& ctx, const std::string& id);
  void emitFailure(RuntimeFailure failure);
  template <class... Args>
  void log(std::string_view format, Args&&... args);
  void startTask(std::function<void()> fn);

  base::Clock& clock() const { return settings_.clock ? *settings_.clock : base::RealClock(); }

  std::optional<RelayServices> services;
  std::string provider;
  std::mutex mu;
  std::mutex connectMu;
  std::unique_ptr<api::HotReloadRelaySession> session;
  std::shared_ptr<relayRuntime> runtime;
  int localPort = 0;
  std::optional<base::Context> runCtx;
  base::CancelFunc cancel;
  std::optional<base::Context> healthCtx;
  base::CancelFunc healthCancel;
  base::CancelFunc heartbeatCancel;
  std::function<void(std::string_view)> onLog;
  base::Chan<RuntimeFailure> failures{16};
  bool stopped = false;
  base::Chan<base::Error> disconnects{4};

  RelaySettings settings_;
  std::mutex tasksMu_;
  std::vector<std::thread> tasks_;
};

std::unique_ptr<RelayTunnelBackend> NewRelayTunnelBackend(const RelayServices* services,
                                                          std::string_view provider,
                                                          RelaySettings settings = {});

// Whether err means the service no longer knows the relay.
bool isRelayNotFoundError(const base::Error& err);

}  // namespace tamso::hotreload
