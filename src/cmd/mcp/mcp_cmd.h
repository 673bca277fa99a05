// The `mcp` family: `mcp serve`, the Model Context Protocol server over
// standard input and output.
#pragma once

#include <string>

#include "base/error.h"

namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

struct mcpServeOptions {
  std::string profile;  // "", "dev", "core" or "full"
  bool dev = false;     // the root --dev
};

// Builds the server for the options and serves until the input ends or a
// stop signal; an unknown profile fails after its error line.
base::Status runMCPServe(cli::Command& cmd, const mcpServeOptions& options);

}  // namespace tamso::cmd
