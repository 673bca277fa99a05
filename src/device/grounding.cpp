// Grounding a target description to device coordinates: the worker's own
// grounding first, else the service's grounding of a screenshot, scaled to
// the device's screen.
#include <fmt/format.h>

#include <algorithm>

#include "api/devices.h"
#include "api/devices_service.h"
#include "base/encoding.h"
#include "base/gotext.h"
#include "base/text.h"
#include "device/session_manager.h"
#include "device/worker_codec.h"
#include "progress/sink.h"

namespace tamso::device {

using base::Error;
using base::Result;

namespace {

constexpr int64_t kDefaultImageWidth = 1080;
constexpr int64_t kDefaultImageHeight = 1920;
constexpr std::string_view kPNGSignature = "\x89PNG\r\n\x1a\n";

Error notFound(std::string_view reported, std::string_view target) {
  std::string why(reported);
  if (why.empty()) why = fmt::format("could not locate '{}' in the screenshot", target);
  return Error(fmt::format(
      "{}. Try screenshot() to see the current screen and adjust the target description", why));
}

uint32_t bigEndian32(std::string_view bytes, size_t at) {
  return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
         (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

// Scales one coordinate of the image to the screen, kept on the screen.
int64_t scaled(int64_t v, int64_t screen, int64_t image) {
  int64_t out = v * screen / image;
  return std::clamp<int64_t>(out, 0, screen - 1);
}

}  // namespace

std::pair<int64_t, int64_t> groundingImageSize(std::string_view image) {
  if (image.size() >= 24 && image.substr(0, kPNGSignature.size()) == kPNGSignature) {
    int64_t w = bigEndian32(image, 16);
    int64_t h = bigEndian32(image, 20);
    if (w > 0 && h > 0) return {w, h};
  }
  return {kDefaultImageWidth, kDefaultImageHeight};
}

bool shouldFallbackToBackendGrounding(const Error* err) {
  if (!err) return false;
  if (const WorkerHTTPError* http = base::As<WorkerHTTPError>(*err)) {
    return http->StatusCode == 404 || http->StatusCode == 405 || http->StatusCode >= 500;
  }
  return base::text::ToLower(err->text()).find("worker resolve_target returned invalid json") !=
         std::string::npos;
}

Result<ResolvedTarget> DeviceSessionManager::resolveTargetViaWorkerForSession(
    const base::Context& ctx, const DeviceSession* session, std::string_view target) {
  workerResolveTargetRequest req;
  req.target = std::string(target);
  if (session) req.session_id = session->SessionID;
  std::string body = TAMSO_TRY(encodeWorkerRecord(req));
  std::string answer =
      TAMSO_TRY(workerRequestForSession(ctx, session, "/resolve_target", WorkerBody::JSON(body)));
  Result<workerResolveTargetResponse> resolved =
      decodeWorkerRecord<workerResolveTargetResponse>(answer);
  if (!resolved.ok()) {
    return Error::Wrap("worker resolve_target returned invalid JSON", resolved.error());
  }
  if (!resolved->found) return notFound(resolved->error, target);
  if (!resolved->x || !resolved->y) {
    return Error("worker resolve_target response omitted resolved coordinates");
  }
  return ResolvedTarget{*resolved->x, *resolved->y};
}

Result<ResolvedTarget> DeviceSessionManager::resolveTargetFromImageForSession(
    const base::Context& ctx, const DeviceSession* session, std::string_view target,
    std::string_view image) {
  const std::shared_ptr<const SessionServices> services = Services();
  if (!services) return Error("grounding unavailable: no API client configured");
  auto [width, height] = groundingImageSize(image);
  api::GroundElementRequest req;
  req.target = std::string(target);
  req.image_base64 = base::Base64Encode(image);
  req.width = width;
  req.height = height;
  if (session) {
    req.platform = session->Platform;
    req.session_id = session->SessionID;
  }
  Result<api::GroundElementResponse> answer = services->devices.GroundElement(ctx, req);
  if (!answer.ok()) return Error::Wrap("grounding request failed", answer.error());
  if (!answer->found) return notFound(answer->error, target);
  ResolvedTarget out{answer->x, answer->y};
  if (session && session->ScreenWidth > 0 && session->ScreenHeight > 0) {
    out.X = scaled(out.X, session->ScreenWidth, width);
    out.Y = scaled(out.Y, session->ScreenHeight, height);
  }
  return out;
}

Result<ResolvedTarget> DeviceSessionManager::resolveTargetViaBackendForSession(
    const base::Context& ctx, const DeviceSession* session, std::string_view target) {
  Result<std::string> shot = workerRequestForSession(ctx, session, "/screenshot", {});
  if (!shot.ok()) return Error::Wrap("failed to capture screenshot for grounding", shot.error());
  return resolveTargetFromImageForSession(ctx, session, target, *shot);
}

Result<ResolvedTarget> DeviceSessionManager::resolveTargetForSession(const base::Context& ctx,
                                                                     const DeviceSession* session,
                                                                     std::string_view target) {
  Result<ResolvedTarget> viaWorker = resolveTargetViaWorkerForSession(ctx, session, target);
  if (viaWorker.ok()) return viaWorker;
  if (!shouldFallbackToBackendGrounding(&viaWorker.error())) return viaWorker.error();
  progress::Or(out_).Debug(
      "worker resolve_target unavailable, falling back to backend grounding: {}",
      viaWorker.error().text());
  return resolveTargetViaBackendForSession(ctx, session, target);
}

Result<ResolvedTarget> DeviceSessionManager::ResolveTargetOnSession(const base::Context& ctx,
                                                                    const DeviceSession* session,
                                                                    std::string_view target) {
  if (!session) {
    return Error(fmt::format("no session resolved for grounding target {}", base::Quote(target)));
  }
  return resolveTargetForSession(ctx, session, target);
}

Result<ResolvedTarget> DeviceSessionManager::ResolveTargetForSession(const base::Context& ctx,
                                                                     int64_t index,
                                                                     std::string_view target) {
  DeviceSession session = TAMSO_TRY(ResolveSession(index));
  return resolveTargetForSession(ctx, &session, target);
}

Result<ResolvedTarget> DeviceSessionManager::ResolveTarget(const base::Context& ctx,
                                                           std::string_view target) {
  return ResolveTargetForSession(ctx, -1, target);
}

Result<ResolvedTarget> DeviceSessionManager::ResolveTargetFromAnchor(const base::Context& ctx,
                                                                     int64_t index,
                                                                     std::string_view screenToken,
                                                                     std::string_view target) {
  DeviceSession session = TAMSO_TRY(ResolveSession(index));
  Result<AnchorImage> anchor = LoadAnchorImage(session.Index, screenToken);
  if (!anchor.ok()) return Error::Wrap("load screenshot anchor for grounding", anchor.error());
  return resolveTargetFromImageForSession(ctx, &session, target, anchor->Bytes);
}

}  // namespace tamso::device
