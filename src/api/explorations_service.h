// Explorations of an app.
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <string>
#include <string_view>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class ExplorationsService {
 public:
  virtual ~ExplorationsService() = default;

  // One attempt.
  virtual base::Result<ExplorationLaunchResponse> LaunchExploration(
      const base::Context& ctx, std::string_view app_id,
      const ExplorationLaunchRequest& req) const = 0;
  virtual base::Result<ExplorationRunResponse> GetExploration(const base::Context& ctx,
                                                              std::string_view run_id) const = 0;
  virtual base::Result<ExplorationRunReportResponse> GetExplorationReport(
      const base::Context& ctx, std::string_view run_id) const = 0;
  virtual base::Result<ExplorationCancelResponse> CancelExploration(
      const base::Context& ctx, std::string_view run_id) const = 0;
};

}  // namespace tamso::api
