// The completion scripts loaded in real shells, completing the sample
// program `clidemo`. Bash and zsh run interactively on a pseudo-terminal
// (zsh's zpty module) and get a TAB; fish answers `complete -C`.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/completion.h"
#include "cli/sample_tree.h"
#include "support/completion_shell.h"

namespace tamso::cli {
namespace {

namespace fs = std::filesystem;

// GoogleTest constructs a new fixture for each TEST_F, so every test starts with its own
// CompletionShell around the sample program.
class ShellTest : public ::testing::Test {
 protected:
  harness::CompletionShell shell_{CLIDEMO_PATH};
};

// Each line ends in an unfinished word with exactly one match, so a single TAB completes it fully.
// A new command or flag that shares one of these prefixes would make the line ambiguous and change
// the result.
const std::vector<std::string> kLines = {
    "clidemo te",             // a subcommand
    "clidemo test run --re",  // a flag of a subcommand
    "clidemo -q test l",      // a subcommand after a persistent flag
    "clidemo completion z",   // a valid argument
    "clidemo -C proj",        // a flag value: file names
    "clidemo help te",        // the help command's topics
};
// The edit buffer after the TAB, one entry per line of kLines in the same order, so the two must
// change together. A trailing space marks a finished word, as in "clidemo test "; a directory ends
// in "/" with no space, so typing can go on into it.
constexpr char kWant[] =
    "BUF[clidemo test ]\n"
    "BUF[clidemo test run --retries ]\n"
    "BUF[clidemo -q test list ]\n"
    "BUF[clidemo completion zsh ]\n"
    "BUF[clidemo -C project-dir/]\n"
    "BUF[clidemo help test ]\n";

// The library is sourced ahead of the program's setup, so its helper functions already exist when
// the completion is used. The declare line prints a message if _init_completion is missing.
TEST_F(ShellTest, BashWithBashCompletion) {
  shell_.Write("setup.bash",
               "source /usr/share/bash-completion/bash_completion\n" +
                   harness::BashCompletionSetup("clidemo") +
                   "declare -F _init_completion >/dev/null || echo 'bash-completion not loaded'\n");
  // Checks the registration by itself: this bash does not read setup.bash, and complete -p prints
  // the rule that the sourced script installed.
  EXPECT_EQ(shell_.Run("bash --norc --noprofile -c 'source <(clidemo completion bash); complete -p "
                       "clidemo'"),
            "complete -F __clidemo_complete clidemo\n");
  std::vector<std::string> lines = kLines;
  // Bash has "=" in its default COMP_WORDBREAKS and so splits this into "--chdir", "=" and "proj".
  // The completion has to treat them as one flag with a value.
  lines.push_back("clidemo --chdir=proj");  // "=" is not a word of its own
  EXPECT_EQ(shell_.Interactive("bash --norc --noprofile -i", "setup.bash", lines),
            std::string(kWant) + "BUF[clidemo --chdir=project-dir/]\n");
}

// Same lines and same results with no library sourced, so the generated script must not depend on
// _init_completion being there.
TEST_F(ShellTest, BashWithoutBashCompletion) {
  shell_.Write("setup.bash", harness::BashCompletionSetup("clidemo"));
  EXPECT_EQ(shell_.Interactive("bash --norc --noprofile -i", "setup.bash", kLines), kWant);
}

TEST_F(ShellTest, ZshWithCompinit) {
  shell_.Write("setup.zsh", harness::ZshCompletionSetup("clidemo"));
  // compinit has to run before the script is sourced, since it defines compdef and the _comps
  // table that maps a command to its completion function. The -d option keeps the dump file under
  // the shell's $HOME.
  EXPECT_EQ(shell_.Run("zsh -f -c 'autoload -U compinit; compinit -u -d $HOME/.zcompdump; source "
                       "<(clidemo completion "
                       "zsh); print -r -- $_comps[clidemo]'"),
            "_clidemo\n");
  std::vector<std::string> lines = kLines;
  // The "x" fills the <name> argument. File names are offered for the part after "=", and the
  // "--platform=" prefix must survive in the buffer.
  lines.push_back("clidemo test run x --platform=proj");
  EXPECT_EQ(shell_.Interactive("zsh -f -i", "setup.zsh", lines),
            std::string(kWant) + "BUF[clidemo test run x --platform=project-dir/]\n");
}

// Nothing sources the script here: compinit finds the file through fpath and autoloads it on first
// use. The generated text must therefore work both sourced and as an autoloaded function body.
TEST_F(ShellTest, ZshFromFpath) {
  // Installed as a function file named _clidemo in a directory of fpath.
  fs::create_directories(shell_.Path("functions"));
  std::ostringstream script;
  auto tree = testing::MakeSampleTree();
  GenZshCompletion(*tree->root, script);
  shell_.Write("functions/_clidemo", script.str());
  // fpath is extended before compinit because compinit scans it only when it runs. The widget on
  // Ctrl-T shows the buffer in the same BUF[...] form as the other tests, and PS1 '%% ' displays
  // as "% ".
  shell_.Write(
      "setup.zsh",
      "fpath=('" + shell_.Path("functions") +
          "' $fpath)\nPS1='%% '\nautoload -U compinit\ncompinit -u -d \"$HOME/.zcompdump\"\n"
          "__dump_buffer() { zle -M \"BUF[$BUFFER]\" }\nzle -N __dump_buffer\n"
          "bindkey '^T' __dump_buffer\n");
  EXPECT_EQ(shell_.Interactive("zsh -f -i", "setup.zsh", {"clidemo te", "clidemo test run --re"}),
            "BUF[clidemo test ]\nBUF[clidemo test run --retries ]\n");
}

// complete -C prints every candidate instead of editing a line, with a tab before the description,
// so this test also pins descriptions and order. The completion arguments come out alphabetically,
// not in the order of valid_args. After "--wait " a file name is offered, as a bool flag does not
// take the next word as its value.
TEST_F(ShellTest, Fish) {
  std::string script =
      "clidemo completion fish | source\n"
      "for line in 'clidemo te' 'clidemo test run --re' 'clidemo completion ' 'clidemo -C proj' "
      "'clidemo test run x --platform=proj' 'clidemo test run x --wait '\n"
      "  echo \"== $line\"\n"
      "  complete -C \"$line\"\n"
      "end\n";
  shell_.Write("check.fish", script);
  EXPECT_EQ(shell_.Run("fish --no-config '" + shell_.Path("check.fish") + "'"),
            "== clidemo te\n"
            "test\tManage tests\n"
            "== clidemo test run --re\n"
            "--retries\tNumber of attempts\n"
            "== clidemo completion \n"
            "bash\nfish\npowershell\nzsh\n"
            "== clidemo -C proj\n"
            "project-dir/\n"
            "== clidemo test run x --platform=proj\n"
            "--platform=project-dir/\n"
            "== clidemo test run x --wait \n"
            "project-dir/\n");
}

// Inspects the generated text only; no PowerShell is started. Passing false as the third argument
// switches the script to __completeNoDesc.
TEST(CompletionScriptTest, PowerShellText) {
  auto tree = testing::MakeSampleTree();
  std::ostringstream with, without;
  GenPowerShellCompletion(*tree->root, with);
  GenPowerShellCompletion(*tree->root, without, false);
  const std::string& s = with.str();
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(s.rfind("# powershell completion for clidemo\n", 0), 0u);
  EXPECT_NE(s.find("Register-ArgumentCompleter -Native -CommandName 'clidemo' -ScriptBlock {"),
            std::string::npos);
  EXPECT_NE(s.find("param($WordToComplete, $CommandAst, $CursorPosition)"), std::string::npos);
  EXPECT_NE(s.find("& $Program __complete @Words 2>$null"), std::string::npos);
  // The script must look for a line made of a colon and digits, such as ":4", and capture the
  // number.
  EXPECT_NE(s.find("'^:(\\d+)$'"), std::string::npos);
  EXPECT_NE(s.find("[System.Management.Automation.CompletionResult]::new("), std::string::npos);
  EXPECT_NE(without.str().find("& $Program __completeNoDesc @Words 2>$null"), std::string::npos);
  EXPECT_EQ(s.find("Invoke-Expression $"), std::string::npos);
  // Balanced braces and parentheses: a script PowerShell can parse.
  for (const auto& [open, close] :
       {std::pair{'{', '}'}, std::pair{'(', ')'}, std::pair{'[', ']'}}) {
    // This counts characters in the whole text, so brackets inside strings, patterns and comments
    // must balance too.
    EXPECT_EQ(std::count(s.begin(), s.end(), open), std::count(s.begin(), s.end(), close)) << open;
  }
}

// The dash in "my-tool" matters: function names need "my_tool", while the command being completed
// keeps its dash.
TEST(CompletionScriptTest, NamedAfterTheRootAndNeverEvalTheLine) {
  Command root({.use = "my-tool"});
  for (int shell = 0; shell < 3; ++shell) {
    std::ostringstream out;
    if (shell == 0) GenBashCompletion(root, out);
    if (shell == 1) GenZshCompletion(root, out);
    if (shell == 2) GenFishCompletion(root, out);
    const std::string& s = out.str();
    EXPECT_EQ(s.find("@PROG@"), std::string::npos);
    EXPECT_EQ(s.find("@FUNC@"), std::string::npos);
    EXPECT_NE(s.find("my_tool"), std::string::npos) << shell;
    // A plain substring search, so even a script comment with a word like "evaluate" would fail
    // it.
    EXPECT_EQ(s.find("eval"), std::string::npos) << shell;
  }
  std::ostringstream bash;
  GenBashCompletion(root, bash);
  // The newlines on both sides require this to be a complete line of the script.
  EXPECT_NE(bash.str().find("\ncomplete -F __my_tool_complete my-tool\n"), std::string::npos);
  EXPECT_NE(bash.str().find("__completeNoDesc"), std::string::npos);
}

}  // namespace
}  // namespace tamso::cli
