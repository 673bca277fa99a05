// Internals of the trace export (private to api; here for its tests).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/client.h"
#include "api/otlp_trace.pb.h"
#include "api/trace_handoff.h"
#include "base/context.h"
#include "base/error.h"
#include "platform/trace/trace.h"

namespace tamso::api {

namespace trace = platform::trace;

// The client's version without surrounding white space, "dev" when empty.
std::string effectiveVersion(const Client& client);
std::string newTraceRequestID();
bool isAllowedCLIRootSpanName(std::string_view name);

otlp::Span::SpanKind spanKindToOTLP(trace::SpanKind kind);
void statusToOTLP(trace::StatusCode code, const std::string& description, otlp::Status* out);
// False for kinds OTLP does not get from us (lists).
bool attributeValueToOTLP(const trace::AttributeValue& value, otlp::AnyValue* out);
void attributesToOTLP(const std::vector<trace::Attribute>& attrs,
                      google::protobuf::RepeatedPtrField<otlp::KeyValue>* out);
void spanToOTLP(const trace::SpanData& span, otlp::Span* out);
// One TracesData with one resource, one scope and the span, encoded.
Result<std::string> marshalSingleSpan(const std::vector<trace::Attribute>& resource,
                                      const trace::Scope& scope, const trace::SpanData& span);
std::string traceparentFromSpanContext(const trace::SpanContext& sc);

// The body for a root span and its traceparent.
struct ExportRequest {
  std::string body;
  std::string traceparent;
};
Result<ExportRequest> exportRequestForSpan(const trace::SpanData& span);

// The trace and parent span ids of a traceparent, nothing when it is not one.
std::optional<std::pair<trace::TraceID, trace::SpanID>> parseTraceparentIDs(std::string_view text);
bool allZeroBytes(std::string_view bytes);
Result<trace::SpanID> randomTraceSpanID();
// Trimmed, without query, at most 200 bytes.
std::string sanitizeSpanPath(std::string_view path);
// The first max bytes of s.
std::string truncateAttribute(std::string_view s, size_t max);

// The posts, with their own header set and a 3-second limit, without retry.
Result<TraceHandoff> postCLITrace(const Client& client, const base::Context& ctx,
                                  std::string_view request_id, std::string body);
Status postCLISpan(const Client& client, const base::Context& ctx, std::string_view request_id,
                   std::string body);

// The exporter of one root-trace call: posts its one span and keeps the
// hand-off or the failure for the call to read after the span has ended.
class cliTraceExporter : public trace::SpanExporter {
 public:
  cliTraceExporter(const Client& client, std::string request_id)
      : client(client), requestID(std::move(request_id)) {}
  Status ExportSpans(const base::Context& ctx, const std::vector<trace::SpanData>& spans) override;
  Status Shutdown(const base::Context&) override { return base::Ok(); }

  const Client& client;
  std::string requestID;
  std::optional<TraceHandoff> result;
  std::optional<base::Error> err;
};

}  // namespace tamso::api
