// Error kinds that carry what command telemetry may record about a failure.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace tamso::analytics {

// A failure whose telemetry text is a fixed, safe diagnostic instead of the
// error's own text. Its text is the wrapped error's text.
struct SafeDiagnosticError {
  std::string text;
  std::string diagnostic;

  std::string Text() const { return text; }
  const std::string& safeDiagnostic() const { return diagnostic; }
};

// err wrapped as a SafeDiagnosticError (the wrapped error stays reachable).
base::Error WithSafeDiagnostic(const base::Error& err, std::string diagnostic);
// Nothing for no error.
std::optional<base::Error> WithSafeDiagnostic(const std::optional<base::Error>& err,
                                              std::string diagnostic);

// The diagnostic of the first SafeDiagnosticError in err's chain.
std::optional<std::string> SafeDiagnosticOf(const base::Error& err);

}  // namespace tamso::analytics
