/*
 * Ties the members of the state and poll records to their JSON keys, and decodes the worker's text
 * into the four state answers. Input fields also carry the descriptions of the tool arguments,
 * while output fields carry only keys and flags. A state answer is read from the worker and passed
 * on through the same field list, so renaming a key changes both sides at once. The poll outputs
 * have no decoder here, because their handlers fill them from pages the session manager returns.
 */
#include "mcp/device_state_records.h"

#include "base/json/codec.h"
#include "base/json/record.h"

namespace tamso::mcp {

namespace {
constexpr char kStateSessionIndex[] = "Session index. Omit for active session.";
constexpr char kPollSessionIndex[] = "Session index to query. Omit for active session.";
// The '0' named here is also what pollCursor puts in place of an empty cursor, so both must change
// together.
constexpr char kPollCursor[] =
    "Opaque cursor from a previous response. Use '0' for the first call.";
}  // namespace

// Shared by the list and snapshot tools, which take nothing but the session.
TAMSO_JSON_RECORD_FIELDS(DeviceStateSessionInput) {
  field("session_index", &Self::SessionIndex, kOptional,
        "Session index to target. Omit for active session.");
}

TAMSO_JSON_RECORD_FIELDS(DeviceStateDiffInput) {
  field("snapshot_id", &Self::SnapshotID,
        "Snapshot id returned by device_state_snapshot (REQUIRED).");
  field("session_index", &Self::SessionIndex, kOptional, kStateSessionIndex);
}

// One flat record serves both targets, so the field list cannot say which fields go together.
// handleDeviceStateQuery enforces that: plist_path for userdefaults, db_path and sql for sqlite.
TAMSO_JSON_RECORD_FIELDS(DeviceStateQueryInput) {
  field("target", &Self::Target, "Either 'userdefaults' or 'sqlite' (REQUIRED).");
  field("plist_path", &Self::PlistPath, kOmitEmpty,
        "For userdefaults target — container-relative plist path (e.g. "
        "'Library/Preferences/com.x.plist').");
  field("key", &Self::Key, kOmitEmpty,
        "For userdefaults target — top-level plist key. Omit to return the whole plist.");
  field("db_path", &Self::DbPath, kOmitEmpty,
        "For sqlite target — container-relative sqlite path.");
  field("sql", &Self::SQL, kOmitEmpty,
        "For sqlite target — a single SELECT or WITH...SELECT statement.");
  // Each element is kept as raw JSON text and is parsed only when the query body is built.
  field("params", &Self::Params, kOmitEmpty,
        "For sqlite target — positional '?' placeholders. JSON-typed.");
  field("session_index", &Self::SessionIndex, kOptional, kStateSessionIndex);
}

// "errors" holds a list taken from the worker's answer, while "error" is the single text that
// stateFailure also fills when the call fails on this side.
TAMSO_JSON_RECORD_FIELDS(DeviceStateListOutput) {
  field("success", &Self::Success);
  field("platform", &Self::Platform, kOmitEmpty);
  field("userdefaults", &Self::Userdefaults, kOmitEmpty);
  field("sqlite", &Self::Sqlite, kOmitEmpty);
  field("errors", &Self::Errors, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeviceStateSnapshotOutput) {
  field("success", &Self::Success);
  field("platform", &Self::Platform, kOmitEmpty);
  field("snapshot_id", &Self::SnapshotID, kOmitEmpty);
  field("line", &Self::Line, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
}

// "userdefaults" and "sqlite" are objects keyed by string here but arrays in the list answer, so
// the two answers cannot share a record.
TAMSO_JSON_RECORD_FIELDS(DeviceStateDiffOutput) {
  field("success", &Self::Success);
  field("platform", &Self::Platform, kOmitEmpty);
  field("from_snapshot_id", &Self::FromSnapshotID, kOmitEmpty);
  field("to_cursor", &Self::ToCursor, kOmitEmpty);
  field("userdefaults", &Self::Userdefaults, kOmitEmpty);
  field("sqlite", &Self::Sqlite, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeviceStateQueryOutput) {
  field("success", &Self::Success);
  field("platform", &Self::Platform, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
  field("value", &Self::Value, kOmitEmpty);
  // Kept optional so that an answer that says nothing about "found" stays apart from one that says
  // false.
  field("found", &Self::Found, kOptional);
  field("cols", &Self::Cols, kOmitEmpty);
  field("rows", &Self::Rows, kOmitEmpty);
  field("truncated", &Self::Truncated, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(PollPerformanceMetricsInput) {
  field("session_index", &Self::SessionIndex, kOptional, kPollSessionIndex);
  field("cursor", &Self::Cursor, kOmitEmpty, kPollCursor);
  // The handler applies this default, not the record: an omitted limit arrives as 0 and becomes
  // kDefaultPollLimit. The number in the text has to match that constant.
  field("limit", &Self::Limit, kOmitEmpty, "Maximum number of samples to return. Default 100.");
}

TAMSO_JSON_RECORD_FIELDS(PollNetworkRequestsInput) {
  field("session_index", &Self::SessionIndex, kOptional, kPollSessionIndex);
  field("cursor", &Self::Cursor, kOmitEmpty, kPollCursor);
  field("limit", &Self::Limit, kOmitEmpty, "Maximum number of requests to return. Default 100.");
  // Works like limit, with kDefaultPollMaxBytes as the number to match.
  field("max_bytes", &Self::MaxBytes, kOmitEmpty,
        "Maximum encoded payload bytes to return. Default 262144.");
}

TAMSO_JSON_RECORD_FIELDS(PollPerformanceMetricsOutput) {
  field("success", &Self::Success);
  field("platform", &Self::Platform);
  field("session_id", &Self::SessionID, kOmitEmpty);
  // The cursor, the capture flag and the items have no omit flag, so an empty page still tells the
  // caller where to resume and whether capture is running.
  field("next_cursor", &Self::NextCursor);
  field("capture_running", &Self::CaptureRunning);
  field("items", &Self::Items);
  field("summary", &Self::Summary, kOptional);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(PollNetworkRequestsOutput) {
  field("success", &Self::Success);
  field("platform", &Self::Platform);
  field("session_id", &Self::SessionID, kOmitEmpty);
  field("next_cursor", &Self::NextCursor);
  field("capture_running", &Self::CaptureRunning);
  field("items", &Self::Items);
  field("next_steps", &Self::NextSteps, kOmitEmpty);
}

// Each state answer has its own plain function so that stateAction can take the decoder as a
// function pointer. Malformed text comes back as an error in the Result, which stateAction reports
// with a "decode: " prefix.
base::Result<DeviceStateListOutput> decodeDeviceStateList(std::string_view text) {
  return base::json::Decode<DeviceStateListOutput>(text);
}
base::Result<DeviceStateSnapshotOutput> decodeDeviceStateSnapshot(std::string_view text) {
  return base::json::Decode<DeviceStateSnapshotOutput>(text);
}
base::Result<DeviceStateDiffOutput> decodeDeviceStateDiff(std::string_view text) {
  return base::json::Decode<DeviceStateDiffOutput>(text);
}
base::Result<DeviceStateQueryOutput> decodeDeviceStateQuery(std::string_view text) {
  return base::json::Decode<DeviceStateQueryOutput>(text);
}

}  // namespace tamso::mcp
