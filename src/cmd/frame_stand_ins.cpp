// What the frame defines for the shared layer, standing in for it where the
// libraries of src/cmd below it link alone against their dependencies
// (LINKS_ALONE, LINK_GROUP): the program's own services, composed from every
// family, which services() falls back to for a context that carries none.
// Never run.
#include "cmd/kit/services.h"

namespace tamso::cmd {

Services defaultServices() {
  return {};
}

}  // namespace tamso::cmd
