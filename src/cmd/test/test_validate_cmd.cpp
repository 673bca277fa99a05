// `test validate` and the service-side check of YAML test files that push
// and create run before they send anything.
#include <fmt/format.h>

#include <iostream>

#include "analytics/errors.h"
#include "api/client.h"
#include "api/tests.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "cmd/api_key.h"
#include "cmd/cmd.h"
#include "cmd/json_output.h"
#include "cmd/test/test_cmds.h"
#include "sync/validate_yaml.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

base::json::Value messageJSON(const api::YAMLValidationMessage& m) {
  return base::json::Value{{"severity", m.severity},
                           {"code", m.code},
                           {"message", m.message},
                           {"field_path", m.field_path},
                           {"line", m.line},
                           {"line_number", m.line_number},
                           {"column", m.column},
                           {"column_number", m.column_number},
                           {"suggestion", m.suggestion}};
}

}  // namespace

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
    if (base::text::EqualFold(m.severity, "warning")) {
      ui::PrintWarning("{} - {}", loc, text);
    } else {
      ui::PrintError("{} - {}", loc, text);
    }
    if (std::string_view s = base::text::TrimSpace(m.suggestion); !s.empty())
      ui::PrintInfo("  {}", s);
  }
}

base::Status validateYAMLFilesWithBackend(cli::Command& cmd,
                                          const std::vector<std::string>& files) {
  if (files.empty()) return base::Ok();
  const std::string api_key = TAMSO_TRY(getAPIKey());
  const RootFlags root = rootFlags(cmd);
  api::Client client = api::NewClientWithDevMode(api_key, root.dev);
  const bool json = root.json;

  base::json::Value records = base::json::Value::array();
  int64_t invalid = 0;
  int64_t errors = 0;
  int64_t warnings = 0;
  for (const std::string& path : files) {
    api::ValidateYAMLResponse answer =
        TAMSO_TRY(sync::validateYAMLFileWithBackend(cmd.Context(), client, path));
    if (json) {
      base::json::Value messages = base::json::Value::array();
      for (const auto& m : answer.messages)
        messages.push_back(messageJSON(m));
      records.push_back({{"file", path},
                         {"is_valid", answer.is_valid},
                         {"errors", answer.errors},
                         {"warnings", answer.warnings},
                         {"messages", std::move(messages)}});
    } else {
      printBackendYAMLDiagnostics(path, answer);
    }
    if (!answer.is_valid) ++invalid;
    errors += answer.errors;
    warnings += answer.warnings;
  }
  if (json) {
    // Record keys in their declared order: file, is_valid, errors, warnings, messages.
    base::json::OrderedValue doc;
    base::json::OrderedValue list = base::json::OrderedValue::array();
    for (const auto& r : records) {
      base::json::OrderedValue item;
      item["file"] = r["file"];
      item["is_valid"] = r["is_valid"];
      item["errors"] = r["errors"];
      item["warnings"] = r["warnings"];
      base::json::OrderedValue messages = base::json::OrderedValue::array();
      for (const auto& m : r["messages"]) {
        base::json::OrderedValue om;
        for (const char* key : {"severity", "code", "message", "field_path", "line", "line_number",
                                "column", "column_number", "suggestion"}) {
          om[key] = m[key];
        }
        messages.push_back(std::move(om));
      }
      item["messages"] = std::move(messages);
      list.push_back(std::move(item));
    }
    doc["files"] = std::move(list);
    doc["is_valid"] = invalid == 0;
    std::string text = TAMSO_TRY(base::json::Write(doc, base::json::kCompactLine));
    (void)writeJSONText(text);
  }
  if (invalid > 0) {
    return analytics::CompletedWithExitCode(
        base::Error("YAML validation failed"),
        analytics::CommandCompletion{
            .ExitCode = 1,
            .Domain = "test_validation",
            .DomainStatus = "invalid",
            .Properties = {{"validation_file_count", static_cast<int64_t>(files.size())},
                           {"validation_invalid_files", invalid},
                           {"validation_error_count", errors},
                           {"validation_warning_count", warnings}}});
  }
  return base::Ok();
}

namespace {

base::Status runTestValidate(cli::Command& cmd, const std::vector<std::string>& files) {
  TAMSO_TRY(validateYAMLFilesWithBackend(cmd, files));
  if (!rootFlags(cmd).json) {
    ui::PrintSuccess("Validated {} YAML test {}", files.size(),
                     files.size() == 1 ? "file" : "files");
  }
  return base::Ok();
}

}  // namespace

std::unique_ptr<cli::Command> newTestValidateCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "validate <file> [file...]",
      .short_help = "Validate YAML test files with backend semantics",
      .example = "  tamso test validate .tamso/tests/login-flow.yaml",
      .args = cli::MinimumNArgs(1),
      .run = runTestValidate,
  });
}

}  // namespace tamso::cmd
