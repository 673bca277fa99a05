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

namespace tamso::cli {
namespace {

namespace fs = std::filesystem;

// Drives an interactive shell on a pseudo-terminal. Arguments: the shell's
// command line, a setup file it sources, then lines to complete. Each line is
// typed with a TAB and then Ctrl-T, which the setup binds to print
// "BUF[<line being edited>]"; each such text is printed on a line of its own.
constexpr char kDriver[] = R"ZSH(
zmodload zsh/zpty || exit 2
local shell_cmd=$1 setup=$2
shift 2
zpty sh "$shell_cmd" || exit 2

wait_for() {
  local buf="" chunk i
  for (( i = 0; i < 400; i++ )); do
    while zpty -r -t sh chunk; do buf+=$chunk; done
    [[ $buf =~ $1 ]] && return 0
    sleep 0.05
  done
  print -r -- "TIMEOUT waiting for $1 in: ${(q+)buf}"
  return 1
}

zpty -w sh "source ${(q)setup}; echo SETUP\"\"DONE"
wait_for 'SETUPDONE' || exit 1
local line
for line in "$@"; do
  zpty -w -n sh "$line"$'\t\C-t'
  wait_for 'BUF\[[^]]*\]' || exit 1
  print -r -- "$MATCH"
  zpty -w -n sh $'\C-e\C-u'
done
zpty -d sh
)ZSH";

constexpr char kBashSetup[] = R"SH(PS1='$ '
source <(clidemo completion bash)
bind -x '"\C-t": printf "BUF[%s]\n" "$READLINE_LINE"'
)SH";

constexpr char kZshSetup[] = R"SH(PS1='%% '
LISTMAX=1000
autoload -U compinit
compinit -u -d "$HOME/.zcompdump"
source <(clidemo completion zsh)
__dump_buffer() { zle -M "BUF[$BUFFER]" }
zle -N __dump_buffer
bindkey '^T' __dump_buffer
)SH";

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "cli-shell-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "work" / "project-dir");
    Write("driver.zsh", kDriver);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
  }

  // Runs `command` with a clean environment whose PATH finds clidemo first,
  // in the work directory; returns standard output (standard error is dropped).
  std::string Run(const std::string& command, int* exit_code = nullptr) {
    std::string program_dir = fs::path(CLIDEMO_PATH).parent_path().string();
    std::string full = "cd '" + (dir_ / "work").string() + "' && env -i HOME='" +
                       (dir_ / "home").string() + "' PATH='" + program_dir +
                       ":/usr/local/bin:/usr/bin:/bin' TERM=xterm INPUTRC=/dev/null " + command +
                       " 2>/dev/null";
    FILE* p = popen(full.c_str(), "r");
    if (p == nullptr) return "";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
      out.append(buf, n);
    int status = pclose(p);
    if (exit_code != nullptr) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
  }

  // The lines completed by an interactive shell, one "BUF[...]" each.
  std::string Interactive(const std::string& shell, const std::string& setup_name,
                          const std::vector<std::string>& lines) {
    std::string command = "zsh -f '" + (dir_ / "driver.zsh").string() + "' '" + shell + "' '" +
                          (dir_ / setup_name).string() + "'";
    for (const auto& line : lines)
      command += " '" + line + "'";
    return Run(command);
  }

  fs::path dir_;
};

const std::vector<std::string> kLines = {
    "clidemo te",             // a subcommand
    "clidemo test run --re",  // a flag of a subcommand
    "clidemo -q test l",      // a subcommand after a persistent flag
    "clidemo completion z",   // a valid argument
    "clidemo -C proj",        // a flag value: file names
    "clidemo help te",        // the help command's topics
};
constexpr char kWant[] =
    "BUF[clidemo test ]\n"
    "BUF[clidemo test run --retries ]\n"
    "BUF[clidemo -q test list ]\n"
    "BUF[clidemo completion zsh ]\n"
    "BUF[clidemo -C project-dir/]\n"
    "BUF[clidemo help test ]\n";

TEST_F(ShellTest, BashWithBashCompletion) {
  Write("setup.bash",
        std::string("source /usr/share/bash-completion/bash_completion\n") + kBashSetup +
            "declare -F _init_completion >/dev/null || echo 'bash-completion not loaded'\n");
  EXPECT_EQ(Run("bash --norc --noprofile -c 'source <(clidemo completion bash); complete -p "
                "clidemo'"),
            "complete -F __clidemo_complete clidemo\n");
  std::vector<std::string> lines = kLines;
  lines.push_back("clidemo --chdir=proj");  // "=" is not a word of its own
  EXPECT_EQ(Interactive("bash --norc --noprofile -i", "setup.bash", lines),
            std::string(kWant) + "BUF[clidemo --chdir=project-dir/]\n");
}

TEST_F(ShellTest, BashWithoutBashCompletion) {
  Write("setup.bash", kBashSetup);
  EXPECT_EQ(Interactive("bash --norc --noprofile -i", "setup.bash", kLines), kWant);
}

TEST_F(ShellTest, ZshWithCompinit) {
  Write("setup.zsh", kZshSetup);
  EXPECT_EQ(Run("zsh -f -c 'autoload -U compinit; compinit -u -d $HOME/.zcompdump; source "
                "<(clidemo completion "
                "zsh); print -r -- $_comps[clidemo]'"),
            "_clidemo\n");
  std::vector<std::string> lines = kLines;
  lines.push_back("clidemo test run x --platform=proj");
  EXPECT_EQ(Interactive("zsh -f -i", "setup.zsh", lines),
            std::string(kWant) + "BUF[clidemo test run x --platform=project-dir/]\n");
}

TEST_F(ShellTest, ZshFromFpath) {
  // Installed as a function file named _clidemo in a directory of fpath.
  fs::create_directories(dir_ / "functions");
  std::ostringstream script;
  auto tree = testing::MakeSampleTree();
  GenZshCompletion(*tree->root, script);
  Write("functions/_clidemo", script.str());
  Write("setup.zsh",
        "fpath=('" + (dir_ / "functions").string() +
            "' $fpath)\nPS1='%% '\nautoload -U compinit\ncompinit -u -d \"$HOME/.zcompdump\"\n"
            "__dump_buffer() { zle -M \"BUF[$BUFFER]\" }\nzle -N __dump_buffer\n"
            "bindkey '^T' __dump_buffer\n");
  EXPECT_EQ(Interactive("zsh -f -i", "setup.zsh", {"clidemo te", "clidemo test run --re"}),
            "BUF[clidemo test ]\nBUF[clidemo test run --retries ]\n");
}

TEST_F(ShellTest, Fish) {
  std::string script =
      "clidemo completion fish | source\n"
      "for line in 'clidemo te' 'clidemo test run --re' 'clidemo completion ' 'clidemo -C proj' "
      "'clidemo test run x --platform=proj' 'clidemo test run x --wait '\n"
      "  echo \"== $line\"\n"
      "  complete -C \"$line\"\n"
      "end\n";
  Write("check.fish", script);
  EXPECT_EQ(Run("fish --no-config '" + (dir_ / "check.fish").string() + "'"),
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

TEST(CompletionScriptTest, PowerShellText) {
  auto tree = testing::MakeSampleTree();
  std::ostringstream with, without;
  GenPowerShellCompletion(*tree->root, with);
  GenPowerShellCompletion(*tree->root, without, false);
  const std::string& s = with.str();
  EXPECT_EQ(s.rfind("# powershell completion for clidemo\n", 0), 0u);
  EXPECT_NE(s.find("Register-ArgumentCompleter -Native -CommandName 'clidemo' -ScriptBlock {"),
            std::string::npos);
  EXPECT_NE(s.find("param($WordToComplete, $CommandAst, $CursorPosition)"), std::string::npos);
  EXPECT_NE(s.find("& $Program __complete @Words 2>$null"), std::string::npos);
  EXPECT_NE(s.find("'^:(\\d+)$'"), std::string::npos);
  EXPECT_NE(s.find("[System.Management.Automation.CompletionResult]::new("), std::string::npos);
  EXPECT_NE(without.str().find("& $Program __completeNoDesc @Words 2>$null"), std::string::npos);
  EXPECT_EQ(s.find("Invoke-Expression $"), std::string::npos);
  // Balanced braces and parentheses: a script PowerShell can parse.
  for (const auto& [open, close] :
       {std::pair{'{', '}'}, std::pair{'(', ')'}, std::pair{'[', ']'}}) {
    EXPECT_EQ(std::count(s.begin(), s.end(), open), std::count(s.begin(), s.end(), close)) << open;
  }
}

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
    EXPECT_EQ(s.find("eval"), std::string::npos) << shell;
  }
  std::ostringstream bash;
  GenBashCompletion(root, bash);
  EXPECT_NE(bash.str().find("\ncomplete -F __my_tool_complete my-tool\n"), std::string::npos);
  EXPECT_NE(bash.str().find("__completeNoDesc"), std::string::npos);
}

}  // namespace
}  // namespace tamso::cli
