// What the dev loops print and the small formats they share: the ready
// footer, browser links, hot-reload ready line, terminal hints, loop
// controls, the rebuild success lines, runtime-failure texts, and the
// duration, age and file-list formats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"

namespace tamso::build {
struct SimulatorBuildResult;
}
namespace tamso::hotreload {
struct RuntimeFailure;
struct StartResult;
}  // namespace tamso::hotreload

namespace tamso::progress {
class Sink;
}

namespace tamso::devloop {

struct devRebuildResult;

// --- Formats ---

// "unknown", "a", "a, b, c", "a + 3 more".
std::string formatChangedFiles(const std::vector<std::string>& paths);
// "5m0s", "4h30m", "5h", "1d2h", "2d".
std::string formatBuildAge(base::Duration d);
// "build: 12s" and, with a push, ", device update: 3s".
std::string formatRebuildTimingSummary(const devRebuildResult& result);

// --- Texts ---

// "Local simulator build is 5h old (built Tue Mar 4 09:30)", the time in the
// local zone, for a build made more than four hours ago; nothing for a fresher
// one.
std::optional<std::string> staleSimulatorBuildWarning(const build::SimulatorBuildResult& sim);

std::string formatHotReloadRuntimeFailure(const hotreload::RuntimeFailure& failure);
std::string appendRuntimeFailureDetail(std::string_view existing, std::string_view detail);

// --- Printers (each line to out) ---

void printDevReadyFooter(progress::Sink& out, std::string_view cockpit_url,
                         std::string_view viewer_url, std::string_view deep_link_url,
                         bool manual_deep_link_required, bool bare_react_native, bool no_build,
                         std::string_view context_name, int64_t session_index);
void printDevBrowserLinks(progress::Sink& out, std::string_view cockpit_url,
                          std::string_view viewer_url);
void printHotReloadReady(progress::Sink& out, std::string_view provider_display_name,
                         const hotreload::StartResult* result);
void printNewTerminalHints(progress::Sink& out, std::string_view context_name,
                           int64_t session_index);
void printRebuildLoopControls(progress::Sink& out, bool keys_enabled, bool retry);
// "Rebuilt (...) - build: ..." and what happened to the app's data.
void printRebuildSuccess(progress::Sink& out, const devRebuildResult& result,
                         std::string_view device_platform);

}  // namespace tamso::devloop
