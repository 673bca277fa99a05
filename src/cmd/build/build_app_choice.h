// Which app receives a build: an app named on the command line, the
// interactive picker that lists or creates apps, and the binding of the
// chosen app into the project configuration.
#pragma once

#include <string>

#include "base/error.h"

namespace tamso::api {
class Client;
}
namespace tamso::base {
class Context;
}
namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

struct projectBuildInvocation;

// What the command line says to the picker: the name of an app it creates
// (asked for when empty) and whether to save the choice without asking.
struct appChoiceFlags {
  std::string name;
  bool yes = false;
};

base::Result<std::string> selectOrCreateAppChoice(cli::Command& cmd, const api::Client& client,
                                                  const std::string& project_name,
                                                  const std::string& platform,
                                                  const appChoiceFlags& flags);
base::Result<std::string> createNewApp(cli::Command& cmd, const api::Client& client,
                                       const std::string& project_name, const std::string& platform,
                                       const appChoiceFlags& flags);
// Saves the chosen app into the invocation's recipe, after asking unless
// flags.yes; a failed save is a warning.
void offerBuildAppBinding(const projectBuildInvocation& inv, const std::string& app_id,
                          const appChoiceFlags& flags);
base::Status saveBuildAppBinding(const projectBuildInvocation& inv, const std::string& app_id);

struct createOrLinkAppResult {
  std::string ID;
  std::string Name;
  bool LinkedExisting = false;
};
base::Result<createOrLinkAppResult> createOrLinkAppByName(const base::Context& ctx,
                                                          const api::Client& client,
                                                          const std::string& name,
                                                          const std::string& platform);
struct resolvedBuildApp {
  std::string id;
  std::string name;
};
base::Result<resolvedBuildApp> resolveBuildAppNameOrID(cli::Command& cmd, const api::Client& client,
                                                       const std::string& ref);

}  // namespace tamso::cmd
