/*
 * Each local file passes through inspect, declare, upload and complete, one file at a time and in
 * path order. The extension decides the content type, which in turn decides the tier and size
 * limit checked before the service is contacted. uploadAnnotationAttachments drives the sequence
 * and stops at the first failure, so later files are not touched. Its result collects ids for
 * files that are ready or completed, and texts for every id issued.
 */
#include "annotations/attachments.h"

#include <fmt/format.h>

#include <map>

#include "analytics/errors.h"
#include "analytics/recorder.h"
#include "annotations/inputs.h"
#include "api/annotations_service.h"
#include "api/storage.h"
#include "api/tovra_annotations.h"
#include "api/transfers_service.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "platform/fs/fs.h"

namespace tamso::annotations {

namespace {

constexpr int64_t kMiB = 1024 * 1024;

// Only "/" separates components; a path without one is its own file name.
std::string annotationAttachmentFileName(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::string annotationAttachmentContentType(std::string_view path) {
  const size_t dot = path.rfind('.');
  // A separator after the last dot means the dot belongs to a directory: "shots.v2/readme" has no
  // extension.
  if (dot == std::string_view::npos || path.find_first_of("/\\", dot) != std::string_view::npos) {
    return "application/octet-stream";
  }
  std::string type = api::mediaTypeForPath(base::text::ToLower(path.substr(dot)));
  // Parameters are dropped, so "text/plain; charset=utf-8" becomes "text/plain". The tier lookup
  // compares whole strings and would miss a type that still carried them.
  if (const size_t semi = type.find(';'); semi != std::string::npos) {
    type = base::text::Trimmed(std::string_view(type).substr(0, semi));
  }
  return type.empty() ? "application/octet-stream" : type;
}

// Matching is exact and expects a lower-case type without parameters. An image type outside the
// four listed, such as "image/svg+xml", is a "download" with the 25 MiB limit.
annotationAttachmentKind annotationAttachmentKindOf(std::string_view content_type) {
  for (std::string_view image : {"image/gif", "image/png", "image/jpeg", "image/webp"}) {
    if (content_type == image) return {"image", 10 * kMiB};
  }
  if (content_type == "video/mp4" || content_type == "video/webm") return {"video", 64 * kMiB};
  if (content_type == "application/pdf") return {"pdf", 25 * kMiB};
  return {"download", 25 * kMiB};
}

// Upper bounds are inclusive: exactly 25 MiB falls in the first bucket, one byte more in the
// second.
std::string annotationAttachmentSizeBucket(int64_t size) {
  if (size <= 25 * kMiB) return "up_to_25_mib";
  if (size <= 64 * kMiB) return "up_to_64_mib";
  if (size <= 128 * kMiB) return "up_to_128_mib";
  if (size <= 256 * kMiB) return "up_to_256_mib";
  return "over_256_mib";
}

// The same request id and position give the same upload id each time. The position keeps two
// entries with the same path apart, and it also means that reordering the paths changes which file
// an id stands for.
base::Result<base::UUID> annotationClientUploadID(std::string_view client_request_id,
                                                  int position) {
  std::optional<base::UUID> ns = base::UUID::Parse(client_request_id);
  if (!ns) return annotationUUIDError(client_request_id);
  return base::UUID::NewSHA1(*ns, fmt::format("attachment:{}", position));
}

base::Duration annotationUploadTimeout(int64_t size) {
  // The division drops a partial MiB: 10.9 MiB gives 30 + 5 * 10 = 80 seconds. The cap takes
  // effect from 54 MiB, where 30 + 270 reaches 300.
  const int64_t seconds = std::min<int64_t>(30 + 5 * (size / kMiB), 300);
  return std::chrono::seconds(seconds);
}

// Records the tier and a coarse size bucket, not the file's path or exact size.
void recordAnnotationAttachmentSizeRejection(const base::Context& ctx,
                                             std::string_view content_type, int64_t size) {
  analytics::CommandCompletion completion;
  completion.Domain = "tovra_annotation_attachment";
  completion.DomainStatus = "size_limit_rejected";
  completion.Properties["attachment_tier"] = annotationAttachmentKindOf(content_type).tier;
  completion.Properties["attachment_declared_size_bucket"] = annotationAttachmentSizeBucket(size);
  analytics::SetCommandCompletion(ctx, completion);
}

uploadedAnnotationAttachments uploadAnnotationAttachments(
    const base::Context& ctx, const api::AnnotationsService& annotations,
    const api::TransfersService& transfers, std::string_view app_id,
    std::string_view client_request_id, const std::vector<std::string>& paths) {
  uploadedAnnotationAttachments out;
  // Moves the result out, so each call must be returned at once. The ids are cleared to keep a
  // partial set out of a comment request, while texts survives to show what was already issued.
  auto fail = [&](base::Error err) {
    out.ids.clear();
    out.error = std::move(err);
    return std::move(out);
  };
  if (paths.size() > kMaxAnnotationAttachments) {
    return fail(base::Error("a comment supports at most four attachments"));
  }
  for (size_t position = 0; position < paths.size(); ++position) {
    const std::string& path = paths[position];
    const std::string quoted = base::Quote(path);
    base::Result<platform::fs::FileInfo> info = platform::fs::Stat(path);
    if (!info.ok()) {
      return fail(base::Error::Wrap(fmt::format("inspect attachment {}", quoted), info.error()));
    }
    if (!info->IsRegular() || info->size <= 0) {
      return fail(
          base::Error(fmt::format("attachment {} must be a non-empty regular file", quoted)));
    }
    const std::string content_type = annotationAttachmentContentType(path);
    const annotationAttachmentKind kind = annotationAttachmentKindOf(content_type);
    // The limit is inclusive, and a refusal here happens before this file is declared, so no id is
    // issued for it.
    if (info->size > kind.limit) {
      recordAnnotationAttachmentSizeRejection(ctx, content_type, info->size);
      return fail(base::Error(
          fmt::format("attachment {} exceeds the {} MiB limit", quoted, kind.limit / kMiB)));
    }
    base::Result<base::UUID> upload_id =
        annotationClientUploadID(client_request_id, static_cast<int>(position));
    if (!upload_id.ok()) return fail(upload_id.error());
    api::TovraAttachmentUploadRequest declaration;
    declaration.byte_size = info->size;
    declaration.client_upload_id = *upload_id;
    declaration.content_type = content_type;
    declaration.filename = annotationAttachmentFileName(path);

    // Runs at most twice per file. The declaration is unchanged on the second pass, so it carries
    // the same client upload id and asks for an upload address again.
    for (int attempt = 0;; ++attempt) {
      base::Result<api::TovraAttachmentUploadResponse> declared =
          annotations.DeclareTovraAnnotationAttachmentUpload(ctx, app_id, declaration);
      if (!declared.ok()) {
        return fail(
            base::Error::Wrap(fmt::format("declare attachment {}", quoted), declared.error()));
      }
      std::optional<base::UUID> id = base::UUID::Parse(declared->attachment_id);
      if (!id) {
        return fail(base::Error::Wrap("backend returned an invalid attachment id",
                                      annotationUUIDError(declared->attachment_id)));
      }
      const std::string text = id->String();
      // A retried attempt re-lists the same id only once.
      if (out.texts.size() <= position) {
        // Earlier files have each left one text, so on the first attempt the size equals position
        // and the id is appended; on the second it is position + 1 and the entry is overwritten.
        out.texts.push_back(text);
      } else {
        out.texts[position] = text;
      }
      // The service already holds this attachment, so both the upload and the completion call are
      // skipped.
      if (declared->status == api::TovraAttachmentStatus::Ready && declared->attachment) {
        out.ids.push_back(*id);
        break;
      }
      if (!declared->upload_url) {
        return fail(
            base::Error(fmt::format("backend did not return an upload URL for {}", quoted)));
      }
      std::map<std::string, std::string> headers;
      // Headers from the service are used as the complete set; the content type is filled in only
      // when it sent none.
      if (declared->upload_headers) {
        headers = *declared->upload_headers;
      } else {
        headers["Content-Type"] = content_type;
      }
      // The timeout covers this transfer alone. A retry gets a full new allowance, and the
      // completion call below runs under the caller's ctx.
      base::Status uploaded = [&] {
        auto [upload_ctx, cancel] = base::WithTimeout(ctx, annotationUploadTimeout(info->size));
        base::Status s = transfers.UploadFileToPresignedURLWithHeaders(
            upload_ctx, *declared->upload_url, headers, path, info->size);
        cancel();
        return s;
      }();
      if (uploaded.ok()) {
        // The id joins ids only after completion succeeds; bytes that reached storage are not
        // enough.
        base::Result<api::TovraAttachment> completed =
            annotations.CompleteTovraAnnotationAttachmentUpload(ctx, app_id, text);
        if (!completed.ok()) {
          return fail(
              base::Error::Wrap(fmt::format("complete attachment {}", quoted), completed.error()));
        }
        out.ids.push_back(*id);
        break;
      }
      const api::UploadHTTPError* storage = base::As<api::UploadHTTPError>(uploaded.error());
      // Only a 403 from storage on the first attempt leads to a new declaration. Any other
      // failure, or a second 403, ends the whole operation.
      if (attempt == 0 && storage != nullptr && storage->StatusCode == 403) continue;
      return fail(base::Error::Wrap(fmt::format("upload attachment {}", quoted), uploaded.error()));
    }
  }
  return out;
}

}  // namespace tamso::annotations
