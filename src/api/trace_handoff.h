// The trace hand-off: the program's root span as the service's trace ingest
// acknowledged it, carried in a request context so that requests made under it
// can hang the service's spans below that root.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/context.h"

namespace tamso::api {

struct TraceHandoff {
  std::string Traceparent;   // W3C traceparent of the root span
  std::string HandoffToken;  // opaque token issued by the trace ingest
  std::string TraceID;       // trace id as the ingest reports it
  std::string RequestID;     // request id under which the root span was posted

  // "X-Request-ID" (the trimmed request id, or a new random UUID on every
  // call when it is blank), "X-Tamso-Traceparent" and
  // "X-Tamso-Trace-Handoff"; nothing when the traceparent or the token is
  // blank.
  std::optional<std::map<std::string, std::string>> Headers() const;
};

// ctx with the hand-off stored in it; ctx unchanged when there is none.
base::Context WithTraceHandoff(const base::Context& ctx, const TraceHandoff* handoff);
std::optional<TraceHandoff> TraceHandoffFromContext(const base::Context& ctx);

}  // namespace tamso::api
