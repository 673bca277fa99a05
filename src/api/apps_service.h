// Apps and their build versions, uploads of builds included.
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class AppsService {
 public:
  virtual ~AppsService() = default;

  // One page of apps with version summaries filled in.
  virtual base::Result<CLIPaginatedAppsResponse> ListApps(const base::Context& ctx,
                                                          std::string_view platform, int page,
                                                          int page_size) const = 0;

  // Page 1 of the apps matching query; summaries not filled in.
  virtual base::Result<CLIPaginatedAppsResponse> SearchApps(const base::Context& ctx,
                                                            std::string_view query,
                                                            std::string_view platform,
                                                            int page_size) const = 0;

  // Every app, summaries filled in on every page (page size outside 1..100 becomes 100).
  virtual base::Result<std::vector<App>> ListAllApps(const base::Context& ctx,
                                                     std::string_view platform,
                                                     int page_size) const = 0;

  // page <= 0 becomes 1; page size <= 0 becomes 20, above 100 becomes 100.
  virtual base::Result<BuildVersionsPage> ListBuildVersionsPage(const base::Context& ctx,
                                                                std::string_view app_id, int page,
                                                                int page_size) const = 0;

  // The items of page 1 (page size 20).
  virtual base::Result<std::vector<BuildVersion>> ListBuildVersions(
      const base::Context& ctx, std::string_view app_id) const = 0;

  // The version summary is filled in when missing.
  virtual base::Result<App> GetApp(const base::Context& ctx, std::string_view app_id) const = 0;
  virtual base::Result<CreateAppResponse> CreateApp(const base::Context& ctx,
                                                    const CreateAppRequest& req) const = 0;
  virtual base::Result<CLIDeleteAppResponse> DeleteApp(const base::Context& ctx,
                                                       std::string_view app_id) const = 0;

  // The apps of page 1 (100 apps) whose name holds "dev" in any letter case.
  virtual base::Result<std::vector<App>> FindDevClientBuilds(const base::Context& ctx,
                                                             std::string_view platform) const = 0;

  // The newest build version, nothing when the app has none.
  virtual base::Result<std::optional<BuildVersion>> GetLatestBuildVersion(
      const base::Context& ctx, std::string_view app_id) const = 0;
  virtual base::Result<BuildVersionDetail> GetBuildVersionDownloadURL(
      const base::Context& ctx, std::string_view build_version_id) const = 0;
  virtual base::Result<DeleteBuildVersionResponse> DeleteBuildVersion(
      const base::Context& ctx, std::string_view build_version_id) const = 0;

  // Checks the artifact locally, then uploads it: in parts above 64 MiB,
  // else through an upload session (or the older presigned flow).
  virtual base::Result<UploadBuildResponse> UploadBuild(const base::Context& ctx,
                                                        const UploadBuildRequest& req) const = 0;

  // The service fetches the artifact itself (one try, on the upload client).
  virtual base::Result<CreateBuildFromURLResponse> CreateBuildFromURL(
      const base::Context& ctx, const CreateBuildFromURLRequest& req) const = 0;
};

}  // namespace tamso::api
