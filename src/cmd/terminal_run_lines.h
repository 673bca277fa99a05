// The lines of a run's wait on the terminal, through the output kit.
#pragma once

#include "execution/run_lines.h"

namespace tamso::cmd {

const execution::runLines& terminalRunLines();

}  // namespace tamso::cmd
