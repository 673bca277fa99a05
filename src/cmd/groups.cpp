// Top-level commands whose families are still to come: each has its texts so
// that help lists the whole program. A command fails as not available; a
// group run without a word prints its help, and fails on any word.
#include "base/gotext.h"
#include "cmd/commands.h"
#include "cmd/device_cmd.h"

namespace tamso::cmd {

namespace {

std::unique_ptr<cli::Command> pending(cli::CommandSpec spec) {
  spec.run = notAvailableYet;
  return std::make_unique<cli::Command>(std::move(spec));
}

// None of the group's subcommands is here yet, so every word is unknown.
std::unique_ptr<cli::Command> pendingGroup(cli::CommandSpec spec) {
  spec.run = printOwnHelp;
  return std::make_unique<cli::Command>(std::move(spec));
}

}  // namespace

base::Status printOwnHelp(cli::Command& cmd, const std::vector<std::string>& args) {
  if (args.empty()) return cli::ErrHelp();
  return base::Error("unknown command " + base::Quote(args[0]) + " for " +
                     base::Quote(cmd.CommandPath()) + cmd.FindSuggestions(args[0]));
}

base::Status notAvailableYet(cli::Command& cmd, const std::vector<std::string>&) {
  return base::Error(cmd.CommandPath() + " is not available in this version");
}

std::unique_ptr<cli::Command> newInitCmd() {
  return pending({.use = "init", .short_help = "Initialize Tamso project configuration"});
}

std::unique_ptr<cli::Command> newExploreCmd() {
  return pendingGroup({.use = "explore", .short_help = "Explore an app and build its Tovra map"});
}

std::unique_ptr<cli::Command> newTovraCmd() {
  return pendingGroup({.use = "tovra", .short_help = "Inspect app Tovras"});
}

std::unique_ptr<cli::Command> newBuildCmd() { return newProjectBuildCmd(); }

std::unique_ptr<cli::Command> newCacheCmd() { return newBuildCacheCmd(); }

std::unique_ptr<cli::Command> newReportCmd() {
  return pendingGroup({
      .use = "report",
      .short_help = "Run-native commands addressed at the current device session",
  });
}

std::unique_ptr<cli::Command> newGithubCmd() {
  return pendingGroup({
      .use = "github",
      .short_help = "Connect GitHub and configure pull request automation",
      .long_help = "Connect the Tamso GitHub App and configure pull request automation for\n"
                   "the nearest project declared by .tamso/config.yaml.\n"
                   "\n"
                   "Typical first run:\n"
                   "  tamso github setup\n"
                   "\n"
                   "The complete project configuration is published immediately in manual mode.\n"
                   "After the designated config file is committed to the default branch, Git owns\n"
                   "the server configuration and local changes must be validated and committed.",
  });
}

std::unique_ptr<cli::Command> newMcpCmd() {
  auto mcp = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "mcp",
      .short_help = "MCP server commands",
      .long_help = "MCP (Model Context Protocol) server commands.\n\n"
                   "The MCP server allows AI agents to interact with Tamso through\n"
                   "the Model Context Protocol, enabling automated test execution\n"
                   "and management via AI assistants like Claude or Cursor.\n\n"
                   "Commands:\n"
                   "  serve  - Start the MCP server over stdio",
  });
  auto serve = pending({
      .use = "serve",
      .short_help = "Start MCP server over stdio",
      .args = cli::ArbitraryArgs(),
  });
  serve->Flags().String("profile", "",
                        "Tool profile: 'dev' (focused), 'core', or 'full'. Omit for legacy flat "
                        "mode.");
  mcp->AddCommand(std::move(serve));
  return mcp;
}

std::unique_ptr<cli::Command> newSchemaCmd() {
  return pending({.use = "schema", .short_help = "Output CLI schema for LLM/tooling integration"});
}

std::unique_ptr<cli::Command> newDeviceCmd() { return newDeviceTree(); }

std::unique_ptr<cli::Command> newSkillCmd() {
  return pendingGroup({
      .use = "skill",
      .short_help = "Manage Tamso agent skills",
      .long_help =
          "Manage Tamso agent skills for AI coding tools.\n"
          "Tamso ships embedded skills:\n"
          "- tamso-cli-dev-loop: agents run or attach to tamso dev, observe the app, and act "
          "through device commands\n"
          "- tamso-cli-tovra: agents inspect Tovra screenshots, transition clips or frames, and "
          "originating reports\n"
          "- tamso-cli-tovra-review: agents manage grounded Tovra feedback after an explicit user "
          "request\n"
          "- tamso-cli-create: agents create or refine stable Tamso tests from YAML, source, or "
          "successful flows\n"
          "- tamso-cli-auth-bypass: agents set up test-only auth bypass across mobile app stacks\n"
          "- auth-bypass references: platform recipes loaded only after stack detection\n"
          "- tamso-cli-optimize-tests for merging granular button-press steps in an existing test "
          "into intent-driven instructions when installed by name.\n"
          "Additional optional and compatibility skills remain available by exact name.\n"
          "EXAMPLES:\n"
          "  tamso skill list\n"
          "  tamso skill install\n"
          "  tamso skill install --name tamso-cli-dev-loop --cursor\n"
          "  tamso skill install --name tamso-cli-create --codex\n"
          "  tamso skill install --name tamso-cli-auth-bypass --claude\n"
          "  tamso skill show --name tamso-cli-dev-loop\n"
          "  tamso skill show --name tamso-cli-tovra\n"
          "  tamso skill install --name tamso-cli-tovra-review\n"
          "  tamso skill update\n"
          "  tamso skill export --name tamso-cli-create -o SKILL.md",
  });
}

}  // namespace tamso::cmd
