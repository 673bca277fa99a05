// Registers the profile's tools on the protocol server: every entry of the
// catalogue in order, with the handler its binding builds, or (in a build
// without checks) a handler that says the tool is not available in this
// version.
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json/value.h"
#include "mcp/catalogue.h"
#include "mcp/protocol/server.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"
#include "mcp/tool_hints.h"
#include "ui/output.h"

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
  // A JSON Schema, held as the schema tree that every tool's definition carries.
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

// Stops a build with checks when a catalogue tool has no binding, two, or
// a binding has no catalogue row, naming each.
void requireToolBindingsJoin() {
#ifndef NDEBUG
  std::vector<std::string> problems =
      toolBindingProblems(allToolBindings(), registeredToolsOfEveryProfile());
  if (problems.empty()) return;
  for (const std::string& problem : problems)
    ui::PrintPlainError("tamso: " + problem + "\n");
  std::abort();
#endif
}

}  // namespace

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
  std::unordered_map<std::string_view, BindTool> bindings;
  for (const ToolBinding& binding : allToolBindings()) {
    if (servesProfile(binding, profile())) bindings.emplace(binding.name, binding.bind);
  }
  for (const ToolSpec& spec : tools) {
    protocol::ToolDef def = toolDef(spec);
    def.rewrite = rewrite;
    if (auto it = bindings.find(spec.name); it != bindings.end()) {
      it->second(*this, server, def);
    } else {
      addUnavailableTool(server, std::move(def));
    }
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
  requireToolBindingsJoin();
  registerDeviceTools();
  registerDevLoopTools();
  registerRunInspectTools();
  registerCatalogueTools(flatProjectTools());
}

void Server::registerCompositeTools(const Profile& profile) {
  requireToolBindingsJoin();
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
