// What the dev commands print: the loops' texts and formats (devloop), the
// pre-flight box of a hot-reload build, the rebuild log, the telemetry
// status of the dev command and the CI test.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json/value.h"
#include "devloop/loop_output.h"
#include "devloop/progress_durations.h"
#include "devloop/rebuild_log.h"
#include "ui/layout.h"

namespace tamso::api {
struct BuildVersion;
}
namespace tamso::cmd {

using devRebuildLogEntry = devloop::RebuildLogEntry;
using devloop::devRebuildResult;

// --- Rebuild log ---

using devloop::appendAndPublishDevRebuildLog;
using devloop::appendDevRebuildLog;
using devloop::devRebuildLogPublisher;

// --- Formats and texts of the loops ---

using devloop::appendRuntimeFailureDetail;
using devloop::formatBuildAge;
using devloop::formatChangedFiles;
using devloop::formatHotReloadRuntimeFailure;
using devloop::formatProgressDuration;
using devloop::staleSimulatorBuildWarning;

// --- The pre-flight box of a hot-reload build ---

std::optional<ui::PreflightRow> buildBranchRow(std::string_view build_branch,
                                               std::string_view current_branch,
                                               std::string_view selection_source);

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
