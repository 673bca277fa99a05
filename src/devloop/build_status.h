// The agent-facing build state of a dev loop, stored under "build" in its
// status file and in the answers of the dev commands.
#pragma once

#include <string>
#include <string_view>

#include "base/json/declare.h"

namespace tamso::devloop {

struct BuildStatus {
  std::string state;
  std::string phase;
  std::string remote_job_id;
  bool fresh_build_applied = false;
  std::string seeded_version;
  std::string built_version;
  bool retryable = false;
  std::string reason;
  bool operator==(const BuildStatus&) const = default;
};
// Decoding also reads the older rebuild-shaped object (status, error,
// remote_job_id, remote_build_version_id, remote_build_version) and fills
// what the new fields leave empty from it.
TAMSO_JSON_RECORD_DECLARE(BuildStatus);

// The build state for a status word, a remote job id and a failure reason.
std::string classifyBuildState(std::string_view status, std::string_view remoteJobID,
                               std::string_view reason);

}  // namespace tamso::devloop
