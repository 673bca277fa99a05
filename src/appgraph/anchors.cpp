/*
 * Turns a graph's nodes and edges into short lists of agent screens. The connectivity map is built
 * first and then passed to the function that lists connected screens. That function and the visual
 * sample keep the order of the nodes they are given, so the caller has to sort them beforehand.
 * The starting anchors are ranked here from their own edge counts. No state is shared between
 * calls.
 */
#include "appgraph/anchors.h"

#include <algorithm>

#include "appgraph/records.h"
#include "appgraph/values.h"
#include "base/json/value.h"

namespace tamso::appgraph {

Connectivity tovraConnectivity(const Value& graph) {
  Connectivity out;
  for (const Value* edge : tovraMaps(member(graph, "edges"))) {
    // The map's operator[] starts a new id at 0. Hierarchy edges count here, although
    // tovraStartingAnchors leaves them out, so the two totals can differ for one screen.
    ++out[stringMember(*edge, "source_entity_id")];
    ++out[stringMember(*edge, "target_entity_id")];
  }
  return out;
}

Value tovraConnectivityScreens(const std::vector<const Value*>& nodes,
                               const Connectivity& connectivity, int64_t limit) {
  size_t n = nodes.size();
  // Testing limit > 0 first keeps a negative limit from being cast to a huge size_t.
  if (limit > 0 && static_cast<size_t>(limit) < n) n = static_cast<size_t>(limit);
  Value out = Value::array();
  for (size_t i = 0; i < n; ++i) {
    Value screen = tovraAgentScreen(*nodes[i]);
    auto it = connectivity.find(stringMember(*nodes[i], "id"));
    screen["connections"] = it == connectivity.end() ? 0 : it->second;
    out.push_back(std::move(screen));
  }
  return out;
}

Value tovraStartingAnchors(const Value& graph, const IDSet* allowed) {
  std::vector<std::string> pinned_ids =
      tovraStringSlice(member(member(graph, "curation"), "pinned_entry_root_entity_ids"));
  IDSet pinned(pinned_ids.begin(), pinned_ids.end());

  std::unordered_map<std::string, int64_t> incoming;
  std::unordered_map<std::string, int64_t> outgoing;
  for (const Value* edge : tovraMaps(member(graph, "edges"))) {
    // A screen reached only through hierarchy edges therefore still has 0 incoming edges and
    // counts as an observed root.
    if (stringMember(*edge, "edge_kind") == "hierarchy") continue;
    if (std::string source = stringMember(*edge, "source_entity_id"); !source.empty()) {
      ++outgoing[source];
    }
    // A self-loop counts as incoming, so a screen whose one inbound edge comes from itself is not
    // a root.
    if (std::string target = stringMember(*edge, "target_entity_id"); !target.empty()) {
      ++incoming[target];
    }
  }
  auto count = [](const std::unordered_map<std::string, int64_t>& m, const std::string& id) {
    auto it = m.find(id);
    return it == m.end() ? int64_t{0} : it->second;
  };

  struct Anchor {
    int rank;
    int64_t connections;
    int64_t observations;
    std::string name;
    Value screen;
  };
  std::vector<Anchor> anchors;
  for (const Value* node : tovraMaps(member(graph, "nodes"))) {
    const std::string id = stringMember(*node, "id");
    // The filter applies to nodes, not to the edge counts above. An allowed screen entered from a
    // screen outside the set has incoming edges and is no root.
    if (allowed != nullptr && !allowed->contains(id)) continue;
    const int64_t in = count(incoming, id);
    const int64_t out = count(outgoing, id);
    Value reasons = Value::array();
    const bool curated = pinned.contains(id);
    const bool root = in == 0;
    if (curated) reasons.push_back("curated_entry");
    if (trueMember(*node, "is_entry_point")) reasons.push_back("semantic_entry");
    if (root) reasons.push_back("observed_root");
    if (reasons.empty()) continue;
    Value screen = tovraAgentScreen(*node);
    screen["incoming_edges"] = in;
    screen["outgoing_edges"] = out;
    screen["reasons"] = std::move(reasons);
    const int64_t observations = tovraInt(screen["observations"]);
    std::string name = screen["name"].get<std::string>();
    // Lower ranks come first. A pinned screen with 5 incoming edges gets 0, an unpinned one with
    // none gets 1, and an unpinned entry point with 3 gets 2. The name and observations were taken
    // out before the screen is moved.
    anchors.push_back(
        {curated ? 0 : (root ? 1 : 2), in + out, observations, std::move(name), std::move(screen)});
  }
  // Within a rank, more connections win, then more observations, then the smaller name. Full ties
  // keep the graph's node order because the sort is stable.
  std::stable_sort(anchors.begin(), anchors.end(), [](const Anchor& a, const Anchor& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.connections != b.connections) return a.connections > b.connections;
    if (a.observations != b.observations) return a.observations > b.observations;
    return a.name < b.name;
  });
  Value out = Value::array();
  for (Anchor& a : anchors)
    out.push_back(std::move(a.screen));
  return out;
}

Value tovraVisualSample(const std::vector<const Value*>& nodes, int64_t limit) {
  Value out = Value::array();
  if (limit <= 0 || nodes.empty()) return out;
  const size_t cap = static_cast<size_t>(limit);
  IDSet taken;
  IDSet seen_areas;
  auto take = [&](const Value& node) {
    // The first loop below has no break, so this check is what holds it to the cap.
    if (out.size() >= cap) return;
    // An id is used once, which lets the second loop walk all nodes again without repeating the
    // first loop's picks.
    if (!taken.insert(stringMember(node, "id")).second) return;
    out.push_back(tovraAgentScreen(node));
  };
  for (const Value* node : nodes) {
    std::string area = stringMember(*node, "product_area");
    // Nodes without an area wait for the second loop. With limit 3 and nodes A1, A2, B1 in areas
    // A, A, B, this loop takes A1 and B1, and the next one adds A2.
    if (area.empty() || !seen_areas.insert(area).second) continue;
    take(*node);
  }
  for (const Value* node : nodes) {
    if (out.size() >= cap) break;
    take(*node);
  }
  return out;
}

}  // namespace tamso::appgraph
