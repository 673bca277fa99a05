// The credential the commands send to the service: the one resolution of the
// credential precedence rule (auth/active_key.h), read afresh at each call.
#pragma once

#include <string>

#include "api/credential.h"
#include "base/error.h"

namespace tamso::auth {
struct ActiveKey;
}

namespace tamso::cmd {

// The active key, read afresh.
auth::ActiveKey activeKey();

// What a command without a key says when the stored sign-in has expired:
// the expiry and the command that signs in again; "" when it has not.
std::string expiredSignInLine(const auth::ActiveKey& active);

// The active key with its origin. Without one: the error line "Not authenticated",
// the sign-in hint (or why the store could not be read), and the error "not
// authenticated".
base::Result<api::Credential> getAPIKey();

// The same for the device commands, which print nothing of their own: the
// error "not authenticated: set TAMSO_API_KEY or run 'tamso auth login'", or
// why the store could not be read.
base::Result<api::Credential> deviceAPIKey();

}  // namespace tamso::cmd
