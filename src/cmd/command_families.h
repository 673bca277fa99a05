// The service families a command reaches the service through, for the
// active credential.
//
//   auto families = TAMSO_TRY(commandFamilies(cmd));
//   auto tags = familyOf(families, &serviceFamilies::tags);
#pragma once

#include <memory>
#include <utility>

#include "base/error.h"
#include "cmd/service_families.h"

namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

// The families of the command's services (serviceFamiliesFor) for the active
// credential (getAPIKey), in the dev mode of the root's --dev flag.
base::Result<std::shared_ptr<const serviceFamilies>> commandFamilies(const cli::Command& cmd);

// One family of families, sharing their ownership.
template <typename Family>
std::shared_ptr<const Family> familyOf(std::shared_ptr<const serviceFamilies> families,
                                       const Family& (serviceFamilies::*family)() const) {
  const Family& f = ((*families).*family)();
  return std::shared_ptr<const Family>(std::move(families), &f);
}

}  // namespace tamso::cmd
