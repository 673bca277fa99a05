// The JSON result of a remote build with the telemetry completion of a
// failed or cancelled one; the wait for a job is in cmd/remote_build_wait.h.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/remote_builds.h"
#include "base/context.h"
#include "base/error.h"
#include "cmd/remote_build/remote_build_wait.h"

namespace tamso::analytics {
struct CommandCompletion;
}

namespace tamso::build {
struct remoteBuildPlatformConfig;
}

namespace tamso::cmd {

using build::remoteBuildPlatformConfig;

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
