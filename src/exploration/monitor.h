// The wait for an exploration's outcome: the run's report polled on a fixed
// interval, a progress line whenever the progress changes, a cancel request
// on the first end of the front end and the end of the wait on an interrupt
// that insists (platform::signal::EndTally), once that request is written.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string_view>

#include "api/forward.h"
#include "base/chan.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}

namespace tamso::exploration {

// How often the report is fetched while waiting.
inline constexpr std::chrono::nanoseconds explorePollInterval = std::chrono::seconds(3);

struct exploreMonitorSettings {
  std::chrono::nanoseconds poll_interval = explorePollInterval;
  // The cancel request after an interrupt, and the report fetch after it.
  std::chrono::nanoseconds cancel_budget = std::chrono::seconds(15);
  std::chrono::nanoseconds final_fetch_budget = std::chrono::seconds(15);
};

// The service operations of the wait. CancelExploration runs on a task of
// its own, which may outlive the call that started it only until the wait
// returns: what it captures must stay valid that long.
struct exploreMonitorClient {
  std::function<base::Result<api::ExplorationRunReportResponse>(const base::Context& ctx,
                                                                std::string_view run_id)>
      GetExplorationReport;
  std::function<base::Status(const base::Context& ctx, std::string_view run_id)> CancelExploration;
};

struct exploreMonitorResult {
  // The last report read; null when none is returned.
  std::shared_ptr<api::ExplorationRunReportResponse> report;
  std::optional<base::Error> err;
};

// Launches under the ends of the front end that signals (may be null)
// delivers: the first end that comes while the launch is under way ends its
// attempts (none goes out after it) and leaves the launch its answer for
// base::kStartAnswerGrace more; the end stays on signals for the wait that
// follows, which cancels what the answer names. unanswered (may be empty) is
// told when the grace passed without an answer.
base::Result<api::ExplorationLaunchResponse> launchUnderEnds(
    const base::Context& ctx, base::Chan<int>* signals,
    const std::function<base::Result<api::ExplorationLaunchResponse>(const base::Context&)>& launch,
    const std::function<void()>& unanswered);

// Waits for the run under ctx (whose deadline bounds the wait). Progress
// lines go to progress when show_progress; the cancelling line always does.
// signals (may be null) delivers the interrupts.
exploreMonitorResult monitorExploration(const base::Context& ctx,
                                        const exploreMonitorClient& client, std::string_view run_id,
                                        std::ostream& progress, bool show_progress,
                                        base::Chan<int>* signals,
                                        const exploreMonitorSettings& settings = {});

}  // namespace tamso::exploration
