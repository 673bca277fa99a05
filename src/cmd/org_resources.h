// Apps and organisation files named on the command line: name-or-id
// resolution, the upload checks of the file library and its size format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace tamso::api {
class Client;
}

namespace tamso::cmd {

struct resolvedResource {
  std::string id;
  std::string name;
  int64_t size = 0;
};

// A canonical UUID the service knows, else the one app of exactly that name
// among the first 20 search results.
base::Result<resolvedResource> resolveAppNameOrID(const base::Context& ctx,
                                                  const api::Client& client,
                                                  std::string_view reference);
// A UUID whose download address can be fetched, else the one file among the
// first 1000 whose name equals the reference ignoring case.
base::Result<resolvedResource> resolveFileNameOrID(const base::Context& ctx,
                                                   const api::Client& client,
                                                   std::string_view reference);

struct uploadFileInfo {
  std::string path;
  int64_t size = 0;
};
// The path names a regular file of an allowed extension within its class's
// size limit.
base::Result<uploadFileInfo> validateFileForUpload(const std::string& path);

// "%d B", else "%.1f KB", "%.1f MB", "%.1f GB" in binary multiples.
std::string formatOrgFileSize(int64_t bytes);

}  // namespace tamso::cmd
