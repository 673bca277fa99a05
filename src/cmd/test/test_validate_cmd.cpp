// `test validate` and the service-side check of YAML test files that push
// and create run before they send anything.
#include <fmt/format.h>

#include <iostream>

#include "analytics/errors.h"
#include "api/families.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/json/record.h"
#include "base/text.h"
#include "cmd/io/json_output.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/test/test_cmds.h"
#include "cmd/test_files/yaml_diagnostics.h"
#include "sync/validate_yaml.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// The service's messages with every member written, empty ones included.
struct validationMessageOutput {
  // Member order matters: the check below fills this record from a positional brace list, and two
  // swapped strings or integers would still compile and land under the wrong key.
  std::string severity;
  std::string code;
  std::string message;
  std::string field_path;
  int64_t line = 0;
  int64_t line_number = 0;
  int64_t column = 0;
  int64_t column_number = 0;
  std::string suggestion;
};
// The keys are spelled out as strings, so renaming a member leaves the JSON key as it was.
TAMSO_JSON_RECORD(validationMessageOutput) {
  field("severity", &Self::severity);
  field("code", &Self::code);
  field("message", &Self::message);
  field("field_path", &Self::field_path);
  field("line", &Self::line);
  field("line_number", &Self::line_number);
  field("column", &Self::column);
  field("column_number", &Self::column_number);
  field("suggestion", &Self::suggestion);
}

// One entry per checked path, filled in JSON mode alone; text mode prints the service's answer
// directly.
struct validatedFileOutput {
  std::string file;
  bool is_valid = false;
  int64_t errors = 0;
  int64_t warnings = 0;
  std::vector<validationMessageOutput> messages;
};
TAMSO_JSON_RECORD(validatedFileOutput) {
  field("file", &Self::file);
  field("is_valid", &Self::is_valid);
  field("errors", &Self::errors);
  field("warnings", &Self::warnings);
  field("messages", &Self::messages);
}

struct validationOutput {
  std::vector<validatedFileOutput> files;
  bool is_valid = false;
};
TAMSO_JSON_RECORD(validationOutput) {
  field("files", &Self::files);
  field("is_valid", &Self::is_valid);
}

}  // namespace

// Checks the files one after another. An invalid file does not stop the loop, so one run reports
// on the whole list, but a check that cannot be completed returns at once. In JSON mode no
// document is written then, because output waits for the end of the loop; in text mode the
// diagnostics of earlier files are already printed.
base::Status validateYAMLFilesWithBackend(cli::Command& cmd, const api::TestsService& tests,
                                          const std::vector<std::string>& files) {
  // An empty list succeeds without writing a JSON document.
  if (files.empty()) return base::Ok();
  const bool json = rootFlags(cmd).json;

  validationOutput doc;
  int64_t invalid = 0;
  int64_t errors = 0;
  int64_t warnings = 0;
  for (const std::string& path : files) {
    api::ValidateYAMLResponse answer =
        TAMSO_TRY(sync::validateYAMLFileWithBackend(cmd.Context(), tests, path));
    if (json) {
      validatedFileOutput& record = doc.files.emplace_back();
      record.file = path;
      record.is_valid = answer.is_valid;
      record.errors = answer.errors;
      record.warnings = answer.warnings;
      for (const auto& m : answer.messages) {
        record.messages.push_back({m.severity, m.code, m.message, m.field_path, m.line,
                                   m.line_number, m.column, m.column_number, m.suggestion});
      }
    } else {
      printBackendYAMLDiagnostics(path, answer);
    }
    // Counts files, while the two sums add up what the service reported per file. Two invalid
    // files with 2 errors and 1 error give invalid 2 and errors 3. The verdict rests on is_valid,
    // not on the error count.
    if (!answer.is_valid) ++invalid;
    errors += answer.errors;
    warnings += answer.warnings;
  }
  // Written before the verdict is returned, so a run with invalid files still delivers its
  // document.
  if (json) {
    doc.is_valid = invalid == 0;
    std::string text = TAMSO_TRY(base::json::Encode(doc, base::json::kCompactLine));
    (void)writeJSONText(text);
  }
  if (invalid > 0) {
    // A check that ran to its end with a bad verdict: the status carries exit code 1 and the
    // totals, unlike the plain errors passed on from the loop.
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
  // No files ask nothing of the service, so they need no credential.
  if (!files.empty()) {
    std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
    TAMSO_TRY(validateYAMLFilesWithBackend(cmd, families->tests, files));
  }
  // Reached only when every file passed, since an invalid one has already returned above. JSON
  // mode skips this sentence because its document already gives the result.
  if (!rootFlags(cmd).json) {
    ui::PrintSuccess("Validated {} YAML test {}", files.size(),
                     files.size() == 1 ? "file" : "files");
  }
  return base::Ok();
}

}  // namespace

// The argument rule demands at least one path, so the empty list that the handler allows for does
// not come from the command line.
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
