// The output of a tool that does one thing and says how it went: success,
// the service's message and, on failure, the reason.
#pragma once

#include <string>

#include "base/json/declare.h"

namespace tamso::mcp {

struct MessageOutput {
  bool Success = false;
  std::string Message;
  std::string Error;
};
TAMSO_JSON_RECORD_DECLARE(MessageOutput);

}  // namespace tamso::mcp
