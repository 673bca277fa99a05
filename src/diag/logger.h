// The levelled diagnostic logger: timestamped records on standard error, at
// info level until --debug raises it to debug. Any package may log to it.
#pragma once

#include <spdlog/logger.h>

namespace tamso::diag {

spdlog::logger& Logger();
void SetDebug(bool debug);

}  // namespace tamso::diag
