// Copy-pasteable command lines for messages that end with the command to run
// next: "tamso", "-C <dir>" when the program was started with --chdir, then
// the arguments, each one word (base::ShownCommand).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/shown_command.h"

namespace tamso::cmd {

struct RootFlags;

// The program's line in the directory of the root's --chdir flag.
base::ShownCommand cliRecoveryCommand(const RootFlags& root, const std::vector<std::string>& args);
// The same for a directory (blank: no -C).
base::ShownCommand cliRecoveryCommandInDirectory(std::string_view directory,
                                                 const std::vector<std::string>& args);
// "git -C <root> args..." built the same way.
base::ShownCommand gitRecoveryCommand(std::string_view worktree_root,
                                      const std::vector<std::string>& args);

// The error of a start or a write whose answer was lost (api::OutcomeUnknown):
// "<what may have happened>: <cause>", then on a line of its own the command
// that shows whether it did: "See whether it did before trying again: <look>".
base::Error outcomeUnknownError(std::string_view may_have, const base::Error& cause,
                                const base::ShownCommand& look);
// The same for a cause known only by its text.
base::Error outcomeUnknownError(std::string_view may_have, std::string_view cause,
                                const base::ShownCommand& look);

}  // namespace tamso::cmd
