// The run interrupt handler of execution as the commands use it: its options
// end the process through the services' runInterruptExit and print on the
// terminal (commandInterruptOptions). The error of a command that an
// interrupt stopped.
#pragma once

#include <string>

#include "base/error.h"
#include "execution/run_interrupt.h"

namespace tamso::cmd {

using execution::runInterruptible;
using execution::runInterruptOptions;
using execution::runInterruptState;
using execution::startRunInterruptHandler;

// Exit status of a command that an interrupt stopped.
inline constexpr int kExitInterrupted = 130;

// The payload of the error a handler returns when an interrupt stopped its
// work after it cleaned up: the process exits with kExitInterrupted.
struct interruptedCommand {
  std::string text;
  std::string Text() const { return text; }
};
base::Error interruptedCommandError(std::string text);
// The same, keeping what the interrupt ended as its cause.
base::Error interruptedCommandError(std::string text, const base::Error& cause);

// options with the services' runInterruptExit when they name no exit, and
// the terminal's lines when they name none.
runInterruptOptions commandInterruptOptions(const base::Context& ctx, runInterruptOptions options);

}  // namespace tamso::cmd
