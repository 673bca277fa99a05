/*
 * Builds OTLP spans one at a time and posts each in its own HTTP request. A root span runs through
 * a tracer provider that hands it to cliTraceExporter when it ends; the exporter encodes and posts
 * it and keeps the hand-off or the error in its fields, which exportRootCLITrace reads after the
 * shutdown. A hot-reload span bypasses the provider: its record is filled in by hand under a
 * parent taken from a received traceparent, then encoded and posted directly. Both paths share the
 * common attributes, the encoder and sendTelemetry.
 */
#include "api/trace_export.h"

#include <fmt/format.h>

#include <vector>

#include "api/client_json.h"
#include "api/trace_handoff.h"
#include "api/trace_otlp.h"
#include "backendheaders/backendheaders.h"
#include "base/build_target.h"
#include "base/encoding.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/uuid.h"

namespace tamso::api {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kDevSpanName = "CLI: tamso dev";
constexpr std::string_view kDeviceStartSpanName = "CLI: tamso device start";
constexpr std::string_view kHotReloadSpanName = "CLI: hotreload.local_metro_request";
constexpr std::string_view kScopeName = "tamso-cli";
// Applies to each post and, separately, to the provider's shutdown in exportRootCLITrace.
constexpr base::Duration kPostTimeout = 3s;
constexpr size_t kMaxErrorBody = 1024;

// The ingest's answer to a root span. postCLITrace refuses it when the token or the trace id is
// empty, or when the request id is not the one that was sent.
struct cliTraceIngestResponse {
  std::string handoff_token;
  std::string trace_id;
  std::string request_id;
};
TAMSO_JSON_RECORD(cliTraceIngestResponse) {
  field("handoff_token", &Self::handoff_token);
  field("trace_id", &Self::trace_id);
  field("request_id", &Self::request_id);
}

// Root traces merge this with the resource read from the environment; the hot-reload span carries
// it alone.
std::vector<trace::Attribute> serviceResource(const Client& client) {
  return {trace::String("service.name", "tamso-cli"),
          trace::String("service.version", effectiveVersion(client))};
}

// The attributes every span of the program starts with.
std::vector<trace::Attribute> commonAttributes(const Client& client, std::string_view command,
                                               std::string_view request_id) {
  return {
      trace::String("cli.version", effectiveVersion(client)),
      trace::String("os.type", std::string(base::BuildOS())),
      trace::String("os.arch", std::string(base::BuildArch())),
      trace::String("tamso.client", "cli"),
      trace::String("tamso.command", std::string(command)),
      trace::String("tamso.request_id", std::string(request_id)),
  };
}

// The bytes of a valid UTF-8 text that fit in max, never splitting a
// character.
std::string_view cutAtCharacter(std::string_view s, size_t max) {
  if (s.size() <= max) return s;
  // s[end] is the first byte to be dropped. While it is a UTF-8 continuation byte (10xxxxxx) the
  // cut lies inside a character, so it moves back to that character's lead byte. "aé" is 61 C3 A9:
  // with max 2, s[2] is A9, end becomes 1, s[1] is C3, and "a" remains. The index stays in range
  // because s is longer than max here.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
    --end;
  return s.substr(0, end);
}

platform::http::Request telemetryRequest(const Client& client, std::string_view path,
                                         std::string_view request_id, std::string body) {
  platform::http::Request req;
  req.method = "POST";
  req.url = client.BaseURL() + std::string(path);
  req.body = platform::http::Body::Bytes(std::move(body));
  req.headers.Set("Authorization", "Bearer " + client.GetAPIKey());
  req.headers.Set("Content-Type", "application/x-protobuf");
  req.headers.Set("User-Agent", client.userAgent());
  req.headers.Set("X-Tamso-Client", "cli");
  backendheaders::SetCloudAgentConversationContext(req.headers);
  // The same id stands in the span's tamso.request_id attribute, and postCLITrace expects the
  // answer to repeat it, so all three must come from one value.
  req.headers.Set("X-Request-ID", std::string(request_id));
  return req;
}

struct TelemetryAnswer {
  // Stays 0 until an answer's head arrives, which is how sendTelemetry tells a failure to get any
  // answer from one that came later.
  int status = 0;
  std::string body;  // the whole body of a 2xx answer; at most 1024 bytes otherwise
};

// Sends the post; a 2xx answer's body is read only when wanted.
Result<TelemetryAnswer> sendTelemetry(const Client& client, const base::Context& ctx,
                                      platform::http::Request req, bool want_body) {
  // The limit covers the whole exchange, the reading of the body included, because Stream runs
  // under this context.
  auto [post_ctx, cancel] = base::WithTimeout(ctx, kPostTimeout);
  TelemetryAnswer answer;
  // A marker, not a failure: a callback returns it to end the stream early, and the check after
  // Stream recognises it with SameAs. Any other error is a real one.
  static const base::Error enough("enough of the body");
  auto ok_status = [&] { return answer.status >= 200 && answer.status <= 299; };
  Status st = client.httpClient().Stream(
      post_ctx, std::move(req),
      {.on_response =
           [&](const platform::http::Response& resp) {
             answer.status = resp.status;
             // The status alone settles a 2xx answer whose body nobody wants. An answer outside
             // 2xx reads on, whatever want_body says.
             if (ok_status() && !want_body) return Status(enough);
             return base::Ok();
           },
       .on_data =
           [&](std::string_view data) {
             if (ok_status()) {
               answer.body.append(data);
               return base::Ok();
             }
             // The subtraction cannot wrap, since the stream is stopped as soon as the body
             // reaches the cap. With 1000 bytes held, a chunk of 100 gives 24 and the next line
             // ends the stream at 1024.
             answer.body.append(data.substr(0, kMaxErrorBody - answer.body.size()));
             if (answer.body.size() >= kMaxErrorBody) return Status(enough);
             return base::Ok();
           }});
  cancel();
  // Once a status outside 2xx is known, a broken read of its body is dropped and the caller still
  // gets the status. A 2xx body cut short is an error, because its JSON would be incomplete.
  if (!st.ok() && !st.error().SameAs(enough)) {
    // A failure before the answer, or while reading a body that is needed.
    if (answer.status == 0 || ok_status()) return std::move(st).error();
  }
  return answer;
}

}  // namespace

// ----- helpers -----

std::string effectiveVersion(const Client& client) {
  std::string v(base::text::TrimSpace(client.version()));
  return v.empty() ? "dev" : v;
}

std::string newTraceRequestID() {
  return base::UUID::NewRandom().String();
}

// exportRequestForSpan refuses every other name. The hot-reload span's name is not listed because
// that span is encoded without passing through there; a new kind of root span must be added here.
bool isAllowedCLIRootSpanName(std::string_view name) {
  return name == kDevSpanName || name == kDeviceStartSpanName;
}

std::string traceparentFromSpanContext(const trace::SpanContext& sc) {
  return trace::Traceparent(sc);
}

// True for an empty text as well. W3C Trace Context treats an all-zero trace or span id as
// invalid, hence the checks on parsed and on generated ids.
bool allZeroBytes(std::string_view bytes) {
  for (char c : bytes) {
    if (c != 0) return false;
  }
  return true;
}

// Accepts version-traceid-spanid-flags in either letter case and with white space around it. The
// parts are views into lower, so they must not outlive this call; the ids are copied out before it
// returns.
std::optional<std::pair<trace::TraceID, trace::SpanID>> parseTraceparentIDs(std::string_view text) {
  std::string lower = base::text::ToLower(text);
  std::string_view tp = base::text::TrimSpace(lower);
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t dash = tp.find('-', start);
    // Without a further dash the count is npos and the part runs to the end. A trailing dash
    // yields one more, empty part, so the count of four below refuses it.
    parts.push_back(tp.substr(start, dash == std::string_view::npos ? dash : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (parts.size() != 4 || parts[0] == "ff") return std::nullopt;
  // 32 hex digits decode to 16 bytes and 16 digits to 8, the sizes of the two ids. Checking this
  // first keeps the copies below within their arrays.
  if (parts[1].size() != 32 || parts[2].size() != 16) return std::nullopt;
  auto trace_id = base::HexDecode(parts[1]);
  auto span_id = base::HexDecode(parts[2]);
  if (!trace_id || !span_id || allZeroBytes(*trace_id) || allZeroBytes(*span_id))
    return std::nullopt;
  std::pair<trace::TraceID, trace::SpanID> ids;
  std::copy(trace_id->begin(), trace_id->end(), ids.first.begin());
  std::copy(span_id->begin(), span_id->end(), ids.second.begin());
  return ids;
}

Result<trace::SpanID> randomTraceSpanID() {
  trace::SpanID id{};
  std::string raw;
  // Draws again in the rare case of eight zero bytes, which would not be a valid span id.
  do {
    raw = base::RandomBytes(id.size());
  } while (allZeroBytes(raw));
  std::copy(raw.begin(), raw.end(), id.begin());
  return id;
}

std::string sanitizeSpanPath(std::string_view path) {
  std::string_view p = base::text::TrimSpace(path);
  // With no '?' in the path, find gives npos and substr keeps all of it.
  p = p.substr(0, p.find('?'));
  return truncateAttribute(p, 200);
}

// The result can be shorter than max, as a character is never split: with max 200 and a three-byte
// character at offsets 198 to 200, the cut falls back to 198 bytes.
std::string truncateAttribute(std::string_view s, size_t max) {
  return std::string(cutAtCharacter(s, max));
}

// ----- OTLP records -----

otlp::Span::SpanKind spanKindToOTLP(trace::SpanKind kind) {
  // Mapped by name, so the numbers of the two enums need not agree; a kind not listed becomes
  // unspecified.
  switch (kind) {
    case trace::SpanKind::kInternal:
      return otlp::Span::SPAN_KIND_INTERNAL;
    case trace::SpanKind::kServer:
      return otlp::Span::SPAN_KIND_SERVER;
    case trace::SpanKind::kClient:
      return otlp::Span::SPAN_KIND_CLIENT;
    case trace::SpanKind::kProducer:
      return otlp::Span::SPAN_KIND_PRODUCER;
    case trace::SpanKind::kConsumer:
      return otlp::Span::SPAN_KIND_CONSUMER;
    default:
      return otlp::Span::SPAN_KIND_UNSPECIFIED;
  }
}

void statusToOTLP(trace::StatusCode code, const std::string& description, otlp::Status* out) {
  // The message is set whatever the code is, so an unset status can still carry a description.
  out->set_message(base::text::ReplaceInvalidUTF8(description));
  switch (code) {
    case trace::StatusCode::kError:
      out->set_code(otlp::Status::STATUS_CODE_ERROR);
      break;
    case trace::StatusCode::kOk:
      out->set_code(otlp::Status::STATUS_CODE_OK);
      break;
    default:
      out->set_code(otlp::Status::STATUS_CODE_UNSET);
      break;
  }
}

// On false nothing has been written to out.
bool attributeValueToOTLP(const trace::AttributeValue& value, otlp::AnyValue* out) {
  if (const bool* b = std::get_if<bool>(&value)) {
    out->set_bool_value(*b);
  } else if (const int64_t* i = std::get_if<int64_t>(&value)) {
    out->set_int_value(*i);
  } else if (const double* d = std::get_if<double>(&value)) {
    out->set_double_value(*d);
  } else if (const std::string* s = std::get_if<std::string>(&value)) {
    // Protocol Buffers texts are UTF-8.
    out->set_string_value(base::text::ReplaceInvalidUTF8(*s));
  } else {
    return false;
  }
  return true;
}

void attributesToOTLP(const std::vector<trace::Attribute>& attrs,
                      google::protobuf::RepeatedPtrField<otlp::KeyValue>* out) {
  for (const auto& attr : attrs) {
    otlp::AnyValue value;
    // The value is converted before Add, so an attribute of an unsupported kind leaves no entry
    // behind, not even a key without a value.
    if (!attributeValueToOTLP(attr.value, &value)) continue;
    otlp::KeyValue* kv = out->Add();
    kv->set_key(base::text::ReplaceInvalidUTF8(attr.key));
    *kv->mutable_value() = std::move(value);
  }
}

void spanToOTLP(const trace::SpanData& span, otlp::Span* out) {
  // OTLP's Protocol Buffers form carries ids as raw bytes, 16 and 8 of them, not as the hex text
  // of a traceparent.
  auto bytes = [](const auto& id) {
    return std::string(reinterpret_cast<const char*>(id.data()), id.size());
  };
  out->set_trace_id(bytes(span.context.trace_id));
  out->set_span_id(bytes(span.context.span_id));
  // A missing parent id is what marks a root span in OTLP, so an invalid parent must leave the
  // field unset rather than send zero bytes.
  if (span.parent.IsValid()) out->set_parent_span_id(bytes(span.parent.span_id));
  out->set_name(base::text::ReplaceInvalidUTF8(span.name));
  out->set_kind(spanKindToOTLP(span.kind));
  out->set_start_time_unix_nano(static_cast<uint64_t>(span.start.UnixNanos()));
  out->set_end_time_unix_nano(static_cast<uint64_t>(span.end.UnixNanos()));
  attributesToOTLP(span.attributes, out->mutable_attributes());
  statusToOTLP(span.status_code, span.status_description, out->mutable_status());
}

Result<std::string> marshalSingleSpan(const std::vector<trace::Attribute>& resource,
                                      const trace::Scope& scope, const trace::SpanData& span) {
  otlp::TracesData data;
  // data owns the nested messages; rs and ss only point into it and stay valid until it goes.
  otlp::ResourceSpans* rs = data.add_resource_spans();
  attributesToOTLP(resource, rs->mutable_resource()->mutable_attributes());
  otlp::ScopeSpans* ss = rs->add_scope_spans();
  ss->mutable_scope()->set_name(base::text::ReplaceInvalidUTF8(scope.name));
  ss->mutable_scope()->set_version(base::text::ReplaceInvalidUTF8(scope.version));
  spanToOTLP(span, ss->add_spans());
  std::string out;
  if (!data.SerializeToString(&out)) return base::Error("failed to encode trace data");
  return out;
}

// Resource and scope are read from the span itself, where the tracer left them. The traceparent is
// returned beside the body because the ingest's answer does not supply one and ExportSpans has to
// add it to the hand-off.
Result<ExportRequest> exportRequestForSpan(const trace::SpanData& span) {
  if (!isAllowedCLIRootSpanName(span.name)) {
    return base::Error("unexpected CLI span name " + base::Quote(span.name));
  }
  std::string traceparent = traceparentFromSpanContext(span.context);
  if (traceparent.empty()) return base::Error("invalid CLI span context");
  std::string body = TAMSO_TRY(marshalSingleSpan(span.resource.attributes(), span.scope, span));
  return ExportRequest{std::move(body), std::move(traceparent)};
}

// ----- posts -----

Result<TraceHandoff> postCLITrace(const Client& client, const base::Context& ctx,
                                  std::string_view request_id, std::string body) {
  auto answer = TAMSO_TRY(sendTelemetry(
      client, ctx, telemetryRequest(client, "/api/v1/telemetry/cli-traces", request_id, body),
      true));
  if (answer.status < 200 || answer.status > 299) {
    return base::Error(fmt::format("CLI trace ingest returned status {}", answer.status));
  }
  std::string_view value = TAMSO_TRY(detail::firstJSONValue(answer.body));
  cliTraceIngestResponse decoded;
  TAMSO_TRY(base::json::DecodeInto(value, decoded));
  // An answer that carries another request's id is refused even if its token is present, so a
  // hand-off always belongs to the span just posted.
  if (decoded.handoff_token.empty() || decoded.trace_id.empty() ||
      decoded.request_id != request_id) {
    return base::Error("CLI trace ingest returned invalid handoff");
  }
  // Traceparent stays empty here; ExportSpans fills it in.
  TraceHandoff handoff;
  handoff.HandoffToken = std::move(decoded.handoff_token);
  handoff.TraceID = std::move(decoded.trace_id);
  handoff.RequestID = std::move(decoded.request_id);
  return handoff;
}

// Any 2xx status is success; the answer's body is not read.
Status postCLISpan(const Client& client, const base::Context& ctx, std::string_view request_id,
                   std::string body) {
  auto answer = TAMSO_TRY(sendTelemetry(
      client, ctx, telemetryRequest(client, "/api/v1/telemetry/cli-spans", request_id, body),
      false));
  if (answer.status < 200 || answer.status > 299) {
    return base::Error(fmt::format("CLI span ingest returned status {}", answer.status));
  }
  return base::Ok();
}

Status cliTraceExporter::ExportSpans(const base::Context& ctx,
                                     const std::vector<trace::SpanData>& spans) {
  // Each failure is both stored and returned. The stored copy is the one that counts, since
  // exportRootCLITrace drops the status of the shutdown and looks only at err and result.
  auto fail = [&](base::Error e) {
    err = e;
    return Status(std::move(e));
  };
  // One exporter serves one root span and has room for one hand-off, so an empty batch or a larger
  // one fails before anything is posted.
  if (spans.size() != 1) {
    return fail(base::Error(fmt::format("expected one CLI span, got {}", spans.size())));
  }
  auto req = exportRequestForSpan(spans[0]);
  if (!req.ok()) return fail(req.error());
  auto handoff = postCLITrace(client, ctx, requestID, std::move(req->body));
  if (!handoff.ok()) return fail(handoff.error());
  handoff->Traceparent = req->traceparent;
  result = std::move(handoff).value();
  return base::Ok();
}

// ----- the operations -----

Result<TraceHandoff> Client::exportRootCLITrace(const base::Context& ctx,
                                                std::string_view request_id,
                                                std::string_view span_name,
                                                std::string_view command) const {
  const Client& client = *this;
  // Trimming only tests for blank values here; the key and the request id are used as given.
  if (base::text::TrimSpace(client.GetAPIKey()).empty()) return base::Error("missing API key");
  if (base::text::TrimSpace(request_id).empty()) return base::Error("missing request ID");

  trace::Resource resource = trace::Resource::Merge(trace::Resource::FromEnvironment(),
                                                    trace::Resource(serviceResource(client)));
  // Shared with the provider, so that err and result can still be read here after the provider has
  // been shut down. It refers to the client without owning it, which holds because the client
  // outlives this call.
  auto exporter = std::make_shared<cliTraceExporter>(client, std::string(request_id));
  auto provider = trace::TracerProvider::New(std::move(resource), exporter);
  trace::Span span = provider->GetTracer(std::string(kScopeName))
                         .Start(ctx, std::string(span_name), trace::SpanKind::kClient,
                                commonAttributes(client, command, request_id));
  // Taken while the span is at hand, as a fallback for a hand-off that has no traceparent of its
  // own.
  std::string traceparent = traceparentFromSpanContext(span.context());
  // Ending the span is what sets off the export, so everything it should carry must be in place by
  // now.
  span.End();
  {
    auto [shutdown_ctx, cancel] = base::WithTimeout(ctx, kPostTimeout);
    (void)provider->Shutdown(shutdown_ctx);
  }

  // Read only after End and Shutdown, when the exporter has finished writing its fields; a stored
  // error wins over a result.
  if (exporter->err) return *exporter->err;
  if (exporter->result && !exporter->result->HandoffToken.empty()) {
    TraceHandoff handoff = *exporter->result;
    if (handoff.Traceparent.empty()) handoff.Traceparent = traceparent;
    if (handoff.RequestID.empty()) handoff.RequestID = std::string(request_id);
    return handoff;
  }
  // postCLITrace never returns an empty token, so this is reached when the exporter was not called
  // with the span and neither field was set.
  return base::Error("CLI trace handoff missing token");
}

Result<TraceHandoff> Client::ExportDevTraceHandoff(const base::Context& ctx) const {
  return exportRootCLITrace(ctx, newTraceRequestID(), kDevSpanName, "tamso.dev");
}

Result<TraceHandoff> Client::exportStartDeviceTrace(const base::Context& ctx,
                                                    std::string_view request_id) const {
  return exportRootCLITrace(ctx, request_id, kDeviceStartSpanName, "tamso.device.start");
}

// Joins the sender's trace: the new span keeps the trace id of ParentTraceparent, gets a random
// span id and names the sender's span as its parent. The key, the parent and the ids are settled
// first, so a bad input fails before anything is sent.
Status Client::ExportHotReloadLocalMetroSpan(const base::Context& ctx,
                                             const HotReloadLocalMetroSpanInput& input) const {
  const Client& client = *this;
  if (base::text::TrimSpace(client.GetAPIKey()).empty()) return base::Error("missing API key");
  auto parent = parseTraceparentIDs(input.ParentTraceparent);
  if (!parent) return base::Error("invalid parent traceparent");
  trace::SpanID span_id = TAMSO_TRY(randomTraceSpanID());
  std::string request_id = newTraceRequestID();

  // A missing start becomes now, and a missing or earlier end becomes the start. A start at
  // 12:00:05 with an end at 12:00:03 gives a span of zero length, never a negative one.
  base::Time start = input.StartedAt.IsZero() ? base::Time::Now() : input.StartedAt;
  base::Time end = input.EndedAt;
  if (end.IsZero() || end < start) end = start;

  std::vector<trace::Attribute> attrs =
      commonAttributes(client, "tamso.hotreload.local_metro_request", request_id);
  attrs.push_back(
      trace::String("http.method", base::text::ToUpper(base::text::TrimSpace(input.Method))));
  attrs.push_back(
      trace::String("hotreload.request_class", base::text::Trimmed(input.RequestClass)));
  attrs.push_back(trace::String("hotreload.platform", base::text::Trimmed(input.Platform)));
  attrs.push_back(trace::String("hotreload.path", sanitizeSpanPath(input.Path)));
  attrs.push_back(trace::Bool("hotreload.range_present", input.RangePresent));
  attrs.push_back(
      trace::Bool("hotreload.response.content_length_present", input.ResponseContentLengthPresent));
  attrs.push_back(
      trace::Bool("hotreload.response.content_range_present", input.ResponseContentRangePresent));
  attrs.push_back(
      trace::Bool("hotreload.response.accept_ranges_present", input.ResponseAcceptRangesPresent));
  if (std::string_view ct = base::text::TrimSpace(input.ResponseContentType); !ct.empty()) {
    attrs.push_back(trace::String("http.response.content_type", truncateAttribute(ct, 120)));
  }
  // 0 means no answer came, so the attribute is left out instead of reporting a status of 0.
  if (input.StatusCode >= 1) attrs.push_back(trace::Int("http.status_code", input.StatusCode));
  // The cast drops fractions: 1.9 ms is sent as 1. The tests below look at the full duration, so
  // 0.4 ms still yields an attribute, with the value 0, while an unmeasured time yields none.
  auto whole_ms = [](base::Duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  if (input.TTFB > base::Duration::zero())
    attrs.push_back(trace::Int("hotreload.ttfb_ms", whole_ms(input.TTFB)));
  if (input.FirstBodyByte > base::Duration::zero())
    attrs.push_back(trace::Int("hotreload.first_body_byte_ms", whole_ms(input.FirstBodyByte)));
  // Cut once and used twice, as the error.message attribute and as the status description, so both
  // hold the same text.
  std::string error = truncateAttribute(base::text::TrimSpace(input.Error), 200);
  if (!error.empty()) attrs.push_back(trace::String("error.message", error));

  trace::SpanData span;
  span.name = std::string(kHotReloadSpanName);
  span.context = trace::SpanContext{parent->first, span_id, true};
  span.parent = trace::SpanContext{parent->first, parent->second, true};
  span.kind = trace::SpanKind::kClient;
  span.start = start;
  span.end = end;
  span.attributes = std::move(attrs);
  // Error text outweighs the status code: a 200 whose body then failed is an error. A 503 without
  // text is an error with an empty description. A 404 without text, or no status and no text,
  // stays unset.
  if (!error.empty() || input.StatusCode >= 500) {
    span.status_code = trace::StatusCode::kError;
    span.status_description = error;
  } else if (input.StatusCode >= 1 && input.StatusCode <= 399) {
    span.status_code = trace::StatusCode::kOk;
  }
  // Calls the encoder directly, as exportRequestForSpan would refuse this span's name.
  std::string body = TAMSO_TRY(
      marshalSingleSpan(serviceResource(client), trace::Scope{std::string(kScopeName), ""}, span));
  return postCLISpan(client, ctx, request_id, std::move(body));
}

}  // namespace tamso::api
