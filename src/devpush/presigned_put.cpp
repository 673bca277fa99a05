/*
 * Sends the bytes in a single HTTP PUT and turns any answer outside 2xx into an error with the
 * status and the start of the body.
 */
#include <fmt/format.h>

#include "devpush/devpush.h"
#include "platform/http/http.h"

namespace tamso::devpush {

base::Status putBytesToPresignedURL(const base::Context& ctx, std::string_view uploadURL,
                                    std::string_view contentType, const std::string& data) {
  namespace http = platform::http;
  http::Request req;
  req.method = "PUT";
  req.url = std::string(uploadURL);
  req.headers.Set("Content-Type", std::string(contentType));
  req.body = http::Body::Bytes(data);
  req.error_body_limit = 4096;
  req.accept_gzip = false;
  // Checking first keeps a malformed request, "failed to create upload request", apart from a
  // failed transfer, "upload failed".
  if (base::Status valid = http::Validate(req); !valid.ok()) {
    return base::Error::Wrap("failed to create upload request", valid.error());
  }
  http::Client client(http::ClientOptions{.timeout = std::chrono::seconds(60)});
  auto resp = client.Do(ctx, std::move(req));
  if (!resp.ok()) return base::Error::Wrap("upload failed", resp.error());
  // 299 passes and 300 does not, so a redirect that arrives here is a failure.
  if (resp->status < 200 || resp->status >= 300) {
    std::string body = resp->body.substr(0, 4096);
    return base::Error(fmt::format("upload returned status {}: {}", resp->status, body));
  }
  return base::Ok();
}

}  // namespace tamso::devpush
