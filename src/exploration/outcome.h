// The state of an exploration as this program reads it: whether the run has
// ended, its outcome word, the result record the explore commands print and
// the telemetry completion of a failed exploration.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "api/forward.h"
#include "base/error.h"
#include "base/json/declare.h"

namespace tamso::analytics {
struct CommandCompletion;
}

namespace tamso::exploration {

// Whether the run has ended for this program (its map is final).
bool isExploreTerminal(const api::ExplorationRunResponse& run);

struct exploreOutcomeResult {
  std::string outcome;
  bool success = false;
};
// The outcome word and whether a usable map was produced.
exploreOutcomeResult exploreOutcome(const api::ExplorationRunResponse& run);
// Whether a finding of the kind "blocked_setup" is present.
bool hasBlockedSetupFinding(const api::ExplorationRunResponse& run);
// The configured number of explorers: config.lane_count, else the sessions.
int64_t exploreConfiguredLaneCount(const api::ExplorationRunResponse& run);
// The sessions that have ended.
int64_t terminalExploreSessionCount(const api::ExplorationRunResponse& run);

// The result of an explore command.
struct exploreOutput {
  std::string RunID;
  std::string AppID;
  std::string BuildID;
  std::string ExecutionStatus;
  std::string TovraStatus;
  std::string CustomerStatus;
  std::string Outcome;
  std::string ReportURL;
  int64_t ExplorersRequested = 0;
  int64_t ExplorersLaunched = 0;
  int64_t CompletedExplorers = 0;
  int64_t TotalExplorers = 0;
  int64_t FindingsCount = 0;
  bool Success = false;
};
TAMSO_JSON_RECORD_DECLARE(exploreOutput);

// The record of a run; report may be null (the launch answer has none).
exploreOutput exploreOutputFromRun(const api::ExplorationRunReportResponse* report,
                                   std::string report_url, int64_t requested,
                                   const api::ExplorationRunResponse& run);
// The record of a cancel answer.
exploreOutput exploreCancelOutput(const api::ExplorationCancelResponse& answer, bool dev_mode);
// The web app's report page of a run.
std::string exploreReportURL(bool dev_mode, std::string_view run_id);

// Prints the record: one compact JSON line on out, or the text lines on out
// and the partial-map or set-up warning on err. Fails only when the JSON
// encoding does.
base::Status writeExploreOutput(std::ostream& out, std::ostream& err, bool json,
                                const exploreOutput& record);

// The completion of a failed exploration: exit code 1, domain "exploration",
// the outcome as the domain status and the run's statuses as properties.
analytics::CommandCompletion exploreCompletion(const exploreOutput& record);
// err carrying that completion.
base::Error exploreFailure(const base::Error& err, const exploreOutput& record);

}  // namespace tamso::exploration
