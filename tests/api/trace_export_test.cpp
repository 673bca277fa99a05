/*
 * Checks that the client turns CLI activity into OTLP trace posts and hands the resulting trace
 * context on. Root spans go to one ingest route, whose answer must yield a handoff token, a trace
 * id and the same request id; hot-reload spans go to another and hang under a caller's
 * traceparent. The fixture records what reaches a fake service, and helpers parse the protobuf
 * body with the generated classes or with the protoc tool, which must be on the PATH. Later tests
 * call the parsing, cutting, conversion and context helpers directly. The trace error handler is
 * process-wide, so the fixture installs it and takes it away again.
 */
#include "api/trace_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "api/api_env.h"
#include "api/trace_handoff.h"
#include "api/trace_otlp.h"
#include "base/build_target.h"
#include "base/encoding.h"
#include "base/uuid.h"
#include "platform/scoped_env.h"
#include "support/fake_service.h"
#include "support/temp_dirs.h"
#include "support/tree_paths.h"

namespace tamso::api {
namespace {

using namespace std::chrono_literals;
using harness::FakeService;
using harness::RecordedRequest;
using harness::Reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;

constexpr const char* kTraces = "/api/v1/telemetry/cli-traces";
constexpr const char* kSpans = "/api/v1/telemetry/cli-spans";
// W3C trace context form: version, 32 hex digits of trace id, 16 of parent span id, then flags.
const std::string kParent = "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01";

// Runs protoc on bytes and returns what it prints.
std::string Protoc(const std::string& args, const std::string& bytes) {
  // The bytes go through a file because popen opens the pipe in one direction, and here that
  // direction is reading. The redirection of stderr puts protoc's complaints into the returned
  // text, where a test can look for them.
  harness::TempDir dir;
  std::string in = dir.Path("body.bin");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before protoc reads it.
  std::ofstream(in, std::ios::binary) << bytes;
  std::string cmd = "protoc " + args + " < " + in + " 2>&1";
  std::string out;
  // If the shell cannot be started the result stays empty, and the callers' substring checks then
  // fail.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    // The count n matters: the last read is usually short, and buf has no terminator.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
      out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Reads the .proto from the source tree, so the schema as written is tested apart from the classes
// generated from it.
std::string DecodeWithOurProto(const std::string& bytes) {
  return Protoc("--decode=tamso.otlp.TracesData -I " + harness::SourceDir() + "/src/api " +
                    harness::SourceDir() + "/src/api/otlp_trace.proto",
                bytes);
}

// The attributes of a KeyValue list as key and printed value.
std::vector<std::pair<std::string, std::string>> Attrs(
    const google::protobuf::RepeatedPtrField<otlp::KeyValue>& kvs) {
  // A vector of pairs keeps the order of the list and any duplicate keys, so ElementsAre can check
  // both.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& kv : kvs) {
    const auto& v = kv.value();
    std::string text;
    // Numbers get a prefix so that the integer 200 ("int:200") cannot pass for the string "200".
    // Booleans have none.
    switch (v.value_case()) {
      case otlp::AnyValue::kStringValue:
        text = v.string_value();
        break;
      case otlp::AnyValue::kBoolValue:
        text = v.bool_value() ? "true" : "false";
        break;
      case otlp::AnyValue::kIntValue:
        text = "int:" + std::to_string(v.int_value());
        break;
      case otlp::AnyValue::kDoubleValue:
        // std::to_string writes six decimals, so 1.5 reads as "double:1.500000".
        text = "double:" + std::to_string(v.double_value());
        break;
      default:
        text = "(unset)";
    }
    out.emplace_back(kv.key(), text);
  }
  return out;
}

// Ids are raw bytes in the protobuf but hex in a traceparent; 32 digits become 16 bytes. The input
// must be valid hex, as the result is dereferenced unchecked.
std::string Bytes(const std::string& hex) {
  return *base::HexDecode(hex);
}

// Gives each test a client, a fake service and a record of the errors passed to the tracing
// platform's handler.
class TraceExportTest : public ::testing::Test {
 protected:
  TraceExportTest() {
    // The spaces are deliberate: the tests expect the trimmed "1.2.3" in the attributes.
    client_.SetVersion(" 1.2.3 ");
    trace::SetErrorHandler([this](const base::Error& e) { handled_.push_back(e.text()); });
  }
  // The handler captures this, so it must be removed before handled_ goes away.
  ~TraceExportTest() override { trace::SetErrorHandler(nullptr); }

  // Answers the trace ingest like the service does.
  void ServeIngest() {
    // Echoes the caller's X-Request-ID, because the client rejects an answer whose id differs. The
    // trace_id is a fixed text no client would generate, which shows where the handoff's value
    // comes from.
    svc_.On("POST", kTraces, [](const RecordedRequest& r) {
      return Reply::Json({{"handoff_token", "tok-1"},
                          {"trace_id", "trace-from-ingest"},
                          {"request_id", r.Header("X-Request-ID")}});
    });
  }

  // Parses one post and checks that it has one resource, one scope and one span, so callers can
  // use index 0. EXPECT is used because ASSERT needs a function that returns void.
  otlp::TracesData Body(const RecordedRequest& r) {
    otlp::TracesData data;
    EXPECT_TRUE(data.ParseFromString(r.body));
    EXPECT_EQ(data.resource_spans_size(), 1);
    EXPECT_EQ(data.resource_spans(0).scope_spans_size(), 1);
    EXPECT_EQ(data.resource_spans(0).scope_spans(0).spans_size(), 1);
    return data;
  }

  testing::CleanEnv env_;
  // Clears the two standard OpenTelemetry variables, since values from the developer's shell would
  // otherwise show up in the exported resource.
  tamso::testing::ScopedEnvVars otel_{
      {{"OTEL_RESOURCE_ATTRIBUTES", std::nullopt}, {"OTEL_SERVICE_NAME", std::nullopt}}};
  FakeService svc_;
  // Declared after svc_, whose address it needs when it is initialised.
  Client client_{svc_.url(), "key"};
  base::Context ctx_;
  std::vector<std::string> handled_;
};

TEST_F(TraceExportTest, TheDevLoopRootSpanIsPostedAndHandedOff) {
  ServeIngest();
  // Two clock readings around the call bracket the span's start and end times, which the test
  // cannot know exactly.
  base::Time before = base::Time::Now();
  auto handoff = client_.ExportDevTraceHandoff(ctx_);
  base::Time after = base::Time::Now();
  ASSERT_TRUE(handoff.ok()) << handoff.error().text();

  auto req = svc_.WaitForRequest("POST", kTraces);
  ASSERT_TRUE(req);
  std::string request_id = req->Header("X-Request-ID");
  EXPECT_TRUE(base::IsCanonicalUUID(request_id)) << request_id;
  EXPECT_EQ(handoff->HandoffToken, "tok-1");
  // The handoff's trace id is the service's answer, not the id in the traceparent.
  EXPECT_EQ(handoff->TraceID, "trace-from-ingest");
  EXPECT_EQ(handoff->RequestID, request_id);
  std::smatch m;
  // The two groups catch the trace id and span id, compared below with the posted span. The match
  // holds iterators into Traceparent, so handoff must stay alive while m is in use.
  ASSERT_TRUE(
      std::regex_match(handoff->Traceparent, m, std::regex("00-([0-9a-f]{32})-([0-9a-f]{16})-01")))
      << handoff->Traceparent;

  otlp::TracesData data = Body(*req);
  const auto& rs = data.resource_spans(0);
  EXPECT_THAT(Attrs(rs.resource().attributes()),
              ElementsAre(Pair("service.name", "tamso-cli"), Pair("service.version", "1.2.3")));
  EXPECT_EQ(rs.scope_spans(0).scope().name(), "tamso-cli");
  EXPECT_EQ(rs.scope_spans(0).scope().version(), "");
  const otlp::Span& span = rs.scope_spans(0).spans(0);
  // The handoff must point at the very span that was posted, or later work would hang under a
  // parent nobody can find.
  EXPECT_EQ(span.trace_id(), Bytes(m[1]));
  EXPECT_EQ(span.span_id(), Bytes(m[2]));
  // An empty parent id is what makes this a root span.
  EXPECT_EQ(span.parent_span_id(), "");
  EXPECT_EQ(span.name(), "CLI: tamso dev");
  EXPECT_EQ(span.kind(), otlp::Span::SPAN_KIND_CLIENT);
  EXPECT_LE(static_cast<uint64_t>(before.UnixNanos()), span.start_time_unix_nano());
  EXPECT_LE(span.start_time_unix_nano(), span.end_time_unix_nano());
  EXPECT_LE(span.end_time_unix_nano(), static_cast<uint64_t>(after.UnixNanos()));
  EXPECT_THAT(
      Attrs(span.attributes()),
      ElementsAre(Pair("cli.version", "1.2.3"), Pair("os.type", "linux"),
                  Pair("os.arch", std::string(base::BuildArch())), Pair("tamso.client", "cli"),
                  Pair("tamso.command", "tamso.dev"), Pair("tamso.request_id", request_id)));
  // A status message is present although all its fields have default values; being present and
  // being empty are separate facts in protobuf.
  EXPECT_TRUE(span.has_status());
  EXPECT_EQ(span.status().code(), otlp::Status::STATUS_CODE_UNSET);
  EXPECT_EQ(span.status().message(), "");
  EXPECT_TRUE(handled_.empty());
}

// Inspects the bytes from outside the generated classes: raw field numbers first, then names
// through the schema. A wrong number in the schema would pass a round trip through our own code
// but not the raw check.
TEST_F(TraceExportTest, TheBodyDecodesWithProtocRawAndWithOurProto) {
  ServeIngest();
  ASSERT_TRUE(client_.exportStartDeviceTrace(ctx_, "req-42").ok());
  auto req = svc_.WaitForRequest("POST", kTraces);
  ASSERT_TRUE(req);

  // Field numbers as OTLP defines them: resource_spans 1 > resource 1 >
  // attributes 1; scope_spans 2 > scope 1 and spans 2 > name 5, kind 6,
  // status 15.
  std::string raw = Protoc("--decode_raw", req->body);
  EXPECT_THAT(raw, HasSubstr("1: \"service.name\"\n      2 {\n        1: \"tamso-cli\""));
  // The span's first field is its random trace id, which --decode_raw prints
  // as a nested message whenever its bytes happen to parse as one.
  EXPECT_THAT(raw, HasSubstr("2 {\n    1 {\n      1: \"tamso-cli\"\n    }\n    2 {\n      1"));
  // Kind 3 is the client kind, and the two fields stand next to each other in number order.
  EXPECT_THAT(raw, HasSubstr("5: \"CLI: tamso device start\"\n      6: 3\n"));
  // Start and end times are fixed64 fields 7 and 8.
  EXPECT_TRUE(
      std::regex_search(raw, std::regex("\n      7: 0x[0-9a-f]{16}\n      8: 0x[0-9a-f]{16}\n")))
      << raw;
  // The request id given by the caller appears as a string value inside the attribute's nested
  // message.
  EXPECT_THAT(raw, HasSubstr("1: \"tamso.request_id\"\n        2 {\n          1: \"req-42\""));
  // An empty status message is an empty length-delimited field 15.
  EXPECT_THAT(raw, HasSubstr("      15: \"\"\n"));
  // protoc reports a body it cannot parse with this word, and the helper mixes stderr into the
  // output.
  EXPECT_THAT(raw, Not(HasSubstr("Failed")));

  std::string decoded = DecodeWithOurProto(req->body);
  EXPECT_THAT(decoded, HasSubstr("name: \"CLI: tamso device start\""));
  EXPECT_THAT(decoded, HasSubstr("kind: SPAN_KIND_CLIENT"));
  EXPECT_THAT(decoded, HasSubstr("key: \"tamso.command\"\n        value {\n          "
                                 "string_value: \"tamso.device.start\""));
  EXPECT_THAT(decoded, HasSubstr("start_time_unix_nano: "));
  EXPECT_THAT(decoded, HasSubstr("end_time_unix_nano: "));
  // With the code unset and no message there is nothing to print, yet the block shows that the
  // field was sent.
  EXPECT_THAT(decoded, HasSubstr("status {\n      }"));
}

// Trace posts identify the client and a cloud agent but leave out the CI and local-agent headers,
// even though the variables for them are set.
TEST_F(TraceExportTest, TracePostsCarryTheirOwnSmallHeaderSet) {
  ServeIngest();
  svc_.On("POST", kSpans, Reply::Status(202));
  const std::string agent_id = "bc-0123abcd-0123-4567-89ab-0123456789ab";
  // The client was built before these are set, yet the headers reflect them, so the environment is
  // read later than construction.
  env_.Set({{"GITHUB_ACTIONS", "true"},
            {"GITHUB_SHA", "abc"},
            {"CLAUDECODE", "1"},
            {"CURSOR_CONVERSATION_ID", agent_id}});
  // An empty version turns into "dev" in the User-Agent.
  client_.SetVersion("");
  ASSERT_TRUE(client_.exportStartDeviceTrace(ctx_, "req-7").ok());
  // The 202 registered above counts as success for the span route.
  ASSERT_TRUE(client_.ExportHotReloadLocalMetroSpan(ctx_, {.ParentTraceparent = kParent}).ok());
  for (const char* path : {kTraces, kSpans}) {
    SCOPED_TRACE(path);
    auto req = svc_.WaitForRequest("POST", path);
    ASSERT_TRUE(req);
    std::vector<std::string> names;
    for (const auto& [k, v] : req->headers)
      names.push_back(k);
    EXPECT_EQ(req->Header("Authorization"), "Bearer key");
    EXPECT_EQ(req->Header("Content-Type"), "application/x-protobuf");
    EXPECT_EQ(req->Header("User-Agent"), "tamso-cli/dev");
    EXPECT_EQ(req->Header("X-Tamso-Client"), "cli");
    EXPECT_EQ(req->Header("X-Tamso-Cloud-Agent-Provider"), "cursor_cloud");
    EXPECT_EQ(req->Header("X-Tamso-Cloud-Agent-Provider-Conversation-Id"), agent_id);
    EXPECT_FALSE(req->HasHeader("X-CI-System"));
    EXPECT_FALSE(req->HasHeader("X-CI-Commit-SHA"));
    EXPECT_FALSE(req->HasHeader("X-Tamso-Agent"));
    // A root trace uses the request id its caller passes; a hot-reload span has none to pass, so
    // the client makes a new UUID.
    if (std::string(path) == kTraces) {
      EXPECT_EQ(req->Header("X-Request-ID"), "req-7");
    } else {
      EXPECT_TRUE(base::IsCanonicalUUID(req->Header("X-Request-ID")));
    }
  }
}

// Every failure after the post must reach both the caller and the trace error handler, with the
// same text.
TEST_F(TraceExportTest, RootTraceFailures) {
  struct Case {
    std::string name;
    std::vector<Reply> replies;
    std::string want;
  };
  // A 204 is a success status with an empty body, so it fails in the JSON decoder as EOF. The
  // handoff cases each spoil one thing: the token, the trace id, or the request id, where "REQ-1"
  // does not match "req-1" because the comparison is exact.
  const std::vector<Case> cases = {
      {"server error", {Reply::Error(500, "boom")}, "CLI trace ingest returned status 500"},
      {"no content", {Reply::Status(204)}, "EOF"},
      {"not json", {Reply::Text("<html>")}, "invalid character '<' looking for beginning of value"},
      {"request id differs in case",
       {Reply::Json({{"handoff_token", "t"}, {"trace_id", "x"}, {"request_id", "REQ-1"}})},
       "CLI trace ingest returned invalid handoff"},
      {"no trace id",
       {Reply::Json({{"handoff_token", "t"}, {"request_id", "req-1"}})},
       "CLI trace ingest returned invalid handoff"},
      {"no token",
       {Reply::Json({{"trace_id", "x"}, {"request_id", "req-1"}})},
       "CLI trace ingest returned invalid handoff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so earlier errors are cleared before each is compared with a
    // one-element list.
    handled_.clear();
    svc_.Script("POST", kTraces, c.replies);
    auto r = client_.exportStartDeviceTrace(ctx_, "req-1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.want);
    // The tracing platform's handler hears of the failure too.
    EXPECT_EQ(handled_, std::vector<std::string>{c.want});
  }

  // The count is taken before the two argument checks and compared after them, which proves that
  // neither sends a post. A key or an id made of whitespace counts as missing.
  size_t before = svc_.Count("POST", kTraces);
  Client keyless(svc_.url(), " \t");
  EXPECT_EQ(keyless.ExportDevTraceHandoff(ctx_).error().text(), "missing API key");
  EXPECT_EQ(client_.exportStartDeviceTrace(ctx_, "  ").error().text(), "missing request ID");
  EXPECT_EQ(svc_.Count("POST", kTraces), before);

  // Nothing is expected to listen on port 1, so connecting fails. The system's reason follows the
  // URL and may vary, hence the substring match.
  Client nowhere("http://127.0.0.1:1", "key");
  auto unreachable = nowhere.ExportDevTraceHandoff(ctx_);
  ASSERT_FALSE(unreachable.ok());
  EXPECT_THAT(unreachable.error().text(),
              HasSubstr("Post \"http://127.0.0.1:1/api/v1/telemetry/cli-traces\": "));
}

TEST_F(TraceExportTest, TheTracePostHasItsOwnThreeSecondLimitOnly) {
  ServeIngest();
  // The post runs with a background context: a caller that has already given
  // up does not cut it short.
  auto [cancelled, cancel] = base::WithCancel(ctx_);
  cancel();
  auto r = client_.ExportDevTraceHandoff(cancelled);
  ASSERT_TRUE(r.ok()) << r.error().text();

  // The reply takes 6 s, longer than the 5 s allowed below, so a client that waited for it would
  // fail the test.
  svc_.Script("POST", kTraces, {Reply::Json({}).WithDelay(6s)});
  auto start = std::chrono::steady_clock::now();
  auto slow = client_.ExportDevTraceHandoff(ctx_);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(slow.ok());
  // The lower bound is a little under 3 s to allow for timer rounding; it also shows that the call
  // did not fail early for another reason.
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 5s);
}

// Root spans take extra resource attributes from the environment, but the CLI's own keys win over
// both variables.
TEST_F(TraceExportTest, TheRootResourceMergesTheStandardVariablesUnderOurKeys) {
  ServeIngest();
  svc_.On("POST", kSpans, Reply::Status(200));
  // Overrides the fixture's cleared values for this test, and is undone first because locals are
  // destroyed before the fixture.
  tamso::testing::ScopedEnvVars otel(
      {{"OTEL_RESOURCE_ATTRIBUTES",
        "service.name=theirs,team=mobile,service.version=9,deployment.environment=ci"},
       {"OTEL_SERVICE_NAME", "named"}});
  ASSERT_TRUE(client_.ExportDevTraceHandoff(ctx_).ok());
  auto req = svc_.WaitForRequest("POST", kTraces);
  ASSERT_TRUE(req);
  // OTEL_SERVICE_NAME would normally beat service.name in the attribute list; here neither shows.
  // Entries from both sources end up sorted by key.
  EXPECT_THAT(Attrs(Body(*req).resource_spans(0).resource().attributes()),
              ElementsAre(Pair("deployment.environment", "ci"), Pair("service.name", "tamso-cli"),
                          Pair("service.version", "1.2.3"), Pair("team", "mobile")));

  // The hot-reload span's resource ignores the environment.
  ASSERT_TRUE(client_.ExportHotReloadLocalMetroSpan(ctx_, {.ParentTraceparent = kParent}).ok());
  auto span_req = svc_.WaitForRequest("POST", kSpans);
  ASSERT_TRUE(span_req);
  EXPECT_THAT(Attrs(Body(*span_req).resource_spans(0).resource().attributes()),
              ElementsAre(Pair("service.name", "tamso-cli"), Pair("service.version", "1.2.3")));
}

// Uses padded, mixed-case input throughout, so one call shows what is trimmed, folded or dropped
// on the way to the span.
TEST_F(TraceExportTest, AHotReloadRequestBecomesOneSpanUnderItsParent) {
  svc_.On("POST", kSpans, Reply::Status(204));
  HotReloadLocalMetroSpanInput in;
  // Upper-case hex and outer spaces are accepted; the ids checked below are the same bytes as in
  // lower case.
  in.ParentTraceparent = " 00-0AF7651916CD43DD8448EB211C80319C-B7AD6B7169203331-01 ";
  in.Method = " get ";
  // The query holds a token, so it must not reach the span; hotreload.path keeps just
  // "/index.bundle".
  in.Path = " /index.bundle?platform=ios&token=secret ";
  in.RequestClass = " bundle ";
  in.Platform = "ios";
  in.StatusCode = 200;
  // Seconds and nanoseconds: 1767225600 and 5 become 1767225600000000005, so no precision is lost
  // on the way.
  in.StartedAt = base::Time::FromUnix(1767225600, 5);
  in.EndedAt = base::Time::FromUnix(1767225601, 250);
  // Whole milliseconds are sent and the rest is cut off, so 1500 us is reported as 1.
  in.TTFB = 1500us;
  in.FirstBodyByte = 42ms;
  in.RangePresent = true;
  in.ResponseContentType = "  application/javascript; charset=UTF-8 ";
  in.ResponseContentLengthPresent = true;
  ASSERT_TRUE(client_.ExportHotReloadLocalMetroSpan(ctx_, in).ok());

  auto req = svc_.WaitForRequest("POST", kSpans);
  ASSERT_TRUE(req);
  std::string request_id = req->Header("X-Request-ID");
  EXPECT_TRUE(base::IsCanonicalUUID(request_id));
  otlp::TracesData data = Body(*req);
  EXPECT_EQ(data.resource_spans(0).scope_spans(0).scope().name(), "tamso-cli");
  const otlp::Span& span = data.resource_spans(0).scope_spans(0).spans(0);
  EXPECT_EQ(span.trace_id(), Bytes("0af7651916cd43dd8448eb211c80319c"));
  EXPECT_EQ(span.parent_span_id(), Bytes("b7ad6b7169203331"));
  // The new span needs its own 8-byte id: not zero, which would be invalid, and not the parent's,
  // which would make it its own parent.
  EXPECT_EQ(span.span_id().size(), 8u);
  EXPECT_NE(span.span_id(), span.parent_span_id());
  EXPECT_FALSE(allZeroBytes(span.span_id()));
  EXPECT_EQ(span.name(), "CLI: hotreload.local_metro_request");
  EXPECT_EQ(span.kind(), otlp::Span::SPAN_KIND_CLIENT);
  EXPECT_EQ(span.start_time_unix_nano(), 1767225600000000005u);
  EXPECT_EQ(span.end_time_unix_nano(), 1767225601000000250u);
  // The exact order is checked. Flags that were not set are sent as false, while the status code
  // and timings are integers.
  EXPECT_THAT(
      Attrs(span.attributes()),
      ElementsAre(Pair("cli.version", "1.2.3"), Pair("os.type", "linux"),
                  Pair("os.arch", std::string(base::BuildArch())), Pair("tamso.client", "cli"),
                  Pair("tamso.command", "tamso.hotreload.local_metro_request"),
                  Pair("tamso.request_id", request_id), Pair("http.method", "GET"),
                  Pair("hotreload.request_class", "bundle"), Pair("hotreload.platform", "ios"),
                  Pair("hotreload.path", "/index.bundle"), Pair("hotreload.range_present", "true"),
                  Pair("hotreload.response.content_length_present", "true"),
                  Pair("hotreload.response.content_range_present", "false"),
                  Pair("hotreload.response.accept_ranges_present", "false"),
                  Pair("http.response.content_type", "application/javascript; charset=UTF-8"),
                  Pair("http.status_code", "int:200"), Pair("hotreload.ttfb_ms", "int:1"),
                  Pair("hotreload.first_body_byte_ms", "int:42")));
  EXPECT_EQ(span.status().code(), otlp::Status::STATUS_CODE_OK);
  EXPECT_EQ(span.status().message(), "");
}

// Each row gives a status, an error text and a time to first byte, with the span status and
// attributes they should yield.
TEST_F(TraceExportTest, HotReloadSpanStatusAndOptionalAttributes) {
  svc_.On("POST", kSpans, Reply::Status(200));
  struct Case {
    int status;
    std::string error;
    base::Duration ttfb;
    otlp::Status::StatusCode want_code;
    std::string want_message;
    bool want_status_attr;
    // An empty optional means the attribute must be absent, which differs from a value of 0.
    std::optional<int64_t> want_ttfb_ms;
  };
  // Error text decides first: 200 with an error is still ERROR, its message cut from 250 to 200
  // bytes. Otherwise 1 to 399 gives OK, 400 and 404 stay UNSET and 503 is ERROR. Status 0 stands
  // for no response and drops the status attribute. A time of 900 us is set, so it is sent, as 0
  // ms.
  const std::vector<Case> cases = {
      {404, "", 0ns, otlp::Status::STATUS_CODE_UNSET, "", true, std::nullopt},
      {400, "", 0ns, otlp::Status::STATUS_CODE_UNSET, "", true, std::nullopt},
      {399, "", 900us, otlp::Status::STATUS_CODE_OK, "", true, 0},
      {1, "", 0ns, otlp::Status::STATUS_CODE_OK, "", true, std::nullopt},
      {503, "", 0ns, otlp::Status::STATUS_CODE_ERROR, "", true, std::nullopt},
      {0, "  dial tcp: refused  ", 0ns, otlp::Status::STATUS_CODE_ERROR, "dial tcp: refused", false,
       std::nullopt},
      {0, "", 0ns, otlp::Status::STATUS_CODE_UNSET, "", false, std::nullopt},
      {200, std::string(250, 'e'), 0ns, otlp::Status::STATUS_CODE_ERROR, std::string(200, 'e'),
       true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.error);
    // Without this, WaitForRequest could return the post of an earlier case.
    svc_.ClearLog();
    ASSERT_TRUE(client_
                    .ExportHotReloadLocalMetroSpan(ctx_, {.ParentTraceparent = kParent,
                                                          .StatusCode = c.status,
                                                          .TTFB = c.ttfb,
                                                          .Error = c.error})
                    .ok());
    auto req = svc_.WaitForRequest("POST", kSpans);
    ASSERT_TRUE(req);
    otlp::TracesData data = Body(*req);
    const otlp::Span& span = data.resource_spans(0).scope_spans(0).spans(0);
    EXPECT_EQ(span.status().code(), c.want_code);
    EXPECT_EQ(span.status().message(), c.want_message);
    // Looking up with [] adds a missing key with an empty value, so absence is tested with count
    // instead.
    std::map<std::string, std::string> attrs;
    for (const auto& [k, v] : Attrs(span.attributes()))
      attrs[k] = v;
    EXPECT_EQ(attrs.count("http.status_code"), c.want_status_attr ? 1u : 0u);
    if (c.want_ttfb_ms) {
      EXPECT_EQ(attrs["hotreload.ttfb_ms"], "int:" + std::to_string(*c.want_ttfb_ms));
    } else {
      EXPECT_EQ(attrs.count("hotreload.ttfb_ms"), 0u);
    }
    EXPECT_EQ(attrs.count("hotreload.first_body_byte_ms"), 0u);
    EXPECT_EQ(attrs.count("http.response.content_type"), 0u);
    if (c.want_message.empty()) {
      EXPECT_EQ(attrs.count("error.message"), 0u);
    } else {
      EXPECT_EQ(attrs["error.message"], c.want_message);
    }
  }
}

// Covers missing or reversed times and over-long texts.
TEST_F(TraceExportTest, HotReloadSpanTimesAndTexts) {
  svc_.On("POST", kSpans, Reply::Status(200));
  // Takes the input by value, so it can fill in the parent that each call needs without touching
  // the caller's object.
  auto span_of = [&](HotReloadLocalMetroSpanInput in) {
    in.ParentTraceparent = kParent;
    svc_.ClearLog();
    EXPECT_TRUE(client_.ExportHotReloadLocalMetroSpan(ctx_, in).ok());
    auto req = svc_.WaitForRequest("POST", kSpans);
    // The conditional yields a copy of the span, made before the temporary message from Body is
    // destroyed. If no post came, an empty span is returned and the caller's checks fail.
    return req ? Body(*req).resource_spans(0).scope_spans(0).spans(0) : otlp::Span();
  };
  base::Time start = base::Time::FromUnix(1767225600);
  // The end lies 100 s before the start and is raised to the start, because an unsigned duration
  // would otherwise wrap to a huge value in a reader.
  otlp::Span backwards = span_of({.StartedAt = start, .EndedAt = base::Time::FromUnix(1767225500)});
  EXPECT_EQ(backwards.start_time_unix_nano(), 1767225600000000000u);
  EXPECT_EQ(backwards.end_time_unix_nano(), 1767225600000000000u);
  // A missing end also becomes the start, giving a span of zero length.
  otlp::Span open_ended = span_of({.StartedAt = start});
  EXPECT_EQ(open_ended.end_time_unix_nano(), open_ended.start_time_unix_nano());

  base::Time before = base::Time::Now();
  // With no start given, the time of the call is used for both ends.
  otlp::Span unstarted = span_of({});
  EXPECT_GE(unstarted.start_time_unix_nano(), static_cast<uint64_t>(before.UnixNanos()));
  EXPECT_EQ(unstarted.end_time_unix_nano(), unstarted.start_time_unix_nano());

  // The limits differ by attribute: 300 bytes of path are cut to 200, and 130 of content type to
  // 120.
  otlp::Span texts =
      span_of({.Path = std::string(300, 'p'), .ResponseContentType = std::string(130, 'c')});
  std::map<std::string, std::string> attrs;
  for (const auto& [k, v] : Attrs(texts.attributes()))
    attrs[k] = v;
  EXPECT_EQ(attrs["hotreload.path"], std::string(200, 'p'));
  EXPECT_EQ(attrs["http.response.content_type"], std::string(120, 'c'));
  EXPECT_EQ(attrs["http.method"], "");
  // The request class and platform are sent even when empty, unlike the optional timings.
  EXPECT_EQ(attrs.count("hotreload.request_class"), 1u);
  EXPECT_EQ(attrs.count("hotreload.platform"), 1u);
}

// The span post has its own error texts, and unlike the root trace post it obeys the caller's
// context.
TEST_F(TraceExportTest, HotReloadSpanFailures) {
  svc_.Script("POST", kSpans, {Reply::Error(500, "down")});
  EXPECT_EQ(
      client_.ExportHotReloadLocalMetroSpan(ctx_, {.ParentTraceparent = kParent}).error().text(),
      "CLI span ingest returned status 500");
  // The text has four parts, but its ids are three digits long instead of 32 and 16, so no span is
  // built from it.
  EXPECT_EQ(client_.ExportHotReloadLocalMetroSpan(ctx_, {.ParentTraceparent = "00-abc-def-01"})
                .error()
                .text(),
            "invalid parent traceparent");
  Client keyless(svc_.url(), "");
  EXPECT_EQ(
      keyless.ExportHotReloadLocalMetroSpan(ctx_, {.ParentTraceparent = kParent}).error().text(),
      "missing API key");

  // The caller's deadline bounds the span post as well.
  svc_.Script("POST", kSpans, {Reply::Status(200).WithDelay(3s)});
  // The deadline is 300 ms and the reply takes 3 s; finishing within 2 s shows that the deadline
  // ended the wait.
  auto [short_ctx, cancel] = base::WithTimeout(ctx_, 300ms);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(
      client_.ExportHotReloadLocalMetroSpan(short_ctx, {.ParentTraceparent = kParent}).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// Tests the parser alone, without a service.
TEST(TraceparentIDsTest, AcceptsOnlyWellFormedParents) {
  struct Case {
    std::string text;
    bool ok;
  };
  // An unknown version such as "cc" is accepted, but "ff" is refused in either case, as W3C
  // reserves it. There must be exactly four parts, so a fifth or a missing one fails. Ids must
  // have full length (31 and 15 digits fail), hold hex digits alone and not be all zeros. The
  // flags are not examined: "zz" passes.
  const std::vector<Case> cases = {
      {kParent, true},
      {"00-0AF7651916CD43DD8448EB211C80319C-B7AD6B7169203331-01", true},
      {"  01-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-zz  ", true},
      {"cc-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-00", true},
      {"ff-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01", false},
      {"FF-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01", false},
      {"00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01-x", false},
      {"00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331", false},
      {"00-0af7651916cd43dd8448eb211c80319-b7ad6b7169203331-01", false},
      {"00-0af7651916cd43dd8448eb211c80319c-b7ad6b716920333-01", false},
      {"00-00000000000000000000000000000000-b7ad6b7169203331-01", false},
      {"00-0af7651916cd43dd8448eb211c80319c-0000000000000000-01", false},
      {"00-0af7651916cd43dd8448eb211c80319g-b7ad6b7169203331-01", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto ids = parseTraceparentIDs(c.text);
    EXPECT_EQ(ids.has_value(), c.ok) << c.text;
    // The accepted rows share one trace id, so a single lower-case value serves to check them all.
    if (ids && c.ok) {
      EXPECT_EQ(
          base::HexEncode(std::string_view(reinterpret_cast<const char*>(ids->first.data()), 16)),
          "0af7651916cd43dd8448eb211c80319c");
    }
  }
}

// Paths lose their query at the first "?", then both helpers cut by byte count.
TEST(SpanTextsTest, PathsAndAttributesAreCutByBytes) {
  EXPECT_EQ(sanitizeSpanPath("  "), "");
  EXPECT_EQ(sanitizeSpanPath(" /a/b?x=1?y "), "/a/b");
  // When nothing stands before the "?", the path is empty rather than "/".
  EXPECT_EQ(sanitizeSpanPath("?only=query"), "");
  EXPECT_EQ(sanitizeSpanPath(std::string(300, 'a')), std::string(200, 'a'));
  EXPECT_EQ(truncateAttribute("abcdef", 3), "abc");
  EXPECT_EQ(truncateAttribute("abc", 10), "abc");
  // A character is never split: "é" is two bytes.
  EXPECT_EQ(truncateAttribute("abé", 3), "ab");
  // "abé" is four bytes long, so a limit of 4 keeps it whole, while 3 would fall inside the last
  // character and drops it.
  EXPECT_EQ(truncateAttribute("abé", 4), "abé");
}

// Guards the exporter against spans it was not meant for, from a wrong name to a wrong batch size.
TEST(RootSpanRequestTest, OnlyTheTwoRootSpansWithValidContextsAreSent) {
  trace::SpanData span;
  span.name = "CLI: something else";
  span.context = {trace::NewTraceID(), trace::NewSpanID(), true};
  EXPECT_EQ(exportRequestForSpan(span).error().text(),
            "unexpected CLI span name \"CLI: something else\"");
  span.name = "CLI: tamso dev";
  // The name is now valid, so the all-zero span id is the one thing left to refuse.
  span.context.span_id = {};
  EXPECT_EQ(exportRequestForSpan(span).error().text(), "invalid CLI span context");
  span.context.span_id = trace::NewSpanID();
  auto req = exportRequestForSpan(span);
  ASSERT_TRUE(req.ok());
  EXPECT_EQ(req->traceparent, trace::Traceparent(span.context));

  // The address has no server behind it, yet the errors below concern the batch, so the size check
  // comes before any post.
  Client client("http://127.0.0.1:1", "k");
  cliTraceExporter exporter(client, "r");
  EXPECT_EQ(exporter.ExportSpans(base::Background(), {span, span}).error().text(),
            "expected one CLI span, got 2");
  // The exporter also keeps the failure in err, where the code that started the export can read it
  // after the tracing platform has called ExportSpans.
  EXPECT_EQ(exporter.err->text(), "expected one CLI span, got 2");
  // An empty batch is an error too, not a silent success.
  EXPECT_EQ(exporter.ExportSpans(base::Background(), {}).error().text(),
            "expected one CLI span, got 0");
  EXPECT_TRUE(exporter.Shutdown(base::Background()).ok());
}

TEST(OTLPRecordsTest, KindsStatusesAndAttributeValues) {
  // The numbers are fixed by the OTLP schema, so the mapping is spelled out here instead of
  // relying on the order of our own enum.
  EXPECT_EQ(spanKindToOTLP(trace::SpanKind::kInternal), 1);
  EXPECT_EQ(spanKindToOTLP(trace::SpanKind::kServer), 2);
  EXPECT_EQ(spanKindToOTLP(trace::SpanKind::kClient), 3);
  EXPECT_EQ(spanKindToOTLP(trace::SpanKind::kProducer), 4);
  EXPECT_EQ(spanKindToOTLP(trace::SpanKind::kConsumer), 5);
  EXPECT_EQ(spanKindToOTLP(trace::SpanKind::kUnspecified), 0);

  // One message is reused for all three conversions, so each call has to overwrite the code left
  // by the one before. OTLP numbers OK as 1 and ERROR as 2.
  otlp::Status st;
  statusToOTLP(trace::StatusCode::kError, "bad", &st);
  EXPECT_EQ(st.code(), 2);
  EXPECT_EQ(st.message(), "bad");
  statusToOTLP(trace::StatusCode::kOk, "", &st);
  EXPECT_EQ(st.code(), 1);
  statusToOTLP(trace::StatusCode::kUnset, "", &st);
  EXPECT_EQ(st.code(), 0);

  google::protobuf::RepeatedPtrField<otlp::KeyValue> kvs;
  // Five attributes go in and four come out: the string list is skipped. The lone 0xFF byte is not
  // valid UTF-8, which protobuf string fields require, so it is replaced by U+FFFD, the bytes EF
  // BF BD.
  attributesToOTLP({trace::Bool("b", true), trace::StringList("list", {"x"}), trace::Int("i", -7),
                    trace::Float("f", 1.5), trace::String("s", "bad\xff")},
                   &kvs);
  ASSERT_EQ(kvs.size(), 4);
  EXPECT_THAT(Attrs(kvs), ElementsAre(Pair("b", "true"), Pair("i", "int:-7"),
                                      Pair("f", "double:1.500000"), Pair("s", "bad\xEF\xBF\xBD")));
}

TEST(TraceHandoffTest, HeadersNeedATraceparentAndAToken) {
  // The fields are traceparent, token, trace id and request id. Padding around them is trimmed
  // before they become header values, and the trace id is not sent as a header.
  TraceHandoff full{" 00-a-b-01 ", " tok ", "t", " rid "};
  auto h = full.Headers();
  ASSERT_TRUE(h);
  EXPECT_THAT(*h, ElementsAre(Pair("X-Request-ID", "rid"), Pair("X-Tamso-Trace-Handoff", "tok"),
                              Pair("X-Tamso-Traceparent", "00-a-b-01")));
  // A token or traceparent made of blanks counts as missing, and then no headers at all are
  // returned instead of a partial set.
  EXPECT_FALSE((TraceHandoff{"00-a-b-01", "  ", "t", "r"}.Headers()));
  EXPECT_FALSE((TraceHandoff{" ", "tok", "t", "r"}.Headers()));

  TraceHandoff no_id{"00-a-b-01", "tok", "", "  "};
  // A blank request id is replaced by a random one on every call, so a caller who needs the same
  // id twice must keep the returned headers.
  auto first = no_id.Headers(), second = no_id.Headers();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(base::IsCanonicalUUID(first->at("X-Request-ID")));
  EXPECT_EQ(base::UUID::Parse(first->at("X-Request-ID"))->Version(), 4);
  EXPECT_NE(first->at("X-Request-ID"), second->at("X-Request-ID"));
}

// The handoff travels as a context value: contexts derived from the one that holds it can see it,
// and the context it was added to cannot.
TEST(TraceHandoffTest, TravelsInTheContext) {
  base::Context bare;
  EXPECT_FALSE(TraceHandoffFromContext(bare));
  // Storing a null handoff reads back as having none, so callers may pass on an absent one without
  // a check.
  EXPECT_FALSE(TraceHandoffFromContext(WithTraceHandoff(bare, nullptr)));
  TraceHandoff h{"tp", "tok", "trace", "req"};
  base::Context with = WithTraceHandoff(bare, &h);
  // A timeout wrapped around the context must not hide the value stored below it.
  auto [derived, cancel] = base::WithTimeout(with, 1s);
  auto got = TraceHandoffFromContext(derived);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->HandoffToken, "tok");
  EXPECT_EQ(got->RequestID, "req");
  EXPECT_FALSE(TraceHandoffFromContext(bare));
}

}  // namespace
}  // namespace tamso::api
