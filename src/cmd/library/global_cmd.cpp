// The `global` command family: organisation-wide global variables
// (`global var`) and launch variables (`global launch-var`).
#include "cmd/library/global_cmd.h"

#include <fmt/format.h>

#include <iostream>

#include "api/variables.h"
#include "api/variables_service.h"
#include "base/gotext.h"
#include "base/text.h"
#include "cmd/io/helpers.h"
#include "cmd/io/options_handler.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"
#include "cmd/resources/org_resources.h"
#include "device/start_artifact.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Whether the description was given is asked of the command, but secret is used as it stands:
// without the flag the new variable is not secret.
struct launchVarCreateOptions {
  std::string description;
  bool secret = false;
};

// A field here means something just when its flag was given. The handler checks that for each one,
// since an empty string and secret set to false are both valid new values.
struct launchVarUpdateOptions {
  std::string key;
  std::string value;
  std::string description;
  bool secret = false;
};

// A fixed text, so the output does not tell how long the secret is or whether it is empty.
constexpr std::string_view kMasked = "********";

base::Error reportedGlobalError(base::Error err) {
  // Passed as an argument so that braces in the message, likely in a program with {{global.name}}
  // syntax, are not read as format fields.
  ui::PrintError("{}", err.text());
  return err;
}

std::string shownLaunchValue(const api::OrgLaunchVariable& v) {
  // A plain empty value stays empty here, unlike in shownGlobalValue, which prints "(empty)".
  return v.is_secret ? std::string(kMasked) : v.value;
}

// The variable behind "Resolving ..."/"Fetching ..." spinners; a failure is printed.
base::Result<api::OrgLaunchVariable> resolveLaunchVarReported(cli::Command& cmd,
                                                              const api::VariablesService& client,
                                                              std::string_view spinner,
                                                              std::string_view argument) {
  ui::StartSpinner(spinner);
  // The resolver works on the caller's client and lives for this one lookup, so the client has to
  // outlast the call.
  device::VariablesResolver resolver(client);
  auto found = device::ResolveLaunchVar(cmd.Context(), resolver, argument);
  // Stopped before the result is looked at, so the error line is not printed into a running
  // spinner.
  ui::StopSpinner();
  // The error is already on screen when callers receive it. They hand it up with TAMSO_TRY and
  // must not print it again.
  if (!found.ok()) return reportedGlobalError(found.error());
  return std::move(found).value();
}

base::Status runGlobalLaunchVarList(cli::Command& cmd, const std::vector<std::string>&) {
  // The shared pointer is kept in a local variable for the whole function because client is a
  // plain reference into it. Binding the reference to a temporary pointer could leave it dangling.
  // The other handlers here follow the same pattern.
  std::shared_ptr<const api::VariablesService> variables =
      TAMSO_TRY(services(cmd).launchVarSetupClient(cmd));
  const api::VariablesService& client = *variables;
  ui::StartSpinner("Fetching launch variables...");
  auto listed = client.ListOrgLaunchVariables(cmd.Context());
  ui::StopSpinner();
  if (!listed.ok()) {
    ui::PrintError("Failed to list launch variables: {}", listed.error().text());
    return listed.error();
  }
  // The JSON switch is read from the root flags; these commands declare no --json of their own,
  // unlike file list. It is tested before the empty case, so an empty library still yields JSON.
  if (rootFlags(cmd).json) return encodeRecordJSON(*listed);
  if (listed->result.empty()) {
    ui::PrintInfo("No launch variables found");
    ui::Println();
    ui::PrintNextSteps({{"Create a launch variable:", "tamso global launch-var create KEY=VALUE"}});
    return base::Ok();
  }
  ui::Println();
  ui::PrintInfo("Launch variables ({})", listed->result.size());
  ui::Println();
  // Each pair is a column index and its least width, so the columns keep their shape when the
  // values are short.
  ui::Table table{.Headers = {"KEY", "VALUE", "TYPE", "DESCRIPTION", "TESTS", "UPDATED"},
                  .MinWidths = {{0, 20}, {1, 12}, {2, 8}, {3, 24}, {4, 5}, {5, 20}}};
  for (const api::OrgLaunchVariable& v : listed->result) {
    table.AddRow({v.key, shownLaunchValue(v), v.is_secret ? "secret" : "plain",
                  v.description.empty() ? "-" : v.description,
                  std::to_string(v.attached_test_count), v.updated_at});
  }
  table.Render();
  return base::Ok();
}

base::Status runGlobalLaunchVarGet(cli::Command& cmd, const std::vector<std::string>& args) {
  std::shared_ptr<const api::VariablesService> variables =
      TAMSO_TRY(services(cmd).launchVarSetupClient(cmd));
  const api::VariablesService& client = *variables;
  // The lookup accepts a key or an ID and returns the whole record, so no further request is
  // needed.
  api::OrgLaunchVariable v =
      TAMSO_TRY(resolveLaunchVarReported(cmd, client, "Fetching launch variable...", args.at(0)));
  if (rootFlags(cmd).json) return encodeRecordJSON(v);
  ui::PrintInfo("Launch variable: {}", v.key);
  ui::PrintDim("  ID:          {}", v.id);
  ui::PrintDim("  Value:       {}", shownLaunchValue(v));
  ui::PrintDim("  Secret:      {}", v.is_secret);
  // The line is left out for an empty description, where the list shows "-".
  if (!v.description.empty()) ui::PrintDim("  Description: {}", v.description);
  ui::PrintDim("  Tests:       {}", v.attached_test_count);
  ui::PrintDim("  Updated:     {}", v.updated_at);
  return base::Ok();
}

base::Status runGlobalLaunchVarCreate(cli::Command& cmd, const std::vector<std::string>& args,
                                      const launchVarCreateOptions& opts) {
  // Parsed before the client is obtained, so a malformed argument fails without a request. The
  // value is everything after the first "=", so URLs with query strings pass whole.
  auto pair = parseKeyValueArg(args.at(0));
  if (!pair.ok()) return reportedGlobalError(pair.error());
  std::shared_ptr<const api::VariablesService> variables =
      TAMSO_TRY(services(cmd).launchVarSetupClient(cmd));
  const api::VariablesService& client = *variables;
  // Keeps three cases apart: no flag leaves it unset, --description "" sends an empty text,
  // anything else sends that text. The view points into opts, which outlives the call.
  std::optional<std::string_view> description;
  if (cmd.Changed("description")) description = opts.description;
  ui::StartSpinner("Creating launch variable...");
  auto created =
      client.AddOrgLaunchVariable(cmd.Context(), pair->key, pair->value, description, opts.secret);
  ui::StopSpinner();
  if (!created.ok()) {
    ui::PrintError("Failed to create launch variable: {}", created.error().text());
    return created.error();
  }
  if (rootFlags(cmd).json) return encodeRecordJSON(*created);
  // Key and description are taken from the reply, so the user sees what was stored rather than
  // what was typed.
  ui::PrintSuccess("Created launch variable '{}'", created->result.key);
  if (!created->result.description.empty()) {
    ui::PrintDim("  Description: {}", created->result.description);
  }
  return base::Ok();
}

base::Status runGlobalLaunchVarUpdate(cli::Command& cmd, const std::vector<std::string>& args,
                                      const launchVarUpdateOptions& opts) {
  std::shared_ptr<const api::VariablesService> variables =
      TAMSO_TRY(services(cmd).launchVarSetupClient(cmd));
  const api::VariablesService& client = *variables;
  // Resolving comes before the check for missing flags, so an unknown variable is reported first
  // even when there is nothing to update.
  api::OrgLaunchVariable v =
      TAMSO_TRY(resolveLaunchVarReported(cmd, client, "Resolving launch variable...", args.at(0)));
  // Each optional is set just when its flag was given, which lets the request separate "leave
  // alone" from "set to empty" or "set to false". The text ones are views into opts and must not
  // outlive it.
  std::optional<std::string_view> key, value, description;
  std::optional<bool> secret;
  if (cmd.Changed("key")) key = opts.key;
  if (cmd.Changed("value")) value = opts.value;
  if (cmd.Changed("description")) description = opts.description;
  if (cmd.Changed("secret")) secret = opts.secret;
  // The tests ask whether an optional is set, not what it holds. With --secret=false, secret holds
  // false but is set, so !secret is false and the update goes ahead.
  if (!key && !value && !description && !secret) {
    return reportedGlobalError(base::Error(
        "nothing to update; provide at least one of --key, --value, --description, or --secret"));
  }
  ui::StartSpinner("Updating launch variable...");
  // Addresses the variable by the resolved ID, so the key itself can be changed in the same
  // request.
  auto updated =
      client.UpdateOrgLaunchVariable(cmd.Context(), v.id, key, value, description, secret);
  ui::StopSpinner();
  if (!updated.ok()) {
    ui::PrintError("Failed to update launch variable: {}", updated.error().text());
    return updated.error();
  }
  if (rootFlags(cmd).json) return encodeRecordJSON(*updated);
  // Prints the key from the reply, which is the new one after a rename.
  ui::PrintSuccess("Updated launch variable '{}'", updated->result.key);
  return base::Ok();
}

base::Status runGlobalLaunchVarDelete(cli::Command& cmd, const std::vector<std::string>& args,
                                      const libraryDeleteOptions& opts) {
  std::shared_ptr<const api::VariablesService> variables =
      TAMSO_TRY(services(cmd).launchVarSetupClient(cmd));
  const api::VariablesService& client = *variables;
  // Looked up before the question, so a wrong key fails at once and the prompt names the variable
  // by its key even if an ID was typed.
  api::OrgLaunchVariable v =
      TAMSO_TRY(resolveLaunchVarReported(cmd, client, "Resolving launch variable...", args.at(0)));
  // The question is skipped by --force alone; --json does not skip it.
  if (!opts.force) {
    ui::PrintWarning("This will delete launch variable '{}'", v.key);
    // The default answer is no. A failed prompt returns its error, a refusal returns success, and
    // in both cases nothing is deleted.
    auto confirmed = ui::PromptConfirm("Continue?", false, kDeleteWithoutAsking);
    if (!confirmed.ok()) return confirmed.error();
    if (!*confirmed) {
      ui::PrintInfo("Cancelled");
      return base::Ok();
    }
  }
  ui::StartSpinner("Deleting launch variable...");
  auto deleted = client.DeleteOrgLaunchVariable(cmd.Context(), v.id);
  ui::StopSpinner();
  if (!deleted.ok()) {
    ui::PrintError("Failed to delete launch variable: {}", deleted.error().text());
    return deleted.error();
  }
  if (rootFlags(cmd).json) return encodeRecordJSON(*deleted);
  // The reply is about the deletion, so the key comes from the record resolved earlier.
  ui::PrintSuccess("Deleted launch variable '{}'", v.key);
  // The line appears just when tests were using the variable.
  if (deleted->detached_test_count > 0) {
    ui::PrintDim("  Detached from {} test(s)", deleted->detached_test_count);
  }
  return base::Ok();
}

// The first variable of exactly that name (no trimming, case counts).
const api::GlobalVariableRow* findGlobalVariable(const api::GlobalVariablesResponse& all,
                                                 std::string_view name) {
  for (const api::GlobalVariableRow& v : all.result) {
    // The pointer leads into the response passed in, so that response must stay alive and
    // unchanged while the row is used. Callers keep it in a local variable for this reason, and
    // must handle a null result.
    if (v.variable_name == name) return &v;
  }
  return nullptr;
}

// Fetches the complete list, because get, set and delete find a variable by name on this side with
// findGlobalVariable. The failure text becomes the prefix of the error line, as in "Failed to list
// global variables: ...".
base::Result<api::GlobalVariablesResponse> listGlobalVariables(cli::Command& cmd,
                                                               const api::VariablesService& client,
                                                               std::string_view spinner,
                                                               std::string_view failure) {
  ui::StartSpinner(spinner);
  auto listed = client.ListGlobalVariables(cmd.Context());
  ui::StopSpinner();
  if (!listed.ok()) {
    ui::PrintError("{}: {}", failure, listed.error().text());
    return listed.error();
  }
  // Moves the list out of the result instead of copying every row.
  return std::move(listed).value();
}

base::Status runGlobalVarList(cli::Command& cmd, const std::vector<std::string>&) {
  std::shared_ptr<const api::VariablesService> variables =
      TAMSO_TRY(services(cmd).globalVarSetupClient(cmd));
  const api::VariablesService& client = *variables;
  api::GlobalVariablesResponse all = TAMSO_TRY(listGlobalVariables(
      cmd, client, "Fetching global variables...", "Failed to list global variables"));
  if (rootFlags(cmd).json) return encodeRecordJSON(all);
  if (all.result.empty()) {
    ui::PrintInfo("No global variables set");
    ui::Println();
    ui::PrintNextSteps({{"Set a variable:", "tamso global var set name=value"}});
    return base::Ok();
  }
  ui::Println();
  ui::PrintInfo("Global variables ({})", all.result.size());
  ui::Println();
  ui::Table table{.Headers = {"NAME", "VALUE", "DESCRIPTION", "USAGE"},
                  .MinWidths = {{0, 20}, {1, 25}, {2, 20}, {3, 20}}};
  for (const api::GlobalVariableRow& v : all.result) {
    // In a format string a doubled brace prints one, so four give two and the pair in the middle
    // takes the name: base-url is shown as {{global.base-url}}, ready to paste into a step.
    table.AddRow({v.variable_name, shownGlobalValue(v), v.description.value_or(""),
                  fmt::format("{{{{global.{}}}}}", v.variable_name)});
  }
  table.Render();
  return base::Ok();
}

base::Status runGlobalVarGet(cli::Command& cmd, const std::vector<std::string>& args) {
  std::shared_ptr<const api::VariablesService> variables =
      TAMSO_TRY(services(cmd).globalVarSetupClient(cmd));
  const api::VariablesService& client = *variables;
  api::GlobalVariablesResponse all = TAMSO_TRY(
      listGlobalVariables(cmd, client, "Fetching variable...", "Failed to fetch global variables"));
  const api::GlobalVariableRow* v = findGlobalVariable(all, args.at(0));
  // A missing name is an error with a non-empty status, so scripts can tell it from a variable
  // without a value, which prints "(empty)".
  if (!v) {
    ui::PrintError("Global variable '{}' not found", args.at(0));
    return base::Error("variable not found");
  }
  // Encodes the one row found, not the list that was fetched.
  if (rootFlags(cmd).json) return encodeRecordJSON(*v);
  // Prints the value and a newline with no label, which suits capture by a shell. A secret still
  // comes out masked.
  ui::PrintPlain(shownGlobalValue(*v) + "\n");
  return base::Ok();
}

// Whether --secret or --no-secret was given is what counts, not their values.
base::Status runGlobalVarSet(cli::Command& cmd, const std::vector<std::string>& args) {
  // Refused here because globalVarWriteOptions would otherwise let --secret win without a word.
  if (cmd.Changed("secret") && cmd.Changed("no-secret")) {
    return reportedGlobalError(base::Error("use either --secret or --no-secret, not both"));
  }
  const std::string& arg = args.at(0);
  // Splits at the first "=", so "query=a=b" has the name "query" and the value "a=b". Without "="
  // the whole argument is the name and the value is empty. Nothing is trimmed, unlike in
  // parseKeyValueArg: spaces around the name become part of it and count in the lookup below.
  const size_t eq = arg.find('=');
  const std::string name = eq == std::string::npos ? arg : arg.substr(0, eq);
  const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
  // Catches both an empty argument and one that begins with "=", before any request is made.
  if (name.empty()) {
    ui::PrintError("Variable name cannot be empty");
    return base::Error("empty variable name");
  }
  std::shared_ptr<const api::VariablesService> variables =
      TAMSO_TRY(services(cmd).globalVarSetupClient(cmd));
  const api::VariablesService& client = *variables;
  // Read before writing for two reasons: the name decides between update and add, and an existing
  // row tells whether the variable is secret now.
  api::GlobalVariablesResponse all = TAMSO_TRY(listGlobalVariables(
      cmd, client, "Checking existing variables...", "Failed to check existing variables"));
  const api::GlobalVariableRow* existing = findGlobalVariable(all, name);
  // Works from the flags and the old row; an unset result means that the request states no wish
  // about secrecy.
  const std::optional<bool> secret =
      globalVarWriteOptions(cmd.Changed("secret"), cmd.Changed("no-secret"), existing);
  if (existing) {
    ui::StartSpinner("Updating variable...");
    // The update goes by ID and passes the same name again, so the variable is not renamed.
    auto updated = client.UpdateGlobalVariable(cmd.Context(), existing->id.String(), name,
                                               std::string_view(value), secret);
    ui::StopSpinner();
    if (!updated.ok()) {
      ui::PrintError("Failed to update variable: {}", updated.error().text());
      return updated.error();
    }
    ui::PrintSuccess("Updated global variable '{}'", name);
    return base::Ok();
  }
  ui::StartSpinner("Adding variable...");
  auto added = client.AddGlobalVariable(cmd.Context(), name, value, secret);
  ui::StopSpinner();
  if (!added.ok()) {
    ui::PrintError("Failed to add variable: {}", added.error().text());
    return added.error();
  }
  // The name is passed twice, once for the quotes and once for the usage hint, where the doubled
  // braces print as {{global.name}} with the real name.
  ui::PrintSuccess("Added global variable '{}' (use as {{{{global.{}}}}} in step descriptions)",
                   name, name);
  return base::Ok();
}

base::Status runGlobalVarDelete(cli::Command& cmd, const std::vector<std::string>& args) {
  std::shared_ptr<const api::VariablesService> variables =
      TAMSO_TRY(services(cmd).globalVarSetupClient(cmd));
  const api::VariablesService& client = *variables;
  // The user gives a name but the delete call takes an ID, so the list is fetched to translate one
  // into the other. No question is asked first, unlike for launch variables.
  api::GlobalVariablesResponse all = TAMSO_TRY(
      listGlobalVariables(cmd, client, "Finding variable...", "Failed to fetch global variables"));
  const api::GlobalVariableRow* v = findGlobalVariable(all, args.at(0));
  if (!v) {
    ui::PrintError("Global variable '{}' not found", args.at(0));
    return base::Error("variable not found");
  }
  ui::StartSpinner("Deleting variable...");
  base::Status deleted = client.DeleteGlobalVariable(cmd.Context(), v->id.String());
  ui::StopSpinner();
  if (!deleted.ok()) {
    ui::PrintError("Failed to delete variable: {}", deleted.error().text());
    // This call returns a plain status with no value in it, so the status itself is handed back
    // rather than its error.
    return deleted;
  }
  ui::PrintSuccess("Deleted global variable '{}'", args.at(0));
  return base::Ok();
}

std::unique_ptr<cli::Command> newLaunchVarCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "launch-var",
      .aliases = {"launch-vars", "launch-variable"},
      .short_help = "Manage org-wide launch variables",
      .long_help = "Manage org-wide launch variables.\n"
                   "\n"
                   "Launch variables are stored once at the organization level and then attached\n"
                   "to tests from the web UI. This command manages the reusable library entries.",
  });

  auto list = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "list",
      .short_help = "List all org launch variables",
      .args = cli::NoArgs(),
      .run = runGlobalLaunchVarList,
  });
  // Kept for old command lines; changes nothing.
  list->Flags().Bool("show-values", false,
                     "Deprecated: non-secret values are always shown; secret values stay masked");
  // Adding hands the command over to the parent and leaves list empty, so its flags have to be
  // declared before this point.
  cmd->AddCommand(std::move(list));

  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "get <key|id>",
      .short_help = "Get a single launch variable",
      .args = cli::ExactArgs(1),
      .run = runGlobalLaunchVarGet,
  }));

  // Shared between the flag parser, which writes into it, and the handler, which reads it after
  // this function has returned.
  auto create_opts = std::make_shared<launchVarCreateOptions>();
  auto create = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "create <KEY>=<VALUE>",
      .short_help = "Create a launch variable",
      .long_help =
          "Create a launch variable in the organization's library.\n"
          "\n"
          "EXAMPLES:\n"
          "  tamso global launch-var create API_BASE_URL=https://staging.example.com\n"
          "  tamso global launch-var create FEATURE_FLAG=on --description \"New checkout\"",
      .args = cli::ExactArgs(1),
      .run = withOptions(create_opts, runGlobalLaunchVarCreate),
  });
  create->Flags().String("description", "", "Optional description", &create_opts->description);
  create->Flags().Bool("secret", false, "Encrypt the value and hide it from reads",
                       &create_opts->secret);
  cmd->AddCommand(std::move(create));

  // Create and update have separate option objects, so a default or a value of one cannot show up
  // in the other.
  auto update_opts = std::make_shared<launchVarUpdateOptions>();
  auto update = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "update <key|id>",
      .short_help = "Update a launch variable",
      .long_help = "Update a launch variable's key, value, description or secrecy.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso global launch-var update API_BASE_URL --value https://example.com\n"
                   "  tamso global launch-var update API_BASE_URL --key API_URL --description "
                   "\"Service address\"\n"
                   "  tamso global launch-var update 1b4e28ba-2fa1-11d2-883f-0016d3cca427 "
                   "--description \"\"",
      .args = cli::ExactArgs(1),
      .run = withOptions(update_opts, runGlobalLaunchVarUpdate),
  });
  update->Flags().String("key", "", "New key", &update_opts->key);
  update->Flags().String("value", "", "New value", &update_opts->value);
  update->Flags().String("description", "", "New description (use empty string to clear)",
                         &update_opts->description);
  // The default false is never sent by itself: runGlobalLaunchVarUpdate passes secrecy on just
  // when the flag was given.
  update->Flags().Bool("secret", false, "Set secrecy state (use --secret=false for non-secret)",
                       &update_opts->secret);
  cmd->AddCommand(std::move(update));

  auto delete_opts = std::make_shared<libraryDeleteOptions>();
  auto del = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "delete <key|id>",
      .short_help = "Delete a launch variable",
      .long_help = "Delete a launch variable. Its attachments to tests are removed as well.",
      .args = cli::ExactArgs(1),
      .run = withOptions(delete_opts, runGlobalLaunchVarDelete),
  });
  // Has to come before the move below, while del still owns the command, and has to bind the same
  // object that the handler reads.
  addLibraryDeleteFlags(*del, *delete_opts);
  cmd->AddCommand(std::move(del));
  return cmd;
}

std::unique_ptr<cli::Command> newGlobalVarCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "var",
      .short_help = "Manage org-wide global variables ({{global.name}} syntax)",
      .long_help =
          "Manage org-wide global variables.\n"
          "\n"
          "Global variables use the syntax {{global.variable-name}} in step descriptions and\n"
          "are available to every test in your organization. A test's local variable of the\n"
          "same name takes precedence. Unlike test variables (tamso test var), which belong\n"
          "to one test, global variables are shared.\n"
          "\n"
          "COMMANDS:\n"
          "  list    List all global variables\n"
          "  get     Get a global variable's value\n"
          "  set     Add or update a global variable\n"
          "  delete  Delete a global variable by name\n"
          "\n"
          "EXAMPLES:\n"
          "  tamso global var list\n"
          "  tamso global var get base-url\n"
          "  tamso global var set base-url=https://staging.example.com\n"
          "  tamso global var set api-token=secret123 --secret\n"
          "  tamso global var delete base-url",
  });

  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "list",
      .short_help = "List all global variables",
      .args = cli::NoArgs(),
      .run = runGlobalVarList,
  }));
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "get <NAME>",
      .short_help = "Get a global variable's value",
      .args = cli::ExactArgs(1),
      .run = runGlobalVarGet,
  }));

  // Takes exactly one argument, so a value with spaces must be quoted together with its name, as
  // in "greeting=hello there".
  auto set = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "set <NAME>=<VALUE> or <NAME>",
      .short_help = "Add or update a global variable",
      .long_help =
          "Add or update a global variable. An existing name is updated, otherwise a\n"
          "variable is created. The value is optional: leaving out the \"=\" creates a\n"
          "name-only variable whose value is filled at run time by extraction or code blocks.\n"
          "\n"
          "EXAMPLES:\n"
          "  tamso global var set base-url=https://staging.example.com\n"
          "  tamso global var set api-token=secret123 --secret\n"
          "  tamso global var set extracted-code\n"
          "  tamso global var set api-token=public --no-secret",
      .args = cli::ExactArgs(1),
      .run = runGlobalVarSet,
  });
  // Neither flag is bound to a field, because runGlobalVarSet asks just whether it was given. As a
  // result --secret=false acts like --secret; plaintext is requested with --no-secret.
  set->Flags().Bool("secret", false, "Store the value as an encrypted secret");
  set->Flags().Bool("no-secret", false, "Store the value as plaintext");
  cmd->AddCommand(std::move(set));

  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "delete <NAME>",
      .short_help = "Delete a global variable by name",
      .args = cli::ExactArgs(1),
      .run = runGlobalVarDelete,
  }));
  return cmd;
}

}  // namespace

std::string shownGlobalValue(const api::GlobalVariableRow& v) {
  // Secrecy is tested first, so a secret with no value is masked too and does not show that it is
  // empty. A row without the field counts as not secret.
  if (v.is_secret && *v.is_secret) return std::string(kMasked);
  // A missing value and an empty one look the same to the reader: both fall through to "(empty)".
  if (v.variable_value && !v.variable_value->empty()) return *v.variable_value;
  return "(empty)";
}

std::optional<bool> globalVarWriteOptions(bool secret_given, bool no_secret_given,
                                          const api::GlobalVariableRow* existing) {
  // The flags come first, then the old state. If both were given this one would win, but
  // runGlobalVarSet refuses that case beforehand.
  if (secret_given) return true;
  if (no_secret_given) return false;
  // Keeps a secret secret: setting a new value for an existing secret without flags asks for true
  // again. A new variable, or an existing plain one, gives an unset result instead of false.
  if (existing && existing->is_secret && *existing->is_secret) return true;
  return std::nullopt;
}

base::Result<keyValueArg> parseKeyValueArg(std::string_view argument) {
  const size_t eq = argument.find('=');
  // Refuses an argument without "=" and one that begins with it. "KEY=" passes and gives an empty
  // value.
  if (eq == std::string_view::npos || eq == 0) {
    return base::Error("invalid format, expected KEY=VALUE");
  }
  // The key is trimmed but the value is not: " KEY = v" gives "KEY" and " v". An argument such as
  // " =v" passes the first test and is refused here, once trimming has left nothing.
  std::string_view key = base::text::TrimSpace(argument.substr(0, eq));
  if (key.empty()) return base::Error("key cannot be empty");
  // Copies both parts into strings, so the result does not depend on the argument's memory.
  return keyValueArg{std::string(key), std::string(argument.substr(eq + 1))};
}

// Builds a parent with no handler of its own and joins the two subfamilies, which use different
// service clients: launch variables are found by key or ID, global variables by exact name.
std::unique_ptr<cli::Command> newGlobalCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "global",
      .short_help = "Manage org-wide global resources",
      .long_help = "Manage global resources shared across all tests in your organization.",
  });
  cmd->AddCommand(newLaunchVarCmd());
  cmd->AddCommand(newGlobalVarCmd());
  return cmd;
}

}  // namespace tamso::cmd
