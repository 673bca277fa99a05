// `test delete`.
#include <fmt/format.h>

#include <filesystem>
#include <iostream>

#include "api/errors.h"
#include "api/families.h"
#include "api/outcome.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/io/helpers.h"
#include "cmd/io/json_output.h"
#include "cmd/io/options_handler.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/test/test_cmds.h"
#include "cmd/test_files/test_files_lock.h"
#include "config/local_tests.h"
#include "ui/ui.h"
#include "util/filename.h"

namespace tamso::cmd {

namespace {

// Bounds the remote delete request, which runs detached from the command's own cancellation and so
// needs a limit of its own.
constexpr auto kRemoteDeleteTimeout = std::chrono::seconds(30);

// With no flag set the command asks first and then removes both halves. remote_only skips the
// project, its lock and the local file; local_only skips the lookup and the remote request and
// takes the reference itself as the test's name.
struct deleteTestOptions {
  bool force = false;
  bool remote_only = false;
  bool local_only = false;
};

// What a deletion removes: the remote test (unless --local-only) and its
// local file (unless --remote-only), when it is there; the project's test
// files are held until the file is removed.
struct deletionTarget {
  resolvedName test;
  std::string path;
  bool present = false;
  platform::fs::FileLock lock;
};

// Gathers what the later steps need without deleting anything. The order matters: the lock is
// taken before the name is resolved and the file looked up, so `present` is read while the
// project's test files are held.
base::Result<deletionTarget> resolveDeletion(const cli::Command& cmd,
                                             const api::TestsService& client,
                                             const std::string& reference,
                                             const deleteTestOptions& opts) {
  const std::string wd = TAMSO_TRY(workingDirectory());
  // Stays empty under --remote-only, so that form needs no project configuration. Later uses of it
  // must stay behind the same flag or a check.
  std::optional<config::ProjectContext> project;
  if (!opts.remote_only) {
    auto resolved = config::ResolveProjectContext(wd, "");
    if (!resolved.ok()) return actionableLocalConfigError(cmd, resolved.error());
    project = std::move(*resolved);
  }

  deletionTarget target{.test = {"", reference}};
  if (project) target.lock = TAMSO_TRY(lockProjectTestFiles(cmd, project->TestsDir));
  if (!opts.local_only) target.test = TAMSO_TRY(resolveTestNameOrID(cmd, client, reference));

  if (!opts.remote_only) {
    // The path comes from the resolved name, not from the reference: a user who passes an id still
    // gets the file that carries the test's name.
    auto safe = util::SafeTestPath(project->TestsDir, target.test.name);
    if (!safe.ok()) return base::Error::Wrap("invalid test name", safe.error());
    target.path = *safe;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as present and can be
    // removed. ec has to be read after the call: a failure such as a directory that may not be
    // searched yields a type other than not_found, and `!ec` then keeps present false.
    target.present = std::filesystem::symlink_status(target.path, ec).type() !=
                         std::filesystem::file_type::not_found &&
                     !ec;
  }
  return target;
}

// Whether the user agreed (--force agrees); without an answer nothing may be
// deleted, and silence is no success.
base::Result<bool> confirmDeletion(const deletionTarget& target, const deleteTestOptions& opts) {
  if (opts.force) return true;
  const std::string& name = target.test.name;
  ui::Println();
  ui::PrintInfo("Delete test \"{}\"?", name);
  // The lines shown here use the same conditions as the two deletion steps in runDeleteTest;
  // change them together, or the prompt will announce something else than what happens.
  if (!opts.local_only && !target.test.id.empty()) {
    ui::PrintDim("  - Remote: will be deleted from Tamso");
  }
  if (!opts.remote_only && target.present) ui::PrintDim("  - Local:  {}", target.path);
  ui::Println();
  return ui::PromptConfirm(fmt::format("Delete test {}?", base::Quote(name)), false,
                           kDeleteWithoutAsking);
}

// What was removed, and why something was not.
struct deletionOutcome {
  // Set by either half, so a test that is missing on the service but had a local file still counts
  // as deleted.
  bool removed = false;
  // A later reason replaces an earlier one: after a 404 and then a failed file removal, only the
  // file's reason is left.
  std::string not_removed;
  bool remote_removed = false;
  // Why the local file is still there, naming it; empty when it is gone.
  std::string local_failure;
};

// An error returned here ends runDeleteTest before the local file is touched. A plain 404 is no
// such error: it is noted in the outcome and Ok is returned, so the local half still runs.
base::Status deleteRemoteTest(const base::Context& parent, const api::TestsService& client,
                              const std::string& id, bool json, deletionOutcome& outcome) {
  // Interrupting the command must not abandon a delete already sent, whose result would then be
  // unknown; the timeout keeps the wait finite.
  auto [ctx, cancel] = base::WithTimeout(base::WithoutCancel(parent), kRemoteDeleteTimeout);
  auto deleted = client.DeleteTest(ctx, id);
  cancel();
  if (deleted.ok()) {
    outcome.removed = outcome.remote_removed = true;
    if (!json) ui::PrintSuccess("Deleted from Tamso");
  } else if (const api::APIError* e = api::AsAPIError(deleted.error()); e && e->StatusCode == 404) {
    if (api::OutcomeUnknown(deleted.error())) {
      // An earlier attempt whose answer was lost removed it.
      outcome.removed = outcome.remote_removed = true;
      if (!json) ui::PrintSuccess("Deleted from Tamso");
      return base::Ok();
    }
    outcome.not_removed = "not found on remote";
    if (!json) ui::PrintWarning("Test not found on remote (may already be deleted)");
  } else if (e && e->StatusCode == 403) {
    ui::PrintError("Permission denied");
    return base::Error("not authorized to delete this test");
  } else {
    return base::Error::Wrap("failed to delete test", deleted.error());
  }
  return base::Ok();
}

void deleteLocalFile(const std::string& path, bool json, deletionOutcome& outcome) {
  std::error_code ec;
  // std::filesystem::remove returns false with ec clear when the path no longer exists, so the
  // result and ec are both checked, and "not removed" serves as the reason when the system gives
  // none.
  if (!std::filesystem::remove(path, ec) || ec) {
    const std::string why = ec ? ec.message() : "not removed";
    outcome.not_removed = "failed to remove local file: " + why;
    outcome.local_failure = fmt::format("{} could not be removed ({})", path, why);
  } else {
    outcome.removed = true;
    if (!json) ui::PrintSuccess("Removed {}", path);
  }
}

struct testDeleteOutput {
  bool local_only = false;
  bool remote_only = false;
  bool success = true;
  std::string test_id;
  std::string test_name;
};
TAMSO_JSON_RECORD(testDeleteOutput) {
  field("local_only", &Self::local_only);
  field("remote_only", &Self::remote_only);
  field("success", &Self::success);
  field("test_id", &Self::test_id);
  field("test_name", &Self::test_name);
}

base::Status printDeletion(const resolvedName& test, const deleteTestOptions& opts, bool json) {
  if (json) {
    // The record is filled by position, so the order of the members in testDeleteOutput matters:
    // swapping the two flags or the two strings would still compile. Success is fixed to true
    // because failures return before this call.
    auto text = base::json::Encode(
        testDeleteOutput{opts.local_only, opts.remote_only, true, test.id, test.name},
        base::json::kIndented);
    if (!text.ok()) return base::Error::Wrap("failed to marshal JSON output", text.error());
    (void)writeJSONText(*text);
    return base::Ok();
  }
  ui::Println();
  ui::PrintSuccess("Test \"{}\" deleted successfully.", test.name);
  ui::PrintNextSteps(
      {{"List tests:", "tamso test list"}, {"Create a test:", "tamso test create <name>"}});
  return base::Ok();
}

base::Status runDeleteTest(cli::Command& cmd, const std::vector<std::string>& args,
                           const deleteTestOptions& opts) {
  const std::string& reference = args.at(0);
  const RootFlags root = rootFlags(cmd);
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::TestsService& client = families->tests;
  const deletionTarget target = TAMSO_TRY(resolveDeletion(cmd, client, reference, opts));
  const std::string& name = target.test.name;

  // Nothing to remove is no deletion.
  if (opts.local_only && !target.present) {
    return base::Error(
        fmt::format("local test file for {} not found: {}", base::Quote(name), target.path));
  }
  // A "no" ends the command with Ok and nothing deleted, while a prompt that fails leaves through
  // TAMSO_TRY as an error.
  if (!TAMSO_TRY(confirmDeletion(target, opts))) {
    ui::PrintInfo("Cancelled");
    return base::Ok();
  }

  deletionOutcome outcome;
  // The remote half goes first: if it is refused, the local file is still there.
  if (!opts.local_only && !target.test.id.empty()) {
    TAMSO_TRY(deleteRemoteTest(cmd.Context(), client, target.test.id, root.json, outcome));
  }
  if (!opts.remote_only && target.present) deleteLocalFile(target.path, root.json, outcome);
  // Checked before `removed`, which the remote half has already set. With path /w/t and reason
  // "Permission denied" the text ends "but its local file /w/t could not be removed (Permission
  // denied)".
  if (outcome.remote_removed && !outcome.local_failure.empty()) {
    // The service acted: the failure is the local side's alone.
    return base::Error(fmt::format("test {} was deleted from the service, but its local file {}",
                                   base::Quote(name), outcome.local_failure));
  }
  // Example: a 404 with no local file gives "not deleted: not found on remote". The fallback text
  // covers a run in which neither half was attempted.
  if (!outcome.removed) {
    if (outcome.not_removed.empty()) outcome.not_removed = "nothing found to delete";
    return base::Error(
        fmt::format("test {} not deleted: {}", base::Quote(name), outcome.not_removed));
  }
  return printDeletion(target.test, opts, root.json);
}

}  // namespace

std::unique_ptr<cli::Command> newTestDeleteCmd() {
  // The flags below write through raw pointers into this object when the command line is parsed,
  // after this function has returned, so it is shared with the run handler and not a local.
  auto opts = std::make_shared<deleteTestOptions>();
  auto del = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "delete <name|id>",
      .short_help = "Delete a test",
      .long_help =
          "Delete a test from Tamso and its local file.\n"
          "\n"
          "Use --remote-only to keep the local file, --local-only to keep the remote test.",
      .example = "  tamso test delete login-flow\n  tamso test delete login-flow --force",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runDeleteTest),
  });
  del->Flags().Bool("force", false, "Skip confirmation prompt", &opts->force).Short('f');
  del->Flags().Bool("remote-only", false, "Only delete from remote, keep local files",
                    &opts->remote_only);
  del->Flags().Bool("local-only", false, "Only delete local files, keep remote", &opts->local_only);
  return del;
}

}  // namespace tamso::cmd
