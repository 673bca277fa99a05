/*
 * Captures a session's screen through its worker and turns it into an answer that a tool can
 * return or another tool can reuse. Control runs from the credential check to resolving the
 * session, the worker request, the header check, marking the anchor and saving the file; the first
 * failure ends it. Each failure is written into the output record rather than returned as an
 * error. The image is attached only after the save succeeded, and a separate step copies it into
 * the protocol result.
 */
#include "mcp/device_screenshot.h"

#include <fmt/format.h>

#include <chrono>

#include "base/encoding.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "device/session_manager.h"
#include "mcp/auth_state.h"
#include "mcp/catalogue.h"
#include "mcp/device_frame.h"
#include "mcp/protocol/server.h"
#include "mcp/server.h"

namespace tamso::mcp {

using base::Error;
using base::Result;

TAMSO_JSON_RECORD_FIELDS(ScreenshotInput) {
  field("session_index", &Self::SessionIndex, kOptional,
        "Session index to screenshot. Omit for active session.");
}

TAMSO_JSON_RECORD_FIELDS(ScreenshotOutput) {
  // Without kOmitEmpty, success and latency_ms are written even when false or 0, so a failed
  // answer still states its outcome.
  field("success", &Self::Success);
  field("latency_ms", &Self::LatencyMs);
  field("screen_token", &Self::ScreenToken, kOmitEmpty);
  field("image_path", &Self::ImagePath, kOmitEmpty);
  field("error_code", &Self::ErrorCode, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

namespace {

// The length is explicit and must match the literal. The hex escape ends by itself at "P", which
// is not a hex digit.
constexpr std::string_view kPNGSignature("\x89PNG\r\n\x1a\n", 8);
// Signature, then the IHDR chunk: length, type, 13 bytes of data, checksum.
constexpr size_t kPNGHeaderBytes = 8 + 4 + 4 + 13 + 4;

// Reads four bytes, highest first: 00 00 04 38 gives 4 * 256 + 56 = 1080. The cast to uint8_t
// keeps a byte of 0x80 or more from being sign-extended over the higher bits. The caller must
// ensure that at + 4 is within the data.
uint32_t screenshotBigEndian32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

}  // namespace

Result<PNGSize> checkScreenshotPNG(std::string_view png) {
  if (png.size() < kPNGSignature.size() || png.substr(0, kPNGSignature.size()) != kPNGSignature) {
    return Error("not a PNG image");
  }
  // The size test has to come first, since it guards the reads after it. From offset 8 the header
  // holds the chunk length, at 12 its type, at 16 the width and at 20 the height. The chunk's
  // checksum must be present but isn't compared.
  if (png.size() < kPNGHeaderBytes || screenshotBigEndian32(png, 8) != 13 ||
      png.substr(12, 4) != "IHDR") {
    return Error("PNG header is unreadable");
  }
  PNGSize size{screenshotBigEndian32(png, 16), screenshotBigEndian32(png, 20)};
  if (size.Width == 0 || size.Height == 0) {
    return Error(fmt::format("PNG header gives an empty image of {}x{}", size.Width, size.Height));
  }
  // A side of exactly 16384 passes; 20000x100 is refused for its width alone.
  if (size.Width > kMaxScreenshotSide || size.Height > kMaxScreenshotSide) {
    return Error(fmt::format("PNG image of {}x{} exceeds {}x{}", size.Width, size.Height,
                             kMaxScreenshotSide, kMaxScreenshotSide));
  }
  return size;
}

std::string ScreenshotImage::Base64() const {
  return base::Base64Encode(Bytes);
}

ScreenshotAnswer handleScreenshot(Server& server, const base::Context& ctx,
                                  const protocol::CallRequest*, const ScreenshotInput& in) {
  ScreenshotAnswer answer;
  ScreenshotOutput& out = answer.Output;
  if (std::optional<devAuthenticationFailure> refused = server.refreshDevAuthentication()) {
    out.ErrorCode = refused->Code;
    out.Error = refused->Message;
    answer.IsError = true;
    // Set only when the refusal carries an authorization, so that the authorization page is
    // offered just in that case.
    answer.AuthorizationPending = refused->Authorization.has_value();
    return answer;
  }
  // Derives the next steps before the message is moved into the output; the other way round they
  // would be built from a moved-from string.
  auto fail = [&out](std::string message) {
    out.Success = false;
    out.NextSteps = errorNextSteps(message);
    out.Error = std::move(message);
  };
  Result<device::DeviceSession> session =
      resolveSessionWithHydration(server, ctx, requestedSessionIndex(in.SessionIndex));
  if (!session.ok()) {
    fail(session.error().text());
    return answer;
  }
  device::DeviceSessionManager& mgr = server.sessionMgr();
  // Recorded before the capture, so the answer names the session even when a later step fails.
  answer.SessionIndex = session->Index;
  (void)mgr.ResetIdleTimer(session->Index);

  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  Result<std::string> png = mgr.WorkerRequestForSession(ctx, session->Index, "/screenshot");
  // Covers the worker request alone, not the check or the save, and is set for failed requests
  // too.
  out.LatencyMs = elapsedMilliseconds(started);
  if (!png.ok()) {
    fail(png.error().text());
    return answer;
  }
  // An empty reply goes on to the save, which refuses it with its own text.
  PNGSize size;
  if (!png->empty()) {
    Result<PNGSize> checked = checkScreenshotPNG(*png);
    if (!checked.ok()) {
      fail(fmt::format("worker returned an unusable screenshot: {}", checked.error().text()));
      return answer;
    }
    size = *checked;
  }

  // The token goes into the output before the save is tried, so an answer whose save failed still
  // has a screen_token but no image_path and no image.
  std::string token = mgr.MarkScreenshotAnchorWithImage(session->Index, *png);
  out.ScreenToken = token;
  Result<std::string> path = mgr.PersistAnchorImage(session->Index, token, *png);
  if (!path.ok()) {
    out.Success = false;
    out.Error = fmt::format("failed to persist screenshot anchor: {}", path.error().text());
    return answer;
  }
  out.Success = true;
  out.ImagePath = *path;
  // The bytes are moved out last because marking the anchor and saving both read them.
  answer.Image =
      ScreenshotImage{.Bytes = std::move(*png), .Width = size.Width, .Height = size.Height};
  return answer;
}

void fillScreenshotResult(const ScreenshotAnswer& answer, protocol::ToolResult& result) {
  if (answer.Image) {
    result.content.push_back({.kind = protocol::Content::Kind::kImage,
                              .data = answer.Image->Bytes,
                              .mime_type = answer.Image->MimeType});
  }
  // A failed capture sets success to false in the output but leaves this flag false; only a
  // credential refusal raises it.
  result.is_error = answer.IsError;
  if (answer.AuthorizationPending) {
    result.meta = protocol::UIResourceMeta(kAuthorizePageURI);
  }
}

}  // namespace tamso::mcp
