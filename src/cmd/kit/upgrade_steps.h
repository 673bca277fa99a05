// The replaceable steps of keeping the program up to date: how it was
// installed, its self-replacement, the child processes of the updaters and
// the prompted upgrade's terminal, confirmation, installation and proof. The
// upgrade family implements the defaults.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::base {
class Context;
}
namespace tamso::platform::proc {
struct Command;
}

namespace tamso::cmd {

struct versionCheckResult;

struct UpgradeSteps {
  std::function<std::string()> detectInstallMethodFn;
  std::function<base::Result<std::string>(const base::Context& ctx, const std::string& tag)>
      performSelfUpdateFn;
  // The child of a Homebrew command.
  std::function<platform::proc::Command(const std::string& name,
                                        const std::vector<std::string>& args)>
      brewCommandRunner;

  // Whether standard input, output and error are all terminals.
  std::function<bool()> upgradeTerminalAvailable;
  std::function<base::Result<bool>(std::string_view message, bool default_yes)>
      confirmInlineUpgrade;
  // The installed executable's path.
  std::function<base::Result<std::string>(const base::Context& ctx, const UpgradeSteps& steps,
                                          const versionCheckResult& result)>
      installInlineUpgrade;
  // The version the installed executable reports.
  std::function<base::Result<std::string>(const base::Context& ctx, const UpgradeSteps& steps,
                                          const std::string& path, const std::string& expected)>
      verifyInlineUpgrade;
  // The child that asks the installed executable for its version.
  std::function<platform::proc::Command(const std::string& program,
                                        const std::vector<std::string>& args)>
      upgradeVerificationCommand;
};

}  // namespace tamso::cmd
