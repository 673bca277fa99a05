// The dev-context and status commands under `dev`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/value.h"
#include "devloop/rebuild_records.h"

namespace tamso::base {
class Context;
}
namespace tamso::cli {
class Command;
}
namespace tamso::devloop {
struct DevContext;
struct RebuildStatusSnapshot;
struct orphanedDevServer;
struct devStatus;
}  // namespace tamso::devloop
namespace tamso::privatefs {
struct privateRuntimePath;
}

namespace tamso::cmd {

using devloop::devStatus;
using devRebuildInfo = devloop::RebuildStatusSnapshot;
using privatefs::privateRuntimePath;

// The flags of `dev rebuild`, `dev status` and `dev stop`.
struct devRebuildOptions {
  bool wait = false;
  int64_t timeout = 120;
  bool json = false;
};
struct devStatusOptions {
  bool waitReady = false;
  int64_t timeout = 300;
};
struct devStopOptions {
  bool all = false;
  bool json = false;
};

base::Status runDevStatus(cli::Command& cmd, const devStatusOptions& opts);
base::Status runDevAttach(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runDevList(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runDevContextUse(cli::Command& cmd, const std::vector<std::string>& args);
base::Status runDevStop(cli::Command& cmd, const std::vector<std::string>& args,
                        const devStopOptions& opts);
base::Status runDevRebuild(cli::Command& cmd, const devRebuildOptions& opts);
base::Status runDevAuthRefresh(cli::Command& cmd, bool json);
// Prints the failure as JSON when json is set; the error carries the message.
base::Error devAuthRefreshError(bool json, std::string_view code, std::string_view message,
                                std::string_view action);

// --- rebuild control ---
const base::Error& errDevRebuildWaitTimeout();
const base::Error& errDevRebuildSuperseded();
// The loop that was to write the awaited rebuild ended first.
const base::Error& errDevRebuildLoopEnded();
inline constexpr std::chrono::milliseconds kDevRebuildPollInterval{500};

// What one wait has already reported of the rebuild it follows.
struct devRebuildProgressTracker {
  std::string lastLifecycleKey;
  std::set<std::string> seenLogs;
  // The new events of a status record: a lifecycle event when sequence,
  // status, build state or phase changed, and one per log entry not seen.
  std::vector<devloop::RebuildProgressEvent> events(const devStatus* status);
};
void writeDevRebuildProgressEvent(std::ostream* out, const devloop::RebuildProgressEvent& event);
std::optional<base::Error> devRebuildTerminalError(const devRebuildInfo* info);
// Polls the status file until the rebuild with the expected sequence (0: the
// first one after prior) has finished, or, when loopAlive is given and says
// the loop has ended, until a last look finds it still unfinished
// (errDevRebuildLoopEnded).
base::Result<devRebuildInfo> waitForDevRebuildSequence(
    const base::Context& ctx, const privateRuntimePath& path, int64_t prior, int64_t expected,
    std::chrono::milliseconds timeout,
    const std::function<void(const devloop::RebuildProgressEvent&)>& progress,
    const std::function<bool()>& loopAlive = nullptr,
    std::chrono::milliseconds pollInterval = kDevRebuildPollInterval);
base::Result<devloop::RebuildHandle> decodeInternalRebuildHandle();
base::Status validateInternalRebuildHandle(const std::string& root, std::string_view context,
                                           int64_t pid, int64_t stamp,
                                           const devloop::RebuildHandle& handle);
base::Status waitForInternalRebuildHandle(cli::Command& cmd, const privateRuntimePath& path,
                                          const devloop::RebuildHandle& handle,
                                          std::chrono::milliseconds timeout,
                                          const std::function<bool()>& loopAlive);

base::Status stopOneDevContext(cli::Command& cmd, const std::string& root, std::string_view name,
                               bool json);
base::Status stopAllDevContexts(cli::Command& cmd, const std::string& root, bool json);
// Prints the notice and gives true when the context's loop already runs.
bool printIfDevStartContextAlreadyRunning(const std::string& root, std::string_view name);
void printDevContextAlreadyRunning(const devloop::DevContext& record);
// The info line for a dev server that a loop which is gone left running and
// that was just ended.
void printStoppedOrphanedDevServer(const devloop::orphanedDevServer& left);

}  // namespace tamso::cmd
