// The remote-build dev loop's helpers beside its entry point
// (runDevRemoteRebuildOnly in dev_start.h; the loop is devloop/remote_loop.h):
// the flag check and the first status record.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/authored_config.h"

namespace tamso::device {
struct DeviceSession;
}

namespace tamso::privatefs {
struct privateRuntimePath;
}

namespace tamso::cmd {

struct Services;

struct devStartOptions;
using privatefs::privateRuntimePath;

// --remote goes with neither --no-build nor --tunnel.
base::Status validateRemoteDevStartFlags(const devStartOptions& flags);

// The record written before anything else reaches the status file.
void writeDevStatusRemoteBuildRunning(const Services& services,
                                      const privateRuntimePath& statusPath,
                                      const device::DeviceSession* session,
                                      std::string_view viewerURL, std::string_view platform,
                                      std::string_view platformKey, std::string_view jobID,
                                      const std::vector<config::BuildCache>& caches,
                                      std::string_view seededVersion, bool seedInstalled);

}  // namespace tamso::cmd
