/*
 * Runs the screenshot handler once and copies its answer into a devScreen, building the tool
 * result only when the capture succeeded.
 */
#include "mcp/dev_screen.h"

#include "mcp/device_screenshot.h"

namespace tamso::mcp {

devScreen captureDevScreen(Server& server, const base::Context& ctx,
                           const protocol::CallRequest& req,
                           const std::optional<int64_t>& session_index) {
  ScreenshotAnswer answer =
      handleScreenshot(server, ctx, &req, ScreenshotInput{.SessionIndex = session_index});
  devScreen screen{.Success = answer.Output.Success,
                   .LatencyMs = answer.Output.LatencyMs,
                   .ScreenToken = answer.Output.ScreenToken,
                   .Error = answer.Output.Error};
  // A failed capture returns with the handler's Error and an empty Result, so Result must be
  // tested before it is read.
  if (!screen.Success) return screen;
  screen.Result = protocol::ToolResult{};
  fillScreenshotResult(answer, *screen.Result);
  return screen;
}

}  // namespace tamso::mcp
