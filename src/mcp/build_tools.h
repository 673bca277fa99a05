// The build and app tools: the organisation's apps with their versions, a
// build upload to an app, and creating (idempotently per canonical name and
// platform) and deleting apps. Failures sit in the output records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json/declare.h"

namespace tamso::api {
class AppsService;
struct Families;
struct App;
}  // namespace tamso::api

namespace tamso::mcp {

class Server;

struct ListBuildsInput {
  std::string platform;
  int64_t limit = 0;
};
TAMSO_JSON_RECORD_DECLARE(ListBuildsInput);

struct BuildInfo {
  std::string id;
  std::string name;
  std::string platform;
  std::string current_version;
  int64_t versions_count = 0;
};
TAMSO_JSON_RECORD_DECLARE(BuildInfo);

struct ListBuildsOutput {
  std::vector<BuildInfo> builds;
  int64_t total = 0;
  std::string error_message;
};
TAMSO_JSON_RECORD_DECLARE(ListBuildsOutput);

struct UploadBuildInput {
  std::string file_path;
  std::string app_id;
  std::string version;
};
TAMSO_JSON_RECORD_DECLARE(UploadBuildInput);

struct UploadBuildOutput {
  bool success = false;
  std::string version_id;
  std::string version;
  std::string package_id;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(UploadBuildOutput);

struct CreateAppInput {
  std::string name;
  std::string platform;
};
TAMSO_JSON_RECORD_DECLARE(CreateAppInput);

struct CreateAppOutput {
  bool success = false;
  std::string app_id;
  std::string app_name;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(CreateAppOutput);

struct DeleteAppInput {
  std::string app_id;
};
TAMSO_JSON_RECORD_DECLARE(DeleteAppInput);

struct DeleteAppOutput {
  bool success = false;
  std::string message;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(DeleteAppOutput);

// Trimmed, lower-cased, "_", "-" and "." as blanks, every run of other
// characters than a-z and 0-9 one blank: "My_App (iOS)!" is "my app ios".
std::string canonicalizeAppName(std::string_view name);
// A 409 from the service, or a text that holds "already exists".
bool isAppAlreadyExistsError(const base::Error& err);
// The first app of the platform whose canonical name is the wanted one,
// paging through the apps 100 at a time; none for an empty canonical name.
base::Result<std::optional<api::App>> findAppByName(const base::Context& ctx,
                                                    const api::AppsService& apps,
                                                    std::string_view platform,
                                                    std::string_view name);

ListBuildsOutput handleListBuilds(Server& server, const base::Context& ctx,
                                  const ListBuildsInput& in);
UploadBuildOutput handleUploadBuild(Server& server, const base::Context& ctx,
                                    const UploadBuildInput& in);
CreateAppOutput handleCreateApp(Server& server, const api::Families& families,
                                const base::Context& ctx, const CreateAppInput& in);
DeleteAppOutput handleDeleteApp(Server& server, const base::Context& ctx, const DeleteAppInput& in);

}  // namespace tamso::mcp
