// The `script` command family: the organisation's code execution scripts.
#include <fmt/format.h>

#include <iostream>

#include "api/library.h"
#include "api/library_service.h"
#include "api/listing_walks.h"
#include "base/gotext.h"
#include "base/text.h"
#include "cmd/io/helpers.h"
#include "cmd/io/options_handler.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/commands.h"
#include "cmd/resources/org_resources.h"
#include "platform/yaml/emitter.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

// Filled by flag parsing before runScriptList runs; an empty runtime means no filter.
struct scriptListOptions {
  bool json = false;
  std::string runtime;
};

struct scriptCreateOptions {
  std::string runtime;
  std::string file;
  std::string description;
};

// Empty strings mean "leave unchanged", so an empty --name or --description has the same effect as
// not passing it.
struct scriptUpdateOptions {
  std::string file;
  std::string name;
  std::string description;
  bool allow_empty = false;
};

// The size of one page in a walk, not a cap on the result: api::Whole gathers the pages that
// follow as well.
constexpr int kScriptPageLimit = 200;
constexpr size_t kShortIDLength = 8;

// Holds just what both lookup paths can supply. Commands that need the code or other details fetch
// the script again by id.
struct resolvedScript {
  std::string id;
  std::string name;
};

// For table cells only; requests use the full id. An id shorter than eight characters comes back
// whole, because substr clamps the length.
std::string shortID(const std::string& id) {
  return id.substr(0, kShortIDLength);
}

// Turns the user's argument into the id that the later requests need, plus the stored name for
// messages. This function prints nothing; resolveScriptReported does that for the commands.
base::Result<resolvedScript> resolveScriptNameOrID(cli::Command& cmd,
                                                   const api::LibraryService& client,
                                                   std::string_view argument) {
  if (workflowref::IsUUID(argument)) {
    // A failed lookup is not returned as an error. The argument is then tried as a name, so a
    // script named like a UUID stays reachable, and a lasting failure surfaces from the listing
    // instead.
    if (auto got = client.GetScript(cmd.Context(), argument); got.ok()) {
      return resolvedScript{got->id, got->name};
    }
  }
  // The empty runtime leaves the walk unfiltered, so a script is found whatever its runtime.
  auto listed = api::Whole(api::WalkScripts(client, cmd.Context(), "", kScriptPageLimit));
  if (!listed.ok()) return base::Error::Wrap("failed to list scripts", listed.error());
  const std::string_view wanted = base::text::TrimSpace(argument);
  for (const api::CLIScriptInfo& s : *listed) {
    // Surrounding white space is ignored on both sides, but case counts: " my-validator " finds
    // "my-validator", while "My-Validator" does not. The search stops at the first match in
    // listing order.
    if (base::text::TrimSpace(s.name) == wanted) return resolvedScript{s.id, s.name};
  }
  return base::Error(
      fmt::format("script {} not found; use an exact script name or UUID", base::Quote(argument)));
}

// Prints the failure before returning it, so the commands can pass the error on with TAMSO_TRY and
// need no message of their own.
base::Result<resolvedScript> resolveScriptReported(cli::Command& cmd,
                                                   const api::LibraryService& client,
                                                   std::string_view argument) {
  auto script = resolveScriptNameOrID(cmd, client, argument);
  if (!script.ok()) {
    ui::PrintError("{}", script.error().text());
    return script.error();
  }
  return std::move(script).value();
}

// Works like resolveScriptReported: the message is printed here, and callers only propagate the
// error.
base::Result<std::string> readSource(const std::string& path) {
  auto code = readUserFile(path);
  if (!code.ok()) {
    ui::PrintError("Failed to read file: {}", code.error().text());
    return code.error();
  }
  return code;
}

// Adds context to an encoding failure; the value itself is written by encodeRecordJSON.
template <class T>
base::Status printScriptJSON(const T& value) {
  base::Status written = encodeRecordJSON(value);
  if (!written.ok()) return base::Error::Wrap("failed to marshal JSON output", written.error());
  return base::Ok();
}

base::Status runScriptList(cli::Command& cmd, const std::vector<std::string>&,
                           const scriptListOptions& opts) {
  // Settled once, before the request, because it decides both whether a spinner is shown and which
  // form the result takes.
  const bool json = jsonOutput(cmd, opts.json);
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  if (!json) ui::StartSpinner("Fetching scripts...");
  // Every page: the count is of the organisation's scripts, not of a page.
  auto listed = api::Whole(api::WalkScripts(client, cmd.Context(), opts.runtime, kScriptPageLimit));
  // Stopped before the result is looked at, so neither the error nor the table is printed while
  // the spinner is running. The other commands keep the same order.
  ui::StopSpinner();
  if (!listed.ok()) {
    ui::PrintError("Failed to list scripts: {}", listed.error().text());
    return listed.error();
  }
  // Comes before the empty check, so a script reading the output gets the encoded empty list and
  // not the "No scripts found." sentence.
  if (json) return printScriptJSON(*listed);
  if (listed->empty()) {
    ui::PrintInfo("No scripts found.");
    return base::Ok();
  }
  ui::PrintInfo("Scripts ({}):", listed->size());
  ui::Println();
  ui::Table table{.Headers = {"NAME", "RUNTIME", "ID", "DESCRIPTION"}};
  for (const api::CLIScriptInfo& s : *listed) {
    // The description is optional; a missing one becomes an empty cell, keeping four cells to
    // match the four headers.
    table.AddRow({s.name, s.runtime, shortID(s.id), s.description.value_or("")});
  }
  table.Render();
  return base::Ok();
}

base::Status runScriptGet(cli::Command& cmd, const std::vector<std::string>& args) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  resolvedScript script = TAMSO_TRY(resolveScriptReported(cmd, client, args.at(0)));
  // Resolution keeps only id and name, so the full record is fetched here. Given a valid UUID,
  // that makes two GetScript calls.
  auto got = client.GetScript(cmd.Context(), script.id);
  if (!got.ok()) {
    ui::PrintError("Failed to get script: {}", got.error().text());
    return got.error();
  }
  // This command has no --json flag of its own, so it reads the root flag directly.
  if (rootFlags(cmd).json) return printScriptJSON(*got);
  ui::PrintInfo("Name:    {}", got->name);
  ui::PrintInfo("ID:      {}", got->id);
  ui::PrintInfo("Runtime: {}", got->runtime);
  // Both an absent and an empty description drop the line, so no bare label is shown.
  if (got->description && !got->description->empty()) {
    ui::PrintInfo("Desc:    {}", *got->description);
  }
  ui::PrintInfo("Updated: {}", got->updated_at);
  ui::Println();
  // The help promises the code on standard output for redirecting to a file, so it is printed
  // plain, apart from the PrintInfo details. One newline is added after the code whether or not it
  // already ends with one.
  ui::PrintPlain(got->code + "\n");
  return base::Ok();
}

base::Status runScriptCreate(cli::Command& cmd, const std::vector<std::string>& args,
                             const scriptCreateOptions& opts) {
  // The file is read before the client is obtained, so a wrong path fails without a request being
  // made.
  std::string code = TAMSO_TRY(readSource(opts.file));
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  api::CLICreateScriptRequest req{.name = args.at(0), .code = code, .runtime = opts.runtime};
  // Left unset when the flag is empty, so the request does not carry an empty description.
  if (!opts.description.empty()) req.description = opts.description;
  ui::StartSpinner("Creating script...");
  // The runtime goes out exactly as typed; nothing in this command checks it against the names
  // listed in the help.
  auto created = client.CreateScript(cmd.Context(), req);
  ui::StopSpinner();
  if (!created.ok()) {
    ui::PrintError("Failed to create script: {}", created.error().text());
    return created.error();
  }
  ui::PrintSuccess("Created script \"{}\" (ID: {})", created->name, created->id);
  return base::Ok();
}

// Builds a partial request: a field is set only when its flag has a value, and unset fields stand
// for no change. The script is resolved first, so an unknown name is reported even when there is
// nothing to update.
base::Status runScriptUpdate(cli::Command& cmd, const std::vector<std::string>& args,
                             const scriptUpdateOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  resolvedScript script = TAMSO_TRY(resolveScriptReported(cmd, client, args.at(0)));
  api::CLIUpdateScriptRequest req;
  if (!opts.file.empty()) {
    req.code = TAMSO_TRY(readSource(opts.file));
    // A file with no code replaces the script's only when the user says so:
    // with --allow-empty, or by a yes on a terminal.
    if (api::BlankScriptCode(*req.code) && !opts.allow_empty) {
      // Without a terminal there is nobody to ask, so a blank file is an error and the stored code
      // stays as it is. In a pipeline, --allow-empty is the way through.
      if (!ui::CanAsk()) {
        ui::PrintError(
            "{} holds no code, so the script's code would be replaced with nothing; pass "
            "--allow-empty to do that",
            opts.file);
        return base::Error(fmt::format("{} holds no code", opts.file));
      }
      ui::PrintWarning(
          "{} holds no code: the code of script \"{}\" would be replaced with nothing.", opts.file,
          script.name);
      // The default answer is no. The last argument names the flag that avoids the question.
      auto confirmed = ui::PromptConfirm("Replace it with nothing?", false,
                                         "pass --allow-empty to replace the code with nothing");
      if (!confirmed.ok()) return confirmed.error();
      if (!*confirmed) {
        ui::PrintInfo("Cancelled.");
        // Declining drops the whole update, including a --name or --description given in the same
        // call, and still counts as success.
        return base::Ok();
      }
    }
    // Reached only when the file has code, --allow-empty was passed, or the user agreed. Setting
    // it before those checks would tell the request that blank code is fine without that consent.
    req.code_may_be_blank = true;
  }
  if (!opts.name.empty()) req.name = opts.name;
  if (!opts.description.empty()) req.description = opts.description;
  // Tests whether the fields are set, not what they hold, so blank code that was agreed to still
  // counts as an update. Passing --allow-empty alone sets no field and ends here with a warning
  // and success.
  if (!req.code && !req.name && !req.description) {
    ui::PrintWarning("Nothing to update. Use --file, --name, or --description.");
    return base::Ok();
  }
  ui::StartSpinner("Updating script...");
  auto updated = client.UpdateScript(cmd.Context(), script.id, req);
  ui::StopSpinner();
  if (!updated.ok()) {
    ui::PrintError("Failed to update script: {}", updated.error().text());
    return updated.error();
  }
  // Shows the name from the reply, which reflects a rename; if the reply has none, the name found
  // during resolution is used.
  ui::PrintSuccess("Updated script \"{}\"", updated->name.empty() ? script.name : updated->name);
  return base::Ok();
}

// Resolves before asking, so the question names the script that was actually found, with its full
// id, rather than the text the user typed.
base::Status runScriptDelete(cli::Command& cmd, const std::vector<std::string>& args,
                             const libraryDeleteOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  resolvedScript script = TAMSO_TRY(resolveScriptReported(cmd, client, args.at(0)));
  // With --force both the warning and the question are skipped. Otherwise anything but a yes
  // leaves the script in place, and a prompt that fails returns its error before any delete
  // request.
  if (!opts.force) {
    ui::PrintWarning("Delete script \"{}\" ({})? This cannot be undone.", script.name, script.id);
    auto confirmed =
        ui::PromptConfirm("Delete script \"" + script.name + "\"?", false, kDeleteWithoutAsking);
    if (!confirmed.ok()) return confirmed.error();
    if (!*confirmed) {
      ui::PrintInfo("Cancelled.");
      return base::Ok();
    }
  }
  ui::StartSpinner("Deleting script...");
  // Deletes by the resolved id, so the script removed is the one shown in the question even if a
  // rename happens in between.
  base::Status deleted = client.DeleteScript(cmd.Context(), script.id);
  ui::StopSpinner();
  if (!deleted.ok()) {
    ui::PrintError("Failed to delete script: {}", deleted.error().text());
    return deleted;
  }
  ui::PrintSuccess("Deleted script \"{}\"", script.name);
  return base::Ok();
}

// Lists the tests and modules that refer to a script, which is worth checking before a delete or
// an update.
base::Status runScriptUsage(cli::Command& cmd, const std::vector<std::string>& args) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  resolvedScript script = TAMSO_TRY(resolveScriptReported(cmd, client, args.at(0)));
  ui::StartSpinner("Fetching usage...");
  auto usage = client.GetScriptUsage(cmd.Context(), script.id);
  ui::StopSpinner();
  if (!usage.ok()) {
    ui::PrintError("Failed to get script usage: {}", usage.error().text());
    return usage.error();
  }
  // JSON output comes before the zero check, so an unused script still yields a record and not a
  // sentence.
  if (rootFlags(cmd).json) return encodeRecordJSON(*usage);
  if (usage->total <= 0) {
    ui::PrintInfo("Script \"{}\" is not used by any tests.", script.name);
    return base::Ok();
  }
  // The number is the reply's own total, while the rows below come from its two separate lists.
  ui::PrintInfo("Script \"{}\" is used in {} place(s):", script.name, usage->total);
  ui::Println();
  ui::Table table{.Headers = {"TYPE", "NAME", "ID"}};
  // Tests and modules share one table; the first cell tells them apart, and tests come first.
  for (const api::CLIScriptUser& t : usage->tests)
    table.AddRow({"test", t.name, shortID(t.id)});
  for (const api::CLIScriptUser& m : usage->modules) {
    table.AddRow({"module", m.name, shortID(m.id)});
  }
  table.Render();
  return base::Ok();
}

// Makes no change to the script. It resolves the argument so that the snippet is built from a
// script that exists.
base::Status runScriptInsert(cli::Command& cmd, const std::vector<std::string>& args) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  resolvedScript script = TAMSO_TRY(resolveScriptReported(cmd, client, args.at(0)));
  // The snippet carries the stored name even when an ID was given. Double quoting keeps a name
  // with a colon, a hash or a quote valid as one YAML string; my-validator gives script:
  // "my-validator".
  ui::PrintPlain("# Paste this into your test YAML:\n- type: code_execution\n  script: " +
                 platform::yaml::DoubleQuoted(script.name) + "\n");
  return base::Ok();
}

// The flags write through raw pointers into opts, which must therefore outlive this function.
// Handing the shared pointer to withOptions keeps it alive for the run; the other builders with
// options rely on the same arrangement.
std::unique_ptr<cli::Command> newScriptListCmd() {
  auto opts = std::make_shared<scriptListOptions>();
  auto list = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "list",
      .short_help = "List all scripts",
      .long_help = "List the scripts of your organization.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso script list\n"
                   "  tamso script list --runtime python",
      .run = withOptions(opts, runScriptList),
  });
  // Bound to the list options, whereas get and usage look at the root flag; jsonOutput takes this
  // value together with the command.
  list->Flags().Bool("json", false, "Output as JSON", &opts->json);
  list->Flags().String("runtime", "", "Filter by runtime (python, javascript, typescript, bash)",
                       &opts->runtime);
  return list;
}

// The exact-one-argument rule is what makes args.at(0) valid in runScriptCreate; the commands
// taking a name or ID depend on it in the same way.
std::unique_ptr<cli::Command> newScriptCreateCmd() {
  auto opts = std::make_shared<scriptCreateOptions>();
  auto create = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "create <name>",
      .short_help = "Create a new script from a local file",
      .long_help = "Create a new script from a local source file.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso script create my-validator --runtime python --file validate.py\n"
                   "  tamso script create price-check --runtime javascript --file check.js "
                   "--description \"Check the price\"",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runScriptCreate),
  });
  // Runtime and file are required at parsing, so runScriptCreate does not test for a missing flag.
  // The description stays optional.
  create->Flags()
      .String("runtime", "", "Script runtime (python, javascript, typescript, bash)",
              &opts->runtime)
      .Require();
  create->Flags().String("file", "", "Path to source file", &opts->file).Require();
  create->Flags().String("description", "", "Script description", &opts->description);
  return create;
}

std::unique_ptr<cli::Command> newScriptUpdateCmd() {
  auto opts = std::make_shared<scriptUpdateOptions>();
  auto update = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "update <name|id>",
      .short_help = "Update an existing script",
      .long_help = "Update a script's code, name or description.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso script update my-validator --file validate.py\n"
                   "  tamso script update my-validator --name order-validator",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runScriptUpdate),
  });
  // None of these is marked required, because one of them is enough; runScriptUpdate handles the
  // case where none is given.
  update->Flags().String("file", "", "Path to source file with updated code", &opts->file);
  update->Flags().String("name", "", "New script name", &opts->name);
  update->Flags().String("description", "", "New script description", &opts->description);
  // Affects only a --file with blank content; it does not clear the code by itself.
  update->Flags().Bool("allow-empty", false,
                       "Replace the code even when --file holds none (only white space)",
                       &opts->allow_empty);
  return update;
}

std::unique_ptr<cli::Command> newScriptDeleteCmd() {
  auto opts = std::make_shared<libraryDeleteOptions>();
  auto del = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "delete <name|id>",
      .short_help = "Delete a script",
      .long_help = "Delete a script.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso script delete my-validator\n"
                   "  tamso script delete my-validator --force",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runScriptDelete),
  });
  // The delete flags come from the shared helper, so --force and -f are defined in one place. It
  // receives a plain reference, and the shared pointer given to withOptions above keeps that
  // object alive.
  addLibraryDeleteFlags(*del, *opts);
  return del;
}

}  // namespace

// Builds the parent command, which has no run function of its own, and hands ownership of each
// subcommand to it. The COMMANDS text is written by hand, so a subcommand added or removed below
// needs the same change there.
std::unique_ptr<cli::Command> newScriptCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "script",
      .short_help = "Manage code execution scripts",
      .long_help =
          "Manage code execution scripts.\n"
          "\n"
          "Scripts are sandboxed code snippets (Python, JavaScript, TypeScript, Bash) used by\n"
          "code_execution blocks. They run during test execution to perform custom logic,\n"
          "data validation or API calls.\n"
          "\n"
          "COMMANDS:\n"
          "  list    List all scripts\n"
          "  get     Show a script's details and code\n"
          "  create  Create a new script from a local file\n"
          "  update  Update an existing script\n"
          "  delete  Delete a script\n"
          "  usage   Show tests that use a script\n"
          "  insert  Output a code_execution YAML snippet\n"
          "\n"
          "EXAMPLES:\n"
          "  tamso script list\n"
          "  tamso script list --runtime python\n"
          "  tamso script get my-validator\n"
          "  tamso script create my-validator --runtime python --file validate.py\n"
          "  tamso script update my-validator --file validate.py\n"
          "  tamso script usage my-validator\n"
          "  tamso script insert my-validator\n"
          "  tamso script delete my-validator",
  });

  cmd->AddCommand(newScriptListCmd());

  // Defined inline because it has no flags of its own, so it needs no options object and
  // runScriptGet can be used directly. The same holds for usage and insert.
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "get <name|id>",
      .short_help = "Show a script's details and code",
      .long_help = "Show a script's details; the code goes to standard output.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso script get my-validator\n"
                   "  tamso script get my-validator > validate.py",
      .args = cli::ExactArgs(1),
      .run = runScriptGet,
  }));

  cmd->AddCommand(newScriptCreateCmd());

  cmd->AddCommand(newScriptUpdateCmd());

  cmd->AddCommand(newScriptDeleteCmd());

  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "usage <name|id>",
      .short_help = "Show tests that use a script",
      .long_help = "Show the tests and modules that use a script.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso script usage my-validator",
      .args = cli::ExactArgs(1),
      .run = runScriptUsage,
  }));

  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "insert <name|id>",
      .short_help = "Output a code_execution YAML snippet",
      .long_help = "Output a code_execution block to paste into a test.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso script insert my-validator",
      .args = cli::ExactArgs(1),
      .run = runScriptInsert,
  }));
  return cmd;
}

}  // namespace tamso::cmd
