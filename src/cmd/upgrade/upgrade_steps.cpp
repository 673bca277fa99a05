// The program's own upgrade steps.
#include "cmd/kit/upgrade_steps.h"

#include <unistd.h>

#include "cmd/upgrade/upgrade.h"
#include "platform/term/terminal.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace proc = platform::proc;

namespace {

bool standardStreamsAreTerminals() {
  return ui::IsInputTTY() && platform::term::IsTerminal(STDOUT_FILENO) &&
         platform::term::IsTerminal(STDERR_FILENO);
}

}  // namespace

proc::Command programCommand(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return proc::MakeCommand(std::move(argv));
}

UpgradeSteps defaultUpgradeSteps() {
  return UpgradeSteps{
      .detectInstallMethodFn = detectInstallMethod,
      .performSelfUpdateFn = performSelfUpdate,
      .brewCommandRunner = programCommand,
      .upgradeTerminalAvailable = standardStreamsAreTerminals,
      .confirmInlineUpgrade = ui::PromptConfirm,
      .installInlineUpgrade = installPromptedUpgrade,
      .verifyInlineUpgrade = verifyInstalledUpgrade,
      .upgradeVerificationCommand = programCommand,
  };
}

}  // namespace tamso::cmd
