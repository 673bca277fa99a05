// The levelled diagnostic logger: timestamped records on standard error, at
// info level until --debug raises it to debug.
#pragma once

#include <spdlog/logger.h>

namespace tamso::cmd {

spdlog::logger& diagnosticLogger();
void setDiagnosticDebug(bool debug);

}  // namespace tamso::cmd
