// Transfers to and from presigned storage addresses (no service headers,
// no key).
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class TransfersService {
 public:
  virtual ~TransfersService() = default;

  // Whole-file PUT with one Content-Type header, retried.
  virtual base::Status UploadFileToPresignedURL(const base::Context& ctx,
                                                std::string_view upload_url,
                                                std::string_view content_type,
                                                const std::string& path, int64_t size) const = 0;

  // Whole-file PUT with the headers the signature demands ("Content-Length",
  // in any case, must equal size and is not copied).
  virtual base::Status UploadFileToPresignedURLWithHeaders(
      const base::Context& ctx, std::string_view upload_url,
      const std::map<std::string, std::string>& headers, const std::string& path,
      int64_t size) const = 0;

  // Presigned form POST: the fields, then the file as part "file".
  virtual base::Status UploadFileToPresignedPost(const base::Context& ctx,
                                                 std::string_view post_url,
                                                 const std::map<std::string, std::string>& fields,
                                                 const std::string& path) const = 0;

  // Downloads url into dest (which keeps its old content on failure).
  virtual base::Status DownloadFileFromURL(const base::Context& ctx, std::string_view url,
                                           const std::string& dest) const = 0;
  // The same into a dest where there is no file: one that is there, or
  // appears meanwhile, is kept and the download fails (the cause is the
  // file system's "file exists").
  virtual base::Status DownloadNewFileFromURL(const base::Context& ctx, std::string_view url,
                                              const std::string& dest) const = 0;
};

}  // namespace tamso::api
