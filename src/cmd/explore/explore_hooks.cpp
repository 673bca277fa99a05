#include <csignal>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/explorations.h"
#include "api/explorations_service.h"
#include "api/families.h"
#include "api/variables.h"
#include "api/variables_service.h"
#include "cmd/kit/explore_steps.h"
#include "platform/signal/ends.h"
#include "platform/signal/signal.h"

namespace tamso::cmd {

namespace {

class clientExploreAPI final : public exploreAPI {
 public:
  explicit clientExploreAPI(std::shared_ptr<const api::Families> families)
      : families_(std::move(families)) {}

  base::Result<api::ExplorationCancelResponse> CancelExploration(
      const base::Context& ctx, std::string_view exploration_id) const override {
    return families_->explorations.CancelExploration(ctx, exploration_id);
  }
  base::Result<api::App> GetApp(const base::Context& ctx, std::string_view app_id) const override {
    return families_->apps.GetApp(ctx, app_id);
  }
  base::Result<api::ExplorationRunResponse> GetExploration(
      const base::Context& ctx, std::string_view exploration_id) const override {
    return families_->explorations.GetExploration(ctx, exploration_id);
  }
  base::Result<api::ExplorationRunReportResponse> GetExplorationReport(
      const base::Context& ctx, std::string_view exploration_id) const override {
    return families_->explorations.GetExplorationReport(ctx, exploration_id);
  }
  base::Result<api::ExplorationLaunchResponse> LaunchExploration(
      const base::Context& ctx, std::string_view app_id,
      const api::ExplorationLaunchRequest& req) const override {
    return families_->explorations.LaunchExploration(ctx, app_id, req);
  }
  base::Result<api::OrgLaunchVariablesResponse> ListOrgLaunchVariables(
      const base::Context& ctx) const override {
    return families_->variables.ListOrgLaunchVariables(ctx);
  }
  base::Result<api::CLIPaginatedAppsResponse> SearchApps(const base::Context& ctx,
                                                         std::string_view query,
                                                         std::string_view platform,
                                                         int page_size) const override {
    return families_->apps.SearchApps(ctx, query, platform, page_size);
  }

 private:
  std::shared_ptr<const api::Families> families_;
};

}  // namespace

std::unique_ptr<exploreAPI> newExploreClient(std::shared_ptr<const api::Families> families) {
  return std::make_unique<clientExploreAPI>(std::move(families));
}

exploreSignalQueue subscribeExploreSignals() {
  auto signals = std::make_shared<base::Chan<int>>(2);
  platform::signal::NotifyEnds(*signals);
  return {.signals = signals, .stop = [signals] { platform::signal::Stop(*signals); }};
}

}  // namespace tamso::cmd
