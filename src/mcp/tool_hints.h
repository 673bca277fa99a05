// Hints that name tools, resolved through the active profile: the handlers
// name the flat tools, and each profile answers with the tool it offers in
// their place (the dev profile's device_session with an action, a composite
// manage_ tool with an action), or drops a next step that it has no tool
// for. Only the program's own hints are resolved, never text that came from
// the service, the user's files or the device. Private to mcp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamso::mcp {

// How a profile calls a flat tool: the tool it lists and, when that tool
// takes one, the action; composite tools take the flat tool's arguments
// under "params".
struct ProfileCall {
  std::string tool;
  std::string action;
  bool composite = false;

  bool operator==(const ProfileCall&) const = default;
};

class ToolHints {
 public:
  explicit ToolHints(std::string_view profile);

  // The tool itself when the profile lists it; none when it has no way to
  // call it.
  std::optional<ProfileCall> callOf(std::string_view flat_tool) const;

  // A call of the flat tool with its arguments ("platform='ios'") written
  // for a hint's text: "flat_tool(args)", or as the profile calls it.
  std::string call(std::string_view flat_tool, std::string_view args = {}) const;

  // The JSON text of a tool's output or content with every "next_steps" list
  // of steps resolved; every other value, and text that is not JSON, stays as
  // it is.
  std::string outputJSON(std::string_view json_text) const;

 private:
  std::vector<std::string> tools_;
  bool dev_ = false;
};

}  // namespace tamso::mcp
