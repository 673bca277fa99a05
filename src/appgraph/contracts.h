// The brief ("tovra_brief.v2") and the flat knowledge graph
// ("tovra_graph.v1") built from a raw graph and the resolved app. Their
// objects keep keys in ascending byte order; empty lists are [].
#pragma once

#include <cstdint>
#include <vector>

#include "base/json/forward.h"

namespace tamso::api {
struct App;
}

namespace tamso::appgraph {

using Value = base::json::Value;

// {"edges", "nodes", "observations", "product_areas"} of the whole graph.
Value tovraGraphStats(const Value& graph);
// {"hidden_screens", "pinned_entries"}.
Value tovraCurationContract(const Value& graph);
// Agent screens of the first `limit` nodes (all when limit <= 0).
Value tovraAgentScreens(const std::vector<const Value*>& nodes, int64_t limit);

// app may be null (no record at hand).
Value buildTovraBrief(const api::App* app, const Value& graph);
// limit is --limit: the number of screens returned (all when below 1).
Value buildTovraKnowledgeGraph(const api::App* app, const Value& graph, int64_t limit);

}  // namespace tamso::appgraph
