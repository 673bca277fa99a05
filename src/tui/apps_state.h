// The state of the app list and app detail screens and the messages of
// their loads and actions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/apps.h"
#include "base/error.h"
#include "platform/term/text_input.h"

namespace tamso::tui {

struct appsState {
  int64_t appCursor = 0;
  bool appsLoading = false;
  std::vector<api::App> apps;
  std::vector<api::BuildVersion> appBuilds;
  // The app whose builds are shown; builds loaded for another are dropped.
  std::string selectedAppID;
  bool confirmDelete = false;
  std::string deleteTarget;
  // The failures of the last loads of the apps and of the builds, shown
  // above what the lists still hold; none after a load that succeeded.
  std::optional<base::Error> appsErr;
  std::optional<base::Error> buildsErr;
  std::string selectedAppName;
  int64_t appBuildCursor = 0;
  // The search input of the app list has the keyboard.
  bool reportFilterMode = false;
  platform::term::TextInput reportFilterInput;
};

struct AppListMsg {
  std::vector<api::App> Apps;
  std::optional<base::Error> Err;
};
struct AppBuildVersionsMsg {
  // The app the builds were loaded for.
  std::string AppID;
  std::vector<api::BuildVersion> Versions;
  std::optional<base::Error> Err;
};
struct AppDeletedMsg {
  std::optional<base::Error> Err;
};
struct BuildDeletedMsg {
  std::optional<base::Error> Err;
};

}  // namespace tamso::tui
