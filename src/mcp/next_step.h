// One suggested follow-up tool call in a tool's output.
#pragma once

#include <string>

#include "base/json/declare.h"

namespace tamso::mcp {

// tool and reason always written; params ("task_id=…") when set.
struct NextStep {
  std::string Tool;
  std::string Params;
  std::string Reason;

  bool operator==(const NextStep&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(NextStep);

}  // namespace tamso::mcp
