// What a publication sends: the project, its repository locator and the
// complete configuration in the service's form.
#pragma once

#include <string>

#include "api/projects.h"

namespace tamso::projectpublication {

struct Candidate {
  std::string ProjectID;
  api::ProjectConfigurationRepositoryLocator Locator;
  api::AuthoredTamsoConfig Configuration;
  bool AllowGitAuthorityOverride = false;
};

}  // namespace tamso::projectpublication
