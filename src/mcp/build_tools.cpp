#include "mcp/build_tools.h"

#include <chrono>
#include <utility>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/errors.h"
#include "api/families.h"
#include "api/listing_walks.h"
#include "api/org_file_rules.h"
#include "api/upload_build.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "mcp/catalogue.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"
#include "platform/fs/fs.h"
#include "ui/output.h"

namespace tamso::mcp {

TAMSO_JSON_RECORD_FIELDS(ListBuildsInput) {
  field("platform", &Self::platform, kOmitEmpty, "Filter by platform (ios or android)");
  field("limit", &Self::limit, kOmitEmpty, "Maximum number of builds to return (default 20)");
}

TAMSO_JSON_RECORD_FIELDS(BuildInfo) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("platform", &Self::platform);
  field("current_version", &Self::current_version, kOmitEmpty);
  field("versions_count", &Self::versions_count);
}

TAMSO_JSON_RECORD_FIELDS(ListBuildsOutput) {
  field("builds", &Self::builds);
  field("total", &Self::total);
  field("error_message", &Self::error_message, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(UploadBuildInput) {
  field("file_path", &Self::file_path, "Absolute path to the build file (.apk, .ipa, or .zip)");
  field("app_id", &Self::app_id, "App ID to upload the build to");
  field("version", &Self::version, kOmitEmpty,
        "Version string (auto-generated from timestamp if not provided)");
}

TAMSO_JSON_RECORD_FIELDS(UploadBuildOutput) {
  field("success", &Self::success);
  field("version_id", &Self::version_id, kOmitEmpty);
  field("version", &Self::version, kOmitEmpty);
  field("package_id", &Self::package_id, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CreateAppInput) {
  field("name", &Self::name, "App name");
  field("platform", &Self::platform, "Target platform (ios or android)");
}

TAMSO_JSON_RECORD_FIELDS(CreateAppOutput) {
  field("success", &Self::success);
  field("app_id", &Self::app_id, kOmitEmpty);
  field("app_name", &Self::app_name, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeleteAppInput) {
  field("app_id", &Self::app_id, "The UUID of the app to delete");
}

TAMSO_JSON_RECORD_FIELDS(DeleteAppOutput) {
  field("success", &Self::success);
  field("message", &Self::message, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

std::string canonicalizeAppName(std::string_view name) {
  std::string lowered = base::text::ToLower(base::text::TrimSpace(name));
  std::string out;
  for (char c : lowered) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep) {
      out.push_back(c);
    } else if (!out.empty() && out.back() != ' ') {
      out.push_back(' ');
    }
  }
  return base::text::Trimmed(out);
}

bool isAppAlreadyExistsError(const base::Error& err) {
  if (const api::APIError* api_err = base::As<api::APIError>(err)) {
    if (api_err->StatusCode == 409) return true;
  }
  return base::text::ToLower(err.text()).find("already exists") != std::string::npos;
}

base::Result<std::optional<api::App>> findAppByName(const base::Context& ctx,
                                                    const api::AppsService& apps,
                                                    std::string_view platform,
                                                    std::string_view name) {
  const std::string wanted = canonicalizeAppName(name);
  if (wanted.empty()) return std::optional<api::App>();
  auto listed = TAMSO_TRY(api::Whole(api::WalkApps(apps, ctx, platform, 100)));
  for (api::App& app : listed) {
    if (canonicalizeAppName(app.name) == wanted) return std::optional<api::App>(std::move(app));
  }
  return std::optional<api::App>();
}

ListBuildsOutput handleListBuilds(Server& server, const base::Context& ctx,
                                  const ListBuildsInput& in) {
  ListBuildsOutput out;
  const int page_size = in.limit == 0 ? 20 : static_cast<int>(in.limit);
  auto apps = server.services().apps.ListApps(ctx, in.platform, 1, page_size);
  if (!apps.ok()) {
    out.error_message = "failed to list builds: " + apps.error().text();
    return out;
  }
  for (const api::App& app : apps->items) {
    out.builds.push_back({.id = app.id,
                          .name = app.name,
                          .platform = app.platform,
                          .current_version = app.current_version,
                          .versions_count = app.versions_count});
  }
  out.total = apps->total;
  return out;
}

UploadBuildOutput handleUploadBuild(Server& server, const base::Context& ctx,
                                    const UploadBuildInput& in) {
  UploadBuildOutput out;
  if (in.file_path.empty()) {
    out.error = "file_path is required";
    return out;
  }
  if (in.app_id.empty()) {
    out.error = "app_id is required";
    return out;
  }
  auto info = platform::fs::Stat(in.file_path);
  if (!info.ok()) {
    out.error = "file not found: " + info.error().text();
    return out;
  }
  if (info->IsDir()) {
    out.error = "file_path must be a file, not a directory";
    return out;
  }
  const std::string ext = base::text::ToLower(api::orgFileExtension(in.file_path));
  if (ext != ".apk" && ext != ".ipa" && ext != ".zip" && ext != ".app") {
    out.error = "invalid file type '" + ext + "': must be .apk, .ipa, .zip, or .app";
    return out;
  }
  std::string version = in.version;
  if (version.empty()) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    version =
        "mcp-" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  }
  api::UploadBuildRequest req;
  req.AppID = in.app_id;
  req.Version = version;
  req.FilePath = in.file_path;
  req.Warn = &ui::PrintPlainError;
  auto uploaded = server.services().apps.UploadBuild(ctx, req);
  if (!uploaded.ok()) {
    out.error = "upload failed: " + uploaded.error().text();
    return out;
  }
  out.success = true;
  out.version_id = uploaded->VersionID;
  out.version = uploaded->Version;
  out.package_id = uploaded->PackageID;
  return out;
}

CreateAppOutput handleCreateApp(Server& server, const api::Families& families,
                                const base::Context& ctx, const CreateAppInput& in) {
  CreateAppOutput out;
  const std::string name(base::text::TrimSpace(in.name));
  if (name.empty()) {
    out.error = "name is required";
    return out;
  }
  const std::string platform = base::text::ToLower(in.platform);
  if (platform != "ios" && platform != "android") {
    out.error = "platform must be 'ios' or 'android'";
    return out;
  }
  api::CreateAppRequest req;
  req.name = name;
  req.platform = platform;
  auto created = families.apps.CreateApp(ctx, req);
  if (created.ok()) {
    out.success = true;
    out.app_id = created->id;
    out.app_name = created->name;
    return out;
  }
  if (isAppAlreadyExistsError(created.error())) {
    auto existing = findAppByName(ctx, families.apps, platform, name);
    if (!existing.ok()) {
      out.error = "app already exists but lookup failed: " + existing.error().text();
      return out;
    }
    if (*existing && !(*existing)->id.empty()) {
      out.success = true;
      out.app_id = (*existing)->id;
      out.app_name = (*existing)->name;
      return out;
    }
  }
  out.error = "failed to create app: " + created.error().text();
  return out;
}

DeleteAppOutput handleDeleteApp(Server& server, const base::Context& ctx,
                                const DeleteAppInput& in) {
  DeleteAppOutput out;
  if (in.app_id.empty()) {
    out.error = "app_id is required";
    return out;
  }
  auto deleted = server.services().apps.DeleteApp(ctx, in.app_id);
  if (!deleted.ok()) {
    out.error = "failed to delete app: " + deleted.error().text();
    return out;
  }
  out.success = true;
  out.message = deleted->message;
  return out;
}

std::span<const ToolBinding> buildToolBindings() {
  static constexpr ToolBinding kBindings[] = {
      {"list_builds", protocol::BindRecordTool<&handleListBuilds>},
      {"upload_build", protocol::BindRecordTool<&handleUploadBuild>},
      {"create_app", protocol::BindRecordTool<&handleCreateApp>},
      {"delete_app", protocol::BindRecordTool<&handleDeleteApp>},
  };
  return kBindings;
}

}  // namespace tamso::mcp
