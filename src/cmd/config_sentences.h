// One actionable sentence for every project-configuration failure: what is
// wrong, where, and the command to run next (as recovery lines).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/config_error.h"
#include "config/project_context.h"

namespace tamso::cmd {

// A new plain error whose text is the sentence for the ConfigError in err's
// chain; err unchanged when it holds none.
base::Error actionableLocalConfigMessage(const base::Error& err);
std::optional<base::Error> actionableLocalConfigMessage(const std::optional<base::Error>& err);
// The sentence wrapped so that telemetry records only "project configuration
// could not be used". The form command handlers return.
base::Error actionableLocalConfigError(const base::Error& err);
std::optional<base::Error> actionableLocalConfigError(const std::optional<base::Error>& err);

// The sentence for a project nested below the working directory, or "".
std::string nestedProjectConfigRecovery();

// " at a.b.c", " at line 7, column 3", " at line 7" or "".
std::string configErrorLocation(const config::ConfigError& e);
std::string lastConfigErrorPathSegment(const config::ConfigError& e);
// PROFILE and PLATFORM of a profile_platform_not_configured error.
struct profilePlatform {
  std::string profile;
  std::string platform;
};
profilePlatform trailingConfigErrorPathSegments(const config::ConfigError& e);

// The steps the sentences and the config commands take; tests replace them.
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
};
ConfigSteps& configSteps();

}  // namespace tamso::cmd
