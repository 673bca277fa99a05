// The library tools: the organisation's modules and code-execution scripts
// (with the YAML blocks that use them) and the variables of one test.
// Failures sit in the output records; only the variable tools' test
// resolution returns a project setup error (composite profiles).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json/declare.h"
#include "base/json/value.h"

namespace tamso::api {
struct Families;
}  // namespace tamso::api

namespace tamso::mcp::protocol {
template <class Out>
struct TypedAnswer;
}

namespace tamso::mcp {

class Server;

// --- Modules ---

struct ListModulesInput {
  std::string name_filter;
};
TAMSO_JSON_RECORD_DECLARE(ListModulesInput);

struct ModuleInfo {
  std::string id;
  std::string name;
  std::string description;
  int64_t block_count = 0;
};
TAMSO_JSON_RECORD_DECLARE(ModuleInfo);

struct ListModulesOutput {
  std::vector<ModuleInfo> modules;
  int64_t total = 0;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(ListModulesOutput);

struct GetModuleInput {
  std::string module_id;
};
TAMSO_JSON_RECORD_DECLARE(GetModuleInput);

struct GetModuleOutput {
  bool success = false;
  std::string id;
  std::string name;
  std::string description;
  std::vector<base::json::Value> blocks;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(GetModuleOutput);

struct CreateModuleInput {
  std::string name;
  std::string description;
  std::vector<base::json::Value> blocks;
};
TAMSO_JSON_RECORD_DECLARE(CreateModuleInput);

struct CreateModuleOutput {
  bool success = false;
  std::string module_id;
  std::string name;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(CreateModuleOutput);

struct DeleteModuleInput {
  std::string module_id;
};
TAMSO_JSON_RECORD_DECLARE(DeleteModuleInput);

struct DeleteModuleOutput {
  bool success = false;
  std::string message;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(DeleteModuleOutput);

struct InsertModuleBlockInput {
  std::string module_name_or_id;
};
TAMSO_JSON_RECORD_DECLARE(InsertModuleBlockInput);

struct InsertModuleBlockOutput {
  bool success = false;
  std::string yaml_snippet;
  std::string module_id;
  std::string module_name;
  std::string block_type;
  std::string step_description;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(InsertModuleBlockOutput);

// --- Test variables ---

struct ListVariablesInput {
  std::string test_name_or_id;
};
TAMSO_JSON_RECORD_DECLARE(ListVariablesInput);

struct VariableInfo {
  std::string id;
  std::string name;
  std::string value;
};
TAMSO_JSON_RECORD_DECLARE(VariableInfo);

struct ListVariablesOutput {
  bool success = false;
  std::string test_id;
  std::vector<VariableInfo> variables;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(ListVariablesOutput);

struct SetVariableInput {
  std::string test_name_or_id;
  std::string name;
  std::string value;
};
TAMSO_JSON_RECORD_DECLARE(SetVariableInput);

struct SetVariableOutput {
  bool success = false;
  std::string action;
  std::string name;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(SetVariableOutput);

struct DeleteVariableInput {
  std::string test_name_or_id;
  std::string name;
};
TAMSO_JSON_RECORD_DECLARE(DeleteVariableInput);

struct DeleteVariableOutput {
  bool success = false;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(DeleteVariableOutput);

struct DeleteAllVariablesInput {
  std::string test_name_or_id;
};
TAMSO_JSON_RECORD_DECLARE(DeleteAllVariablesInput);

using DeleteAllVariablesOutput = DeleteVariableOutput;

// --- Scripts ---

struct ListScriptsInput {
  std::string name_filter;
  std::string runtime_filter;
  int64_t limit = 0;
  int64_t offset = 0;
};
TAMSO_JSON_RECORD_DECLARE(ListScriptsInput);

struct ScriptInfo {
  std::string id;
  std::string name;
  std::string runtime;
  std::optional<std::string> description;
};
TAMSO_JSON_RECORD_DECLARE(ScriptInfo);

struct ListScriptsOutput {
  std::vector<ScriptInfo> scripts;
  int64_t total = 0;
  int64_t next_offset = 0;  // 0: none follow
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(ListScriptsOutput);

struct GetScriptInput {
  std::string script_id;
};
TAMSO_JSON_RECORD_DECLARE(GetScriptInput);

struct GetScriptOutput {
  bool success = false;
  std::string id;
  std::string name;
  std::string code;
  std::string runtime;
  std::optional<std::string> description;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(GetScriptOutput);

struct CreateScriptInput {
  std::string name;
  std::string code;
  std::string runtime;
  std::string description;
};
TAMSO_JSON_RECORD_DECLARE(CreateScriptInput);

struct UpdateScriptInput {
  std::string script_id;
  std::string name;
  std::string code;
  std::string runtime;
  std::string description;
};
TAMSO_JSON_RECORD_DECLARE(UpdateScriptInput);

// create_script and update_script.
struct ScriptChangeOutput {
  bool success = false;
  std::string script_id;
  std::string name;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(ScriptChangeOutput);
using CreateScriptOutput = ScriptChangeOutput;
using UpdateScriptOutput = ScriptChangeOutput;

struct DeleteScriptInput {
  std::string script_id;
};
TAMSO_JSON_RECORD_DECLARE(DeleteScriptInput);

using DeleteScriptOutput = DeleteModuleOutput;

struct InsertScriptBlockInput {
  std::string script_name_or_id;
  std::string variable_name;
};
TAMSO_JSON_RECORD_DECLARE(InsertScriptBlockInput);

struct InsertScriptBlockOutput {
  bool success = false;
  std::string yaml_snippet;
  std::string script_id;
  std::string script_name;
  std::string block_type;
  std::string step_description;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(InsertScriptBlockOutput);

// The test-variable name rule of the test-variable commands.
bool isValidVariableName(std::string_view name);

ListModulesOutput handleListModules(Server& server, const base::Context& ctx,
                                    const ListModulesInput& in);
GetModuleOutput handleGetModule(Server& server, const base::Context& ctx, const GetModuleInput& in);
CreateModuleOutput handleCreateModule(Server& server, const base::Context& ctx,
                                      const CreateModuleInput& in);
DeleteModuleOutput handleDeleteModule(Server& server, const base::Context& ctx,
                                      const DeleteModuleInput& in);
InsertModuleBlockOutput handleInsertModuleBlock(Server& server, const api::Families& families,
                                                const base::Context& ctx,
                                                const InsertModuleBlockInput& in);

protocol::TypedAnswer<ListVariablesOutput> handleListVariables(Server& server,
                                                               const api::Families& families,
                                                               const base::Context& ctx,
                                                               const ListVariablesInput& in);
protocol::TypedAnswer<SetVariableOutput> handleSetVariable(Server& server,
                                                           const api::Families& families,
                                                           const base::Context& ctx,
                                                           const SetVariableInput& in);
protocol::TypedAnswer<DeleteVariableOutput> handleDeleteVariable(Server& server,
                                                                 const api::Families& families,
                                                                 const base::Context& ctx,
                                                                 const DeleteVariableInput& in);
protocol::TypedAnswer<DeleteAllVariablesOutput> handleDeleteAllVariables(
    Server& server, const api::Families& families, const base::Context& ctx,
    const DeleteAllVariablesInput& in);

ListScriptsOutput handleListScripts(Server& server, const base::Context& ctx,
                                    const ListScriptsInput& in);
GetScriptOutput handleGetScript(Server& server, const base::Context& ctx, const GetScriptInput& in);
CreateScriptOutput handleCreateScript(Server& server, const base::Context& ctx,
                                      const CreateScriptInput& in);
UpdateScriptOutput handleUpdateScript(Server& server, const base::Context& ctx,
                                      const UpdateScriptInput& in);
DeleteScriptOutput handleDeleteScript(Server& server, const base::Context& ctx,
                                      const DeleteScriptInput& in);
InsertScriptBlockOutput handleInsertScriptBlock(Server& server, const api::Families& families,
                                                const base::Context& ctx,
                                                const InsertScriptBlockInput& in);

}  // namespace tamso::mcp
