// The organisation guard: which organisation new tests are created in, and
// the error of a project bound to another organisation than the login.
#pragma once

#include <optional>
#include <string>

#include "api/client.h"
#include "base/context.h"
#include "base/error.h"

namespace tamso::orgguard {

// A project bound to another organisation than the login.
struct MismatchError {
  std::string ProjectOrgID;
  std::string AuthOrgID;
  std::string ConfigPath;

  std::string Error() const;
  std::string UserMessage() const { return Error(); }
  std::string Text() const { return Error(); }
};

// The organisation new tests are created in: the credential's (the service's
// answer), else the stored login's in credentials.json. Without a client
// only the stored login is read.
base::Result<std::string> ResolveCreateOrgID(const base::Context& ctx, const api::Client* client);

}  // namespace tamso::orgguard
