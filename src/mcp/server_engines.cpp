// The engines of other packages that work on the whole service client: the
// server hands them the client it built.
#include "api/client.h"
#include "execution/create.h"
#include "hotreload/manager.h"
#include "hotreload/providers.h"
#include "mcp/server.h"
#include "runinspect/report.h"

namespace tamso::mcp {

std::string Server::apiKey() const {
  return apiClient_->GetAPIKey();
}

base::Result<runinspect::LoadedRun> Server::loadRunArtifacts(const base::Context& ctx,
                                                             std::string_view task_id) const {
  return runinspect::LoadArtifacts(ctx, *apiClient_, task_id);
}

base::Result<execution::CreateTestResult> Server::createTest(
    const base::Context& ctx, const execution::CreateTestParams& params) const {
  return execution::CreateTestWithClient(ctx, apiClient_.get(), params);
}

base::Result<hotreload::SetupResult> Server::setUpHotReload(
    const base::Context& ctx, const hotreload::SetupOptions& options) const {
  return hotreload::AutoSetup(ctx, apiClient_.get(), options);
}

void Server::connectHotReload(hotreload::Manager& manager) const {
  manager.SetAPIClient(apiClient_.get());
}

}  // namespace tamso::mcp
