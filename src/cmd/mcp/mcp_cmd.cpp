/*
 * Provides the `mcp` command group and its `serve` subcommand, which runs an MCP server over
 * standard input and output. The command tree is built first; when serve is run, its handler
 * gathers the profile and dev flags into one options value and passes it to runMCPServe. That
 * function checks the profile, creates the server, gives it the root command and then stays in Run
 * until the server ends. Errors found before that point are printed and also returned.
 */
#include "cmd/mcp/mcp_cmd.h"

#include "base/gotext.h"
#include "cli/command.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"
#include "mcp/catalogue.h"
#include "mcp/server.h"
#include "ui/output.h"

namespace tamso::cmd {

namespace {

// A raw string, so quotes and line breaks appear as written, and the text ends at the first
// closing parenthesis followed directly by a double quote. The tool and profile lists are plain
// text, not built from the catalogue, so a change to either must be repeated here by hand.
constexpr char kServeLongHelp[] = R"(Start the Tamso MCP server over stdio.

The server speaks JSON-RPC over standard input and output. It is meant to be
launched by AI hosts such as Cursor or Claude Desktop, not run by hand.

PROFILES:
  --profile dev        Eleven focused tools: setup diagnostics, the dev loop,
                       the device lifecycle, screenshots, interactions,
                       navigation, instructions and validation.
                       Recommended for Cursor.
  --profile core       The broad flat device surface plus test and build
                       management, schema and authentication. Kept for
                       compatibility.
  --profile full       Everything in core. Adds workflow, module, script, tag,
                       file, and variable management.
  (no --profile flag)  Legacy mode: all ~95 individual tools registered flat.
                       Kept for backward compatibility; not recommended for
                       new setups.

The server exposes the following tools:

Test execution:
  run_test                    Run a test by name or ID
  run_workflow                Run a workflow by name or ID
  get_test_status             Status of a running or completed test
  cancel_test                 Cancel a running test
  cancel_workflow             Cancel a running workflow

Test management:
  list_tests                  Tests of the project's .tamso/config.yaml
  list_remote_tests           Every test of the organization
  create_test                 Create a test from YAML
  update_test                 Replace a test's YAML
  delete_test                 Delete a test

Workflow management:
  list_workflows              Every workflow of the organization
  create_workflow             Create a workflow
  delete_workflow             Delete a workflow
  open_workflow_editor        URL of a workflow's browser editor
  add_tests_to_workflow       Add tests to a workflow
  remove_tests_from_workflow  Remove tests from a workflow

Build & app management:
  list_builds                 Available build versions
  upload_build                Upload a build file to an app
  create_app                  Create an app for build uploads
  delete_app                  Delete an app and its builds

Module management:
  list_modules, get_module, create_module, delete_module, insert_module_block

Script management:
  list_scripts, get_script, create_script, update_script, delete_script,
  insert_script_block

Tag management:
  list_tags, create_tag, delete_tag, get_test_tags, set_test_tags,
  add_remove_test_tags

Workflow settings:
  get_workflow_settings, set_workflow_location, clear_workflow_location,
  set_workflow_app, clear_workflow_app

Live editing:
  open_test_editor            Open a test in the browser editor
  stop_hot_reload             Stop the hot reload session
  hot_reload_status           Whether a hot reload session is active

Utilities:
  get_schema                  CLI and YAML test schema for LLMs
  auth_status                 Current authentication and user info

Authentication:
  Set TAMSO_API_KEY environment variable, or run 'tamso auth login' first.

EXAMPLE CURSOR CONFIGURATION:
  {
    "mcpServers": {
      "tamso": {
        "command": "tamso",
        "args": ["mcp", "serve", "--profile", "dev"]
      }
    }
  })";

}  // namespace

// Returns only when the server stops or fails to start, so the result of Run becomes the result of
// the command.
base::Status runMCPServe(cli::Command& cmd, const mcpServeOptions& options) {
  std::vector<mcp::ServerOption> server_options;
  // An empty profile adds no option at all, which selects the legacy mode with the flat tool list.
  // It is therefore not an unknown profile.
  if (!options.profile.empty()) {
    // Checked before the server is created, so `--profile fast` fails with a message naming the
    // valid values. That list is written out in the message and does not follow isKnownProfile by
    // itself.
    if (!mcp::isKnownProfile(options.profile)) {
      std::string message =
          "Unknown profile " + base::Quote(options.profile) + "; valid values: dev, core, full";
      ui::PrintError(message);
      return base::Error(message);
    }
    server_options.push_back(mcp::WithProfile(options.profile));
  }
  // The result holds a pointer to the server, hence the double access in (*server)->. The server
  // gets the address of the root command, not a copy, so the command tree must stay alive while it
  // runs.
  auto server = mcp::NewServer(resolvedVersion(), options.dev, std::move(server_options));
  if (!server.ok()) {
    ui::PrintError("Failed to create MCP server: " + server.error().text());
    return server.error();
  }
  (*server)->SetRootCmd(&cmd.Root());
  // A server lives long: a hint is said with its line, not when it stops.
  ui::HintsInline inline_hints;
  // inline_hints is a local whose lifetime sets the hint mode. Run is evaluated before the locals
  // are destroyed, so the mode holds for the whole life of the server; a narrower scope would end
  // it too early.
  return (*server)->Run(cmd.Context());
}

// The parent has no handler and only groups its subcommands. The caller receives ownership of the
// whole tree.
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
  // Extra positional arguments are accepted and ignored: ArbitraryArgs lets them through and the
  // handler leaves its argument vector unnamed.
  auto serve = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "serve",
      .short_help = "Start MCP server over stdio",
      .long_help = kServeLongHelp,
      .example = "  tamso mcp serve --profile dev\n  tamso --dev mcp serve --profile dev",
      .args = cli::ArbitraryArgs(),
      .run = [](cli::Command& cmd, const std::vector<std::string>&) -> base::Status {
        // Both flags are looked up by name when the command runs. Only profile is declared on
        // serve below; dev is given ahead of the subcommand, as in the example `tamso --dev mcp
        // serve`.
        return runMCPServe(cmd,
                           {.profile = stringFlag(cmd, "profile"), .dev = boolFlag(cmd, "dev")});
      },
  });
  // The default is the empty string, which runMCPServe treats as no profile, so `--profile ""`
  // acts like leaving the flag out.
  serve->Flags().String("profile", "",
                        "Tool profile: 'dev' (focused), 'core', or 'full'. Omit for legacy flat "
                        "mode.");
  // Ownership moves to the parent and serve is null afterwards, so its flags have to be declared
  // before this call.
  mcp->AddCommand(std::move(serve));
  return mcp;
}

}  // namespace tamso::cmd
