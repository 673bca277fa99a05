// The code-host integration.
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

class IntegrationsService {
 public:
  virtual ~IntegrationsService() = default;

  virtual base::Result<GithubInstallURLResponse> GetGithubInstallURL(
      const base::Context& ctx) const = 0;
  virtual base::Result<GithubRepositoriesResponse> GetGithubRepositories(
      const base::Context& ctx) const = 0;
};

}  // namespace tamso::api
