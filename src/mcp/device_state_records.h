// The records of the on-device state tools and the capture polls: their
// inputs, and the worker's answers as the tools pass them on (only the keys
// here reach the agent). Fields are declared in device_state_records.cpp.
// Private to mcp.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"
#include "base/json/forward.h"
#include "device/worker_records.h"
#include "mcp/next_step.h"

namespace tamso::mcp {

// A JSON object whose members are kept as their text.
using StateObject = std::map<std::string, base::json::RawJSON>;

struct DeviceStateSessionInput {
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceStateSessionInput);

struct DeviceStateDiffInput {
  std::string SnapshotID;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceStateDiffInput);

struct DeviceStateQueryInput {
  std::string Target;
  std::string PlistPath;
  std::string Key;
  std::string DbPath;
  std::string SQL;
  std::vector<base::json::RawJSON> Params;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceStateQueryInput);

struct DeviceStateListOutput {
  bool Success = false;
  std::string Platform;
  std::vector<StateObject> Userdefaults;
  std::vector<StateObject> Sqlite;
  std::vector<std::string> Errors;
  std::string Error;
};
TAMSO_JSON_RECORD_DECLARE(DeviceStateListOutput);

struct DeviceStateSnapshotOutput {
  bool Success = false;
  std::string Platform;
  std::string SnapshotID;
  StateObject Line;
  std::string Error;
};
TAMSO_JSON_RECORD_DECLARE(DeviceStateSnapshotOutput);

struct DeviceStateDiffOutput {
  bool Success = false;
  std::string Platform;
  std::string FromSnapshotID;
  std::string ToCursor;
  std::map<std::string, StateObject> Userdefaults;
  std::map<std::string, StateObject> Sqlite;
  std::string Error;
};
TAMSO_JSON_RECORD_DECLARE(DeviceStateDiffOutput);

struct DeviceStateQueryOutput {
  bool Success = false;
  std::string Platform;
  std::string Error;
  base::json::RawJSON Value;
  std::optional<bool> Found;
  std::vector<std::string> Cols;
  std::vector<std::vector<base::json::RawJSON>> Rows;
  bool Truncated = false;
};
TAMSO_JSON_RECORD_DECLARE(DeviceStateQueryOutput);

struct PollPerformanceMetricsInput {
  std::optional<int64_t> SessionIndex;
  std::string Cursor;
  int64_t Limit = 0;
};
TAMSO_JSON_RECORD_DECLARE(PollPerformanceMetricsInput);

struct PollNetworkRequestsInput {
  std::optional<int64_t> SessionIndex;
  std::string Cursor;
  int64_t Limit = 0;
  int64_t MaxBytes = 0;
};
TAMSO_JSON_RECORD_DECLARE(PollNetworkRequestsInput);

// A performance page with the keys of the worker's answer at the top.
struct PollPerformanceMetricsOutput {
  bool Success = false;
  std::string Platform;
  std::string SessionID;
  std::string NextCursor;
  bool CaptureRunning = false;
  std::vector<device::PerfSampleItem> Items;
  std::optional<device::PerfPollSummary> Summary;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(PollPerformanceMetricsOutput);

struct PollNetworkRequestsOutput {
  bool Success = false;
  std::string Platform;
  std::string SessionID;
  std::string NextCursor;
  bool CaptureRunning = false;
  std::vector<device::LiveNetworkRequestItem> Items;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(PollNetworkRequestsOutput);

// The worker's answers decoded into the tools' records ("decode: %v" is the
// caller's).
base::Result<DeviceStateListOutput> decodeDeviceStateList(std::string_view text);
base::Result<DeviceStateSnapshotOutput> decodeDeviceStateSnapshot(std::string_view text);
base::Result<DeviceStateDiffOutput> decodeDeviceStateDiff(std::string_view text);
base::Result<DeviceStateQueryOutput> decodeDeviceStateQuery(std::string_view text);

}  // namespace tamso::mcp
