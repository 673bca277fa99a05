// The result of the organisation's all-runs load (view 2).
#include "tui/hub.h"

namespace tamso::tui {

std::optional<std::pair<hubModel, Cmd>> updateAllRunsMessage(const hubModel& model,
                                                             const term_msg& msg) {
  const auto* runs = std::any_cast<AllRunsMsg>(&msg);
  if (!runs) return std::nullopt;
  hubModel m = model;
  m.allRunsView.allRunsLoaded = true;
  if (!runs->Err) m.allRunsView.allRuns = runs->Runs;
  return std::pair{std::move(m), Cmd()};
}

}  // namespace tamso::tui
