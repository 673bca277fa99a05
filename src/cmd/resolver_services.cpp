/*
 * Fills the sync resolver's service struct field by field from the accessors of a command's
 * families, making no other call and keeping nothing itself.
 */
#include "cmd/resolver_services.h"

#include "cmd/service_families.h"
#include "sync/sync.h"

namespace tamso::cmd {

sync::ResolverServices resolverServicesOf(const serviceFamilies& families) {
  return {.account = families.account(),
          .apps = families.apps(),
          .library = families.library(),
          .tags = families.tags(),
          .testVariables = families.testVariables(),
          .tests = families.tests(),
          .variables = families.variables()};
}

}  // namespace tamso::cmd
