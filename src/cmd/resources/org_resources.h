// The reference rules and file checks of the organisation's apps and files,
// shared by their command families and by the build and StoreKit commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/org_file_rules.h"
#include "base/error.h"
#include "platform/fs/fs.h"

namespace tamso::cli {
class Command;
}
namespace tamso::api {
class AppsService;
class LibraryService;
struct App;
}  // namespace tamso::api

namespace tamso::cmd {

struct resolvedApp {
  std::string id;
  std::string name;
};
// A canonical UUID the service knows, else the one app of exactly that name
// among the first 20 search results.
base::Result<resolvedApp> resolveAppNameOrID(const cli::Command& cmd, const api::AppsService& apps,
                                             std::string_view reference);
// The one app named exactly `name`; several fail with their IDs.
base::Result<api::App> selectExactNameApp(const std::vector<api::App>& apps, std::string_view name);

struct resolvedFile {
  std::string id;
  std::string filename;
  int64_t size = 0;  // 0 when resolved by UUID
};
// A UUID through its download target, else the one file of that name
// (ignoring case) among the first 1000.
base::Result<resolvedFile> resolveFileNameOrID(const cli::Command& cmd,
                                               const api::LibraryService& client,
                                               std::string_view reference);

// The organisation-file rules of the service.
using api::formatOrgFileSize;
using api::orgFileExtension;
using api::validateFileForUpload;

// The TYPE column: the extension upper-cased, "FILE" without one.
std::string fileTypeLabel(std::string_view filename);

// The flags of a library delete command: --force (-f) skips the confirmation.
struct libraryDeleteOptions {
  bool force = false;
};
void addLibraryDeleteFlags(cli::Command& cmd, libraryDeleteOptions& opts);

// The largest script or block file the commands read.
inline constexpr size_t kMaxUserFileBytes = 16 << 20;

// The whole of a file the user named (links followed): a regular file of at
// most kMaxUserFileBytes; failures say their cause (platform::fs's
// ReadRegularFile).
base::Result<std::string> readUserFile(const std::string& path);

}  // namespace tamso::cmd
