// The state of the dashboard: its figures, the recent runs and where the
// keyboard is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/reports.h"
#include "base/time.h"

namespace tamso::tui {

enum dashFocus : int { focusActions = 0, focusRecent = 1 };

struct RecentRun {
  std::string TestID;
  std::string TestName;
  std::string Status;
  std::string Duration;
  base::Time Time;
  std::string TaskID;
};

struct dashboardState {
  std::optional<api::DashboardMetrics> metrics;
  // Why the figures could not be loaded, shown in their place.
  std::string metricsErr;
  std::vector<RecentRun> recentRuns;
  dashFocus focus = focusActions;
  int64_t actionCursor = 0;
  int64_t recentRunCursor = 0;
};

}  // namespace tamso::tui
