// The completion scripts of the real program loaded in real shells: bash
// (with and without bash-completion) and zsh run interactively on a
// pseudo-terminal (zsh's zpty module) and get a TAB; fish answers
// `complete -C`.
#include "support/completion_shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_tamso.h"

namespace tamso::harness {
namespace {

class CompletionShellTest : public ::testing::Test {
 protected:
  CompletionShell shell_{TamsoBinary(),
                         {"TAMSO_TELEMETRY_DISABLED=1", "TAMSO_NO_UPDATE_NOTIFIER=1"}};
};

const std::vector<std::string> kLines = {
    "tamso conf",             // a top-level command
    "tamso version --js",     // a global flag on a subcommand
    "tamso -q completion z",  // a valid argument after a flag
};
constexpr char kWant[] =
    "BUF[tamso config ]\n"
    "BUF[tamso version --json ]\n"
    "BUF[tamso -q completion zsh ]\n";

TEST_F(CompletionShellTest, BashWithBashCompletion) {
  shell_.Write("setup.bash", "source /usr/share/bash-completion/bash_completion\n" +
                                 BashCompletionSetup("tamso"));
  EXPECT_EQ(shell_.Interactive("bash --norc --noprofile -i", "setup.bash", kLines), kWant);
}

TEST_F(CompletionShellTest, BashWithoutBashCompletion) {
  shell_.Write("setup.bash", BashCompletionSetup("tamso"));
  EXPECT_EQ(shell_.Interactive("bash --norc --noprofile -i", "setup.bash", kLines), kWant);
}

TEST_F(CompletionShellTest, Zsh) {
  shell_.Write("setup.zsh", ZshCompletionSetup("tamso"));
  EXPECT_EQ(shell_.Interactive("zsh -f -i", "setup.zsh", kLines), kWant);
}

TEST_F(CompletionShellTest, Fish) {
  shell_.Write("check.fish",
               "tamso completion fish | source\n"
               "for line in 'tamso conf' 'tamso version --js' 'tamso completion '\n"
               "  echo \"== $line\"\n"
               "  complete -C \"$line\"\n"
               "end\n");
  EXPECT_EQ(shell_.Run("fish --no-config '" + shell_.Path("check.fish") + "'"),
            "== tamso conf\n"
            "config\tInspect and synchronize project configuration\n"
            "== tamso version --js\n"
            "--json\tOutput results as JSON (where supported)\n"
            "== tamso completion \n"
            "bash\nfish\npowershell\nzsh\n");
}

}  // namespace
}  // namespace tamso::harness
