/*
 * Sorts a failed request by the typed payload in its error chain and words the failures whose
 * effect is in doubt. unknownOutcomeError puts the mark on a cause, OutcomeOf finds it later, and
 * MayHaveHappenedError tells the user what to look at before trying again.
 */
#include "api/outcome.h"

#include <fmt/format.h>

#include "api/errors.h"
#include "base/shown_command.h"
#include "platform/http/http.h"

namespace tamso::api {

RequestOutcome OutcomeOf(const base::Error& err) {
  // Looked for first, so an error marked unknown stays unknown even if its chain also holds an API
  // or transport error.
  if (base::As<UnknownOutcome>(err)) return RequestOutcome::kUnknown;
  if (AsAPIError(err)) return RequestOutcome::kRefused;
  // A read whose answer was lost is unknown too; nothing it did needs saying.
  if (base::As<platform::http::TransportError>(err) && !platform::http::NeverSent(err)) {
    return RequestOutcome::kUnknown;
  }
  // Also reached by an error with no such payload, such as a local file that would not open.
  return RequestOutcome::kNotSent;
}

base::Error unknownOutcomeError(const base::Error& cause) {
  return base::Error::Of(
      UnknownOutcome{cause.text() +
                     "; the request was sent but no whole answer came, so it may or may not have "
                     "taken effect"},
      cause);
}

std::string MayHaveHappenedText(std::string_view may_have, std::string_view cause,
                                const base::ShownCommand& look) {
  return fmt::format("{}: {}\nSee whether it did before trying again: {}", may_have, cause,
                     look.Shown());
}

base::Error MayHaveHappenedError(std::string_view may_have, const base::Error& cause,
                                 const base::ShownCommand& look) {
  return base::Error::WithCause(MayHaveHappenedText(may_have, cause.text(), look), cause);
}

base::Error MayHaveHappenedError(std::string_view may_have, std::string_view cause,
                                 const base::ShownCommand& look) {
  return base::Error(MayHaveHappenedText(may_have, cause, look));
}

}  // namespace tamso::api
