// The service client as the source of build versions.
#pragma once

#include "buildselection/resolve.h"

namespace tamso::api {
class Client;
}

namespace tamso::buildselection {

class APIResolverClient : public ResolverClient {
 public:
  explicit APIResolverClient(const api::Client& client) : client_(client) {}
  base::Result<api::BuildVersionsPage> ListBuildVersionsPage(const base::Context& ctx,
                                                             std::string_view appID, int page,
                                                             int pageSize) const override;

 private:
  const api::Client& client_;
};

}  // namespace tamso::buildselection
