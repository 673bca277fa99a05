// The apps family: apps, their builds and their download addresses, the
// upload of a build and a new app.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/apps.h"
#include "api/records.h"
#include "api/upload_build.h"
#include "base/time.h"
#include "support/unfaked_services.h"
#include "tui/fakes/call_log.h"

namespace tamso::tui::testing_support {

class FakeApps : public tamso::testing::UnfakedApps, public virtual CallLog {
 public:
  std::vector<api::App> apps;
  std::optional<base::Error> fail_apps;
  // Build versions by app id; an app id left out fails, and so does every
  // app while fail_builds is set.
  std::map<std::string, std::vector<api::BuildVersion>> builds;
  std::optional<base::Error> fail_builds;
  // Build versions by id, as their download addresses answer.
  std::map<std::string, api::BuildVersionDetail> build_details;
  // Fails the deletes of apps and builds.
  std::optional<base::Error> fail_app_delete;
  // The upload-build wizard's upload; a set error fails it.
  api::UploadBuildResponse upload_response{.VersionID = "ver-1", .Version = "1.0.0"};
  std::optional<base::Error> fail_upload;
  // The create-app wizard's request: the answer, or a set failure; with
  // create_app_waits the call waits for its context to end. The time left
  // on the call's context is kept.
  api::CreateAppResponse created_app{.id = "app-new", .name = "", .platform = ""};
  std::optional<base::Error> fail_create_app;
  bool create_app_waits = false;
  mutable std::optional<base::Duration> create_app_remaining;

  base::Result<api::CLIPaginatedAppsResponse> ListApps(const base::Context&,
                                                       std::string_view platform, int page,
                                                       int page_size) const override {
    Record("ListApps " + std::string(platform) + " " + std::to_string(page) + " " +
           std::to_string(page_size));
    if (fail_apps) return *fail_apps;
    api::CLIPaginatedAppsResponse out;
    out.items = apps;
    return out;
  }
  base::Result<api::App> GetApp(const base::Context&, std::string_view id) const override {
    Record("GetApp " + std::string(id));
    if (fail_apps) return *fail_apps;
    for (const api::App& app : apps) {
      if (app.id == id) return app;
    }
    return base::Error("app not found");
  }
  // The first of the app's builds.
  base::Result<std::optional<api::BuildVersion>> GetLatestBuildVersion(
      const base::Context&, std::string_view app_id) const override {
    Record("GetLatestBuildVersion " + std::string(app_id));
    if (fail_builds) return *fail_builds;
    auto it = builds.find(std::string(app_id));
    if (it == builds.end() || it->second.empty()) return std::optional<api::BuildVersion>();
    return std::optional<api::BuildVersion>(it->second.front());
  }
  base::Result<api::BuildVersionDetail> GetBuildVersionDownloadURL(
      const base::Context&, std::string_view id) const override {
    Record("GetBuildVersionDownloadURL " + std::string(id));
    auto it = build_details.find(std::string(id));
    if (it == build_details.end()) return base::Error("no such build version");
    return it->second;
  }
  base::Result<std::vector<api::BuildVersion>> ListBuildVersions(
      const base::Context&, std::string_view app_id) const override {
    Record("ListBuildVersions " + std::string(app_id));
    if (fail_builds) return *fail_builds;
    auto it = builds.find(std::string(app_id));
    if (it == builds.end()) return base::Error("no such app");
    return it->second;
  }
  base::Result<api::CLIDeleteAppResponse> DeleteApp(const base::Context&,
                                                    std::string_view id) const override {
    Record("DeleteApp " + std::string(id));
    if (fail_app_delete) return *fail_app_delete;
    return api::CLIDeleteAppResponse{};
  }
  base::Result<api::DeleteBuildVersionResponse> DeleteBuildVersion(
      const base::Context&, std::string_view id) const override {
    Record("DeleteBuildVersion " + std::string(id));
    if (fail_app_delete) return *fail_app_delete;
    return api::DeleteBuildVersionResponse{};
  }
  base::Result<api::UploadBuildResponse> UploadBuild(
      const base::Context&, const api::UploadBuildRequest& req) const override {
    Record("UploadBuild " + req.AppID + " " + req.Version + " " + req.FilePath +
           (req.SetAsCurrent ? " current" : "") + (req.Metadata.empty() ? "" : " metadata"));
    if (fail_upload) return *fail_upload;
    return upload_response;
  }
  base::Result<api::CreateAppResponse> CreateApp(const base::Context& ctx,
                                                 const api::CreateAppRequest& req) const override {
    Record("CreateApp name=" + req.name + " platform=" + req.platform +
           " description=" + req.description);
    {
      std::lock_guard lock(mu_);
      create_app_remaining = ctx.Remaining();
    }
    if (create_app_waits) {
      (void)base::Sleep(ctx, std::chrono::seconds(60));
      if (auto err = ctx.Err()) return *err;
    }
    if (fail_create_app) return *fail_create_app;
    api::CreateAppResponse out = created_app;
    if (out.name.empty()) out.name = req.name;
    if (out.platform.empty()) out.platform = req.platform;
    return out;
  }
};

}  // namespace tamso::tui::testing_support
