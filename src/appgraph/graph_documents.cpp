/*
 * Selects, ranks and cuts the screens and edges of one GraphAnswer as pointers and string views,
 * then streams them through a Writer as JSON. Nothing is copied out of the records, so the
 * GraphAnswer must stay alive and unchanged for as long as a cut or a write uses it. Rankings and
 * edge selections are settled before the object is opened, because totals and flags come out
 * between the lists. Member names are written in ascending byte order, so a new member belongs at
 * its sorted place. The area document takes two calls on the same graph: cutTovraArea chooses the
 * screens, and writeTovraArea writes them with the edges that touch them.
 */
#include "appgraph/graph_documents.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "api/apps.h"
#include "appgraph/contracts.h"
#include "appgraph/document_writers.h"
#include "appgraph/graph_answer.h"
#include "appgraph/navigation.h"
#include "appgraph/search.h"
#include "appgraph/values.h"
#include "base/json/writer.h"
#include "base/shown_command.h"
#include "base/text.h"

namespace tamso::appgraph {

namespace {

using IDViews = std::unordered_set<std::string_view>;
using Counts = std::unordered_map<std::string_view, int64_t>;

constexpr int64_t kStreamedBriefAnchors = 8;
constexpr int64_t kStreamedBriefConnected = 10;
constexpr int64_t kStreamedBriefSample = 6;
// Counts commands, not screens. writeTovraArea adds them in pairs and checks the size only before
// each pair, so 4 stops after two screens, and an odd value would be overshot by one.
constexpr size_t kStreamedAreaNextActions = 4;

// The edge and node counts come from the records held, not from the answer's "stats", and ignore
// any limit: in a graph document cut to 20 of 50 screens, "returned" says 20 while this says 50.
void writeStats(Writer& w, const GraphAnswer& graph, ScreenshotPaths* shots) {
  const Value& stats = member(graph.rest, "stats");
  w.Key("stats");
  w.BeginObject();
  writeCount(w, "edges", graph.edges.size());
  writeCount(w, "nodes", graph.nodes.size());
  writeMember(w, "observations", member(stats, "observations"), shots);
  writeMember(w, "product_areas", member(stats, "product_areas"), shots);
  w.EndObject();
}

// A starting anchor: a screen with its edge counts and reasons, or (for an
// area's entries) its reasons alone.
struct Anchor {
  const ScreenRecord* screen;
  // Absent means not counted, as for an area's entry screens; a counted screen without such edges
  // holds 0.
  std::optional<int64_t> incoming;
  std::optional<int64_t> outgoing;
  // Pointers to string literals, so an Anchor can be moved or copied without owning any text.
  std::vector<const char*> reasons;
};

// Ranked as tovraStartingAnchors ranks them; with allowed ids, only those
// screens.
std::vector<Anchor> startingAnchors(const GraphAnswer& graph, const IDViews* allowed) {
  // The set below holds views into these strings, so the vector has to live as long as the set.
  const std::vector<std::string> pinned_ids =
      tovraStringSlice(member(member(graph.rest, "curation"), "pinned_entry_root_entity_ids"));
  const IDViews pinned(pinned_ids.begin(), pinned_ids.end());
  Counts incoming;
  Counts outgoing;
  incoming.reserve(graph.nodes.size());
  outgoing.reserve(graph.nodes.size());
  for (const EdgeRecord& e : graph.edges) {
    // Hierarchy edges are no connection here: a screen reached only through them still has no
    // incoming edge and counts as an observed root.
    if (e.edge_kind == "hierarchy") continue;
    // An edge may lack either end. The empty id is left uncounted, so screens without an id do not
    // collect the edges of all such ends.
    if (!e.source.empty()) ++outgoing[e.source];
    if (!e.target.empty()) ++incoming[e.target];
  }
  auto count = [](const Counts& m, std::string_view id) {
    auto it = m.find(id);
    return it == m.end() ? int64_t{0} : it->second;
  };
  struct Ranked {
    int rank;
    int64_t connections;
    Anchor anchor;
  };
  std::vector<Ranked> ranked;
  for (const ScreenRecord& node : graph.nodes) {
    // The filter limits which screens are ranked, not which edges are counted. A screen of the set
    // that is entered only from outside it has incoming edges and is therefore no root.
    if (allowed != nullptr && !allowed->contains(node.id)) continue;
    const int64_t in = count(incoming, node.id);
    const int64_t out = count(outgoing, node.id);
    const bool curated = pinned.contains(node.id);
    const bool root = in == 0;
    std::vector<const char*> reasons;
    if (curated) reasons.push_back("curated_entry");
    if (node.entry) reasons.push_back("semantic_entry");
    if (root) reasons.push_back("observed_root");
    // A screen that is not pinned, not marked as an entry and has an incoming edge is no anchor at
    // all.
    if (reasons.empty()) continue;
    // A pinned screen ranks 0, an unpinned root 1, and a screen that is only a semantic entry 2.
    // An unpinned entry screen with 0 edges in and 3 out gets rank 1, 3 connections and the
    // reasons "semantic_entry" and "observed_root".
    ranked.push_back(
        {curated ? 0 : (root ? 1 : 2), in + out, {&node, in, out, std::move(reasons)}});
  }
  // Within a rank, more connections come first, then more observations, then the smaller name; the
  // stable sort leaves full ties in graph order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.connections != b.connections) return a.connections > b.connections;
    if (a.anchor.screen->observations != b.anchor.screen->observations) {
      return a.anchor.screen->observations > b.anchor.screen->observations;
    }
    return a.anchor.screen->name < b.anchor.screen->name;
  });
  std::vector<Anchor> out;
  out.reserve(ranked.size());
  for (Ranked& r : ranked)
    out.push_back(std::move(r.anchor));
  return out;
}

// Writes the array even when there are no anchors. The graph document passes SIZE_MAX as cap and
// so lists them all, while the brief stops at kStreamedBriefAnchors.
void writeAnchors(Writer& w, const std::vector<Anchor>& anchors, size_t cap,
                  ScreenshotPaths* shots) {
  w.Key("starting_anchors");
  w.BeginArray();
  for (size_t i = 0; i < anchors.size() && i < cap; ++i) {
    const Anchor& a = anchors[i];
    writeAgentScreen(
        w, *a.screen,
        {.incoming_edges = a.incoming, .outgoing_edges = a.outgoing, .reasons = &a.reasons}, shots);
  }
  w.EndArray();
}

}  // namespace

// A parse error goes back to the caller unchanged. The records are shared as const, so holders can
// keep pointers into them while at least one of them keeps the shared_ptr.
base::Result<GraphRecords> readGraphRecords(std::string_view text) {
  GraphAnswer graph = TAMSO_TRY(readGraphAnswer(text));
  return std::make_shared<const GraphAnswer>(std::move(graph));
}

void writeTovraKnowledgeGraph(Writer& w, const api::App* app, const GraphAnswer& graph,
                              int64_t limit, ScreenshotPaths* shots) {
  // The first n screens in answer order are kept, with no ranking. A limit below 1 keeps them all,
  // and it is tested before the cast so that a negative limit never turns into a huge size_t.
  size_t n = graph.nodes.size();
  if (limit >= 1 && static_cast<size_t>(limit) < n) n = static_cast<size_t>(limit);
  IDViews allowed;
  allowed.reserve(n);
  for (size_t i = 0; i < n; ++i)
    allowed.insert(graph.nodes[i].id);

  const ScreenIndex index = screenIndex(graph);
  struct Kept {
    std::string key;
    const EdgeRecord* edge;
  };
  std::vector<Kept> kept;
  kept.reserve(graph.edges.size());
  for (const EdgeRecord& e : graph.edges) {
    // Both ends must be among the kept screens, so a limit on screens also removes edges. An edge
    // with an empty end passes only if a kept screen has an empty id too.
    if (!allowed.contains(e.source) || !allowed.contains(e.target)) continue;
    const ScreenRecord* source = lookup(index, e.source);
    const ScreenRecord* target = lookup(index, e.target);
    std::string key = source != nullptr ? source->name : std::string();
    // The NUL sorts below every other byte, so the source name decides first: all edges from
    // "Home" come before those from "Home 2", whatever their targets are called.
    key.push_back('\0');
    if (target != nullptr) key += target->name;
    kept.push_back({std::move(key), &e});
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept& a, const Kept& b) { return a.key < b.key; });

  // Also true without a cut here, when the answer's own projection says it was truncated.
  // "has_more" and "truncated" both carry this value.
  const bool truncated =
      n < graph.nodes.size() || trueMember(member(graph.rest, "projection"), "truncated");
  const std::string app_id = stringMember(graph.rest, "app_id");

  w.BeginObject();
  writeApp(w, app, graph, shots);
  writeText(w, "contract", "tovra_graph.v1");
  writeMember(w, "curation", tovraCurationContract(graph.rest), shots);
  w.Key("edges");
  w.BeginArray();
  for (const Kept& k : kept)
    writeAgentEdge(w, *k.edge, index, {}, shots);
  w.EndArray();
  writeBool(w, "has_more", truncated);
  writeStrings(w, "next_actions", tovraGraphNextActions(app_id));
  w.Key("nodes");
  w.BeginArray();
  for (size_t i = 0; i < n; ++i)
    writeAgentScreen(w, graph.nodes[i], {}, shots);
  w.EndArray();
  writeProjection(w, graph, shots);
  w.Key("returned");
  w.BeginObject();
  writeCount(w, "edges", kept.size());
  writeCount(w, "nodes", n);
  w.EndObject();
  // Only kept screens can be anchors, but their edge counts still cover the whole graph and can
  // exceed the edges listed above.
  writeAnchors(w, startingAnchors(graph, &allowed), SIZE_MAX, shots);
  writeStats(w, graph, shots);
  writeBool(w, "truncated", truncated);
  writeMember(w, "viewer_url", member(graph.rest, "viewer_url"), shots);
  w.EndObject();
}

void writeTovraBrief(Writer& w, const api::App* app, const GraphAnswer& graph,
                     ScreenshotPaths* shots) {
  // Unlike startingAnchors, this counts hierarchy edges too, and a self-loop adds 2 to its screen.
  Counts connectivity;
  connectivity.reserve(graph.nodes.size());
  for (const EdgeRecord& e : graph.edges) {
    ++connectivity[e.source];
    ++connectivity[e.target];
  }
  auto connections = [&connectivity](const ScreenRecord* node) {
    auto it = connectivity.find(node->id);
    return it == connectivity.end() ? int64_t{0} : it->second;
  };
  // One order serves two lists, the high-connectivity screens and the visual sample: most
  // connections first, then most observations, then graph order.
  std::vector<const ScreenRecord*> ordered;
  ordered.reserve(graph.nodes.size());
  for (const ScreenRecord& node : graph.nodes)
    ordered.push_back(&node);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&](const ScreenRecord* a, const ScreenRecord* b) {
                     const int64_t ca = connections(a);
                     const int64_t cb = connections(b);
                     if (ca != cb) return ca > cb;
                     return a->observations > b->observations;
                   });

  const std::vector<Anchor> anchors = startingAnchors(graph, nullptr);
  const Value& raw_areas = member(member(graph.rest, "stats"), "product_areas");
  // Anything but an object counts as no areas, so the summary then says 0 product areas.
  const size_t area_count = raw_areas.is_object() ? raw_areas.size() : 0;
  const std::string app_id = stringMember(graph.rest, "app_id");
  // Without an app record, or with a nameless one, the summary sentence starts with the app id.
  const std::string app_name = app != nullptr && !app->name.empty() ? app->name : app_id;

  std::vector<std::string> next = {
      base::ShownCommand::Of("tamso", "tovra", "graph", "--app", app_id).Shown()};
  // The graph command is always offered; the screen and neighbour commands need a starting anchor
  // and use the best ranked one.
  if (!anchors.empty()) {
    const std::string& first = anchors[0].screen->id;
    next.push_back(tovraScreenAction(first, app_id));
    next.push_back(tovraNeighborsAction(first, app_id));
  }

  w.BeginObject();
  writeApp(w, app, graph);
  writeText(w, "contract", "tovra_brief.v2");
  writeMember(w, "curation", tovraCurationContract(graph.rest));
  w.Key("high_connectivity_screens");
  w.BeginArray();
  for (size_t i = 0; i < ordered.size() && i < static_cast<size_t>(kStreamedBriefConnected); ++i)
    writeAgentScreen(w, *ordered[i], {.connections = connections(ordered[i])});
  w.EndArray();
  writeStrings(w, "next_actions", next);
  writeMember(w, "product_areas", tovraProductAreas(member(graph.rest, "stats")));
  writeProjection(w, graph);
  writeAnchors(w, anchors, static_cast<size_t>(kStreamedBriefAnchors), nullptr);
  writeStats(w, graph, nullptr);
  writeText(w, "summary",
            fmt::format(
                "{} has {} screens connected by {} observed relationships across {} product areas.",
                app_name, graph.nodes.size(), graph.edges.size(), area_count));
  // The first screen of each product area, then the rest in order; only
  // these screens name their screenshots.
  w.Key("visual_sample");
  w.BeginArray();
  const size_t cap = static_cast<size_t>(kStreamedBriefSample);
  size_t taken_count = 0;
  IDViews taken;
  IDViews seen_areas;
  // Refuses a screen once the cap is reached or when its id has been written before. The second
  // pass relies on this, as it walks the same list from the start.
  auto take = [&](const ScreenRecord& node) {
    if (taken_count >= cap) return;
    if (!taken.insert(node.id).second) return;
    writeAgentScreen(w, node, {}, shots);
    ++taken_count;
  };
  // With A and B in area "home", C in "cart" and D in none, ordered A, B, C, D, this pass writes A
  // and C and the next one B and D. With more areas than the cap, the best connected ones fill the
  // sample and the next pass adds nothing.
  for (const ScreenRecord* node : ordered) {
    if (node->area.empty() || !seen_areas.insert(node->area).second) continue;
    take(*node);
  }
  for (const ScreenRecord* node : ordered) {
    if (taken_count >= cap) break;
    take(*node);
  }
  w.EndArray();
  w.EndObject();
}

void writeTovraSearch(Writer& w, const api::App* app, const GraphAnswer& graph,
                      std::string_view query, int64_t limit) {
  struct Ranked {
    const ScreenRecord* node;
    TovraSearchScore score;
  };
  std::vector<Ranked> ranked;
  for (const ScreenRecord& node : graph.nodes) {
    TovraSearchScore score = tovraScreenSearchScore(node, query);
    // A score of zero or less is no match and does not count towards "count" or the truncation
    // flags.
    if (score.score > 0) ranked.push_back({&node, std::move(score)});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.score.score != b.score.score) return a.score.score > b.score.score;
    return a.node->observations > b.node->observations;
  });
  // Taken before the resize, because the truncation test needs the full number: 12 matches with
  // limit 5 give a "count" of 5 and "truncated" true, while exactly 5 matches are not cut by the
  // limit.
  const size_t matched = ranked.size();
  if (limit >= 1 && static_cast<size_t>(limit) < ranked.size()) {
    ranked.resize(static_cast<size_t>(limit));
  }
  const bool truncated = trueMember(member(graph.rest, "projection"), "truncated") ||
                         (limit >= 1 && matched > static_cast<size_t>(limit));
  const std::string app_id = stringMember(graph.rest, "app_id");

  w.BeginObject();
  writeApp(w, app, graph);
  writeText(w, "contract", "tovra_search.v1");
  writeCount(w, "count", ranked.size());
  writeBool(w, "has_more", truncated);
  // Without results the member is left out altogether, whereas the area document writes null when
  // it has no commands.
  if (!ranked.empty()) {
    const std::string& first = ranked[0].node->id;
    writeStrings(w, "next_actions",
                 {tovraScreenAction(first, app_id), tovraNeighborsAction(first, app_id)});
  }
  writeProjection(w, graph);
  writeText(w, "query", query);
  w.Key("results");
  w.BeginArray();
  // Taken by reference because the options carry a pointer to the matched fields inside the
  // element.
  for (const Ranked& r : ranked)
    writeAgentScreen(w, *r.node, {.matched_fields = &r.score.matched, .relevance = r.score.score});
  w.EndArray();
  writeBool(w, "truncated", truncated);
  w.EndObject();
}

TovraAreaCut cutTovraArea(const GraphAnswer& graph, std::string_view area) {
  const std::string wanted = base::text::ToLower(base::text::TrimSpace(area));
  std::set<std::string> available;
  TovraAreaCut cut;
  for (const ScreenRecord& node : graph.nodes) {
    // Collected from all screens whether they match or not, so a cut without screens still tells
    // the caller which areas exist. The set sorts the names and drops duplicates.
    if (!node.area.empty()) available.insert(node.area);
    // A blank area becomes the empty string here and so matches the screens that have no area.
    if (base::text::EqualFold(node.area, wanted)) cut.screens.push_back(&node);
  }
  // Substrings count only when no area is equal. With areas "Checkout" and "Checkout Help", "
  // checkout " takes the first alone, while "check" takes the screens of both.
  if (cut.screens.empty()) {
    for (const ScreenRecord& node : graph.nodes) {
      if (base::text::ToLower(node.area).find(wanted) != std::string::npos) {
        cut.screens.push_back(&node);
      }
    }
  }
  cut.available.assign(available.begin(), available.end());
  return cut;
}

void writeTovraArea(Writer& w, const api::App* app, const GraphAnswer& graph,
                    const TovraAreaCut& cut, std::string_view area, int64_t limit,
                    ScreenshotPaths* shots) {
  // The cut must come from this same graph, since its pointers and ids are matched against the
  // graph's edges. The area argument is only echoed into the document and selects nothing.
  IDViews inside;
  for (const ScreenRecord* screen : cut.screens)
    inside.insert(screen->id);

  const ScreenIndex index = screenIndex(graph);
  struct Touching {
    const EdgeRecord* edge;
    const char* scope;
  };
  std::vector<Touching> edges;
  int64_t internal = 0;
  int64_t boundary = 0;
  // Entry screens in the order their first inbound edge appears.
  std::vector<std::string_view> entries;
  IDViews entry_set;
  for (const EdgeRecord& e : graph.edges) {
    const bool source_inside = inside.contains(e.source);
    const bool target_inside = inside.contains(e.target);
    if (!source_inside && !target_inside) continue;
    // A self-loop on a screen of the area is internal as well. Each touching edge gets one scope,
    // so internal plus boundary equals "edge_count".
    if (source_inside && target_inside) {
      edges.push_back({&e, "internal"});
      ++internal;
    } else if (target_inside) {
      edges.push_back({&e, "inbound_boundary"});
      ++boundary;
      if (entry_set.insert(e.target).second) entries.push_back(e.target);
    } else {
      edges.push_back({&e, "outbound_boundary"});
      ++boundary;
    }
  }

  // Ranked anchors come first. A screen entered from outside is no observed root, so unless it is
  // pinned or a semantic entry it reaches the list only through the loop below.
  std::vector<Anchor> anchors = startingAnchors(graph, &inside);
  IDViews anchor_ids;
  for (const Anchor& anchor : anchors)
    anchor_ids.insert(anchor.screen->id);
  for (std::string_view id : entries) {
    // A screen that is an anchor already keeps its own reasons and counts; "area_entry" is not
    // added to them.
    if (anchor_ids.contains(id)) continue;
    const ScreenRecord* screen = lookup(index, id);
    if (screen == nullptr) continue;
    anchors.push_back({screen, std::nullopt, std::nullopt, {"area_entry"}});
  }

  const size_t edge_count = edges.size();
  // The limit cuts edges and screens separately: with limit 10, 25 edges and 4 screens give 10
  // edges and 4 screens. "edge_count", "screen_count" and the internal and boundary totals stay
  // uncut.
  const size_t kept_edges = limit >= 1 && static_cast<size_t>(limit) < edges.size()
                                ? static_cast<size_t>(limit)
                                : edges.size();
  const size_t kept_nodes = limit >= 1 && static_cast<size_t>(limit) < cut.screens.size()
                                ? static_cast<size_t>(limit)
                                : cut.screens.size();
  const std::string app_id = stringMember(graph.rest, "app_id");

  w.BeginObject();
  writeApp(w, app, graph, shots);
  writeText(w, "area", area);
  writeStrings(w, "available_areas", cut.available);
  writeInt(w, "boundary_edges", boundary);
  writeText(w, "contract", "tovra_area.v2");
  writeCount(w, "edge_count", edge_count);
  w.Key("edges");
  w.BeginArray();
  for (size_t i = 0; i < kept_edges; ++i)
    writeAgentEdge(w, *edges[i].edge, index, edges[i].scope, shots);
  w.EndArray();
  writeInt(w, "internal_edges", internal);
  // The screen and neighbour commands of the first two screens with an id.
  std::vector<std::string> next;
  // Walks the whole cut, not the limited list, so a limit of 1 can still give commands for two
  // screens.
  for (const ScreenRecord* screen : cut.screens) {
    if (next.size() >= kStreamedAreaNextActions) break;
    if (screen->id.empty()) continue;
    next.push_back(tovraScreenAction(screen->id, app_id));
    next.push_back(tovraNeighborsAction(screen->id, app_id));
  }
  if (next.empty()) {
    w.Key("next_actions");
    w.Null();
  } else {
    writeStrings(w, "next_actions", next);
  }
  w.Key("nodes");
  w.BeginArray();
  for (size_t i = 0; i < kept_nodes; ++i)
    writeAgentScreen(w, *cut.screens[i], {}, shots);
  w.EndArray();
  writeProjection(w, graph, shots);
  writeCount(w, "screen_count", cut.screens.size());
  w.Key("starting_anchors");
  w.BeginArray();
  // The limit does not apply here, so an anchor can be a screen that the "nodes" list has cut off.
  for (const Anchor& a : anchors) {
    writeAgentScreen(
        w, *a.screen,
        {.incoming_edges = a.incoming, .outgoing_edges = a.outgoing, .reasons = &a.reasons}, shots);
  }
  w.EndArray();
  w.EndObject();
}

}  // namespace tamso::appgraph
