// The service's apps family as the source of build versions.
#pragma once

#include "buildselection/resolve.h"

namespace tamso::api {
// A forward declaration is enough here, because the class below only holds a reference to the
// service.
class AppsService;
}

namespace tamso::buildselection {

class APIResolverClient : public ResolverClient {
 public:
  explicit APIResolverClient(const api::AppsService& apps) : apps_(apps) {}
  base::Result<api::BuildVersionsPage> ListBuildVersionsPage(const base::Context& ctx,
                                                             std::string_view appID, int page,
                                                             int pageSize) const override;

 private:
  // Not owned: the service passed to the constructor must outlive this client, which calls it on
  // each listing.
  const api::AppsService& apps_;
};

}  // namespace tamso::buildselection
