/*
 * Turns the service's validation messages into terminal lines, each led by a location built from
 * the file path and whatever position the message carries.
 */
#include "cmd/test_files/yaml_diagnostics.h"

#include <fmt/format.h>

#include "api/tests.h"
#include "base/text.h"
#include "ui/output.h"

namespace tamso::cmd {

std::string yamlDiagnosticLocation(const std::string& path, const YAMLDiagnosticPosition& at) {
  const int64_t line = at.line != 0 ? at.line : at.line_number;
  const int64_t column = at.column != 0 ? at.column : at.column_number;
  std::string loc = path;
  if (line > 0) {
    loc += fmt::format(":{}", line);
    if (column > 0) loc += fmt::format(":{}", column);
  }
  std::string_view field = base::text::TrimSpace(at.field_path);
  if (!field.empty()) loc += fmt::format(" {}", field);
  return loc;
}

void printBackendYAMLDiagnostics(const std::string& path, const api::ValidateYAMLResponse& answer) {
  for (const api::YAMLValidationMessage& m : answer.messages) {
    const std::string loc = yamlDiagnosticLocation(
        path, {m.line, m.line_number, m.column, m.column_number, m.field_path});
    std::string text(base::text::TrimSpace(m.message));
    if (!m.code.empty()) text = m.code + ": " + text;
    // Only "warning", in any letter case, prints as a warning; every other severity, an empty one
    // included, prints as an error.
    if (base::text::EqualFold(m.severity, "warning")) {
      ui::PrintWarning("{} - {}", loc, text);
    } else {
      ui::PrintError("{} - {}", loc, text);
    }
    if (std::string_view s = base::text::TrimSpace(m.suggestion); !s.empty())
      ui::PrintInfo("  {}", s);
  }
}

}  // namespace tamso::cmd
