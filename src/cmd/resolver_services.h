// The families the sync resolver works through, out of a command's families.
#pragma once

namespace tamso::sync {
struct ResolverServices;
}

namespace tamso::cmd {

class serviceFamilies;

sync::ResolverServices resolverServicesOf(const serviceFamilies& families);

}  // namespace tamso::cmd
