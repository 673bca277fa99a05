// The organisation guard: whether a directory belongs to a project whose
// configuration exists and parses, which organisation new tests are created
// in, and the error of a project bound to another organisation than the
// login.
#pragma once

#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace tamso::api {
class AccountService;
}  // namespace tamso::api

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

// What Check found. The configuration carries no organisation binding, so
// the two organisations stay empty and there is never a mismatch.
struct CheckResult {
  std::string ConfigPath;  // empty when none was found
  bool ConfigExists = false;
  bool ConfigParsed = false;
  std::string ProjectOrgID;
  std::string AuthOrgID;
  std::optional<MismatchError> Mismatch;
};

// The project configuration of dir (the current directory when dir is
// blank): its path, whether it exists and whether it parses. Every failure
// leaves the result emptier; never an error. The context and dev mode are not
// consulted.
CheckResult Check(const base::Context& ctx, const std::string& dir, bool dev_mode);

// The organisation new tests are created in: the credential's (the service's
// answer), else the stored login's in credentials.json. Without a client
// only the stored login is read.
base::Result<std::string> ResolveCreateOrgID(const base::Context& ctx,
                                             const api::AccountService* client);

}  // namespace tamso::orgguard
