// What the dev loops print and the small formats they share: the ready
// footer, browser links, hot-reload ready line, terminal hints, loop
// controls, the pre-flight box of a hot-reload build, runtime-failure texts,
// duration, age and file-list formats, the rebuild log, the telemetry status
// of the dev command and the CI test.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json/value.h"
#include "devloop/progress_durations.h"
#include "devloop/rebuild_log.h"
#include "ui/layout.h"

namespace tamso::api {
struct BuildVersion;
}
namespace tamso::hotreload {
struct RuntimeFailure;
struct StartResult;
}  // namespace tamso::hotreload

namespace tamso::cmd {

using devRebuildLogEntry = devloop::RebuildLogEntry;
using devloop::devRebuildResult;

// --- Rebuild log ---

using devloop::appendAndPublishDevRebuildLog;
using devloop::appendDevRebuildLog;
using devloop::devRebuildLogPublisher;

// --- Formats ---

using devloop::formatProgressDuration;
// "unknown", "a", "a, b, c", "a + 3 more".
std::string formatChangedFiles(const std::vector<std::string>& paths);
// "5m0s", "4h30m", "5h", "1d2h", "2d".
std::string formatBuildAge(base::Duration d);
// "build: 12s" and, with a push, ", device update: 3s".
std::string formatRebuildTimingSummary(const devRebuildResult& result);

// --- Texts ---

std::string formatHotReloadRuntimeFailure(const hotreload::RuntimeFailure& failure);
std::string appendRuntimeFailureDetail(std::string_view existing, std::string_view detail);
std::optional<ui::PreflightRow> buildBranchRow(std::string_view build_branch,
                                               std::string_view current_branch,
                                               std::string_view selection_source);

// --- Printers (standard error through the output kit) ---

void printDevReadyFooter(std::string_view cockpit_url, std::string_view viewer_url,
                         std::string_view deep_link_url, bool manual_deep_link_required,
                         bool bare_react_native, bool no_build, std::string_view context_name,
                         int64_t session_index);
void printDevBrowserLinks(std::string_view cockpit_url, std::string_view viewer_url);
void printHotReloadReady(std::string_view provider_display_name,
                         const hotreload::StartResult* result);
void printNewTerminalHints(std::string_view context_name, int64_t session_index);
void printRebuildLoopControls(bool keys_enabled, bool retry);
// "Rebuilt (...) - build: ..." and what happened to the app's data.
void printRebuildSuccess(const devRebuildResult& result, std::string_view device_platform);

struct devPreflightRequest {
  std::string providerDisplayName;
  std::string devicePlatform;
  std::string platformKey;
  std::string buildVersionID;
  const api::BuildVersion* build = nullptr;
  std::string selectionSource;
  base::json::Object metadata;
  std::string providerName;
  std::string workDir;
};
// The box as printDevPreflight hands it to the output kit.
ui::PreflightBoxInput devPreflightBox(const devPreflightRequest& request);
void printDevPreflight(const devPreflightRequest& request);

// --- Telemetry and environment ---

// "completed", a wrapped completion's failure status, "timed_out",
// "cancelled" or "failed".
std::string devDomainStatus(const std::optional<base::Error>& err);
// CI or GITHUB_ACTIONS holds anything but blanks.
bool isCIEnvironment();

}  // namespace tamso::cmd
