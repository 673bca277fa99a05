#include <csignal>

#include "api/apps.h"
#include "api/client.h"
#include "api/explorations.h"
#include "api/variables.h"
#include "cmd/explore_steps.h"
#include "platform/signal/signal.h"

namespace tamso::cmd {

namespace {

class clientExploreAPI final : public exploreAPI {
 public:
  explicit clientExploreAPI(api::Client client) : client_(std::move(client)) {}

  base::Result<api::ExplorationCancelResponse> CancelExploration(
      const base::Context& ctx, std::string_view exploration_id) const override {
    return client_.CancelExploration(ctx, exploration_id);
  }
  base::Result<api::App> GetApp(const base::Context& ctx, std::string_view app_id) const override {
    return client_.GetApp(ctx, app_id);
  }
  base::Result<api::ExplorationRunResponse> GetExploration(
      const base::Context& ctx, std::string_view exploration_id) const override {
    return client_.GetExploration(ctx, exploration_id);
  }
  base::Result<api::ExplorationRunReportResponse> GetExplorationReport(
      const base::Context& ctx, std::string_view exploration_id) const override {
    return client_.GetExplorationReport(ctx, exploration_id);
  }
  base::Result<api::ExplorationLaunchResponse> LaunchExploration(
      const base::Context& ctx, std::string_view app_id,
      const api::ExplorationLaunchRequest& req) const override {
    return client_.LaunchExploration(ctx, app_id, req);
  }
  base::Result<api::OrgLaunchVariablesResponse> ListOrgLaunchVariables(
      const base::Context& ctx) const override {
    return client_.ListOrgLaunchVariables(ctx);
  }
  base::Result<api::CLIPaginatedAppsResponse> SearchApps(const base::Context& ctx,
                                                         std::string_view query,
                                                         std::string_view platform,
                                                         int page_size) const override {
    return client_.SearchApps(ctx, query, platform, page_size);
  }

 private:
  api::Client client_;
};

}  // namespace

std::unique_ptr<exploreAPI> newExploreClient(const std::string& api_key, bool dev_mode) {
  return std::make_unique<clientExploreAPI>(api::NewClientWithDevMode(api_key, dev_mode));
}

exploreSignalQueue subscribeExploreSignals() {
  auto signals = std::make_shared<base::Chan<int>>(2);
  platform::signal::Notify(*signals, {SIGINT, SIGTERM});
  return {.signals = signals, .stop = [signals] { platform::signal::Stop(*signals); }};
}

}  // namespace tamso::cmd
