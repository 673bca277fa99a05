// `test sync` and its deprecated top-level twin `sync`: flags, the prompting
// decision, the planner run and the bootstrap listing.
#include "cmd/test/sync_cmd.h"

#include <fmt/format.h>

#include <filesystem>
#include <iostream>

#include "api/families.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/io/helpers.h"
#include "cmd/io/json_output.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/commands.h"
#include "cmd/org_binding/org_binding.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/test_files/sync_project_files.h"
#include "cmd/test_files/test_files_lock.h"
#include "cmd/test_files/yaml_diagnostics.h"
#include "config/local_tests.h"
#include "sync/sync.h"
#include "ui/output.h"
#include "ui/prompt.h"
#include "ui/spinner.h"

namespace tamso::cmd {

namespace {

// Handed over with both kinds of question, so Select and Confirm point to the same flag.
constexpr std::string_view kWithoutAsking =
    "use --non-interactive to apply the defaults without asking";

// The planner's questions on the terminal.
class terminalPrompter : public sync::syncPrompter {
 public:
  base::Result<ui::Selection> Select(std::string_view title,
                                     const std::vector<ui::SelectOption>& options,
                                     int default_index) override {
    return ui::Select(title, options, default_index, kWithoutAsking);
  }
  base::Result<bool> Confirm(std::string_view message, bool default_yes) override {
    return ui::PromptConfirm(message, default_yes, kWithoutAsking);
  }
};

// The planner's lines and diagnostics on the terminal, and its workflow
// filter resolved through the workflows family.
sync::syncCallbacks terminalCallbacks(const api::WorkflowsService& workflows) {
  // resolveWorkflow captures the service by reference, so the object passed in must outlive the
  // callbacks. runSync ensures this by holding the families pointer until it returns.
  return {
      .resolveWorkflow = [&workflows](const base::Context& ctx, const std::string& filter)
          -> base::Result<sync::syncWorkflow> {
        // On failure TAMSO_TRY returns from this lambda, so the planner receives the error as the
        // callback's result.
        resolvedName workflow = TAMSO_TRY(resolveWorkflowID(ctx, filter, workflows));
        return sync::syncWorkflow{std::move(workflow.id), std::move(workflow.name)};
      },
      .show =
          [](sync::syncLine kind, std::string_view text) {
            switch (kind) {
              case sync::syncLine::blank:
                ui::Println();
                return;
              case sync::syncLine::info:
                ui::PrintInfo(text);
                return;
              case sync::syncLine::dim:
                ui::PrintDim(text);
                return;
            }
          },
      .showDiagnostics = printBackendYAMLDiagnostics,
  };
}

// The handler shares ownership of the flag values. The flags write into that same storage through
// pointers, so the values are read when the handler runs, not when it is built.
cli::Handler syncHandler(std::shared_ptr<const syncFlagValues> flags) {
  return [flags = std::move(flags)](cli::Command& cmd, const std::vector<std::string>&) {
    return runSync(cmd, *flags);
  };
}

// Passes a failed lookup through actionableLocalConfigError, so the bootstrap and full paths
// report a bad project configuration in the same way.
base::Result<config::ProjectContext> syncProject(const cli::Command& cmd, const std::string& dir) {
  auto project = resolveSyncProjectFiles(dir);
  if (!project.ok()) return actionableLocalConfigError(cmd, project.error());
  return project;
}

std::string modeLabel(bool prompt) {
  return prompt ? "interactive" : "non_interactive";
}

// The failure text is the prefix put on an encoding error, which tells a bootstrap document from a
// sync result.
base::Status printJSONDocument(const syncOutput& out, std::string_view failure) {
  auto text = syncOutputJSON(out);
  if (!text.ok()) return base::Error::Wrap(std::string(failure), text.error());
  (void)writeJSONText(*text);
  return base::Ok();
}

}  // namespace

// The command keeps the addresses of v's fields, so v must live as long as the command can parse.
// Both constructors below pass the object that their handler also owns.
void registerSyncFlags(cli::Command& cmd, syncFlagValues& v) {
  cli::FlagSet& f = cmd.Flags();
  f.Bool("tests", false, "Sync tests", &v.tests);
  f.Bool("apps", false, "Deprecated and unsupported; app bindings are managed by build profiles",
         &v.apps);
  f.Bool("non-interactive", false, "Disable prompts and apply deterministic defaults",
         &v.nonInteractive);
  f.Bool("interactive", false, "Force interactive prompts (requires TTY stdin)", &v.interactive);
  f.Bool("prune", false, "Auto-prune stale/deleted mappings", &v.prune);
  f.Bool("dry-run", false, "Show planned actions without writing files", &v.dryRun);
  f.Bool("skip-import", false,
         "Skip importing remote-only tests (only sync tests already in .tamso/tests/)",
         &v.skipImport);
  f.String("workflow", "", "Only sync tests belonging to this workflow (name or ID)", &v.workflow);
  f.Bool("skip-hotreload-check", false,
         "Deprecated compatibility flag; test sync does not inspect hot reload config",
         &v.skipHotReloadChk);
  f.Bool("bootstrap", false,
         "Inspect local YAML _meta.remote_id links without authenticating or contacting Tamso",
         &v.bootstrap);
}

// Works from the YAML files alone: a test with a remote ID becomes "linked", any other
// "local-only". The same items feed the JSON document and the text listing, and the links are
// reported as found, with no check that the remote test exists.
base::Status runBootstrapSync(const std::string& tests_dir, bool json) {
  auto loaded = config::LoadLocalTests(tests_dir);
  if (!loaded.ok()) return base::Error::Wrap("failed to load local tests", loaded.error());
  syncOutput out{.Mode = "bootstrap"};
  for (const auto& [alias, test] : *loaded) {  // ascending byte order
    if (!test.Meta.RemoteID.empty()) {
      out.Tests.push_back(
          {.Name = alias, .ID = test.Meta.RemoteID, .Status = "linked", .Action = "verify-link"});
    } else {
      out.Tests.push_back({.Name = alias, .Status = "local-only", .Action = "keep-local"});
    }
  }
  out.Summary = computeSyncSummary(out);
  // Comes before the empty check, so with --json a project without tests still gives a document
  // with zero counts rather than a warning.
  if (json) return printJSONDocument(out, "encode bootstrap result");

  if (out.Tests.empty()) {
    ui::PrintWarning("No local test YAML files found in {}", tests_dir);
    return base::Ok();
  }
  size_t linked = 0;
  for (const sync::syncItem& item : out.Tests) {
    if (item.Status != "linked") continue;
    ui::PrintSuccess("  {} -> {}", item.Name, item.ID);
    ++linked;
  }
  if (linked > 0) {
    ui::PrintSuccess("Found {} test(s) with remote links in local YAML metadata.", linked);
  }
  // Each item is either linked or local-only, so the subtraction gives the rest: 5 tests with 2
  // linked leave 3 without a remote ID.
  if (const size_t unlinked = out.Tests.size() - linked; unlinked > 0) {
    ui::PrintWarning("{} local test(s) have no remote_id (local-only).", unlinked);
  }
  return base::Ok();
}

// Settles everything that can refuse the run before the planner starts: flags, organization,
// project files, prompting, services and lock. The planner's items are then reported even when the
// plan carries an error, and that error decides the returned status last.
base::Status runSync(cli::Command& cmd, const syncFlagValues& flags) {
  const RootFlags root = rootFlags(cmd);
  const bool json = root.json;
  if (flags.apps) {
    return base::Error(
        "--apps is no longer supported by test sync; app bindings are managed by project build "
        "profiles");
  }
  const std::string wd = TAMSO_TRY(workingDirectory());
  // Returns before the organization check, the service families and the lock, which keeps this
  // path offline.
  if (flags.bootstrap) {
    config::ProjectContext project = TAMSO_TRY(syncProject(cmd, wd));
    return runBootstrapSync(project.TestsDir, json);
  }
  if (auto mismatch = detectOrgMismatchForCurrentProject(cmd.Context(), cmd.Name(), root.dev)) {
    return base::Error(mismatch->Error());
  }
  config::ProjectContext project = TAMSO_TRY(syncProject(cmd, wd));

  // --json turns prompts off whatever else is set, and --interactive wins over --non-interactive.
  // So no flags gives true, --non-interactive gives false, both together give true, and --json
  // --interactive gives false.
  bool prompt = !json && (flags.interactive || !flags.nonInteractive);
  // Where no question can be asked, an explicit --interactive is an error, while a run that would
  // prompt just by default goes on without prompts.
  if (prompt && !ui::CanAsk()) {
    if (flags.interactive && !ui::IsInputTTY()) {
      return base::Error("--interactive requires a TTY on stdin");
    }
    if (flags.interactive) {
      // Reached with a TTY on stdin, so something else prevents asking. The dereference relies on
      // WhyNoQuestion holding a reason whenever CanAsk is false.
      return base::Error(
          fmt::format("--interactive cannot ask its questions here: {}", *ui::WhyNoQuestion()));
    }
    // Must happen before skip_import, the spinner and the mode label are derived, so that all
    // three follow the fallback.
    prompt = false;
  }
  // A run without prompts never imports remote-only tests.
  const bool skip_import = flags.skipImport || !prompt;

  // Kept in a local for the whole run, because the planner and its callbacks use
  // families->workflows by reference.
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const sync::ResolverServices resolver_services = sync::resolverServicesOf(*families);

  // Declared outside the if so that the lock is held until runSync returns, through planning and
  // reporting. A dry run takes none. A failed lock returns here, before the spinner starts, so no
  // spinner is left running.
  std::optional<platform::fs::FileLock> lock;
  if (!flags.dryRun) lock = TAMSO_TRY(lockProjectTestFiles(cmd, project.TestsDir));

  // Shown just for a text run without questions: prompts need the terminal line for themselves,
  // and JSON runs skip the decoration.
  const bool spinner = !json && !prompt;
  if (spinner) ui::StartSpinner("Reconciling project state...");
  syncOutput out{.Mode = modeLabel(prompt), .DryRun = flags.dryRun};
  terminalPrompter prompter;
  // The planner returns a plan rather than a Result, so items gathered before or beside an error
  // still reach the report.
  sync::syncPlan plan =
      sync::syncTestsDomain(cmd.Context(), resolver_services, families->workflows, project.TestsDir,
                            {.Prompt = prompt,
                             .Prune = flags.prune,
                             .DryRun = flags.dryRun,
                             .SkipImport = skip_import,
                             .JSONOutput = json,
                             .WorkflowFilter = flags.workflow},
                            prompter, terminalCallbacks(families->workflows));
  // Moves the items alone; plan.error is a separate member and is still read at the end.
  out.Tests = std::move(plan.items);
  // Stopped before any report line is printed, so the two don't mix on the terminal.
  if (spinner) ui::StopSpinner();

  // Counts come from the lists in out, so this must follow the assignment of out.Tests.
  out.Summary = computeSyncSummary(out);
  if (json) {
    TAMSO_TRY(printJSONDocument(out, "encode sync result"));
  } else {
    printSyncOutput(out);
  }
  // Checked after the report, so the user sees the items first; the returned message stays
  // general. An encoding failure in JSON mode returns earlier, with its own message.
  if (plan.error) return base::Error("sync completed with errors");
  return base::Ok();
}

// The values are allocated per command, so this command and the top-level one don't share flag
// state. The handler's copy of the pointer keeps them alive after this function returns.
std::unique_ptr<cli::Command> newTestSyncCmd() {
  auto flags = std::make_shared<syncFlagValues>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "sync",
      .short_help = "Reconcile local and remote tests",
      .args = cli::NoArgs(),
      .run = syncHandler(flags),
  });
  registerSyncFlags(*cmd, *flags);
  return cmd;
}

std::unique_ptr<cli::Command> newSyncCmd() {
  auto flags = std::make_shared<syncFlagValues>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "sync",
      .short_help = "Sync tests with upstream state",
      .long_help =
          "Synchronize local test definitions in .tamso/tests/ against your organization.\n"
          "\n"
          "Remote tests missing locally are imported after confirmation (interactive) or\n"
          "skipped (non-interactive or --skip-import). Canonical project configurations are\n"
          "never rewritten by test sync.\n"
          "\n"
          "  tamso sync\n"
          "  tamso sync --tests\n"
          "  tamso sync --workflow \"Smoke\"\n"
          "  tamso sync --skip-import\n"
          "  tamso sync --non-interactive\n"
          "  tamso sync --prune\n"
          "  tamso sync --dry-run --json",
      .example = "  tamso sync\n"
                 "  tamso sync --non-interactive\n"
                 "  tamso sync --dry-run --json\n"
                 "  tamso sync --skip-import --prune",
      .args = cli::NoArgs(),
      .deprecated = "use \"tamso test sync\" instead",
      .pre_run =
          [](cli::Command& c, const std::vector<std::string>&) {
            // Unlike newTestSyncCmd, this command also has a pre_run binding check, given its own
            // name and the dev root flag; the handler behind both is the same.
            return enforceOrgBindingMatch(c.Context(), c.Name(), rootFlags(c).dev);
          },
      .run = syncHandler(flags),
  });
  registerSyncFlags(*cmd, *flags);
  return cmd;
}

}  // namespace tamso::cmd
