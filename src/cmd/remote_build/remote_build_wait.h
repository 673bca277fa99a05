// The one wait for a remote build job, shared by `tamso build` and the remote
// dev loop: the status poll with its progress, the phase timings and the
// log events of a job.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/remote_builds.h"
#include "base/context.h"
#include "base/error.h"

namespace tamso::api {
class RemoteBuildsService;
}

namespace tamso::cmd {

struct remoteBuildPollResult {
  std::optional<api::RemoteBuildStatusResponse> status;  // none after an interrupt
  base::Status err;
};

// The time between two status requests of a wait.
inline constexpr base::Duration kRemoteBuildPollInterval = std::chrono::seconds(3);

// How a wait polls and what it shows.
struct remoteBuildPollSettings {
  base::Duration interval = kRemoteBuildPollInterval;
  bool json = false;   // no notice when the wait is interrupted
  bool debug = false;  // status lines and the build log instead of a spinner
};

// "interrupted while waiting for remote build", recognised by identity.
const base::Error& errRemoteBuildPollingInterrupted();

// Polls every settings.interval until a terminal status or the end of ctx;
// progress gets (state, phase, message) on each change.
remoteBuildPollResult pollRemoteBuildStatusResultWithProgress(
    const base::Context& ctx, const api::RemoteBuildsService& remote_builds,
    const std::string& job_id, const remoteBuildPollSettings& settings,
    const std::function<void(const std::string&, const std::string&, const std::string&)>&
        progress);
// The same wait ended early by an end of the front end (platform/signal/ends.h).
remoteBuildPollResult pollRemoteBuildStatusUntilInterrupted(
    const base::Context& ctx, const api::RemoteBuildsService& remote_builds,
    const std::string& job_id, const remoteBuildPollSettings& settings);
// One page of the job's log events; empty on any failure.
std::vector<api::RemoteBuildLogEvent> fetchRemoteBuildLogEvents(
    const base::Context& ctx, const api::RemoteBuildsService& remote_builds,
    const std::string& job_id);

// "Phase timings:" and one line per named phase on standard error; nothing
// without timings.
void printRemoteBuildPhaseTimings(
    const std::optional<std::vector<api::RemoteBuildPhaseTiming>>& timings);

}  // namespace tamso::cmd
