#include "cmd/kit/run_interrupt.h"

#include "cmd/kit/services.h"
#include "cmd/kit/terminal_sink.h"

namespace tamso::cmd {

base::Error interruptedCommandError(std::string text) {
  return base::Error::Of(interruptedCommand{std::move(text)});
}

base::Error interruptedCommandError(std::string text, const base::Error& cause) {
  return base::Error::Of(interruptedCommand{std::move(text)}, cause);
}

runInterruptOptions commandInterruptOptions(const base::Context& ctx, runInterruptOptions options) {
  if (!options.exitFunc) options.exitFunc = services(ctx).runInterruptExit;
  if (!options.sink) options.sink = &TerminalSink();
  return options;
}

}  // namespace tamso::cmd
