// The state of the device-session screens and the start-device overlay, and
// the messages of their loads, polls and actions.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/apps.h"
#include "api/devices.h"
#include "base/error.h"
#include "platform/term/text_input.h"

namespace tamso::tui {

struct devicesState {
  int64_t deviceCursor = 0;
  bool devicesLoading = false;
  // The organisation of the listed sessions, taken from their answer.
  std::string deviceOrgID;
  int64_t deviceListPollSeq = 0;
  std::vector<api::ActiveDeviceSessionItem> deviceSessions;
  // The failure of the last load of the sessions, shown above what the
  // list still holds; none after a load that succeeded.
  std::optional<base::Error> devicesErr;
  // The session on the detail screen.
  std::string selectedDeviceID;
  int64_t deviceDetailPollSeq = 0;
  bool deviceConfirmStop = false;
  std::string deviceStopTarget;

  // The start-device overlay.
  bool deviceStartPicking = false;
  bool deviceStarting = false;
  bool deviceStartLoading = false;
  bool deviceStartFilterMode = false;
  bool deviceStartLaunchVarsLoading = false;
  int64_t deviceStartStep = 0;
  int64_t deviceStartCursor = 0;
  int64_t deviceStartAppCursor = 0;
  int64_t deviceStartLaunchVarCursor = 0;
  std::string deviceStartPlatform;
  std::vector<api::App> deviceStartApps;
  std::string deviceStartDeviceModel;
  std::string deviceStartOSVersion;
  std::set<std::string> deviceStartLaunchVarSelection;
  std::string deviceStartErr;
  platform::term::TextInput deviceStartFilterInput;
  // 0 the platform default, n the n-th model and OS pair.
  int64_t deviceStartDeviceCursor = 0;
  // Said after a stop the service accepted without confirming the clean-up.
  std::string deviceStopNotice;
};

struct DeviceSessionListMsg {
  std::vector<api::ActiveDeviceSessionItem> Sessions;
  std::string OrgID;
  std::optional<base::Error> Err;
};
struct DeviceListPollTickMsg {
  int64_t Seq = 0;
};
struct DeviceDetailPollTickMsg {
  int64_t Seq = 0;
};
struct DeviceStartAppListMsg {
  std::string Platform;
  std::vector<api::App> Apps;
  std::optional<base::Error> Err;
};
struct DeviceStartedMsg {
  std::string WorkflowRunID;
  std::string Platform;
  std::string ViewerURL;
  std::optional<base::Error> Err;
};
struct DeviceStoppedMsg {
  std::optional<base::Error> Err;
};

}  // namespace tamso::tui
