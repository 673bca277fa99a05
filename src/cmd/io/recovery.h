// Copy-pasteable command lines for messages that end with the command to run
// next: "tamso", "-C <dir>" when the program was started with --chdir, then
// the arguments, each one word (base::ShownCommand).
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace tamso::cmd
