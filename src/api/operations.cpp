// The service operations the client itself needs: identity and organisation-file
// addresses.
#include "api/endpoint.h"
#include "api/records.h"

namespace tamso::api {

using base::Context;

Result<ValidateAPIKeyResponse> Client::ValidateAPIKey(const Context& ctx) const {
  return Call<ValidateAPIKeyResponse>(*this, ctx, Get("/api/v1/entity/users/get_user_uuid"));
}

Result<CLIOrgFileUploadResponse> Client::GetOrgFileUploadURL(
    const Context& ctx, const CLIOrgFileUploadRequest& req) const {
  return Call<CLIOrgFileUploadResponse>(*this, ctx, Post("/api/v1/files/upload-url"), req);
}

Result<CLIOrgFileUploadResponse> Client::GetOrgFileReplaceURL(
    const Context& ctx, std::string_view file_id, const CLIOrgFileUploadRequest& req) const {
  return Call<CLIOrgFileUploadResponse>(*this, ctx, Put("/api/v1/files/%s/replace-url", file_id),
                                        req);
}

Result<CLIOrgFile> Client::CompleteOrgFileUpload(const Context& ctx, std::string_view file_id,
                                                 const CLIOrgFileCompleteUploadRequest& req) const {
  return Call<CLIOrgFile>(*this, ctx, Post("/api/v1/files/%s/complete-upload", file_id), req);
}

}  // namespace tamso::api
