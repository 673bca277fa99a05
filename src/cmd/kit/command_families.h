// The service families a command reaches the service through, for the
// active credential.
//
//   auto families = TAMSO_TRY(commandFamilies(cmd));
//   std::shared_ptr<const api::TagsService> tags = familyOf(families, families->tags);
#pragma once

#include <memory>
#include <utility>

#include "api/families.h"
#include "base/error.h"

namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

// The families of the command's services (serviceFamiliesFor) for the active
// credential (getAPIKey), in the dev mode of the root's --dev flag.
base::Result<std::shared_ptr<const api::Families>> commandFamilies(const cli::Command& cmd);

// One family of families (a member of *families), sharing their ownership.
template <typename Family>
std::shared_ptr<const Family> familyOf(std::shared_ptr<const api::Families> families,
                                       const Family& family) {
  return std::shared_ptr<const Family>(std::move(families), &family);
}

}  // namespace tamso::cmd
