// `test var list|get|set|rename|delete|clear`: the named values a test
// substitutes into its step descriptions as {{name}}.
#include <fmt/format.h>

#include <iostream>

#include "api/test_variables_service.h"
#include "api/tests.h"
#include "base/shown_command.h"
#include "cmd/io/options_handler.h"
#include "cmd/kit/services.h"
#include "cmd/run_start/run_options.h"
#include "cmd/test/test_cmds.h"
#include "cmd/test/test_settings.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Builds the `var` command and runs its six subcommands against the variables service. Each
// handler resolves the test name to a client, asking for read access to look and change access to
// modify, then makes its service call under a spinner. Get, set and rename first fetch the whole
// list and search it locally, while delete and clear go straight to the service. Handlers print
// their own failure message and also return the error, so the exit status reflects it. The one
// piece of state kept between building and running a command is the force flag of clear, held in a
// shared options object.
struct varClearOptions {
  bool force = false;
};

// Completes the message after a name that isValidVariableName rejects; set and rename share it, so
// it has to agree with that check.
constexpr char kNameRule[] = "must use letters, numbers, hyphens, or underscores";

// Runs the call between starting and stopping the spinner and returns its result untouched,
// success or error. T cannot be deduced from a lambda, so callers name the response type
// explicitly.
template <class T>
base::Result<T> underSpinner(std::string_view message,
                             const std::function<base::Result<T>()>& call) {
  ui::StartSpinner(message);
  auto result = call();
  // Stopped before returning, so the message a caller prints next does not mix with a running
  // spinner.
  ui::StopSpinner();
  return result;
}

// The counterpart for calls that yield just a status; without a template parameter, a lambda
// converts with no type named.
base::Status statusUnderSpinner(std::string_view message,
                                const std::function<base::Status()>& call) {
  ui::StartSpinner(message);
  base::Status status = call();
  ui::StopSpinner();
  return status;
}

// Fetches the variables and reports a failure itself, so callers pass the error on without
// printing it again. The failure text is a format string with one {} for the error.
base::Result<std::vector<api::CustomVariable>> listVariables(const testClient& tc,
                                                             const base::Context& ctx,
                                                             std::string_view spinner,
                                                             std::string_view failure) {
  auto listed = underSpinner<api::CustomVariablesResponse>(
      spinner, [&] { return tc.families->testVariables.ListCustomVariables(ctx, tc.id); });
  if (!listed.ok()) {
    // The pattern arrives at run time, hence fmt::runtime. The finished text goes in as an
    // argument to "{}", so braces inside an error message are not parsed as placeholders.
    ui::PrintError("{}", fmt::format(fmt::runtime(failure), listed.error().text()));
    return listed.error();
  }
  return std::move(listed->result);
}

// Exact, case-sensitive search that returns the first match or null. The pointer refers into the
// caller's vector, so that vector must stay alive and unchanged while the pointer is used.
const api::CustomVariable* findVariable(const std::vector<api::CustomVariable>& vars,
                                        std::string_view name) {
  for (const api::CustomVariable& v : vars) {
    if (v.variable_name == name) return &v;
  }
  return nullptr;
}

// For display: an empty value becomes a visible marker instead of a blank. Set stores the raw
// value.
std::string shownValue(const std::string& value) {
  return value.empty() ? "(empty)" : value;
}

base::Status runTestVarList(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& test = args.at(0);
  testClient tc = TAMSO_TRY(services(cmd).resolveTestClient(cmd, test, testAccess::read));
  auto vars = TAMSO_TRY(
      listVariables(tc, cmd.Context(), "Fetching variables...", "Failed to list variables: {}"));
  // Having no variables is a normal outcome: the user gets a hint for setting one, and the command
  // succeeds.
  if (vars.empty()) {
    ui::PrintInfo("No variables set for test '{}'", test);
    ui::Println();
    ui::PrintNextSteps({{"Set a variable:", base::ShownCommand::Of("tamso", "test", "var", "set",
                                                                   test, "name=value")}});
    return base::Ok();
  }
  ui::Println();
  ui::PrintInfo("Variables for '{}' ({})", test, vars.size());
  ui::Println();
  ui::Table table = ui::NewTable({"NAME", "VALUE", "USAGE"});
  table.SetMinWidth(0, 20);
  table.SetMinWidth(1, 30);
  table.SetMinWidth(2, 25);
  for (const api::CustomVariable& v : vars) {
    // Plain string concatenation, not a format call, so the doubled braces stay doubled: username
    // is shown as {{username}}, ready to paste into a step.
    table.AddRow({v.variable_name, shownValue(v.variable_value), "{{" + v.variable_name + "}}"});
  }
  table.Render();
  return base::Ok();
}

base::Status runTestVarGet(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& test = args.at(0);
  const std::string& name = args.at(1);
  testClient tc = TAMSO_TRY(services(cmd).resolveTestClient(cmd, test, testAccess::read));
  auto vars = TAMSO_TRY(
      listVariables(tc, cmd.Context(), "Fetching variable...", "Failed to fetch variables: {}"));
  const api::CustomVariable* v = findVariable(vars, name);
  // Unlike the empty list above, a missing name is an error, so a script can tell it from a
  // variable whose value is empty.
  if (!v) {
    ui::PrintError("Variable '{}' not found on test '{}'", name, test);
    return base::Error("variable not found");
  }
  ui::PrintPlain(shownValue(v->variable_value) + "\n");
  return base::Ok();
}

// Adds or updates depending on whether the name already exists. The argument is parsed and checked
// first, so a bad name fails before the test is resolved or the service is called.
base::Status runTestVarSet(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& test = args.at(0);
  const std::string& assignment = args.at(1);
  // Splits at the first equals sign, so url=a=b gives the name url and the value a=b.
  const size_t eq = assignment.find('=');
  // Without an equals sign, eq is npos and substr takes the whole argument. Both otp and otp=
  // therefore give the name otp and an empty value, while =x gives an empty name, rejected below.
  const std::string name = assignment.substr(0, eq);
  const std::string value = eq == std::string::npos ? "" : assignment.substr(eq + 1);
  if (name.empty()) {
    ui::PrintError("Variable name cannot be empty");
    return base::Error("empty variable name");
  }
  if (!isValidVariableName(name)) {
    ui::PrintError("Invalid variable name '{}': {}", name, kNameRule);
    return base::Error("invalid variable name");
  }
  testClient tc = TAMSO_TRY(services(cmd).resolveTestClient(cmd, test, testAccess::change));
  const base::Context& ctx = cmd.Context();
  // The list decides between the two calls below: an update addresses the variable by its id, an
  // add passes the name.
  auto vars = TAMSO_TRY(listVariables(tc, ctx, "Checking existing variables...",
                                      "Failed to check existing variables: {}"));
  // The pointer leads into vars, which outlives the lambda because the spinner helper runs it
  // before returning.
  if (const api::CustomVariable* existing = findVariable(vars, name)) {
    base::Status updated = statusUnderSpinner("Updating variable...", [&] {
      return tc.families->testVariables.UpdateCustomVariableValue(ctx, tc.id, existing->id, value);
    });
    if (!updated.ok()) {
      ui::PrintError("Failed to update variable: {}", updated.error().text());
      return updated.error();
    }
    ui::PrintSuccess("Updated '{}' for test '{}'", name, test);
    return base::Ok();
  }
  auto added = underSpinner<api::CustomVariableResponse>("Adding variable...", [&] {
    return tc.families->testVariables.AddCustomVariable(ctx, tc.id, name, value);
  });
  if (!added.ok()) {
    ui::PrintError("Failed to add variable: {}", added.error().text());
    return added.error();
  }
  // In a format string each doubled brace prints one, so the five braces on either side leave two
  // around the name: {{username}}.
  ui::PrintSuccess("Added '{}' for test '{}' (use as {{{{{}}}}} in step descriptions)", name, test,
                   name);
  return base::Ok();
}

// Checks just the new name against the rule; the old one merely has to match an existing variable.
base::Status runTestVarRename(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& test = args.at(0);
  const std::string& old_name = args.at(1);
  const std::string& new_name = args.at(2);
  if (!isValidVariableName(new_name)) {
    ui::PrintError("Invalid new name '{}': {}", new_name, kNameRule);
    return base::Error("invalid variable name");
  }
  testClient tc = TAMSO_TRY(services(cmd).resolveTestClient(cmd, test, testAccess::change));
  const base::Context& ctx = cmd.Context();
  auto vars =
      TAMSO_TRY(listVariables(tc, ctx, "Finding variable...", "Failed to fetch variables: {}"));
  const api::CustomVariable* v = findVariable(vars, old_name);
  // The service call addresses the variable by id, so an entry without one cannot be renamed and
  // is reported as not found.
  if (!v || v->id.empty()) {
    ui::PrintError("Variable '{}' not found on test '{}'", old_name, test);
    return base::Error("variable not found");
  }
  base::Status renamed = statusUnderSpinner("Renaming variable...", [&] {
    return tc.families->testVariables.RenameCustomVariable(ctx, tc.id, v->id, new_name);
  });
  if (!renamed.ok()) {
    ui::PrintError("Failed to rename variable: {}", renamed.error().text());
    return renamed.error();
  }
  ui::PrintSuccess("Renamed '{}' to '{}' on test '{}'", old_name, new_name, test);
  return base::Ok();
}

// Passes the name straight to the service without listing first, so there is no local check that
// the variable exists.
base::Status runTestVarDelete(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& test = args.at(0);
  const std::string& name = args.at(1);
  testClient tc = TAMSO_TRY(services(cmd).resolveTestClient(cmd, test, testAccess::change));
  base::Status deleted = statusUnderSpinner("Deleting variable...", [&] {
    return tc.families->testVariables.DeleteCustomVariable(cmd.Context(), tc.id, name);
  });
  if (!deleted.ok()) {
    ui::PrintError("Failed to delete variable: {}", deleted.error().text());
    return deleted.error();
  }
  ui::PrintSuccess("Deleted '{}' from test '{}'", name, test);
  return base::Ok();
}

// Asks before resolving the test, so a declined prompt costs no lookup. With --force the warning
// and the question are both skipped.
base::Status runTestVarClear(cli::Command& cmd, const std::vector<std::string>& args,
                             const varClearOptions& opts) {
  const std::string& test = args.at(0);
  if (!opts.force) {
    ui::PrintWarning("This will delete ALL variables for test '{}'", test);
    // The default answer is no. A prompt that fails returns its error, while a declined one counts
    // as success and changes nothing.
    auto yes = ui::PromptConfirm("Continue?", false, "use --force to clear without asking");
    if (!yes.ok()) return yes.error();
    if (!*yes) {
      ui::PrintInfo("Cancelled");
      return base::Ok();
    }
  }
  testClient tc = TAMSO_TRY(services(cmd).resolveTestClient(cmd, test, testAccess::change));
  base::Status cleared = statusUnderSpinner("Clearing all variables...", [&] {
    return tc.families->testVariables.DeleteAllCustomVariables(cmd.Context(), tc.id);
  });
  if (!cleared.ok()) {
    ui::PrintError("Failed to clear variables: {}", cleared.error().text());
    return cleared.error();
  }
  ui::PrintSuccess("Cleared all variables for test '{}'", test);
  return base::Ok();
}

// Shared builder for the six subcommands. The parameters are taken by value and moved into the
// spec, and the long help may be left out.
std::unique_ptr<cli::Command> testVarLeaf(std::string use, std::string short_help,
                                          cli::PositionalArgs args, cli::Handler run,
                                          std::string long_help = "") {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = std::move(use),
      .short_help = std::move(short_help),
      .long_help = std::move(long_help),
      .args = std::move(args),
      .run = std::move(run),
  });
}

}  // namespace

// Has no handler of its own; the work is in the subcommands attached below.
std::unique_ptr<cli::Command> newTestVarCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "var",
      .short_help = "Manage test variables ({{name}} syntax)",
      .long_help = "Manage a test's variables. Reference them in step descriptions as\n"
                   "{{variable-name}} or {{variable_name}}; the value is substituted at run time.\n"
                   "\n"
                   "Names use letters, numbers, hyphens, or underscores (no spaces).\n"
                   "\n"
                   "Test variables belong to one test. Organisation launch variables are managed\n"
                   "with `tamso global launch-var` and attached with `tamso test launch-var`.\n"
                   "\n"
                   "Commands: list, get, set, rename, delete, clear.",
      .example = "  tamso test var list login-flow\n"
                 "  tamso test var set login-flow username=demo@example.com\n"
                 "  tamso test var get login-flow username\n"
                 "  tamso test var rename login-flow username email\n"
                 "  tamso test var delete login-flow email\n"
                 "  tamso test var clear login-flow --force",
  });
  // Each ExactArgs count has to cover the indexes its handler reads with at(), which throws when
  // out of range. Rename reads 0 to 2 and so needs three.
  cmd->AddCommand(testVarLeaf("list <test-name>", "List all variables for a test",
                              cli::ExactArgs(1), runTestVarList));
  cmd->AddCommand(testVarLeaf("get <test-name> <NAME>", "Get a single variable's value",
                              cli::ExactArgs(2), runTestVarGet));
  cmd->AddCommand(
      testVarLeaf("set <test-name> <NAME>=<VALUE> or <NAME>", "Add or update a test variable",
                  cli::ExactArgs(2), runTestVarSet,
                  "Add or update a test variable. An existing name has its value updated;\n"
                  "a new name is created.\n"
                  "\n"
                  "The value is optional: without \"=\" a name-only variable is created, for\n"
                  "extraction blocks that fill the value at run time."));
  cmd->AddCommand(testVarLeaf("rename <test-name> <OLD-NAME> <NEW-NAME>", "Rename a variable",
                              cli::ExactArgs(3), runTestVarRename));
  cmd->AddCommand(testVarLeaf("delete <test-name> <NAME>", "Delete a variable by name",
                              cli::ExactArgs(2), runTestVarDelete));
  // Shared ownership, because the flag is written at parse time and read by the handler, both
  // after this function has returned. A plain local would be gone by then.
  auto clear_opts = std::make_shared<varClearOptions>();
  auto clear = testVarLeaf("clear <test-name>", "Delete ALL variables for a test",
                           cli::ExactArgs(1), withOptions(clear_opts, runTestVarClear),
                           "Delete every variable of a test. Requires --force or an interactive "
                           "confirmation.");
  // The flag has to be added before clear is moved into the parent, as the local pointer is null
  // afterwards.
  clear->Flags().Bool("force", false, "Skip confirmation prompt", &clear_opts->force).Short('f');
  cmd->AddCommand(std::move(clear));
  return cmd;
}

}  // namespace tamso::cmd
