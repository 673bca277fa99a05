#include "mcp/tool_hints.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/json/value.h"
#include "base/json/writer.h"
#include "mcp/catalogue.h"

namespace tamso::mcp {

namespace {

// The flat session and diagnosis tools and the dev profile's
// device_session actions that serve them.
struct devSessionAction {
  std::string_view flat_tool;
  std::string_view action;
};
constexpr devSessionAction kDevSessionActions[] = {
    {"start_device_session", "start"}, {"stop_device_session", "stop"},
    {"list_device_sessions", "list"},  {"switch_device_session", "switch"},
    {"get_session_info", "info"},      {"device_doctor", "doctor"},
};

// "action=<q>a<q>", then the call's own arguments: as they are for a tool
// with actions, under params for a composite tool.
std::string withAction(const ProfileCall& call, std::string_view args, char quote) {
  std::string out = fmt::format("action={}{}{}", quote, call.action, quote);
  if (args.empty()) return out;
  if (call.composite) return fmt::format("{}, params={{{}}}", out, args);
  return fmt::format("{}, {}", out, args);
}

}  // namespace

ToolHints::ToolHints(std::string_view profile)
    : tools_(profileToolNames(profile)), dev_(profile == kProfileDev) {}

std::optional<ProfileCall> ToolHints::callOf(std::string_view flat_tool) const {
  auto listed = [&](std::string_view tool) {
    return std::find(tools_.begin(), tools_.end(), tool) != tools_.end();
  };
  if (listed(flat_tool)) return ProfileCall{.tool = std::string(flat_tool)};
  if (dev_) {
    for (const devSessionAction& a : kDevSessionActions) {
      if (a.flat_tool == flat_tool && listed("device_session")) {
        return ProfileCall{.tool = "device_session", .action = std::string(a.action)};
      }
    }
    return std::nullopt;
  }
  if (std::optional<CompositeActionRef> ref = compositeActionOf(flat_tool);
      ref && listed(ref->tool)) {
    return ProfileCall{
        .tool = std::string(ref->tool), .action = std::string(ref->action), .composite = true};
  }
  return std::nullopt;
}

std::string ToolHints::call(std::string_view flat_tool, std::string_view args) const {
  std::optional<ProfileCall> call = callOf(flat_tool);
  if (!call || call->action.empty()) return fmt::format("{}({})", flat_tool, args);
  return fmt::format("{}({})", call->tool, withAction(*call, args, '\''));
}

namespace {

// The steps of a "next_steps" list the profile can follow, renamed; a step
// that is not an object with a tool stays as it is.
base::json::OrderedValue resolvedSteps(const ToolHints& hints, base::json::OrderedValue& steps) {
  base::json::OrderedValue kept = base::json::OrderedValue::array();
  for (auto& step : steps) {
    auto tool = step.is_object() ? step.find("tool") : step.end();
    if (!step.is_object() || tool == step.end() || !tool->is_string()) {
      kept.push_back(std::move(step));
      continue;
    }
    std::optional<ProfileCall> call = hints.callOf(tool->get_ref<const std::string&>());
    if (!call) continue;
    if (!call->action.empty()) {
      // The step's keys in their order: tool, params, then the rest.
      auto params = step.find("params");
      std::string given =
          params != step.end() && params->is_string() ? params->get<std::string>() : "";
      // A step of a flat tool's hints, whose other keys are passed on as they are.
      base::json::OrderedValue resolved = base::json::OrderedValue::object();
      resolved["tool"] = call->tool;
      resolved["params"] = withAction(*call, given, '"');
      for (auto& [k, x] : step.items()) {
        if (k != "tool" && k != "params") resolved[k] = std::move(x);
      }
      step = std::move(resolved);
    }
    kept.push_back(std::move(step));
  }
  return kept;
}

}  // namespace

std::string ToolHints::outputJSON(std::string_view json_text) const {
  // Only the output's own list: anything deeper may be the service's or the
  // user's data, and a flat tool's output inside a composite tool's was
  // resolved when that tool answered.
  auto parsed = base::json::ParseOrdered(json_text, {.exact_numbers = true});
  if (!parsed.ok() || !parsed->is_object()) return std::string(json_text);
  auto steps = parsed->find("next_steps");
  if (steps == parsed->end() || !steps->is_array()) return std::string(json_text);
  *steps = resolvedSteps(*this, *steps);
  auto written = base::json::Write(*parsed);
  return written.ok() ? *written : std::string(json_text);
}

}  // namespace tamso::mcp
