// The command line's sink for the engines' lines: the output kit, with its
// styles, streams, quiet and debug switches.
#pragma once

namespace tamso::progress {
class Sink;
}

namespace tamso::cmd {

// Stateless; lives as long as the process.
progress::Sink& TerminalSink();

}  // namespace tamso::cmd
