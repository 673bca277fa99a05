// Records of device starts, device targets, grounding, worker connections and
// device sessions, and the two ways a session stop can fail.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/enums.h"
#include "base/json/declare.h"
#include "base/json/value.h"
#include "base/time.h"
#include "base/uuid.h"

namespace tamso::api {

// A device model and its OS version label.
struct DevicePair {
  std::string model;
  std::string runtime;
};
TAMSO_JSON_RECORD_DECLARE(DevicePair);

// --- Device start ---

struct DeviceExecutionModeConfig {
  bool skip_app_install = false;
  std::string initial_orientation;
  std::string initial_locale;
};
TAMSO_JSON_RECORD_DECLARE(DeviceExecutionModeConfig);

// In both numbers 0 stands for not set, and is left out of the request.
struct DeviceRunConfig {
  int64_t max_retries = 0;
  int64_t timeout_seconds = 0;
  std::optional<DeviceExecutionModeConfig> execution_mode;
};
TAMSO_JSON_RECORD_DECLARE(DeviceRunConfig);

// Client::StartDevice takes this by pointer and refuses null. Apart from platform, an empty text,
// an empty list, false or 0 means that the caller did not choose, and the key is not sent.
struct StartDeviceRequest {
  std::string platform;
  std::string test_id;
  std::string app_package;
  std::string app_id;
  std::string build_id;
  std::string app_url;
  std::string app_link;
  std::vector<std::string> launch_env_var_ids;
  // Names with their values, given directly, whereas launch_env_var_ids refers to variables by id.
  // Being a map, it holds a name at most once.
  std::map<std::string, std::string> env_vars;
  std::vector<std::string> launch_arguments;
  bool is_simulation = false;
  // An explicit 0 cannot be sent, because it is the mark for not set.
  int64_t idle_timeout_seconds = 0;
  std::string device_model;
  std::string os_version;
  std::string device_runner_id;
  std::string session_id;
  std::optional<DeviceRunConfig> run_config;
};
TAMSO_JSON_RECORD_DECLARE(StartDeviceRequest);

// Both the id and the key may be missing, so a message for the user cannot count on naming the
// variable.
struct LaunchEnvVarErrorDetail {
  LaunchEnvVarErrorCode code;
  std::optional<std::string> launch_env_var_id;
  std::optional<std::string> launch_env_var_key;
  std::string message;
  bool retryable = false;
};
TAMSO_JSON_RECORD_DECLARE(LaunchEnvVarErrorDetail);

struct StartDeviceResponse {
  std::optional<std::string> error;
  std::optional<LaunchEnvVarErrorDetail> error_detail;
  std::optional<std::string> iframe_url;
  std::optional<std::string> message;
  std::string platform;
  std::optional<bool> retry_allowed;
  // The id that StopDeviceSession takes. CancelDevice, GetWorkerWSURL and the proxy calls take
  // workflow_run_id instead, and either may be missing from an answer.
  std::optional<base::UUID> session_id;
  AsyncStatus status;
  std::optional<std::string> trace_id;
  std::optional<std::string> websocket_url;
  std::optional<base::UUID> workflow_run_id;
};
TAMSO_JSON_RECORD_DECLARE(StartDeviceResponse);

// --- Targets, grounding and worker connection ---

struct PlatformTargetConfig {
  std::vector<std::string> available_models;
  std::vector<std::string> available_runtimes;
  // Unset when the answer gave no such map, which is not the same as a map without entries; check
  // before looking anything up.
  std::optional<std::map<std::string, std::vector<std::string>>> compatible_runtimes;
  DevicePair default_pair;
};
TAMSO_JSON_RECORD_DECLARE(PlatformTargetConfig);

// The device models and OS versions on offer, keyed by platform.
struct AllPlatformTargets {
  std::map<std::string, PlatformTargetConfig> platforms;
};
TAMSO_JSON_RECORD_DECLARE(AllPlatformTargets);

struct GroundElementRequest {
  std::string target;        // the element, described in words
  std::string image_base64;  // the screenshot
  int64_t width = 0;
  int64_t height = 0;
  std::string platform;
  std::string session_id;
};
TAMSO_JSON_RECORD_DECLARE(GroundElementRequest);

struct GroundElementResponse {
  // The point means something only when found is true.
  int64_t x = 0;
  int64_t y = 0;
  bool found = false;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(GroundElementResponse);

struct WorkerConnectionResponse {
  std::optional<int64_t> device_height;
  std::optional<int64_t> device_width;
  // Kept as raw JSON objects, so keys this code does not know stay available to whoever sets up
  // the connection.
  std::optional<std::vector<base::json::Object>> ice_servers;
  std::optional<std::string> message;
  std::optional<std::string> signal_url;
  WorkerConnectionResponseStatus status;
  std::optional<std::string> whep_url;
  std::optional<std::string> worker_ws_url;
  std::string workflow_run_id;
};
TAMSO_JSON_RECORD_DECLARE(WorkerConnectionResponse);

// --- Sessions ---

struct ActiveDeviceSessionItem {
  std::optional<std::string> app_package;
  // Three states: absent is neither yes nor no, and the reader has to decide what it stands for.
  std::optional<bool> can_cancel;
  std::optional<bool> can_interact;
  std::optional<base::Time> created_at;
  std::optional<std::string> device_model;
  std::optional<std::string> exploration_run_id;
  std::optional<bool> has_test_execution;
  std::string id;
  std::optional<int64_t> idle_timeout_seconds;
  std::optional<std::string> interaction_disabled_reason;
  std::optional<int64_t> lane_index;
  std::optional<std::string> lane_role;
  // Plain text, unlike the parsed created_at and started_at, so it has to be parsed before it can
  // be compared with them.
  std::optional<std::string> last_activity_at;
  std::string org_id;
  std::optional<std::string> os_version;
  std::string platform;
  std::optional<int64_t> screen_height;
  std::optional<int64_t> screen_width;
  std::string source;
  std::optional<base::json::Object> source_metadata;
  std::optional<base::Time> started_at;
  std::string status;
  std::optional<std::string> test_id;
  std::optional<std::string> test_name;
  std::optional<std::string> trace_id;
  std::optional<std::string> user_email;
  std::optional<std::string> user_id;
  std::optional<std::string> whep_url;
  std::optional<std::string> workflow_run_id;
};
TAMSO_JSON_RECORD_DECLARE(ActiveDeviceSessionItem);

struct ActiveDeviceSessionsResponse {
  // An absent limit is different from a limit of 0, so do not flatten it with value_or(0).
  std::optional<int64_t> android_concurrency_limit;
  std::optional<int64_t> concurrency_limit;
  std::optional<ActiveDeviceSessionsResponseConcurrencyMode> concurrency_mode;
  std::optional<int64_t> ios_concurrency_limit;
  std::string org_id;
  std::vector<ActiveDeviceSessionItem> sessions;
};
TAMSO_JSON_RECORD_DECLARE(ActiveDeviceSessionsResponse);

// Several members share a name with ActiveDeviceSessionItem but not a type: created_at and
// started_at are text here and base::Time there, and can_cancel is a plain bool.
struct DeviceSessionDetail {
  std::string id;
  std::string org_id;
  std::optional<std::string> source;
  // Holds device_released_at once the release is recorded; without that key StopConfirmed stays
  // false even for an ended session.
  base::json::Object source_metadata;
  std::optional<std::string> platform;
  std::optional<std::string> device_model;
  std::optional<std::string> os_version;
  // Free text and not an enum, and StopConfirmed compares it without regard to letter case. Other
  // code that tests it should not rely on lower case.
  std::string status;
  std::optional<std::string> whep_url;
  std::optional<std::string> workflow_run_id;
  std::optional<std::string> created_at;
  std::optional<std::string> started_at;
  std::optional<std::string> ended_at;
  std::optional<std::string> error_message;
  std::optional<std::string> trace_id;
  std::optional<int64_t> screen_width;
  std::optional<int64_t> screen_height;
  std::optional<std::string> report_id;
  bool has_video = false;
  int64_t step_count = 0;
  int64_t action_count = 0;
  // Unset and 0 are distinct here; the history item below has only the 0.
  std::optional<double> duration_seconds;
  std::optional<std::string> test_id;
  std::optional<std::string> test_name;
  std::optional<std::string> user_email;
  bool can_cancel = false;
};
TAMSO_JSON_RECORD_DECLARE(DeviceSessionDetail);

// The session has ended ("cancelled", "completed", "timeout" or "failed" in
// any letter case) and its source metadata dates the device's release
// (`device_released_at`, an RFC 3339 text).
bool StopConfirmed(const DeviceSessionDetail& session);

struct DeviceSessionHistoryItem {
  std::string id;
  std::string platform;
  std::string status;
  std::string created_at;
  double duration_seconds = 0;
};
TAMSO_JSON_RECORD_DECLARE(DeviceSessionHistoryItem);

struct DeviceSessionHistoryResponse {
  std::vector<DeviceSessionHistoryItem> sessions;
  // The history is requested with a limit and an offset, so sessions may hold fewer items than
  // this.
  int64_t total = 0;
};
TAMSO_JSON_RECORD_DECLARE(DeviceSessionHistoryResponse);

// The answer to a session stop.
struct CancelDeviceResponse {
  // True does not yet mean stopped. With success and session_settled true but device_released
  // absent, the client's stop calls fail with DeviceSessionStopPendingError.
  bool success = false;
  std::string message;
  std::string workflow_run_id;
  // Neither stop rule reads this, nor hatchet_cancelled; they do not affect whether a stop counts
  // as accepted or confirmed.
  bool db_updated = false;
  std::optional<bool> request_accepted;
  // This and device_released count as false when absent, so silence from the service never
  // confirms a stop.
  std::optional<bool> session_settled;
  std::optional<bool> device_released;
  std::optional<bool> hatchet_cancelled;
  std::string session_id;
};
TAMSO_JSON_RECORD_DECLARE(CancelDeviceResponse);

// false when the service refused the stop; `request_accepted`, true when
// absent, otherwise.
bool StopRequestAccepted(const CancelDeviceResponse& resp);
// Both `session_settled` and `device_released` are present and true.
bool StopConfirmed(const CancelDeviceResponse& resp);

// A stop the service accepted without confirming the clean-up.
struct DeviceSessionStopPendingError {
  // The whole answer is kept so that a caller can see which of session_settled and device_released
  // is still open, and has the ids at hand for asking again.
  CancelDeviceResponse Response;

  std::string Text() const;
};

// A stop the service refused ("device stop request was rejected: %s").
struct DeviceSessionStopRejectedError {
  // Here success was false, or request_accepted was present and false. Only its message appears in
  // Text.
  CancelDeviceResponse Response;

  std::string Text() const;
};

// The service's answer carried by a failed stop (pending or rejected); null
// for any other error.
const CancelDeviceResponse* StopResponseOf(const base::Error& err);

}  // namespace tamso::api
