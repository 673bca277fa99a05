// The marked preview of an annotation anchor: the screenshot that the
// anchor belongs to, downloaded from its signed address, with a disc marker
// painted at the grounded point, written as an owner-only PNG.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/json/forward.h"

namespace tamso::api {
class AnnotationsService;
class GraphService;
struct TovraAnnotationAnchorPreviewResponse;
}  // namespace tamso::api

namespace tamso::platform::image {
struct RGBA;
}

namespace tamso::annotations {

// At most 20 MiB of screenshot are accepted.
inline constexpr int64_t kMaxPreviewScreenshotBytes = 20 * 1024 * 1024;

// The first non-blank "screenshot_url" (else "thumbnail_url") of an object,
// searching nested objects and lists; "" when there is none.
std::string findTovraScreenshotURL(const base::json::Value& value);
std::string findTovraScreenshotURL(const base::json::Object& document);

// A red disc of radius 11 inside a white band (alpha 230) out to radius 14,
// centred on (cx, cy); pixels outside the image are skipped.
void drawAnnotationMarker(platform::image::RGBA& image, int64_t cx, int64_t cy);

// Downloads the screenshot (no credentials, 30 s, at most 20 MiB), decodes
// it (PNG or JPEG), marks the grounding's pixel point and writes the PNG to
// path (mode 0600, missing parents created).
base::Status writeAnnotationPreviewFromScreenshotURL(
    const base::Context& ctx, std::string_view screenshot_url,
    const api::TovraAnnotationAnchorPreviewResponse& grounding, const std::string& path);

// The preview on the screenshot of the grounding's observation.
base::Status writeAnnotationPreview(const base::Context& ctx, const api::GraphService& graph,
                                    std::string_view app_id,
                                    const api::TovraAnnotationAnchorPreviewResponse& grounding,
                                    const std::string& path);

// The preview on an existing thread's own screenshot, else on the
// grounding's observation. An empty session id makes the lookup app-wide.
base::Status writeThreadAnnotationPreview(
    const base::Context& ctx, const api::AnnotationsService& annotations,
    const api::GraphService& graph, std::string_view app_id, std::string_view thread_id,
    std::string_view session_id, const api::TovraAnnotationAnchorPreviewResponse& grounding,
    const std::string& path);
// The same over one value that is both families (the service client).
template <typename Both>
base::Status writeThreadAnnotationPreview(
    const base::Context& ctx, const Both& both, std::string_view app_id, std::string_view thread_id,
    std::string_view session_id, const api::TovraAnnotationAnchorPreviewResponse& grounding,
    const std::string& path) {
  return writeThreadAnnotationPreview(ctx, static_cast<const api::AnnotationsService&>(both),
                                      static_cast<const api::GraphService&>(both), app_id,
                                      thread_id, session_id, grounding, path);
}

}  // namespace tamso::annotations
