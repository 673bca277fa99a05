/*
 * Turns a hand-off into request headers, and stores it in a context under a private key so that
 * code further down the call chain can read it back.
 */
#include "api/trace_handoff.h"

#include "base/text.h"
#include "base/uuid.h"

namespace tamso::api {

namespace {
// The address of this object is the context key; nothing else uses it.
const char traceHandoffContextKey = 0;
}  // namespace

std::optional<std::map<std::string, std::string>> TraceHandoff::Headers() const {
  std::string traceparent(base::text::TrimSpace(Traceparent));
  std::string token(base::text::TrimSpace(HandoffToken));
  // Tested before the request id, so no random id is drawn for headers that will not be sent.
  if (traceparent.empty() || token.empty()) return std::nullopt;
  std::string request_id(base::text::TrimSpace(RequestID));
  if (request_id.empty()) request_id = base::UUID::NewRandom().String();
  return std::map<std::string, std::string>{
      {"X-Request-ID", request_id},
      {"X-Tamso-Traceparent", traceparent},
      {"X-Tamso-Trace-Handoff", token},
  };
}

base::Context WithTraceHandoff(const base::Context& ctx, const TraceHandoff* handoff) {
  if (!handoff) return ctx;
  return base::WithValue(ctx, &traceHandoffContextKey, *handoff);
}

std::optional<TraceHandoff> TraceHandoffFromContext(const base::Context& ctx) {
  // The type must match the one WithTraceHandoff stores. The caller gets a copy, which does not
  // depend on the context's lifetime.
  if (const auto* h = ctx.ValueAs<TraceHandoff>(&traceHandoffContextKey)) return *h;
  return std::nullopt;
}

}  // namespace tamso::api
