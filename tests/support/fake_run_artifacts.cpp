/*
 * Holds a finished run in memory and answers its context, device-logs and device-session requests
 * from it. Add uploads the artifact strings that aren't empty to the service's storage, writes the
 * URLs it gets back into the run's own JSON documents, and then indexes the run by task, report
 * and session id. The route handlers look the run up when a request comes in and serialise what
 * its documents hold at that moment. The indexes keep plain pointers to the caller's RecordedRun,
 * so that object must stay alive, at the same address, for as long as requests can arrive.
 */
#include "support/fake_run_artifacts.h"

#include <zlib.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/fake_storage.h"

namespace tamso::harness {

using json = nlohmann::json;

// Compresses in a single deflate call: the output buffer is sized for the worst case beforehand,
// so Z_FINISH has to end in Z_STREAM_END and anything else is thrown as an error. Empty input
// still gives a complete gzip stream, just a header and a trailer.
std::string Gzip(std::string_view bytes) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out;
  // deflateBound depends on the stream's settings, so it must come after deflateInit2.
  out.resize(deflateBound(&z, bytes.size()) + 32);
  // The cast only satisfies zlib's non-const pointer; deflate reads the input and doesn't write to
  // it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  // Cuts the worst-case buffer down to the bytes really written.
  out.resize(z.total_out);
  deflateEnd(&z);
  // Checked after deflateEnd so that zlib's state is freed on the throwing path too.
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// The three JSON documents start out null. A null device_logs has a meaning of its own: the
// device-logs route answers 404 for it.
struct RecordedRun::Documents {
  json context;
  json device_logs;
  json session;
};

RecordedRun::RecordedRun() : docs_(std::make_unique<Documents>()) {}
// Copies the documents themselves, not the pointer, so changing the copy's context leaves the
// original alone. The copy isn't served by any RunArtifactService until it is passed to Add
// itself.
RecordedRun::RecordedRun(const RecordedRun& other)
    : task_id(other.task_id),
      report_id(other.report_id),
      session_id(other.session_id),
      device_state(other.device_state),
      logs(other.logs),
      network(other.network),
      perf(other.perf),
      trace(other.trace),
      docs_(std::make_unique<Documents>(*other.docs_)) {}
// Assigns into the existing Documents, so references taken earlier from context(), device_logs()
// or session() stay valid. A run that was already added is then served with the new contents, but
// still under the ids it had when Add was called.
RecordedRun& RecordedRun::operator=(const RecordedRun& other) {
  if (this != &other) {
    task_id = other.task_id;
    report_id = other.report_id;
    session_id = other.session_id;
    device_state = other.device_state;
    logs = other.logs;
    network = other.network;
    perf = other.perf;
    trace = other.trace;
    *docs_ = *other.docs_;
  }
  return *this;
}
// Defaulted here because deleting through unique_ptr needs the complete Documents type.
RecordedRun::~RecordedRun() = default;

json& RecordedRun::context() {
  return docs_->context;
}
json& RecordedRun::device_logs() {
  return docs_->device_logs;
}
json& RecordedRun::session() {
  return docs_->session;
}

// The handlers capture this, so the object must outlive requests to these routes. On replaces the
// handler of a pattern that is already registered, so a second RunArtifactService on the same
// service takes these three routes over and the runs of the first are no longer found.
RunArtifactService::RunArtifactService(FakeService& svc) : svc_(svc) {
  svc_.On("GET", "/api/v1/reports-v3/reports/by-execution/{id}/context",
          [this](const RecordedRequest& r) {
            auto it = by_task_.find(r.Param("id"));
            if (it == by_task_.end()) {
              return Reply::Json({{"detail", "Not Found"}, {"use_legacy", true}}, 404);
            }
            return Reply::Json(it->second->context());
          });
  svc_.On("GET", "/api/v1/reports-v3/reports/{id}/device-logs", [this](const RecordedRequest& r) {
    auto it = by_report_.find(r.Param("id"));
    // A known report without a logs descriptor answers just like an unknown report.
    if (it == by_report_.end() || it->second->device_logs().is_null()) {
      return Reply::Json({{"detail", "Not Found"}}, 404);
    }
    return Reply::Json(it->second->device_logs());
  });
  svc_.On("GET", "/api/v1/execution/device-sessions/{id}", [this](const RecordedRequest& r) {
    auto it = by_session_.find(r.Param("id"));
    if (it == by_session_.end()) return Reply::Json({{"detail", "Not Found"}}, 404);
    return Reply::Json(it->second->session());
  });
}

std::string RunArtifactService::Store(const std::string& key, const std::string& bytes) {
  svc_.storage().PutObject(key, bytes);
  return svc_.storage().GetURL(key);
}

// Changes the run it is given: URLs go into its context and its logs descriptor. An empty artifact
// string gets no URL key, which is how a test leaves an artifact out. With task_id "t1" the device
// state is stored under "runs/t1/device_state.jsonl.gz".
void RunArtifactService::Add(RecordedRun& run) {
  const std::string prefix = "runs/" + run.task_id + "/";
  json& ctx = run.context();
  if (!run.device_state.empty()) {
    ctx["device_state_url"] = Store(prefix + "device_state.jsonl.gz", Gzip(run.device_state));
  }
  if (!run.network.empty()) {
    ctx["network_requests_url"] = Store(prefix + "network_requests.json.gz", Gzip(run.network));
  }
  if (!run.perf.empty()) {
    ctx["hardware_metrics_url"] = Store(prefix + "hardware_metrics.json.gz", Gzip(run.perf));
  }
  if (!run.trace.empty()) {
    ctx["perfetto_trace_url"] = Store(prefix + "trace.perfetto-trace.gz", run.trace);
  }
  // Log text alone isn't enough: without a descriptor object there is nowhere to put download_url,
  // and nothing is stored.
  if (!run.logs.empty() && run.device_logs().is_object()) {
    // The descriptor's own flag decides both the encoding and the key, so the two can't disagree:
    // true or missing gives gzip under device_logs.txt.gz, false gives plain text under
    // device_logs.txt.
    bool compressed = run.device_logs().value("compressed", true);
    run.device_logs()["download_url"] =
        Store(prefix + "device_logs.txt" + (compressed ? ".gz" : ""),
              compressed ? Gzip(run.logs) : run.logs);
  }
  // A later run with the same id takes over the entry.
  by_task_[run.task_id] = &run;
  by_report_[run.report_id] = &run;
  // Runs without a session would otherwise share the entry under the empty id.
  if (!run.session_id.empty()) by_session_[run.session_id] = &run;
}

// The parts agree with each other: step ids s1 to s3 in the context return in the device-state
// lines, and s2 is the one failure behind failed_steps 1, as the skipped s3 isn't counted. The
// documents carry no artifact URLs until Add has run.
RecordedRun SampleRecordedRun() {
  RecordedRun run;
  run.task_id = "7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b";
  run.report_id = "rep-0001";
  run.session_id = "sess-0001";
  // The two timestamps lie 64.2 seconds apart while duration_seconds says 99.5, so a printed
  // duration shows which source it was taken from.
  run.context() = {
      {"id", run.report_id},
      {"org_id", "org-1"},
      {"session_id", run.session_id},
      {"test_id", "test-42"},
      {"test_name", "Checkout"},
      {"platform", "ios"},
      {"started_at", "2026-05-01T10:00:00.900Z"},
      {"completed_at", "2026-05-01T10:01:05.100Z"},
      {"success", false},
      {"total_steps", 3},
      {"failed_steps", 1},
      {"duration_seconds", 99.5},
      {"steps", json::array({
                    {{"id", "s1"},
                     {"execution_order", 1},
                     {"step_type", "instruction"},
                     {"step_description", "Open the app"},
                     {"effective_status", "passed"}},
                    {{"id", "s2"},
                     {"execution_order", 2},
                     {"step_type", "validation"},
                     {"step_description", "Cart shows 2 items"},
                     {"effective_status", "failed"},
                     {"effective_status_reason", "Cart was empty"}},
                    {{"id", "s3"},
                     {"execution_order", 3},
                     {"step_type", "instruction"},
                     {"step_description", "Tap Pay"},
                     {"effective_status", "skipped"}},
                })},
  };
  run.session() = {{"id", run.session_id},
                   {"org_id", "org-1"},
                   {"status", "completed"},
                   {"platform", "ios"},
                   {"source_metadata", json::object()}};
  run.device_logs() = {
      {"compressed", true}, {"filename", "device_logs.txt.gz"}, {"partial", false}};
  // One JSON object to a line; dump() without an indent emits no line breaks, so the added "\n" is
  // the only separator. The plist in s3 repeats the values of s1 and adds orgId, so a comparison
  // of the two finds just that key.
  run.device_state =
      json({{"step_id", "s1"},
            {"changed",
             {{"Library/Preferences/com.example.plist",
               {{"kind", "plist"},
                {"size", 120},
                {"mtime_ns", 1},
                {"values",
                 {{"userEmail", "ada@example.com"},
                  {"isAdmin", true},
                  {"segment.anonymousId", "anon-1"},
                  {"theme", "dark"}}}}}}}})
          .dump() +
      "\n" + json({{"step_id", "__live_floor__"}, {"changed", json::object()}}).dump() + "\n" +
      json({{"step_id", "s2"},
            {"changed",
             {{"Documents/app.sqlite",
               {{"kind", "sqlite"},
                {"size", 4096},
                {"mtime_ns", 2},
                {"tables",
                 {{"cart",
                   {{"schema", "CREATE TABLE cart(id, sku)"},
                    {"count", 0},
                    {"cols", {"id", "sku"}}}},
                  {"orders", {{"count", 3}, {"cols", {"id"}}}}}}}},
              {"Library/Caches/sentry/envelope",
               {{"kind", "sentry_envelope"},
                {"size", 10},
                {"mtime_ns", 3},
                {"items", json::array({{{"type", "event"},
                                        {"event_id", "ev1"},
                                        {"trace_id", "tr1"},
                                        {"timestamp", "t2"}}})}}}}}})
          .dump() +
      "\n" +
      json({{"step_id", "s3"},
            {"changed",
             {{"Library/Preferences/com.example.plist",
               {{"kind", "plist"},
                {"size", 130},
                {"mtime_ns", 4},
                {"values",
                 {{"userEmail", "ada@example.com"},
                  {"isAdmin", true},
                  {"segment.anonymousId", "anon-1"},
                  {"theme", "dark"},
                  {"orgId", "org-77"}}}}}}}})
          .dump() +
      "\n";
  // Three lines have the levels I, W and E; the last has neither time nor level.
  run.logs =
      "05-01 10:00:01.123  1234  1250 I Checkout: started\n"
      "05-01 10:00:02.456  1234  1250 W Checkout: cart slow\n"
      "05-01 10:00:03.789  1234  1251 E Payments: declined segment=42\n"
      "no level here\n";
  // The summary matches the requests: 120 + 80 + 30 ms is 230, 2048 + 100 + 0 bytes is 2148, and
  // the two failures are the 402 and the timeout with status 0.
  run.network = json({{"requests", json::array({
                                       {{"url", "https://api.example.com/v1/cart"},
                                        {"method", "GET"},
                                        {"status_code", 200},
                                        {"start_time_s", 1.5},
                                        {"duration_ms", 120},
                                        {"request_body_size", 0},
                                        {"response_body_size", 2048},
                                        {"response_body_preview", "{\"items\":[]}"}},
                                       {{"url", "https://api.example.com/v1/pay"},
                                        {"method", "POST"},
                                        {"status_code", 402},
                                        {"start_time_s", 4.25},
                                        {"duration_ms", 80},
                                        {"request_body_size", 64},
                                        {"response_body_size", 100},
                                        {"request_body_preview", "{\"amount\":10}"}},
                                       {{"url", "https://cdn.segment.io/v1/track"},
                                        {"method", "POST"},
                                        {"status_code", 0},
                                        {"start_time_s", 5},
                                        {"duration_ms", 30},
                                        {"request_body_size", 10},
                                        {"response_body_size", 0},
                                        {"error", "timed out"}},
                                   })},
                      {"summary",
                       {{"total_requests", 3},
                        {"failed_requests", 2},
                        {"total_duration_ms", 230},
                        {"total_response_bytes", 2148}}}})
                    .dump();
  // The samples average 20 percent CPU, and their memory is 100 and 150 MiB (102400 and 153600
  // divided by 1024). Frame rates appear only in the summary.
  run.perf = json({{"samples", json::array({
                                   {{"wall_time_s", 0},
                                    {"cpu", {{"app_percent", 10}}},
                                    {"memory_app", {{"rss_kb", 102400}}}},
                                   {{"wall_time_s", 1},
                                    {"cpu", {{"app_percent", 30}}},
                                    {"memory_app", {{"rss_kb", 153600}}}},
                               })},
                   {"summary",
                    {{"sample_count", 2}, {"duration_s", 1}, {"avg_fps", 58.5}, {"min_fps", 40}}},
                   {"app_events",
                    json::array({{{"type", "launch"}, {"wall_time_s", 0.5}, {"data", "cold"}}})}})
                 .dump();
  // Plain marker text, fit for comparing bytes but not for parsing as a trace.
  run.trace = "PERFETTO-TRACE-BYTES";
  return run;
}

}  // namespace tamso::harness
