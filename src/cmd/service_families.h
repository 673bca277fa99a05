// The command line's service families for a credential. The services value
// hands them out (Services::serviceFamiliesFor); a test gives its own and fakes
// only the families it uses.
#pragma once

#include <memory>
#include <string>

#include "api/credential.h"
#include "api/forward.h"

namespace tamso::cmd {

// The program's own: one service client for the key and the dev-mode flag
// behind every family.
std::shared_ptr<const api::Families> newClientFamilies(const api::Credential& credential,
                                                       bool dev_mode);

}  // namespace tamso::cmd
