/*
 * Creates spans, and passes each to an exporter in the thread that ends it. A TracerProvider makes
 * Tracers, a Tracer fills a Span with new ids, the resource and the start time, and Span::End
 * moves the data back to the provider for export. Tracers and spans share ownership of the
 * provider, so it lives as long as they do. Export failures and malformed environment entries go
 * to one process-wide handler guarded by its own mutex.
 */
#include "platform/trace/trace.h"

#include <algorithm>
#include <cstdlib>

#include "base/encoding.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/url.h"

namespace tamso::platform::trace {

namespace {

template <size_t N>
bool AllZero(const std::array<uint8_t, N>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

template <size_t N>
std::array<uint8_t, N> RandomID() {
  std::array<uint8_t, N> id{};
  // An all-zero id counts as invalid in SpanContext::IsValid, so such a draw is thrown away and
  // repeated.
  do {
    std::string raw = base::RandomBytes(N);
    std::copy(raw.begin(), raw.end(), id.begin());
  } while (AllZero(id));
  return id;
}

template <size_t N>
std::string Hex(const std::array<uint8_t, N>& bytes) {
  return base::HexEncode(std::string_view(reinterpret_cast<const char*>(bytes.data()), N));
}

// The mutex and the handler are function-local statics, so they are constructed on first use, even
// when that happens during the start-up of another source file.
std::mutex& HandlerMutex() {
  static std::mutex mu;
  return mu;
}

std::function<void(const base::Error&)>& Handler() {
  static std::function<void(const base::Error&)> handler;
  return handler;
}

std::string Getenv(const char* name) {
  // getenv returns null for an unset variable, which a std::string must not be built from; unset
  // and empty thus look the same to callers.
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

bool SpanContext::IsValid() const {
  return !AllZero(trace_id) && !AllZero(span_id);
}

TraceID NewTraceID() {
  return RandomID<16>();
}
SpanID NewSpanID() {
  return RandomID<8>();
}

std::string Traceparent(const SpanContext& sc) {
  if (!sc.IsValid()) return "";
  // The ids give 32 and 16 hex digits, so the result is 55 characters: 2 + 1 + 32 + 1 + 16 + 3.
  return "00-" + Hex(sc.trace_id) + "-" + Hex(sc.span_id) + (sc.sampled ? "-01" : "-00");
}

Resource::Resource(std::vector<Attribute> attributes) {
  // Stable sort, then keep the last of each key.
  std::stable_sort(attributes.begin(), attributes.end(),
                   [](const Attribute& a, const Attribute& b) { return a.key < b.key; });
  for (auto& attr : attributes) {
    // Equal keys are neighbours after the sort and still in their input order, so overwriting the
    // last entry lets the later one win: b=1, a=2, b=3 becomes a=2, b=3.
    if (!attributes_.empty() && attributes_.back().key == attr.key) {
      attributes_.back() = std::move(attr);
    } else {
      attributes_.push_back(std::move(attr));
    }
  }
}

Resource Resource::Merge(const Resource& base, const Resource& overrides) {
  std::vector<Attribute> all = base.attributes_;
  // The overrides must come after the base, because the constructor keeps the last of equal keys.
  all.insert(all.end(), overrides.attributes_.begin(), overrides.attributes_.end());
  return Resource(std::move(all));
}

Resource Resource::FromEnvironment() {
  std::vector<Attribute> attrs;
  std::vector<std::string> invalid;
  std::string raw(base::text::TrimSpace(Getenv("OTEL_RESOURCE_ATTRIBUTES")));
  size_t start = 0;
  // The start moves one past each comma, and past the end after the last entry, which ends the
  // loop. For "a=1,b" it goes 0, 4, 6; the "b" has no equals sign and is recorded as invalid.
  while (!raw.empty() && start <= raw.size()) {
    size_t comma = std::min(raw.find(',', start), raw.size());
    std::string_view pair = std::string_view(raw).substr(start, comma - start);
    start = comma + 1;
    // Only the first equals sign splits, so "k=a=b" has the value "a=b".
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      invalid.emplace_back(pair);
      continue;
    }
    std::string key(base::text::TrimSpace(pair.substr(0, eq)));
    std::string_view value = pair.substr(eq + 1);
    // A value that does not decode is kept as written.
    auto decoded = base::url::PathUnescape(base::text::TrimSpace(value));
    if (!key.empty()) attrs.push_back(String(key, decoded.ok() ? *decoded : std::string(value)));
  }
  if (!invalid.empty()) {
    // Malformed entries are reported together in one error, and the well-formed ones are still
    // used.
    HandleError(base::Error("partial resource: missing value: " + base::FormatList(invalid)));
  }
  // The service name of its own variable wins.
  if (std::string name = Getenv("OTEL_SERVICE_NAME"); !name.empty()) {
    // Appended last, so it replaces a service.name from the attribute list.
    attrs.push_back(String("service.name", name));
  }
  return Resource(std::move(attrs));
}

void Span::SetStatus(StatusCode code, std::string description) {
  if (ended_) return;
  data_.status_code = code;
  data_.status_description = code == StatusCode::kError ? std::move(description) : "";
}

void Span::End() {
  if (ended_) return;
  // Set before the data is moved out, so a second End or a later SetStatus returns early and does
  // not touch the moved-from data.
  ended_ = true;
  data_.end = base::Time::Now();
  provider_->Export(std::move(data_));
}

Span Tracer::Start(const base::Context& ctx, std::string name, SpanKind kind,
                   std::vector<Attribute> attributes) const {
  SpanData data;
  data.name = std::move(name);
  data.context = SpanContext{NewTraceID(), NewSpanID(), true};
  data.kind = kind;
  data.attributes = std::move(attributes);
  // Each span carries its own copy of the resource. Reading it takes no lock, as resource_ is set
  // in the constructor and not changed afterwards.
  data.resource = provider_->resource_;
  data.scope = scope_;
  data.start = base::Time::Now();
  return Span(provider_, std::move(data));
}

std::shared_ptr<TracerProvider> TracerProvider::New(Resource resource,
                                                    std::shared_ptr<SpanExporter> exporter) {
  // The constructor is private and out of reach of std::make_shared, hence the plain new. The
  // shared_ptr is required: GetTracer calls shared_from_this, which throws without an owner.
  return std::shared_ptr<TracerProvider>(
      new TracerProvider(std::move(resource), std::move(exporter)));
}

Tracer TracerProvider::GetTracer(std::string name, std::string version) {
  return Tracer(shared_from_this(), Scope{std::move(name), std::move(version)});
}

void TracerProvider::Export(SpanData data) {
  {
    // The lock covers just the flag, so a slow exporter does not hold up other threads. It also
    // means that an exporter can be called from several threads at once.
    std::lock_guard lock(mu_);
    if (shut_down_) return;
  }
  Status st = exporter_->ExportSpans(base::Background(), {std::move(data)});
  if (!st.ok()) HandleError(st.error());
}

Status TracerProvider::Shutdown(const base::Context& ctx) {
  {
    std::lock_guard lock(mu_);
    if (shut_down_) return base::Ok();
    // The flag is set before the exporter shuts down, so spans that end from here on are dropped.
    // A repeated call returns success without reaching the exporter.
    shut_down_ = true;
  }
  return exporter_->Shutdown(ctx);
}

void SetErrorHandler(std::function<void(const base::Error&)> handler) {
  std::lock_guard lock(HandlerMutex());
  Handler() = std::move(handler);
}

void HandleError(const base::Error& err) {
  std::function<void(const base::Error&)> handler;
  {
    std::lock_guard lock(HandlerMutex());
    // The handler is copied and then called with the mutex released. Called under the lock, a
    // handler that itself uses SetErrorHandler or HandleError would block on the mutex.
    handler = Handler();
  }
  if (handler) handler(err);
}

}  // namespace tamso::platform::trace
