// The completion scripts of the real program loaded in real shells: bash
// (with and without bash-completion) and zsh run interactively on a
// pseudo-terminal (zsh's zpty module) and get a TAB; fish answers
// `complete -C`.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_tamso.h"

namespace tamso::harness {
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
source <(tamso completion bash)
bind -x '"\C-t": printf "BUF[%s]\n" "$READLINE_LINE"'
)SH";

constexpr char kZshSetup[] = R"SH(PS1='%% '
LISTMAX=1000
autoload -U compinit
compinit -u -d "$HOME/.zcompdump"
source <(tamso completion zsh)
__dump_buffer() { zle -M "BUF[$BUFFER]" }
zle -N __dump_buffer
bindkey '^T' __dump_buffer
)SH";

class CompletionShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Path("home"));
    fs::create_directories(dir_.Path("work/project-dir"));
    dir_.Write("driver.zsh", kDriver);
  }

  // Runs `command` with a clean environment whose PATH finds the built tamso
  // first, in the work directory; returns standard output.
  std::string Run(const std::string& command) {
    std::string program_dir = fs::path(TamsoBinary()).parent_path().string();
    std::string full = "cd '" + dir_.Path("work") + "' && env -i HOME='" + dir_.Path("home") +
                       "' PATH='" + program_dir +
                       ":/usr/local/bin:/usr/bin:/bin' TERM=xterm INPUTRC=/dev/null "
                       "TAMSO_TELEMETRY_DISABLED=1 TAMSO_NO_UPDATE_NOTIFIER=1 " +
                       command + " 2>/dev/null";
    FILE* p = popen(full.c_str(), "r");
    if (p == nullptr) return "";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
      out.append(buf, n);
    pclose(p);
    return out;
  }

  std::string Interactive(const std::string& shell, const std::string& setup_name,
                          const std::vector<std::string>& lines) {
    std::string command =
        "zsh -f '" + dir_.Path("driver.zsh") + "' '" + shell + "' '" + dir_.Path(setup_name) + "'";
    for (const auto& line : lines)
      command += " '" + line + "'";
    return Run(command);
  }

  TempDir dir_;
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
  dir_.Write("setup.bash",
             std::string("source /usr/share/bash-completion/bash_completion\n") + kBashSetup);
  EXPECT_EQ(Interactive("bash --norc --noprofile -i", "setup.bash", kLines), kWant);
}

TEST_F(CompletionShellTest, BashWithoutBashCompletion) {
  dir_.Write("setup.bash", kBashSetup);
  EXPECT_EQ(Interactive("bash --norc --noprofile -i", "setup.bash", kLines), kWant);
}

TEST_F(CompletionShellTest, Zsh) {
  dir_.Write("setup.zsh", kZshSetup);
  EXPECT_EQ(Interactive("zsh -f -i", "setup.zsh", kLines), kWant);
}

TEST_F(CompletionShellTest, Fish) {
  dir_.Write("check.fish",
             "tamso completion fish | source\n"
             "for line in 'tamso conf' 'tamso version --js' 'tamso completion '\n"
             "  echo \"== $line\"\n"
             "  complete -C \"$line\"\n"
             "end\n");
  EXPECT_EQ(Run("fish --no-config '" + dir_.Path("check.fish") + "'"),
            "== tamso conf\n"
            "config\tInspect and synchronize project configuration\n"
            "== tamso version --js\n"
            "--json\tOutput results as JSON (where supported)\n"
            "== tamso completion \n"
            "bash\nfish\npowershell\nzsh\n");
}

}  // namespace
}  // namespace tamso::harness
