// The `test` subcommands after run and cancel, in the order of the tree.
#include "cmd/report_print/report_cmds.h"
#include "cmd/resources/storekit_cmds.h"
#include "cmd/test/test_cmds.h"
#include "cmd/test/test_interactive_cmd.h"
#include "cmd/test/test_settings_cmds.h"
#include "cmd/test/test_versions_cmd.h"

namespace tamso::cmd {

// Hands each subcommand, built by its own factory, to the `test` command it is given. The calls
// run from top to bottom, so their sequence is the order in which the command receives its
// children. The caller has to add run and cancel first to keep them ahead.
void addTestTreeCommands(cli::Command& test) {
  test.AddCommand(newTestCreateCmd());
  test.AddCommand(newTestConfigCmd());
  test.AddCommand(newTestLaunchVarCmd());
  test.AddCommand(newTestStoreKitCmd());

  test.AddCommand(newTestRenameCmd());
  test.AddCommand(newTestDeleteCmd());
  test.AddCommand(newTestOpenCmd());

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
