/*
 * Checks how tamso and git command lines are built from a directory and a list of arguments. The
 * directory becomes a -C pair ahead of the arguments, and a blank one is left out. Line() gives
 * text quoted for a shell, Argvs() the plain words.
 */
#include "cmd/io/recovery.h"

#include <gtest/gtest.h>

#include "cmd/kit/cmd.h"

namespace tamso::cmd {
namespace {

TEST(CLIRecoveryCommand, DirectoryOnlyWhenNotBlankAndEveryArgumentOneWord) {
  struct Row {
    base::ShownCommand command;
    std::string line;
  };
  const Row rows[] = {
      {cliRecoveryCommandInDirectory("", {"config", "path"}), "tamso config path"},
      {cliRecoveryCommandInDirectory("   ", {"config", "path"}), "tamso config path"},
      {cliRecoveryCommandInDirectory("./app", {"init", "--force", "-y"}),
       "tamso -C ./app init --force -y"},
      {cliRecoveryCommandInDirectory("/tmp/my dir", {"config", "validate"}),
       "tamso -C '/tmp/my dir' config validate"},
      {cliRecoveryCommandInDirectory("", {"test", "run", "my test"}), "tamso test run 'my test'"},
      {gitRecoveryCommand("/repo root", {"status"}), "git -C '/repo root' status"},
      {gitRecoveryCommand("", {"init"}), "git init"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.command.Line(), r.line);
  // The apostrophe stays as it is in the word list, because quoting belongs to the printed line
  // alone.
  EXPECT_EQ(cliRecoveryCommandInDirectory("/tmp/it's", {"doctor"}).Argvs(),
            (std::vector<std::vector<std::string>>{{"tamso", "-C", "/tmp/it's", "doctor"}}));
}

TEST(CLIRecoveryCommand, UsesTheRootChdirFlag) {
  RootFlags root;
  root.chdir = "/tmp/my dir";
  EXPECT_EQ(cliRecoveryCommand(root, {"config", "validate"}).Line(),
            "tamso -C '/tmp/my dir' config validate");
  // Spaces count as no directory, so the flag disappears instead of naming a blank path.
  root.chdir = "  ";
  EXPECT_EQ(cliRecoveryCommand(root, {"config", "validate"}).Line(), "tamso config validate");
}

}  // namespace
}  // namespace tamso::cmd
