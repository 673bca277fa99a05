// The tools of every profile as data: names, titles, hints, descriptions and
// the page a tool's "_meta" points at, one table per group in registration
// order. Registration binds handlers to these entries; the texts live only
// here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamso::mcp {

// A behaviour hint: left out of the listing, or written as false or true.
enum class Hint : int8_t { kUnset, kFalse, kTrue };

struct ToolSpec {
  std::string name;
  std::string title;
  Hint read_only = Hint::kUnset;
  Hint destructive = Hint::kUnset;
  Hint open_world = Hint::kUnset;
  std::string description;
  std::string ui_resource;  // "_meta" {"ui": {"resourceUri": …}} when not empty
};

// The MCP-app pages.
inline constexpr char kScreenshotPageURI[] = "ui://tamso/screenshot.html";
inline constexpr char kAuthorizePageURI[] = "ui://tamso/authorize.html";

// Profile names; the empty profile is flat mode.
inline constexpr char kProfileDev[] = "dev";
inline constexpr char kProfileCore[] = "core";
inline constexpr char kProfileFull[] = "full";

// The groups, each in registration order; built once, on first use.
const std::vector<ToolSpec>& deviceTools();         // 40
const std::vector<ToolSpec>& devLoopTools();        // 3
const std::vector<ToolSpec>& runInspectTools();     // 4
const std::vector<ToolSpec>& flatProjectTools();    // 57
const std::vector<ToolSpec>& coreCompositeTools();  // manage_tests, manage_builds
const std::vector<ToolSpec>& utilityTools();        // setup_status, auth_status, get_schema
const std::vector<ToolSpec>& fullCompositeTools();  // the six other manage_ tools
const std::vector<ToolSpec>& liveEditorTools();     // the full profile's three editor tools
const std::vector<ToolSpec>& devProfileTools();     // 11

// A profile name that serve accepts: "", "dev", "core" or "full".
bool isKnownProfile(std::string_view profile);

// The names of the tools a profile lists, in registration order.
std::vector<std::string> profileToolNames(std::string_view profile);

// The composite tool and action that run a flat tool in the composite
// profiles; none for a flat tool no composite tool runs.
struct CompositeActionRef {
  std::string_view tool;
  std::string_view action;
};
std::optional<CompositeActionRef> compositeActionOf(std::string_view flat_tool);

}  // namespace tamso::mcp
