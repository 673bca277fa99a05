// The app list and build screens (views 7 and 8) and the device-session
// list and detail screens (views 22 and 23): their keys, actions and
// rendering.
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tui/hub.h"

namespace tamso::tui {

// --- Apps and their builds ---
// The apps view 7 shows: those whose lower-cased name or platform holds the
// lower-cased search text, in their order.
std::vector<api::App> filteredApps(const hubModel& m);
std::pair<hubModel, Cmd> handleAppListKey(const hubModel& m, const platform::term::KeyMsg& key);
std::pair<hubModel, Cmd> handleAppDetailKey(const hubModel& m, const platform::term::KeyMsg& key);
std::string renderAppList(const hubModel& m);
std::string renderAppDetail(const hubModel& m);
Cmd deleteAppCmd(std::shared_ptr<const api::Families> client, std::string appID);
Cmd deleteBuildCmd(std::shared_ptr<const api::Families> client, std::string buildID);

// --- Device sessions ---
std::pair<hubModel, Cmd> handleDeviceListKey(const hubModel& m, const platform::term::KeyMsg& key);
std::pair<hubModel, Cmd> handleDeviceDetailKey(const hubModel& m,
                                               const platform::term::KeyMsg& key);
std::string renderDeviceList(const hubModel& m);
std::string renderDeviceDetail(const hubModel& m);
Cmd stopDeviceSessionCmd(std::shared_ptr<const api::Families> client, std::string workflowRunID);
// The selected session's viewer and report pages ("" when none).
std::string selectedDeviceViewerURL(const hubModel& m);
std::string selectedDeviceReportURL(const hubModel& m);
std::string deviceStatusBadge(std::string_view status);
// "%ds" below a minute, "%dm %ds" below an hour, "%dh %dm" from then on; a
// start ahead of the local clock is "0s".
std::string formatDeviceUptime(std::chrono::nanoseconds d);

// --- The start-device overlay of view 22 ---
std::pair<hubModel, Cmd> beginDeviceStart(const hubModel& m);
std::pair<hubModel, Cmd> handleDeviceStartKey(const hubModel& m, const platform::term::KeyMsg& key);
std::pair<hubModel, Cmd> beginDeviceStartAppSelection(const hubModel& m);
std::pair<hubModel, Cmd> beginDeviceStartLaunch(const hubModel& m);
Cmd fetchDeviceStartAppsCmd(std::shared_ptr<const api::Families> client, std::string platform);
Cmd startDeviceSessionCmd(std::string platform, std::string deviceModel, std::string osVersion,
                          std::vector<std::string> launchVarIDs, std::string appID,
                          std::shared_ptr<const api::Families> client,
                          std::shared_ptr<device::StartsUnderWay> underWay);
// The apps of the chosen platform that match the search text.
std::vector<api::App> filteredDeviceStartApps(const hubModel& m);
// The app of the cursor's row; none on the "No app" row.
std::optional<api::App> selectedDeviceStartApp(const hubModel& m);
void clampDeviceStartCursor(hubModel& m);
std::string renderDeviceStartOverlay(const hubModel& m, int inner_w);
std::string renderDeviceStartProgress(const hubModel& m);

// The banner of a screen: "TAMSO" and its dim title at the content width.
std::string screenBanner(std::string_view title, int inner_w);
// The rows [first, end) of a window of at most `rows` rows around the
// cursor, the cursor halfway where the list allows.
std::pair<int64_t, int64_t> centredWindow(int64_t cursor, int64_t count, int64_t rows);

}  // namespace tamso::tui
