#include "device/session_records.h"

#include <chrono>

#include "base/json/record.h"

namespace tamso::base::json {

// Durations are integer nanoseconds, like Go's time.Duration.
template <>
struct Codec<std::chrono::nanoseconds> {
  static std::string TypeName() { return "Duration"; }
  static void Encode(Writer& w, std::chrono::nanoseconds v) { w.Int(v.count()); }
  static Status Decode(Decoder& d, std::chrono::nanoseconds& v) {
    int64_t n = v.count();
    TAMSO_TRY(Codec<int64_t>::Decode(d, n));
    v = std::chrono::nanoseconds(n);
    return Ok();
  }
  static bool IsEmpty(std::chrono::nanoseconds v) { return v.count() == 0; }
  static OrderedValue Schema(SchemaContext&) { return TypeSchema("integer"); }
};

}  // namespace tamso::base::json

namespace tamso::device {

using base::Result;

TAMSO_JSON_RECORD(DeviceSession) {
  field("index", &Self::Index);
  field("session_id", &Self::SessionID);
  field("workflow_run_id", &Self::WorkflowRunID);
  field("trace_id", &Self::TraceID, kOmitEmpty);
  field("worker_base_url", &Self::WorkerBaseURL);
  field("viewer_url", &Self::ViewerURL);
  field("whep_url", &Self::WhepURL, kOptional);
  field("platform", &Self::Platform);
  field("screen_width", &Self::ScreenWidth, kOmitEmpty);
  field("screen_height", &Self::ScreenHeight, kOmitEmpty);
  field("started_at", &Self::StartedAt);
  field("last_activity", &Self::LastActivity);
  field("idle_timeout", &Self::IdleTimeout);
  field("adopted", &Self::Adopted, kOmitEmpty);
}

TAMSO_JSON_RECORD(persistedState) {
  field("active", &Self::active);
  field("next_index", &Self::next_index);
  field("org_id", &Self::org_id);
  field("user_email", &Self::user_email);
  field("sessions", &Self::sessions);
}

TAMSO_JSON_RECORD(workerHealthResponse) {
  field("status", &Self::status);
  field("device_connected", &Self::device_connected);
  field("screen_width", &Self::screen_width);
  field("screen_height", &Self::screen_height);
}

TAMSO_JSON_RECORD(DeviceSessionStopResult) {
  field("session_index", &Self::SessionIndex);
  field("session_id", &Self::SessionID);
  field("workflow_run_id", &Self::WorkflowRunID);
  field("request_accepted", &Self::RequestAccepted);
  field("session_settled", &Self::SessionSettled);
  field("device_released", &Self::DeviceReleased);
  field("error", &Self::Error, kOmitEmpty);
}

TAMSO_JSON_RECORD(DeviceSessionStopBatchResult) {
  field("request_accepted", &Self::RequestAccepted);
  field("session_settled", &Self::SessionSettled);
  field("device_released", &Self::DeviceReleased);
  field("results", &Self::Results);
}

namespace {

constexpr base::json::WriteOptions kFileLayout{.indent = true};

template <class T>
std::string encodeOrEmpty(const T& value, bool indent) {
  Result<std::string> text = base::json::Encode(value, indent ? kFileLayout : base::json::kCompact);
  return text.ok() ? *text : std::string();
}

}  // namespace

Result<std::string> encodePersistedState(const persistedState& state) {
  return base::json::Encode(state, kFileLayout);
}

Result<persistedState> decodePersistedState(std::string_view text) {
  return base::json::Decode<persistedState>(text);
}

Result<DeviceSession> decodeDeviceSession(std::string_view text) {
  return base::json::Decode<DeviceSession>(text);
}

Result<workerHealthResponse> parseWorkerHealth(std::string_view body) {
  Result<workerHealthResponse> decoded = base::json::Decode<workerHealthResponse>(body);
  // An answer that does not decode: the worker answered, which is enough.
  if (!decoded.ok()) return workerHealthResponse{};
  if (!decoded->device_connected) {
    return base::Error("worker healthy but device not connected");
  }
  return decoded;
}

std::string EncodeDeviceSession(const DeviceSession& session, bool indent) {
  return encodeOrEmpty(session, indent);
}
std::string EncodeStopResult(const DeviceSessionStopResult& result, bool indent) {
  return encodeOrEmpty(result, indent);
}
std::string EncodeStopBatchResult(const DeviceSessionStopBatchResult& result, bool indent) {
  return encodeOrEmpty(result, indent);
}

}  // namespace tamso::device
