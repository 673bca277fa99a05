// The steps by which the configuration sentences and the config commands find
// the working directory and the project configuration in it; tests replace
// them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace tamso::auth {
struct ActiveKey;
}
namespace tamso::config {
struct ConfigFileContext;
struct ProjectContext;
}  // namespace tamso::config
namespace tamso::gitremote {
struct RepoSlug;
}

namespace tamso::cmd {

struct ConfigSteps {
  std::function<base::Result<std::string>()> workingDirectory;
  std::function<base::Result<std::vector<std::string>>(const std::string& dir)>
      findNestedProjectRoots;
  std::function<base::Result<config::ConfigFileContext>(const std::string& working_directory,
                                                        const std::string& change_directory)>
      resolveLocalConfigFileContext;
  std::function<base::Result<config::ProjectContext>(const std::string& working_directory,
                                                     const std::string& change_directory)>
      resolveProjectContext;
  // The GitHub owner and repository of a worktree (override: a slug or "").
  std::function<base::Result<gitremote::RepoSlug>(const std::string& worktree_root,
                                                  const std::string& override_slug)>
      resolveProjectRepoSlug;
  // The active access token or API key; "" when nobody is signed in.
  std::function<base::Result<auth::ActiveKey>()> readActiveConfigToken;
};

// The process's current directory and the config package's resolvers.
ConfigSteps defaultConfigSteps();

}  // namespace tamso::cmd
