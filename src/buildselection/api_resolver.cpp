#include "buildselection/api_resolver.h"

#include "api/apps.h"
#include "api/client.h"

namespace tamso::buildselection {

base::Result<api::BuildVersionsPage> APIResolverClient::ListBuildVersionsPage(
    const base::Context& ctx, std::string_view appID, int page, int pageSize) const {
  return client_.ListBuildVersionsPage(ctx, appID, page, pageSize);
}

}  // namespace tamso::buildselection
