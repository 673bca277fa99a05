// Remote builds, build caches and StoreKit configuration references.
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
struct UUID;
}  // namespace tamso::base

namespace tamso::api {

class RemoteBuildsService {
 public:
  virtual ~RemoteBuildsService() = default;

  virtual base::Result<RemoteBuildSourceUploadResponse> GetRemoteBuildUploadURL(
      const base::Context& ctx, std::string_view file_name, int64_t file_size,
      const base::UUID& app_id) const = 0;

  // A given timeout replaces the record's timeout_seconds; null fails.
  virtual base::Result<RemoteBuildTriggerResponse> TriggerRemoteBuild(
      const base::Context& ctx, RemoteBuildRequest* req,
      std::optional<int64_t> timeout_seconds) const = 0;
  virtual base::Result<RemoteBuildStatusResponse> GetRemoteBuildStatus(
      const base::Context& ctx, std::string_view build_job_id) const = 0;

  // At most 500 events after after_id (from the start when empty).
  virtual base::Result<RemoteBuildLogsResponse> GetRemoteBuildLogs(
      const base::Context& ctx, std::string_view build_job_id, std::string_view after_id) const = 0;

  // The platform is trimmed and sent only when not blank.
  virtual base::Result<BuildRunnerStatus> CheckBuildRunnersAvailable(
      const base::Context& ctx, std::string_view platform) const = 0;
  virtual base::Status CancelRemoteBuild(const base::Context& ctx,
                                         std::string_view build_job_id) const = 0;
  virtual base::Result<BuildCacheListResponse> ListBuildCaches(const base::Context& ctx) const = 0;
  virtual base::Result<BuildCacheDeleteResponse> DeleteBuildCache(
      const base::Context& ctx, std::string_view cache_key) const = 0;
  virtual base::Result<StoreKitConfigRefResponse> UpsertStoreKitConfigRef(
      const base::Context& ctx, const StoreKitConfigRefUpsertRequest& req) const = 0;
  virtual base::Result<StoreKitConfigRefResponse> GetStoreKitConfigRef(
      const base::Context& ctx, std::string_view scope_type, std::string_view scope_id) const = 0;
  virtual base::Status DeleteStoreKitConfigRef(const base::Context& ctx,
                                               std::string_view scope_type,
                                               std::string_view scope_id) const = 0;
};

}  // namespace tamso::api
