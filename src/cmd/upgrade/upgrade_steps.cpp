// The program's own upgrade steps.
#include "cmd/kit/upgrade_steps.h"

#include <unistd.h>

#include "cmd/upgrade/upgrade.h"
#include "platform/term/terminal.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace proc = platform::proc;

namespace {

// ui::CanAsk alone is not enough: the added test on standard output rules out prompting when the
// output goes to a pipe or a file.
bool standardStreamsAreTerminals() {
  return ui::CanAsk() && platform::term::IsTerminal(STDOUT_FILENO);
}

}  // namespace

// The program becomes the first element and the arguments follow in order, so "brew" with
// {"upgrade", "tamso"} gives {"brew", "upgrade", "tamso"}.
proc::Command programCommand(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return proc::MakeCommand(std::move(argv));
}

// setUpgradeServices stores this table in the Services value, and printVersionWarning takes its
// steps from there.
UpgradeSteps defaultUpgradeSteps() {
  return UpgradeSteps{
      .detectInstallMethodFn = detectInstallMethod,
      .performSelfUpdateFn = performSelfUpdate,
      .brewCommandRunner = programCommand,
      .upgradeTerminalAvailable = standardStreamsAreTerminals,
      .confirmInlineUpgrade =
          [](std::string_view message, bool default_yes) {
            return ui::PromptConfirm(message, default_yes,
                                     "run 'tamso upgrade' to update without asking");
          },
      .installInlineUpgrade = installPromptedUpgrade,
      .verifyInlineUpgrade = verifyInstalledUpgrade,
      .upgradeVerificationCommand = programCommand,
  };
}

}  // namespace tamso::cmd
