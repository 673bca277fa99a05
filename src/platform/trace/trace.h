// A small tracing facility: spans with attributes, kind and status, made by a
// tracer provider that samples every span and hands each one to its exporter
// synchronously when it ends; resources read from OTEL_RESOURCE_ATTRIBUTES and
// OTEL_SERVICE_NAME; the W3C traceparent of a span context; and one
// process-wide handler of export errors.
//
//   auto exporter = std::make_shared<MyExporter>();
//   auto provider = trace::TracerProvider::New(resource, exporter);
//   trace::Span span = provider->GetTracer("tamso-cli").Start(ctx, "work",
//       trace::SpanKind::kClient, {trace::String("k", "v")});
//   std::string tp = trace::Traceparent(span.context());
//   span.End();                       // exporter->ExportSpans runs here
//   provider->Shutdown(ctx);
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace tamso::platform::trace {

using base::Result;
using base::Status;

// The value kinds of an attribute: bool, signed 64-bit integer, 64-bit float,
// text, and a list of texts.
using AttributeValue = std::variant<bool, int64_t, double, std::string, std::vector<std::string>>;

struct Attribute {
  std::string key;
  AttributeValue value;
  bool operator==(const Attribute&) const = default;
};

inline Attribute Bool(std::string key, bool v) {
  return {std::move(key), v};
}
inline Attribute Int(std::string key, int64_t v) {
  return {std::move(key), v};
}
inline Attribute Float(std::string key, double v) {
  return {std::move(key), v};
}
inline Attribute String(std::string key, std::string v) {
  return {std::move(key), std::move(v)};
}
inline Attribute StringList(std::string key, std::vector<std::string> v) {
  return {std::move(key), std::move(v)};
}

enum class SpanKind { kUnspecified, kInternal, kServer, kClient, kProducer, kConsumer };
enum class StatusCode { kUnset, kError, kOk };

using TraceID = std::array<uint8_t, 16>;
using SpanID = std::array<uint8_t, 8>;

struct SpanContext {
  TraceID trace_id{};
  SpanID span_id{};
  bool sampled = false;

  // Both ids are non-zero.
  bool IsValid() const;
};

// Random ids from the system's cryptographic source, never all zero.
TraceID NewTraceID();
SpanID NewSpanID();

// The W3C Trace Context traceparent of sc ("00-<trace id>-<span id>-<flags>",
// lower-case hex, flags 01 when sampled), or "" when either id is zero.
std::string Traceparent(const SpanContext& sc);

// A set of attributes describing what produces spans, keys unique and in
// byte order.
class Resource {
 public:
  Resource() = default;
  // Later attributes of the same key win.
  explicit Resource(std::vector<Attribute> attributes);
  // OTEL_RESOURCE_ATTRIBUTES ("key=value,...", values %-decoded, white
  // space around keys and values trimmed, malformed entries skipped) with
  // OTEL_SERVICE_NAME, when set, as service.name.
  static Resource FromEnvironment();
  // The attributes of base with those of overrides on top.
  static Resource Merge(const Resource& base, const Resource& overrides);

  const std::vector<Attribute>& attributes() const { return attributes_; }

 private:
  std::vector<Attribute> attributes_;
};

// The instrumentation scope: the name and version of a tracer.
struct Scope {
  std::string name;
  std::string version;
};

// A finished span as exporters see it.
struct SpanData {
  std::string name;
  SpanContext context;
  SpanContext parent;  // invalid for a root span
  SpanKind kind = SpanKind::kUnspecified;
  base::Time start;
  base::Time end;
  std::vector<Attribute> attributes;
  StatusCode status_code = StatusCode::kUnset;
  std::string status_description;
  Resource resource;
  Scope scope;
};

class SpanExporter {
 public:
  virtual ~SpanExporter() = default;
  virtual Status ExportSpans(const base::Context& ctx, const std::vector<SpanData>& spans) = 0;
  virtual Status Shutdown(const base::Context& ctx) = 0;
};

class TracerProvider;

class Span {
 public:
  const SpanContext& context() const { return data_.context; }
  // An error status keeps its description; other codes drop it.
  void SetStatus(StatusCode code, std::string description = "");
  // Records the end time and exports the span in this thread (once).
  void End();

 private:
  friend class Tracer;
  Span(std::shared_ptr<TracerProvider> provider, SpanData data)
      : provider_(std::move(provider)), data_(std::move(data)) {}
  std::shared_ptr<TracerProvider> provider_;
  SpanData data_;
  bool ended_ = false;
};

class Tracer {
 public:
  // A root span that starts now. Every span is sampled.
  Span Start(const base::Context& ctx, std::string name, SpanKind kind,
             std::vector<Attribute> attributes = {}) const;

 private:
  friend class TracerProvider;
  Tracer(std::shared_ptr<TracerProvider> provider, Scope scope)
      : provider_(std::move(provider)), scope_(std::move(scope)) {}
  std::shared_ptr<TracerProvider> provider_;
  Scope scope_;
};

// Hands every ended span to the exporter at once, in the task that ends it,
// with a fresh background context; export failures go to the process-wide
// error handler. Spans ended after Shutdown are dropped.
class TracerProvider : public std::enable_shared_from_this<TracerProvider> {
 public:
  static std::shared_ptr<TracerProvider> New(Resource resource,
                                             std::shared_ptr<SpanExporter> exporter);
  Tracer GetTracer(std::string name, std::string version = "");
  // Shuts the exporter down (once).
  Status Shutdown(const base::Context& ctx);

 private:
  friend class Span;
  friend class Tracer;
  TracerProvider(Resource resource, std::shared_ptr<SpanExporter> exporter)
      : resource_(std::move(resource)), exporter_(std::move(exporter)) {}
  void Export(SpanData data);

  Resource resource_;
  std::shared_ptr<SpanExporter> exporter_;
  std::mutex mu_;
  bool shut_down_ = false;
};

// The process-wide handler of tracing errors; by default errors are
// discarded.
void SetErrorHandler(std::function<void(const base::Error&)> handler);
void HandleError(const base::Error& err);

}  // namespace tamso::platform::trace
