// The status file of a dev loop as the dev commands use it: the records and
// readers of devloop, and writers that record the services' auth-bypass and
// before-session runtimes and print a failed write dim.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cmd/runtime_files.h"
#include "devloop/status_file.h"

namespace tamso::cmd {

struct Services;

using devRebuildLogEntry = devloop::RebuildLogEntry;
using devRebuildInfo = devloop::RebuildStatusSnapshot;
using devloop::devRebuildResult;
using devloop::devStatus;
using devloop::devStatusContext;
using devloop::devStatusFileSteps;

using devloop::devCockpitFailureStatus;
using devloop::devCockpitRebuildRunningStatus;
using devloop::devRebuildTerminal;
using devloop::firstNonEmptyDevValue;
using devloop::kDevStatusLogEntries;
using devloop::newDevRebuildLog;
using devloop::readDevStatusFile;
using devloop::readDevStatusSnapshot;
using devloop::readLastRebuildSeq;
using devloop::removeInDevStatusDir;
using devloop::renameInDevStatusDir;
using devloop::replaceDevStatusFile;
using devloop::sanitizeDevRebuildLogMessage;
using devloop::writeDevStatusFile;

// The status file of a context below the dev working directory.
privateRuntimePath devStatusPath(const std::string& root, std::string_view contextName);

// The states of the services' auth-bypass and before-session runtimes, and
// failed writes printed dim. The writers below record them.
devloop::StatusFileSources devStatusSources(const Services& s);

void writeDevStatusIdle(const Services& s, const privateRuntimePath& path,
                        const devStatusContext& c);
void writeDevStatusRebuildStarted(const Services& s, const privateRuntimePath& path,
                                  const devStatusContext& c, int64_t rebuildCount,
                                  std::string_view platformKey);
void appendDevStatusRebuildLog(const Services& s, const privateRuntimePath& path, int maxEntries,
                               const devRebuildLogEntry& entry);
void writeDevStatus(const Services& s, const privateRuntimePath& path, const devStatusContext& c,
                    int64_t rebuildCount, const devRebuildResult& result);
void writeDevStatusSnapshot(const Services& s, const privateRuntimePath& path, devStatus status);
void updateDevStatusSnapshot(const Services& s, const privateRuntimePath& path,
                             const std::function<bool(devStatus&)>& update);
void setDevStatusRemoteJobID(const Services& s, const privateRuntimePath& path,
                             std::string_view jobID);
void setDevStatusBuildProgress(const Services& s, const privateRuntimePath& path,
                               std::string_view state, std::string_view phase,
                               std::string_view message);
void setDevStatusSeedInstalled(const Services& s, const privateRuntimePath& path,
                               std::string_view version);
void updateBgUploadStatus(const Services& s, const privateRuntimePath& path,
                          std::string_view status);
void updateDevStatusHotReloadURLs(const Services& s, const privateRuntimePath& path,
                                  const hotreload::StartResult* result);

}  // namespace tamso::cmd
