/*
 * Checks the path of a span from its start through End to the exporter, along with the traceparent
 * text and the resource attributes that describe the process. A recording exporter stands at the
 * end of that path, so the tests can look at what arrived, on which thread and how often. Errors
 * that have no caller to return to go through a process-wide handler, which a scoped recorder
 * captures. Export happens inside End, so the tests can assert right after it without waiting.
 */
#include "platform/trace/trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/scoped_env.h"

namespace tamso::platform::trace {
namespace {

using ::testing::ElementsAre;
using testing::ScopedEnvVars;

// Keeps what it is given and can be told to fail. It has no lock, which suits these tests because
// spans are ended on the test's own thread.
class RecordingExporter : public SpanExporter {
 public:
  Status ExportSpans(const base::Context& ctx, const std::vector<SpanData>& spans) override {
    calls++;
    thread = std::this_thread::get_id();
    // True when the context is neither cancelled nor bound by a deadline, so the export is not cut
    // short by the context of the traced work.
    background = !ctx.Done() && !ctx.Deadline();
    for (const auto& s : spans)
      exported.push_back(s);
    // The spans are stored before this point, so a failing export still records them and counts as
    // a call.
    if (fail) return base::Error("ingest down");
    return base::Ok();
  }
  Status Shutdown(const base::Context&) override {
    shutdowns++;
    return base::Ok();
  }
  std::vector<SpanData> exported;
  int calls = 0, shutdowns = 0;
  bool fail = false, background = false;
  std::thread::id thread;
};

// Collects the text of reported errors while it lives. The handler captures this object's address,
// so the destructor must remove it, or a later error would write to a dead object. Create it
// before the code whose errors are to be seen.
class ErrorRecorder {
 public:
  ErrorRecorder() {
    SetErrorHandler([this](const base::Error& e) { errors.push_back(e.text()); });
  }
  ~ErrorRecorder() { SetErrorHandler(nullptr); }
  std::vector<std::string> errors;
};

TEST(TraceparentTest, WritesVersionIdsAndFlags) {
  SpanContext sc;
  // The trace id bytes run from a0 to af and the span id bytes from 01 to 08, so a swapped or
  // dropped byte would show in the expected text. The last field is 01 when sampled and 00
  // otherwise.
  for (size_t i = 0; i < 16; ++i)
    sc.trace_id[i] = static_cast<uint8_t>(0xa0 + i);
  for (size_t i = 0; i < 8; ++i)
    sc.span_id[i] = static_cast<uint8_t>(i + 1);
  sc.sampled = true;
  EXPECT_EQ(Traceparent(sc), "00-a0a1a2a3a4a5a6a7a8a9aaabacadaeaf-0102030405060708-01");
  sc.sampled = false;
  EXPECT_EQ(Traceparent(sc), "00-a0a1a2a3a4a5a6a7a8a9aaabacadaeaf-0102030405060708-00");

  // Both ids must be valid: clearing either one gives no header at all, even though the other is
  // still good.
  SpanContext no_span = sc;
  no_span.span_id = {};
  EXPECT_EQ(Traceparent(no_span), "");
  SpanContext no_trace = sc;
  no_trace.trace_id = {};
  EXPECT_EQ(Traceparent(no_trace), "");
}

TEST(TraceparentTest, NewIdsAreRandomAndNonZero) {
  TraceID a = NewTraceID(), b = NewTraceID();
  EXPECT_NE(a, b);
  EXPECT_NE(a, TraceID{});
  EXPECT_NE(NewSpanID(), NewSpanID());
  EXPECT_NE(NewSpanID(), SpanID{});
}

TEST(ResourceTest, KeysAreUniqueAndSortedWithTheLastValueWinning) {
  // The key "a" appears first as an integer and then as a string; the later one replaces both
  // value and type. In a merge the second argument wins, so "m" becomes "over".
  Resource r({String("z", "1"), Int("a", 2), String("m", "x"), String("a", "last")});
  EXPECT_THAT(r.attributes(), ElementsAre(String("a", "last"), String("m", "x"), String("z", "1")));
  Resource merged = Resource::Merge(r, Resource({String("m", "over"), Bool("b", true)}));
  EXPECT_THAT(merged.attributes(), ElementsAre(String("a", "last"), Bool("b", true),
                                               String("m", "over"), String("z", "1")));
}

TEST(ResourceTest, ReadsTheStandardEnvironmentVariables) {
  struct Case {
    // An empty optional leaves the variable unset for the case.
    std::optional<std::string> attributes;
    std::optional<std::string> service_name;
    std::vector<Attribute> want;
    std::vector<std::string> errors;
  };
  // Spaces around keys and values are trimmed, values are percent-decoded, and only the first "="
  // splits a pair, so "k=v=w" gives "v=w". OTEL_SERVICE_NAME beats a service.name in the attribute
  // list. An entry without "=" is reported while the good pairs are kept; an entry with an empty
  // key is dropped without a report.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, {}, {}},
      {"", "", {}, {}},
      {"deployment.environment=prod,team=mobile",
       std::nullopt,
       {String("deployment.environment", "prod"), String("team", "mobile")},
       {}},
      {" k = a%20b ,service.name=from-attrs",
       std::nullopt,
       {String("k", "a b"), String("service.name", "from-attrs")},
       {}},
      {"service.name=from-attrs,x=1",
       "from-name",
       {String("service.name", "from-name"), String("x", "1")},
       {}},
      {std::nullopt, "svc", {String("service.name", "svc")}, {}},
      // A value that cannot be decoded is kept as written.
      {"bad=%zz,ok=1", std::nullopt, {String("bad", "%zz"), String("ok", "1")}, {}},
      {"novalue,k=v,,=empty-key",
       std::nullopt,
       {String("k", "v")},
       {"partial resource: missing value: [novalue ]"}},
      {"k=v=w", std::nullopt, {String("k", "v=w")}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes.value_or("(unset)"));
    // Both the variables and the error handler must be in place before FromEnvironment runs, and
    // both are undone at the end of each round, so no case sees the settings of the one before.
    ScopedEnvVars env(
        {{"OTEL_RESOURCE_ATTRIBUTES", c.attributes}, {"OTEL_SERVICE_NAME", c.service_name}});
    ErrorRecorder errors;
    EXPECT_EQ(Resource::FromEnvironment().attributes(), c.want);
    EXPECT_EQ(errors.errors, c.errors);
  }
}

TEST(TracerProviderTest, EndedSpansAreExportedAtOnceInTheEndingThread) {
  auto exporter = std::make_shared<RecordingExporter>();
  Resource resource({String("service.name", "svc")});
  auto provider = TracerProvider::New(resource, exporter);
  Tracer tracer = provider->GetTracer("scope-name");
  // Taken before the start and after the end, these two times bracket the span's own timestamps,
  // which can then be checked without a fixed clock.
  base::Time before = base::Time::Now();
  Span span = tracer.Start(base::Background(), "work", SpanKind::kClient,
                           {String("b", "1"), Int("a", 2), StringList("l", {"x"})});
  SpanContext sc = span.context();
  EXPECT_TRUE(sc.IsValid());
  EXPECT_TRUE(sc.sampled);
  EXPECT_EQ(exporter->calls, 0);
  span.SetStatus(StatusCode::kError, "broke");
  span.End();
  // A second End does nothing, as the single export call asserted below shows.
  span.End();
  base::Time after = base::Time::Now();

  ASSERT_EQ(exporter->calls, 1);
  EXPECT_EQ(exporter->thread, std::this_thread::get_id());
  EXPECT_TRUE(exporter->background);
  // This refers into the exporter's vector, which another export could reallocate, so it is read
  // before the next span is started.
  const SpanData& d = exporter->exported.at(0);
  EXPECT_EQ(d.name, "work");
  EXPECT_EQ(d.kind, SpanKind::kClient);
  EXPECT_EQ(d.context.trace_id, sc.trace_id);
  EXPECT_EQ(d.context.span_id, sc.span_id);
  // The background context carries no span, so this one is a root and its parent is invalid.
  EXPECT_FALSE(d.parent.IsValid());
  // Span attributes keep the order they were given in, unlike those of a resource, which are
  // sorted by key.
  EXPECT_THAT(d.attributes, ElementsAre(String("b", "1"), Int("a", 2), StringList("l", {"x"})));
  EXPECT_EQ(d.status_code, StatusCode::kError);
  EXPECT_EQ(d.status_description, "broke");
  EXPECT_EQ(d.scope.name, "scope-name");
  EXPECT_EQ(d.scope.version, "");
  EXPECT_EQ(d.resource.attributes(), resource.attributes());
  EXPECT_LE(before, d.start);
  EXPECT_LE(d.start, d.end);
  EXPECT_LE(d.end, after);

  // Two spans never share an id.
  Span other = tracer.Start(base::Background(), "other", SpanKind::kInternal);
  EXPECT_NE(other.context().trace_id, sc.trace_id);
}

TEST(TracerProviderTest, OnlyAnErrorStatusKeepsItsDescription) {
  auto exporter = std::make_shared<RecordingExporter>();
  auto provider = TracerProvider::New(Resource(), exporter);
  Span span = provider->GetTracer("t").Start(base::Background(), "s", SpanKind::kServer);
  span.SetStatus(StatusCode::kOk, "ignored");
  span.End();
  ASSERT_EQ(exporter->exported.size(), 1u);
  EXPECT_EQ(exporter->exported[0].status_code, StatusCode::kOk);
  EXPECT_EQ(exporter->exported[0].status_description, "");
}

TEST(TracerProviderTest, ExportFailuresGoToTheErrorHandler) {
  ErrorRecorder errors;
  auto exporter = std::make_shared<RecordingExporter>();
  exporter->fail = true;
  auto provider = TracerProvider::New(Resource(), exporter);
  // End returns nothing to check here, so the exporter's error reaches the program through the
  // handler.
  provider->GetTracer("t").Start(base::Background(), "s", SpanKind::kClient).End();
  EXPECT_EQ(errors.errors, std::vector<std::string>{"ingest down"});
}

TEST(TracerProviderTest, ShutdownStopsExportsAndShutsTheExporterDownOnce) {
  auto exporter = std::make_shared<RecordingExporter>();
  auto provider = TracerProvider::New(Resource(), exporter);
  // Started before the shutdown and ended after it: the late End must not reach an exporter that
  // is already shut down. The second Shutdown still reports success but does not call the exporter
  // again.
  Span late = provider->GetTracer("t").Start(base::Background(), "late", SpanKind::kClient);
  EXPECT_TRUE(provider->Shutdown(base::Background()).ok());
  EXPECT_TRUE(provider->Shutdown(base::Background()).ok());
  late.End();
  EXPECT_EQ(exporter->calls, 0);
  EXPECT_EQ(exporter->shutdowns, 1);
}

}  // namespace
}  // namespace tamso::platform::trace
