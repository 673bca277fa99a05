// One step at a time through a graph: the screen a user names, the edges
// into and out of a screen, and the screen ("tovra_screen.v2"), neighbour
// ("tovra_neighbors.v1") and edge ("tovra_edge.v1") documents.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "appgraph/records.h"
#include "base/error.h"
#include "base/json/forward.h"

namespace tamso::api {
struct App;
}

namespace tamso::appgraph {

using Value = base::json::Value;

// The edges that the screen document lists on each side.
inline constexpr size_t kTovraScreenEdges = 12;

// The id and name (tovraScreenLabel) of one screen of a graph.
struct TovraNodeName {
  std::string_view id;
  std::string_view name;
};
// The index of the node whose id or name equals the text (trimmed, any
// case), else of the one node whose name contains it. No candidate or
// several fail; app_id goes into the search command the first error names.
base::Result<size_t> resolveTovraName(const std::vector<TovraNodeName>& nodes,
                                      std::string_view text, std::string_view app_id);

// The raw node whose id or name equals the text (trimmed, any case), else
// the one node whose name contains it. No candidate or several fail.
base::Result<const Value*> resolveTovraNode(const Value& graph, std::string_view text);

// {"incoming", "outgoing"}: the agent edges into and out of a screen, each
// sorted stably by observations (most first); a self-loop is in both.
Value tovraEdgesForNode(const Value& graph, std::string_view node_id, const NodeIndex& index);

// The observations and screen commands of a screen.
std::string tovraObservationsAction(std::string_view id, std::string_view app_id);
std::string tovraScreenAction(std::string_view id, std::string_view app_id);
std::string tovraNeighborsAction(std::string_view id, std::string_view app_id);
// What an agent does after reading a whole graph: the brief, then a search.
std::vector<std::string> tovraGraphNextActions(std::string_view app_id);

// At most five commands: the screen's observations and report, then the
// screens (and edges) it leads to, then the screens that lead to it; the
// ids of the screens at the other end of its incoming (sources) and
// outgoing (targets) edges, in order, an empty one skipped.
// The screen document's commands: the screen's observations and neighbours.
std::vector<std::string> tovraScreenLines(std::string_view id, std::string_view app_id);
// The edge document's commands: the observations of its source and target.
std::vector<std::string> tovraEdgeLines(std::string_view source_id, std::string_view target_id,
                                        std::string_view app_id);
std::vector<std::string> tovraTraversalLines(std::string_view app_id, std::string_view node_id,
                                             const std::vector<std::string_view>& sources,
                                             const std::vector<std::string_view>& targets);
// The same over agent edges.
Value tovraTraversalNextActions(const Value& graph, std::string_view node_id, const Value& incoming,
                                const Value& outgoing);

// app may be null (no record at hand); node is a node of graph.
Value buildTovraScreen(const api::App* app, const Value& graph, const Value& node);
// direction: "in"/"inbound" or "out"/"outbound" keep one side; anything
// else both.
Value buildTovraNeighbors(const api::App* app, const Value& graph, const Value& node,
                          std::string_view direction);

// matched (when given) receives the raw edges from source to target, in
// graph order.
Value buildTovraEdge(const api::App* app, const Value& graph, const Value& source,
                     const Value& target, std::vector<const Value*>* matched = nullptr);

}  // namespace tamso::appgraph
