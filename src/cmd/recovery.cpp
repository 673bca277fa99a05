/*
 * Joins a program name, an optional -C directory and the arguments into one line of text. The
 * tamso and git variants share one helper, which quotes the directory but not the arguments.
 */
#include "cmd/recovery.h"

#include "base/shell_quote.h"
#include "base/text.h"
#include "cmd/cmd.h"

namespace tamso::cmd {

namespace {

std::string lineInDirectory(std::string_view program, std::string_view directory,
                            const std::vector<std::string>& args) {
  std::string line(program);
  // Trimming serves only the blank test; the directory itself is quoted untrimmed. "/a b" with the
  // argument "build" gives tamso -C '/a b' build, while "  " gives tamso build.
  if (!base::text::TrimSpace(directory).empty()) {
    line += " -C ";
    line += quoteCLIRecoveryArgument(directory);
  }
  for (const auto& arg : args) {
    line += ' ';
    line += arg;
  }
  return line;
}

}  // namespace

std::string quoteCLIRecoveryArgument(std::string_view value) {
  return base::ShellQuote(value);
}

std::string cliRecoveryCommand(const RootFlags& root, const std::vector<std::string>& args) {
  return cliRecoveryCommandInDirectory(root.chdir, args);
}

std::string cliRecoveryCommandInDirectory(std::string_view directory,
                                          const std::vector<std::string>& args) {
  return lineInDirectory("tamso", directory, args);
}

std::string gitRecoveryCommand(std::string_view worktree_root,
                               const std::vector<std::string>& args) {
  return lineInDirectory("git", worktree_root, args);
}

}  // namespace tamso::cmd
