// The composite manage_ tools: an action name and raw JSON parameters, run
// through the flat tool's own handler. The actions find their handlers by
// flat tool name among the server's flat handlers, so a flat tool bound
// later serves its action without a change here.
#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "base/gotext.h"
#include "base/json/record.h"
#include "base/text.h"
#include "mcp/catalogue.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/setup_state.h"
#include "mcp/tool_bindings.h"
#include "outcome/outcome.h"

namespace tamso::mcp {

namespace json = base::json;

// {action, params} of every composite tool; params stay raw until the action
// is known.
struct CompositeInput {
  std::string Action;
  json::RawJSON ActionParams;
};
TAMSO_JSON_RECORD(CompositeInput) {
  field("action", &Self::Action,
        "required,The operation to perform — see tool description for allowed values");
  field("params", &Self::ActionParams, kOmitEmpty, "Action-specific parameters (varies by action)");
}

// {action, result}: the action as called and its output as a JSON object.
struct CompositeOutput {
  std::string Action;
  json::Object Result;
};
TAMSO_JSON_RECORD(CompositeOutput) {
  field("action", &Self::Action, "The action as it was called");
  field("result", &Self::Result, "The action's result");
}

namespace {

struct compositeAction {
  std::string_view action;
  std::string_view flat_tool;
};

struct compositeTool {
  std::string_view name;
  std::vector<compositeAction> actions;
};

const std::vector<compositeTool>& compositeTools() {
  static const std::vector<compositeTool> tools = {
      {"manage_tests",
       {{"run", "run_test"},
        {"list", "list_tests"},
        {"list_remote", "list_remote_tests"},
        {"create", "create_test"},
        {"update", "update_test"},
        {"delete", "delete_test"},
        {"status", "get_test_status"},
        {"cancel", "cancel_test"}}},
      {"manage_builds",
       {{"list", "list_builds"},
        {"upload", "upload_build"},
        {"create_app", "create_app"},
        {"delete_app", "delete_app"}}},
      {"manage_workflows",
       {{"list", "list_workflows"},
        {"create", "create_workflow"},
        {"delete", "delete_workflow"},
        {"run", "run_workflow"},
        {"cancel", "cancel_workflow"},
        {"add_tests", "add_tests_to_workflow"},
        {"remove_tests", "remove_tests_from_workflow"},
        {"get_settings", "get_workflow_settings"},
        {"set_location", "set_workflow_location"},
        {"set_app", "set_workflow_app"},
        {"open_editor", "open_workflow_editor"}}},
      {"manage_modules",
       {{"list", "list_modules"},
        {"get", "get_module"},
        {"create", "create_module"},
        {"delete", "delete_module"},
        {"insert", "insert_module_block"}}},
      {"manage_scripts",
       {{"list", "list_scripts"},
        {"get", "get_script"},
        {"create", "create_script"},
        {"update", "update_script"},
        {"delete", "delete_script"},
        {"insert", "insert_script_block"}}},
      {"manage_tags",
       {{"list", "list_tags"},
        {"create", "create_tag"},
        {"delete", "delete_tag"},
        {"get_test_tags", "get_test_tags"},
        {"set_test_tags", "set_test_tags"},
        {"add_remove", "add_remove_test_tags"}}},
      {"manage_files",
       {{"list", "list_files"},
        {"upload", "upload_file"},
        {"download", "download_file"},
        {"edit", "edit_file"},
        {"delete", "delete_file"},
        {"get_url", "get_file_download_url"}}},
      {"manage_variables",
       {{"list_vars", "list_variables"},
        {"set_var", "set_variable"},
        {"delete_var", "delete_variable"},
        {"delete_all_vars", "delete_all_variables"}}},
  };
  return tools;
}

const compositeTool* findCompositeTool(std::string_view name) {
  for (const compositeTool& tool : compositeTools()) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

// The setup-failure object of an action whose project cannot be used,
// normalized as an action's output is.
struct setupFailure {
  std::string error;
  json::RawJSON outcome;
  std::optional<Remediation> remediation;
  bool success = false;
};
TAMSO_JSON_RECORD(setupFailure) {
  field("error", &Self::error);
  field("outcome", &Self::outcome);
  field("remediation", &Self::remediation, kNullable);
  field("success", &Self::success);
}

base::Result<json::Object> setupFailureResult(const base::Error& err) {
  auto [envelope, remediation] = projectResolutionFailure(err);
  const setupFailure failure{
      err.text(), {TAMSO_TRY(outcome::EncodeEnvelope(envelope))}, std::move(remediation)};
  return json::Decode<json::Object>(TAMSO_TRY(json::Encode(failure)));
}

// Runs one action: its params decoded into the flat tool's input record
// (unknown keys ignored, nothing required), the flat handler called with the
// call's context and request (its progress token included), and the output
// returned as a JSON object under the action.
protocol::TypedAnswer<CompositeOutput> dispatchComposite(const protocol::Server* flat_handlers,
                                                         const base::Context& ctx,
                                                         const protocol::CallRequest& req,
                                                         const CompositeInput& in,
                                                         std::string_view flat_tool) {
  protocol::TypedAnswer<CompositeOutput> answer;
  answer.output.Action = in.Action;
  std::shared_ptr<const protocol::TypedCall> call =
      flat_handlers ? flat_handlers->FindTypedCall(std::string(flat_tool)) : nullptr;
  if (!call) {
    answer.error = base::Error(fmt::format("action {} ({}) is not available in this version",
                                           base::Quote(in.Action), flat_tool));
    return answer;
  }

  protocol::CallRequest flat_req = req;
  flat_req.tool = std::string(flat_tool);
  // Without params the record stays empty; a JSON null leaves it so too.
  flat_req.arguments = in.ActionParams.empty() ? "{}" : in.ActionParams.text;
  protocol::TypedCallAnswer flat = call->run(ctx, flat_req);

  if (flat.decode_error) {
    answer.error = base::Error::Wrap("invalid params for action " + base::Quote(in.Action),
                                     *flat.decode_error);
    return answer;
  }
  if (flat.error) {
    if (!base::As<projectSetupError>(*flat.error)) {
      answer.result = std::move(flat.result);
      answer.error = std::move(flat.error);
      return answer;
    }
    auto failure = setupFailureResult(*flat.error);
    if (!failure.ok()) {
      answer.error =
          base::Error::Wrap("encode result for action " + base::Quote(in.Action), failure.error());
      return answer;
    }
    protocol::ToolResult marked;
    marked.is_error = true;
    answer.result = std::move(marked);
    answer.output.Result = std::move(*failure);
    return answer;
  }
  answer.result = std::move(flat.result);
  if (flat.encode_error) {
    answer.error =
        base::Error::Wrap("encode result for action " + base::Quote(in.Action), *flat.encode_error);
    return answer;
  }
  auto normalized = json::Decode<json::Object>(flat.output_json);
  if (!normalized.ok()) {
    answer.error = base::Error::Wrap("normalize result for action " + base::Quote(in.Action),
                                     normalized.error());
    return answer;
  }
  answer.output.Result = std::move(*normalized);
  return answer;
}

// Picks the action by its exact name.
protocol::TypedAnswer<CompositeOutput> handleCompositeTool(const Server& server,
                                                           std::string_view tool_name,
                                                           const base::Context& ctx,
                                                           const protocol::CallRequest& req,
                                                           const CompositeInput& in) {
  const compositeTool* tool = findCompositeTool(tool_name);
  std::vector<std::string_view> names;
  if (tool) {
    for (const compositeAction& action : tool->actions) {
      if (action.action == in.Action) {
        return dispatchComposite(server.flatHandlers(), ctx, req, in, action.flat_tool);
      }
      names.push_back(action.action);
    }
  }
  protocol::TypedAnswer<CompositeOutput> answer;
  answer.output.Action = in.Action;
  answer.error =
      base::Error(fmt::format("unknown action {} for {}; valid: {}", base::Quote(in.Action),
                              tool_name, base::text::Join(names, ", ")));
  return answer;
}

void bindCompositeTool(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  std::string name = def.name;
  protocol::AddTypedTool<CompositeInput, CompositeOutput>(
      protocol_server, std::move(def),
      [&server, name = std::move(name)](const base::Context& ctx, const protocol::CallRequest& req,
                                        const CompositeInput& in) {
        return handleCompositeTool(server, name, ctx, req, in);
      });
}

}  // namespace

std::optional<CompositeActionRef> compositeActionOf(std::string_view flat_tool) {
  for (const compositeTool& tool : compositeTools()) {
    for (const compositeAction& action : tool.actions) {
      if (action.flat_tool == flat_tool) return CompositeActionRef{tool.name, action.action};
    }
  }
  return std::nullopt;
}

// One binding for each composite tool of the table.
std::span<const ToolBinding> compositeToolBindings() {
  static const std::vector<ToolBinding> bindings = [] {
    std::vector<ToolBinding> rows;
    for (const compositeTool& tool : compositeTools())
      rows.push_back({tool.name, bindCompositeTool});
    return rows;
  }();
  return bindings;
}

}  // namespace tamso::mcp
