#include "config/config_error.h"

namespace tamso::config {

std::string ConfigError::Error() const {
  if (!Message.empty()) return Message;
  return Stage + ": " + Code;
}

nlohmann::ordered_json ConfigError::ToJSON() const {
  nlohmann::ordered_json j;
  j["stage"] = Stage;
  j["code"] = Code;
  j["path"] = nlohmann::ordered_json::array();
  for (const std::string& p : Path)
    j["path"].push_back(p);
  if (!Message.empty()) j["message"] = Message;
  if (Line != 0) j["line"] = Line;
  if (Column != 0) j["column"] = Column;
  return j;
}

}  // namespace tamso::config
