// Process roles: the telemetry sender or one command.
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "analytics/sender.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/program.h"
#include "cmd/root_tree.h"
#include "platform/signal/ends.h"
#include "platform/trace/trace.h"
#include "ui/ui.h"

namespace tamso::cmd {

bool isTelemetrySenderRole(const char* helper_env) {
  return helper_env != nullptr && std::strcmp(helper_env, "1") == 0;
}

void runTelemetrySender(std::istream& in) {
  analytics::RunTelemetryHelper(in);
}

int Main(int argc, char** argv) {
  setProgramArgs(std::vector<std::string>(argv, argv + argc));
  if (isTelemetrySenderRole(std::getenv("TAMSO_TELEMETRY_HELPER"))) {
    runTelemetrySender(std::cin);
    return kExitOK;
  }
  // A reader that leaves never ends the process before what it started is
  // stopped (platform/signal/ends.h).
  platform::signal::TakeBrokenPipes();
  platform::trace::SetErrorHandler(
      [](const base::Error& err) { ui::PrintDebug("telemetry export failed: " + err.text()); });
  std::vector<std::string> args(programArgs().begin() + (argc > 0 ? 1 : 0), programArgs().end());
  // Only the branch that the line reaches is built. The tree lives until the
  // process exits: taking its commands and flags apart would cost every run.
  static cli::Command* const root = newRootCmdFor(args).release();
  return Execute(*root, args, std::make_shared<const Services>(defaultServices()));
}

}  // namespace tamso::cmd
