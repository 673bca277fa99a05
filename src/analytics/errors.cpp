/*
 * Wraps errors in typed kinds that telemetry can find later in the error chain. Each wrapper
 * copies the text of the error it wraps, so the message stays the same, and hands that error on as
 * its cause.
 */
#include "analytics/errors.h"

namespace tamso::analytics {

base::Error WithSafeDiagnostic(const base::Error& err, std::string diagnostic) {
  return base::Error::Of(SafeDiagnosticError{err.text(), std::move(diagnostic)}, err);
}

std::optional<base::Error> WithSafeDiagnostic(const std::optional<base::Error>& err,
                                              std::string diagnostic) {
  if (!err) return std::nullopt;
  return WithSafeDiagnostic(*err, std::move(diagnostic));
}

base::Error CompletedWithExitCode(const std::optional<base::Error>& err,
                                  CommandCompletion completion) {
  // The cause is settled first because its text also becomes the wrapper's text. Without an error,
  // both therefore carry the fixed message.
  base::Error cause = err ? *err : base::Error("command completed with non-zero exit");
  return base::Error::Of(CompletedError{cause.text(), std::move(completion)}, cause);
}

std::optional<std::string> SafeDiagnosticOf(const base::Error& err) {
  if (const auto* e = base::As<SafeDiagnosticError>(err)) return e->diagnostic;
  return std::nullopt;
}

}  // namespace tamso::analytics
