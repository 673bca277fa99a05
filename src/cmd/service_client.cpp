// The one place of the command line that builds the service client: the
// families of a credential, all served by one client.
#include "api/client.h"
#include "api/families.h"
#include "cmd/service_families.h"

namespace tamso::cmd {

std::shared_ptr<const api::Families> newClientFamilies(const std::string& api_key, bool dev_mode) {
  return api::ShareFamilies(api::NewClientWithDevMode(api_key, dev_mode));
}

}  // namespace tamso::cmd
