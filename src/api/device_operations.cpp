// Device sessions, targets, grounding and the device proxy.
#include <fmt/format.h>

#include "api/devices.h"
#include "api/endpoint.h"
#include "api/errors.h"
#include "api/trace_handoff.h"
#include "base/gotext.h"
#include "base/uuid.h"

namespace tamso::api {

using base::Context;
using base::Error;

namespace {

// The stop rules shared by CancelDevice and StopDeviceSession: a refused stop
// and an unconfirmed one fail, each carrying the service's answer.
Result<CancelDeviceResponse> requestDeviceSessionStop(const Client& c, const Context& ctx,
                                                      Endpoint ep) {
  CancelDeviceResponse resp = TAMSO_TRY(Call<CancelDeviceResponse>(c, ctx, ep));
  if (!StopRequestAccepted(resp)) return Error::Of(DeviceSessionStopRejectedError{resp});
  if (StopConfirmed(resp)) return resp;
  return Error::Of(DeviceSessionStopPendingError{resp});
}

// The worker action's path with every segment escaped, then its query as it
// is. Empty, "." and ".." segments are refused: the action must not leave the
// session's proxy path.
Result<std::string> proxyActionPath(std::string_view action) {
  size_t q = action.find('?');
  std::string_view path = action.substr(0, q);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (segment.empty() || segment == "." || segment == "..") {
      return Error(
          fmt::format("invalid proxy action {}: empty, \".\" and \"..\" segments are not allowed",
                      base::Quote(action)));
    }
    if (!out.empty()) out += '/';
    out += base::url::PathEscape(segment);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (q != std::string_view::npos) out += action.substr(q);
  return out;
}

}  // namespace

std::string proxyWorkerMethodForAction(std::string_view action) {
  std::string_view path = action.substr(0, action.find('?'));
  for (std::string_view get : {"device_state", "device_state/list"}) {
    if (path == get) return "GET";
  }
  for (std::string_view post : {"device_state/diff", "device_state/snapshot",
                                "device_state/sqlite/query", "device_state/userdefaults"}) {
    if (path == post) return "POST";
  }
  std::string_view first = path.substr(0, path.find('/'));
  for (std::string_view get :
       {"health", "hierarchy", "screenshot", "device_info", "device_logs", "step_status",
        "install_status", "network_requests", "performance_metrics"}) {
    if (first == get) return "GET";
  }
  return "POST";
}

// A new request id, and trace headers from the context's hand-off or from a
// root trace exported now; a failed export leaves only the request id. The
// service's error text gets the plan upgrade hint.
Result<StartDeviceResponse> Client::StartDevice(const Context& ctx,
                                                const StartDeviceRequest* req) const {
  if (!req) return Error("start device request is nil");
  std::string request_id = base::UUID::NewRandom().String();
  ExtraHeaders headers{{"X-Request-ID", request_id}};
  if (std::optional<TraceHandoff> handoff = TraceHandoffFromContext(ctx)) {
    if (auto set = handoff->Headers(); set && !set->empty()) headers = std::move(*set);
  } else if (Result<TraceHandoff> exported = exportStartDeviceTrace(ctx, request_id);
             exported.ok()) {
    headers["X-Tamso-Traceparent"] = exported->Traceparent;
    headers["X-Tamso-Trace-Handoff"] = exported->HandoffToken;
  }
  StartDeviceResponse out = TAMSO_TRY(Call<StartDeviceResponse>(
      *this, ctx, Post("/api/v1/execution/start_device").WithHeaders(&headers), *req));
  if (out.error) out.error = withConcurrencyUpgradeHint(*out.error);
  return out;
}

Result<AllPlatformTargets> Client::GetDeviceTargets(const Context& ctx) const {
  return Call<AllPlatformTargets>(*this, ctx, Get("/api/v1/execution/device-targets"));
}

Result<GroundElementResponse> Client::GroundElement(const Context& ctx,
                                                    const GroundElementRequest& req) const {
  return Call<GroundElementResponse>(*this, ctx, Post("/api/v1/execution/ground"), req);
}

Result<WorkerConnectionResponse> Client::GetWorkerWSURL(const Context& ctx,
                                                        std::string_view workflow_run_id) const {
  return Call<WorkerConnectionResponse>(
      *this, ctx, Get("/api/v1/execution/streaming/worker-connection/%s", workflow_run_id));
}

Result<ActiveDeviceSessionsResponse> Client::GetActiveDeviceSessions(
    const Context& ctx, std::string_view org_id) const {
  return Call<ActiveDeviceSessionsResponse>(
      *this, ctx, Get("/api/v1/execution/device-sessions/active?org_id=%s", org_id));
}

Result<DeviceSessionDetail> Client::GetDeviceSessionByID(const Context& ctx,
                                                         std::string_view session_id) const {
  return Call<DeviceSessionDetail>(*this, ctx,
                                   Get("/api/v1/execution/device-sessions/%s", session_id));
}

Result<DeviceSessionHistoryResponse> Client::GetDeviceSessionHistory(const Context& ctx, int limit,
                                                                     int offset) const {
  return Call<DeviceSessionHistoryResponse>(
      *this, ctx,
      Get("/api/v1/execution/device-sessions/history?limit=%d&offset=%d", limit, offset));
}

Result<CancelDeviceResponse> Client::CancelDevice(const Context& ctx,
                                                  std::string_view workflow_run_id) const {
  return requestDeviceSessionStop(
      *this, ctx, Post("/api/v1/execution/device/status/cancel/%s", workflow_run_id));
}

Result<CancelDeviceResponse> Client::StopDeviceSession(const Context& ctx,
                                                       std::string_view session_id) const {
  return requestDeviceSessionStop(*this, ctx,
                                  Post("/api/v1/execution/device/sessions/%s/stop", session_id));
}

// The method follows the action; "install" takes one try on the upload
// client, "execute_step" and "install_async" one try on the request client.
// The answer is the caller's to judge, whatever its status.
Result<Client::ProxyResult> Client::ProxyWorkerRequest(
    const Context& ctx, std::string_view workflow_run_id, std::string_view action,
    const std::optional<base::json::Value>& body) const {
  std::string action_path = TAMSO_TRY(proxyActionPath(action));
  std::string method = proxyWorkerMethodForAction(action);
  auto run_path =
      endpoint_detail::FormatPath("/api/v1/execution/device-proxy/%s", {workflow_run_id});
  Endpoint ep{method, std::move(run_path)};
  ep.path += "/" + action_path;
  if (isProxyLongRunningAction(action)) {
    ep = std::move(ep).OnceOn(uploadClient());
  } else if (isProxyNoRetryAction(action)) {
    ep = std::move(ep).Once();
  }
  RequestBody request_body;
  if (method != "GET" && body) request_body = JSONBody(*body);
  Result<HTTPResponse> resp = Send(*this, ctx, ep, request_body);
  if (!resp.ok()) {
    return Error::Wrap(fmt::format("proxy request failed for {}", action), resp.error());
  }
  if (resp->body_error) return Error::Wrap("failed to read proxy response", *resp->body_error);
  // The proxy is the service: a 401 is its refusal of the key, said as
  // every other answer of the service says it.
  if (resp->status == 401) {
    return Error::Of(parseAPIErrorBody(resp->status, resp->body, resp->keyOrigin));
  }
  return ProxyResult{std::move(resp->body), resp->status};
}

// Fails on HTTP 400 and above, unlike the proxy itself.
Result<std::string> Client::ProxyScreenshot(const Context& ctx,
                                            std::string_view workflow_run_id) const {
  ProxyResult shot =
      TAMSO_TRY(ProxyWorkerRequest(ctx, workflow_run_id, "screenshot", std::nullopt));
  if (shot.status >= 400) {
    return Error(fmt::format("proxy screenshot failed (HTTP {}): {}", shot.status, shot.body));
  }
  return std::move(shot.body);
}

}  // namespace tamso::api
