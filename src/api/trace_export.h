// Trace export: the program's root spans (the dev loop's and a device
// start's), posted to the service's CLI trace ingest for a hand-off token, and
// the spans of requests that hot reload relays to the local dev server. Spans
// travel as OTLP TracesData in the Protocol Buffers encoding, with a small
// header set of their own. Every failure is for the caller to ignore: tracing
// is best effort.
#pragma once

#include <string>

#include "base/time.h"

namespace tamso::api {

// The measurements of one request relayed to the local dev server.
struct HotReloadLocalMetroSpanInput {
  std::string ParentTraceparent;  // traceparent the service sent with the request
  std::string Method;
  std::string Path;  // possibly with a query
  std::string RequestClass;
  std::string Platform;
  int StatusCode = 0;  // 0 when the local server gave no answer
  base::Time StartedAt;
  base::Time EndedAt;
  base::Duration TTFB{0};           // to the first response byte
  base::Duration FirstBodyByte{0};  // to the first body byte
  std::string Error;                // empty on success
  bool RangePresent = false;
  std::string ResponseContentType;
  bool ResponseContentLengthPresent = false;
  bool ResponseContentRangePresent = false;
  bool ResponseAcceptRangesPresent = false;
};

// The operations are members of Client (client.h):
//   Result<TraceHandoff> ExportDevTraceHandoff(ctx): the dev loop's root trace
//     ("CLI: tamso dev") under a new request id;
//   Result<TraceHandoff> exportStartDeviceTrace(ctx, request_id): a device
//     start's root trace under the request id the start request sends;
//   Result<TraceHandoff> exportRootCLITrace(ctx, request_id, span_name,
//     command): one root span, exported to the trace ingest as it ends;
//   Status ExportHotReloadLocalMetroSpan(ctx, input): one span under the
//     traceparent of a relayed request.

}  // namespace tamso::api
