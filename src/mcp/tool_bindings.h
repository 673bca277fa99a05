// The handlers of the catalogue's tools as data: each family exports a table
// of bindings (tool name to the function that registers the tool's handler),
// and registration joins the catalogue with them by name. Adding a tool is a
// catalogue row and a binding row beside its handler.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamso::mcp::protocol {
class Server;
struct ToolDef;
}  // namespace tamso::mcp::protocol

namespace tamso::mcp {

class Server;

// Registers one tool's handler on the protocol server under the definition.
using BindTool = void (*)(Server& server, protocol::Server& protocol_server,
                          protocol::ToolDef& def);

// The profiles a binding serves: the dev profile has handlers of its own for
// some tools.
enum class BindingScope : uint8_t { kEveryProfile, kDevProfile, kOtherProfiles };

struct ToolBinding {
  std::string_view name;
  BindTool bind = nullptr;
  BindingScope scope = BindingScope::kEveryProfile;
};

// The families' tables.
std::span<const ToolBinding> statusToolBindings();            // setup_status, auth_status
std::span<const ToolBinding> compositeToolBindings();         // the eight manage_ tools
std::span<const ToolBinding> executionToolBindings();         // runs, their status and cancels
std::span<const ToolBinding> testToolBindings();              // the test list and its changes
std::span<const ToolBinding> editorToolBindings();            // the test editor and hot reload
std::span<const ToolBinding> deviceSessionToolBindings();     // the six session tools
std::span<const ToolBinding> deviceGestureToolBindings();     // the eight gestures
std::span<const ToolBinding> deviceControlToolBindings();     // the ten device controls
std::span<const ToolBinding> deviceLiveStepToolBindings();    // the four live steps
std::span<const ToolBinding> devProfileToolBindings();        // interact, device_session, …
std::span<const ToolBinding> runInspectToolBindings();        // the four run inspections
std::span<const ToolBinding> workflowToolBindings();          // workflows, settings, test lists
std::span<const ToolBinding> buildToolBindings();             // builds and apps
std::span<const ToolBinding> tagFileToolBindings();           // tags, test tags and files
std::span<const ToolBinding> libraryToolBindings();           // modules, scripts, variables
std::span<const ToolBinding> devLoopToolBindings();           // the dev loop and rebuilds
std::span<const ToolBinding> deviceScreenshotToolBindings();  // screenshot, install, launch
std::span<const ToolBinding> deviceDoctorToolBindings();      // device_doctor
std::span<const ToolBinding> deviceStateToolBindings();       // on-device state and polls
std::span<const ToolBinding> schemaToolBindings();            // get_schema

// Every family's bindings, family by family.
std::vector<ToolBinding> allToolBindings();

// Whether a binding serves the profile.
bool servesProfile(const ToolBinding& binding, std::string_view profile);

// The tools a profile registers: the ones it lists and, in the composite
// profiles, the flat tools their actions run.
struct ProfileTools {
  std::string profile;
  std::vector<std::string> names;
};
std::vector<ProfileTools> registeredToolsOfEveryProfile();

// What does not join, one line each: a profile's tool that no binding serves
// or that two do, and a binding that no profile it serves registers. Empty
// when catalogue and bindings agree.
std::vector<std::string> toolBindingProblems(std::span<const ToolBinding> bindings,
                                             std::span<const ProfileTools> profiles);

}  // namespace tamso::mcp
