/*
 * Renders a configuration error as text and maps its fields to JSON names; the fallback text, such
 * as "contract: missing_field", leaves out path, line and shape.
 */
#include "config/config_error.h"

#include "base/json/record.h"

namespace tamso::config {

std::string ConfigError::Error() const {
  if (!Message.empty()) return Message;
  return Stage + ": " + Code;
}

}  // namespace tamso::config

namespace tamso::config {

TAMSO_JSON_RECORD_FIELDS(ConfigError) {
  field("stage", &Self::Stage);
  field("code", &Self::Code);
  field("path", &Self::Path);
  field("message", &Self::Message, kOmitEmpty);
  field("line", &Self::Line, kOmitEmpty);
  field("column", &Self::Column, kOmitEmpty);
  field("shape", &Self::Shape, kOmitEmpty);
}

}  // namespace tamso::config
