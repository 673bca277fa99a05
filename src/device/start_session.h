// The request to provision one cloud device for a session.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"

namespace tamso::device {

struct StartSessionOptions {
  std::string Platform;  // "ios" or "android", any case
  std::string AppID;
  std::string BuildVersionID;
  std::string AppURL;
  std::string AppLink;
  std::string AppPackage;
  std::vector<std::string> LaunchVars;
  std::vector<std::string> LaunchArgSets;
  bool DisableInheritedLaunchVars = false;
  std::map<std::string, std::string> LaunchEnv;
  std::vector<std::string> LaunchArguments;
  std::string TestID;
  bool SkipAppInstall = false;
  std::string InitialOrientation;
  std::string InitialLocale;
  base::Duration IdleTimeout{0};  // 0: the default of 900 seconds
  std::string DeviceModel;
  std::string OsVersion;
  std::string DeviceRunnerID;
  // Receives each warning of the start (a flag that is ignored, a session id
  // that is not there yet) as it arises; unset, the warnings are dropped.
  std::function<void(const std::string&)> Warn;
};

// A zero time-out becomes 900 seconds; any other value is kept.
base::Duration resolveIdleTimeout(base::Duration requested);
// The HTTP base address of a worker's websocket address.
std::string wsURLToHTTP(std::string wsURL);

}  // namespace tamso::device
