// What became of a request that failed: it never reached the service, the
// service answered it (refused it), or it was sent and no whole answer came,
// so the service may or may not have carried it out. The client decides it
// where the failure is seen; every front end reads it from the error.
//
//   if (api::OutcomeOf(err) == api::RequestOutcome::kUnknown) ... "may have started" ...
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::base {
class ShownCommand;
}

namespace tamso::api {

enum class RequestOutcome {
  kNotSent,  // nothing reached the service (or the failure came before sending)
  kRefused,  // the service answered with an error
  kUnknown,  // sent, and no whole answer came (a write then says it may have taken effect)
};

// The payload of a request, other than a read, that was sent and whose
// answer was lost: reset, cut short or timed out after it went out.
struct UnknownOutcome {
  std::string text;
  std::string Text() const { return text; }
};

// The outcome of the request whose failure err is (anywhere in its chain).
RequestOutcome OutcomeOf(const base::Error& err);
inline bool OutcomeUnknown(const base::Error& err) {
  return OutcomeOf(err) == RequestOutcome::kUnknown;
}

// cause marked as an unknown outcome, with the sentence that says so.
base::Error unknownOutcomeError(const base::Error& cause);

// What a front end says of a start or a write whose answer was lost:
// "<what may have happened>: <cause>", then on a line of its own the command
// that shows whether it did: "See whether it did before trying again: <look>".
base::Error MayHaveHappenedError(std::string_view may_have, const base::Error& cause,
                                 const base::ShownCommand& look);
// The same for a cause known only by its text.
base::Error MayHaveHappenedError(std::string_view may_have, std::string_view cause,
                                 const base::ShownCommand& look);
// The text alone, for a front end that adds to it.
std::string MayHaveHappenedText(std::string_view may_have, std::string_view cause,
                                const base::ShownCommand& look);

}  // namespace tamso::api
