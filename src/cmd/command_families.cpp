/*
 * Fetches the active key first and returns its error before the command's services are asked for
 * any families.
 */
#include "cmd/command_families.h"

#include <string>

#include "cmd/api_key.h"
#include "cmd/cmd.h"
#include "cmd/services.h"

namespace tamso::cmd {

base::Result<std::shared_ptr<const api::Families>> commandFamilies(const cli::Command& cmd) {
  std::string key = TAMSO_TRY(getAPIKey());
  return services(cmd).serviceFamiliesFor(key, rootFlags(cmd).dev);
}

}  // namespace tamso::cmd
