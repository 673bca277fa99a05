// The server's printer of what the engines it runs in its own process report:
// warnings (a cancelled end among them, and what a dev loop's events warn
// of), and debug lines in debug mode, on standard error through the output
// kit (standard output carries the protocol). The rest is dropped: the server
// shows no progress, has no terminal to read keys from and opens no page.
#pragma once

namespace tamso::progress {
class Sink;
}

namespace tamso::mcp {

// Stateless; lives as long as the process.
progress::Sink& LogSink();

}  // namespace tamso::mcp
