// The screenshot tool's core: one PNG from the session's worker, checked by
// its header (never decoded), kept as the session's latest screen under a new
// screen token and saved below .tamso/mcp/screenshots/ in the project. Other
// tools that need a fresh screen call handleScreenshot. Private to mcp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json/declare.h"
#include "mcp/next_step.h"

namespace tamso::mcp::protocol {
struct CallRequest;
struct ToolResult;
}  // namespace tamso::mcp::protocol

namespace tamso::mcp {

class Server;

struct ScreenshotInput {
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(ScreenshotInput);

struct ScreenshotOutput {
  bool Success = false;
  double LatencyMs = 0;
  std::string ScreenToken;
  std::string ImagePath;
  std::string ErrorCode;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(ScreenshotOutput);

// The largest width and height of a screenshot that is passed on.
inline constexpr uint32_t kMaxScreenshotSide = 16384;

struct PNGSize {
  uint32_t Width = 0;
  uint32_t Height = 0;

  bool operator==(const PNGSize&) const = default;
};
// The size in the image's header: the PNG signature followed by a
// well-formed IHDR chunk whose width and height are 1 to kMaxScreenshotSide.
// Only the header is read.
base::Result<PNGSize> checkScreenshotPNG(std::string_view png);

// A captured screen as a tool result carries it.
struct ScreenshotImage {
  std::string Bytes;  // the PNG as the worker sent it
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::string MimeType = "image/png";

  // Standard Base64 of the bytes, as the wire carries image data.
  std::string Base64() const;
};

struct ScreenshotAnswer {
  ScreenshotOutput Output;
  std::optional<ScreenshotImage> Image;  // only when the capture was saved
  int64_t SessionIndex = -1;             // the session captured; -1 when none resolved
  bool IsError = false;                  // the credential refusal of the dev profile
  bool AuthorizationPending = false;     // the refusal offers the authorization page
};

// Captures the screen of the given session (the active one when absent).
// Every failure is in the output; only the credential refusal sets IsError.
ScreenshotAnswer handleScreenshot(Server& server, const base::Context& ctx,
                                  const protocol::CallRequest* req, const ScreenshotInput& in);

// The tool result of an answer: the image as its only content when there is
// one, the error flag, and the authorization page's "_meta" when pending.
void fillScreenshotResult(const ScreenshotAnswer& answer, protocol::ToolResult& result);

}  // namespace tamso::mcp
