/*
 * Frames requests as one JSON text per line and finds an answer by its id, passing over output
 * lines that are not JSON objects.
 */
#include "support/mcp_lines.h"

#include <nlohmann/json.hpp>
#include <sstream>

namespace tamso::harness {

std::string McpRequestLine(int id, std::string_view method) {
  return McpRequestLine(id, method, nlohmann::json::object());
}

std::string McpRequestLine(int id, std::string_view method, const nlohmann::json& params) {
  // dump without an indent escapes line breaks inside strings, so the only raw one is the
  // terminator.
  return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}
             .dump() +
         "\n";
}

std::optional<nlohmann::json> McpAnswerOf(std::string_view out, int id) {
  std::istringstream lines{std::string(out)};
  std::string line;
  while (std::getline(lines, line)) {
    nlohmann::json msg = nlohmann::json::parse(line, nullptr, false);
    // A message without an id, such as a notification, reads as -1 and does not match a request
    // numbered from 0 up.
    if (!msg.is_discarded() && msg.is_object() && msg.value("id", -1) == id) return msg;
  }
  return std::nullopt;
}

}  // namespace tamso::harness
