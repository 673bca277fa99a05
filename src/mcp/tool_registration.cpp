// Registers the profile's tools on the protocol server: every entry of the
// catalogue in order, with the handler built for it, or a handler that says
// the tool is not available in this version.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json/value.h"
#include "mcp/catalogue.h"
#include "mcp/protocol/server.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/status_records.h"
#include "mcp/tool_binders.h"
#include "mcp/tool_hints.h"

namespace tamso::mcp {

namespace {

std::optional<bool> hintValue(Hint hint) {
  switch (hint) {
    case Hint::kTrue:
      return true;
    case Hint::kFalse:
      return false;
    case Hint::kUnset:
      break;
  }
  return std::nullopt;
}

protocol::ToolDef toolDef(const ToolSpec& spec) {
  protocol::ToolDef def;
  def.name = spec.name;
  def.title = spec.title;
  def.description = spec.description;
  def.annotations.title = spec.title;
  def.annotations.read_only = hintValue(spec.read_only);
  def.annotations.destructive = hintValue(spec.destructive);
  def.annotations.open_world = hintValue(spec.open_world);
  if (!spec.ui_resource.empty()) {
    def.meta = protocol::UIResourceMeta(spec.ui_resource);
  }
  return def;
}

// A tool whose handler this version does not have: it accepts any object and
// always answers an error result.
void addUnavailableTool(protocol::Server& server, protocol::ToolDef def) {
  def.input_schema = std::make_shared<const base::json::OrderedValue>(
      base::json::OrderedValue{{"type", "object"}});
  std::string text = def.name + " is not available in this version";
  server.AddTool(std::move(def),
                 [text](const base::Context&,
                        const protocol::CallRequest&) -> base::Result<protocol::ToolResult> {
                   protocol::ToolResult result;
                   result.content.push_back({.kind = protocol::Content::Kind::kText, .text = text});
                   result.is_error = true;
                   return result;
                 });
}

// Every family's binder, tried in order for each tool.
constexpr ToolBinder kToolBinders[] = {
    bindStatusTool,        bindCompositeTool,        bindExecutionTool,
    bindTestTool,          bindEditorTool,           bindDeviceSessionTool,
    bindDeviceGestureTool, bindDeviceControlTool,    bindDeviceLiveStepTool,
    bindDevProfileTool,    bindRunInspectTool,       bindWorkflowTool,
    bindBuildTool,         bindTagFileTool,          bindLibraryTool,
    bindDevLoopTool,       bindDeviceScreenshotTool, bindDeviceDoctorTool,
    bindDeviceStateTool,   bindSchemaTool,
};

}  // namespace

bool bindStatusTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                    protocol::ToolDef& def) {
  if (spec.name == "setup_status") {
    protocol::AddTypedTool<SetupStatusInput, SetupStatusOutput>(
        protocol_server, std::move(def),
        [&server](const base::Context&, const protocol::CallRequest&, const SetupStatusInput&) {
          return protocol::TypedAnswer<SetupStatusOutput>{.output = server.handleSetupStatus()};
        });
    return true;
  }
  if (spec.name == "auth_status") {
    protocol::AddTypedTool<AuthStatusInput, AuthStatusOutput>(
        protocol_server, std::move(def),
        [&server](const base::Context& ctx, const protocol::CallRequest&, const AuthStatusInput&) {
          return protocol::TypedAnswer<AuthStatusOutput>{.output = server.handleAuthStatus(ctx)};
        });
    return true;
  }
  return false;
}

void Server::registerCatalogueTools(const std::vector<ToolSpec>& tools) {
  registerCatalogueTools(*mcpServer_, tools);
}

void Server::registerCatalogueTools(protocol::Server& server, const std::vector<ToolSpec>& tools) {
  // The handlers name the flat tools in their hints; another profile answers
  // with its own tools.
  std::shared_ptr<const std::function<std::string(std::string_view)>> rewrite;
  if (!profile().empty()) {
    rewrite = std::make_shared<const std::function<std::string(std::string_view)>>(
        [hints = std::make_shared<const ToolHints>(profile())](std::string_view text) {
          return hints->outputJSON(text);
        });
  }
  for (const ToolSpec& spec : tools) {
    protocol::ToolDef def = toolDef(spec);
    def.rewrite = rewrite;
    bool bound = false;
    for (ToolBinder bind : kToolBinders) {
      if (bind(*this, server, spec, def)) {
        bound = true;
        break;
      }
    }
    if (!bound) addUnavailableTool(server, std::move(def));
  }
}

void Server::registerDeviceTools() {
  registerCatalogueTools(deviceTools());
}
void Server::registerDevLoopTools() {
  registerCatalogueTools(devLoopTools());
}
void Server::registerRunInspectTools() {
  registerCatalogueTools(runInspectTools());
}
void Server::registerUtilityTools() {
  registerCatalogueTools(utilityTools());
}
void Server::registerLiveEditorTools() {
  registerCatalogueTools(liveEditorTools());
}
void Server::registerDevProfileTools() {
  registerCatalogueTools(devProfileTools());
}

void Server::registerTools() {
  registerDeviceTools();
  registerDevLoopTools();
  registerRunInspectTools();
  registerCatalogueTools(flatProjectTools());
}

void Server::registerCompositeTools(const Profile& profile) {
  if (profile == kProfileDev) {
    registerDevProfileTools();
    return;
  }
  // What the composite tools' actions run: every flat tool, off the list.
  flatHandlers_ =
      std::make_unique<protocol::Server>(protocol::Implementation{"tamso", version_}, "");
  registerCatalogueTools(*flatHandlers_, flatProjectTools());
  registerDeviceTools();
  registerDevLoopTools();
  registerCatalogueTools(coreCompositeTools());
  registerUtilityTools();
  if (profile != kProfileFull) return;
  registerCatalogueTools(fullCompositeTools());
  registerLiveEditorTools();
}

}  // namespace tamso::mcp
