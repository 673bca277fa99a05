// The `module` command family: the organisation's reusable test modules.
#include <fmt/format.h>

#include <iostream>

#include "api/errors.h"
#include "api/library.h"
#include "api/library_service.h"
#include "api/listing_walks.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cmd/io/helpers.h"
#include "cmd/io/json_output.h"
#include "cmd/io/options_handler.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/commands.h"
#include "cmd/library/module_blocks.h"
#include "cmd/resources/org_resources.h"
#include "platform/fs/fs.h"
#include "platform/term/width.h"
#include "platform/yaml/emitter.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

// One module of `module list --json`: its number of blocks, not the blocks.
struct moduleListItem {
  int64_t blocks = 0;
  std::string description;
  std::string id;
  std::string name;
};
// The strings are the keys of the JSON output that scripts read, so renaming one changes the
// output even if the member keeps its name.
TAMSO_JSON_RECORD(moduleListItem) {
  field("blocks", &Self::blocks);
  field("description", &Self::description);
  field("id", &Self::id);
  field("name", &Self::name);
}

// `module insert --json`: the step that imports the module.
struct moduleImportStep {
  std::string module;
  // The default lets runModuleInsert build the step from the module name alone. `module` has to
  // stay the first member for that.
  std::string type = "module_import";
};
TAMSO_JSON_RECORD(moduleImportStep) {
  field("module", &Self::module);
  field("type", &Self::type);
}

// An empty `search` means no filter.
struct moduleListOptions {
  bool json = false;
  std::string search;
};

// `from_file` is filled by a required flag, while `description` may stay empty and is then sent as
// an empty text.
struct moduleCreateOptions {
  std::string description;
  std::string from_file;
};

// An empty `name` or `from_file` means that the field is left alone. An empty `description` is
// ambiguous, so runModuleUpdate asks the command whether the flag was given.
struct moduleUpdateOptions {
  std::string name;
  std::string description;
  std::string from_file;
};

// The flag that fills `version` is required, so the 0 here is just a starting value and not a
// request for version 0.
struct moduleRestoreOptions {
  int64_t version = 0;
};

// The longest description in the list table, in bytes and with the "..." included.
constexpr int kModuleMaxDescription = 50;
constexpr int kVersionsLimit = 50;

// The module as the service knows it: `id` goes into later requests, and `name` into messages and
// the import snippet, whatever form the user typed.
struct resolvedModule {
  std::string id;
  std::string name;
};

// Tries the argument as an ID first and then as a name. It prints nothing and leaves the spinner
// alone; resolveModuleReported adds both for the commands.
base::Result<resolvedModule> resolveModuleNameOrID(cli::Command& cmd,
                                                   const api::LibraryService& client,
                                                   std::string_view argument) {
  if (workflowref::IsUUID(argument)) {
    // A failed lookup is not final: the code falls through to the name search, so a module whose
    // name has the form of a UUID can still be found.
    if (auto got = client.GetModule(cmd.Context(), argument); got.ok()) {
      return resolvedModule{got->result.id, got->result.name};
    }
  }
  auto listed = client.ListModules(cmd.Context());
  if (!listed.ok()) return base::Error::Wrap("failed to list modules", listed.error());
  // Outer spaces are ignored on both sides but case counts: " Login " finds "Login", and "login"
  // does not. If several modules share a name, the first in the listing wins.
  const std::string_view wanted = base::text::TrimSpace(argument);
  for (const api::CLIModuleResponse& m : listed->result) {
    if (base::text::TrimSpace(m.name) == wanted) return resolvedModule{m.id, m.name};
  }
  return base::Error(
      fmt::format("module {} not found; use an exact module name or UUID", base::Quote(argument)));
}

// The module behind the running spinner; a failure stops it and is printed.
base::Result<resolvedModule> resolveModuleReported(cli::Command& cmd,
                                                   const api::LibraryService& client,
                                                   std::string_view argument) {
  // Since the failure is printed here, callers just pass the error on with TAMSO_TRY and must not
  // print it again.
  auto module = resolveModuleNameOrID(cmd, client, argument);
  if (!module.ok()) {
    // The spinner has to stop before the message is printed, or the two would share the terminal
    // line. `module insert` gets here with no spinner started.
    ui::StopSpinner();
    // The text goes in as an argument and not as the format, so braces in a module name are
    // printed as they are.
    ui::PrintError("{}", module.error().text());
    return module.error();
  }
  return std::move(module).value();
}

// The blocks of a --from-file file; none_found is the line for an empty list.
base::Result<std::vector<base::json::Value>> readBlocksFile(const std::string& path,
                                                            std::string_view none_found) {
  // Each of the three failures below stops the spinner, prints its own line and returns an error,
  // so callers only pass it on. The spinner runs when `module update` calls this, but not when
  // `module create` does.
  auto text = readUserFile(path);
  if (!text.ok()) {
    ui::StopSpinner();
    ui::PrintError("Failed to read file: {}", text.error().text());
    return base::Error::Wrap("failed to read file", text.error());
  }
  auto blocks = parseModuleBlocksYAML(*text);
  if (!blocks.ok()) {
    ui::StopSpinner();
    ui::PrintError("Failed to parse YAML: {}", blocks.error().text());
    return base::Error::Wrap("failed to parse YAML", blocks.error());
  }
  // An empty list is an error even though parseModuleBlocksYAML accepts it. So neither create nor
  // update can send an empty block list, and a file with a misspelt `blocks` key cannot wipe a
  // module.
  if (blocks->empty()) {
    ui::StopSpinner();
    ui::PrintError("{}", none_found);
    return base::Error("no blocks found in file");
  }
  return std::move(blocks).value();
}

// Gives the API error if its status is 409, else null. Delete and update read a 409 differently,
// as "in use" and "changed meanwhile", so the wording is left to them. Both use the pointer while
// the result holding the error is still in scope.
const api::APIError* conflict(const base::Error& err) {
  const api::APIError* e = base::As<api::APIError>(err);
  return e && e->StatusCode == 409 ? e : nullptr;
}

// Fetches the full list and filters it here, so `--search` does not change the request.
base::Status runModuleList(cli::Command& cmd, const std::vector<std::string>&,
                           const moduleListOptions& opts) {
  const bool json = jsonOutput(cmd, opts.json);
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  // `client` refers into the object that `families` holds, so the shared pointer must stay in
  // scope for as long as the client is used. The other commands follow the same pattern.
  const api::LibraryService& client = families->library;
  // No spinner in JSON mode, though the stop below runs in both modes.
  if (!json) ui::StartSpinner("Fetching modules...");
  auto listed = client.ListModules(cmd.Context());
  ui::StopSpinner();
  if (!listed.ok()) {
    ui::PrintError("Failed to list modules: {}", listed.error().text());
    return listed.error();
  }
  std::vector<api::CLIModuleResponse> kept;
  // Both sides are lowered, so the match ignores case: "LOGIN" finds "Login flow". A hit anywhere
  // in the name or the description is enough.
  const std::string search = base::text::ToLower(opts.search);
  for (api::CLIModuleResponse& m : listed->result) {
    if (search.empty() || base::text::ToLower(m.name).find(search) != std::string::npos ||
        base::text::ToLower(m.description).find(search) != std::string::npos) {
      // Moves the module out of the listing, which is not read after this loop.
      kept.push_back(std::move(m));
    }
  }
  // Comes before the empty check, so a search without hits still gives JSON output and not the "No
  // modules found" line.
  if (json) {
    std::vector<moduleListItem> list;
    for (const api::CLIModuleResponse& m : kept) {
      // The values are matched by position: blocks, description, id, name. Three of them are
      // strings, so reordering the struct's members would mix them up without a compile error.
      list.push_back({static_cast<int64_t>(m.blocks.size()), m.description, m.id, m.name});
    }
    return encodeRecordJSON(list);
  }
  if (kept.empty()) {
    // Naming the search text tells the user that the filter, and not an empty organisation, may be
    // the reason.
    if (!opts.search.empty()) {
      ui::PrintInfo("No modules found matching \"{}\"", opts.search);
    } else {
      ui::PrintInfo("No modules found");
    }
    ui::Println();
    ui::PrintNextSteps(
        {{"Create a module:", "tamso module create <name> --from-file <blocks.yaml>"}});
    return base::Ok();
  }
  ui::Println();
  ui::PrintInfo("Modules ({})", kept.size());
  ui::Println();
  ui::Table table{.Headers = {"NAME", "ID", "STEPS", "DESCRIPTION"},
                  .MinWidths = {{0, 16}, {1, 36}, {2, 6}, {3, 20}}};
  for (const api::CLIModuleResponse& m : kept) {
    // An overlong description keeps 47 bytes and gets "...", 47 + 3 = 50 in all. A missing one is
    // shown as "-" so that the cell is not blank.
    const std::string description =
        m.description.empty()
            ? "-"
            : platform::term::Cut(m.description, kModuleMaxDescription, kModuleMaxDescription - 3,
                                  "...", platform::term::Measure::kBytes);
    table.AddRow({m.name, m.id, std::to_string(m.blocks.size()), description});
  }
  table.Render();
  ui::PrintNextSteps({{"Get module details:", "tamso module get <name>"},
                      {"Insert into a test:", "tamso module insert <name>"}});
  return base::Ok();
}

// Makes up to three requests: one or two to resolve the argument, then one for the module itself.
base::Status runModuleGet(cli::Command& cmd, const std::vector<std::string>& args) {
  const bool json = rootFlags(cmd).json;
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  ui::StartSpinner("Fetching module...");
  resolvedModule module = TAMSO_TRY(resolveModuleReported(cmd, client, args.at(0)));
  // Resolving hands back only an ID and a name, so the blocks, dates and description need this
  // fetch.
  auto got = client.GetModule(cmd.Context(), module.id);
  ui::StopSpinner();
  if (!got.ok()) {
    ui::PrintError("Failed to get module: {}", got.error().text());
    return got.error();
  }
  const api::CLIModuleResponse& m = got->result;
  // Gives the whole module record with its blocks, unlike the list, which gives their number.
  if (json) return encodeRecordJSON(m);
  ui::Println();
  ui::PrintInfo("Module: {}", m.name);
  ui::PrintDim("  ID:          {}", m.id);
  if (!m.description.empty()) ui::PrintDim("  Description: {}", m.description);
  ui::PrintDim("  Blocks:      {}", m.blocks.size());
  ui::PrintDim("  Created:     {}", m.created_at);
  ui::PrintDim("  Updated:     {}", m.updated_at);
  if (!m.blocks.empty()) {
    ui::Println();
    ui::PrintInfo("Blocks:");
    auto text = renderModuleBlocksYAML(m.blocks);
    if (text.ok()) ui::PrintPlain(*text + "\n");
  }
  return base::Ok();
}

// The checks run from cheapest to dearest: the name, then the client, then the file. A bad name or
// file therefore ends the command before a create request is sent.
base::Status runModuleCreate(cli::Command& cmd, const std::vector<std::string>& args,
                             const moduleCreateOptions& opts) {
  const std::string& name = args.at(0);
  // Prints the reason itself, as validateResourceName only returns it.
  if (base::Status valid = validateResourceName(name, "module"); !valid.ok()) {
    ui::PrintError("{}", valid.error().text());
    return valid;
  }
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  std::vector<base::json::Value> blocks = TAMSO_TRY(
      readBlocksFile(opts.from_file,
                     "No blocks found in file. Expected a 'blocks:' key with an array of blocks."));
  const api::LibraryService& client = families->library;
  // Started after the file has been read, so it covers the request alone.
  ui::StartSpinner("Creating module...");
  auto created = client.CreateModule(
      cmd.Context(), {.name = name, .description = opts.description, .blocks = blocks});
  ui::StopSpinner();
  if (!created.ok()) {
    ui::PrintError("Failed to create module: {}", created.error().text());
    return created.error();
  }
  // Name, ID and block count come from the reply, so they show what the service stored and not
  // what was sent.
  ui::PrintSuccess("Module created: {}", created->result.name);
  ui::PrintDim("  ID: {}", created->result.id);
  ui::PrintDim("  Blocks: {}", created->result.blocks.size());
  ui::Println();
  // The name is handed to ShownCommand as a word of its own instead of being pasted into a command
  // string.
  ui::PrintNextSteps(
      {{"Insert into a test:", base::ShownCommand::Of("tamso", "module", "insert", name)},
       {"View module:", base::ShownCommand::Of("tamso", "module", "get", name)}});
  return base::Ok();
}

// Reads the module's current version, builds a request with only the changed fields, and sends it
// tied to that version.
base::Status runModuleUpdate(cli::Command& cmd, const std::vector<std::string>& args,
                             const moduleUpdateOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  ui::StartSpinner("Resolving module...");
  resolvedModule module = TAMSO_TRY(resolveModuleReported(cmd, client, args.at(0)));
  // Fetched for its version number, which resolving does not give.
  auto current = client.GetModule(cmd.Context(), module.id);
  if (!current.ok()) {
    ui::StopSpinner();
    ui::PrintError("Failed to fetch current module: {}", current.error().text());
    return current.error();
  }
  // Ties the update to the version just read. If that was 7 and someone saves version 8 before the
  // request arrives, the service can answer with a conflict instead of overwriting their work. The
  // other fields start unset, which marks them as not part of the update.
  api::CLIUpdateModuleRequest req{.expected_version = current->result.version};
  if (!opts.name.empty()) req.name = opts.name;
  // Asks whether the flag was given and not whether it has text, so `--description ""` sends an
  // empty description. An empty `--name` counts as not given.
  if (cmd.Changed("description")) req.description = opts.description;
  if (!opts.from_file.empty()) {
    req.blocks = TAMSO_TRY(readBlocksFile(opts.from_file, "No blocks found in file."));
  }
  // Looks at the request and not at the options, so it follows the rules above: `--name ""` alone
  // ends here, while `--description ""` alone goes through.
  if (!req.name && !req.description && !req.blocks) {
    ui::StopSpinner();
    ui::PrintError("No updates specified. Use --name, --description, or --from-file.");
    return base::Error("no updates specified");
  }
  ui::StartSpinner("Updating module...");
  auto updated = client.UpdateModule(cmd.Context(), module.id, req);
  ui::StopSpinner();
  if (!updated.ok()) {
    // A 409 here means that the expected version no longer matches. Running the command again
    // reads the new version, hence the advice below.
    if (const api::APIError* e = conflict(updated.error())) {
      ui::PrintError("Module was modified by another user since you last fetched it");
      ui::PrintDim("  {}", e->Detail);
      ui::Println();
      ui::PrintInfo("Fetch the latest version and try again.");
    } else {
      ui::PrintError("Failed to update module: {}", updated.error().text());
    }
    return updated.error();
  }
  ui::PrintSuccess("Module updated: {}", updated->result.name);
  ui::PrintDim("  ID: {}", updated->result.id);
  return base::Ok();
}

// Resolves first and asks second, so the question shows the real name and ID of what will be
// deleted, even if the user typed only one of them.
base::Status runModuleDelete(cli::Command& cmd, const std::vector<std::string>& args,
                             const libraryDeleteOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  ui::StartSpinner("Resolving module...");
  resolvedModule module = TAMSO_TRY(resolveModuleReported(cmd, client, args.at(0)));
  // Must stop before the prompt, or the spinner would keep drawing over the question.
  ui::StopSpinner();
  if (!opts.force) {
    ui::Println();
    ui::PrintInfo("Delete module \"{}\"?", module.name);
    ui::PrintDim("  ID: {}", module.id);
    ui::Println();
    // The default answer is no, so pressing Enter deletes nothing.
    auto confirmed = ui::PromptConfirm("Are you sure?", false, kDeleteWithoutAsking);
    if (!confirmed.ok()) return confirmed.error();
    // Declining is a normal outcome and returns Ok, while a prompt that fails returns its error.
    // Neither reaches the delete request.
    if (!*confirmed) {
      ui::PrintInfo("Cancelled");
      return base::Ok();
    }
  }
  ui::StartSpinner("Deleting module...");
  auto deleted = client.DeleteModule(cmd.Context(), module.id);
  ui::StopSpinner();
  if (!deleted.ok()) {
    // For a delete, a 409 means that tests still import the module. The detail line carries the
    // service's own text about them.
    if (const api::APIError* e = conflict(deleted.error())) {
      ui::PrintError("Cannot delete module \"{}\": it is in use by tests", module.name);
      ui::PrintDim("  {}", e->Detail);
      ui::Println();
      ui::PrintInfo("Remove the module from those tests first, or use a different module.");
    } else {
      ui::PrintError("Failed to delete module: {}", deleted.error().text());
    }
    return deleted.error();
  }
  ui::PrintSuccess("Module deleted: {}", module.name);
  // The service's message is optional, and an empty one would leave a blank indented line.
  if (!deleted->message.empty()) ui::PrintDim("  {}", deleted->message);
  return base::Ok();
}

// Changes nothing on the service; it looks the module up and prints text to paste. It starts no
// spinner, unlike the other commands that take a module.
base::Status runModuleInsert(cli::Command& cmd, const std::vector<std::string>& args) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  resolvedModule module = TAMSO_TRY(resolveModuleReported(cmd, client, args.at(0)));
  if (rootFlags(cmd).json) {
    // Uses the resolved name, so passing an ID still gives a step that refers to the module by
    // name.
    return encodeRecordJSON(moduleImportStep{module.name});
  }
  // The name is quoted because plain YAML could change its meaning: 123 would be read as a number,
  // and a name containing ": " would not parse as one text.
  ui::PrintPlain("# Paste this into your test YAML:\n- type: module_import\n  module: " +
                 platform::yaml::DoubleQuoted(module.name) + "\n");
  return base::Ok();
}

// Lists the saved versions, whose numbers are what `module restore --version` takes.
base::Status runModuleVersions(cli::Command& cmd, const std::vector<std::string>& args) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  ui::StartSpinner("Fetching module versions...");
  resolvedModule module = TAMSO_TRY(resolveModuleReported(cmd, client, args.at(0)));
  // Whole turns the walk into a single result, so the code below sees either the full list or one
  // error and does not print a partial table.
  auto versions =
      api::Whole(api::WalkModuleVersions(client, cmd.Context(), module.id, kVersionsLimit));
  ui::StopSpinner();
  if (!versions.ok()) {
    ui::PrintError("Failed to get module versions: {}", versions.error().text());
    return versions.error();
  }
  // An empty history is not a failure, so the command says so and returns Ok.
  if (versions->empty()) {
    ui::PrintInfo("No version history for module \"{}\"", module.name);
    return base::Ok();
  }
  ui::Println();
  ui::PrintInfo("Version history for module \"{}\"", module.name);
  ui::Println();
  ui::Table table{.Headers = {"VERSION", "MODIFIED BY", "MODIFIED AT"},
                  .MinWidths = {{0, 8}, {1, 20}, {2, 20}}};
  for (const api::ModuleVersionInfo& v : *versions) {
    // Prefers the email, then the other `modified_by` value, then "-". Both fields can be absent
    // or present but empty, so each is tested for both.
    std::string by = "-";
    if (v.modified_by_email && !v.modified_by_email->empty()) {
      by = *v.modified_by_email;
    } else if (v.modified_by && !v.modified_by->empty()) {
      by = *v.modified_by;
    }
    table.AddRow({std::to_string(v.version), by, v.created_at});
  }
  table.Render();
  // Repeats the argument as the user typed it, name or ID. The version stays a placeholder because
  // the user has to pick it from the table.
  ui::PrintNextSteps({{"Restore a version:",
                       base::ShownCommand::Of("tamso", "module", "restore", args.at(0), "--version")
                           .Placeholder("<n>")}});
  return base::Ok();
}

// Resolves the module and asks the service to restore the given version. It does not ask for
// confirmation first.
base::Status runModuleRestore(cli::Command& cmd, const std::vector<std::string>& args,
                              const moduleRestoreOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  ui::StartSpinner("Restoring module...");
  resolvedModule module = TAMSO_TRY(resolveModuleReported(cmd, client, args.at(0)));
  // Returns only a status, with no module data. The name in the success line is therefore the one
  // resolved before the restore.
  base::Status restored = client.RestoreModuleVersion(cmd.Context(), module.id, opts.version);
  ui::StopSpinner();
  if (!restored.ok()) {
    ui::PrintError("Failed to restore module: {}", restored.error().text());
    return restored;
  }
  ui::PrintSuccess("Module \"{}\" restored to version {}", module.name, opts.version);
  ui::Println();
  ui::PrintNextSteps(
      {{"View restored module:", base::ShownCommand::Of("tamso", "module", "get", args.at(0))},
       {"View version history:",
        base::ShownCommand::Of("tamso", "module", "versions", args.at(0))}});
  return base::Ok();
}

// Shows which tests import the module, which is worth knowing before a delete, since the service
// refuses to delete a module in use.
base::Status runModuleUsage(cli::Command& cmd, const std::vector<std::string>& args) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  ui::StartSpinner("Fetching module usage...");
  resolvedModule module = TAMSO_TRY(resolveModuleReported(cmd, client, args.at(0)));
  auto usage = client.GetModuleUsage(cmd.Context(), module.id);
  ui::StopSpinner();
  if (!usage.ok()) {
    ui::PrintError("Failed to get module usage: {}", usage.error().text());
    return usage.error();
  }
  // No tests is a valid answer, so it gets a plain line and Ok instead of an empty table.
  if (usage->tests.empty()) {
    ui::PrintInfo("Module \"{}\" is not used by any tests", module.name);
    return base::Ok();
  }
  ui::Println();
  ui::PrintInfo("Module \"{}\" is used by {} test(s)", module.name, usage->tests.size());
  ui::Println();
  ui::Table table{.Headers = {"TEST NAME", "TEST ID"}, .MinWidths = {{0, 20}, {1, 36}}};
  for (const api::ModuleUsageTestItem& t : usage->tests)
    table.AddRow({t.name, t.id});
  table.Render();
  return base::Ok();
}

// The flags write into `opts` when the command line is parsed, long after this function has
// returned. The options are therefore shared, and withOptions passes them to the run function. The
// other builders with flags do the same.
std::unique_ptr<cli::Command> newModuleListCmd() {
  auto opts = std::make_shared<moduleListOptions>();
  auto list = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "list",
      .short_help = "List all modules",
      .long_help = "List the modules of your organization.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso module list\n"
                   "  tamso module list --search login",
      .run = withOptions(opts, runModuleList),
  });
  // The list has a `--json` flag of its own, which runModuleList passes through jsonOutput; get
  // and insert read the root flag directly.
  list->Flags().Bool("json", false, "Output results as JSON", &opts->json);
  list->Flags().String("search", "", "Filter modules by name or description", &opts->search);
  return list;
}

// Takes exactly one argument, which is what lets runModuleCreate read args.at(0) without a check.
std::unique_ptr<cli::Command> newModuleCreateCmd() {
  auto opts = std::make_shared<moduleCreateOptions>();
  auto create = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "create <name>",
      .short_help = "Create a new module",
      .long_help = "Create a new module from a YAML file with a blocks array:\n"
                   "\n"
                   "  blocks:\n"
                   "    - type: instructions\n"
                   "      step_description: Tap the Sign in button\n"
                   "    - type: instructions\n"
                   "      step_description: Enter the test account's email and password\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso module create login-flow --from-file login.yaml\n"
                   "  tamso module create login-flow --from-file login.yaml --description "
                   "\"Sign in\"",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runModuleCreate),
  });
  create->Flags().String("description", "", "Module description", &opts->description);
  // Required, so runModuleCreate opens the path without first asking whether one was given.
  create->Flags()
      .String("from-file", "", "YAML file with blocks array", &opts->from_file)
      .Require();
  return create;
}

// No flag is required, since any one of the three is enough. That at least one was given is
// checked in runModuleUpdate, after the module has been fetched.
std::unique_ptr<cli::Command> newModuleUpdateCmd() {
  auto opts = std::make_shared<moduleUpdateOptions>();
  auto update = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "update <name|id>",
      .short_help = "Update an existing module",
      .long_help = "Update a module's name, description or blocks.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso module update login-flow --from-file login.yaml\n"
                   "  tamso module update login-flow --name sign-in-flow",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runModuleUpdate),
  });
  update->Flags().String("name", "", "New module name", &opts->name);
  update->Flags().String("description", "", "New module description", &opts->description);
  update->Flags().String("from-file", "", "YAML file with new blocks array", &opts->from_file);
  return update;
}

// Uses libraryDeleteOptions, which is not declared here, in place of a struct of its own.
std::unique_ptr<cli::Command> newModuleDeleteCmd() {
  auto opts = std::make_shared<libraryDeleteOptions>();
  auto del = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "delete <name|id>",
      .short_help = "Delete a module",
      .long_help = "Delete a module. The service refuses to delete a module that tests use,\n"
                   "with a 409 conflict that names the tests.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso module delete login-flow\n"
                   "  tamso module delete login-flow --force",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runModuleDelete),
  });
  // Ties the delete flags to `opts`, from which runModuleDelete reads `force`.
  addLibraryDeleteFlags(*del, *opts);
  return del;
}

std::unique_ptr<cli::Command> newModuleRestoreCmd() {
  auto opts = std::make_shared<moduleRestoreOptions>();
  auto restore = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "restore <name|id>",
      .short_help = "Restore a module to a specific version",
      .long_help = "Restore a module to one of its earlier versions.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso module restore login-flow --version 3",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runModuleRestore),
  });
  // Required, so leaving it out is an error and the default 0 does not reach the service
  // unnoticed.
  restore->Flags().Int("version", 0, "Version number to restore to", &opts->version).Require();
  return restore;
}

}  // namespace

// Builds the `module` command and hangs its subcommands on it. The parent has no run function of
// its own. Subcommands with flags come from the builders above, while those without are declared
// in place and need no options object.
std::unique_ptr<cli::Command> newModuleCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "module",
      .short_help = "Manage reusable test modules",
      .long_help = "Manage reusable test modules.\n"
                   "\n"
                   "Modules are reusable building blocks that any test can import through a\n"
                   "module_import block, so common flows such as login, onboarding or checkout\n"
                   "are not duplicated across tests.\n"
                   "\n"
                   "COMMANDS:\n"
                   "  list    List all modules\n"
                   "  get     Show a module's details and blocks\n"
                   "  create  Create a new module from a YAML blocks file\n"
                   "  update  Update a module's name, description or blocks\n"
                   "  delete  Delete a module\n"
                   "  insert  Output a module_import snippet to paste into a test\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso module list\n"
                   "  tamso module get login-flow\n"
                   "  tamso module create login-flow --from-file login.yaml\n"
                   "  tamso module update login-flow --from-file login.yaml\n"
                   "  tamso module insert login-flow\n"
                   "  tamso module versions login-flow\n"
                   "  tamso module delete login-flow",
  });

  cmd->AddCommand(newModuleListCmd());

  // ExactArgs(1) guards the args.at(0) in runModuleGet; insert, versions and usage rely on it in
  // the same way.
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "get <name|id>",
      .short_help = "Show a module's details and blocks",
      .long_help = "Show a module's details and its blocks as YAML.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso module get login-flow",
      .args = cli::ExactArgs(1),
      .run = runModuleGet,
  }));

  cmd->AddCommand(newModuleCreateCmd());
  cmd->AddCommand(newModuleUpdateCmd());
  cmd->AddCommand(newModuleDeleteCmd());

  // The sample in the help text mirrors what runModuleInsert prints, so a change to the snippet
  // has to be made in both places.
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "insert <name|id>",
      .short_help = "Output a module_import YAML snippet",
      .long_help = "Output a module_import block to paste into a test:\n"
                   "\n"
                   "  # Paste this into your test YAML:\n"
                   "  - type: module_import\n"
                   "    module: \"Login Flow\"\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso module insert \"Login Flow\"",
      .args = cli::ExactArgs(1),
      .run = runModuleInsert,
  }));

  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "versions <name|id>",
      .short_help = "Show version history for a module",
      .long_help = "Show the version history of a module.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso module versions login-flow",
      .args = cli::ExactArgs(1),
      .run = runModuleVersions,
  }));

  cmd->AddCommand(newModuleRestoreCmd());

  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "usage <name|id>",
      .short_help = "Show tests that use a module",
      .long_help = "Show the tests that import a module.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso module usage login-flow",
      .args = cli::ExactArgs(1),
      .run = runModuleUsage,
  }));
  // The caller owns the returned command, and with it the subcommands moved into it above.
  return cmd;
}

}  // namespace tamso::cmd
