#include "mcp/message_output.h"

#include "base/json/record.h"

namespace tamso::mcp {

TAMSO_JSON_RECORD_FIELDS(MessageOutput) {
  field("success", &Self::Success);
  field("message", &Self::Message, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
}

}  // namespace tamso::mcp
