// Apps and build versions.
#include <fmt/format.h>

#include "api/apps.h"
#include "api/endpoint.h"
#include "api/records.h"
#include "base/text.h"

namespace tamso::api {

using base::Context;
using base::Error;

Result<App> Client::GetApp(const Context& ctx, std::string_view app_id) const {
  App app = TAMSO_TRY(Call<App>(*this, ctx, Get("/api/v1/apps/%s", app_id)));
  if (!base::text::TrimSpace(app.id).empty() &&
      (app.versions_count == 0 || base::text::TrimSpace(app.latest_version).empty())) {
    hydrateSingleAppVersionSummary(ctx, app);
  }
  return app;
}

Result<CreateAppResponse> Client::CreateApp(const Context& ctx, const CreateAppRequest& req) const {
  // The caller's record is left as it is.
  CreateAppRequest sent{req.name, ServicePlatform(req.platform), req.description};
  return Call<CreateAppResponse>(*this, ctx, Post("/api/v1/apps/"), std::move(sent));
}

Result<CLIDeleteAppResponse> Client::DeleteApp(const Context& ctx, std::string_view app_id) const {
  return Call<CLIDeleteAppResponse>(*this, ctx, Delete("/api/v1/apps/%s", app_id));
}

Result<std::vector<App>> Client::FindDevClientBuilds(const Context& ctx,
                                                     std::string_view platform) const {
  CLIPaginatedAppsResponse page = TAMSO_TRY(listApps(ctx, platform, "", 1, 100, true));
  std::vector<App> out;
  for (App& app : page.items) {
    if (base::text::ToLower(app.name).find("dev") != std::string::npos) {
      out.push_back(std::move(app));
    }
  }
  return out;
}

Result<std::optional<BuildVersion>> Client::GetLatestBuildVersion(const Context& ctx,
                                                                  std::string_view app_id) const {
  std::vector<BuildVersion> versions = TAMSO_TRY(ListBuildVersions(ctx, app_id));
  if (versions.empty()) return std::optional<BuildVersion>();
  return std::optional<BuildVersion>(std::move(versions.front()));
}

Result<BuildVersionDetail> Client::GetBuildVersionDownloadURL(
    const Context& ctx, std::string_view build_version_id) const {
  BuildVersionDetail detail = TAMSO_TRY(Call<BuildVersionDetail>(
      *this, ctx, Get("/api/v1/apps/builds/%s?include_download_url=true", build_version_id)));
  if (detail.download_url.empty()) {
    return Error(fmt::format("build version {} has no downloadable artifact", build_version_id));
  }
  return detail;
}

Result<DeleteBuildVersionResponse> Client::DeleteBuildVersion(
    const Context& ctx, std::string_view build_version_id) const {
  return Call<DeleteBuildVersionResponse>(*this, ctx,
                                          Delete("/api/v1/apps/builds/%s", build_version_id));
}

}  // namespace tamso::api
