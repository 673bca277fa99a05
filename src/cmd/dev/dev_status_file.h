// The status file of a dev loop as the dev commands use it: the records,
// readers and writers of devloop, and what the writers record of the
// command's services (their auth-bypass and before-session runtimes; a failed
// write printed dim).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cmd/kit/runtime_files.h"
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

// The states of the services' auth-bypass and before-session runtimes, and
// failed writes printed dim, for the writers of devloop.
devloop::StatusFileSources devStatusSources(const Services& s);

using devloop::appendDevStatusRebuildLog;
using devloop::setDevStatusBuildProgress;
using devloop::setDevStatusRemoteJobID;
using devloop::setDevStatusSeedInstalled;
using devloop::updateBgUploadStatus;
using devloop::updateDevStatusHotReloadURLs;
using devloop::updateDevStatusSnapshot;
using devloop::writeDevStatus;
using devloop::writeDevStatusIdle;
using devloop::writeDevStatusRebuildStarted;
using devloop::writeDevStatusSnapshot;

}  // namespace tamso::cmd
