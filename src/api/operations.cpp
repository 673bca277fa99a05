// The service operations the client itself needs: identity, organisation-file
// addresses and the device proxy.
#include <fmt/format.h>

#include "api/endpoint.h"
#include "base/json/writer.h"

namespace tamso::api {

using base::Context;
using base::Error;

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

Result<ValidateAPIKeyResponse> Client::ValidateAPIKey(const Context& ctx) const {
  return Call<ValidateAPIKeyResponse>(*this, ctx, Get("/api/v1/entity/users/get_user_uuid"));
}

Result<CLIOrgFileUploadResponse> Client::GetOrgFileUploadURL(
    const Context& ctx, const CLIOrgFileUploadRequest& req) const {
  return Call<CLIOrgFileUploadResponse>(*this, ctx, Post("/api/v1/files/upload-url"), req);
}

Result<CLIOrgFileUploadResponse> Client::GetOrgFileReplaceURL(
    const Context& ctx, std::string_view file_id, const CLIOrgFileUploadRequest& req) const {
  return Call<CLIOrgFileUploadResponse>(*this, ctx, Put("/api/v1/files/%s/replace-url", file_id),
                                        req);
}

Result<CLIOrgFile> Client::CompleteOrgFileUpload(const Context& ctx, std::string_view file_id,
                                                 const CLIOrgFileCompleteUploadRequest& req) const {
  return Call<CLIOrgFile>(*this, ctx, Post("/api/v1/files/%s/complete-upload", file_id), req);
}

Result<Client::ProxyResult> Client::ProxyWorkerRequest(
    const Context& ctx, std::string_view workflow_run_id, std::string_view action,
    const std::optional<base::json::Value>& body) const {
  std::string method = proxyWorkerMethodForAction(action);
  std::string path = fmt::format("/api/v1/execution/device-proxy/{}/{}", workflow_run_id, action);
  RequestBody request_body;
  if (method != "GET" && body) request_body = RequestBody::JSON(*body);
  Result<HTTPResponse> resp = Error("unsent");
  if (isProxyLongRunningAction(action)) {
    resp = doRequestOnceWithClient(ctx, method, path, request_body, &uploadClient());
  } else if (isProxyNoRetryAction(action)) {
    resp = doRequestOnceWithClient(ctx, method, path, request_body, &httpClient());
  } else {
    resp = doRequest(ctx, method, path, request_body);
  }
  if (!resp.ok())
    return Error::Wrap(fmt::format("proxy request failed for {}", action), resp.error());
  if (resp->body_error) return Error::Wrap("failed to read proxy response", *resp->body_error);
  return ProxyResult{std::move(resp->body), resp->status};
}

}  // namespace tamso::api
