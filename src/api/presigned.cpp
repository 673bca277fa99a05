// Transfers to and from object storage at presigned addresses, and the
// organisation-file flows built on them. Storage requests carry none of the
// service's headers and no key.
#include <fcntl.h>
#include <fmt/format.h>
#include <strings.h>

#include <charconv>

#include "api/client.h"
#include "api/client_json.h"
#include "api/records.h"
#include "api/storage.h"
#include "base/text.h"
#include "platform/fs/fs.h"

namespace tamso::api {

namespace fs = platform::fs;
namespace http = platform::http;
using base::Context;
using base::Error;

namespace {

// Stops reading an answer body once enough of it was kept.
const Error& EnoughPresignedRead() {
  // One instance for the whole process, so callers can tell a deliberate stop from a real failure
  // by comparing with base::Is.
  static const Error* err = new Error("enough of the answer was read");
  return *err;
}

// An answer whose body is kept up to a limit.
struct BoundedAnswer {
  // Separates a failure before any status was known from one while the body was being read.
  bool got_head = false;
  int status = 0;
  // Filled only when status is 400 or more; a success leaves it empty.
  std::string body;
  // Why the body ended early; the status beside it still holds.
  std::optional<Error> read_error;
};

// Sends req and keeps at most `limit` bytes of a failed (400 or more)
// answer's body. A transport failure before the answer's head is returned.
Result<BoundedAnswer> SendBounded(const Context& ctx, const HTTPClient& client, HTTPRequest req,
                                  size_t limit) {
  BoundedAnswer answer;
  Status st = client.Stream(ctx, std::move(req),
                            {.on_response =
                                 [&](const platform::http::Response& head) {
                                   answer.got_head = true;
                                   answer.status = head.status;
                                   return base::Ok();
                                 },
                             .on_data = [&](std::string_view chunk) -> Status {
                               // A success body is dropped chunk by chunk, and Ok lets the
                               // transfer run to its end.
                               if (answer.status < 400) return base::Ok();
                               // Cannot wrap below zero, because each append is cut to the room
                               // left. With a limit of 10 and 8 bytes kept, a 5-byte chunk adds 2
                               // and the read then stops.
                               size_t room = limit - answer.body.size();
                               answer.body.append(chunk.substr(0, room));
                               if (answer.body.size() >= limit) return EnoughPresignedRead();
                               return base::Ok();
                             }});
  // Reaching the limit comes back from Stream as an error too, but it is a wanted stop and not a
  // failure.
  if (!st.ok() && !base::Is(st.error(), EnoughPresignedRead())) {
    // Without a head there is no status to judge, so the whole send fails. After it, the status
    // decides and the failure travels along in read_error.
    if (!answer.got_head) return std::move(st).error();
    answer.read_error = std::move(st).error();
  }
  return answer;
}

// Trailing slashes go first, so "out/clip.mp4/" gives "clip.mp4". The size check keeps a lone "/"
// from being emptied in the loop; its name then comes out empty.
std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "out.bin" gives ".", "/out.bin" gives "/" and "/tmp/out.bin" gives "/tmp". The download puts its
// temporary file there, beside the destination.
std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// --- Storage errors ---

std::string UploadHTTPError::Text() const {
  // With a provider code the text reads like "upload failed with status 403 (AccessDenied)";
  // without one the brackets are left out.
  if (!Code.empty()) return fmt::format("upload failed with status {} ({})", StatusCode, Code);
  return fmt::format("upload failed with status {}", StatusCode);
}

// A timeout (408), too many requests (429) and server errors may pass with time. Other statuses,
// such as 403 or 404, would most likely repeat, so they end the attempts.
bool isRetryableUploadStatus(int status) {
  return status == 408 || status == 429 || status >= 500;
}

Error formatUploadStatusError(int status, std::string_view body,
                              const std::optional<Error>& read_error) {
  // A body that broke off may be cut in the middle of its code, so no code is taken from it. The
  // status error stays as the cause, where callers can still find the UploadHTTPError.
  if (read_error) {
    Error inner = Error::Of(UploadHTTPError{status, ""});
    return Error::WithCause(inner.text() + " (response could not be read)", inner);
  }
  return Error::Of(UploadHTTPError{status, safeUploadProviderCode(body)});
}

// Chosen by the lower-cased last extension alone, never by content: "IMG.PNG" gives image/png and
// "a.tar.gz" gives application/gzip. Both separators count, so the dot in "v1.2/readme" is not
// taken for an extension.
std::string mediaTypeForPath(std::string_view path) {
  size_t sep = path.find_last_of("/\\");
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext = base::text::ToLower(name.substr(dot));
  // A fixed table gives the same type on every machine, whatever the system's own type list says.
  // Keys must be lower case with their dot, since ext is compared in that form.
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".aab", "application/octet-stream"},
      {".apk", "application/vnd.android.package-archive"},
      {".avif", "image/avif"},
      {".bmp", "image/bmp"},
      {".css", "text/css; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".gif", "image/gif"},
      {".gz", "application/gzip"},
      {".heic", "image/heic"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".m4a", "audio/mp4"},
      {".md", "text/markdown; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".mov", "video/quicktime"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".tar", "application/x-tar"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".wav", "audio/wav"},
      {".webm", "video/webm"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
      {".yaml", "application/yaml"},
      {".yml", "application/yaml"},
      {".zip", "application/zip"},
  };
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return std::string(type);
  }
  return "application/octet-stream";
}

// --- Attempts ---

Status Client::retryUploadAttempts(const Context& ctx, std::string_view operation,
                                   const UploadAttempt& attempt) const {
  // maxRetries counts the tries after the first, so 3 gives 4 attempts. The floor of 1 covers zero
  // and negative settings and also guarantees that last is set when the loop runs out.
  const int attempts = std::max(1, maxRetries() + 1);
  std::optional<Error> last;
  for (int n = 0; n < attempts; ++n) {
    // A cancelled or expired context is returned as it is, not wrapped as a failed upload, and no
    // further attempt starts.
    if (auto err = ctx.Err()) return *err;
    if (n > 0) {
      debugLogf("retrying {} (attempt {}/{}): {}", operation, n + 1, attempts,
                last ? last->text() : "");
      // The first attempt goes out at once; waits come only between attempts. If the wait ended
      // because the context did, the context's own error is the one returned.
      if (Status waited = waitBackoff(ctx, n); !waited.ok()) {
        if (auto err = ctx.Err()) return *err;
        return waited;
      }
    }
    // done means final, whether success or failure; only an attempt that is not done leads to
    // another round.
    AttemptResult r = attempt(n);
    if (r.done) return r.status;
    // An attempt may say "not done" with an Ok status, which holds no error to read, so a plain
    // one stands in.
    last = r.status.ok() ? Error("attempt failed") : r.status.error();
  }
  // The last failure is both quoted and kept as the cause, so its type can still be looked up in
  // the chain.
  return Error::WithCause(
      fmt::format("{} failed after {} attempts: {}", operation, attempts, last->text()), *last);
}

Status Client::uploadFileWithHeadersAndRetry(const Context& ctx, std::string_view upload_url,
                                             const std::map<std::string, std::string>& headers,
                                             const std::string& path, int64_t size) const {
  // The file is opened and the request built anew for each attempt, because sending moves the
  // request away. An error in either ends the attempts, as a retry would meet the same one.
  return retryUploadAttempts(ctx, "upload", [&](int) -> AttemptResult {
    auto file = fs::Open(path, O_RDONLY);
    if (!file.ok()) return {true, Error::Wrap("failed to open file", file.error())};
    // The body is read from the open descriptor, so file has to live until SendBounded returns.
    // The range is the size given by the caller, not the file's size at this moment.
    HTTPRequest req{.method = "PUT",
                    .url = std::string(upload_url),
                    .body = http::Body::FileRange(file->get(), 0, size)};
    // Checked once before the headers are added, so a bad address is reported ahead of any
    // complaint about the signed Content-Length.
    if (Status valid = http::Validate(req); !valid.ok()) {
      return {true, Error::Wrap("failed to create upload request", valid.error())};
    }
    for (const auto& [name, value] : headers) {
      // A signed length is compared and not copied. For a size of 1024 only text that parses fully
      // to 1024 passes; "1024x", "1024 " and an empty value are refused before anything is sent.
      if (strcasecmp(name.c_str(), "Content-Length") == 0) {
        int64_t declared = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), declared);
        if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
            declared != size) {
          return {true, Error("signed upload Content-Length does not match the file size")};
        }
        continue;
      }
      req.headers.Set(name, value);
    }
    // Checked again because the headers come from the caller and were not part of the first check.
    if (Status valid = http::Validate(req); !valid.ok()) {
      return {true, Error::Wrap("failed to create upload request", valid.error())};
    }
    auto answer = SendBounded(ctx, uploadClient(), std::move(req), maxUploadErrorBodyBytes);
    // No status arrived, so the failure may be a passing one and the attempt can be repeated.
    if (!answer.ok()) return {false, Error::Wrap("upload failed", answer.error())};
    if (answer->status < 400) return {true, base::Ok()};
    Error err = formatUploadStatusError(answer->status, answer->body, answer->read_error);
    // Final for a status such as 403, open to another attempt for one such as 503.
    return {!isRetryableUploadStatus(answer->status), err};
  });
}

// The common case of a single header, Content-Type, put through the same attempts.
Status Client::uploadFileWithRetry(const Context& ctx, std::string_view upload_url,
                                   std::string_view content_type, const std::string& path,
                                   int64_t size) const {
  return uploadFileWithHeadersAndRetry(ctx, upload_url,
                                       {{"Content-Type", std::string(content_type)}}, path, size);
}

Status Client::UploadFileToPresignedURL(const Context& ctx, std::string_view upload_url,
                                        std::string_view content_type, const std::string& path,
                                        int64_t size) const {
  return uploadFileWithRetry(ctx, upload_url, content_type, path, size);
}

Status Client::UploadFileToPresignedURLWithHeaders(
    const Context& ctx, std::string_view upload_url,
    const std::map<std::string, std::string>& headers, const std::string& path,
    int64_t size) const {
  return uploadFileWithHeadersAndRetry(ctx, upload_url, headers, path, size);
}

// --- Form POST ---

namespace {

Status doPresignedPostUpload(const Context& ctx, const HTTPClient& client,
                             std::string_view post_url,
                             const std::map<std::string, std::string>& fields,
                             const std::string& path) {
  auto file = fs::Open(path, O_RDONLY);
  if (!file.ok()) return Error::Wrap("open file", file.error());
  HTTPRequest req{.method = "POST", .url = std::string(post_url)};
  // The form fields go in before the file part, since S3 ignores form fields that follow the file.
  for (const auto& [name, value] : fields)
    req.form.push_back({.name = name, .data = value});
  // The form part holds its data as a string, so the whole file is read into memory, unlike the
  // PUT, which sends a range of the open file.
  auto data = fs::ReadAll(file->get(), SIZE_MAX, path);
  if (!data.ok()) return Error::Wrap("copy file data", data.error());
  req.form.push_back({.name = "file",
                      .data = std::move(data).value(),
                      .filename = BaseName(path),
                      .content_type = "application/octet-stream"});
  if (Status valid = http::Validate(req); !valid.ok())
    return Error::Wrap("create request", valid.error());
  auto resp = client.Do(ctx, std::move(req));
  if (!resp.ok()) return Error::Wrap("POST upload", resp.error());
  // Any 2xx counts, as S3 may answer a form POST with 200, 201 or 204.
  if (resp->status >= 200 && resp->status <= 299) return base::Ok();
  return Error(fmt::format("S3 POST returned {}: {}", resp->status, resp->body));
}

}  // namespace

Status Client::UploadFileToPresignedPost(const Context& ctx, std::string_view post_url,
                                         const std::map<std::string, std::string>& fields,
                                         const std::string& path) const {
  // Same count as in retryUploadAttempts: at least one attempt, so last is set before it is read
  // below.
  const int attempts = std::max(1, maxRetries() + 1);
  std::optional<Error> last;
  for (int n = 0; n < attempts; ++n) {
    if (auto err = ctx.Err()) return *err;
    if (n > 0) {
      if (Status waited = waitBackoff(ctx, n); !waited.ok()) {
        if (auto err = ctx.Err()) return *err;
        return waited;
      }
    }
    // No failure is final here: whatever the reason, the next attempt follows until the count runs
    // out, the context ends or the wait fails.
    Status st = doPresignedPostUpload(ctx, uploadClient(), post_url, fields, path);
    if (st.ok()) return st;
    last = std::move(st).error();
  }
  return Error::WithCause(
      fmt::format("upload failed after {} attempts: {}", attempts, last->text()), *last);
}

// --- Download ---

Status Client::DownloadFileFromURL(const Context& ctx, std::string_view url,
                                   const std::string& dest) const {
  return download(ctx, url, dest, /*may_replace=*/true);
}

Status Client::DownloadNewFileFromURL(const Context& ctx, std::string_view url,
                                      const std::string& dest) const {
  return download(ctx, url, dest, /*may_replace=*/false);
}

// The data goes to a temporary file that takes dest's name only once it is complete and closed, so
// a transfer that breaks off leaves dest as it was.
Status Client::download(const Context& ctx, std::string_view url, const std::string& dest,
                        bool may_replace) const {
  HTTPRequest req{.method = "GET", .url = std::string(url)};
  if (Status valid = http::Validate(req); !valid.ok()) {
    return Error::Wrap("failed to create download request", valid.error());
  }
  bool got_head = false;
  int status = 0;
  std::string error_body;
  // Stays empty until a head with a status below 400 arrives, so a refused download creates no
  // file.
  std::optional<fs::TempFile> temp;
  std::optional<Error> local_failure;  // ours, not the transfer's
  Status st = uploadClient().Stream(
      ctx, std::move(req),
      {.on_response = [&](const platform::http::Response& head) -> Status {
         got_head = true;
         status = head.status;
         if (status >= 400) return base::Ok();
         // Made in dest's own directory because a rename or hard link cannot cross file systems.
         // Mode 0600 lets only the owner read and write it.
         auto created = fs::TempFile::CreateSweeping(DirName(dest), ".tamso-download-*", 0600);
         if (!created.ok()) {
           local_failure = Error::Wrap("failed to create temp file", created.error());
           return *local_failure;
         }
         temp.emplace(std::move(created).value());
         return base::Ok();
       },
       .on_data = [&](std::string_view chunk) -> Status {
         if (status >= 400) {
           // Only the start of an error answer is kept, enough to look for the provider's code,
           // and never more than the limit.
           size_t room = maxUploadErrorBodyBytes - error_body.size();
           error_body.append(chunk.substr(0, room));
           if (error_body.size() >= maxUploadErrorBodyBytes) return EnoughPresignedRead();
           return base::Ok();
         }
         if (Status w = temp->Write(chunk); !w.ok()) {
           local_failure = Error::Wrap("failed to write file", w.error());
           return *local_failure;
         }
         return base::Ok();
       }});
  // Comes before the look at st: a callback's error also makes Stream fail, and a full disk would
  // otherwise be reported as a network fault.
  if (local_failure) return *local_failure;
  std::optional<Error> transfer_error;
  if (!st.ok() && !base::Is(st.error(), EnoughPresignedRead()))
    transfer_error = std::move(st).error();
  // Needs Stream to fail whenever it delivers no head, since transfer_error is read here.
  if (!got_head) return Error::Wrap("download failed", *transfer_error);
  // The status outranks a broken read: a 404 whose body was cut is still reported as a 404, with a
  // note that the answer could not be read.
  if (status >= 400) return formatUploadStatusError(status, error_body, transfer_error);
  if (transfer_error) return Error::Wrap("failed to write file", *transfer_error);
  // Closed before the move, so an error that shows up only at close is reported while dest is
  // still untouched.
  if (Status c = temp->Close(); !c.ok()) return Error::Wrap("failed to close temp file", c.error());
  // may_replace picks the move: a rename where dest may be overwritten, a link where it has to be
  // a new name.
  if (Status r = may_replace ? temp->RenameOver(dest) : temp->LinkAs(dest); !r.ok()) {
    return Error::Wrap("failed to move file to destination", r.error());
  }
  return base::Ok();
}

// --- Organisation files ---

Result<CLIOrgFileUploadRequest> Client::orgFileRequest(const std::string& path,
                                                       std::string_view display_name,
                                                       std::string_view description,
                                                       int64_t& size) const {
  // One Stat supplies both the size told to the service and the size handed back for the upload,
  // so the two agree. The out parameter is set only on success.
  auto info = fs::Stat(path);
  if (!info.ok()) return Error::Wrap("failed to stat file", info.error());
  CLIOrgFileUploadRequest req;
  req.filename = BaseName(path);
  req.file_size = info->size;
  // An empty display name falls back to the file's base name.
  req.display_name = display_name.empty() ? req.filename : std::string(display_name);
  req.description = std::string(description);
  req.content_type = mediaTypeForPath(path);
  size = info->size;
  return req;
}

// Three steps in a fixed order: ask the service for an address, PUT the file there, then confirm.
// The confirmation comes last because it tells the service that the content has arrived.
Result<CLIOrgFile> Client::UploadOrgFile(const Context& ctx, const std::string& path,
                                         std::string_view display_name,
                                         std::string_view description) const {
  int64_t size = 0;
  CLIOrgFileUploadRequest req = TAMSO_TRY(orgFileRequest(path, display_name, description, size));
  CLIOrgFileUploadResponse target = TAMSO_TRY(GetOrgFileUploadURL(ctx, req));
  // Sends the content type the service returned, not the local guess, because a presigned address
  // can be signed for one exact type.
  TAMSO_TRY(uploadFileWithRetry(ctx, target.upload_url, target.content_type, path, size));
  auto confirmed = CompleteOrgFileUpload(ctx, target.file.id, CLIOrgFileCompleteUploadRequest{});
  // Worded apart from an upload failure: the bytes are already in storage and only the
  // confirmation is missing.
  if (!confirmed.ok())
    return Error::Wrap("file uploaded to storage but failed to confirm", confirmed.error());
  return confirmed;
}

// Same steps as UploadOrgFile, but for a file that already has an id, so the confirmation has to
// describe the new content in full.
Result<CLIOrgFile> Client::ReplaceOrgFileContent(const Context& ctx, std::string_view file_id,
                                                 const std::string& path,
                                                 std::string_view display_name,
                                                 std::string_view description) const {
  int64_t size = 0;
  CLIOrgFileUploadRequest req = TAMSO_TRY(orgFileRequest(path, display_name, description, size));
  CLIOrgFileUploadResponse target = TAMSO_TRY(GetOrgFileReplaceURL(ctx, file_id, req));
  TAMSO_TRY(uploadFileWithRetry(ctx, target.upload_url, target.content_type, path, size));
  CLIOrgFileCompleteUploadRequest done;
  // Names the object just uploaded, so the service can tie it to the existing file_id.
  done.s3_key = target.s3_key;
  // The display name goes out as the filename; orgFileRequest has already replaced an empty one
  // with the base name.
  done.filename = req.display_name;
  done.file_size = size;
  done.content_type = req.content_type;
  done.description = std::string(description);
  auto confirmed = CompleteOrgFileUpload(ctx, file_id, done);
  if (!confirmed.ok()) {
    return Error::Wrap("file uploaded to storage but failed to confirm replacement",
                       confirmed.error());
  }
  return confirmed;
}

}  // namespace tamso::api
