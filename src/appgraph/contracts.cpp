/*
 * Builds the brief and the knowledge graph, two JSON views of one graph, along with the small
 * stats, curation and screen-list pieces they share. The brief sorts the screens by connectivity
 * and shows fixed-size extracts. The knowledge graph keeps the leading nodes in graph order, then
 * the edges that join two kept nodes. Both read the graph without changing it and move finished
 * pieces into the output, so values needed later are read before the move.
 */
#include "appgraph/contracts.h"

#include <fmt/format.h>

#include <algorithm>

#include "api/apps.h"
#include "appgraph/anchors.h"
#include "appgraph/navigation.h"
#include "appgraph/records.h"
#include "appgraph/values.h"
#include "base/json/value.h"
#include "base/shown_command.h"

namespace tamso::appgraph {

namespace {

constexpr int64_t kBriefAnchors = 8;
constexpr int64_t kBriefConnectivityScreens = 10;
constexpr int64_t kBriefVisualSample = 6;

}  // namespace

Value tovraGraphStats(const Value& graph) {
  const Value& stats = member(graph, "stats");
  // Nodes and edges are counted from the graph's own lists, whereas observations and product areas
  // are passed on from its stats member.
  return Value{{"edges", tovraMaps(member(graph, "edges")).size()},
               {"nodes", tovraMaps(member(graph, "nodes")).size()},
               {"observations", member(stats, "observations")},
               {"product_areas", member(stats, "product_areas")}};
}

Value tovraCurationContract(const Value& graph) {
  const Value& curation = member(graph, "curation");
  auto count = [&curation](const char* key) -> int64_t {
    const Value& list = member(curation, key);
    // A missing list, or a value that is not an array, counts as 0.
    return list.is_array() ? static_cast<int64_t>(list.size()) : 0;
  };
  return Value{{"hidden_screens", count("hidden_root_entity_ids")},
               {"pinned_entries", count("pinned_entry_root_entity_ids")}};
}

Value tovraAgentScreens(const std::vector<const Value*>& nodes, int64_t limit) {
  size_t n = nodes.size();
  // A limit of 0 or less keeps every node.
  if (limit > 0 && static_cast<size_t>(limit) < n) n = static_cast<size_t>(limit);
  Value out = Value::array();
  for (size_t i = 0; i < n; ++i)
    out.push_back(tovraAgentScreen(*nodes[i]));
  return out;
}

Value buildTovraBrief(const api::App* app, const Value& graph) {
  std::vector<const Value*> nodes = tovraMaps(member(graph, "nodes"));
  const Connectivity connectivity = tovraConnectivity(graph);
  auto connections = [&connectivity](const Value* node) {
    auto it = connectivity.find(stringMember(*node, "id"));
    return it == connectivity.end() ? int64_t{0} : it->second;
  };
  // Copies pointers, not nodes, so sorting leaves the graph's own order alone.
  std::vector<const Value*> ordered = nodes;
  // Connections decide before observations: a screen with 5 connections and 2 observations
  // precedes one with 3 and 90. The connectivity screens and the visual sample both rely on this
  // order.
  std::stable_sort(ordered.begin(), ordered.end(), [&](const Value* a, const Value* b) {
    const int64_t ca = connections(a);
    const int64_t cb = connections(b);
    if (ca != cb) return ca > cb;
    return tovraInt(member(*a, "observation_count")) > tovraInt(member(*b, "observation_count"));
  });

  Value anchors = tovraStartingAnchors(graph, nullptr);
  // tovraStartingAnchors takes no limit. Cutting after its ranking keeps the best eight.
  if (anchors.size() > static_cast<size_t>(kBriefAnchors)) {
    anchors.erase(anchors.begin() + kBriefAnchors, anchors.end());
  }
  Value stats = tovraGraphStats(graph);
  const Value& raw_areas = member(member(graph, "stats"), "product_areas");
  // The number of keys in the object; any other shape gives 0 in the summary.
  const size_t area_count = raw_areas.is_object() ? raw_areas.size() : 0;
  const std::string app_id = stringMember(graph, "app_id");
  const std::string app_name = app != nullptr && !app->name.empty() ? app->name : app_id;

  Value next = Value::array();
  next.push_back(base::ShownCommand::Of("tamso", "tovra", "graph", "--app", app_id).Shown());
  // Guards anchors[0]. A graph without anchors gets just the graph command. The id is read here
  // because anchors is moved into the output below.
  if (!anchors.empty()) {
    const std::string first = stringMember(anchors[0], "id");
    next.push_back(tovraScreenAction(first, app_id));
    next.push_back(tovraNeighborsAction(first, app_id));
  }

  Value out = Value::object();
  out["app"] = tovraAppObject(app, graph);
  out["contract"] = "tovra_brief.v2";
  out["curation"] = tovraCurationContract(graph);
  out["high_connectivity_screens"] =
      tovraConnectivityScreens(ordered, connectivity, kBriefConnectivityScreens);
  out["next_actions"] = std::move(next);
  out["product_areas"] = tovraProductAreas(member(graph, "stats"));
  out["projection"] = tovraProjectionObject(graph);
  out["starting_anchors"] = std::move(anchors);
  // Reads stats, so it has to come before the move that follows.
  out["summary"] = fmt::format(
      "{} has {} screens connected by {} observed relationships across {} product areas.", app_name,
      tovraInt(stats["nodes"]), tovraInt(stats["edges"]), area_count);
  out["stats"] = std::move(stats);
  // Because the input is sorted, each area is represented by its most connected screen.
  out["visual_sample"] = tovraVisualSample(ordered, kBriefVisualSample);
  return out;
}

Value buildTovraKnowledgeGraph(const api::App* app, const Value& graph, int64_t limit) {
  std::vector<const Value*> nodes = tovraMaps(member(graph, "nodes"));
  size_t n = nodes.size();
  if (limit >= 1 && static_cast<size_t>(limit) < n) n = static_cast<size_t>(limit);
  // n never exceeds the current size, so this only drops trailing nodes.
  nodes.resize(n);
  IDSet allowed;
  for (const Value* node : nodes)
    allowed.insert(stringMember(*node, "id"));

  const NodeIndex index = tovraNodeIndex(graph);
  struct Kept {
    std::string key;
    Value edge;
  };
  std::vector<Kept> kept;
  for (const Value* edge : tovraMaps(member(graph, "edges"))) {
    // Both ends must be kept, so no edge points at a node left out of the result. The area graph
    // differs here: it keeps edges with one end outside.
    if (!allowed.contains(stringMember(*edge, "source_entity_id")) ||
        !allowed.contains(stringMember(*edge, "target_entity_id"))) {
      continue;
    }
    Value agent = tovraAgentEdge(*edge, index);
    std::string key = stringMember(agent["source"], "name");
    // The zero byte sorts below any other, so names compare as source first, then target. "Cart"
    // to "Z" precedes "Cart Item" to "A"; joined without a separator, the space in "Cart Item"
    // would sort before the "Z" and reverse them.
    key.push_back('\0');
    key += stringMember(agent["target"], "name");
    kept.push_back({std::move(key), std::move(agent)});
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept& a, const Kept& b) { return a.key < b.key; });
  Value edges = Value::array();
  for (Kept& k : kept)
    edges.push_back(std::move(k.edge));

  // True when the limit dropped nodes here, as with 40 nodes and a limit of 25, or when the
  // graph's projection already says so. A value that is not a boolean counts as false.
  bool truncated = n < tovraMaps(member(graph, "nodes")).size();
  if (!truncated) {
    const Value& raw = member(member(graph, "projection"), "truncated");
    truncated = raw.is_boolean() && raw.get<bool>();
  }
  const std::string app_id = stringMember(graph, "app_id");
  // Read before edges is moved into the output.
  const size_t edge_count = edges.size();

  Value out = Value::object();
  out["app"] = tovraAppObject(app, graph);
  out["contract"] = "tovra_graph.v1";
  out["curation"] = tovraCurationContract(graph);
  out["edges"] = std::move(edges);
  out["has_more"] = truncated;
  out["next_actions"] = Value::array();
  for (std::string& action : tovraGraphNextActions(app_id))
    out["next_actions"].push_back(std::move(action));
  // The list is already cut to n, so 0 asks for no further limit.
  out["nodes"] = tovraAgentScreens(nodes, 0);
  out["projection"] = tovraProjectionObject(graph);
  out["returned"] = Value{{"edges", edge_count}, {"nodes", n}};
  // Only returned nodes can be anchors, but their edge counts cover the whole graph and may exceed
  // the edges listed above.
  out["starting_anchors"] = tovraStartingAnchors(graph, &allowed);
  // Describes the whole graph, while "returned" counts what this result holds.
  out["stats"] = tovraGraphStats(graph);
  out["truncated"] = truncated;
  out["viewer_url"] = member(graph, "viewer_url");
  return out;
}

}  // namespace tamso::appgraph
