/*
 * Maps the worker's records to and from JSON. Each field list ties a key to a struct member, and
 * the generic encoder and decoder work from those lists. The decodeWorkerRecord and
 * encodeWorkerRecord templates are defined here and instantiated by hand for the records that
 * travel in each direction, while EncodeJSON and WorkerActionBodyText are plain functions for code
 * that needs only the text. A raw-text codec comes first, because several records carry JSON
 * values that are passed on undecoded.
 */
#include "device/worker_records.h"

#include "base/json/record.h"
#include "base/json/value.h"
#include "base/trimmed.h"
#include "device/worker_codec.h"

namespace tamso::base::json {

// A raw value that an omit-empty field leaves out while unset.
template <>
struct Codec<device::RawJSONText> {
  static std::string TypeName() { return "RawJSON"; }
  // Hands the text to the RawJSON codec, so a stored object is meant to appear as an object and
  // not as a quoted string.
  static void Encode(Writer& w, const device::RawJSONText& v) {
    Codec<RawJSON>::Encode(w, RawJSON{v.text});
  }
  // Decodes into a local first, so v keeps its old text when decoding fails.
  static Status Decode(Decoder& d, device::RawJSONText& v) {
    RawJSON raw;
    TAMSO_TRY(Codec<RawJSON>::Decode(d, raw));
    v.text = std::move(raw.text);
    return Ok();
  }
  // This is what lets kOmitEmpty work on raw fields such as metadata or step_output: empty text
  // means the key is not written.
  static bool IsEmpty(const device::RawJSONText& v) { return v.empty(); }
  static OrderedValue Schema(SchemaContext& ctx) { return Codec<RawJSON>::Schema(ctx); }
};

}  // namespace tamso::base::json

namespace tamso::device {

using base::Result;

// The quoted key is what the worker sees, so renaming a member is harmless but changing the string
// is not. A member that has no line in its list is neither written nor read.
TAMSO_JSON_RECORD(DeviceInstallRequest) {
  field("app_url", &Self::app_url, kOmitEmpty);
  field("app_path", &Self::app_path, kOmitEmpty);
  field("bundle_id", &Self::bundle_id, kOmitEmpty);
  field("platform", &Self::platform, kOmitEmpty);
  field("install_mode", &Self::install_mode, kOmitEmpty);
  field("deleted_files", &Self::deleted_files, kOmitEmpty);
}

// The first three keys are written whatever they hold, so a failed action still shows its success
// flag. An empty error leaves no key behind.
TAMSO_JSON_RECORD(WorkerActionResponse) {
  field("success", &Self::success);
  field("action", &Self::action);
  field("latency_ms", &Self::latency_ms);
  field("error", &Self::error, kOmitEmpty);
  field("bundle_id", &Self::bundle_id, kOmitEmpty);
  field("device_path", &Self::device_path, kOmitEmpty);
  field("data_preserved", &Self::data_preserved, kOmitEmpty);
  field("install_method", &Self::install_method, kOmitEmpty);
}

TAMSO_JSON_RECORD(DeviceDownloadFileRequest) {
  field("url", &Self::url);
  field("filename", &Self::filename, kOmitEmpty);
}

// Only the type and the description are written unconditionally; an id that is not known is left
// out instead of being sent as an empty string. The metadata goes through the raw codec above and
// is not checked here to be an object.
TAMSO_JSON_RECORD(LiveStepRequest) {
  field("step_type", &Self::step_type);
  field("step_description", &Self::step_description);
  field("metadata", &Self::metadata, kOmitEmpty);
  field("step_id", &Self::step_id, kOmitEmpty);
  field("node_id", &Self::node_id, kOmitEmpty);
  field("test_id", &Self::test_id, kOmitEmpty);
  field("run_id", &Self::run_id, kOmitEmpty);
  field("session_id", &Self::session_id, kOmitEmpty);
  field("org_id", &Self::org_id, kOmitEmpty);
  field("access_token", &Self::access_token, kOmitEmpty);
  field("workflow_run_id", &Self::workflow_run_id, kOmitEmpty);
  field("execution_id", &Self::execution_id, kOmitEmpty);
  field("report_id", &Self::report_id, kOmitEmpty);
  field("step_db_id", &Self::step_db_id, kOmitEmpty);
  field("parent_step_db_id", &Self::parent_step_db_id, kOmitEmpty);
  field("source_module_id", &Self::source_module_id, kOmitEmpty);
}

TAMSO_JSON_RECORD(LiveStepResponse) {
  field("success", &Self::success);
  field("step_type", &Self::step_type);
  field("step_id", &Self::step_id);
  field("workflow_run_id", &Self::workflow_run_id, kOmitEmpty);
  field("session_id", &Self::session_id, kOmitEmpty);
  field("execution_id", &Self::execution_id, kOmitEmpty);
  field("report_id", &Self::report_id, kOmitEmpty);
  field("step_output", &Self::step_output, kOmitEmpty);
}

// The cursor is written even when empty, unlike session_id. The performance and network polls
// below share this frame of keys and differ in their items.
TAMSO_JSON_RECORD(DeviceLogsPollResponse) {
  field("success", &Self::success);
  field("platform", &Self::platform);
  field("session_id", &Self::session_id, kOmitEmpty);
  field("next_cursor", &Self::next_cursor);
  field("capture_running", &Self::capture_running);
  field("items", &Self::items);
}

// The members are optionals so that unset and zero stay apart: x = 0 or clear_first = false is
// written when set, whereas omit-empty would lose a tap at the screen's edge. A new key belongs in
// its alphabetical place, since the order of these lines is the order of the output.
TAMSO_JSON_RECORD_FIELDS(WorkerActionBody) {
  field("app_url", &Self::app_url, kOptional);
  field("bundle_id", &Self::bundle_id, kOptional);
  field("clear_first", &Self::clear_first, kOptional);
  field("direction", &Self::direction, kOptional);
  field("duration_ms", &Self::duration_ms, kOptional);
  field("end_x", &Self::end_x, kOptional);
  field("end_y", &Self::end_y, kOptional);
  field("key", &Self::key, kOptional);
  field("latitude", &Self::latitude, kOptional);
  field("longitude", &Self::longitude, kOptional);
  field("scale", &Self::scale, kOptional);
  field("session_id", &Self::session_id, kOptional);
  field("start_x", &Self::start_x, kOptional);
  field("start_y", &Self::start_y, kOptional);
  field("target", &Self::target, kOptional);
  field("text", &Self::text, kOptional);
  field("url", &Self::url, kOptional);
  field("x", &Self::x, kOptional);
  field("y", &Self::y, kOptional);
}

// The raw readings use kOmitEmpty because empty text is their unset state; fps is an optional, so
// a measured 0 differs from no measurement.
TAMSO_JSON_RECORD_FIELDS(PerfSampleItem) {
  field("timestamp", &Self::timestamp);
  field("cpu", &Self::cpu, kOmitEmpty);
  field("memory_app", &Self::memory_app, kOmitEmpty);
  field("memory_system", &Self::memory_system, kOmitEmpty);
  field("fps", &Self::fps, kOptional);
}

// The sample count is there even at 0; the window and the averages can be absent, which keeps "no
// data" apart from a real 0.
TAMSO_JSON_RECORD_FIELDS(PerfPollSummary) {
  field("sample_count", &Self::sample_count);
  field("window_start", &Self::window_start, kOptional);
  field("window_end", &Self::window_end, kOptional);
  field("avg_cpu_percent", &Self::avg_cpu_percent, kOptional);
  field("peak_rss_mb", &Self::peak_rss_mb, kOptional);
  field("avg_rss_mb", &Self::avg_rss_mb, kOptional);
  field("avg_fps", &Self::avg_fps, kOptional);
}

TAMSO_JSON_RECORD(PerfPollResponse) {
  field("success", &Self::success);
  field("platform", &Self::platform);
  field("session_id", &Self::session_id, kOmitEmpty);
  field("next_cursor", &Self::next_cursor);
  field("capture_running", &Self::capture_running);
  field("items", &Self::items);
  field("summary", &Self::summary, kOptional);
}

// Each phase is optional by itself, so a request that has no TLS time can still carry the others.
TAMSO_JSON_RECORD_FIELDS(LiveNetworkTiming) {
  field("dns_ms", &Self::dns_ms, kOptional);
  field("connect_ms", &Self::connect_ms, kOptional);
  field("tls_ms", &Self::tls_ms, kOptional);
  field("ttfb_ms", &Self::ttfb_ms, kOptional);
  field("download_ms", &Self::download_ms, kOptional);
  field("protocol", &Self::protocol, kOptional);
}

// Status, duration and body sizes are plain numbers and are written even when 0. Only the keys
// marked kOptional can be missing from an item.
TAMSO_JSON_RECORD_FIELDS(LiveNetworkRequestItem) {
  field("url", &Self::url);
  field("method", &Self::method);
  field("status_code", &Self::status_code);
  field("start_time_s", &Self::start_time_s);
  field("video_relative_s", &Self::video_relative_s, kOptional);
  field("duration_ms", &Self::duration_ms);
  field("request_body_size", &Self::request_body_size);
  field("response_body_size", &Self::response_body_size);
  field("error", &Self::error, kOptional);
  field("is_auth", &Self::is_auth);
  field("content_type", &Self::content_type, kOptional);
  field("timing", &Self::timing, kOptional);
}

TAMSO_JSON_RECORD(NetworkPollResponse) {
  field("success", &Self::success);
  field("platform", &Self::platform);
  field("session_id", &Self::session_id, kOmitEmpty);
  field("next_cursor", &Self::next_cursor);
  field("capture_running", &Self::capture_running);
  field("items", &Self::items);
}

// The two spellings are separate keys with an optional each, so that EnsureWorkerActionSucceeded
// can tell a missing flag from a false one and give the capitalised key precedence.
TAMSO_JSON_RECORD(workerActionResultEnvelope) {
  field("success", &Self::success, kOptional);
  field("Success", &Self::Success, kOptional);
  field("action", &Self::action);
  field("error", &Self::error);
}

TAMSO_JSON_RECORD(installAcceptedResponse) {
  field("install_id", &Self::install_id);
  field("status", &Self::status);
}

// The result is optional, so an answer that carries only the id and the status still decodes.
TAMSO_JSON_RECORD(installStatusResponse) {
  field("install_id", &Self::install_id);
  field("status", &Self::status);
  field("result", &Self::result, kOptional);
}

TAMSO_JSON_RECORD(stepAcceptedResponse) {
  field("step_id", &Self::step_id);
  field("status", &Self::status);
}

// The result stays raw text, so this record can be read without knowing the result's shape.
TAMSO_JSON_RECORD(stepStatusResponse) {
  field("step_id", &Self::step_id);
  field("status", &Self::status);
  field("result", &Self::result, kOmitEmpty);
}

TAMSO_JSON_RECORD(workerResolveTargetRequest) {
  field("target", &Self::target);
  field("session_id", &Self::session_id, kOmitEmpty);
  field("grounder_type", &Self::grounder_type, kOmitEmpty);
}

// Missing coordinates must not read as 0, because (0, 0) is a valid pixel; hence the optionals
// beside the found flag.
TAMSO_JSON_RECORD(workerResolveTargetResponse) {
  field("x", &Self::x, kOptional);
  field("y", &Self::y, kOptional);
  field("found", &Self::found);
  field("error", &Self::error, kOmitEmpty);
}

// The body is visible only in this source file, so other files can link just the types
// instantiated below. A new answer record needs both a field list and a line here.
template <class T>
Result<T> decodeWorkerRecord(std::string_view text) {
  return base::json::Decode<T>(text);
}
template Result<workerActionResultEnvelope> decodeWorkerRecord(std::string_view);
template Result<WorkerActionResponse> decodeWorkerRecord(std::string_view);
template Result<installAcceptedResponse> decodeWorkerRecord(std::string_view);
template Result<installStatusResponse> decodeWorkerRecord(std::string_view);
template Result<stepAcceptedResponse> decodeWorkerRecord(std::string_view);
template Result<stepStatusResponse> decodeWorkerRecord(std::string_view);
template Result<LiveStepResponse> decodeWorkerRecord(std::string_view);
template Result<DeviceLogsPollResponse> decodeWorkerRecord(std::string_view);
template Result<PerfPollResponse> decodeWorkerRecord(std::string_view);
template Result<NetworkPollResponse> decodeWorkerRecord(std::string_view);
template Result<workerResolveTargetResponse> decodeWorkerRecord(std::string_view);

// Requests are instantiated apart from answers: a type listed only above can be decoded elsewhere
// but not encoded through this template.
template <class T>
Result<std::string> encodeWorkerRecord(const T& v) {
  return base::json::Encode(v);
}
template Result<std::string> encodeWorkerRecord(const DeviceInstallRequest&);
template Result<std::string> encodeWorkerRecord(const DeviceDownloadFileRequest&);
template Result<std::string> encodeWorkerRecord(const LiveStepRequest&);
template Result<std::string> encodeWorkerRecord(const workerResolveTargetRequest&);

// An encoding error is dropped, so the caller cannot tell it from a body in which nothing was set.
std::string WorkerActionBodyText(const WorkerActionBody& body) {
  return base::json::Encode(body).value_or("{}");
}

// These overloads give code outside the package a way to print records, since the codec templates
// are declared in a private header. Each printable record needs its own overload.
Result<std::string> EncodeJSON(const WorkerActionResponse& v) {
  return base::json::Encode(v);
}
Result<std::string> EncodeJSON(const LiveStepResponse& v) {
  return base::json::Encode(v);
}
Result<std::string> EncodeJSON(const DeviceLogsPollResponse& v) {
  return base::json::Encode(v);
}
Result<std::string> EncodeJSON(const PerfPollResponse& v) {
  return base::json::Encode(v);
}
Result<std::string> EncodeJSON(const NetworkPollResponse& v) {
  return base::json::Encode(v);
}

// The order of the keys is their precedence. A reply with bundle_id " " and package_name "
// com.example.app " gives "com.example.app": the blank first value is passed over and the second
// is trimmed.
std::string extractInstallBundleID(std::string_view reply) {
  base::Result<base::json::Value> parsed = base::json::Parse(reply);
  // A reply that is not JSON, or is JSON but not an object, counts as having no id and is not
  // reported as an error.
  if (!parsed.ok() || !parsed->is_object()) return "";
  for (const char* key : {"bundle_id", "package_name", "app_package"}) {
    auto it = parsed->find(key);
    // A null or a number under one key does not end the search; the next key is tried.
    if (it == parsed->end() || !it->is_string()) continue;
    std::string value = base::text::Trimmed(it->get<std::string>());
    if (!value.empty()) return value;
  }
  return "";
}

}  // namespace tamso::device
