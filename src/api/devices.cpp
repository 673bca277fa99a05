/*
 * Maps the device records to and from JSON and judges whether a device session has really stopped.
 * The field tables serve the requests that the client's operations encode and the answers they
 * decode. A stop answer is tested first with StopRequestAccepted and then with StopConfirmed, and
 * one that fails either test travels inside an error, from which StopResponseOf takes it back out.
 * In the tables kOptional and kNullable go with std::optional members, and kOmitEmpty with plain
 * members whose empty value means not set.
 */
#include "api/devices.h"

#include <fmt/format.h>

#include "base/json/record.h"
#include "base/text.h"

namespace tamso::api {

TAMSO_JSON_RECORD_FIELDS(DevicePair) {
  field("model", &Self::model);
  field("runtime", &Self::runtime);
}

TAMSO_JSON_RECORD_FIELDS(DeviceExecutionModeConfig) {
  field("skip_app_install", &Self::skip_app_install, kOmitEmpty);
  field("initial_orientation", &Self::initial_orientation, kOmitEmpty);
  field("initial_locale", &Self::initial_locale, kOmitEmpty);
}

// A 0 in either number counts as empty and is not written, so a caller cannot use max_retries = 0
// to ask explicitly for no retries.
TAMSO_JSON_RECORD_FIELDS(DeviceRunConfig) {
  field("max_retries", &Self::max_retries, kOmitEmpty);
  field("timeout_seconds", &Self::timeout_seconds, kOmitEmpty);
  field("execution_mode", &Self::execution_mode, kOptional);
}

// Only platform is bound without a flag and so is written whatever it holds. A request with just
// platform and app_id filled in carries none of the other kOmitEmpty keys, which keeps "not given"
// apart from "given as empty" for the service.
TAMSO_JSON_RECORD_FIELDS(StartDeviceRequest) {
  field("platform", &Self::platform);
  field("test_id", &Self::test_id, kOmitEmpty);
  field("app_package", &Self::app_package, kOmitEmpty);
  field("app_id", &Self::app_id, kOmitEmpty);
  field("build_id", &Self::build_id, kOmitEmpty);
  field("app_url", &Self::app_url, kOmitEmpty);
  field("app_link", &Self::app_link, kOmitEmpty);
  field("launch_env_var_ids", &Self::launch_env_var_ids, kOmitEmpty);
  field("env_vars", &Self::env_vars, kOmitEmpty);
  field("launch_arguments", &Self::launch_arguments, kOmitEmpty);
  field("is_simulation", &Self::is_simulation, kOmitEmpty);
  field("idle_timeout_seconds", &Self::idle_timeout_seconds, kOmitEmpty);
  field("device_model", &Self::device_model, kOmitEmpty);
  field("os_version", &Self::os_version, kOmitEmpty);
  field("device_runner_id", &Self::device_runner_id, kOmitEmpty);
  field("session_id", &Self::session_id, kOmitEmpty);
  field("run_config", &Self::run_config, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(LaunchEnvVarErrorDetail) {
  field("code", &Self::code);
  field("launch_env_var_id", &Self::launch_env_var_id, kOptional);
  field("launch_env_var_key", &Self::launch_env_var_key, kOptional);
  field("message", &Self::message);
  field("retryable", &Self::retryable);
}

// An answer that decodes well can still report a failed start in error. Client::StartDevice passes
// it on as a success after adding the upgrade hint to that text, so callers have to look at error
// themselves.
TAMSO_JSON_RECORD_FIELDS(StartDeviceResponse) {
  field("error", &Self::error, kOptional);
  field("error_detail", &Self::error_detail, kOptional);
  field("iframe_url", &Self::iframe_url, kOptional);
  field("message", &Self::message, kOptional);
  field("platform", &Self::platform);
  field("retry_allowed", &Self::retry_allowed, kOptional);
  field("session_id", &Self::session_id, kOptional);
  field("status", &Self::status);
  field("trace_id", &Self::trace_id, kOptional);
  field("websocket_url", &Self::websocket_url, kOptional);
  field("workflow_run_id", &Self::workflow_run_id, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(PlatformTargetConfig) {
  field("available_models", &Self::available_models);
  field("available_runtimes", &Self::available_runtimes);
  field("compatible_runtimes", &Self::compatible_runtimes, kOptional);
  field("default_pair", &Self::default_pair);
}

TAMSO_JSON_RECORD_FIELDS(AllPlatformTargets) {
  field("platforms", &Self::platforms);
}

// width and height have no kOmitEmpty: a size left at 0 is sent as 0 instead of being dropped like
// an empty platform or session_id.
TAMSO_JSON_RECORD_FIELDS(GroundElementRequest) {
  field("target", &Self::target);
  field("image_base64", &Self::image_base64);
  field("width", &Self::width);
  field("height", &Self::height);
  field("platform", &Self::platform, kOmitEmpty);
  field("session_id", &Self::session_id, kOmitEmpty);
}

// found decides whether there is a hit. The coordinates cannot, because 0,0 is both a possible
// point and the value they start with.
TAMSO_JSON_RECORD_FIELDS(GroundElementResponse) {
  field("x", &Self::x);
  field("y", &Self::y);
  field("found", &Self::found);
  field("error", &Self::error, kOmitEmpty);
}

// Only status and workflow_run_id are bound as required, so a connection that has no address yet
// still decodes.
TAMSO_JSON_RECORD_FIELDS(WorkerConnectionResponse) {
  field("device_height", &Self::device_height, kOptional);
  field("device_width", &Self::device_width, kOptional);
  field("ice_servers", &Self::ice_servers, kOptional);
  field("message", &Self::message, kOptional);
  field("signal_url", &Self::signal_url, kOptional);
  field("status", &Self::status);
  field("whep_url", &Self::whep_url, kOptional);
  field("worker_ws_url", &Self::worker_ws_url, kOptional);
  field("workflow_run_id", &Self::workflow_run_id);
}

TAMSO_JSON_RECORD_FIELDS(ActiveDeviceSessionItem) {
  field("app_package", &Self::app_package, kOptional);
  field("can_cancel", &Self::can_cancel, kOptional);
  field("can_interact", &Self::can_interact, kOptional);
  field("created_at", &Self::created_at, kOptional);
  field("device_model", &Self::device_model, kOptional);
  field("exploration_run_id", &Self::exploration_run_id, kOptional);
  field("has_test_execution", &Self::has_test_execution, kOptional);
  field("id", &Self::id);
  field("idle_timeout_seconds", &Self::idle_timeout_seconds, kOptional);
  field("interaction_disabled_reason", &Self::interaction_disabled_reason, kOptional);
  field("lane_index", &Self::lane_index, kOptional);
  field("lane_role", &Self::lane_role, kOptional);
  field("last_activity_at", &Self::last_activity_at, kOptional);
  field("org_id", &Self::org_id);
  field("os_version", &Self::os_version, kOptional);
  field("platform", &Self::platform);
  field("screen_height", &Self::screen_height, kOptional);
  field("screen_width", &Self::screen_width, kOptional);
  field("source", &Self::source);
  field("source_metadata", &Self::source_metadata, kOptional);
  field("started_at", &Self::started_at, kOptional);
  field("status", &Self::status);
  field("test_id", &Self::test_id, kOptional);
  field("test_name", &Self::test_name, kOptional);
  field("trace_id", &Self::trace_id, kOptional);
  field("user_email", &Self::user_email, kOptional);
  field("user_id", &Self::user_id, kOptional);
  field("whep_url", &Self::whep_url, kOptional);
  field("workflow_run_id", &Self::workflow_run_id, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(ActiveDeviceSessionsResponse) {
  field("android_concurrency_limit", &Self::android_concurrency_limit, kOptional);
  field("concurrency_limit", &Self::concurrency_limit, kOptional);
  field("concurrency_mode", &Self::concurrency_mode, kOptional);
  field("ios_concurrency_limit", &Self::ios_concurrency_limit, kOptional);
  field("org_id", &Self::org_id);
  field("sessions", &Self::sessions);
}

// Values that may be missing are bound with kNullable here, where ActiveDeviceSessionItem uses
// kOptional. source_metadata is the exception: a plain object that is simply empty when nothing
// came, which StopConfirmed takes as no release.
TAMSO_JSON_RECORD_FIELDS(DeviceSessionDetail) {
  field("id", &Self::id);
  field("org_id", &Self::org_id);
  field("source", &Self::source, kNullable);
  field("source_metadata", &Self::source_metadata, kOmitEmpty);
  field("platform", &Self::platform, kNullable);
  field("device_model", &Self::device_model, kNullable);
  field("os_version", &Self::os_version, kNullable);
  field("status", &Self::status);
  field("whep_url", &Self::whep_url, kNullable);
  field("workflow_run_id", &Self::workflow_run_id, kNullable);
  field("created_at", &Self::created_at, kNullable);
  field("started_at", &Self::started_at, kNullable);
  field("ended_at", &Self::ended_at, kNullable);
  field("error_message", &Self::error_message, kNullable);
  field("trace_id", &Self::trace_id, kNullable);
  field("screen_width", &Self::screen_width, kNullable);
  field("screen_height", &Self::screen_height, kNullable);
  field("report_id", &Self::report_id, kNullable);
  field("has_video", &Self::has_video);
  field("step_count", &Self::step_count);
  field("action_count", &Self::action_count);
  field("duration_seconds", &Self::duration_seconds, kNullable);
  field("test_id", &Self::test_id, kNullable);
  field("test_name", &Self::test_name, kNullable);
  field("user_email", &Self::user_email, kNullable);
  field("can_cancel", &Self::can_cancel);
}

TAMSO_JSON_RECORD_FIELDS(DeviceSessionHistoryItem) {
  field("id", &Self::id);
  field("platform", &Self::platform);
  field("status", &Self::status);
  field("created_at", &Self::created_at);
  // 0 and "not known" are the same here, unlike the nullable duration of DeviceSessionDetail.
  field("duration_seconds", &Self::duration_seconds, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeviceSessionHistoryResponse) {
  field("sessions", &Self::sessions);
  field("total", &Self::total);
}

TAMSO_JSON_RECORD_FIELDS(CancelDeviceResponse) {
  field("success", &Self::success);
  field("message", &Self::message, kOmitEmpty);
  field("workflow_run_id", &Self::workflow_run_id, kOmitEmpty);
  field("db_updated", &Self::db_updated, kOmitEmpty);
  // These flags are kOptional so that absence survives decoding. The stop rules below read it in
  // opposite ways: a missing request_accepted counts as true, a missing session_settled or
  // device_released as false.
  field("request_accepted", &Self::request_accepted, kOptional);
  field("session_settled", &Self::session_settled, kOptional);
  field("device_released", &Self::device_released, kOptional);
  field("hatchet_cancelled", &Self::hatchet_cancelled, kOptional);
  field("session_id", &Self::session_id, kOmitEmpty);
}

// Both halves are needed, the end of the session and the release of its device. A session with
// status "Completed" and no device_released_at is not confirmed, as its device may still be held.
bool StopConfirmed(const DeviceSessionDetail& session) {
  bool ended = false;
  // The whole word has to match apart from letter case: "FAILED" ends a session, while "canceled"
  // with one l or "running" does not.
  for (std::string_view done : {"cancelled", "completed", "timeout", "failed"}) {
    if (base::text::EqualFold(session.status, done)) ended = true;
  }
  if (!ended) return false;
  // The type is checked before the value is read as text, so a null or a number under this key
  // means not released and never reaches the parser.
  auto released = session.source_metadata.find("device_released_at");
  if (released == session.source_metadata.end() || !released->second.is_string()) return false;
  // It is enough that the text parses; the time itself is not compared with anything. An empty
  // text or "yesterday" leaves the stop unconfirmed.
  return base::ParseRFC3339(released->second.get<std::string>()).ok();
}

// success = false is a refusal whatever request_accepted says. With success = true, an absent
// request_accepted passes and an explicit false refuses, so an answer that leaves the key out is
// judged by success alone.
bool StopRequestAccepted(const CancelDeviceResponse& resp) {
  if (!resp.success) return false;
  return resp.request_accepted.value_or(true);
}

// Does not look at success, which is why requestDeviceSessionStop asks StopRequestAccepted first.
// An answer with session_settled = true and no device_released gives false and ends as a pending
// error.
bool StopConfirmed(const CancelDeviceResponse& resp) {
  return resp.session_settled.value_or(false) && resp.device_released.value_or(false);
}

// A fixed text that leaves out the service's own message; a caller that wants it reads Response.
std::string DeviceSessionStopPendingError::Text() const {
  return "device stop request accepted; session cleanup is not yet confirmed. Check 'tamso "
         "device list --json' or retry 'tamso device stop'";
}

// The reason is the service's message as received; if that is empty, the text ends after the
// colon.
std::string DeviceSessionStopRejectedError::Text() const {
  return fmt::format("device stop request was rejected: {}", Response.message);
}

// The result is borrowed from the error, not a copy: keep err alive for as long as the pointer is
// used.
const CancelDeviceResponse* StopResponseOf(const base::Error& err) {
  if (const auto* pending = base::As<DeviceSessionStopPendingError>(err)) return &pending->Response;
  if (const auto* rejected = base::As<DeviceSessionStopRejectedError>(err)) {
    return &rejected->Response;
  }
  // Reached, for example, when the stop call itself failed and there was no answer to judge.
  return nullptr;
}

}  // namespace tamso::api
