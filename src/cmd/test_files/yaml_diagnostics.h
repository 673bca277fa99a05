// The service's diagnostics of a YAML test file as lines on the terminal, for
// the commands that validate files before they send them (`test validate`,
// push, create, sync).
#pragma once

#include <cstdint>
#include <string>

namespace tamso::api {
struct ValidateYAMLResponse;
}

namespace tamso::cmd {

struct YAMLDiagnosticPosition {
  int64_t line = 0;
  int64_t line_number = 0;
  int64_t column = 0;
  int64_t column_number = 0;
  std::string field_path;
};
// "path[:line[:column]][ field]": line and column fall back to their
// *_number forms when zero.
std::string yamlDiagnosticLocation(const std::string& path, const YAMLDiagnosticPosition& at);
// One warning or error line per message, then its suggestion.
void printBackendYAMLDiagnostics(const std::string& path, const api::ValidateYAMLResponse& answer);

}  // namespace tamso::cmd
