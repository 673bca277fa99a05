// The one wait for a remote build job, and the JSON result of a remote
// build with the telemetry completion of a failed or cancelled one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/remote_builds.h"
#include "base/error.h"

namespace tamso::api {
class Client;
}
namespace tamso::base {
class Context;
}

namespace tamso::cmd {

struct remoteBuildPlatformConfig;

struct remoteBuildPollResult {
  std::optional<api::RemoteBuildStatusResponse> status;  // none after an interrupt
  base::Status err;
};

// Polls every remoteBuildPollInterval until a terminal status or the end of
// ctx; progress gets (state, phase, message) on each change.
remoteBuildPollResult pollRemoteBuildStatusResultWithProgress(
    const base::Context& ctx, const api::Client& client, const std::string& job_id, bool json,
    bool quiet,
    const std::function<void(const std::string&, const std::string&, const std::string&)>&
        progress);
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

// The error with the "remote_build" completion of a failed or cancelled job,
// its platform and app taken from the recipe.
base::Status completedRemoteBuildError(const std::string& job_id,
                                       const std::optional<api::RemoteBuildStatusResponse>& s,
                                       const base::Status& err,
                                       const remoteBuildPlatformConfig& recipe);

}  // namespace tamso::cmd
