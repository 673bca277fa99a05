// The credential the commands send to the service.
#pragma once

#include <string>

#include "base/error.h"

namespace tamso::cmd {

// The active credential, read afresh. Without one: the error line "Not
// authenticated", the sign-in hint, and the error "not authenticated".
base::Result<std::string> getAPIKey();

}  // namespace tamso::cmd
