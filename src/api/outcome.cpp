#include "api/outcome.h"

#include "api/errors.h"
#include "platform/http/http.h"

namespace tamso::api {

RequestOutcome OutcomeOf(const base::Error& err) {
  if (base::As<UnknownOutcome>(err)) return RequestOutcome::kUnknown;
  if (AsAPIError(err)) return RequestOutcome::kRefused;
  // A read whose answer was lost is unknown too; nothing it did needs saying.
  if (base::As<platform::http::TransportError>(err) && !platform::http::NeverSent(err)) {
    return RequestOutcome::kUnknown;
  }
  return RequestOutcome::kNotSent;
}

base::Error unknownOutcomeError(const base::Error& cause) {
  return base::Error::Of(
      UnknownOutcome{cause.text() +
                     "; the request was sent but no whole answer came, so it may or may not have "
                     "taken effect"},
      cause);
}

}  // namespace tamso::api
