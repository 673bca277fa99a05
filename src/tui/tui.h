// The terminal hub that the bare program opens on a terminal.
#pragma once

namespace tamso::tui {

// Whether the bare program opens the hub: never in JSON or quiet mode,
// otherwise exactly when standard output is a terminal.
bool ShouldRunTUI(bool json, bool quiet);

}  // namespace tamso::tui
