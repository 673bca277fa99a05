// The terminal hub that the bare program opens on a terminal.
#pragma once

#include <string>

#include "base/error.h"

namespace tamso::tui {

// Whether the bare program opens the hub: never in JSON or quiet mode,
// otherwise exactly when standard output is a terminal.
bool ShouldRunTUI(bool json, bool quiet);

// Runs the hub on the terminal's alternate screen until one of its screens
// quits. Standard error is held back while it runs and written afterwards.
base::Status RunHub(const std::string& version, bool devMode);

}  // namespace tamso::tui
