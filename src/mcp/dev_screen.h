// The current screen as the dev profile's tools take it: one call of the
// screenshot handler for a session, reduced to what they read. Private to
// mcp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/context.h"
#include "mcp/protocol/server.h"

namespace tamso::mcp {

class Server;

struct devScreen {
  bool Success = false;
  double LatencyMs = 0;
  std::string ScreenToken;
  std::string Error;                           // why there is no screen
  std::optional<protocol::ToolResult> Result;  // the screenshot's result (its image)
};

// Captures the session's screen (-1 or none: the active session); the
// screen is kept as the session's latest under a new token.
devScreen captureDevScreen(Server& server, const base::Context& ctx,
                           const protocol::CallRequest& req,
                           const std::optional<int64_t>& session_index);

}  // namespace tamso::mcp
