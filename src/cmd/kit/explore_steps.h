// What the `explore` commands use of the service and of the operating
// system, behind the two replaceable steps of the services value
// (exploreNewClient, exploreSignals); the explore family implements the
// defaults.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "api/forward.h"
#include "base/chan.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}

namespace tamso::cmd {

// The service operations of the exploration commands.
class exploreAPI {
 public:
  virtual ~exploreAPI() = default;
  virtual base::Result<api::ExplorationCancelResponse> CancelExploration(
      const base::Context& ctx, std::string_view exploration_id) const = 0;
  virtual base::Result<api::App> GetApp(const base::Context& ctx,
                                        std::string_view app_id) const = 0;
  virtual base::Result<api::ExplorationRunResponse> GetExploration(
      const base::Context& ctx, std::string_view exploration_id) const = 0;
  virtual base::Result<api::ExplorationRunReportResponse> GetExplorationReport(
      const base::Context& ctx, std::string_view exploration_id) const = 0;
  virtual base::Result<api::ExplorationLaunchResponse> LaunchExploration(
      const base::Context& ctx, std::string_view app_id,
      const api::ExplorationLaunchRequest& req) const = 0;
  virtual base::Result<api::OrgLaunchVariablesResponse> ListOrgLaunchVariables(
      const base::Context& ctx) const = 0;
  virtual base::Result<api::CLIPaginatedAppsResponse> SearchApps(const base::Context& ctx,
                                                                 std::string_view query,
                                                                 std::string_view platform,
                                                                 int page_size) const = 0;
};

// The apps, explorations and variables families seen through exploreAPI.
std::unique_ptr<exploreAPI> newExploreClient(std::shared_ptr<const api::Families> families);

// The ends of the front end (platform/signal/ends.h) delivered to a queue of
// room 2 until stop is called.
struct exploreSignalQueue {
  std::shared_ptr<base::Chan<int>> signals;
  std::function<void()> stop;
};
exploreSignalQueue subscribeExploreSignals();

}  // namespace tamso::cmd
