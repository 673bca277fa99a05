// The server's sink for the engines it runs in its own process: warnings,
// and debug lines in debug mode, on standard error through the output kit
// (standard output carries the protocol); the rest is dropped, as the
// server shows no progress.
#pragma once

namespace tamso::progress {
class Sink;
}

namespace tamso::mcp {

// Stateless; lives as long as the process.
progress::Sink& LogSink();

}  // namespace tamso::mcp
