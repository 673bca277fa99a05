/*
 * Runs completion scripts in real shells and reports what a TAB made of the typed text. The setup
 * functions build the text of a start-up file; the caller writes it into the shell's directory and
 * passes its name to Interactive, which starts the zsh driver through Run. The driver sources that
 * file, waits for SETUPDONE, then types the lines one after another, clearing the edit line after
 * each. It asks for the marker as SETUP""DONE, so that the terminal's echo of the command is not
 * taken for its output.
 */
#include "support/completion_shell.h"

#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>

namespace tamso::harness {
namespace {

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

// Ctrl-T prints "BUF[<line being edited>]".
constexpr char kBashBinding[] = "bind -x '\"\\C-t\": printf \"BUF[%s]\\n\" \"$READLINE_LINE\"'\n";
// zsh shows the text as a message below the edit line, through a widget, where bash prints it.
constexpr char kZshBinding[] =
    "__dump_buffer() { zle -M \"BUF[$BUFFER]\" }\n"
    "zle -N __dump_buffer\n"
    "bindkey '^T' __dump_buffer\n";

}  // namespace

std::string BashCompletionSetup(const std::string& program) {
  return "PS1='$ '\n"
         "source <(" +
         program + " completion bash)\n" + kBashBinding;
}

std::string ZshCompletionSetup(const std::string& program) {
  // %% shows as one percent sign in a zsh prompt. LISTMAX keeps zsh from asking before it lists
  // many matches, and -u keeps compinit from asking about insecure directories; either question
  // would stall the driver.
  return "PS1='%% '\n"
         "LISTMAX=1000\n"
         "autoload -U compinit\n"
         "compinit -u -d \"$HOME/.zcompdump\"\n"
         "source <(" +
         program + " completion zsh)\n" + kZshBinding;
}

std::string BashInstalledCompletionSetup() {
  return std::string(
             "PS1='$ '\n"
             "source /usr/share/bash-completion/bash_completion\n") +
         kBashBinding;
}

std::string ZshInstalledCompletionSetup(const std::string& fpath_dir) {
  // fpath is set before compinit, which searches it for completion scripts.
  return "PS1='%% '\n"
         "LISTMAX=1000\n"
         "fpath=('" +
         fpath_dir +
         "' $fpath)\n"
         "autoload -U compinit\n"
         "compinit -u -d \"$HOME/.zcompdump\"\n" +
         kZshBinding;
}

CompletionShell::CompletionShell(const std::string& program_path,
                                 std::vector<std::string> extra_env)
    : dir_("completion-shell-"),
      program_dir_(std::filesystem::path(program_path).parent_path().string()),
      extra_env_(std::move(extra_env)) {
  std::filesystem::create_directories(dir_.Path("home"));
  std::filesystem::create_directories(dir_.Path("work/project-dir"));
  dir_.Write("driver.zsh", kDriver);
}

std::string CompletionShell::Run(const std::string& command, int* exit_code) const {
  // The pieces are joined as shell text, so an extra_env value with spaces must come already
  // quoted.
  std::string full = "cd '" + dir_.Path("work") + "' && env -i HOME='" + dir_.Path("home") +
                     "' PATH='" + program_dir_ +
                     ":/usr/local/bin:/usr/bin:/bin' TERM=xterm INPUTRC=/dev/null ";
  for (const auto& e : extra_env_)
    full += e + " ";
  full += command + " 2>/dev/null";
  FILE* p = popen(full.c_str(), "r");
  if (p == nullptr) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  int status = pclose(p);
  // -1 stands for a shell that did not exit normally; when popen fails, exit_code stays as it was.
  if (exit_code != nullptr) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string CompletionShell::Interactive(const std::string& shell, const std::string& setup_name,
                                         const std::vector<std::string>& lines) const {
  // Each argument is wrapped in single quotes, so none may contain one.
  std::string command =
      "zsh -f '" + dir_.Path("driver.zsh") + "' '" + shell + "' '" + dir_.Path(setup_name) + "'";
  for (const auto& line : lines)
    command += " '" + line + "'";
  return Run(command);
}

}  // namespace tamso::harness
