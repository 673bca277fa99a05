// The one place of the command line that builds the service client: the
// families of a credential, all served by one client.
#include "api/client.h"
#include "api/families.h"
#include "cmd/service_families.h"

namespace tamso::cmd {

std::shared_ptr<const api::Families> newClientFamilies(const api::Credential& credential,
                                                       bool dev_mode) {
  return api::ShareFamilies(api::NewClientWithDevMode(credential, dev_mode));
}

}  // namespace tamso::cmd
