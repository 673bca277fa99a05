/*
 * Selects the screens of one product area, sorts the edges touching them into internal and
 * boundary ones, and assembles the result object. The set of selected ids drives both the edge
 * scopes and the starting anchors. Inbound boundary edges also yield entry screens, which are
 * appended after the ranked anchors. Screens are held as pointers into the graph, so the graph
 * must stay alive and unchanged during the build.
 */
#include "appgraph/area.h"

#include <fmt/format.h>

#include <set>

#include "api/apps.h"
#include "appgraph/anchors.h"
#include "appgraph/contracts.h"
#include "appgraph/navigation.h"
#include "appgraph/records.h"
#include "appgraph/values.h"
#include "base/json/value.h"
#include "base/shown_command.h"
#include "base/text.h"

namespace tamso::appgraph {

namespace {

// Counts actions, not screens. Each screen adds two and the check runs before the pair, so an odd
// value would be exceeded by one.
constexpr size_t kAreaNextActions = 4;

}  // namespace

Value tovraAreaNextActionsForApp(const std::vector<const Value*>& screens,
                                 std::string_view app_id) {
  Value out = Value::array();
  for (const Value* screen : screens) {
    if (out.size() >= kAreaNextActions) break;
    const std::string id = stringMember(*screen, "id");
    // A skipped screen uses up none of the cap, so later screens can fill it.
    if (id.empty()) continue;
    out.push_back(tovraScreenAction(id, app_id));
    out.push_back(tovraNeighborsAction(id, app_id));
  }
  return out.empty() ? Value() : out;
}

Value buildTovraAreaGraph(const api::App* app, const Value& graph, std::string_view area,
                          int64_t limit) {
  const std::vector<const Value*> nodes = tovraMaps(member(graph, "nodes"));
  // Lower-cased for the substring search below, which compares bytes; EqualFold would not need it.
  const std::string wanted = base::text::ToLower(base::text::TrimSpace(area));

  std::set<std::string> available;
  std::vector<const Value*> screens;
  for (const Value* node : nodes) {
    const std::string node_area = stringMember(*node, "product_area");
    // Gathered from every node, matched or not, so a caller whose area matched nothing still sees
    // the choices. The set sorts and removes duplicates, but areas differing in case stay
    // separate.
    if (!node_area.empty()) available.insert(node_area);
    if (base::text::EqualFold(node_area, wanted)) screens.push_back(node);
  }
  // Runs only when no area matched in full. With areas "Checkout" and "Checkout Help", the text
  // "checkout" selects the first alone, while "check" selects both.
  if (screens.empty()) {
    for (const Value* node : nodes) {
      if (base::text::ToLower(stringMember(*node, "product_area")).find(wanted) !=
          std::string::npos) {
        screens.push_back(node);
      }
    }
  }
  // Built from all matched screens, before any limit. Nodes and edges are cut separately later, so
  // a returned edge can name a screen missing from the returned nodes.
  IDSet inside;
  for (const Value* screen : screens)
    inside.insert(stringMember(*screen, "id"));

  const NodeIndex index = tovraNodeIndex(graph);
  Value edges = Value::array();
  int64_t internal = 0;
  int64_t boundary = 0;
  // Entry screens in the order their first inbound edge appears.
  std::vector<std::string> entries;
  IDSet entry_set;
  for (const Value* edge : tovraMaps(member(graph, "edges"))) {
    const bool source_inside = inside.contains(stringMember(*edge, "source_entity_id"));
    const std::string target = stringMember(*edge, "target_entity_id");
    const bool target_inside = inside.contains(target);
    if (!source_inside && !target_inside) continue;
    Value record = tovraAgentEdge(*edge, index);
    if (source_inside && target_inside) {
      record["scope"] = "internal";
      ++internal;
    } else if (target_inside) {
      record["scope"] = "inbound_boundary";
      ++boundary;
      // A screen entered by several outside edges is listed once, at its first.
      if (entry_set.insert(target).second) entries.push_back(target);
    } else {
      record["scope"] = "outbound_boundary";
      ++boundary;
    }
    edges.push_back(std::move(record));
  }

  // Passing the selected ids limits who can be an anchor, while incoming and outgoing edges are
  // still counted over the whole graph.
  Value anchors = tovraStartingAnchors(graph, &inside);
  IDSet anchor_ids;
  for (const Value& anchor : anchors)
    anchor_ids.insert(stringMember(anchor, "id"));
  for (const std::string& id : entries) {
    // A screen that is already an anchor keeps its own reasons and gets no second record.
    if (anchor_ids.contains(id)) continue;
    auto it = index.find(id);
    if (it == index.end()) continue;
    Value screen = tovraAgentScreen(*it->second);
    screen["reasons"] = Value::array({"area_entry"});
    anchors.push_back(std::move(screen));
  }

  // Taken before the cut so that it covers every touching edge. It equals internal plus boundary:
  // with 12 edges and a limit of 5, edge_count stays 12 and 5 records remain.
  const size_t edge_count = edges.size();
  if (limit >= 1 && static_cast<size_t>(limit) < edges.size()) {
    edges.erase(edges.begin() + limit, edges.end());
  }
  Value areas = Value::array();
  for (const std::string& a : available)
    areas.push_back(a);

  Value out = Value::object();
  out["app"] = tovraAppObject(app, graph);
  out["area"] = std::string(area);
  out["available_areas"] = std::move(areas);
  out["boundary_edges"] = boundary;
  out["contract"] = "tovra_area.v2";
  out["edge_count"] = edge_count;
  out["edges"] = std::move(edges);
  out["internal_edges"] = internal;
  out["next_actions"] = tovraAreaNextActionsForApp(screens, stringMember(graph, "app_id"));
  // A limit below 1 is passed as 0, which tovraAgentScreens reads as no limit.
  out["nodes"] = tovraAgentScreens(screens, limit >= 1 ? limit : 0);
  out["projection"] = tovraProjectionObject(graph);
  out["screen_count"] = screens.size();
  out["starting_anchors"] = std::move(anchors);
  return out;
}

}  // namespace tamso::appgraph
