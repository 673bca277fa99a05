#include "cmd/io/recovery.h"

#include <fmt/format.h>

#include "base/shown_command.h"
#include "base/text.h"
#include "cmd/kit/cmd.h"

namespace tamso::cmd {

namespace {

base::ShownCommand lineInDirectory(std::string_view program, std::string_view directory,
                                   const std::vector<std::string>& args) {
  base::ShownCommand line = base::ShownCommand::Of(program);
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

namespace {

std::string outcomeUnknownText(std::string_view may_have, std::string_view cause,
                               const base::ShownCommand& look) {
  return fmt::format("{}: {}\nSee whether it did before trying again: {}", may_have, cause,
                     look.Shown());
}

}  // namespace

base::Error outcomeUnknownError(std::string_view may_have, const base::Error& cause,
                                const base::ShownCommand& look) {
  return base::Error::WithCause(outcomeUnknownText(may_have, cause.text(), look), cause);
}

base::Error outcomeUnknownError(std::string_view may_have, std::string_view cause,
                                const base::ShownCommand& look) {
  return base::Error(outcomeUnknownText(may_have, cause, look));
}

}  // namespace tamso::cmd
