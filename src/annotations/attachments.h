// Attachment uploads of an annotation comment: each local file is declared
// to the service, sent to the storage address the service signs for it and
// confirmed. Upload ids derive from the comment's client request id, so a
// retry with the same id declares the same uploads again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "base/uuid.h"

namespace tamso::api {
class AnnotationsService;
class TransfersService;
}  // namespace tamso::api

namespace tamso::annotations {

inline constexpr size_t kMaxAnnotationAttachments = 4;

// The content type of a path by its extension ("application/octet-stream"
// when it has none or none is registered).
std::string annotationAttachmentContentType(std::string_view path);

// The render tier of a content type ("image", "video", "pdf" or "download")
// and its size limit in bytes.
struct annotationAttachmentKind {
  std::string tier;
  int64_t limit = 0;
};
annotationAttachmentKind annotationAttachmentKindOf(std::string_view content_type);

// The size bucket that telemetry records for a refused file.
std::string annotationAttachmentSizeBucket(int64_t size);

// Version 5 in the request id's namespace, of "attachment:<position>".
base::Result<base::UUID> annotationClientUploadID(std::string_view client_request_id, int position);

// 30 s plus 5 s a whole MiB, at most 300 s.
base::Duration annotationUploadTimeout(int64_t size);

// Attaches the refusal of an oversized file to the running command's
// telemetry.
void recordAnnotationAttachmentSizeRejection(const base::Context& ctx,
                                             std::string_view content_type, int64_t size);

// The uploaded attachments in path order: ids for the comment request and
// their canonical texts for results. On failure `ids` is empty and `texts`
// holds the ids issued so far (the failing file's too, once issued).
struct uploadedAnnotationAttachments {
  std::vector<base::UUID> ids;
  std::vector<std::string> texts;
  std::optional<base::Error> error;
};
uploadedAnnotationAttachments uploadAnnotationAttachments(
    const base::Context& ctx, const api::AnnotationsService& annotations,
    const api::TransfersService& transfers, std::string_view app_id,
    std::string_view client_request_id, const std::vector<std::string>& paths);
// The same over one value that is both families (the service client).
template <typename Both>
uploadedAnnotationAttachments uploadAnnotationAttachments(const base::Context& ctx,
                                                          const Both& both, std::string_view app_id,
                                                          std::string_view client_request_id,
                                                          const std::vector<std::string>& paths) {
  return uploadAnnotationAttachments(ctx, static_cast<const api::AnnotationsService&>(both),
                                     static_cast<const api::TransfersService&>(both), app_id,
                                     client_request_id, paths);
}

}  // namespace tamso::annotations
