// Remote builds, build caches, StoreKit configuration references and session
// artifact uploads.
#include "api/endpoint.h"
#include "api/remote_builds.h"
#include "base/text.h"

namespace tamso::api {

using base::Context;

Result<RemoteBuildSourceUploadResponse> Client::GetRemoteBuildUploadURL(
    const Context& ctx, std::string_view file_name, int64_t file_size,
    const base::UUID& app_id) const {
  return Call<RemoteBuildSourceUploadResponse>(
      *this, ctx, Post("/api/v1/apps/remote/upload-url"),
      RemoteBuildSourceUploadRequest{app_id, file_size, std::string(file_name)});
}

Result<RemoteBuildTriggerResponse> Client::TriggerRemoteBuild(
    const Context& ctx, RemoteBuildRequest* req, std::optional<int64_t> timeout_seconds) const {
  // Checked here: nothing is sent without a request. A given timeout is
  // written into the caller's record.
  if (!req) return base::Error("remote build request is nil");
  if (timeout_seconds) req->timeout_seconds = *timeout_seconds;
  return Call<RemoteBuildTriggerResponse>(*this, ctx, Post("/api/v1/apps/remote"), *req);
}

Result<RemoteBuildStatusResponse> Client::GetRemoteBuildStatus(
    const Context& ctx, std::string_view build_job_id) const {
  return Call<RemoteBuildStatusResponse>(*this, ctx,
                                         Get("/api/v1/apps/remote/%s/status", build_job_id));
}

Result<RemoteBuildLogsResponse> Client::GetRemoteBuildLogs(const Context& ctx,
                                                           std::string_view build_job_id,
                                                           std::string_view after_id) const {
  base::url::Values query;
  if (!after_id.empty()) query.Set("after_id", std::string(after_id));
  query.Set("limit", "500");
  return Call<RemoteBuildLogsResponse>(
      *this, ctx, Get("/api/v1/apps/remote/%s/logs", build_job_id).Query(query));
}

Result<BuildRunnerStatus> Client::CheckBuildRunnersAvailable(const Context& ctx,
                                                             std::string_view platform) const {
  // With no platform the path has no "?".
  std::string trimmed(base::text::TrimSpace(platform));
  Endpoint ep = Get("/api/v1/apps/remote/runners/available");
  if (!trimmed.empty()) {
    base::url::Values query;
    query.Set("platform", std::move(trimmed));
    ep = std::move(ep).Query(query);
  }
  return Call<BuildRunnerStatus>(*this, ctx, ep);
}

Status Client::CancelRemoteBuild(const Context& ctx, std::string_view build_job_id) const {
  return Call(*this, ctx, Delete("/api/v1/apps/remote/%s", build_job_id));
}

Result<BuildCacheListResponse> Client::ListBuildCaches(const Context& ctx) const {
  return Call<BuildCacheListResponse>(*this, ctx, Get("/api/v1/apps/build-caches"));
}

Result<BuildCacheDeleteResponse> Client::DeleteBuildCache(const Context& ctx,
                                                          std::string_view cache_key) const {
  return Call<BuildCacheDeleteResponse>(*this, ctx,
                                        Delete("/api/v1/apps/build-caches/%s", cache_key));
}

Result<StoreKitConfigRefResponse> Client::UpsertStoreKitConfigRef(
    const Context& ctx, const StoreKitConfigRefUpsertRequest& req) const {
  return Call<StoreKitConfigRefResponse>(*this, ctx, Put("/api/v1/variables/ios_storekit/refs"),
                                         req);
}

Result<StoreKitConfigRefResponse> Client::GetStoreKitConfigRef(const Context& ctx,
                                                               std::string_view scope_type,
                                                               std::string_view scope_id) const {
  return Call<StoreKitConfigRefResponse>(
      *this, ctx,
      Get("/api/v1/variables/ios_storekit/refs?scope_type=%s&scope_id=%s", scope_type, scope_id));
}

Status Client::DeleteStoreKitConfigRef(const Context& ctx, std::string_view scope_type,
                                       std::string_view scope_id) const {
  return Call(*this, ctx,
              Delete("/api/v1/variables/ios_storekit/refs?scope_type=%s&scope_id=%s", scope_type,
                     scope_id));
}

Result<SessionArtifactUploadResponse> Client::GetSessionArtifactUploadURL(
    const Context& ctx, std::string_view session_id,
    const SessionArtifactUploadRequest& req) const {
  return Call<SessionArtifactUploadResponse>(
      *this, ctx, Post("/api/v1/execution/device-sessions/%s/artifacts/upload-url", session_id),
      req);
}

}  // namespace tamso::api
