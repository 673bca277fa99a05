/*
 * Forwards the build listing to the apps service unchanged, so the service's paging and errors
 * reach the selection code as they are.
 */
#include "buildselection/api_resolver.h"

#include "api/apps.h"
#include "api/apps_service.h"

namespace tamso::buildselection {

base::Result<api::BuildVersionsPage> APIResolverClient::ListBuildVersionsPage(
    const base::Context& ctx, std::string_view appID, int page, int pageSize) const {
  return apps_.ListBuildVersionsPage(ctx, appID, page, pageSize);
}

}  // namespace tamso::buildselection
