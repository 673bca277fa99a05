// Moves the protocol off the process's standard input and output, for a
// program that serves MCP over them: afterwards only the server reads the
// client's input and writes its output, whatever else the process runs or
// prints.
#pragma once

#include "base/error.h"

namespace tamso::mcp::protocol {

struct StandardStreams {
  int in_fd = -1;   // the client's input, for Serve
  int out_fd = -1;  // the client's output, for Serve
};

// Returns private (close-on-exec) copies of descriptors 0 and 1, then points
// 0 at /dev/null and 1 at standard error: children get a null standard input
// and stray writes to standard output go to standard error. Call it once,
// before any thread that could print starts.
base::Result<StandardStreams> TakeStandardStreams();

}  // namespace tamso::mcp::protocol
