/*
 * Works on the raw answer tree to find the screen a user names, collect the edges around it and
 * build the screen, neighbour and edge documents as new Values. A typical path runs from
 * resolveTovraNode, which gives a pointer into the graph, to one of the build functions, which
 * takes that node together with the same graph. The screen and neighbour documents share
 * tovraEdgesForNode for sorted agent edges, while the edge document filters the raw edges itself.
 * The functions that compose follow-up commands need only ids, so the record-based documents use
 * some of them too.
 */
#include "appgraph/navigation.h"

#include <fmt/format.h>

#include <algorithm>

#include "api/apps.h"
#include "appgraph/values.h"
#include "base/gotext.h"
#include "base/json/value.h"
#include "base/shown_command.h"
#include "base/text.h"

namespace tamso::appgraph {

namespace {

// The limit for the whole list, including the two commands that tovraTraversalLines starts with.
constexpr size_t kTraversalActions = 5;

// Sorts in place, most observations first. Equal edges keep their graph order, which makes the
// output repeatable for the same answer.
void sortByObservations(Value& edges) {
  std::stable_sort(edges.begin(), edges.end(), [](const Value& a, const Value& b) {
    return tovraInt(member(a, "observations")) > tovraInt(member(b, "observations"));
  });
}

// Copies the first n edges and leaves the full list alone, so that the caller can still report its
// size; a shorter list is copied whole.
Value firstEdges(const Value& edges, size_t n) {
  Value out = Value::array();
  for (size_t i = 0; i < edges.size() && i < n; ++i)
    out.push_back(edges[i]);
  return out;
}

}  // namespace

std::string tovraObservationsAction(std::string_view id, std::string_view app_id) {
  return base::ShownCommand::Of("tamso", "tovra", "observations", id, "--app", app_id,
                                "--screenshots", "--screenshot-dir", "/tmp/tovra-shots")
      .Shown();
}

std::string tovraScreenAction(std::string_view id, std::string_view app_id) {
  return base::ShownCommand::Of("tamso", "tovra", "screen", id, "--app", app_id, "--screenshots",
                                "--screenshot-dir", "/tmp/tovra-shots")
      .Shown();
}

std::string tovraNeighborsAction(std::string_view id, std::string_view app_id) {
  return base::ShownCommand::Of("tamso", "tovra", "neighbors", id, "--app", app_id).Shown();
}

std::vector<std::string> tovraGraphNextActions(std::string_view app_id) {
  // The capability is a slot for the reader to fill in, so it goes in through Placeholder, while
  // the app id is an ordinary argument.
  return {base::ShownCommand::Of("tamso", "tovra", "brief", "--app", app_id).Shown(),
          base::ShownCommand::Of("tamso", "tovra", "search")
              .Placeholder("\"<capability>\"")
              .Arg("--app")
              .Arg(app_id)
              .Shown()};
}

base::Result<size_t> resolveTovraName(const std::vector<TovraNodeName>& nodes,
                                      std::string_view text, std::string_view app_id) {
  // Only the comparison uses the trimmed, lower-case form; the errors below quote the text as it
  // was given.
  const std::string wanted = base::text::ToLower(base::text::TrimSpace(text));
  std::vector<size_t> exact;
  std::vector<size_t> partial;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const std::string id = base::text::ToLower(nodes[i].id);
    const std::string name = base::text::ToLower(nodes[i].name);
    // One test for id and name, so a node that matches by both is a single candidate and not an
    // ambiguity with itself.
    if (wanted == id || wanted == name) {
      exact.push_back(i);
    } else if (name.find(wanted) != std::string::npos) {
      partial.push_back(i);
    }
  }
  // Partial matches count only when nothing is equal: "home" finds "Home" even beside "Home
  // Settings", while "hom" is ambiguous between them. Two screens both named "Home" are ambiguous
  // as well.
  const std::vector<size_t>& candidates = exact.empty() ? partial : exact;
  if (candidates.size() == 1) return candidates.front();
  if (candidates.empty()) {
    // The value in the shell's terms where %q would let the shell expand it.
    base::ShownCommand search = base::ShownCommand::Of("tamso", "tovra", "search")
                                    .GoQuotedArg(text)
                                    .Arg("--app")
                                    .Arg(app_id);
    return base::Error(fmt::format("Tovra screen {} was not found; run {}", base::Quote(text),
                                   base::ShellCommandInText(search, '\'')));
  }
  // Every candidate is listed with its id, since the names alone may be identical and the id can
  // be used to ask again.
  std::vector<std::string> names;
  for (size_t i : candidates) {
    names.push_back(fmt::format("{} ({})", nodes[i].name, nodes[i].id));
  }
  return base::Error(fmt::format("Tovra screen {} is ambiguous: {}", base::Quote(text),
                                 base::text::Join(names, ", ")));
}

base::Result<const Value*> resolveTovraNode(const Value& graph, std::string_view text) {
  const std::vector<const Value*> nodes = tovraMaps(member(graph, "nodes"));
  // These vectors own the strings that the TovraNodeName views point to. The views are made only
  // after both are filled, and neither may change until resolveTovraName has returned.
  std::vector<std::string> ids;
  std::vector<std::string> labels;
  ids.reserve(nodes.size());
  labels.reserve(nodes.size());
  for (const Value* node : nodes) {
    ids.push_back(stringMember(*node, "id"));
    labels.push_back(tovraScreenLabel(*node));
  }
  std::vector<TovraNodeName> names;
  names.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i)
    names.push_back({ids[i], labels[i]});
  const size_t found = TAMSO_TRY(resolveTovraName(names, text, stringMember(graph, "app_id")));
  // names was built in the order of nodes, so the index fits both. The result points into the
  // graph and is valid only while the graph is.
  return nodes[found];
}

Value tovraEdgesForNode(const Value& graph, std::string_view node_id, const NodeIndex& index) {
  Value incoming = Value::array();
  Value outgoing = Value::array();
  for (const Value* edge : tovraMaps(member(graph, "edges"))) {
    // Ids are compared exactly, case included, so node_id should be the id read from the node and
    // not what a user typed.
    const bool from = stringMember(*edge, "source_entity_id") == node_id;
    const bool to = stringMember(*edge, "target_entity_id") == node_id;
    if (!from && !to) continue;
    // Made only for edges that touch the screen, so the rest of the graph costs two id comparisons
    // per edge.
    Value agent = tovraAgentEdge(*edge, index);
    // A self-loop needs two copies: the first push copies the edge and the second moves it, so
    // their order matters. It then counts once on each side.
    if (from && to) {
      outgoing.push_back(agent);
      incoming.push_back(std::move(agent));
    } else if (from) {
      outgoing.push_back(std::move(agent));
    } else {
      incoming.push_back(std::move(agent));
    }
  }
  // Sorts the converted edges, so it is the agent edge's "observations" member that decides.
  sortByObservations(incoming);
  sortByObservations(outgoing);
  return Value{{"incoming", std::move(incoming)}, {"outgoing", std::move(outgoing)}};
}

std::vector<std::string> tovraScreenLines(std::string_view id, std::string_view app_id) {
  return {tovraObservationsAction(id, app_id), tovraNeighborsAction(id, app_id)};
}

std::vector<std::string> tovraEdgeLines(std::string_view source_id, std::string_view target_id,
                                        std::string_view app_id) {
  return {tovraObservationsAction(source_id, app_id), tovraObservationsAction(target_id, app_id)};
}

std::vector<std::string> tovraTraversalLines(std::string_view app_id, std::string_view node_id,
                                             const std::vector<std::string_view>& sources,
                                             const std::vector<std::string_view>& targets) {
  // These two commands are always present, which leaves room for three more.
  std::vector<std::string> lines = {
      tovraObservationsAction(node_id, app_id),
      base::ShownCommand::Of("tamso", "tovra", "report", node_id, "--app", app_id, "--json")
          .Shown()};
  // Each target adds two lines but the size is checked only before the pair. Two targets take the
  // list from 2 to 4 to 6, and the resize at the end drops the second target's edge command.
  for (std::string_view target : targets) {
    if (lines.size() >= kTraversalActions) break;
    if (target.empty()) continue;
    lines.push_back(tovraScreenAction(target, app_id));
    lines.push_back(base::ShownCommand::Of("tamso", "tovra", "edge", node_id, target, "--app",
                                           app_id, "--runs", "--json")
                        .Shown());
  }
  // Sources get only the room that targets leave: three commands without a target, one after a
  // single target, none after two.
  for (std::string_view source : sources) {
    if (lines.size() >= kTraversalActions) break;
    if (source.empty()) continue;
    lines.push_back(tovraScreenAction(source, app_id));
  }
  if (lines.size() > kTraversalActions) lines.resize(kTraversalActions);
  return lines;
}

Value tovraTraversalNextActions(const Value& graph, std::string_view node_id, const Value& incoming,
                                const Value& outgoing) {
  // The ids are copied into these vectors first, and the views below are made once both have
  // stopped growing.
  std::vector<std::string> sources;
  std::vector<std::string> targets;
  // Agent edges hold each end as an object with an "id", unlike raw edges with their
  // "source_entity_id", so raw edges must not be passed in here.
  for (const Value* edge : tovraMaps(incoming))
    sources.push_back(stringMember(member(*edge, "source"), "id"));
  for (const Value* edge : tovraMaps(outgoing))
    targets.push_back(stringMember(member(*edge, "target"), "id"));
  const std::vector<std::string_view> source_views(sources.begin(), sources.end());
  const std::vector<std::string_view> target_views(targets.begin(), targets.end());
  Value out = Value::array();
  for (std::string& line :
       tovraTraversalLines(stringMember(graph, "app_id"), node_id, source_views, target_views))
    out.push_back(std::move(line));
  return out;
}

Value buildTovraScreen(const api::App* app, const Value& graph, const Value& node) {
  const std::string id = stringMember(node, "id");
  const std::string app_id = stringMember(graph, "app_id");
  Value edges = tovraEdgesForNode(graph, id, tovraNodeIndex(graph));
  // References into edges, which therefore has to outlive their last use below.
  const Value& incoming = edges["incoming"];
  const Value& outgoing = edges["outgoing"];
  Value out = Value::object();
  out["app"] = tovraAppObject(app, graph);
  out["contract"] = "tovra_screen.v2";
  // The lists are sorted already, so the cut keeps the most observed edges. The count beside it is
  // the full one: 30 incoming edges give 12 listed and a count of 30.
  out["incoming"] = firstEdges(incoming, kTovraScreenEdges);
  out["incoming_count"] = incoming.size();
  out["next_actions"] = tovraScreenLines(id, app_id);
  out["outgoing"] = firstEdges(outgoing, kTovraScreenEdges);
  out["outgoing_count"] = outgoing.size();
  out["projection"] = tovraProjectionObject(graph);
  out["screen"] = tovraAgentScreen(node);
  return out;
}

Value buildTovraNeighbors(const api::App* app, const Value& graph, const Value& node,
                          std::string_view direction) {
  const std::string id = stringMember(node, "id");
  Value edges = tovraEdgesForNode(graph, id, tovraNodeIndex(graph));
  Value& incoming = edges["incoming"];
  Value& outgoing = edges["outgoing"];
  // The unwanted side is emptied before anything is derived from it, so its count is 0 and the
  // suggested commands name no screen from it. The comparison is exact, and any other word keeps
  // both sides.
  if (direction == "in" || direction == "inbound") outgoing = Value::array();
  if (direction == "out" || direction == "outbound") incoming = Value::array();
  Value out = Value::object();
  out["app"] = tovraAppObject(app, graph);
  out["contract"] = "tovra_neighbors.v1";
  // Counts and commands must be read before the lists are moved into the document further down.
  out["incoming_count"] = incoming.size();
  out["next_actions"] = tovraTraversalNextActions(graph, id, incoming, outgoing);
  out["outgoing_count"] = outgoing.size();
  out["incoming"] = std::move(incoming);
  out["outgoing"] = std::move(outgoing);
  out["projection"] = tovraProjectionObject(graph);
  out["screen"] = tovraAgentScreen(node);
  return out;
}

Value buildTovraEdge(const api::App* app, const Value& graph, const Value& source,
                     const Value& target, std::vector<const Value*>* matched) {
  const std::string source_id = stringMember(source, "id");
  const std::string target_id = stringMember(target, "id");
  const std::string app_id = stringMember(graph, "app_id");
  const NodeIndex index = tovraNodeIndex(graph);
  Value transitions = Value::array();
  for (const Value* edge : tovraMaps(member(graph, "edges"))) {
    // Only edges in the given direction match; one from target back to source is skipped. Without
    // a match the document is still built, with a transition count of 0.
    if (stringMember(*edge, "source_entity_id") != source_id ||
        stringMember(*edge, "target_entity_id") != target_id) {
      continue;
    }
    // Appends without clearing, so with a vector that starts empty, entry i is the raw edge behind
    // transition i. The pointers lead into the graph and do not own the edges.
    if (matched != nullptr) matched->push_back(edge);
    transitions.push_back(tovraAgentEdge(*edge, index));
  }
  Value c = Value::object();
  c["app"] = tovraAppObject(app, graph);
  c["contract"] = "tovra_edge.v1";
  c["next_actions"] = tovraEdgeLines(source_id, target_id, app_id);
  c["projection"] = tovraProjectionObject(graph);
  c["source"] = tovraAgentScreen(source);
  c["target"] = tovraAgentScreen(target);
  // Read before the next statement moves the array away.
  c["transition_count"] = transitions.size();
  c["transitions"] = std::move(transitions);
  return c;
}

}  // namespace tamso::appgraph
