// The small formats and texts the dev loops share: the duration, age and
// file-list formats, the runtime-failure texts, the report of a local pass,
// and the sentences of the loops' events that every printer shows alike.
#pragma once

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
}

namespace tamso::progress {
enum class Loop;
struct LoopRebuild;
struct LoopStop;
}  // namespace tamso::progress

namespace tamso::devloop {

struct devRebuildResult;

// --- Formats ---

// "unknown", "a", "a, b, c", "a + 3 more".
std::string formatChangedFiles(const std::vector<std::string>& paths);
// "5m0s", "4h30m", "5h", "1d2h", "2d".
std::string formatBuildAge(base::Duration d);
// "build: 12s" and, with a device update, ", device update: 3s".
std::string formatRebuildTimingSummary(base::Duration build, base::Duration deviceUpdate);

// --- Texts ---

// "Local simulator build is 5h old (built Tue Mar 4 09:30)", the time in the
// local zone, for a build made more than four hours ago; nothing for a fresher
// one.
std::optional<std::string> staleSimulatorBuildWarning(const build::SimulatorBuildResult& sim);

std::string formatHotReloadRuntimeFailure(const hotreload::RuntimeFailure& failure);
std::string appendRuntimeFailureDetail(std::string_view existing, std::string_view detail);

// --- Reports ---

// What a local pass of the loop reports: its outcome (the build's error, the
// push's, nothing changed, rebuilt), durations and what happened to the
// app's data. It refers to result, which must outlive it.
progress::LoopRebuild localRebuildReport(const devRebuildResult& result, progress::Loop loop,
                                         std::string_view devicePlatform, bool keys);

// --- The sentences of the events ---

// The line of a rebuild's outcome: "Rebuilt (4s) - build: 3s, device update:
// 1s", "Rebuild failed: <error>", ...
std::string rebuildOutcomeLine(const progress::LoopRebuild& rebuild);
// "Stopping dev session...", "Force exiting — ...", "Device session ended
// (<detail>)." ...
std::string stopLine(const progress::LoopStop& stop);
inline constexpr std::string_view kManualDeepLinkLine =
    "Deep link was not opened automatically on this worker. Use the Deep Link above in the "
    "device browser/dev client.";

}  // namespace tamso::devloop
