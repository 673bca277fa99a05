/*
 * Gets the credential first, so a command without a key fails in getAPIKey before any families are
 * requested.
 */
#include "cmd/kit/command_families.h"

#include <string>

#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"

namespace tamso::cmd {

base::Result<std::shared_ptr<const api::Families>> commandFamilies(const cli::Command& cmd) {
  api::Credential key = TAMSO_TRY(getAPIKey());
  return services(cmd).serviceFamiliesFor(key, rootFlags(cmd).dev);
}

}  // namespace tamso::cmd
