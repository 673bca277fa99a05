/*
 * Ties the members of the device tools' records to JSON keys, flags and, mainly for inputs, the
 * text that describes them to a caller. A handler receives an input record and fills an output
 * record; one further record reads the worker's reply to a tap by description. The keys are the
 * names seen outside the program, so changing one changes the interface. kOptional marks values
 * whose absence must differ from zero, kOmitEmpty those whose empty value says nothing. The field
 * lists set no defaults: the gesture handlers apply theirs, so text and handler must change
 * together.
 */
#include "mcp/device_records.h"

#include "base/json/record.h"

namespace tamso::mcp {

namespace {
// Shared so that the tools word the argument alike. An omitted index becomes -1 in
// requestedSessionIndex, while an explicit 0 stays 0.
constexpr char kSessionIndexTarget[] = "Session index to target. Omit for active session.";
constexpr char kScreenToken[] = "Optional screen token from screenshot().";
// Bypassing grounding means that resolveCoords returns the given point without asking the session
// manager to find a target.
constexpr char kRawX[] = "Raw X pixel coordinate (bypasses grounding)";
constexpr char kRawY[] = "Raw Y pixel coordinate (bypasses grounding)";
constexpr char kRawXShort[] = "Raw X coordinate (bypasses grounding)";
constexpr char kRawYShort[] = "Raw Y coordinate (bypasses grounding)";
}  // namespace

// --- Session management ---

TAMSO_JSON_RECORD_FIELDS(StartDeviceSessionInput) {
  field("platform", &Self::Platform, "Target platform: ios or android (REQUIRED)");
  // app_id, build_version_id and app_url are the three values that normalizeStartArtifactInputs
  // trims and counts; it accepts none or one of them and refuses two or more.
  field("app_id", &Self::AppID, kOmitEmpty, "App ID to pre-install");
  field("build_version_id", &Self::BuildVersionID, kOmitEmpty, "Specific build version ID");
  field("app_url", &Self::AppURL, kOmitEmpty,
        "URL to download app from (.apk or .ipa). Provide this OR build_version_id.");
  field("app_link", &Self::AppLink, kOmitEmpty,
        "Deep link URL to launch after app start (optional).");
  field("launch_vars", &Self::LaunchVars, kOmitEmpty,
        "Org launch variable keys or IDs to apply to a raw session at boot.");
  field("launch_arg_sets", &Self::LaunchArgSets, kOmitEmpty,
        "Stored iOS argument-set names or IDs to apply at boot.");
  // Order is part of this value: the tokens form an argument list, so code that handles them must
  // not sort them or drop repeats.
  field("launch_arguments", &Self::LaunchArguments, kOmitEmpty,
        "Inline non-secret iOS app argument tokens in exact order.");
  // Phrased in the negative, so that the zero value false keeps the inherited variables and a
  // caller has to ask for the exception. no_open below follows the same pattern.
  field("disable_inherited_launch_vars", &Self::DisableInheritedLaunchVars, kOmitEmpty,
        "Ignore TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS entirely; explicit launch_vars still apply.");
  field("test_id", &Self::TestID, kOmitEmpty, "Test ID to link session to");
  field("idle_timeout", &Self::IdleTimeout, kOmitEmpty, "Idle timeout in seconds (default 900)");
  field("no_open", &Self::NoOpen, kOmitEmpty,
        "Skip opening the browser (default: false, browser opens automatically)");
}

TAMSO_JSON_RECORD_FIELDS(StartDeviceSessionOutput) {
  // success has no omit flag, so a failed start states false outright instead of leaving the key
  // out.
  field("success", &Self::Success);
  field("session_id", &Self::SessionID, kOmitEmpty);
  // Unflagged because 0 is a real session index: kOmitEmpty would drop the key for that session.
  field("session_index", &Self::SessionIndex);
  field("platform", &Self::Platform, kOmitEmpty);
  field("viewer_url", &Self::ViewerURL, kOmitEmpty);
  field("whep_url", &Self::WhepURL, kOmitEmpty);
  field("idle_timeout_seconds", &Self::IdleTimeoutSeconds, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(StopDeviceSessionInput) {
  field("session_index", &Self::SessionIndex, kOptional,
        "Session index to stop. Omit to stop the active session.");
  field("all", &Self::All, kOmitEmpty, "Stop all sessions.");
}

TAMSO_JSON_RECORD_FIELDS(DeviceSessionStopResultItem) {
  field("session_index", &Self::SessionIndex);
  field("session_id", &Self::SessionID);
  field("workflow_run_id", &Self::WorkflowRunID);
  // Three separate facts, each written even when false: a request can be accepted while the
  // session has not settled or the device is not yet free.
  field("request_accepted", &Self::RequestAccepted);
  field("session_settled", &Self::SessionSettled);
  field("device_released", &Self::DeviceReleased);
  field("error", &Self::Error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeviceSessionLeftRunningItem) {
  field("session_index", &Self::SessionIndex);
  field("session_id", &Self::SessionID);
  field("platform", &Self::Platform, kOmitEmpty);
  field("reason", &Self::Reason);
}

TAMSO_JSON_RECORD_FIELDS(StopDeviceSessionOutput) {
  field("success", &Self::Success);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
  // The same three facts as in the per-session items, here beside the overall success; results
  // holds the detail for single sessions.
  field("request_accepted", &Self::RequestAccepted);
  field("session_settled", &Self::SessionSettled);
  field("device_released", &Self::DeviceReleased);
  field("results", &Self::Results, kOmitEmpty);
  field("left_running", &Self::LeftRunning, kOmitEmpty,
        "Sessions of the user that this project did not start; stop one by its index");
}

TAMSO_JSON_RECORD_FIELDS(ListDeviceSessionsInput) {}

TAMSO_JSON_RECORD_FIELDS(ListDeviceSessionsSessionItem) {
  field("index", &Self::Index);
  field("platform", &Self::Platform);
  field("status", &Self::Status);
  // Written even at 0, as for a session just started, whereas a zero idle time may be left out.
  field("uptime_seconds", &Self::UptimeSeconds);
  field("idle_seconds", &Self::IdleSeconds, kOmitEmpty);
  field("idle_timeout_seconds", &Self::IdleTimeoutSeconds, kOmitEmpty);
  field("active", &Self::Active);
  field("whep_url", &Self::WhepURL, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(ListDeviceSessionsOutput) {
  field("sessions", &Self::Sessions);
  field("active_index", &Self::ActiveIndex);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
  // A reason in words and not a bool. It is separate from error because the list remains usable:
  // syncSessionsBestEffort returns the failure even after loading the stored table, which lets a
  // caller report both.
  field("local_view", &Self::LocalView, kOmitEmpty,
        "Why the service could not be asked; the sessions are this project's local table");
  field("error", &Self::Error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(SwitchDeviceSessionInput) {
  // A plain required value, unlike the optional session_index of other tools: with no index there
  // would be nothing to switch to.
  field("index", &Self::Index, "Session index to switch to (REQUIRED)");
}

TAMSO_JSON_RECORD_FIELDS(SwitchDeviceSessionOutput) {
  field("success", &Self::Success);
  field("index", &Self::Index);
  field("platform", &Self::Platform, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(GetSessionInfoInput) {
  field("session_index", &Self::SessionIndex, kOptional,
        "Session index to query. Omit for active session.");
}

TAMSO_JSON_RECORD_FIELDS(GetSessionInfoOutput) {
  // Read active first: without a session the empty flagged fields drop out, but session_index and
  // total_sessions are still written, so the presence of an index does not show that a session
  // exists.
  field("active", &Self::Active);
  field("session_id", &Self::SessionID, kOmitEmpty);
  field("session_index", &Self::SessionIndex);
  field("platform", &Self::Platform, kOmitEmpty);
  field("viewer_url", &Self::ViewerURL, kOmitEmpty);
  field("whep_url", &Self::WhepURL, kOmitEmpty);
  field("uptime_seconds", &Self::UptimeSeconds, kOmitEmpty);
  field("idle_seconds", &Self::IdleSeconds, kOmitEmpty);
  field("idle_timeout_seconds", &Self::IdleTimeoutSeconds, kOmitEmpty);
  field("last_activity_at", &Self::LastActivityAt, kOmitEmpty);
  field("total_sessions", &Self::TotalSessions);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(GetSessionReportInput) {
  field("session_index", &Self::SessionIndex, kOptional, "Session index (omit for active session)");
}

TAMSO_JSON_RECORD_FIELDS(GetSessionReportOutput) {
  field("success", &Self::Success);
  field("session_id", &Self::SessionID, kOmitEmpty);
  field("report_url", &Self::ReportURL, kOmitEmpty);
  field("session_status", &Self::SessionStatus, kOmitEmpty);
  field("platform", &Self::Platform, kOmitEmpty);
  field("device_model", &Self::DeviceModel, kOmitEmpty);
  // Counts are written at 0 too, since no failed steps is a result in itself.
  field("total_steps", &Self::TotalSteps);
  field("passed_steps", &Self::PassedSteps);
  field("failed_steps", &Self::FailedSteps);
  field("video_url", &Self::VideoURL, kOmitEmpty);
  field("steps", &Self::Steps, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

// --- Gestures ---

TAMSO_JSON_RECORD_FIELDS(DeviceTapInput) {
  // An empty target means that coordinates are used. The tap handler sends a filled one to the
  // worker as it is; the other gestures that take a target have it resolved to a point first.
  field("target", &Self::Target, kOmitEmpty,
        "Element to tap. Use visible text ('Sign In button') or visual traits ('blue "
        "rectangle'). Auto-resolves via AI grounding.");
  // Optional and not omit-when-empty, because 0 is a valid coordinate and checkTargetOrCoords must
  // see whether each value was given: x 0 with y 0 is a complete point, x 0 alone is refused.
  field("x", &Self::X, kOptional, kRawX);
  field("y", &Self::Y, kOptional, kRawY);
  field("screen_token", &Self::ScreenToken, kOmitEmpty, kScreenToken);
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}

TAMSO_JSON_RECORD_FIELDS(DeviceDoubleTapInput) {
  field("target", &Self::Target, kOmitEmpty,
        "Element to double-tap. Use visible text ('Sign In button') or visual traits ('blue "
        "rectangle'). Auto-resolves via AI grounding.");
  field("x", &Self::X, kOptional, kRawX);
  field("y", &Self::Y, kOptional, kRawY);
  field("screen_token", &Self::ScreenToken, kOmitEmpty, kScreenToken);
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}

TAMSO_JSON_RECORD_FIELDS(DeviceLongPressInput) {
  field("target", &Self::Target, kOmitEmpty,
        "Element to long-press. Use visible text ('Sign In button') or visual traits ('blue "
        "rectangle'). Auto-resolves via AI grounding.");
  field("x", &Self::X, kOptional, kRawX);
  field("y", &Self::Y, kOptional, kRawY);
  // A 0 here also becomes 1500 in the handler, so it cannot be used to ask for the shortest press.
  field("duration_ms", &Self::DurationMs, kOmitEmpty, "Press duration in ms (default 1500)");
  field("screen_token", &Self::ScreenToken, kOmitEmpty, kScreenToken);
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}

TAMSO_JSON_RECORD_FIELDS(DeviceTypeInput) {
  field("target", &Self::Target, kOmitEmpty, "Element to type into (e.g. 'email input field')");
  field("x", &Self::X, kOptional, "Raw X coordinate");
  field("y", &Self::Y, kOptional, "Raw Y coordinate");
  // handleDeviceType refuses an empty string before it looks up a session.
  field("text", &Self::Text, "Text to type (REQUIRED)");
  // The default differs from the zero value of a bool, so the handler looks for this key by name
  // in the raw arguments; renaming it here means renaming it there as well.
  field("clear_first", &Self::ClearFirst, kOmitEmpty, "Clear field before typing (default true)");
  field("screen_token", &Self::ScreenToken, kOmitEmpty, kScreenToken);
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}

TAMSO_JSON_RECORD_FIELDS(DeviceSwipeInput) {
  field("target", &Self::Target, kOmitEmpty,
        "Element to swipe from. Use visible text ('product list') or visual traits ('main "
        "content area'). Auto-resolves via AI grounding.");
  field("x", &Self::X, kOptional, kRawX);
  field("y", &Self::Y, kOptional, kRawY);
  // The handler ignores case, so "Left" works, and it refuses words other than these four.
  field("direction", &Self::Direction,
        "Swipe direction: up, down, left, right. 'up' moves finger up (scrolls content down). "
        "REQUIRED.");
  field("duration_ms", &Self::DurationMs, kOmitEmpty, "Swipe duration in ms (default 500)");
  field("screen_token", &Self::ScreenToken, kOmitEmpty, kScreenToken);
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}

TAMSO_JSON_RECORD_FIELDS(DevicePinchInput) {
  field("target", &Self::Target, kOmitEmpty, "Element to pinch/zoom (grounded)");
  field("x", &Self::X, kOptional, kRawXShort);
  field("y", &Self::Y, kOptional, kRawYShort);
  // 0 is read as omitted and becomes 2.0 in the handler, so zooming out needs a value above 0 and
  // below 1, such as 0.5.
  field("scale", &Self::Scale, kOmitEmpty, "Zoom scale (>1 zoom in, <1 zoom out). Default 2.0.");
  field("duration_ms", &Self::DurationMs, kOmitEmpty, "Pinch duration in ms (default 300)");
  field("screen_token", &Self::ScreenToken, kOmitEmpty, kScreenToken);
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}

TAMSO_JSON_RECORD_FIELDS(DeviceClearTextInput) {
  field("target", &Self::Target, kOmitEmpty, "Element to clear (grounded)");
  field("x", &Self::X, kOptional, kRawXShort);
  field("y", &Self::Y, kOptional, kRawYShort);
  field("screen_token", &Self::ScreenToken, kOmitEmpty, kScreenToken);
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}

TAMSO_JSON_RECORD_FIELDS(DeviceDragInput) {
  // All four are unflagged: a drag has no target to fall back on, and the handler sends the
  // numbers to /drag as given, with no grounding.
  field("start_x", &Self::StartX, "Starting X coordinate");
  field("start_y", &Self::StartY, "Starting Y coordinate");
  field("end_x", &Self::EndX, "Ending X coordinate");
  field("end_y", &Self::EndY, "Ending Y coordinate");
  field("screen_token", &Self::ScreenToken, kOmitEmpty, kScreenToken);
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}

// Decoded from the worker's /tap_target reply rather than written by a tool, so these keys must
// match what the worker sends.
TAMSO_JSON_RECORD_FIELDS(workerTapTargetResponse) {
  field("success", &Self::success);
  field("found", &Self::found);
  field("x", &Self::x);
  field("y", &Self::y);
  // A positive value replaces the latency the tap handler measured; 0 leaves the measured one in
  // place.
  field("latency_ms", &Self::latency_ms);
  // Optional, since a reply may carry no reason; the handler then reports "tap_target failed".
  field("error", &Self::error, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(DeviceTapOutput) {
  field("success", &Self::Success);
  // The point is written on failure too: 0, 0 when the call stopped before a point was found, the
  // resolved point when the worker request then failed. Look at success before using it.
  field("x", &Self::X);
  field("y", &Self::Y);
  field("latency_ms", &Self::LatencyMs);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeviceDragOutput) {
  field("success", &Self::Success);
  field("latency_ms", &Self::LatencyMs);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

// --- Device control ---

TAMSO_JSON_RECORD_FIELDS(DeviceWaitInput) {
  field("duration_ms", &Self::DurationMs, kOmitEmpty,
        "Wait duration in milliseconds (default 1000)");
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}

// Back, shake, home and kill take the same single argument but have a record each, so one can gain
// a field without changing the others.
TAMSO_JSON_RECORD_FIELDS(DeviceBackInput) {
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}
TAMSO_JSON_RECORD_FIELDS(DeviceShakeInput) {
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}
TAMSO_JSON_RECORD_FIELDS(DeviceGoHomeInput) {
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}
TAMSO_JSON_RECORD_FIELDS(DeviceKillAppInput) {
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}

TAMSO_JSON_RECORD_FIELDS(DeviceKeyInput) {
  field("key", &Self::Key, "Key to send: ENTER or BACKSPACE (REQUIRED)");
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}

TAMSO_JSON_RECORD_FIELDS(DeviceOpenAppInput) {
  // One string covers two kinds of value, a short name or a bundle ID; the output record has a key
  // for each.
  field("app", &Self::App,
        "System app name (e.g. 'settings', 'safari', 'chrome') or raw bundle ID (REQUIRED)");
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}

TAMSO_JSON_RECORD_FIELDS(DeviceNavigateInput) {
  // Deep links are allowed here, and one with a scheme of its own would be refused by
  // validateExternalURL, which passes only http and https.
  field("url", &Self::URL, "URL or deep link to open on the device (REQUIRED)");
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}

TAMSO_JSON_RECORD_FIELDS(DeviceSetLocationInput) {
  // 0 is a real latitude and a real longitude, so neither input carries an omit flag. The ranges
  // are stated for the caller; the field list itself does not test them.
  field("latitude", &Self::Latitude, "Latitude (-90 to 90, REQUIRED)");
  field("longitude", &Self::Longitude, "Longitude (-180 to 180, REQUIRED)");
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}

TAMSO_JSON_RECORD_FIELDS(DeviceDownloadFileInput) {
  field("url", &Self::URL, "URL to download file from (REQUIRED)");
  field("filename", &Self::Filename, kOmitEmpty, "Optional destination filename on the device.");
  field("session_index", &Self::SessionIndex, kOptional, kSessionIndexTarget);
}

TAMSO_JSON_RECORD_FIELDS(DeviceWaitOutput) {
  field("success", &Self::Success);
  field("duration_ms", &Self::DurationMs);
  field("latency_ms", &Self::LatencyMs);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeviceBackOutput) {
  field("success", &Self::Success);
  field("latency_ms", &Self::LatencyMs);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}
TAMSO_JSON_RECORD_FIELDS(DeviceShakeOutput) {
  field("success", &Self::Success);
  field("latency_ms", &Self::LatencyMs);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeviceKeyOutput) {
  field("success", &Self::Success);
  field("key", &Self::Key, kOmitEmpty);
  field("latency_ms", &Self::LatencyMs);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeviceGoHomeOutput) {
  // Unlike back and shake, home and kill report no latency.
  field("success", &Self::Success);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}
TAMSO_JSON_RECORD_FIELDS(DeviceKillAppOutput) {
  field("success", &Self::Success);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeviceOpenAppOutput) {
  field("success", &Self::Success);
  field("app", &Self::App, kOmitEmpty);
  field("bundle_id", &Self::BundleID, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeviceNavigateOutput) {
  field("success", &Self::Success);
  field("url", &Self::URL, kOmitEmpty);
  // error_code gives a program something to branch on, while error is the text for a reader; both
  // are flagged, so a success need not carry them.
  field("error_code", &Self::ErrorCode, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeviceSetLocationOutput) {
  field("success", &Self::Success);
  field("latitude", &Self::Latitude, kOmitEmpty);
  field("longitude", &Self::Longitude, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeviceDownloadFileOutput) {
  field("success", &Self::Success);
  // The source URL, the name and the path on the device are separate keys, and those left empty on
  // a failure can drop out.
  field("url", &Self::URL, kOmitEmpty);
  field("filename", &Self::Filename, kOmitEmpty);
  field("device_path", &Self::DevicePath, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

}  // namespace tamso::mcp
