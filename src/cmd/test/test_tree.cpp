// The records of the `test` subcommands whose handlers this version does not
// have yet, with their flags, so that the whole tree parses.
#include <fmt/format.h>

#include "cmd/commands.h"
#include "cmd/report/report_cmds.h"
#include "cmd/test/test_cmds.h"
#include "cmd/test/test_interactive_cmd.h"
#include "cmd/test/test_settings_cmds.h"
#include "cmd/test/test_versions_cmd.h"

namespace tamso::cmd {

std::string createTestPlatform;
std::string createTestAppID;
bool createTestNoOpen = false;
bool createTestForce = false;
bool createTestDryRun = false;
std::string createTestFromFile;
std::string createTestFromSession;
int64_t createTestCompileTimeout = 120;
bool createTestInteractive = false;
std::vector<std::string> createTestModules;
std::vector<std::string> createTestTags;

bool renameNonInteractive = false;
bool renameYes = false;
bool deleteForce = false;
bool deleteRemoteOnly = false;
bool deleteLocalOnly = false;
bool openTestInteractive = false;
bool openTestNoOpen = false;

base::Status testCreateArgs(const std::string& from_file, const std::string& from_session,
                            size_t arg_count) {
  if (!from_file.empty() && !from_session.empty()) {
    return base::Error("provide --from-file or --from-session, not both");
  }
  if (from_file.empty() && from_session.empty()) {
    if (arg_count != 1) return base::Error(fmt::format("accepts 1 arg(s), received {}", arg_count));
    return base::Ok();
  }
  if (arg_count > 1) {
    return base::Error(fmt::format("accepts between 0 and 1 arg(s), received {}", arg_count));
  }
  return base::Ok();
}

std::unique_ptr<cli::Command> newTestCreateCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "create [name]",
      .short_help = "Create a new test",
      .args =
          [](const cli::Command&, const std::vector<std::string>& args) {
            return testCreateArgs(createTestFromFile, createTestFromSession, args.size());
          },
      .run = runCreateTest,
  });
  cli::FlagSet& f = cmd->Flags();
  f.String("platform", "", "Target platform (android, ios)", &createTestPlatform);
  f.String("app", "", "App ID to associate with the test", &createTestAppID);
  f.Bool("no-open", false, "Skip opening browser to test editor", &createTestNoOpen);
  f.Bool("force", false, "Update existing test if name already exists", &createTestForce);
  f.Bool("dry-run", false, "Show what would be created without creating", &createTestDryRun);
  f.String("from-file", "", "Create test from YAML file (copies to .tamso/tests/ and pushes)",
           &createTestFromFile);
  f.String("from-session", "", "Create test from a completed device session",
           &createTestFromSession);
  f.Int("compile-timeout", 120, "Seconds to wait while compiling a session",
        &createTestCompileTimeout);
  f.Bool("interactive", false, "Create test interactively with real-time device feedback",
         &createTestInteractive);
  f.StringSlice("module", {}, "Module name or ID to insert as module_import block (can be repeated)",
                &createTestModules);
  f.StringSlice("tag", {}, "Tag to assign after creation (can be repeated)", &createTestTags);
  return cmd;
}

void addTestTreeCommands(cli::Command& test) {
  test.AddCommand(newTestCreateCmd());
  test.AddCommand(newTestConfigCmd());
  test.AddCommand(newTestLaunchVarCmd());
  test.AddCommand(newTestStoreKitCmd());

  test.AddCommand(newTestRenameCmd());

  auto del = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "delete <name|id>",
      .short_help = "Delete a test",
      .long_help = "Delete a test from Tamso and its local file.\n"
                   "\n"
                   "Use --remote-only to keep the local file, --local-only to keep the remote test.",
      .example = "  tamso test delete login-flow\n  tamso test delete login-flow --force",
      .args = cli::ExactArgs(1),
      .run = runDeleteTest,
  });
  del->Flags().Bool("force", false, "Skip confirmation prompt", &deleteForce).Short('f');
  del->Flags().Bool("remote-only", false, "Only delete from remote, keep local files",
                    &deleteRemoteOnly);
  del->Flags().Bool("local-only", false, "Only delete local files, keep remote", &deleteLocalOnly);
  test.AddCommand(std::move(del));

  auto open = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "open <name>",
      .short_help = "Open a test in the browser",
      .args = cli::ExactArgs(1),
      .run = runOpenTest,
  });
  open->Flags().Bool("interactive", false, "Edit test interactively with real-time device feedback",
                     &openTestInteractive);
  open->Flags().Bool("no-open", false,
                     "Skip opening browser (with --interactive: output URL and wait for Ctrl+C)",
                     &openTestNoOpen);
  test.AddCommand(std::move(open));

  test.AddCommand(newTestStatusCmd());
  test.AddCommand(newTestHistoryCmd());

  test.AddCommand(newTestReportCmd());
  test.AddCommand(newTestShareCmd());

  test.AddCommand(newTestVarCmd());
  test.AddCommand(newTestDuplicateCmd());
  test.AddCommand(newTestVersionsCmd());
  test.AddCommand(newTestRestoreCmd());
}

}  // namespace tamso::cmd
