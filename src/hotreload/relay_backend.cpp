#include "hotreload/relay_backend.h"

#include <fmt/format.h>

#include "api/errors.h"
#include "api/hot_reload_service.h"
#include "api/integrations.h"
#include "api/records.h"
#include "backendheaders/backendheaders.h"
#include "base/gotext.h"
#include "base/text.h"
#include "platform/http/http.h"
#include "platform/ws/ws.h"

namespace tamso::hotreload {

namespace http = platform::http;
namespace ws = platform::ws;
using base::Error;

Status CheckRelayConnectivity(const base::Context& ctx, const RelayServices* services,
                              const RelaySettings& settings) {
  if (!services) return Error("relay requires an authenticated API client");
  std::string base_url = services->baseURL;
  while (!base_url.empty() && base_url.back() == '/')
    base_url.pop_back();
  http::Request req;
  req.method = "GET";
  req.url = base_url + "/health_check";
  if (Status st = http::Validate(req); !st.ok())
    return Error::Wrap("failed to create relay health check request", st.error());
  backendheaders::SetCloudAgentConversationContext(req.headers);
  http::Client probe(http::ClientOptions{.timeout = settings.relayHealthCheckTimeout});
  auto resp = probe.Do(ctx, std::move(req));
  if (!resp.ok()) return Error::Wrap("cannot reach Tamso backend relay", resp.error());
  if (resp->status >= 400)
    return Error(fmt::format("relay health check returned HTTP {}", resp->status));
  return base::Ok();
}

bool isRelayNotFoundError(const Error& err) {
  if (const auto* api_err = base::As<api::APIError>(err)) return api_err->StatusCode == 404;
  std::string lower = base::text::ToLower(err.text());
  return lower.find("not found") != std::string::npos || lower.find("404") != std::string::npos;
}

std::unique_ptr<RelayTunnelBackend> NewRelayTunnelBackend(const RelayServices* services,
                                                          std::string_view provider,
                                                          RelaySettings settings) {
  return std::make_unique<RelayTunnelBackend>(services, std::string(provider), settings);
}

RelayTunnelBackend::RelayTunnelBackend(const RelayServices* services, std::string provider,
                                       RelaySettings settings)
    : provider(std::move(provider)), settings_(settings) {
  if (services) this->services.emplace(*services);
}

RelayTunnelBackend::~RelayTunnelBackend() {
  std::shared_ptr<relayRuntime> rt;
  {
    std::lock_guard lock(mu);
    stopped = true;
    if (heartbeatCancel) heartbeatCancel();
    if (healthCancel) healthCancel();
    if (cancel) cancel();
    rt = std::move(runtime);
  }
  if (rt) rt->stop();
  std::vector<std::thread> tasks;
  {
    std::lock_guard lock(tasksMu_);
    tasks.swap(tasks_);
  }
  for (auto& t : tasks)
    t.join();
}

template <class... Args>
void RelayTunnelBackend::log(std::string_view format, Args&&... args) {
  std::function<void(std::string_view)> cb;
  {
    std::lock_guard lock(mu);
    cb = onLog;
  }
  if (!cb) return;
  cb(fmt::vformat(format, fmt::make_format_args(args...)));
}

void RelayTunnelBackend::SetLogCallback(std::function<void(std::string_view line)> cb) {
  std::lock_guard lock(mu);
  onLog = std::move(cb);
}

void RelayTunnelBackend::startTask(std::function<void()> fn) {
  std::lock_guard lock(tasksMu_);
  tasks_.emplace_back(std::move(fn));
}

std::string RelayTunnelBackend::PublicURL() {
  std::lock_guard lock(mu);
  return session ? session->public_url : std::string();
}

TunnelBackendInfo RelayTunnelBackend::Metadata() {
  std::lock_guard lock(mu);
  return TunnelBackendInfo{"relay", session ? session->relay_id : std::string()};
}

std::string RelayTunnelBackend::currentRelayID() {
  std::lock_guard lock(mu);
  return session ? session->relay_id : std::string();
}

bool RelayTunnelBackend::currentRelayMatches(const std::string& id) {
  return currentRelayID() == id;
}

Result<api::HotReloadRelaySession> RelayTunnelBackend::createRelaySession(
    const base::Context& ctx) {
  auto created = services->hotReload.CreateHotReloadRelay(ctx, base::text::TrimSpace(provider), "");
  if (!created.ok()) return Error::Wrap("failed to create relay session", created.error());
  return std::move(created).value();
}

Result<bool> RelayTunnelBackend::heartbeatRelaySession(const base::Context& ctx,
                                                       const std::string& id) {
  auto answer = TAMSO_TRY(services->hotReload.HeartbeatHotReloadRelay(ctx, id));
  // An answer without a record counts as active.
  if (answer.relay_id.empty() && answer.expires_at.empty() && !answer.active) return true;
  return answer.active;
}

Status RelayTunnelBackend::revokeRelaySession(const base::Context& ctx, const std::string& id) {
  return services->hotReload.RevokeHotReloadRelay(ctx, id);
}

void RelayTunnelBackend::emitFailure(RuntimeFailure failure) {
  std::string prov, relay_id;
  int port = 0;
  {
    std::lock_guard lock(mu);
    prov = provider;
    port = localPort;
    relay_id = session ? session->relay_id : std::string();
  }
  RuntimeFailure filled = failure.WithDefaults(prov, port, relay_id);
  if (filled.Kind.empty()) return;
  failures.TrySend(std::move(filled));
}

Result<std::string> RelayTunnelBackend::Start(const base::Context& ctx, int local_port) {
  if (!services) return Error("relay transport requires an authenticated API client");
  {
    std::lock_guard lock(mu);
    stopped = false;
    localPort = local_port;
  }
  auto created = TAMSO_TRY(createRelaySession(ctx));
  std::string relay_id = created.relay_id;
  std::string public_url = created.public_url;
  base::Context run;
  {
    std::lock_guard lock(mu);
    session = std::make_unique<api::HotReloadRelaySession>(std::move(created));
    auto [c, cancel_fn] = base::WithCancel(ctx);
    runCtx = c;
    cancel = cancel_fn;
    run = c;
  }
  log("[relay] reserved relay session id={} transport=relay", relay_id);
  Status connected = connectRuntime(run, local_port);
  if (connected.ok()) return public_url;
  (void)revokeRelaySession(base::Background(), relay_id);
  {
    std::lock_guard lock(mu);
    if (cancel) cancel();
    session.reset();
    runCtx.reset();
    cancel = nullptr;
  }
  return std::move(connected).error();
}

Status RelayTunnelBackend::connectRuntime(const base::Context& ctx, int port) {
  std::lock_guard connect_lock(connectMu);
  std::string url, auth;
  {
    std::lock_guard lock(mu);
    if (!session) return Error("relay session is not initialized");
    auto connect_url = api::ConnectWebSocketURL(session.get());
    if (!connect_url.ok()) return connect_url.error();
    url = *connect_url;
    auth = api::ConnectAuthHeader(session.get());
  }
  ws::DialOptions dial;
  dial.headers.Set("User-Agent", "tamso-cli-relay");
  if (!auth.empty()) dial.headers.Set("Authorization", auth);
  dial.handshake_timeout = settings_.relayHandshakeTimeout;
  auto conn = ws::Conn::Dial(ctx, url, dial);
  if (!conn.ok()) {
    return Error::Wrap(
        "failed to connect relay websocket; check sandbox network permissions, "
        "HTTP_PROXY/HTTPS_PROXY, and trusted CA certificates",
        conn.error());
  }
  auto rt = relayRuntime::newRelayRuntime(
      ctx, port, std::move(conn).value(), &services->trace,
      [this](std::string_view line) { log("{}", line); },
      [this](const Error& err) { disconnects.TrySend(err); },
      [this](const RuntimeFailure& f) { emitFailure(f); }, settings_.runtime);
  rt->start();
  std::shared_ptr<relayRuntime> old;
  {
    std::lock_guard lock(mu);
    old = std::move(runtime);
    runtime = rt;
  }
  if (old) old->stop();
  return base::Ok();
}

void RelayTunnelBackend::StartHealthMonitor(const base::Context& ctx) {
  base::Context monitor, heartbeat;
  {
    std::lock_guard lock(mu);
    if (healthCancel) return;
    auto [m, m_cancel] = base::WithCancel(ctx);
    auto [h, h_cancel] = base::WithCancel(m);
    healthCtx = m;
    healthCancel = m_cancel;
    heartbeatCancel = h_cancel;
    monitor = m;
    heartbeat = h;
  }
  startTask([this, heartbeat] { heartbeatLoop(heartbeat); });
  startTask([this, monitor] { reconnectLoop(monitor); });
}

void RelayTunnelBackend::restartHeartbeatMonitor() {
  std::lock_guard lock(mu);
  if (heartbeatCancel) heartbeatCancel();
  heartbeatCancel = nullptr;
  if (!healthCtx || stopped || !session) return;
  auto [h, h_cancel] = base::WithCancel(*healthCtx);
  heartbeatCancel = h_cancel;
  std::lock_guard tasks_lock(tasksMu_);
  tasks_.emplace_back([this, h = h] { heartbeatLoop(h); });
}

void RelayTunnelBackend::heartbeatLoop(base::Context ctx) {
  const base::Duration every = settings_.relayHeartbeatEvery;
  int errors = 0;
  std::optional<base::SteadyTime> inactive_since;
  base::SteadyTime next = clock().Steady() + every;
  for (;;) {
    base::SteadyTime now = clock().Steady();
    if (next > now && !clock().Sleep(ctx, next - now).ok()) return;
    if (ctx.Done()) return;
    now = clock().Steady();
    while (next <= now)
      next += every;

    std::string id;
    {
      std::lock_guard lock(mu);
      if (stopped || !session) return;
      id = session->relay_id;
    }
    auto active = heartbeatRelaySession(ctx, id);
    if (!active.ok()) {
      if (ctx.Done()) return;
      const Error& err = active.error();
      log("[relay] heartbeat failed: {}", err.text());
      if (isRelayNotFoundError(err)) {
        RuntimeFailure f;
        f.Kind = std::string(kFailureRelayLeaseExpired);
        f.Fatal = true;
        f.RelayID = id;
        f.Detail = fmt::format("relay {} no longer exists", id);
        f.Err = err;
        emitFailure(f);
        return;
      }
      if (++errors >= settings_.relayHeartbeatFailuresBeforeFatal) {
        RuntimeFailure f;
        f.Kind = std::string(kFailureRelayUnreachable);
        f.Fatal = true;
        f.RelayID = id;
        f.Detail = fmt::format("relay heartbeat failed {} times in a row: {}", errors, err.text());
        f.Err = err;
        emitFailure(f);
        return;
      }
      continue;
    }
    errors = 0;
    if (*active) {
      inactive_since.reset();
      continue;
    }
    if (!inactive_since) {
      inactive_since = clock().Steady();
    } else if (clock().Steady() - *inactive_since >= settings_.relayReconnectFailureTimeout) {
      RuntimeFailure f;
      f.Kind = std::string(kFailureRelayUnreachable);
      f.Fatal = true;
      f.RelayID = id;
      f.Detail = fmt::format("relay {} has no active CLI connection", id);
      emitFailure(f);
      return;
    }
  }
}

void RelayTunnelBackend::reconnectLoop(base::Context ctx) {
  // One outage of a relay: from a loss after a connection that held, through
  // every reconnected socket that dropped again before it held.
  struct outage {
    std::string relayID;
    base::SteadyTime since;
    std::optional<base::SteadyTime> reconnectedAt;
  };
  std::optional<outage> current;
  const base::Duration limit = settings_.relayReconnectFailureTimeout;
  for (;;) {
    auto got = disconnects.Recv(ctx);
    // A loss that comes with the end of the watch is the end's own doing.
    if (!got.ok() || !got->has_value() || ctx.Done()) return;
    Error lost = std::move(**got);
    std::string id;
    int port = 0;
    {
      std::lock_guard lock(mu);
      if (stopped || !session) return;
      id = session->relay_id;
      port = localPort;
    }
    log("[relay] connection lost: {}", lost.text());
    const base::SteadyTime now = clock().Steady();
    const bool held = !current || current->relayID != id || !current->reconnectedAt ||
                      now - *current->reconnectedAt >= settings_.relayStableConnection;
    if (held) {
      current = outage{id, now, std::nullopt};
      // Said once per outage, however often the socket drops in it.
      RuntimeFailure f;
      f.Kind = std::string(kFailureRelayUnreachable);
      f.Fatal = false;
      f.RelayID = id;
      f.Detail = fmt::format("relay connection lost; reconnecting for up to {}: {}",
                             base::FormatDuration(limit), lost.text());
      f.Err = lost;
      emitFailure(f);
    } else if (now - current->since >= limit) {
      RuntimeFailure f;
      f.Kind = std::string(kFailureRelayUnreachable);
      f.Fatal = true;
      f.RelayID = id;
      f.Detail = fmt::format("relay reconnect failed for {}: {}", base::FormatDuration(limit),
                             lost.text());
      f.Err = lost;
      emitFailure(f);
      return;
    }
    const base::SteadyTime lost_at = current->since;
    for (;;) {
      if (!clock().Sleep(ctx, settings_.relayReconnectBackoff).ok()) return;
      if (!currentRelayMatches(id)) {
        log("[relay] skipping stale reconnect for relay id={}", id);
        break;
      }
      Status st = connectRuntime(ctx, port);
      if (st.ok()) {
        current->reconnectedAt = clock().Steady();
        std::string now_id = currentRelayID();
        log("[relay] reconnected to backend relay id={} transport=relay",
            now_id.empty() ? id : now_id);
        break;
      }
      if (ctx.Done()) return;
      if (!currentRelayMatches(id)) {
        log("[relay] skipping stale reconnect failure for relay id={}", id);
        break;
      }
      log("[relay] reconnect failed: {}", st.error().text());
      if (clock().Steady() - lost_at < limit) continue;
      RuntimeFailure f;
      f.Kind = std::string(kFailureRelayUnreachable);
      f.Fatal = true;
      f.RelayID = id;
      f.Detail = fmt::format("relay reconnect failed for {}: {}", base::FormatDuration(limit),
                             st.error().text());
      f.Err = st.error();
      emitFailure(f);
      return;
    }
  }
}

Result<RelayReacquireResult> RelayTunnelBackend::Reacquire(const base::Context& ctx) {
  std::optional<api::HotReloadRelaySession> old;
  int port = 0;
  bool is_stopped = false;
  {
    std::lock_guard lock(mu);
    if (session) old = *session;
    port = localPort;
    is_stopped = stopped;
  }
  if (is_stopped) return Error("relay backend is stopped");
  if (!old) return Error("relay session is not initialized");
  if (port <= 0) return Error("local dev server port is not configured");

  auto created = TAMSO_TRY(createRelaySession(ctx));
  base::Context run;
  {
    std::unique_lock lock(mu);
    if (stopped) {
      lock.unlock();
      (void)revokeRelaySession(base::Background(), created.relay_id);
      return Error("relay backend stopped during recovery");
    }
    session = std::make_unique<api::HotReloadRelaySession>(created);
    if (!runCtx) runCtx = ctx;
    run = *runCtx;
  }
  Status connected = connectRuntime(run, port);
  if (!connected.ok()) {
    (void)revokeRelaySession(base::Background(), created.relay_id);
    {
      std::lock_guard lock(mu);
      session = std::make_unique<api::HotReloadRelaySession>(*old);
    }
    return Error::Wrap("failed to connect replacement relay websocket", connected.error());
  }
  restartHeartbeatMonitor();
  std::string old_id(base::text::TrimSpace(old->relay_id));
  if (!old_id.empty() && old_id != created.relay_id) {
    if (Status st = revokeRelaySession(base::Background(), old->relay_id); !st.ok()) {
      log("[relay] old relay revoke skipped after recovery: {}", st.error().text());
    }
  }
  std::string transport(base::text::TrimSpace(created.transport));
  if (transport.empty()) transport = "relay";
  return RelayReacquireResult{created.public_url, created.relay_id, transport};
}

Status RelayTunnelBackend::Stop() {
  std::shared_ptr<relayRuntime> rt;
  std::unique_ptr<api::HotReloadRelaySession> held;
  base::CancelFunc heartbeat, health, run;
  {
    std::lock_guard lock(mu);
    stopped = true;
    rt = std::move(runtime);
    held = std::move(session);
    heartbeat = std::move(heartbeatCancel);
    health = std::move(healthCancel);
    run = std::move(cancel);
    runtime.reset();
    session.reset();
    runCtx.reset();
    cancel = nullptr;
    healthCtx.reset();
    healthCancel = nullptr;
    heartbeatCancel = nullptr;
  }
  if (heartbeat) heartbeat();
  if (health) health();
  if (run) run();
  if (rt) rt->stop();
  if (!held) return base::Ok();
  return revokeRelaySession(base::Background(), held->relay_id);
}

}  // namespace tamso::hotreload
