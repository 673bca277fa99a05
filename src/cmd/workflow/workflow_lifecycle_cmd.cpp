// `workflow create`, `workflow delete` and `workflow rename`.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "api/account.h"
#include "api/account_service.h"
#include "api/errors.h"
#include "api/records.h"
#include "api/workflows.h"
#include "api/workflows_service.h"
#include "auth/active_key.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/io/helpers.h"
#include "cmd/io/options_handler.h"
#include "cmd/io/record_json.h"
#include "cmd/io/rename_prompts.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/services.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/workflow/workflow_cmd.h"
#include "config/base_urls.h"
#include "config/config_error.h"
#include "config/local_tests.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

// Creates, deletes and renames workflows on the service, with the terminal dialogue around each
// call. A builder makes an options object that the flags write into and the run function reads.
// Each run function checks its input, obtains the service families, settles prompts or a dry run,
// and makes its changing call after that. Create turns test references into ids through the local
// project files, while rename can let the user pick the workflow from the fetched catalogue.
// Declined confirmations end with Ok, not with an error.
base::Result<std::vector<std::string>> resolveWorkflowCreateTestIDs(const cli::Command& cmd,
                                                                    const std::string& dir,
                                                                    std::string_view raw);
base::Result<resolvedName> selectWorkflowRenameTarget(const base::Context& ctx,
                                                      const api::WorkflowsService& workflows);

namespace {

// Used by both the rename picker and the name-availability check, so the two list the catalogue in
// the same way.
constexpr int kCataloguePageSize = 200;

std::vector<std::string> splitReferences(std::string_view raw) {
  std::vector<std::string> refs;
  size_t start = 0;
  // The bound includes raw.size(), so the piece after the last comma is read too, and an empty
  // input makes one pass that yields nothing. For "a, ,b" start goes 0, 2, 4, 6: "a" is kept, the
  // blank piece is dropped, "b" is kept, and 6 > 5 ends the loop.
  while (start <= raw.size()) {
    size_t comma = raw.find(',', start);
    if (comma == std::string_view::npos) comma = raw.size();
    std::string_view piece = base::text::TrimSpace(raw.substr(start, comma - start));
    if (!piece.empty()) refs.emplace_back(piece);
    start = comma + 1;
  }
  return refs;
}

// Filled by the flag parser through the addresses handed out in newWorkflowCreateCmd; tests stays
// the raw comma-separated text until splitReferences cuts it.
struct workflowCreateOptions {
  std::string tests;
  bool no_open = false;
  bool dry_run = false;
};

struct workflowDeleteOptions {
  bool force = false;
};

struct workflowRenameOptions {
  bool non_interactive = false;
  bool yes = false;
};

// Called once the key is known to be empty, to say why. The most specific cause comes first: an
// expired sign-in, then a key variable that is set but blank, then the general advice to log in.
// The detail is printed and the returned error stays short.
base::Status notAuthenticated(const auth::ActiveKey& active) {
  if (std::string expired = expiredSignInLine(active); !expired.empty()) {
    ui::PrintError("{}", expired);
    return base::Error("the sign-in has expired");
  }
  if (std::string blank = auth::BlankKeyVariableSentence(active); !blank.empty()) {
    ui::PrintError("Not authenticated: {}", blank);
    return base::Error("not authenticated");
  }
  ui::PrintError("Not authenticated. Run 'tamso auth login' first.");
  return base::Error("not authenticated");
}

base::Status runCreateWorkflow(cli::Command& cmd, const std::vector<std::string>& args,
                               const workflowCreateOptions& opts) {
  const std::string& name = args.at(0);
  // Checked before any lookup or request, so a bad name costs no network call.
  if (auto valid = validateResourceName(name, "workflow"); !valid.ok()) {
    ui::PrintError("{}", valid.error().text());
    return valid.error();
  }

  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return base::Error::Wrap("failed to get current directory", base::Error(ec.message()));
  // Works on the local project files alone and comes before the key check, so a broken project
  // configuration ends the command even when nobody is signed in.
  std::vector<std::string> test_ids =
      TAMSO_TRY(resolveWorkflowCreateTestIDs(cmd, cwd.string(), opts.tests));

  const auth::ActiveKey active = activeKey();
  if (active.Key.empty()) return notAuthenticated(active);
  // Points into active, which must therefore live as long as creds is read. The empty-key return
  // has to come first, because this dereference counts on credentials being present.
  const auth::Credentials* creds = &*active.Resolution.Credentials;

  const bool dev_mode = rootFlags(cmd).dev;
  std::shared_ptr<const api::Families> families =
      services(cmd).serviceFamiliesFor(active.credential(), dev_mode);
  const base::Context& ctx = cmd.Context();

  // The user id stored with the credentials saves a request; only when it is empty is the service
  // asked whose key this is. That request also happens in a dry run.
  std::string owner = creds->UserID;
  if (owner.empty()) {
    auto user = families->account.ValidateAPIKey(ctx);
    if (!user.ok()) {
      ui::PrintError("Failed to validate API key: {}", user.error().text());
      return base::Error::Wrap("failed to validate API key", user.error());
    }
    owner = user->user_id;
  }

  // Placed after the name, the tests, the key and the owner are settled, so a dry run fails on the
  // same problems as a real one, and returns before CreateWorkflow is reached.
  if (opts.dry_run) {
    ui::Println();
    ui::PrintInfo("Dry-run mode - showing what would be created:");
    ui::Println();
    ui::PrintInfo("  Workflow Name: {}", name);
    if (!test_ids.empty()) {
      ui::PrintInfo("  Tests:         {} test(s)", test_ids.size());
      for (const std::string& id : test_ids)
        ui::PrintDim("    - {}", id);
    } else {
      ui::PrintInfo("  Tests:         (none - add in browser)");
    }
    ui::PrintInfo("  Open Browser:  {}", !opts.no_open);
    ui::Println();
    ui::PrintSuccess("Dry-run complete - no changes made");
    return base::Ok();
  }

  ui::Println();
  if (!test_ids.empty()) {
    ui::PrintInfo("Creating workflow '{}' with {} test(s)...", name, test_ids.size());
  } else {
    ui::PrintInfo("Creating workflow '{}'...", name);
  }
  ui::StartSpinner("Creating workflow on server...");
  // test_ids may still hold names that had no local entry; they are sent as the user wrote them.
  api::CLICreateWorkflowRequest req{
      .name = name, .tests = test_ids, .schedule = "No Schedule", .owner = owner};
  auto created = families->workflows.CreateWorkflow(ctx, req);
  ui::StopSpinner();
  if (!created.ok()) {
    ui::PrintError("Failed to create workflow: {}", created.error().text());
    return created.error();
  }

  const std::string id = created->GetID();
  ui::PrintSuccess("Created workflow: {} (id: {})", name, id);
  // Uses the same dev_mode as the service families, so the link leads to the environment in which
  // the workflow was created.
  const std::string address = fmt::format("{}/workflows/{}", config::GetAppURL(dev_mode), id);
  ui::Println();
  if (opts.no_open) {
    ui::PrintInfo("Workflow editor URL: {}", address);
  } else {
    ui::PrintInfo("Opening workflow editor...");
    ui::PrintLink("Editor", address);
    // The workflow already exists here, so a browser that will not open is a warning with the
    // address to open by hand, and the command still succeeds.
    if (auto opened = ui::OpenBrowser(address); !opened.ok()) {
      ui::PrintWarning("Could not open browser: {}", opened.error().text());
      ui::PrintInfo("Open manually: {}", address);
    }
  }
  ui::Println();
  ui::PrintNextSteps(
      {{"Configure in browser:", base::ShownCommand::Of("tamso", "workflow", "open", name)},
       {"Run workflow:", base::ShownCommand::Of("tamso", "workflow", "run", name)}});
  return base::Ok();
}

// The answer of a delete under --json. It is written for a workflow that was already gone as well,
// since a 404 takes the same path as a deletion.
struct workflowDeleteOutput {
  bool success = true;
  std::string workflow_id;
  std::string workflow_name;
};
// The JSON keys are spelled out here, apart from the member names; scripts read these keys, so
// changing one changes the command's output format.
TAMSO_JSON_RECORD(workflowDeleteOutput) {
  field("success", &Self::success);
  field("workflow_id", &Self::workflow_id);
  field("workflow_name", &Self::workflow_name);
}

base::Status runDeleteWorkflow(cli::Command& cmd, const std::vector<std::string>& args,
                               const workflowDeleteOptions& opts) {
  const bool json = rootFlags(cmd).json;
  // Resolved before the question is asked, so the prompt shows the workflow's name even when the
  // user gave an id.
  workflowTarget target = TAMSO_TRY(workflowStart(cmd, args.at(0)));

  if (!opts.force) {
    ui::Println();
    ui::PrintInfo("Delete workflow \"{}\"?", target.name);
    ui::PrintDim("  - Remote: will be deleted from Tamso");
    ui::Println();
    auto confirmed = ui::PromptConfirm(fmt::format("Delete workflow {}?", base::Quote(target.name)),
                                       false, kDeleteWithoutAsking);
    // Two outcomes are kept apart: a prompt that could not be answered is an error, while an
    // answered "no" cancels and returns Ok.
    if (!confirmed.ok()) return confirmed.error();
    if (!*confirmed) {
      ui::PrintInfo("Cancelled");
      return base::Ok();
    }
  }

  // A context of its own instead of cmd.Context(): cancelling the command's context does not
  // interrupt the deletion, and a service that does not answer is given up after 30 seconds.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(30));
  auto deleted = target.families->workflows.DeleteWorkflow(ctx, target.id);
  cancel();
  if (!deleted.ok()) {
    const api::APIError* api_err = api::AsAPIError(deleted.error());
    // A 404 means the wanted state is already reached, so after a warning the code goes on to the
    // success output. A 403 gets a text of its own, and other failures are wrapped and returned.
    // With --json the warning is left out.
    if (api_err && api_err->StatusCode == 404) {
      if (!json) ui::PrintWarning("Workflow not found on remote (may already be deleted)");
    } else if (api_err && api_err->StatusCode == 403) {
      ui::PrintError("Permission denied");
      return base::Error("not authorized to delete this workflow");
    } else {
      return base::Error::Wrap("failed to delete workflow", deleted.error());
    }
  } else if (!json) {
    ui::PrintSuccess("Deleted from Tamso");
  }

  if (json) {
    return encodeRecordJSON(workflowDeleteOutput{true, target.id, target.name});
  }
  ui::Println();
  ui::PrintSuccess("Workflow \"{}\" deleted successfully.", target.name);
  ui::PrintNextSteps({{"Create a workflow:", "tamso workflow create <name>"}});
  return base::Ok();
}

base::Status runRenameWorkflow(cli::Command& cmd, const std::vector<std::string>& args,
                               const workflowRenameOptions& opts) {
  // Both arguments may be absent. A single argument is taken as the workflow to rename, and the
  // new name is then asked for.
  std::string old_ref = args.size() > 0 ? args[0] : "";
  std::string new_name = args.size() > 1 ? args[1] : "";
  const bool prompts = renamePromptsEnabled(opts.non_interactive);
  // Without prompts nothing can fill a missing argument, so the command ends here, before a
  // request is made.
  if ((old_ref.empty() || new_name.empty()) && !prompts) {
    return base::Error(
        "missing required arguments: <old-name|id> <new-name> (or run in a TTY for guided "
        "prompts)");
  }

  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::WorkflowsService& workflows = families->workflows;
  const base::Context& ctx = cmd.Context();

  if (old_ref.empty()) {
    resolvedName chosen = TAMSO_TRY(selectWorkflowRenameTarget(ctx, workflows));
    ui::PrintInfo("Selected workflow: {}", chosen.name);
    // The id is carried on, not the name, so two workflows of the same name cannot be confused
    // when the reference is resolved below.
    old_ref = chosen.id;
  }

  auto resolved = resolveWorkflowID(ctx, old_ref, workflows);
  if (!resolved.ok()) {
    ui::PrintError("{}", resolved.error().text());
    return resolved.error();
  }
  // A reference into resolved, which has to stay alive and unmoved until the end of the function.
  const std::string& id = resolved->id;

  ui::StartSpinner("Loading workflow...");
  // The name is read from the workflow itself. It seeds the prompt for the new name, decides
  // whether an update is needed, and appears in the messages.
  auto workflow = workflows.GetWorkflow(ctx, id);
  ui::StopSpinner();
  if (!workflow.ok()) {
    ui::PrintError("Failed to load workflow: {}", workflow.error().text());
    return workflow.error();
  }
  const std::string current = workflow->name;

  if (new_name.empty()) {
    new_name = TAMSO_TRY(promptForRenameName("workflow", sanitizeNameForAlias(current)));
  }
  // Comes after the prompt, so a typed name and one given as an argument pass the same check.
  if (auto valid = validateResourceName(new_name, "workflow"); !valid.ok()) {
    ui::PrintError("{}", valid.error().text());
    return valid.error();
  }

  ui::StartSpinner("Checking name availability...");
  auto catalogue = workflows.ListAllWorkflows(ctx, kCataloguePageSize);
  ui::StopSpinner();
  // A listing that fails does not stop the rename; the comparison is then skipped and the
  // service's own answer to the update decides.
  if (catalogue.ok()) {
    for (const api::SimpleWorkflow& w : *catalogue) {
      // The workflow's own entry is excluded. Otherwise renaming "smoke" to "smoke" would be
      // reported as a conflict with itself instead of reaching the "already named" branch. The
      // comparison is exact, so "Smoke" and "smoke" count as different names.
      if (w.id != id && w.name == new_name) {
        std::string message = fmt::format("a different workflow already uses name {} (id: {})",
                                          base::Quote(new_name), w.id);
        ui::PrintError("{}", message);
        return base::Error(message);
      }
    }
  }

  // With prompts enabled the change is shown first; --yes drops the question but not this preview.
  // With prompts disabled the rename goes ahead without either.
  if (prompts) {
    ui::Println();
    ui::PrintDim("  Remote: {} -> {} (id: {})", current, new_name, id);
    if (!opts.yes) {
      bool apply = TAMSO_TRY(confirmRename());
      if (!apply) {
        ui::PrintInfo("Cancelled");
        return base::Ok();
      }
    }
  }

  // An unchanged name sends no update, yet the closing success text and next step are printed as
  // for a real rename.
  if (current == new_name) {
    ui::PrintInfo("Remote workflow is already named '{}'", new_name);
  } else {
    ui::StartSpinner("Renaming workflow on Tamso...");
    auto renamed = workflows.UpdateWorkflowName(ctx, id, new_name);
    ui::StopSpinner();
    if (!renamed.ok()) {
      ui::PrintError("Failed to rename workflow on remote: {}", renamed.error().text());
      return renamed.error();
    }
    ui::PrintSuccess("Remote renamed: {} -> {}", current, new_name);
  }

  ui::Println();
  ui::PrintSuccess("Workflow renamed to \"{}\" (id: {})", new_name, id);
  ui::PrintNextSteps({{"Run workflow:",
                       base::ShownCommand::Of("tamso", "workflow", "run").GoQuotedArg(new_name)}});
  return base::Ok();
}

}  // namespace

base::Result<std::vector<std::string>> resolveWorkflowCreateTestIDs(const cli::Command& cmd,
                                                                    const std::string& dir,
                                                                    std::string_view raw) {
  std::vector<std::string> refs = splitReferences(raw);
  // True for an empty list too, so a create without --tests, or with UUIDs alone, does not need a
  // project directory. A single name among the references is enough to have the project read.
  if (std::all_of(refs.begin(), refs.end(),
                  [](const std::string& r) { return workflowref::IsUUID(r); })) {
    return refs;
  }
  auto project = config::ResolveProjectContext(dir, "");
  if (!project.ok()) {
    const config::ConfigError* e = config::AsConfigError(project.error());
    // No project around the current directory is not an error here: the references go back
    // unchanged. Other configuration errors end the command with an actionable message.
    if (e && (e->Code == "git_worktree_unavailable" || e->Code == "config_not_found")) return refs;
    return actionableLocalConfigError(cmd, project.error());
  }
  for (std::string& ref : refs) {
    auto remote = config::GetLocalTestRemoteID(project->TestsDir, ref);
    // Replaced only when the local test file yields a non-empty remote id. A reference without
    // one, be it a UUID or an unknown name, stays as written, so the result keeps the length and
    // order of the input.
    if (remote.ok() && !remote->empty()) ref = *remote;
  }
  return refs;
}

base::Result<resolvedName> selectWorkflowRenameTarget(const base::Context& ctx,
                                                      const api::WorkflowsService& workflows) {
  ui::StartSpinner("Fetching workflows...");
  auto catalogue = workflows.ListAllWorkflows(ctx, kCataloguePageSize);
  ui::StopSpinner();
  if (!catalogue.ok()) return base::Error::Wrap("failed to list workflows", catalogue.error());
  if (catalogue->empty()) return base::Error("no workflows found in organization");

  // One row of the picker. folded is the lower-case name, computed once per row so the sort does
  // not convert it again at each comparison.
  struct item {
    std::string label, description, id, folded;
  };
  std::vector<item> items;
  for (const api::SimpleWorkflow& w : *catalogue) {
    items.push_back({w.name, fmt::format("Remote: {} | ID: {}", w.name, w.id), w.id,
                     base::text::ToLower(w.name)});
  }
  std::stable_sort(items.begin(), items.end(), [](const item& a, const item& b) {
    // Names sort without regard to case, and the id decides between equal ones, so the order does
    // not depend on how the service returned them: "Beta" (id 2), "alpha" (id 3), "beta" (id 1)
    // become alpha, beta, Beta.
    if (a.folded != b.folded) return a.folded < b.folded;
    return a.id < b.id;
  });
  std::vector<ui::SelectOption> options;
  // Must keep the order of items, because the chosen index is used below to look into items, not
  // options.
  for (const item& i : items)
    options.push_back({i.label, i.id, i.description});
  auto chosen = ui::Select("Select a workflow to rename:", options, 0, kRenameWithoutAsking);
  if (!chosen.ok()) return renameSelectionFailed(chosen.error());
  // at() throws on an index outside the list; a negative one becomes a huge size_t and is caught
  // in the same way.
  const item& picked = items.at(static_cast<size_t>(chosen->Index));
  return resolvedName{picked.id, picked.label};
}

std::unique_ptr<cli::Command> newWorkflowCreateCmd() {
  // Held by shared_ptr because the flags store addresses of its members and the run function reads
  // them later, after this builder has returned.
  auto opts = std::make_shared<workflowCreateOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "create <name>",
      .short_help = "Create a new workflow",
      .long_help = "Create a new workflow and open the editor.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso workflow create smoke-tests\n"
                   "  tamso workflow create regression --tests login-flow,checkout",
      .example = "  tamso workflow create smoke-tests\n"
                 "  tamso workflow create regression --tests login-flow,checkout",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runCreateWorkflow),
  });
  cli::FlagSet& f = cmd->Flags();
  f.String("tests", "", "Comma-separated test names or IDs to include", &opts->tests);
  f.Bool("no-open", false, "Skip opening browser to workflow editor", &opts->no_open);
  f.Bool("dry-run", false, "Show what would be created without creating", &opts->dry_run);
  return cmd;
}

// Accepts zero to two arguments, as guided mode needs fewer than two; whether the missing ones can
// be asked for is decided in runRenameWorkflow, not by the argument check.
std::unique_ptr<cli::Command> newWorkflowRenameCmd() {
  auto opts = std::make_shared<workflowRenameOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "rename [old-name|id] [new-name]",
      .short_help = "Rename a workflow without recreating it",
      .long_help = "Rename a workflow while keeping the same workflow ID and execution history.\n"
                   "Run without arguments in a terminal to be prompted for the workflow and the\n"
                   "new name.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso workflow rename smoke-tests regression-smoke\n"
                   "  tamso workflow rename",
      .args = cli::MaximumNArgs(2),
      .run = withOptions(opts, runRenameWorkflow),
  });
  cli::FlagSet& f = cmd->Flags();
  f.Bool("non-interactive", false, "Disable prompts; requires both positional args",
         &opts->non_interactive);
  f.Bool("yes", false, "Auto-accept default rename prompts", &opts->yes).Short('y');
  return cmd;
}

// ExactArgs(1) is what lets runDeleteWorkflow read args.at(0) without a check of its own.
std::unique_ptr<cli::Command> newWorkflowDeleteCmd() {
  auto opts = std::make_shared<workflowDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "delete <name|id>",
      .short_help = "Delete a workflow",
      .long_help = "Delete a workflow from Tamso.",
      .example = "  tamso workflow delete smoke-tests\n"
                 "  tamso workflow delete smoke-tests --force",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runDeleteWorkflow),
  });
  cmd->Flags().Bool("force", false, "Skip confirmation prompt", &opts->force).Short('f');
  return cmd;
}

}  // namespace tamso::cmd
