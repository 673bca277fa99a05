// Error kinds that carry what command telemetry may record about a failure,
// and the business outcome a command attaches to its run.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/json/value.h"

namespace tamso::analytics {

// The business outcome of a command run in a domain of the caller's choosing
// (for example the test-run domain with the run's final status).
struct CommandCompletion {
  int ExitCode = 0;
  std::string Domain;
  std::string DomainStatus;
  base::json::Object Properties;
};

// A failure whose telemetry text is a fixed, safe diagnostic instead of the
// error's own text. Its text is the wrapped error's text.
struct SafeDiagnosticError {
  std::string text;
  std::string diagnostic;

  std::string Text() const { return text; }
  const std::string& safeDiagnostic() const { return diagnostic; }
};

// A command that ran to its end with a business outcome of its own (and a
// non-zero exit): telemetry records it as completed, not failed. Its text is
// the wrapped error's text.
struct CompletedError {
  std::string text;
  CommandCompletion completion;

  std::string Text() const { return text; }
  // A copy of the completion.
  CommandCompletion Completion() const { return completion; }
};

// err wrapped as a SafeDiagnosticError (the wrapped error stays reachable).
base::Error WithSafeDiagnostic(const base::Error& err, std::string diagnostic);
// Nothing for no error.
std::optional<base::Error> WithSafeDiagnostic(const std::optional<base::Error>& err,
                                              std::string diagnostic);

// err wrapped as a CompletedError; no error wraps "command completed with
// non-zero exit" instead.
base::Error CompletedWithExitCode(const std::optional<base::Error>& err,
                                  CommandCompletion completion);

// The diagnostic of the first SafeDiagnosticError in err's chain.
std::optional<std::string> SafeDiagnosticOf(const base::Error& err);

}  // namespace tamso::analytics
