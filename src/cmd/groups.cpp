// Top-level commands whose families are still to come: each has its texts so
// that help lists the whole program, and prints its own help when run.
#include "cmd/commands.h"

namespace tamso::cmd {

namespace {

std::unique_ptr<cli::Command> pending(cli::CommandSpec spec) {
  spec.run = printOwnHelp;
  return std::make_unique<cli::Command>(std::move(spec));
}

}  // namespace

base::Status printOwnHelp(cli::Command&, const std::vector<std::string>&) {
  return cli::ErrHelp();
}

base::Status notAvailableYet(cli::Command& cmd, const std::vector<std::string>&) {
  return base::Error(cmd.CommandPath() + " is not available in this version");
}

std::unique_ptr<cli::Command> newInitCmd() {
  return pending({.use = "init", .short_help = "Initialize Tamso project configuration"});
}

std::unique_ptr<cli::Command> newAppCmd() {
  return pending({.use = "app", .short_help = "Manage apps"});
}

std::unique_ptr<cli::Command> newExploreCmd() {
  return pending({.use = "explore", .short_help = "Explore an app and build its Tovra map"});
}

std::unique_ptr<cli::Command> newTovraCmd() {
  return pending({.use = "tovra", .short_help = "Inspect app Tovras"});
}

std::unique_ptr<cli::Command> newBuildCmd() {
  return pending({
      .use = "build [--profile <name>] [--platform ios|android] [--local | --remote] "
             "[--env KEY=VALUE] [--secret NAME] [--timeout <seconds>] [--version <version>] "
             "[--detach] [--no-cache] [--no-set-current] [--json]",
      .short_help = "Build and manage app builds",
  });
}

std::unique_ptr<cli::Command> newCacheCmd() {
  return pending({.use = "cache", .short_help = "Manage remote build caches"});
}

std::unique_ptr<cli::Command> newSessionCmd() {
  return pending({.use = "session", .short_help = "Work with device sessions"});
}

std::unique_ptr<cli::Command> newReportCmd() {
  return pending({
      .use = "report",
      .short_help = "Run-native commands addressed at the current device session",
  });
}

std::unique_ptr<cli::Command> newProofCmd() {
  return pending({
      .use = "proof",
      .short_help = "Report on a Tamso proof-of-changes run",
      .hidden = true,
  });
}

std::unique_ptr<cli::Command> newGithubCmd() {
  return pending({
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

std::unique_ptr<cli::Command> newGlobalCmd() {
  return pending({
      .use = "global",
      .short_help = "Manage org-wide global resources",
      .long_help = "Manage global resources shared across all tests in your organization.",
  });
}

std::unique_ptr<cli::Command> newSyncCmd() {
  return pending({
      .use = "sync",
      .short_help = "Sync tests with upstream state",
      .args = cli::NoArgs(),
      .deprecated = "use \"tamso test sync\" instead",
  });
}

std::unique_ptr<cli::Command> newModuleCmd() {
  return pending({.use = "module", .short_help = "Manage reusable test modules"});
}

std::unique_ptr<cli::Command> newScriptCmd() {
  return pending({.use = "script", .short_help = "Manage code execution scripts"});
}

std::unique_ptr<cli::Command> newFileCmd() {
  return pending({.use = "file", .short_help = "Manage organization files"});
}

std::unique_ptr<cli::Command> newMcpCmd() {
  return pending({
      .use = "mcp",
      .short_help = "MCP server commands",
      .long_help = "MCP (Model Context Protocol) server commands.\n\n"
                   "The MCP server allows AI agents to interact with Tamso through\n"
                   "the Model Context Protocol, enabling automated test execution\n"
                   "and management via AI assistants like Claude or Cursor.\n\n"
                   "Commands:\n"
                   "  serve  - Start the MCP server over stdio",
  });
}

std::unique_ptr<cli::Command> newSchemaCmd() {
  return pending({.use = "schema", .short_help = "Output CLI schema for LLM/tooling integration"});
}

std::unique_ptr<cli::Command> newDeviceCmd() {
  return pending({
      .use = "device",
      .short_help = "Cloud device sessions and actions (start, tap, type, screenshot, etc.)",
  });
}

std::unique_ptr<cli::Command> newDevCmd() {
  return pending(
      {.use = "dev", .short_help = "Start or attach a dev loop on a cloud device session"});
}

std::unique_ptr<cli::Command> newRunCmd() {
  return pending({
      .use = "run [task_id]",
      .short_help = "Inspect a test run (summary, state, logs, network, perf, trace)",
      .args = cli::MaximumNArgs(1),
  });
}

std::unique_ptr<cli::Command> newSkillCmd() {
  return pending({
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
