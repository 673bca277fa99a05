// The app that receives a build when the project names none: the interactive
// picker that lists the organisation's apps or creates one, for `build` and
// `github setup`.
#pragma once

#include <string>

#include "base/error.h"

namespace tamso::api {
class AppsService;
}
namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

// What the command line says to the picker: the name of an app it creates
// (asked for when empty) and whether to save the choice without asking.
struct appChoiceFlags {
  std::string name;
  bool yes = false;
};

base::Result<std::string> selectOrCreateAppChoice(cli::Command& cmd, const api::AppsService& apps,
                                                  const std::string& project_name,
                                                  const std::string& platform,
                                                  const appChoiceFlags& flags);
// Asks on the terminal whether to link the existing app (default no).
base::Result<bool> promptExistingAppLink(const std::string& app_name, const std::string& app_id);

}  // namespace tamso::cmd
