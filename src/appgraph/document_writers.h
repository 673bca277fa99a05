// The pieces that the documents written from graph records share: typed
// members, the agent screen, the screen reference, the agent edge and the
// app and projection objects, each byte for byte as records.h builds it.
// With shots, the screenshots they name go through it (screenshot_paths.h).
// Private to this folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/apps.h"
#include "appgraph/graph_answer.h"
#include "appgraph/records.h"
#include "appgraph/screenshot_paths.h"
#include "appgraph/values.h"
#include "base/json/writer.h"

namespace tamso::appgraph {

using base::json::Writer;

// The members that some documents add to an agent screen.
struct ScreenExtras {
  // An unset extra writes no key at all, while a set one is written even at zero: connections = 0
  // gives "connections": 0.
  std::optional<int64_t> connections;
  std::optional<int64_t> incoming_edges;
  std::optional<int64_t> outgoing_edges;
  // Both lists are borrowed and must outlive the write call. Null leaves the key out; an empty
  // list writes [].
  const std::vector<std::string>* matched_fields = nullptr;
  const std::vector<const char*>* reasons = nullptr;
  std::optional<int64_t> relevance;
};

// Without shots the value is written unchanged.
inline void writeMember(Writer& w, std::string_view key, const Value& value,
                        ScreenshotPaths* shots = nullptr) {
  w.Key(key);
  if (shots != nullptr) {
    shots->Tree(w, value);
  } else {
    w.Tree(value);
  }
}

inline void writeInt(Writer& w, std::string_view key, int64_t value) {
  w.Key(key);
  w.Int(value);
}

inline void writeCount(Writer& w, std::string_view key, size_t value) {
  w.Key(key);
  w.Uint(value);
}

inline void writeText(Writer& w, std::string_view key, std::string_view value) {
  w.Key(key);
  w.String(value);
}

inline void writeBool(Writer& w, std::string_view key, bool value) {
  w.Key(key);
  w.Bool(value);
}

// One screen as tovraAgentScreen gives it, the extras in key order.
inline void writeAgentScreen(Writer& w, const ScreenRecord& s, const ScreenExtras& extras = {},
                             ScreenshotPaths* shots = nullptr) {
  // The screen's own URL reaches shots before any member is written, so it comes ahead of whatever
  // the Tree calls below pass on, starting with the description.
  if (shots != nullptr) shots->Meet(s.screenshot_url);
  w.BeginObject();
  // Nothing sorts the keys afterwards, so each optional member is tested at its place in byte
  // order: "connections" before "description", "incoming_edges" between "id" and "landmarks". A
  // new member has to go in at its sorted place too.
  if (extras.connections) writeInt(w, "connections", *extras.connections);
  writeMember(w, "description", s.description, shots);
  writeText(w, "id", s.id);
  if (extras.incoming_edges) writeInt(w, "incoming_edges", *extras.incoming_edges);
  w.Key("landmarks");
  w.BeginObject();
  writeBool(w, "entry", s.entry);
  writeBool(w, "hub", s.hub);
  writeBool(w, "terminal", s.terminal);
  writeBool(w, "transient", s.transient);
  w.EndObject();
  // With shots and a URL that namesTovraScreenshot accepts, the path comes from shots and
  // overrides the record's own local_screenshot_path. Otherwise the record's path is written, and
  // a null one leaves the key out.
  if (shots != nullptr && namesTovraScreenshot(s.screenshot_url)) {
    writeText(w, "local_screenshot_path", shots->PathOf(s.screenshot_url));
  } else if (!s.local_screenshot_path.is_null()) {
    writeMember(w, "local_screenshot_path", s.local_screenshot_path, shots);
  }
  if (extras.matched_fields != nullptr) {
    w.Key("matched_fields");
    w.BeginArray();
    for (const std::string& name : *extras.matched_fields)
      w.String(name);
    w.EndArray();
  }
  writeText(w, "name", s.name);
  writeInt(w, "observations", s.observations);
  if (extras.outgoing_edges) writeInt(w, "outgoing_edges", *extras.outgoing_edges);
  writeMember(w, "primary_actions", s.primary_actions, shots);
  writeMember(w, "primary_objects", s.primary_objects, shots);
  writeMember(w, "product_area", s.product_area, shots);
  if (extras.reasons != nullptr) {
    w.Key("reasons");
    w.BeginArray();
    for (const char* reason : *extras.reasons)
      w.String(reason);
    w.EndArray();
  }
  if (extras.relevance) writeInt(w, "relevance", *extras.relevance);
  writeMember(w, "representative_observation_id", s.representative_observation_id, shots);
  writeMember(w, "screen_kind", s.screen_kind, shots);
  // A null URL drops the key, unlike description or product_area, which are written even when
  // null.
  if (!s.screenshot_url.is_null()) writeMember(w, "screenshot_url", s.screenshot_url, shots);
  w.EndObject();
}

// Null means that no screen has this id. The record is borrowed from the graph that the index was
// built over.
inline const ScreenRecord* lookup(const ScreenIndex& index, std::string_view id) {
  auto it = index.find(id);
  return it == index.end() ? nullptr : it->second;
}

// An id without a node still gives a reference, holding only "id", so an edge to an unknown screen
// keeps both of its ends.
inline void writeScreenReference(Writer& w, std::string_view key, const ScreenRecord* node,
                                 std::string_view fallback_id, ScreenshotPaths* shots) {
  w.Key(key);
  w.BeginObject();
  if (node == nullptr) {
    writeText(w, "id", fallback_id);
  } else {
    writeText(w, "id", node->id);
    writeText(w, "name", node->name);
    writeMember(w, "product_area", node->product_area, shots);
  }
  w.EndObject();
}

// An empty kind and "transition" share one name; other kinds pass through as they are. The
// returned view can point into e.edge_kind, so the edge must outlive it.
inline std::string_view relationType(const EdgeRecord& e) {
  if (e.edge_kind.empty() || e.edge_kind == "transition") return "observed_transition";
  return e.edge_kind;
}

// One transition as tovraAgentEdge gives it, with "scope" when given.
inline void writeAgentEdge(Writer& w, const EdgeRecord& e, const ScreenIndex& index,
                           std::string_view scope = {}, ScreenshotPaths* shots = nullptr) {
  const std::string_view relation = relationType(e);
  w.BeginObject();
  writeText(w, "action_label", e.action_label);
  writeMember(w, "action_target", e.action_target, shots);
  writeText(w, "action_type", e.action_type);
  writeMember(w, "description", e.action_description, shots);
  std::string edge_key;
  // The 5 covers "->" and three "|". Source "a", target "b", type "tap" and label "Buy" with an
  // empty kind give "a->b|observed_transition|tap|Buy", which is 1 + 1 + 19 + 3 + 3 + 5 = 32
  // bytes.
  edge_key.reserve(e.source.size() + e.target.size() + relation.size() + e.action_type.size() +
                   e.action_label.size() + 5);
  edge_key.append(e.source).append("->").append(e.target).append("|").append(relation);
  edge_key.append("|").append(e.action_type).append("|").append(e.action_label);
  w.Key("edge_key");
  w.String(edge_key);
  writeBool(w, "has_test_support", e.test_support > 0);
  // An edge without a label shows its action type instead, but "action_label" above stays empty.
  writeText(w, "label", e.action_label.empty() ? e.action_type : e.action_label);
  writeInt(w, "observations", e.observations);
  writeText(w, "relation_type", relation);
  if (!scope.empty()) writeText(w, "scope", scope);
  // The edge's own id is passed again as the fallback for when lookup finds no node.
  writeScreenReference(w, "source", lookup(index, e.source), e.source, shots);
  writeScreenReference(w, "target", lookup(index, e.target), e.target, shots);
  w.EndObject();
}

inline void writeStrings(Writer& w, std::string_view key, const std::vector<std::string>& items) {
  w.Key(key);
  w.BeginArray();
  for (const std::string& item : items)
    w.String(item);
  w.EndArray();
}

// tovraAppObject's object.
inline void writeApp(Writer& w, const api::App* app, const GraphAnswer& graph,
                     ScreenshotPaths* shots = nullptr) {
  // graph.rest holds the top-level members other than "nodes" and "edges", so the app object is
  // built without the screens and transitions.
  writeMember(w, "app", tovraAppObject(app, graph.rest), shots);
}

// tovraProjectionObject's object.
inline void writeProjection(Writer& w, const GraphAnswer& graph, ScreenshotPaths* shots = nullptr) {
  writeMember(w, "projection", tovraProjectionObject(graph.rest), shots);
}

}  // namespace tamso::appgraph
