// `dev logs`: the remote build runner log of a dev context's latest build.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace tamso::api {
class RemoteBuildsService;
}
namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

// How often the status file is read again while waiting for a job id.
inline constexpr base::Duration kDevLogsJobPollInterval = std::chrono::milliseconds(500);
// How often a followed build's log and status are fetched.
inline constexpr base::Duration kDevLogsFollowInterval = std::chrono::seconds(2);

// The flags of `dev logs`.
struct devLogsOptions {
  bool build = false;
  bool follow = false;
  int64_t timeout = 300;
};

// What a context's status file says about its latest remote build job.
struct devBuildJobRegistration {
  std::string BuildMode;  // trimmed, lower case
  std::string Status;     // of last_rebuild; trimmed, lower case
  std::string JobID;      // of last_rebuild; trimmed
  bool HasRebuild = false;
};

// The status file could not be read; wraps the read failure.
struct devBuildStatusReadError {
  std::string contextName;
  std::string Text() const;
};

base::Result<devBuildJobRegistration> readDevBuildJobRegistration(const std::string& root,
                                                                  std::string_view contextName);
// Waiting for a missing status file makes sense only while the context's
// loop runs.
bool shouldRetryDevBuildStatusRead(const std::string& root, std::string_view contextName,
                                   const base::Error& err);
// The job id, waiting up to wait (300 s when not positive) with follow.
base::Result<std::string> resolveDevBuildJobID(const base::Context& ctx, const std::string& root,
                                               std::string_view contextName, bool follow,
                                               base::Duration wait);
base::Status streamRemoteBuildLogs(const base::Context& ctx,
                                   const api::RemoteBuildsService& remote_builds,
                                   const std::string& jobID, bool follow);

base::Status runDevLogs(cli::Command& cmd, const devLogsOptions& opts);
std::unique_ptr<cli::Command> newDevLogsCmd();

}  // namespace tamso::cmd
