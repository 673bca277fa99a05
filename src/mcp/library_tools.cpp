/*
 * Answers the MCP tools that manage modules, scripts and test variables, from the JSON shape of
 * their inputs and outputs to the calls on the library and variable services. A tool call enters
 * through the binding table at the end, which pairs a tool name with a handler. A handler checks
 * its arguments first, then calls the service, then copies the reply into its output record;
 * failures come back as text in the record's error field. The variable handlers also have to turn
 * a test name or id into a test id before they can reach the service, and that step can end the
 * call with an answer of its own. The handlers keep no state between calls.
 */
#include "mcp/library_tools.h"

#include <utility>

#include "api/families.h"
#include "api/library.h"
#include "api/library_service.h"
#include "api/listing_walks.h"
#include "api/test_variables_service.h"
#include "api/tests.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/text.h"
#include "execution/variable_names.h"
#include "mcp/catalogue.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"
#include "mcp/tool_page.h"

namespace tamso::mcp {

TAMSO_JSON_RECORD_FIELDS(ListModulesInput) {
  field("name_filter", &Self::name_filter, kOmitEmpty, "Optional filter to search modules by name");
}

TAMSO_JSON_RECORD_FIELDS(ModuleInfo) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("description", &Self::description, kOmitEmpty);
  // Only the number of blocks is listed; the blocks themselves come from get_module.
  field("block_count", &Self::block_count);
}

TAMSO_JSON_RECORD_FIELDS(ListModulesOutput) {
  field("modules", &Self::modules);
  // Counts the modules left after the name filter, so it equals the length of modules.
  field("total", &Self::total);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(GetModuleInput) {
  field("module_id", &Self::module_id, "The UUID of the module to retrieve");
}

TAMSO_JSON_RECORD_FIELDS(GetModuleOutput) {
  field("success", &Self::success);
  field("id", &Self::id, kOmitEmpty);
  field("name", &Self::name, kOmitEmpty);
  field("description", &Self::description, kOmitEmpty);
  field("blocks", &Self::blocks, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CreateModuleInput) {
  field("name", &Self::name, "Module name");
  field("description", &Self::description, kOmitEmpty, "Optional module description");
  field("blocks", &Self::blocks, "Array of test block objects");
}

TAMSO_JSON_RECORD_FIELDS(CreateModuleOutput) {
  field("success", &Self::success);
  field("module_id", &Self::module_id, kOmitEmpty);
  field("name", &Self::name, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeleteModuleInput) {
  field("module_id", &Self::module_id, "The UUID of the module to delete");
}

TAMSO_JSON_RECORD_FIELDS(DeleteModuleOutput) {
  field("success", &Self::success);
  field("message", &Self::message, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(InsertModuleBlockInput) {
  field("module_name_or_id", &Self::module_name_or_id,
        "Module name or UUID to generate the import block for");
}

TAMSO_JSON_RECORD_FIELDS(InsertModuleBlockOutput) {
  field("success", &Self::success);
  field("yaml_snippet", &Self::yaml_snippet, kOmitEmpty);
  field("module_id", &Self::module_id, kOmitEmpty);
  field("module_name", &Self::module_name, kOmitEmpty);
  field("block_type", &Self::block_type, kOmitEmpty);
  field("step_description", &Self::step_description, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(ListVariablesInput) {
  field("test_name_or_id", &Self::test_name_or_id, "Test name (from config) or UUID");
}

TAMSO_JSON_RECORD_FIELDS(VariableInfo) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("value", &Self::value);
}

TAMSO_JSON_RECORD_FIELDS(ListVariablesOutput) {
  field("success", &Self::success);
  // The id the reference was resolved to, which differs from the input when the caller gave a test
  // name.
  field("test_id", &Self::test_id, kOmitEmpty);
  field("variables", &Self::variables, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(SetVariableInput) {
  field("test_name_or_id", &Self::test_name_or_id, "Test name (from config) or UUID");
  field("name", &Self::name,
        "Variable name (letters, numbers, hyphens, or underscores; no spaces)");
  // Leaving the value out is not the same as leaving the variable alone: handleSetVariable writes
  // the empty string over the value of an existing variable.
  field("value", &Self::value, kOmitEmpty, "Variable value (optional, defaults to empty string)");
}

TAMSO_JSON_RECORD_FIELDS(SetVariableOutput) {
  field("success", &Self::success);
  // Either "updated" or "added", depending on whether the test already had a variable of that
  // name.
  field("action", &Self::action, kOmitEmpty);
  field("name", &Self::name, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeleteVariableInput) {
  field("test_name_or_id", &Self::test_name_or_id, "Test name (from config) or UUID");
  field("name", &Self::name, "Variable name to delete");
}

TAMSO_JSON_RECORD_FIELDS(DeleteVariableOutput) {
  field("success", &Self::success);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeleteAllVariablesInput) {
  field("test_name_or_id", &Self::test_name_or_id, "Test name (from config) or UUID");
}

TAMSO_JSON_RECORD_FIELDS(ListScriptsInput) {
  // Matched as a substring without regard to case, after all scripts have been read.
  field("name_filter", &Self::name_filter, kOmitEmpty, "Optional filter to search scripts by name");
  field("runtime_filter", &Self::runtime_filter, kOmitEmpty,
        "Optional filter by runtime (python, javascript, typescript, bash)");
  field("limit", &Self::limit, kOmitEmpty,
        "Maximum number of scripts to return (1-200, default 100)");
  field("offset", &Self::offset, kOmitEmpty, "Offset for pagination among the matches (default 0)");
}

TAMSO_JSON_RECORD_FIELDS(ScriptInfo) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("runtime", &Self::runtime);
  field("description", &Self::description, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(ListScriptsOutput) {
  field("scripts", &Self::scripts);
  // Counts all scripts that match, not those on this page, so it can be larger than the length of
  // scripts.
  field("total", &Self::total);
  field("next_offset", &Self::next_offset, kOmitEmpty,
        "The offset of the next page when more scripts match");
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(GetScriptInput) {
  field("script_id", &Self::script_id, "The UUID of the script to retrieve");
}

TAMSO_JSON_RECORD_FIELDS(GetScriptOutput) {
  field("success", &Self::success);
  field("id", &Self::id, kOmitEmpty);
  field("name", &Self::name, kOmitEmpty);
  field("code", &Self::code, kOmitEmpty);
  field("runtime", &Self::runtime, kOmitEmpty);
  field("description", &Self::description, kOptional);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CreateScriptInput) {
  field("name", &Self::name, "Script name");
  field("code", &Self::code, "Script source code");
  field("runtime", &Self::runtime, "Runtime environment (python, javascript, typescript, or bash)");
  field("description", &Self::description, kOmitEmpty, "Optional script description");
}

// For the four optional fields an empty string means "leave as it is". The tool therefore cannot
// blank out a name, code, runtime or description.
TAMSO_JSON_RECORD_FIELDS(UpdateScriptInput) {
  field("script_id", &Self::script_id, "The UUID of the script to update");
  field("name", &Self::name, kOmitEmpty, "New script name");
  field("code", &Self::code, kOmitEmpty, "New script source code");
  field("runtime", &Self::runtime, kOmitEmpty,
        "New runtime (python, javascript, typescript, bash)");
  field("description", &Self::description, kOmitEmpty, "New script description");
}

TAMSO_JSON_RECORD_FIELDS(ScriptChangeOutput) {
  field("success", &Self::success);
  field("script_id", &Self::script_id, kOmitEmpty);
  field("name", &Self::name, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeleteScriptInput) {
  field("script_id", &Self::script_id, "The UUID of the script to delete");
}

TAMSO_JSON_RECORD_FIELDS(InsertScriptBlockInput) {
  field("script_name_or_id", &Self::script_name_or_id,
        "Script name or UUID to look up; generated YAML uses canonical script: <name>");
  // When this is empty the generated snippet has no variable_name line at all.
  field("variable_name", &Self::variable_name, kOmitEmpty,
        "Optional variable name to store the script output");
}

TAMSO_JSON_RECORD_FIELDS(InsertScriptBlockOutput) {
  field("success", &Self::success);
  field("yaml_snippet", &Self::yaml_snippet, kOmitEmpty);
  field("script_id", &Self::script_id, kOmitEmpty);
  field("script_name", &Self::script_name, kOmitEmpty);
  field("block_type", &Self::block_type, kOmitEmpty);
  field("step_description", &Self::step_description, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

// Forwards to the check in the execution code, so that a name accepted by set_variable follows the
// same rule as there. Change the rule there, and then the wording of the error in
// handleSetVariable.
bool isValidVariableName(std::string_view name) {
  return execution::isValidVariableName(name);
}

namespace {

// The page scripts are read in, which is also the most one answer holds,
// and what an answer holds when no limit is asked for.
constexpr int kScriptWalkPage = 200;
constexpr int kScriptAnswerDefault = 100;

// Builds a failed answer for any output record with an error field. It sets nothing else, so
// success keeps the default its record type gives it, and ids and names stay unset.
template <class Out>
Out libraryFailure(std::string text) {
  Out out;
  out.error = std::move(text);
  return out;
}

// Compares exactly, so "Python" is refused while "python" passes. The empty string is refused as
// well, which is why handleUpdateScript calls this only when a runtime was given.
bool libraryRuntimeAllowed(std::string_view runtime) {
  return runtime == "python" || runtime == "javascript" || runtime == "typescript" ||
         runtime == "bash";
}

// Has to name the same values as libraryRuntimeAllowed; a runtime added to one must be added to
// the other, and to the field descriptions above.
constexpr char kLibraryRuntimeRule[] =
    "runtime must be one of: python, javascript, typescript, bash";
constexpr char kLibraryScriptIDRequired[] = "script_id is required";
constexpr char kLibraryModuleIDRequired[] = "module_id is required";
constexpr char kLibraryTestRequired[] = "test_name_or_id is required";
constexpr char kLibraryTestAndNameRequired[] = "test_name_or_id and name are required";

// The caller lowers the filter once before its loop, and only the name is lowered here. Filter
// "login" finds "Login Flow", but a filter passed in as "Login" would match nothing, because the
// lowered name has no capital L. An empty filter accepts every name.
bool libraryNameContains(std::string_view name, const std::string& lowered_filter) {
  return lowered_filter.empty() ||
         base::text::ToLower(name).find(lowered_filter) != std::string::npos;
}

// The test of a variable tool, resolved through the call's families: its
// id, or the answer to give instead (a project setup error to return in the
// composite profiles, else the resolution's text in the record).
template <class Out>
std::optional<protocol::TypedAnswer<Out>> variableTestID(Server& server,
                                                         const api::Families& families,
                                                         const base::Context& ctx,
                                                         const std::string& ref, std::string& id) {
  // The return value tells the caller whether to stop. With nullopt the id has been filled in and
  // the handler goes on; with a value the handler must return that answer at once, because id was
  // left untouched.
  auto resolved = server.resolveTestID(ctx, families, ref);
  if (resolved.ok()) {
    id = std::move(*resolved);
    return std::nullopt;
  }
  // Asked first, because a setup error travels in the error member of the answer beside an empty
  // record, while an ordinary resolution failure is text inside the record. Swapping the two would
  // hide the setup error behind plain text.
  if (auto setup = server.compositeProjectSetupError(resolved.error())) {
    return protocol::TypedAnswer<Out>{.output = Out{}, .error = std::move(setup)};
  }
  return protocol::TypedAnswer<Out>{.output = libraryFailure<Out>(resolved.error().text())};
}

}  // namespace

// Fetches the module list from the service and applies the filter here. Unlike handleListScripts
// there is no paging: every match is returned.
ListModulesOutput handleListModules(Server& server, const base::Context& ctx,
                                    const ListModulesInput& in) {
  ListModulesOutput out;
  auto listed = server.services().library.ListModules(ctx);
  if (!listed.ok()) {
    out.error = "failed to list modules: " + listed.error().text();
    return out;
  }
  // Lowered once, outside the loop, as libraryNameContains expects.
  const std::string filter = base::text::ToLower(in.name_filter);
  for (const api::CLIModuleResponse& module : listed->result) {
    if (!libraryNameContains(module.name, filter)) continue;
    out.modules.push_back({.id = module.id,
                           .name = module.name,
                           .description = module.description,
                           .block_count = static_cast<int64_t>(module.blocks.size())});
  }
  // Taken after the loop, so modules skipped by the filter are not counted.
  out.total = static_cast<int64_t>(out.modules.size());
  return out;
}

// Reads one module by id. A name is not looked up here; handleInsertModuleBlock is the one that
// accepts either.
GetModuleOutput handleGetModule(Server& server, const base::Context& ctx,
                                const GetModuleInput& in) {
  using Out = GetModuleOutput;
  if (in.module_id.empty()) return libraryFailure<Out>(kLibraryModuleIDRequired);
  auto module = server.services().library.GetModule(ctx, in.module_id);
  if (!module.ok()) return libraryFailure<Out>("failed to get module: " + module.error().text());
  // A reference into the local reply, so the moves below empty that reply instead of copying the
  // blocks. Nothing may read module after the return value has been built.
  api::CLIModuleResponse& m = module->result;
  return Out{.success = true,
             .id = std::move(m.id),
             .name = std::move(m.name),
             .description = std::move(m.description),
             .blocks = std::move(m.blocks)};
}

// Creates a module from a name and at least one block. Both are checked before the request is
// built, so a call lacking either never reaches the service.
CreateModuleOutput handleCreateModule(Server& server, const base::Context& ctx,
                                      const CreateModuleInput& in) {
  using Out = CreateModuleOutput;
  if (in.name.empty()) return libraryFailure<Out>("name is required");
  if (in.blocks.empty())
    return libraryFailure<Out>("blocks array is required and must not be empty");
  api::CLICreateModuleRequest req;
  req.name = in.name;
  // Passed on even when empty, unlike in handleCreateScript, where an empty description is left
  // unset.
  req.description = in.description;
  req.blocks = in.blocks;
  auto created = server.services().library.CreateModule(ctx, req);
  if (!created.ok()) {
    return libraryFailure<Out>("failed to create module: " + created.error().text());
  }
  // The id and name are those in the service's reply, not an echo of the input.
  return Out{.success = true, .module_id = created->result.id, .name = created->result.name};
}

DeleteModuleOutput handleDeleteModule(Server& server, const base::Context& ctx,
                                      const DeleteModuleInput& in) {
  using Out = DeleteModuleOutput;
  if (in.module_id.empty()) return libraryFailure<Out>(kLibraryModuleIDRequired);
  auto deleted = server.services().library.DeleteModule(ctx, in.module_id);
  if (!deleted.ok()) {
    return libraryFailure<Out>("failed to delete module: " + deleted.error().text());
  }
  // The message is the service's own; handleDeleteScript has to supply a fixed text because it
  // gets back only a status.
  return Out{.success = true, .message = deleted->message};
}

// Writes the YAML that imports a module into a test; it changes neither a module nor a test. The
// reference is tried as an id first and as a name second, and the snippet is then built from the
// stored name, whichever way the module was found.
InsertModuleBlockOutput handleInsertModuleBlock(Server& server, const api::Families& families,
                                                const base::Context& ctx,
                                                const InsertModuleBlockInput& in) {
  using Out = InsertModuleBlockOutput;
  const std::string& ref = in.module_name_or_id;
  if (ref.empty()) return libraryFailure<Out>("module_name_or_id is required");
  std::optional<std::pair<std::string, std::string>> found;  // id, name
  // A UUID in its usual text form has 36 characters, 32 hex digits and 4 hyphens, so only a
  // reference of that length is worth a lookup by id. The length proves nothing more: a module
  // name of 36 characters also comes through here, and when the lookup fails, for whatever reason,
  // found stays empty and the search by name below still runs.
  if (ref.size() == 36) {
    if (auto module = families.library.GetModule(ctx, ref); module.ok()) {
      found.emplace(module->result.id, module->result.name);
    }
  }
  if (!found) {
    auto listed = families.library.ListModules(ctx);
    if (!listed.ok())
      return libraryFailure<Out>("failed to list modules: " + listed.error().text());
    // Spaces around either name are ignored but case is not: " Login " finds "Login", while
    // "login" does not. The view points into the caller's input, which outlives this loop.
    const std::string_view wanted = base::text::TrimSpace(ref);
    for (const api::CLIModuleResponse& module : listed->result) {
      if (base::text::TrimSpace(module.name) == wanted) {
        found.emplace(module.id, module.name);
        // When several modules share the name, the first one in the service's order wins.
        break;
      }
    }
  }
  if (!found) {
    return libraryFailure<Out>("module " + base::Quote(ref) +
                               " not found; use an exact module name or UUID");
  }
  // A module stored as "Login" gives two lines, "- type: module_import" and, indented by two
  // spaces so that it belongs to the same list item, the module key with the quoted name.
  return Out{.success = true,
             .yaml_snippet = "- type: module_import\n  module: \"" + found->second + "\"",
             .module_id = found->first,
             .module_name = found->second,
             .block_type = "module_import"};
}

// Resolves the test, then lists its variables with their values. It only reads, and it does not
// make the organisation check that the set and delete handlers make.
protocol::TypedAnswer<ListVariablesOutput> handleListVariables(Server& server,
                                                               const api::Families& families,
                                                               const base::Context& ctx,
                                                               const ListVariablesInput& in) {
  using Out = ListVariablesOutput;
  if (in.test_name_or_id.empty()) return {.output = libraryFailure<Out>(kLibraryTestRequired)};
  std::string test_id;
  // A value here is a finished answer, a setup error or a resolution failure, and is returned as
  // it is. With no value, test_id is filled in and the service can be called.
  if (auto answer = variableTestID<Out>(server, families, ctx, in.test_name_or_id, test_id)) {
    return *answer;
  }
  auto listed = families.testVariables.ListCustomVariables(ctx, test_id);
  if (!listed.ok()) {
    return {.output = libraryFailure<Out>("failed to list variables: " + listed.error().text())};
  }
  Out out{.success = true, .test_id = test_id};
  for (const api::CustomVariable& variable : listed->result) {
    out.variables.push_back(
        {.id = variable.id, .name = variable.variable_name, .value = variable.variable_value});
  }
  return {.output = std::move(out)};
}

// Adds the variable or, if the test already has one of that name, replaces its value. The checks
// run from the argument test through the organisation and the name to the test lookup, so a
// refused call has written nothing.
protocol::TypedAnswer<SetVariableOutput> handleSetVariable(Server& server,
                                                           const api::Families& families,
                                                           const base::Context& ctx,
                                                           const SetVariableInput& in) {
  using Out = SetVariableOutput;
  if (in.test_name_or_id.empty() || in.name.empty()) {
    return {.output = libraryFailure<Out>(kLibraryTestAndNameRequired)};
  }
  // An empty message means the call may go on; any text stops it and becomes the error. It is
  // asked before the test is resolved, so a blocked call does not get as far as looking up the
  // test.
  if (std::string blocked = server.orgMismatchMessage(ctx); !blocked.empty()) {
    return {.output = libraryFailure<Out>(std::move(blocked))};
  }
  // Must precede the lookup and the write: it is the only check of the name in this handler, and
  // it spares a call with a bad name the service requests.
  if (!isValidVariableName(in.name)) {
    return {.output =
                libraryFailure<Out>("invalid variable name '" + in.name +
                                    "': must use letters, numbers, hyphens, or underscores (no "
                                    "leading/trailing/consecutive separators or spaces)")};
  }
  std::string test_id;
  if (auto answer = variableTestID<Out>(server, families, ctx, in.test_name_or_id, test_id)) {
    return *answer;
  }
  const api::TestVariablesService& variables = families.testVariables;
  // The list is needed twice over: it decides between update and add, and it supplies the variable
  // id, since an update goes by id and not by name. If it cannot be read the call fails, because
  // adding blindly could repeat an existing name.
  auto listed = variables.ListCustomVariables(ctx, test_id);
  if (!listed.ok()) {
    return {.output = libraryFailure<Out>("failed to check existing variables: " +
                                          listed.error().text())};
  }
  for (const api::CustomVariable& variable : listed->result) {
    // Names must be equal to the letter, so "Email" and "email" are different variables. The first
    // equal one is updated and the handler returns from inside the loop, whether the update worked
    // or not.
    if (variable.variable_name != in.name) continue;
    if (auto s = variables.UpdateCustomVariableValue(ctx, test_id, variable.id, in.value);
        !s.ok()) {
      return {.output = libraryFailure<Out>("failed to update variable: " + s.error().text())};
    }
    return {.output = Out{.success = true, .action = "updated", .name = in.name}};
  }
  // Reached only when no listed variable had this name.
  if (auto added = variables.AddCustomVariable(ctx, test_id, in.name, in.value); !added.ok()) {
    return {.output = libraryFailure<Out>("failed to add variable: " + added.error().text())};
  }
  return {.output = Out{.success = true, .action = "added", .name = in.name}};
}

// Removes one variable by name. The service takes the name directly, so the variables need not be
// listed first as in handleSetVariable.
protocol::TypedAnswer<DeleteVariableOutput> handleDeleteVariable(Server& server,
                                                                 const api::Families& families,
                                                                 const base::Context& ctx,
                                                                 const DeleteVariableInput& in) {
  using Out = DeleteVariableOutput;
  if (in.test_name_or_id.empty() || in.name.empty()) {
    return {.output = libraryFailure<Out>(kLibraryTestAndNameRequired)};
  }
  // Must come before the delete below, which would otherwise run for a call the organisation check
  // refuses.
  if (std::string blocked = server.orgMismatchMessage(ctx); !blocked.empty()) {
    return {.output = libraryFailure<Out>(std::move(blocked))};
  }
  std::string test_id;
  if (auto answer = variableTestID<Out>(server, families, ctx, in.test_name_or_id, test_id)) {
    return *answer;
  }
  if (auto s = families.testVariables.DeleteCustomVariable(ctx, test_id, in.name); !s.ok()) {
    return {.output = libraryFailure<Out>("failed to delete variable: " + s.error().text())};
  }
  return {.output = Out{.success = true}};
}

// Clears the variables of one test in a single service call. It takes no variable name, so a
// missing name cannot turn a delete_variable call into this one: that handler refuses an empty
// name itself.
protocol::TypedAnswer<DeleteAllVariablesOutput> handleDeleteAllVariables(
    Server& server, const api::Families& families, const base::Context& ctx,
    const DeleteAllVariablesInput& in) {
  using Out = DeleteAllVariablesOutput;
  if (in.test_name_or_id.empty()) return {.output = libraryFailure<Out>(kLibraryTestRequired)};
  if (std::string blocked = server.orgMismatchMessage(ctx); !blocked.empty()) {
    return {.output = libraryFailure<Out>(std::move(blocked))};
  }
  std::string test_id;
  if (auto answer = variableTestID<Out>(server, families, ctx, in.test_name_or_id, test_id)) {
    return *answer;
  }
  if (auto s = families.testVariables.DeleteAllCustomVariables(ctx, test_id); !s.ok()) {
    return {.output = libraryFailure<Out>("failed to delete all variables: " + s.error().text())};
  }
  return {.output = Out{.success = true}};
}

// Reads all scripts, filters them by name and answers with one page of the matches. The runtime
// filter goes to the walk, while the name filter is applied here. Offset therefore counts matches,
// not scripts in the library.
ListScriptsOutput handleListScripts(Server& server, const base::Context& ctx,
                                    const ListScriptsInput& in) {
  ListScriptsOutput out;
  // The filter runs over every script; the answer is one page of the matches.
  auto listed = api::Whole(
      api::WalkScripts(server.services().library, ctx, in.runtime_filter, kScriptWalkPage));
  if (!listed.ok()) {
    out.error = "failed to list scripts: " + listed.error().text();
    return out;
  }
  const std::string filter = base::text::ToLower(in.name_filter);
  // Holds pointers into listed, so that code not on the page is not copied. The list must stay
  // alive and unchanged until the page loop has finished.
  std::vector<const api::CLIScriptInfo*> matches;
  for (const api::CLIScriptInfo& script : *listed) {
    if (libraryNameContains(script.name, filter)) matches.push_back(&script);
  }
  // With 250 matches and neither limit nor offset given, the answer holds the first 100 scripts,
  // total is 250 and next_offset is 100. A caller gets the next page by sending that value back as
  // offset with the same filters.
  const ToolPage page = ToolPage::Of(in.limit, in.offset, kScriptAnswerDefault, kScriptWalkPage);
  // Both bounds are worked out from the number of matches, which keeps the index inside the
  // vector; when first is not below end, the list of scripts is empty.
  for (size_t i = page.first(matches.size()); i < page.end(matches.size()); ++i) {
    const api::CLIScriptInfo& script = *matches[i];
    out.scripts.push_back({.id = script.id,
                           .name = script.name,
                           .runtime = script.runtime,
                           .description = script.description});
  }
  out.total = static_cast<int64_t>(matches.size());
  out.next_offset = page.next(matches.size());
  return out;
}

// Reads one script with its source code, which list_scripts leaves out. The reply is the script
// itself, without the result wrapper that GetModule has.
GetScriptOutput handleGetScript(Server& server, const base::Context& ctx,
                                const GetScriptInput& in) {
  using Out = GetScriptOutput;
  if (in.script_id.empty()) return libraryFailure<Out>(kLibraryScriptIDRequired);
  auto script = server.services().library.GetScript(ctx, in.script_id);
  if (!script.ok()) return libraryFailure<Out>("failed to get script: " + script.error().text());
  return Out{.success = true,
             .id = std::move(script->id),
             .name = std::move(script->name),
             .code = std::move(script->code),
             .runtime = std::move(script->runtime),
             .description = std::move(script->description)};
}

// Checks name, code and runtime in that order and reports the first problem only, so a call
// lacking all three hears about the name.
CreateScriptOutput handleCreateScript(Server& server, const base::Context& ctx,
                                      const CreateScriptInput& in) {
  using Out = CreateScriptOutput;
  if (in.name.empty()) return libraryFailure<Out>("name is required");
  if (in.code.empty()) return libraryFailure<Out>("code is required");
  // Tested ahead of the allowed values so that a missing runtime is reported as missing and not as
  // a wrong one.
  if (in.runtime.empty()) return libraryFailure<Out>("runtime is required");
  if (!libraryRuntimeAllowed(in.runtime)) return libraryFailure<Out>(kLibraryRuntimeRule);
  api::CLICreateScriptRequest req;
  req.name = in.name;
  req.code = in.code;
  req.runtime = in.runtime;
  // Set only when given, so that the request can tell "no description" from an empty one.
  if (!in.description.empty()) req.description = in.description;
  auto created = server.services().library.CreateScript(ctx, req);
  if (!created.ok()) {
    return libraryFailure<Out>("failed to create script: " + created.error().text());
  }
  return Out{.success = true, .script_id = created->id, .name = created->name};
}

// Changes only the fields that were given. With script_id and name "Smoke", the request carries
// the name alone, and code, runtime and description stay unset in it.
UpdateScriptOutput handleUpdateScript(Server& server, const base::Context& ctx,
                                      const UpdateScriptInput& in) {
  using Out = UpdateScriptOutput;
  if (in.script_id.empty()) return libraryFailure<Out>(kLibraryScriptIDRequired);
  // Without this a call holding only the id would send a request with nothing to change.
  if (in.name.empty() && in.code.empty() && in.runtime.empty() && in.description.empty()) {
    return libraryFailure<Out>("at least one field to update is required");
  }
  // The test for empty has to come first, since libraryRuntimeAllowed refuses the empty string and
  // would turn down each update that leaves the runtime alone.
  if (!in.runtime.empty() && !libraryRuntimeAllowed(in.runtime)) {
    return libraryFailure<Out>(kLibraryRuntimeRule);
  }
  api::CLIUpdateScriptRequest req;
  if (!in.name.empty()) req.name = in.name;
  if (!in.code.empty()) req.code = in.code;
  if (!in.runtime.empty()) req.runtime = in.runtime;
  if (!in.description.empty()) req.description = in.description;
  auto updated = server.services().library.UpdateScript(ctx, in.script_id, req);
  if (!updated.ok()) {
    return libraryFailure<Out>("failed to update script: " + updated.error().text());
  }
  return Out{.success = true, .script_id = updated->id, .name = updated->name};
}

// Deletes by id only. A script name is passed to the service as though it were an id, not looked
// up.
DeleteScriptOutput handleDeleteScript(Server& server, const base::Context& ctx,
                                      const DeleteScriptInput& in) {
  using Out = DeleteScriptOutput;
  if (in.script_id.empty()) return libraryFailure<Out>(kLibraryScriptIDRequired);
  if (auto s = server.services().library.DeleteScript(ctx, in.script_id); !s.ok()) {
    return libraryFailure<Out>("failed to delete script: " + s.error().text());
  }
  return Out{.success = true, .message = "Script deleted successfully"};
}

// The script counterpart of handleInsertModuleBlock: it finds the script by id or name and returns
// YAML that runs it, without running or changing anything. The snippet refers to the script by its
// stored name even when the caller gave an id.
InsertScriptBlockOutput handleInsertScriptBlock(Server& server, const api::Families& families,
                                                const base::Context& ctx,
                                                const InsertScriptBlockInput& in) {
  using Out = InsertScriptBlockOutput;
  const std::string& ref = in.script_name_or_id;
  if (ref.empty()) return libraryFailure<Out>("script_name_or_id is required");
  std::optional<std::pair<std::string, std::string>> found;  // id, name
  // The same rule as for modules: 36 characters may be an id, and a failed lookup falls through to
  // the name search.
  if (ref.size() == 36) {
    if (auto script = families.library.GetScript(ctx, ref); script.ok()) {
      found.emplace(script->id, script->name);
    }
  }
  if (!found) {
    // The empty runtime filter asks for scripts of every runtime. The whole walk is read before
    // the search, so a failure on a later page fails the call even if the script was on an earlier
    // one.
    auto listed = api::Whole(api::WalkScripts(families.library, ctx, "", kScriptWalkPage));
    if (!listed.ok())
      return libraryFailure<Out>("failed to list scripts: " + listed.error().text());
    const std::string_view wanted = base::text::TrimSpace(ref);
    for (const api::CLIScriptInfo& script : *listed) {
      if (base::text::TrimSpace(script.name) == wanted) {
        found.emplace(script.id, script.name);
        // With duplicate names the first script in walk order is used.
        break;
      }
    }
  }
  if (!found) {
    return libraryFailure<Out>("script " + base::Quote(ref) +
                               " not found; use an exact script name or UUID");
  }
  std::string snippet = "- type: code_execution\n  script: \"" + found->second + "\"";
  // For script "Seed" and variable_name "token" the snippet has three lines: the type, script:
  // "Seed" and variable_name: "token". The line break is put in front of the added line, so the
  // snippet never ends in an empty line.
  if (!in.variable_name.empty()) snippet += "\n  variable_name: \"" + in.variable_name + "\"";
  return Out{.success = true,
             .yaml_snippet = std::move(snippet),
             .script_id = found->first,
             .script_name = found->second,
             .block_type = "code_execution"};
}

// Pairs each tool name with its handler. Handlers that return a bare record use BindRecordTool;
// the four variable handlers return a TypedAnswer, which can also carry a setup error, and use
// BindAnswerTool. A new handler in this file needs a row here to be part of the table, and its
// name should be added to the tool guide too.
std::span<const ToolBinding> libraryToolBindings() {
  static constexpr ToolBinding kBindings[] = {
      {"list_modules", protocol::BindRecordTool<&handleListModules>},
      {"get_module", protocol::BindRecordTool<&handleGetModule>},
      {"create_module", protocol::BindRecordTool<&handleCreateModule>},
      {"delete_module", protocol::BindRecordTool<&handleDeleteModule>},
      {"insert_module_block", protocol::BindRecordTool<&handleInsertModuleBlock>},
      {"list_variables", protocol::BindAnswerTool<&handleListVariables>},
      {"set_variable", protocol::BindAnswerTool<&handleSetVariable>},
      {"delete_variable", protocol::BindAnswerTool<&handleDeleteVariable>},
      {"delete_all_variables", protocol::BindAnswerTool<&handleDeleteAllVariables>},
      {"list_scripts", protocol::BindRecordTool<&handleListScripts>},
      {"get_script", protocol::BindRecordTool<&handleGetScript>},
      {"create_script", protocol::BindRecordTool<&handleCreateScript>},
      {"update_script", protocol::BindRecordTool<&handleUpdateScript>},
      {"delete_script", protocol::BindRecordTool<&handleDeleteScript>},
      {"insert_script_block", protocol::BindRecordTool<&handleInsertScriptBlock>},
  };
  // The span only points at the table. That is valid after the return because the array is static;
  // a plain local array would leave the span dangling.
  return kBindings;
}

}  // namespace tamso::mcp
