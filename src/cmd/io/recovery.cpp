/*
 * Builds the command lines shown to the user for tamso and for git. The public functions differ
 * only in the program word and in where the directory comes from; one helper sets the order of the
 * words.
 */
#include "cmd/io/recovery.h"

#include "base/shown_command.h"
#include "base/text.h"
#include "cmd/kit/cmd.h"

namespace tamso::cmd {

namespace {

base::ShownCommand lineInDirectory(std::string_view program, std::string_view directory,
                                   const std::vector<std::string>& args) {
  base::ShownCommand line = base::ShownCommand::Of(program);
  // Trimming serves the blank test only: "  " adds no -C, while " my dir" is passed on with its
  // leading space.
  if (!base::text::TrimSpace(directory).empty()) line.Arg("-C").Arg(directory);
  line.Args(args);
  return line;
}

}  // namespace

base::ShownCommand cliRecoveryCommand(const RootFlags& root, const std::vector<std::string>& args) {
  return cliRecoveryCommandInDirectory(root.chdir, args);
}

base::ShownCommand cliRecoveryCommandInDirectory(std::string_view directory,
                                                 const std::vector<std::string>& args) {
  return lineInDirectory("tamso", directory, args);
}

base::ShownCommand gitRecoveryCommand(std::string_view worktree_root,
                                      const std::vector<std::string>& args) {
  return lineInDirectory("git", worktree_root, args);
}

}  // namespace tamso::cmd
