// Copy-pasteable command lines for messages that end with the command to run
// next: "tamso", "-C <dir>" when the program was started with --chdir, then
// the arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamso::cmd {

struct RootFlags;

// A value as a POSIX shell takes it literally: unchanged when it is non-empty
// and made only of ASCII letters, digits and _@%+=:,./- ; otherwise in single
// quotes, an inner single quote written '\''.
std::string quoteCLIRecoveryArgument(std::string_view value);

// The program's line in the directory of the root's --chdir flag. The
// arguments are used as given: callers quote user-supplied ones with
// quoteCLIRecoveryArgument.
std::string cliRecoveryCommand(const RootFlags& root, const std::vector<std::string>& args);
// The same for a directory (blank: no -C).
std::string cliRecoveryCommandInDirectory(std::string_view directory,
                                          const std::vector<std::string>& args);
// "git -C <root> args..." built the same way.
std::string gitRecoveryCommand(std::string_view worktree_root,
                               const std::vector<std::string>& args);

}  // namespace tamso::cmd
