// The one wait for a remote build job, and the JSON result of a remote
// build with the telemetry completion of a failed or cancelled one.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/remote_builds.h"
#include "base/context.h"
#include "base/error.h"

namespace tamso::analytics {
struct CommandCompletion;
}
namespace tamso::api {
class Client;
}

namespace tamso::cmd {

struct remoteBuildPlatformConfig;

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
    const base::Context& ctx, const api::Client& client, const std::string& job_id,
    const remoteBuildPollSettings& settings,
    const std::function<void(const std::string&, const std::string&, const std::string&)>&
        progress);
// The same wait ended early by Ctrl-C or SIGTERM.
remoteBuildPollResult pollRemoteBuildStatusUntilInterrupted(
    const base::Context& ctx, const api::Client& client, const std::string& job_id,
    const remoteBuildPollSettings& settings);
// One page of the job's log events; empty on any failure.
std::vector<api::RemoteBuildLogEvent> fetchRemoteBuildLogEvents(const base::Context& ctx,
                                                                const api::Client& client,
                                                                const std::string& job_id);

// The JSON result of a remote build; every member but status is left out
// when empty.
struct remoteBuildJSONResult {
  std::string status;
  std::string profile;
  std::string platform;
  std::string build_job_id;
  std::string build_version_id;
  std::string version;
  std::string artifact_type;
  std::string package_id;
  std::string app_id;
  std::vector<api::RemoteBuildLogEvent> log_events;
  std::string phase;
  std::vector<api::RemoteBuildPhaseTiming> phase_timings;
  std::string error;
  std::string suggested_fix;
  std::vector<std::string> candidate_artifacts;
};
remoteBuildJSONResult remoteBuildSuccessJSON(const std::string& job_id,
                                             const std::optional<api::RemoteBuildStatusResponse>& s,
                                             const remoteBuildPlatformConfig& recipe);
remoteBuildJSONResult remoteBuildFailureJSON(const std::string& job_id,
                                             const std::optional<api::RemoteBuildStatusResponse>& s,
                                             const base::Error& err,
                                             const remoteBuildPlatformConfig& recipe);
// One document on standard output, indented by two spaces.
base::Status printRemoteBuildJSON(const remoteBuildJSONResult& result);

// The "remote_build" completion of a failed or cancelled job; none for any
// other status or without a job.
std::optional<analytics::CommandCompletion> remoteBuildCompletion(
    const std::string& job_id, const std::optional<api::RemoteBuildStatusResponse>& s);

// The error with the "remote_build" completion of a failed or cancelled job,
// its platform and app taken from the recipe.
base::Status completedRemoteBuildError(const std::string& job_id,
                                       const std::optional<api::RemoteBuildStatusResponse>& s,
                                       const base::Status& err,
                                       const remoteBuildPlatformConfig& recipe);

}  // namespace tamso::cmd
