#include "mcp/next_step.h"

#include "base/json/record.h"

namespace tamso::mcp {

TAMSO_JSON_RECORD_FIELDS(NextStep) {
  field("tool", &Self::Tool);
  field("params", &Self::Params, kOmitEmpty);
  field("reason", &Self::Reason);
}

}  // namespace tamso::mcp
