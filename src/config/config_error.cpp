#include "config/config_error.h"

namespace tamso::config {

std::string ConfigError::Error() const {
  if (!Message.empty()) return Message;
  return Stage + ": " + Code;
}

}  // namespace tamso::config
