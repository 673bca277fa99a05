// What a tool handler answers before the protocol layer turns it into a
// tool result: the handler's own result (an image, an error flag) or none,
// the output record, and a returned error. Private to mcp; the binders hand
// it on as protocol::TypedAnswer.
#pragma once

#include <optional>

#include "base/error.h"
#include "base/json/value.h"  // a ToolResult member needs the complete document type
#include "mcp/protocol/server.h"

namespace tamso::mcp {

template <class Out>
struct toolAnswer {
  std::optional<protocol::ToolResult> result;
  Out output;
  std::optional<base::Error> error;
};

}  // namespace tamso::mcp
