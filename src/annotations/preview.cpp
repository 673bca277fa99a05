#include "annotations/preview.h"

#include <fmt/format.h>

#include "api/annotations_service.h"
#include "api/graph_service.h"
#include "api/tovra_annotations.h"
#include "api/tovra_graph.h"
#include "base/json/value.h"
#include "base/text.h"
#include "platform/fs/fs.h"
#include "platform/http/http.h"
#include "platform/image/image.h"

namespace tamso::annotations {

namespace {

constexpr base::Duration kPreviewDownloadTimeout = std::chrono::seconds(30);

struct markerRing {
  int64_t radius;
  uint8_t r, g, b, a;
};
constexpr markerRing kMarkerRings[] = {
    {14, 255, 255, 255, 230}, {13, 255, 255, 255, 230}, {12, 255, 255, 255, 230},
    {11, 226, 49, 49, 255},   {10, 226, 49, 49, 255},   {9, 226, 49, 49, 255},
    {8, 226, 49, 49, 255},
};

std::string screenshotURLOfObject(const base::json::Value& object) {
  for (const char* key : {"screenshot_url", "thumbnail_url"}) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) {
      const std::string& url = it->get_ref<const std::string&>();
      if (!base::text::TrimSpace(url).empty()) return url;
    }
  }
  return "";
}

base::Result<std::string> downloadPreviewScreenshot(const base::Context& ctx,
                                                    std::string_view url) {
  platform::http::Client http(platform::http::ClientOptions{.timeout = kPreviewDownloadTimeout});
  platform::http::Request req;
  req.url = std::string(url);
  std::string body;
  base::Status streamed = http.Stream(
      ctx, std::move(req),
      {.on_response = [](const platform::http::Response& resp) -> base::Status {
         if (resp.status < 200 || resp.status > 299) {
           std::string reason =
               resp.reason.empty() ? platform::http::StatusText(resp.status) : resp.reason;
           return base::Error(
               fmt::format("download preview screenshot: {} {}", resp.status, reason));
         }
         return base::Ok();
       },
       .on_data = [&body](std::string_view piece) -> base::Status {
         if (body.size() + piece.size() > size_t(kMaxPreviewScreenshotBytes)) {
           return base::Error("preview screenshot exceeds 20 MiB");
         }
         body.append(piece);
         return base::Ok();
       }});
  if (!streamed.ok()) return streamed.error();
  return body;
}

std::string previewParentDir(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string findTovraScreenshotURL(const base::json::Value& value) {
  if (value.is_object()) {
    if (std::string url = screenshotURLOfObject(value); !url.empty()) return url;
    for (const auto& [key, member] : value.items()) {
      if (std::string url = findTovraScreenshotURL(member); !url.empty()) return url;
    }
  } else if (value.is_array()) {
    for (const base::json::Value& element : value) {
      if (std::string url = findTovraScreenshotURL(element); !url.empty()) return url;
    }
  }
  return "";
}

std::string findTovraScreenshotURL(const base::json::Object& document) {
  return findTovraScreenshotURL(base::json::Value(document));
}

void drawAnnotationMarker(platform::image::RGBA& image, int64_t cx, int64_t cy) {
  const int64_t w = image.width, h = image.height;
  for (const markerRing& ring : kMarkerRings) {
    const int64_t r = ring.radius;
    for (int64_t y = std::max<int64_t>(cy - r, 0); y <= std::min<int64_t>(cy + r, h - 1); ++y) {
      for (int64_t x = std::max<int64_t>(cx - r, 0); x <= std::min<int64_t>(cx + r, w - 1); ++x) {
        const int64_t dx = x - cx, dy = y - cy;
        if (dx * dx + dy * dy > r * r) continue;
        uint8_t* px = image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        px[0] = ring.r;
        px[1] = ring.g;
        px[2] = ring.b;
        px[3] = ring.a;
      }
    }
  }
}

base::Status writeAnnotationPreviewFromScreenshotURL(
    const base::Context& ctx, std::string_view screenshot_url,
    const api::TovraAnnotationAnchorPreviewResponse& grounding, const std::string& path) {
  std::string bytes = TAMSO_TRY(downloadPreviewScreenshot(ctx, screenshot_url));
  base::Result<platform::image::RGBA> decoded = platform::image::Decode(bytes);
  if (!decoded.ok()) return base::Error::Wrap("decode preview screenshot", decoded.error());
  bytes.clear();
  bytes.shrink_to_fit();
  drawAnnotationMarker(*decoded, grounding.pixel_x, grounding.pixel_y);
  const std::string parent = previewParentDir(path);
  if (base::Status made = platform::fs::MkdirAll(parent, 0755); !made.ok() && parent != ".") {
    return made;
  }
  std::string png = TAMSO_TRY(platform::image::EncodePNG(*decoded));
  return platform::fs::ReplaceFile(path, png, {.perm = 0600, .sync = false});
}

base::Status writeAnnotationPreview(const base::Context& ctx, const api::GraphService& graph,
                                    std::string_view app_id,
                                    const api::TovraAnnotationAnchorPreviewResponse& grounding,
                                    const std::string& path) {
  api::TovraQuery query;
  query.AppID = std::string(app_id);
  query.IncludeScreenshots = true;
  api::TovraResponse document =
      TAMSO_TRY(graph.GetTovraObservation(ctx, grounding.observation_id, query));
  std::string url = findTovraScreenshotURL(document);
  if (url.empty()) {
    return base::Error(fmt::format("Tovra observation {} did not include a screenshot URL",
                                   grounding.observation_id));
  }
  return writeAnnotationPreviewFromScreenshotURL(ctx, url, grounding, path);
}

base::Status writeThreadAnnotationPreview(
    const base::Context& ctx, const api::AnnotationsService& annotations,
    const api::GraphService& graph, std::string_view app_id, std::string_view thread_id,
    std::string_view session_id, const api::TovraAnnotationAnchorPreviewResponse& grounding,
    const std::string& path) {
  base::Result<std::string> url = annotations.GetTovraAnnotationThreadScreenshotURLForSession(
      ctx, app_id, thread_id, session_id);
  if (!url.ok() || base::text::TrimSpace(*url).empty()) {
    return writeAnnotationPreview(ctx, graph, app_id, grounding, path);
  }
  return writeAnnotationPreviewFromScreenshotURL(ctx, *url, grounding, path);
}

}  // namespace tamso::annotations
