// One product area cut out of a graph: its screens, every edge that touches
// them (marked internal or as an inbound or outbound boundary), and the
// screens a user enters it through ("tovra_area.v2").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/forward.h"

namespace tamso::api {
struct App;
}

namespace tamso::appgraph {

using Value = base::json::Value;

// The area's screens: those whose product area equals the trimmed text
// ignoring case, else those whose area contains it. limit is --limit: the
// node and edge records kept (all when below 1); the counts cover all.
// app may be null.
Value buildTovraAreaGraph(const api::App* app, const Value& graph, std::string_view area,
                          int64_t limit);

// The screen and neighbour commands of the first two screens with an id;
// null when none has one.
Value tovraAreaNextActionsForApp(const std::vector<const Value*>& screens, std::string_view app_id);

}  // namespace tamso::appgraph
