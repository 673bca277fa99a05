// One actionable sentence for every project-configuration failure: what is
// wrong, where, and the command to run next (as recovery lines).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/shown_command.h"
#include "cmd/kit/config_steps.h"
#include "config/config_error.h"

namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

// A new plain error whose text is the sentence for the ConfigError in err's
// chain; err unchanged when it holds none. Its recovery lines run in
// change_directory (the root's --chdir; blank: none); steps look for nested
// projects.
base::Error actionableLocalConfigMessage(const base::Error& err, std::string_view change_directory,
                                         const ConfigSteps& steps);
// The sentence wrapped so that telemetry records only "project configuration
// could not be used". The form command handlers return.
base::Error actionableLocalConfigError(const base::Error& err, std::string_view change_directory,
                                       const ConfigSteps& steps);
// The forms above for the command being executed: its root's --chdir and
// its services' config steps.
base::Error actionableLocalConfigMessage(const cli::Command& cmd, const base::Error& err);
std::optional<base::Error> actionableLocalConfigMessage(const cli::Command& cmd,
                                                        const std::optional<base::Error>& err);
base::Error actionableLocalConfigError(const cli::Command& cmd, const base::Error& err);
std::optional<base::Error> actionableLocalConfigError(const cli::Command& cmd,
                                                      const std::optional<base::Error>& err);

// The command the sentences give for creating a project ("tamso init -y"),
// run in change_directory (blank: none).
base::ShownCommand initProjectRecoveryCommand(std::string_view change_directory);

// The sentence for a project nested below the working directory, or "".
std::string nestedProjectConfigRecovery(const ConfigSteps& steps);

// " at line 7: a.b.c: expected text, found a list" (a value of the wrong
// shape), " at a.b.c", " at line 7, column 3", " at line 7" or "".
std::string configErrorLocation(const config::ConfigError& e);
std::string lastConfigErrorPathSegment(const config::ConfigError& e);
// PROFILE and PLATFORM of a profile_platform_not_configured error.
struct profilePlatform {
  std::string profile;
  std::string platform;
};
profilePlatform trailingConfigErrorPathSegments(const config::ConfigError& e);

}  // namespace tamso::cmd
