/*
 * Writes four kinds of graph document straight to a JSON writer, member by member, from the
 * records of one GraphAnswer. A caller first turns a text into a screen record with a resolve
 * function, then hands that record and the same graph to a write function, which picks the edges
 * by scanning the graph. Screens and edges travel as pointers into the graph's own vectors, so the
 * graph must outlive them and stay unchanged meanwhile. The top-level keys spelled out here go out
 * in ascending order, so a new member belongs at its sorted place.
 */
#include "appgraph/navigation_documents.h"

#include <algorithm>

#include "appgraph/document_writers.h"
#include "appgraph/evidence.h"
#include "appgraph/navigation.h"
#include "base/uuid.h"

namespace tamso::appgraph {

namespace {

// The agent edges into and out of a screen, as tovraEdgesForNode sorts them.
struct ScreenEdges {
  std::vector<const EdgeRecord*> incoming;
  std::vector<const EdgeRecord*> outgoing;
};

// Puts the most observed edges first. The sort is stable, so edges with equal counts stay in graph
// order: counts 2, 5, 2 come out as 5, the first 2, the second 2. Where a list is capped, this
// order decides which edges are kept.
void sortRecordsByObservations(std::vector<const EdgeRecord*>& edges) {
  std::stable_sort(edges.begin(), edges.end(), [](const EdgeRecord* a, const EdgeRecord* b) {
    return a->observations > b->observations;
  });
}

ScreenEdges edgesOf(const GraphAnswer& graph, std::string_view id) {
  ScreenEdges out;
  for (const EdgeRecord& e : graph.edges) {
    // The two tests are independent, so an edge from a screen to itself lands in both lists and is
    // counted once in each.
    const bool from = e.source == id;
    const bool to = e.target == id;
    if (from) out.outgoing.push_back(&e);
    if (to) out.incoming.push_back(&e);
  }
  sortRecordsByObservations(out.incoming);
  sortRecordsByObservations(out.outgoing);
  return out;
}

// The cap shortens the array without a sign of it in the output; callers that pass one write the
// full count beside it. An empty list still gives the key, with an empty array.
void writeEdges(Writer& w, std::string_view key, const std::vector<const EdgeRecord*>& edges,
                const ScreenIndex& index, size_t cap = SIZE_MAX, ScreenshotPaths* shots = nullptr) {
  w.Key(key);
  w.BeginArray();
  for (size_t i = 0; i < edges.size() && i < cap; ++i)
    writeAgentEdge(w, *edges[i], index, {}, shots);
  w.EndArray();
}

void writeScreen(Writer& w, std::string_view key, const ScreenRecord& screen,
                 ScreenshotPaths* shots = nullptr) {
  w.Key(key);
  writeAgentScreen(w, screen, {}, shots);
}

// An object as it came; anything else as an empty object.
void writeObjectAsReceived(Writer& w, std::string_view key, const Value& value) {
  w.Key(key);
  if (value.is_object()) {
    w.Tree(value);
  } else {
    w.BeginObject();
    w.EndObject();
  }
}

// The raw value may be null or another type; that becomes "" here, so a screen without a usable
// observation still resolves and its observation_id is empty.
std::string representativeObservation(const ScreenRecord& screen) {
  const Value& id = screen.representative_observation_id;
  return id.is_string() ? id.get<std::string>() : std::string();
}

}  // namespace

// Borrowed text, not a copy: the graph must stay alive while the view is in use.
std::string_view tovraScreenID(const ScreenRecord& screen) {
  return screen.id;
}

std::string_view tovraScreenName(const ScreenRecord& screen) {
  return screen.name;
}

std::string_view tovraEdgeActionType(const EdgeRecord& edge) {
  return edge.action_type;
}

std::string_view tovraEdgeActionLabel(const EdgeRecord& edge) {
  return edge.action_label;
}

// The names are listed one per node, in node order and with none skipped, because the result of
// resolveTovraName is used as an index into graph.nodes. Filtering the list here would make that
// index point at the wrong screen.
base::Result<const ScreenRecord*> resolveTovraScreen(const GraphAnswer& graph,
                                                     std::string_view text) {
  std::vector<TovraNodeName> names;
  names.reserve(graph.nodes.size());
  for (const ScreenRecord& node : graph.nodes)
    names.push_back({node.id, node.name});
  const size_t found = TAMSO_TRY(resolveTovraName(names, text, stringMember(graph.rest, "app_id")));
  return &graph.nodes[found];
}

// Tries the text as a screen before it tries it as an observation, so a UUID that is also a
// screen's id resolves as that screen. When neither fits, the caller gets the error of the screen
// lookup.
base::Result<TovraReportScreen> resolveTovraReportScreen(const GraphAnswer& graph,
                                                         std::string_view requested) {
  base::Result<const ScreenRecord*> screen = resolveTovraScreen(graph, requested);
  if (screen.ok()) {
    return TovraReportScreen{representativeObservation(**screen), "screen", *screen};
  }
  if (base::UUID::Parse(requested)) {
    // The UUID is passed on as typed, not in canonical form, and there is no screen to go with it.
    return TovraReportScreen{std::string(requested), "observation", nullptr};
  }
  return screen.error();
}

// Passes shots on to the nested writers, so that a collecting run and a writing run of the same
// call meet the same screenshots. A run with a different cap or edge order would meet others.
void writeTovraScreen(Writer& w, const api::App* app, const GraphAnswer& graph,
                      const ScreenRecord& screen, ScreenshotPaths* shots) {
  const std::string app_id = stringMember(graph.rest, "app_id");
  const ScreenIndex index = screenIndex(graph);
  const ScreenEdges edges = edgesOf(graph, screen.id);
  w.BeginObject();
  writeApp(w, app, graph, shots);
  writeText(w, "contract", "tovra_screen.v2");
  writeEdges(w, "incoming", edges.incoming, index, kTovraScreenEdges, shots);
  // Taken from the whole list, not from the capped array above, so a reader can tell that edges
  // were left out when the count is larger than the array.
  writeCount(w, "incoming_count", edges.incoming.size());
  writeStrings(w, "next_actions", tovraScreenLines(screen.id, app_id));
  writeEdges(w, "outgoing", edges.outgoing, index, kTovraScreenEdges, shots);
  writeCount(w, "outgoing_count", edges.outgoing.size());
  writeProjection(w, graph, shots);
  writeScreen(w, "screen", screen, shots);
  w.EndObject();
}

void writeTovraNeighbors(Writer& w, const api::App* app, const GraphAnswer& graph,
                         const ScreenRecord& screen, std::string_view direction) {
  const ScreenIndex index = screenIndex(graph);
  ScreenEdges edges = edgesOf(graph, screen.id);
  // A text other than these four, an empty one included, keeps both directions. The dropped side
  // still appears in the document, as an empty array with count 0.
  if (direction == "in" || direction == "inbound") edges.outgoing.clear();
  if (direction == "out" || direction == "outbound") edges.incoming.clear();
  // Filled after the direction filter, so the suggested commands cover just the edges shown. They
  // follow the sorted edge order and keep repeats: two edges from one screen put its id in twice.
  std::vector<std::string_view> sources;
  std::vector<std::string_view> targets;
  for (const EdgeRecord* e : edges.incoming)
    sources.push_back(e->source);
  for (const EdgeRecord* e : edges.outgoing)
    targets.push_back(e->target);
  w.BeginObject();
  writeApp(w, app, graph);
  writeText(w, "contract", "tovra_neighbors.v1");
  writeEdges(w, "incoming", edges.incoming, index);
  writeCount(w, "incoming_count", edges.incoming.size());
  writeStrings(
      w, "next_actions",
      tovraTraversalLines(stringMember(graph.rest, "app_id"), screen.id, sources, targets));
  writeEdges(w, "outgoing", edges.outgoing, index);
  writeCount(w, "outgoing_count", edges.outgoing.size());
  writeProjection(w, graph);
  writeScreen(w, "screen", screen);
  w.EndObject();
}

// Direction matters: edges from target back to source are left out. Unlike the lists of edgesOf,
// the result is not sorted by observations, and it is empty when the screens are not linked this
// way.
std::vector<const EdgeRecord*> tovraTransitions(const GraphAnswer& graph,
                                                const ScreenRecord& source,
                                                const ScreenRecord& target) {
  std::vector<const EdgeRecord*> out;
  for (const EdgeRecord& e : graph.edges) {
    if (e.source == source.id && e.target == target.id) out.push_back(&e);
  }
  return out;
}

void writeTovraEdge(Writer& w, const api::App* app, const GraphAnswer& graph,
                    const ScreenRecord& source, const ScreenRecord& target,
                    const std::vector<const EdgeRecord*>& transitions,
                    const std::vector<TovraEdgeRuns>* runs) {
  const std::string app_id = stringMember(graph.rest, "app_id");
  const ScreenIndex index = screenIndex(graph);
  std::vector<std::string> next = tovraEdgeLines(source.id, target.id, app_id);
  w.BeginObject();
  writeApp(w, app, graph);
  writeText(w, "contract", "tovra_edge.v1");
  // A null runs leaves the "evidence" key out, while an empty list writes it as an empty array.
  if (runs != nullptr) {
    std::vector<const Value*> answers;
    answers.reserve(runs->size());
    w.Key("evidence");
    w.BeginArray();
    for (const TovraEdgeRuns& entry : *runs) {
      // The answer is dereferenced at once, so an entry without one has to point to a null value
      // instead of being a null pointer.
      const Value& answer = *entry.answer;
      answers.push_back(&answer);
      w.BeginObject();
      writeText(w, "action_label", entry.edge->action_label);
      writeText(w, "action_type", entry.edge->action_type);
      // The service's edge-runs answer, written through as it came.
      writeMember(w, "runs", answer);
      w.EndObject();
    }
    w.EndArray();
    // The run report commands name the app record's id when there is one.
    for (std::string& line : tovraEdgeRunsReportLines(app != nullptr ? app->id : app_id, answers))
      next.push_back(std::move(line));
  }
  // Has to come after the evidence block, which appends its report commands to this list; written
  // earlier, the document would lack them.
  writeStrings(w, "next_actions", next);
  writeProjection(w, graph);
  writeScreen(w, "source", source);
  writeScreen(w, "target", target);
  writeCount(w, "transition_count", transitions.size());
  writeEdges(w, "transitions", transitions, index);
  w.EndObject();
}

void writeTovraReport(Writer& w, const api::App* app, const GraphAnswer& graph,
                      std::string_view requested, std::string_view resolved_as,
                      const ScreenRecord* screen, const Value& observation, const Value& report) {
  w.BeginObject();
  writeApp(w, app, graph);
  writeText(w, "contract", "tovra_report.v1");
  writeStrings(w, "next_actions",
               tovraReportLines(stringMember(graph.rest, "app_id"), observation, report));
  // The service's observation and report documents, written through as they came.
  writeObjectAsReceived(w, "observation", observation);
  writeMember(w, "projection", tovraEvidenceProjection());
  // The provenance members come from the observation and report as received.
  w.Key("provenance");
  w.BeginObject();
  for (std::string_view key : kTovraProvenanceKeys)
    writeMember(w, key, member(observation, key));
  writeMember(w, "workflow_execution_id", member(report, "workflow_execution_id"));
  w.EndObject();
  writeObjectAsReceived(w, "report", report);
  w.Key("requested");
  w.BeginObject();
  writeText(w, "resolved_as", resolved_as);
  writeText(w, "value", requested);
  w.EndObject();
  // The key is left out for an observation, not written as null. If the text resolved as a screen
  // but no record was passed, a default record keeps the member's shape.
  if (resolved_as == "screen")
    writeScreen(w, "screen", screen != nullptr ? *screen : ScreenRecord{});
  w.EndObject();
}

}  // namespace tamso::appgraph
