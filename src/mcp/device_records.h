// The input and output records of the flat device tools: session
// management, gestures and device control. Their fields (keys, presence,
// schema descriptions) are declared in device_records.cpp. Private to mcp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/reports.h"
#include "base/json/declare.h"
#include "mcp/next_step.h"

namespace tamso::mcp {

// --- Session management ---

struct StartDeviceSessionInput {
  // Strings and lists here can't tell an omitted value from an empty one, so the code that reads
  // them has to treat empty as not given.
  std::string Platform;
  std::string AppID;
  std::string BuildVersionID;
  std::string AppURL;
  std::string AppLink;
  std::vector<std::string> LaunchVars;
  std::vector<std::string> LaunchArgSets;
  std::vector<std::string> LaunchArguments;
  bool DisableInheritedLaunchVars = false;
  std::string TestID;
  int64_t IdleTimeout = 0;  // seconds
  bool NoOpen = false;
};
// Pairs with one TAMSO_JSON_RECORD_FIELDS block for the same type in a source file. A member added
// to the struct needs a field entry there too, or it has no key in the JSON.
TAMSO_JSON_RECORD_DECLARE(StartDeviceSessionInput);

struct StartDeviceSessionOutput {
  bool Success = false;
  std::string SessionID;
  int64_t SessionIndex = 0;
  std::string Platform;
  std::string ViewerURL;
  std::string WhepURL;
  // Fractional seconds, while the request's IdleTimeout is a whole number of seconds.
  double IdleTimeoutSeconds = 0;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(StartDeviceSessionOutput);

struct StopDeviceSessionInput {
  // Optional because 0 is an index of its own: a plain integer would turn "no index given" into
  // session 0.
  std::optional<int64_t> SessionIndex;
  // The record doesn't exclude All together with SessionIndex, nor a request with neither; the
  // code that reads it has to settle both cases.
  bool All = false;
};
TAMSO_JSON_RECORD_DECLARE(StopDeviceSessionInput);

// The outcome of one session within a stop. The three flags are independent and start false, so an
// item claims only what was explicitly set.
struct DeviceSessionStopResultItem {
  int64_t SessionIndex = 0;
  std::string SessionID;
  std::string WorkflowRunID;
  bool RequestAccepted = false;
  bool SessionSettled = false;
  bool DeviceReleased = false;
  // Kept per item, so one session's failure can stand beside the success of others in the same
  // answer.
  std::string Error;
};
TAMSO_JSON_RECORD_DECLARE(DeviceSessionStopResultItem);

// A session a stop of all left running: one this project did not start.
struct DeviceSessionLeftRunningItem {
  int64_t SessionIndex = 0;
  std::string SessionID;
  std::string Platform;
  std::string Reason;
};
TAMSO_JSON_RECORD_DECLARE(DeviceSessionLeftRunningItem);

// Repeats the three item flags for the stop as a whole, with the detail per session in Results.
// Sessions that were left alone go in LeftRunning, so a reader of Results doesn't take them for
// failed stops.
struct StopDeviceSessionOutput {
  bool Success = false;
  std::string Error;
  std::vector<NextStep> NextSteps;
  bool RequestAccepted = false;
  bool SessionSettled = false;
  bool DeviceReleased = false;
  std::vector<DeviceSessionStopResultItem> Results;
  std::vector<DeviceSessionLeftRunningItem> LeftRunning;
};
TAMSO_JSON_RECORD_DECLARE(StopDeviceSessionOutput);

// Has no members because the tool takes no arguments. The type is still needed, as typed tools are
// registered by an input and an output record.
struct ListDeviceSessionsInput {};
TAMSO_JSON_RECORD_DECLARE(ListDeviceSessionsInput);

struct ListDeviceSessionsSessionItem {
  int64_t Index = 0;
  std::string Platform;
  std::string Status;
  double UptimeSeconds = 0;
  double IdleSeconds = 0;
  double IdleTimeoutSeconds = 0;
  bool Active = false;
  std::string WhepURL;
};
TAMSO_JSON_RECORD_DECLARE(ListDeviceSessionsSessionItem);

struct ListDeviceSessionsOutput {
  std::vector<ListDeviceSessionsSessionItem> Sessions;
  // -1 stands for no active session; a default of 0 would point at a session with index 0.
  int64_t ActiveIndex = -1;
  std::vector<NextStep> NextSteps;
  // Set when the service could not be asked: the sessions are this
  // project's local table, and this says why.
  std::string LocalView;
  // Set when the service refused the key: no sessions are listed.
  std::string Error;
};
TAMSO_JSON_RECORD_DECLARE(ListDeviceSessionsOutput);

struct SwitchDeviceSessionInput {
  // Not optional, unlike the index in the other session inputs: a switch has no "current session"
  // to fall back on. A record built without it reads 0.
  int64_t Index = 0;
};
TAMSO_JSON_RECORD_DECLARE(SwitchDeviceSessionInput);

// Index is 0 both by default and for session 0, so it means something only once Success has been
// read.
struct SwitchDeviceSessionOutput {
  bool Success = false;
  int64_t Index = 0;
  std::string Platform;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(SwitchDeviceSessionOutput);

struct GetSessionInfoInput {
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(GetSessionInfoInput);

struct GetSessionInfoOutput {
  // Read this before SessionIndex, whose default of 0 looks the same as a real index 0.
  bool Active = false;
  std::string SessionID;
  int64_t SessionIndex = 0;
  std::string Platform;
  std::string ViewerURL;
  std::string WhepURL;
  double UptimeSeconds = 0;
  double IdleSeconds = 0;
  double IdleTimeoutSeconds = 0;
  // Text, unlike the neighbouring times, which are durations in seconds; the type doesn't fix its
  // format.
  std::string LastActivityAt;
  int64_t TotalSessions = 0;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(GetSessionInfoOutput);

struct GetSessionReportInput {
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(GetSessionReportInput);

struct GetSessionReportOutput {
  bool Success = false;
  std::string SessionID;
  std::string ReportURL;
  std::string SessionStatus;
  std::string Platform;
  std::string DeviceModel;
  // Three separate counts that nothing here ties together: 10 total, 7 passed and 2 failed is a
  // valid record, so don't derive one from the other two.
  int64_t TotalSteps = 0;
  int64_t PassedSteps = 0;
  int64_t FailedSteps = 0;
  std::string VideoURL;
  // Uses the API's own step record, so a change to that type in api/reports.h also changes what
  // this tool returns.
  std::vector<api::ReportContextStepResponse> Steps;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(GetSessionReportOutput);

// --- Gestures ---

struct DeviceTapInput {
  // The record accepts a Target, coordinates, both or neither. It enforces no choice, so the
  // reading code has to check the combination.
  std::string Target;
  // Optional because 0 is a real coordinate: a tap at (0, 0) must differ from one without
  // coordinates. X and Y are set independently, so X without Y can arrive too.
  std::optional<int64_t> X;
  std::optional<int64_t> Y;
  // Names the screen the coordinates were read from, as handed out in the screenshot tool's
  // screen_token. Empty means none was given.
  std::string ScreenToken;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceTapInput);
// Same members as the plain tap, but a type of its own, since keys and schema descriptions are
// declared per record type. The seven inputs from tap to clear text share these five names, so a
// template over the input type can read them alike; a rename has to cover all seven.
struct DeviceDoubleTapInput {
  std::string Target;
  std::optional<int64_t> X;
  std::optional<int64_t> Y;
  std::string ScreenToken;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceDoubleTapInput);
struct DeviceLongPressInput {
  std::string Target;
  std::optional<int64_t> X;
  std::optional<int64_t> Y;
  std::string ScreenToken;
  std::optional<int64_t> SessionIndex;
  // Not optional, so an omitted duration and an explicit 0 look the same to the reader.
  int64_t DurationMs = 0;
};
TAMSO_JSON_RECORD_DECLARE(DeviceLongPressInput);
struct DeviceTypeInput {
  std::string Target;
  std::optional<int64_t> X;
  std::optional<int64_t> Y;
  std::string ScreenToken;
  std::optional<int64_t> SessionIndex;
  std::string Text;
  bool ClearFirst = false;
};
TAMSO_JSON_RECORD_DECLARE(DeviceTypeInput);
struct DeviceSwipeInput {
  std::string Target;
  std::optional<int64_t> X;
  std::optional<int64_t> Y;
  std::string ScreenToken;
  std::optional<int64_t> SessionIndex;
  // Free text as far as the type goes; the accepted words have to be checked where it is read.
  std::string Direction;
  int64_t DurationMs = 0;
};
TAMSO_JSON_RECORD_DECLARE(DeviceSwipeInput);
struct DevicePinchInput {
  std::string Target;
  std::optional<int64_t> X;
  std::optional<int64_t> Y;
  std::string ScreenToken;
  std::optional<int64_t> SessionIndex;
  // 0 is the unset value, so it can't also serve as a requested scale.
  double Scale = 0;
  int64_t DurationMs = 0;
};
TAMSO_JSON_RECORD_DECLARE(DevicePinchInput);
struct DeviceClearTextInput {
  std::string Target;
  std::optional<int64_t> X;
  std::optional<int64_t> Y;
  std::string ScreenToken;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceClearTextInput);

// Takes two points and no Target. The coordinates are plain integers, so a missing EndX would read
// as 0, the left edge, unless the field declaration demands its presence.
struct DeviceDragInput {
  int64_t StartX = 0;
  int64_t StartY = 0;
  int64_t EndX = 0;
  int64_t EndY = 0;
  std::string ScreenToken;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceDragInput);

// The worker's answer to "/tap_target": it grounds and taps in one action.
struct workerTapTargetResponse {
  // Read success and found before x and y: those stay 0 when unset, and (0, 0) is also a valid
  // point.
  bool success = false;
  bool found = false;
  int64_t x = 0;
  int64_t y = 0;
  double latency_ms = 0;
  // Optional, so an absent error can be told from an empty one.
  std::optional<std::string> error;
};
TAMSO_JSON_RECORD_DECLARE(workerTapTargetResponse);

// Returns the point as well as the outcome, because a caller that gave only a Target doesn't know
// where the tap landed. The drag output has no such fields, as its caller supplied both points.
struct DeviceTapOutput {
  bool Success = false;
  int64_t X = 0;
  int64_t Y = 0;
  double LatencyMs = 0;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(DeviceTapOutput);

struct DeviceDragOutput {
  bool Success = false;
  double LatencyMs = 0;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(DeviceDragOutput);

// --- Device control ---

struct DeviceWaitInput {
  int64_t DurationMs = 0;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceWaitInput);

// Back, shake, go home and kill app take nothing but the session, yet each has its own record so
// that each tool keeps its own schema.
struct DeviceBackInput {
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceBackInput);
struct DeviceShakeInput {
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceShakeInput);
struct DeviceGoHomeInput {
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceGoHomeInput);
struct DeviceKillAppInput {
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceKillAppInput);

struct DeviceKeyInput {
  std::string Key;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceKeyInput);

struct DeviceOpenAppInput {
  std::string App;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceOpenAppInput);

struct DeviceNavigateInput {
  std::string URL;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceNavigateInput);

struct DeviceSetLocationInput {
  // The default (0, 0) is a real place on the map, so it can't be used to detect a missing
  // position.
  double Latitude = 0;
  double Longitude = 0;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceSetLocationInput);

struct DeviceDownloadFileInput {
  std::string URL;
  std::string Filename;
  std::optional<int64_t> SessionIndex;
};
TAMSO_JSON_RECORD_DECLARE(DeviceDownloadFileInput);

struct DeviceWaitOutput {
  bool Success = false;
  // A whole number of milliseconds, kept apart from LatencyMs, which is fractional and measured.
  int64_t DurationMs = 0;
  double LatencyMs = 0;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(DeviceWaitOutput);

struct DeviceBackOutput {
  bool Success = false;
  double LatencyMs = 0;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(DeviceBackOutput);
struct DeviceShakeOutput {
  bool Success = false;
  double LatencyMs = 0;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(DeviceShakeOutput);

struct DeviceKeyOutput {
  bool Success = false;
  std::string Key;
  double LatencyMs = 0;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(DeviceKeyOutput);

// Go home and kill app report no LatencyMs, unlike back and shake, so code shared by all four
// outputs can't rely on that member.
struct DeviceGoHomeOutput {
  bool Success = false;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(DeviceGoHomeOutput);
struct DeviceKillAppOutput {
  bool Success = false;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(DeviceKillAppOutput);

struct DeviceOpenAppOutput {
  bool Success = false;
  // App and BundleID are separate so that an answer can show what was asked for next to the
  // identifier it led to.
  std::string App;
  std::string BundleID;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(DeviceOpenAppOutput);

struct DeviceNavigateOutput {
  bool Success = false;
  std::string URL;
  // A code for programs to branch on, beside the text in Error, as in the screenshot output.
  std::string ErrorCode;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(DeviceNavigateOutput);

struct DeviceSetLocationOutput {
  bool Success = false;
  double Latitude = 0;
  double Longitude = 0;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(DeviceSetLocationOutput);

struct DeviceDownloadFileOutput {
  bool Success = false;
  std::string URL;
  std::string Filename;
  std::string DevicePath;
  std::string Error;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(DeviceDownloadFileOutput);

}  // namespace tamso::mcp
