// Places to start in a graph that has no parent/child order: screens pinned
// as entries, screens without an observed way in and entry points, ranked;
// the most connected screens; and a screenshot sample spread over the
// product areas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json/forward.h"

namespace tamso::appgraph {

using Value = base::json::Value;
using IDSet = std::unordered_set<std::string>;
// Edge ends per screen id (every edge counts, a self-loop twice).
using Connectivity = std::unordered_map<std::string, int64_t>;

Connectivity tovraConnectivity(const Value& graph);
// Agent screens with "connections" for the first `limit` nodes (all when
// limit <= 0).
Value tovraConnectivityScreens(const std::vector<const Value*>& nodes,
                               const Connectivity& connectivity, int64_t limit);
// Ranked anchors; with allowed ids, only those nodes can be anchors.
Value tovraStartingAnchors(const Value& graph, const IDSet* allowed);
// At most `limit` agent screens: the first of each product area, then the
// rest in order.
Value tovraVisualSample(const std::vector<const Value*>& nodes, int64_t limit);

}  // namespace tamso::appgraph
