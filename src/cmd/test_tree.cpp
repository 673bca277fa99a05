// The records of the `test` subcommands whose handlers this version does not
// have yet, with their flags, so that the whole tree parses.
#include <fmt/format.h>

#include "cmd/commands.h"
#include "cmd/report_cmds.h"
#include "cmd/test_cmds.h"

namespace tamso::cmd {

// Storage for the flags of `test create`. The flags registered in newTestCreateCmd write to these
// addresses, and the argument check there reads two of them, so they must exist for as long as the
// command tree does.
std::string createTestPlatform;
std::string createTestAppID;
bool createTestNoOpen = false;
bool createTestForce = false;
bool createTestDryRun = false;
std::string createTestFromFile;
std::string createTestFromSession;
// Repeats the default given where --compile-timeout is registered; change both together.
int64_t createTestCompileTimeout = 120;
bool createTestInteractive = false;
std::vector<std::string> createTestModules;
std::vector<std::string> createTestTags;

// Storage for the flags of rename, delete and open, bound in addTestTreeCommands. These variables
// have external linkage, so a handler in another source file can read them.
bool renameNonInteractive = false;
bool renameYes = false;
bool deleteForce = false;
bool deleteRemoteOnly = false;
bool deleteLocalOnly = false;
bool openTestInteractive = false;
bool openTestNoOpen = false;

namespace {

// A leaf whose handler is still to come.
std::unique_ptr<cli::Command> later(std::string use, std::string short_help,
                                    cli::PositionalArgs args) {
  // The argument rule is part of the record, so a leaf keeps its own positional limits although
  // all of them share the handler notAvailableYet.
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = std::move(use),
      .short_help = std::move(short_help),
      .args = std::move(args),
      .run = notAvailableYet,
  });
}

// Builds a parent that has no run handler and no argument rule of its own; its work lies in the
// subcommands the caller adds. Aliases are further names for the same parent.
std::unique_ptr<cli::Command> group(std::string use, std::string short_help,
                                    std::vector<std::string> aliases = {}) {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = std::move(use),
      .aliases = std::move(aliases),
      .short_help = std::move(short_help),
  });
}

// The argument counts follow the usage texts: show needs the test, unset also the key, and set the
// test, key and value, hence 1, 2 and 3.
std::unique_ptr<cli::Command> newTestConfigCmd() {
  auto cmd = group("config", "View and edit a test's persisted run configuration");
  cmd->AddCommand(later("show <test>", "Show a test's run configuration", cli::ExactArgs(1)));
  cmd->AddCommand(
      later("set <test> <key> <value>", "Set one run configuration key", cli::ExactArgs(3)));
  cmd->AddCommand(
      later("unset <test> <key>", "Remove one run configuration key", cli::ExactArgs(2)));
  return cmd;
}

std::unique_ptr<cli::Command> newTestLaunchVarCmd() {
  auto cmd = group("launch-var", "Attach/detach org launch variables to a test",
                   {"launch-vars", "launch-variable"});
  cmd->AddCommand(
      later("list <test>", "List launch variables attached to a test", cli::ExactArgs(1)));
  // At least two arguments: the test and one variable. More variables may follow in the same call.
  cmd->AddCommand(later("attach <test> <key|id> [key|id...]", "Attach launch variables",
                        cli::MinimumNArgs(2)));
  cmd->AddCommand(
      later("detach <test> <key|id>", "Detach a launch variable", cli::ExactArgs(2)));
  // Here the test alone is enough, so a call may name no variables at all, unlike attach, which
  // needs at least one.
  cmd->AddCommand(later("set <test> [key|id...]", "Replace the attached launch variables",
                        cli::MinimumNArgs(1)));
  return cmd;
}

std::unique_ptr<cli::Command> newTestStoreKitCmd() {
  auto cmd = group("storekit", "Manage the iOS StoreKit config attached to a test");
  // The file is optional, so both one and two arguments are accepted.
  cmd->AddCommand(
      later("set <test> [file]", "Attach a StoreKit configuration", cli::RangeArgs(1, 2)));
  cmd->AddCommand(later("show <test>", "Show the StoreKit configuration", cli::ExactArgs(1)));
  cmd->AddCommand(
      later("disable <test>", "Disable StoreKit for the test", cli::ExactArgs(1)));
  cmd->AddCommand(
      later("clear <test>", "Remove the StoreKit configuration", cli::ExactArgs(1)));
  return cmd;
}

std::unique_ptr<cli::Command> newTestVarCmd() {
  auto cmd = group("var", "Manage test variables ({{name}} syntax)");
  cmd->AddCommand(later("list <test>", "List a test's variables", cli::ExactArgs(1)));
  cmd->AddCommand(later("get <test> <name>", "Show one variable", cli::ExactArgs(2)));
  // The name and value come as one argument, "name=value", so the count is 2 and not 3. A value
  // with spaces has to be quoted in the shell to stay one argument.
  cmd->AddCommand(later("set <test> <name=value>", "Set a variable", cli::ExactArgs(2)));
  cmd->AddCommand(
      later("rename <test> <old> <new>", "Rename a variable", cli::ExactArgs(3)));
  cmd->AddCommand(later("delete <test> <name>", "Delete a variable", cli::ExactArgs(2)));
  cmd->AddCommand(later("clear <test>", "Delete every variable", cli::ExactArgs(1)));
  return cmd;
}

}  // namespace

// Judges the positional arguments of `test create` by where the test comes from. With neither
// source flag exactly one name is needed; with one of them the name may be left out; with both the
// call fails whatever the count. It takes plain values and touches no globals.
base::Status testCreateArgs(const std::string& from_file, const std::string& from_session,
                            size_t arg_count) {
  // Checked first, so that a call with both sources gets this message and not one about the
  // argument count.
  if (!from_file.empty() && !from_session.empty()) {
    return base::Error("provide --from-file or --from-session, not both");
  }
  if (from_file.empty() && from_session.empty()) {
    if (arg_count != 1) return base::Error(fmt::format("accepts 1 arg(s), received {}", arg_count));
    return base::Ok();
  }
  // With a source given, 0 and 1 names pass, while 2 fail with "accepts between 0 and 1 arg(s),
  // received 2".
  if (arg_count > 1) {
    return base::Error(fmt::format("accepts between 0 and 1 arg(s), received {}", arg_count));
  }
  return base::Ok();
}

// Only builds the command. addTestTreeCommands does not add it, so the caller has to attach it to
// a parent.
std::unique_ptr<cli::Command> newTestSyncCmd() {
  return later("sync", "Reconcile local and remote tests", cli::NoArgs());
}

std::unique_ptr<cli::Command> newTestCreateCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "create [name]",
      .short_help = "Create a new test",
      .args =
          [](const cli::Command&, const std::vector<std::string>& args) {
            // Reads the flag variables at the time of the call, so flags have to be parsed before
            // the positional arguments are checked. Otherwise both sources would look empty and
            // `create --from-file x.yaml` would fail for want of a name.
            return testCreateArgs(createTestFromFile, createTestFromSession, args.size());
          },
      .run = notAvailableYet,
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

// Adds the subcommands to the given `test` command, which takes ownership of each. Some come from
// builders in this file, some from builders declared in the included headers, and the rest are
// made in place.
void addTestTreeCommands(cli::Command& test) {
  test.AddCommand(newTestCreateCmd());
  test.AddCommand(newTestConfigCmd());
  test.AddCommand(newTestLaunchVarCmd());
  test.AddCommand(newTestStoreKitCmd());

  // Both names are optional here, so up to two arguments pass. The help of --non-interactive says
  // that it needs both, but this argument rule does not enforce that.
  auto rename = later("rename [old-name|id] [new-name]", "Rename a test without recreating it",
                      cli::MaximumNArgs(2));
  rename->Flags().Bool("non-interactive", false, "Disable prompts; requires both positional args",
                       &renameNonInteractive);
  rename->Flags().Bool("yes", false, "Auto-accept default rename prompts", &renameYes).Short('y');
  // The flags are added before this move, because afterwards rename no longer points at the
  // command. The same order holds for del and open below.
  test.AddCommand(std::move(rename));

  // Written out in full because it has a real handler, runDeleteTest, while later() would give it
  // notAvailableYet.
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
  // This flag and --local-only are registered independently, so nothing at this point stops a user
  // from giving both; the handler sees both variables set.
  del->Flags().Bool("remote-only", false, "Only delete from remote, keep local files",
                    &deleteRemoteOnly);
  del->Flags().Bool("local-only", false, "Only delete local files, keep remote", &deleteLocalOnly);
  test.AddCommand(std::move(del));

  auto open = later("open <name>", "Open a test in the browser", cli::ExactArgs(1));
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
  test.AddCommand(later("duplicate <test>", "Duplicate an existing test", cli::ExactArgs(1)));
  test.AddCommand(later("versions <test>", "List version history for a test", cli::ExactArgs(1)));
  test.AddCommand(later("restore <test>", "Restore a test to a specific version", cli::ExactArgs(1)));
}

}  // namespace tamso::cmd
