// The status file of a dev loop (.tamso/dev-sessions/<context>/status.json):
// its records, the writers the loop calls at each step of a rebuild, and the
// readers of other processes. Only the loop process writes it, always under
// one process-wide lock, and every write replaces the file by rename.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"
#include "base/json/forward.h"
#include "base/time.h"
#include "build/build_errors.h"
#include "devloop/build_status.h"
#include "devloop/command_runner.h"
#include "privatefs/runtime_files.h"

namespace tamso::build {
struct AppManifest;
}
namespace tamso::device {
struct DeviceSession;
}
namespace tamso::hotreload {
struct StartResult;
}

namespace tamso::devloop {

using privatefs::privateRuntimePath;

// The rebuild records of the status file.
using devRebuildLogEntry = RebuildLogEntry;
using devRebuildInfo = RebuildStatusSnapshot;

struct devStatus {
  std::string state;
  int64_t pid = 0;
  std::string profile;
  std::string platform;
  std::string build_definition_hash;
  std::string build_mode;
  std::string session_id;
  std::string viewer_url;
  std::string tunnel_url;
  std::string deep_link_url;
  std::string transport;
  std::string relay_id;
  bool delta_cache_warm = false;
  int64_t rebuild_count = 0;
  std::optional<devRebuildInfo> last_rebuild;
  std::vector<devRebuildInfo> recent_rebuilds;
  std::optional<BuildStatus> build;
  // The auth-bypass and before-session states, kept as the runtimes wrote them.
  base::json::RawJSON auth_bypass;
  base::json::RawJSON before_session;
  std::string seeded_version;
  bool installed_seed = false;
};
TAMSO_JSON_RECORD_DECLARE(devStatus);

// The outcome of one build-and-push pass of a dev loop.
struct devRebuildResult {
  std::optional<base::Error> buildErr;
  std::optional<base::Error> pushErr;
  std::string buildMode;
  std::vector<build::BuildError> buildErrors;
  std::vector<devRebuildLogEntry> logs;
  std::chrono::nanoseconds elapsed{0};
  std::chrono::nanoseconds buildDuration{0};
  std::chrono::nanoseconds pushDuration{0};
  bool hasManifest = false;
  // The recipe's collected output.
  std::string buildOutput;
  // The new bundle's manifest when the pass skipped or installed.
  std::shared_ptr<const build::AppManifest> manifest;
  // The bundle identifier the install reported.
  std::string newBundleID;
  bool usedDelta = false;
  bool dataPreserved = false;
  bool skipped = false;
  int64_t filesChanged = 0;
  std::string remoteJobID;
  std::string remoteVersionID;
  std::string remoteVersion;
};

// What the writers take of the loop's current surroundings.
struct devStatusContext {
  const device::DeviceSession* session = nullptr;
  std::string viewerURL;
  std::string tunnelURL;
  std::string deepLinkURL;
  std::string transport;
  std::string platform;
  bool deltaCacheWarm = false;
};

// Status words of rebuilds (compared trimmed and lower-cased).
bool devCockpitRebuildRunningStatus(std::string_view status);
bool devCockpitFailureStatus(std::string_view status);
bool devRebuildTerminal(const devRebuildInfo& info);

devRebuildLogEntry newDevRebuildLog(std::string_view kind, std::string_view message);
std::string sanitizeDevRebuildLogMessage(std::string_view message);
std::string firstNonEmptyDevValue(const std::vector<std::string_view>& values);

// What every write takes from the loop's process: the states of its
// auth-bypass and before-session runtimes (recorded when the record has none)
// and where a failed write is reported.
struct StatusFileSources {
  std::function<base::json::RawJSON()> authBypassState;
  std::function<base::json::RawJSON()> beforeSessionState;
  std::function<void(std::string_view)> warn;
};

void writeDevStatusIdle(const StatusFileSources& sources, const privateRuntimePath& path,
                        const devStatusContext& c);
void writeDevStatusRebuildStarted(const StatusFileSources& sources, const privateRuntimePath& path,
                                  const devStatusContext& c, int64_t rebuildCount,
                                  std::string_view platformKey);
// How many rebuild log entries the loops keep in the status file.
inline constexpr int kDevStatusLogEntries = 16;
void appendDevStatusRebuildLog(const StatusFileSources& sources, const privateRuntimePath& path,
                               int maxEntries, const devRebuildLogEntry& entry);
void writeDevStatus(const StatusFileSources& sources, const privateRuntimePath& path,
                    const devStatusContext& c, int64_t rebuildCount,
                    const devRebuildResult& result);
void writeDevStatusSnapshot(const StatusFileSources& sources, const privateRuntimePath& path,
                            devStatus status);
void updateDevStatusSnapshot(const StatusFileSources& sources, const privateRuntimePath& path,
                             const std::function<bool(devStatus&)>& update);
// The status word and the error of a rebuild that the end of its loop cut
// short, as the loop records it and as a caller whose loop ended answers.
inline constexpr std::string_view kDevRebuildCancelledStatus = "cancelled";
inline constexpr std::string_view kDevRebuildCutShortText =
    "the dev loop ended before the rebuild finished";
// Finishes the running rebuild of this process's file (when there is one) as
// cancelled, with its time so far; every end of a loop calls it.
void finishCutShortDevRebuild(const StatusFileSources& sources, const privateRuntimePath& path);
// The same for a file whose loop is gone (its process no longer runs);
// whether a rebuild was finished.
bool finishRebuildOfGoneDevLoop(const StatusFileSources& sources, const privateRuntimePath& path);
void setDevStatusRemoteJobID(const StatusFileSources& sources, const privateRuntimePath& path,
                             std::string_view jobID);
void setDevStatusBuildProgress(const StatusFileSources& sources, const privateRuntimePath& path,
                               std::string_view state, std::string_view phase,
                               std::string_view message);
void setDevStatusSeedInstalled(const StatusFileSources& sources, const privateRuntimePath& path,
                               std::string_view version);
void updateBgUploadStatus(const StatusFileSources& sources, const privateRuntimePath& path,
                          std::string_view status);
// After a relay recovery: the new hot-reload addresses (none given: nothing).
void updateDevStatusHotReloadURLs(const StatusFileSources& sources, const privateRuntimePath& path,
                                  const hotreload::StartResult* result);

// The rename and remove inside a directory.
base::Status renameInDevStatusDir(const platform::fs::Dir& dir, std::string_view from,
                                  std::string_view to);
base::Status removeInDevStatusDir(const platform::fs::Dir& dir, std::string_view name);

// The steps of the replace procedure that touch the directory; tests pass
// their own to make a step fail.
struct devStatusFileSteps {
  std::function<base::Status(const platform::fs::Dir&, std::string_view, std::string_view)> rename =
      renameInDevStatusDir;
  std::function<base::Status(const platform::fs::Dir&, std::string_view)> remove =
      removeInDevStatusDir;
};

// The replace procedure: a temporary file renamed over status.json, through
// a backup name when the rename cannot replace the old file.
base::Status writeDevStatusFile(const privateRuntimePath& path, std::string_view data,
                                const devStatusFileSteps& steps = {});
base::Result<std::string> readDevStatusFile(const privateRuntimePath& path);
// The decoded file, only when it has a last_rebuild.
std::optional<devStatus> readDevStatusSnapshot(const privateRuntimePath& path);
int64_t readLastRebuildSeq(const privateRuntimePath& path);

// Replaces name inside dir with data the same way (context.json uses it too).
base::Status replaceDevStatusFile(const platform::fs::Dir& dir, std::string_view name,
                                  std::string_view data, const devStatusFileSteps& steps = {});

}  // namespace tamso::devloop
