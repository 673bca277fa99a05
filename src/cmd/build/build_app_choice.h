// Which app receives a build: an app named on the command line, and the
// binding of the chosen app into the project configuration (the picker is
// cmd/build_start/app_choice.h).
#pragma once

#include <string>

#include "base/error.h"
#include "cmd/build_start/app_choice.h"

namespace tamso::api {
class AppsService;
}
namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

struct projectBuildInvocation;

// Saves the chosen app into the invocation's recipe, after asking unless
// flags.yes; a failed save is a warning.
void offerBuildAppBinding(const projectBuildInvocation& inv, const std::string& app_id,
                          const appChoiceFlags& flags);
base::Status saveBuildAppBinding(const projectBuildInvocation& inv, const std::string& app_id);

struct resolvedBuildApp {
  std::string id;
  std::string name;
};
base::Result<resolvedBuildApp> resolveBuildAppNameOrID(cli::Command& cmd,
                                                       const api::AppsService& apps,
                                                       const std::string& ref);

}  // namespace tamso::cmd
