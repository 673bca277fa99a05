// The lines a test writes to and reads from the MCP server's standard
// streams: one JSON-RPC message per line.
//
//   std::string in = harness::McpRequestLine(1, "tools/list");
//   std::optional<nlohmann::json> answer = harness::McpAnswerOf(r.out, 1);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/forward.h"

namespace tamso::harness {

// A request with its id, method and params (an empty object when none).
std::string McpRequestLine(int id, std::string_view method);
std::string McpRequestLine(int id, std::string_view method, const nlohmann::json& params);

// The message among the lines with the given id, if it has come.
std::optional<nlohmann::json> McpAnswerOf(std::string_view out, int id);

}  // namespace tamso::harness
