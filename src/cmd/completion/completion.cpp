// The `completion` command: shell completion scripts for the whole tree.
#include "cli/completion.h"

#include "cmd/kit/commands.h"

namespace tamso::cmd {

// Builds the command that writes a completion script for one of four shells to the command's
// output. The argument rules run before the handler and admit exactly one of the listed names, so
// the handler does no checking of its own.
std::unique_ptr<cli::Command> newCompletionCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "completion [bash|zsh|fish|powershell]",
      .short_help = "Generate shell completion scripts",
      .long_help = "Generate shell completion scripts for bash, zsh, fish, or powershell.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  # bash (add to ~/.bashrc)\n"
                   "  source <(tamso completion bash)\n"
                   "\n"
                   "  # zsh (add to ~/.zshrc)\n"
                   "  source <(tamso completion zsh)\n"
                   "\n"
                   "  # fish\n"
                   "  tamso completion fish | source\n"
                   "\n"
                   "  # PowerShell\n"
                   "  tamso completion powershell | Out-String | Invoke-Expression",
      .valid_args = {"bash", "zsh", "fish", "powershell"},
      .args = cli::MatchAll({cli::ExactArgs(1), cli::OnlyValidArgs()}),
      .run = [](cli::Command& cmd, const std::vector<std::string>& args) -> base::Status {
        // Generation starts from the root, so the script covers the whole command tree and not
        // just this subcommand.
        const cli::Command& root = cmd.Root();
        const std::string& shell = args[0];
        // The name equals one of the four, so one branch runs and no fallback is needed. A new
        // shell needs an entry in valid_args and a branch here; with only the first, the command
        // would succeed and print nothing.
        if (shell == "bash") cli::GenBashCompletion(root, cmd.Out());
        if (shell == "zsh") cli::GenZshCompletion(root, cmd.Out());
        if (shell == "fish") cli::GenFishCompletion(root, cmd.Out());
        if (shell == "powershell") cli::GenPowerShellCompletion(root, cmd.Out());
        cmd.Out().flush();
        return base::Ok();
      },
      .disable_flags_in_use_line = true,
  });
}

}  // namespace tamso::cmd
