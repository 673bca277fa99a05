// The test list of a workflow (`add-tests`, `remove-tests`) and the failure
// policies of its tests (`quarantine add`, `remove`, `list`).
#include <fmt/format.h>

#include <set>

#include "api/families.h"
#include "api/tests_service.h"
#include "api/workflows.h"
#include "api/workflows_service.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/workflow/workflow_cmd.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Edits which tests belong to a workflow and whether their failures count. Adding and removing
// read the current list, resolve the given references to ids, build the complete new list and
// store it in one call. Quarantine commands fetch the tests with their policies and update
// matching entries one at a time; add and remove share one routine that is told its direction by a
// policyChange. Lists of ids drive the changes, while messages repeat the references as the user
// typed them.
constexpr std::string_view kQuarantined = "ignore_failure";
// Written when a quarantine is lifted. Reading tests only for the quarantined value, so an entry
// with another policy, or an empty one, counts as active.
constexpr std::string_view kFailWorkflow = "fail_workflow";

base::Result<workflowTarget> workflowTestsSetupClient(cli::Command& cmd, std::string_view ref) {
  return workflowStartOrNotFound(cmd, ref);
}

// Owns the fetched entries. findWorkflowTestByName returns pointers into tests, so the vector must
// not be moved or resized while such a pointer is in use.
struct quarantineSetup {
  std::vector<api::WorkflowTestWithPolicy> tests;
  workflowTarget target;
};

base::Result<quarantineSetup> quarantineSetupClient(cli::Command& cmd, std::string_view ref) {
  workflowTarget target = TAMSO_TRY(workflowStartOrNotFound(cmd, ref));
  ui::StartSpinner("Fetching workflow tests...");
  auto tests = target.families->workflows.GetWorkflowTestsWithPolicy(cmd.Context(), target.id);
  // Ends the spinner on both outcomes, ahead of the error line.
  ui::StopSpinner();
  if (!tests.ok()) {
    ui::PrintError("Failed to fetch workflow tests: {}", tests.error().text());
    return tests.error();
  }
  return quarantineSetup{std::move(*tests), std::move(target)};
}

// The workflow's entry of the test the reference resolves to; none also when
// the reference does not resolve.
const api::WorkflowTestWithPolicy* findWorkflowTestByName(
    std::string_view ref, const std::vector<api::WorkflowTestWithPolicy>& tests,
    const api::TestsService& tests_family, cli::Command& cmd) {
  // The reference is resolved against the tests service first and then matched by id, so a name
  // and a UUID of the same test find the same entry.
  auto resolved = resolveTestID(cmd, ref, tests_family);
  if (!resolved.ok()) return nullptr;
  for (const api::WorkflowTestWithPolicy& t : tests) {
    if (t.test_id == resolved->id) return &t;
  }
  return nullptr;
}

// The test ids of the references, in order; the first failure ends it.
base::Result<std::vector<std::string>> resolveTestRefs(cli::Command& cmd,
                                                       const api::TestsService& tests,
                                                       const std::vector<std::string>& refs) {
  // Grows in step with refs: on success ids[i] belongs to refs[i], duplicates included. Both
  // callers index the two lists together, so a reference must not be dropped or merged here.
  std::vector<std::string> ids;
  ui::StartSpinner("Resolving tests...");
  for (const std::string& ref : refs) {
    auto resolved = resolveTestID(cmd, ref, tests);
    if (!resolved.ok()) {
      // The early return passes by the stop after the loop, so the spinner is ended here as well.
      ui::StopSpinner();
      ui::PrintError("Failed to resolve test '{}': {}", ref, resolved.error().text());
      return resolved.error();
    }
    ids.push_back(resolved->id);
  }
  ui::StopSpinner();
  return ids;
}

// tests is the complete list the workflow is to have, not a difference: both callers start from
// the list they fetched and pass the whole result.
base::Status storeTests(cli::Command& cmd, const workflowTarget& target,
                        const std::vector<std::string>& tests) {
  ui::StartSpinner("Updating workflow...");
  auto stored = target.families->workflows.UpdateWorkflowTests(cmd.Context(), target.id, tests);
  ui::StopSpinner();
  if (!stored.ok()) {
    ui::PrintError("Failed to update workflow: {}", stored.error().text());
    return stored.error();
  }
  return base::Ok();
}

base::Status runWorkflowAddTests(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& workflow_ref = args.at(0);
  const std::vector<std::string> refs(args.begin() + 1, args.end());
  workflowTarget target = TAMSO_TRY(workflowTestsSetupClient(cmd, workflow_ref));
  api::Workflow workflow = TAMSO_TRY(fetchWorkflow(cmd, target));
  // All references are resolved before anything is stored, so one that cannot be resolved leaves
  // the workflow as it was.
  std::vector<std::string> ids = TAMSO_TRY(resolveTestRefs(cmd, target.families->tests, refs));

  // The set answers "already there?", while the vector keeps the workflow's order, with new tests
  // appended at the end.
  std::set<std::string> present(workflow.tests.begin(), workflow.tests.end());
  std::vector<std::string> tests = workflow.tests;
  std::vector<std::string> added, skipped;
  for (size_t i = 0; i < refs.size(); ++i) {
    if (present.count(ids[i])) {
      skipped.push_back(refs[i]);
      continue;
    }
    // Recorded at once, so a test named twice in one call is added once. With the workflow [A, B]
    // and references b, c, c (ids B, C, C), tests becomes [A, B, C], added is [c] and skipped is
    // [b, c].
    present.insert(ids[i]);
    tests.push_back(ids[i]);
    added.push_back(refs[i]);
  }

  // With nothing new the stored list would be the fetched one, so no update is sent and the
  // command succeeds.
  if (added.empty()) {
    ui::PrintInfo("All specified tests are already in workflow '{}' (skipped: {})", workflow_ref,
                  base::text::Join(skipped, ", "));
    return base::Ok();
  }
  // Success is reported after the store has gone through; a failure leaves here, its message
  // already printed by storeTests.
  TAMSO_TRY(storeTests(cmd, target, tests));
  ui::PrintSuccess("Added {} test(s) to workflow '{}': {}", added.size(), workflow_ref,
                   base::text::Join(added, ", "));
  if (!skipped.empty())
    ui::PrintInfo("Skipped (already present): {}", base::text::Join(skipped, ", "));
  return base::Ok();
}

base::Status runWorkflowRemoveTests(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& workflow_ref = args.at(0);
  const std::vector<std::string> refs(args.begin() + 1, args.end());
  workflowTarget target = TAMSO_TRY(workflowTestsSetupClient(cmd, workflow_ref));
  api::Workflow workflow = TAMSO_TRY(fetchWorkflow(cmd, target));
  // As with adding, a single reference that does not resolve stops the command before the list
  // changes. A test that resolves but is not a member is merely skipped.
  std::vector<std::string> ids = TAMSO_TRY(resolveTestRefs(cmd, target.families->tests, refs));

  const std::set<std::string> removal(ids.begin(), ids.end());
  std::vector<std::string> remaining;
  std::set<std::string> found;
  // Walks the workflow's list instead of the references, so the remaining tests keep their order
  // and repeated entries of a removed id all go. For [A, B, C] and references b, x (ids B, X),
  // remaining is [A, C] and found is {B}.
  for (const std::string& id : workflow.tests) {
    if (removal.count(id)) {
      found.insert(id);
    } else {
      remaining.push_back(id);
    }
  }
  std::vector<std::string> removed, not_found;
  // A second pass over the references sorts them into the two message lists by what was found: in
  // the example b is removed and x is not found.
  for (size_t i = 0; i < refs.size(); ++i) {
    (found.count(ids[i]) ? removed : not_found).push_back(refs[i]);
  }

  if (removed.empty()) {
    ui::PrintInfo("None of the specified tests were in workflow '{}'", workflow_ref);
    return base::Ok();
  }
  // remaining may be empty here: removing the last test stores an empty list.
  TAMSO_TRY(storeTests(cmd, target, remaining));
  ui::PrintSuccess("Removed {} test(s) from workflow '{}': {}", removed.size(), workflow_ref,
                   base::text::Join(removed, ", "));
  if (!not_found.empty())
    ui::PrintInfo("Not found in workflow (skipped): {}", base::text::Join(not_found, ", "));
  return base::Ok();
}

// One direction of a policy change.
struct policyChange {
  // The views in this struct do not own their text. The two callers pass string literals and
  // constants, which outlive the call.
  std::string_view to;       // the policy set
  // An entry whose quarantine state differs from this is already as wanted and gets skipped.
  bool from_quarantined;     // which entries change: quarantined ones or the others
  // This and the following texts are fmt templates with {} placeholders, filled in order: spinner
  // takes the reference; failure the reference and the error text; done the count, the workflow
  // and the list; skipped the list. They are checked at run time, so a template asking for more
  // arguments than it gets throws instead of failing to compile.
  std::string_view spinner;  // "Quarantining '%s'..."
  std::string_view failure;  // "Failed to quarantine '%s': %v"
  std::string_view done;     // "Quarantined %d test(s) in '%s': %s"
  std::string_view skipped;  // "Already quarantined (skipped): %s"
};

base::Status changePolicies(cli::Command& cmd, const std::vector<std::string>& args,
                            const policyChange& change) {
  const std::string& workflow_ref = args.at(0);
  quarantineSetup setup = TAMSO_TRY(quarantineSetupClient(cmd, workflow_ref));
  std::vector<std::string> changed, skipped, not_found;
  // Starts at 1 because args[0] is the workflow.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& ref = args[i];
    const api::WorkflowTestWithPolicy* entry =
        findWorkflowTestByName(ref, setup.tests, setup.target.families->tests, cmd);
    // Covers both a reference that does not resolve and a test outside this workflow; either is
    // listed in the closing warning, and the remaining references are still handled.
    if (!entry) {
      not_found.push_back(ref);
      continue;
    }
    // Judged by the policies fetched at the start; setup.tests is not refreshed as updates go out.
    const bool quarantined = entry->failure_policy == kQuarantined;
    // For add, from_quarantined is false: a quarantined entry gives true != false and is skipped,
    // an active one gives false != false and is changed. For remove the two cases swap.
    if (quarantined != change.from_quarantined) {
      skipped.push_back(ref);
      continue;
    }
    ui::StartSpinner(fmt::format(fmt::runtime(change.spinner), ref));
    auto updated = setup.target.families->workflows.UpdateWorkflowTestFailurePolicy(
        cmd.Context(), entry->id, change.to);
    ui::StopSpinner();
    // The updates are separate requests, so those made before a failure stay in force, and the
    // references after it are not tried.
    if (!updated.ok()) {
      ui::PrintError(fmt::format(fmt::runtime(change.failure), ref, updated.error().text()));
      return updated.error();
    }
    changed.push_back(ref);
  }
  // Each list is reported when it has something in it. Skipped or unmatched references do not make
  // the command fail.
  if (!changed.empty()) {
    ui::PrintSuccess(fmt::format(fmt::runtime(change.done), changed.size(), workflow_ref,
                                 base::text::Join(changed, ", ")));
  }
  if (!skipped.empty())
    ui::PrintInfo(fmt::format(fmt::runtime(change.skipped), base::text::Join(skipped, ", ")));
  if (!not_found.empty())
    ui::PrintWarning("Not found in workflow (skipped): {}", base::text::Join(not_found, ", "));
  return base::Ok();
}

// Picks the entries that are not yet quarantined and sets them to ignore_failure.
base::Status runQuarantineAdd(cli::Command& cmd, const std::vector<std::string>& args) {
  return changePolicies(cmd, args,
                        {.to = kQuarantined,
                         .from_quarantined = false,
                         .spinner = "Quarantining '{}'...",
                         .failure = "Failed to quarantine '{}': {}",
                         .done = "Quarantined {} test(s) in '{}': {}",
                         .skipped = "Already quarantined (skipped): {}"});
}

// The reverse direction: picks quarantined entries and sets them to fail_workflow, whatever policy
// they had before being quarantined.
base::Status runQuarantineRemove(cli::Command& cmd, const std::vector<std::string>& args) {
  return changePolicies(cmd, args,
                        {.to = kFailWorkflow,
                         .from_quarantined = true,
                         .spinner = "Unquarantining '{}'...",
                         .failure = "Failed to unquarantine '{}': {}",
                         .done = "Unquarantined {} test(s) in '{}': {}",
                         .skipped = "Not quarantined (skipped): {}"});
}

base::Status runQuarantineList(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& workflow_ref = args.at(0);
  quarantineSetup setup = TAMSO_TRY(quarantineSetupClient(cmd, workflow_ref));
  // Returned early, so no empty table is drawn and no next step is suggested for a workflow
  // without tests.
  if (setup.tests.empty()) {
    ui::PrintInfo("No tests found in workflow '{}'", workflow_ref);
    return base::Ok();
  }
  // Counted in a pass of its own, because the heading with the total is printed before the table.
  // Each comparison adds 0 or 1.
  size_t quarantined = 0;
  for (const auto& t : setup.tests)
    quarantined += t.failure_policy == kQuarantined;
  ui::Println();
  ui::PrintInfo("Tests in workflow '{}' ({} total, {} quarantined)", workflow_ref,
                setup.tests.size(), quarantined);
  ui::Println();
  // MinWidths pairs a column index with a width: column 0, TEST, is at least 25 wide, column 1 at
  // least 10 and column 2 at least 15.
  ui::Table table{.Headers = {"TEST", "PLATFORM", "STATUS"},
                  .MinWidths = {{0, 25}, {1, 10}, {2, 15}}};
  for (const auto& t : setup.tests) {
    // A test without a name is shown by its id, so the row can still be told apart; a missing
    // platform becomes "-".
    table.AddRow({t.test_name.empty() ? t.test_id : t.test_name,
                  t.platform.empty() ? "-" : t.platform,
                  t.failure_policy == kQuarantined ? "quarantined" : "active"});
  }
  table.Render();
  // The suggested command follows the state: with nothing quarantined it offers add, otherwise
  // remove. The workflow is repeated as the user typed it.
  if (quarantined == 0) {
    ui::PrintNextSteps(
        {{"Quarantine a test:",
          base::ShownCommand::Of("tamso", "workflow", "quarantine", "add", workflow_ref)
              .Placeholder("<test>")}});
  } else {
    ui::PrintNextSteps(
        {{"Unquarantine a test:",
          base::ShownCommand::Of("tamso", "workflow", "quarantine", "remove", workflow_ref)
              .Placeholder("<test>")}});
  }
  return base::Ok();
}

}  // namespace

// MinimumNArgs(2) guarantees the workflow and at least one test, so runWorkflowAddTests can take
// args.at(0) and a non-empty rest without checking.
std::unique_ptr<cli::Command> newWorkflowAddTestsCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "add-tests <workflow> <test1> [test2...]",
      .short_help = "Add tests to an existing workflow",
      .long_help = "Add one or more tests to an existing workflow.\n"
                   "Tests already in the workflow are skipped (no duplicates).\n"
                   "Tests can be referenced by name or UUID.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso workflow add-tests smoke-tests login-flow\n"
                   "  tamso workflow add-tests smoke-tests login-flow checkout\n"
                   "  tamso workflow add-tests <workflow-uuid> <test-uuid>",
      .args = cli::MinimumNArgs(2),
      .run = runWorkflowAddTests,
  });
}

// Needs the same two arguments as adding. Without a test, the run function would fetch the
// workflow just to report that none matched.
std::unique_ptr<cli::Command> newWorkflowRemoveTestsCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "remove-tests <workflow> <test1> [test2...]",
      .short_help = "Remove tests from an existing workflow",
      .long_help = "Remove one or more tests from an existing workflow.\n"
                   "Tests not in the workflow are skipped.\n"
                   "Tests can be referenced by name or UUID.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso workflow remove-tests smoke-tests login-flow\n"
                   "  tamso workflow remove-tests smoke-tests login-flow checkout",
      .args = cli::MinimumNArgs(2),
      .run = runWorkflowRemoveTests,
  });
}

// A grouping command: it has no run function of its own, and the work is done by the three
// subcommands attached below, which it takes over by unique_ptr.
std::unique_ptr<cli::Command> newWorkflowQuarantineCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "quarantine",
      .short_help = "Manage quarantined tests in a workflow",
      .long_help = "Manage test quarantine within a workflow.\n"
                   "\n"
                   "Quarantined tests still run, but their failures are ignored when the\n"
                   "workflow's pass or fail status is decided.\n"
                   "\n"
                   "COMMANDS:\n"
                   "  add     Quarantine tests (sets failure_policy to ignore_failure)\n"
                   "  remove  Unquarantine tests (sets failure_policy to fail_workflow)\n"
                   "  list    Show tests and their quarantine status\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso workflow quarantine add smoke-tests flaky-login\n"
                   "  tamso workflow quarantine remove smoke-tests flaky-login\n"
                   "  tamso workflow quarantine list smoke-tests",
  });
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "add <workflow> <test...>",
      .short_help = "Quarantine tests in a workflow",
      .long_help = "Mark one or more tests as quarantined in a workflow.\n"
                   "Quarantined tests still execute but their failures do not fail the workflow.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso workflow quarantine add smoke-tests flaky-login\n"
                   "  tamso workflow quarantine add smoke-tests flaky-login slow-checkout",
      .args = cli::MinimumNArgs(2),
      .run = runQuarantineAdd,
  }));
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "remove <workflow> <test...>",
      .short_help = "Remove quarantine from tests in a workflow",
      .long_help = "Unquarantine one or more tests in a workflow so their failures count again.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso workflow quarantine remove smoke-tests flaky-login",
      .args = cli::MinimumNArgs(2),
      .run = runQuarantineRemove,
  }));
  // Takes the workflow alone, unlike add and remove, whose shared loop reads the tests from the
  // second argument on.
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "list <workflow>",
      .short_help = "List quarantined tests in a workflow",
      .long_help = "Show all tests in a workflow and their quarantine status.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso workflow quarantine list smoke-tests",
      .args = cli::ExactArgs(1),
      .run = runQuarantineList,
  }));
  return cmd;
}

}  // namespace tamso::cmd
