/*
 * Reads the JSON text of a graph answer in one forward pass into typed screen and edge records,
 * keeping the other top-level members as trees in rest. readGraphAnswer validates the text, then
 * hands "nodes" and "edges" to readRecords, which runs readScreen or readEdge on each object
 * element. They all share one decoder, and each reader must consume exactly one value so that the
 * next key or element is found. screenIndex then points into the finished records, so the graph
 * must outlive the index.
 */
#include "appgraph/graph_answer.h"

#include "appgraph/values.h"
#include "base/json/decoder.h"

namespace tamso::appgraph {

namespace {

using base::json::Decoder;
using base::json::Kind;
using namespace std::string_view_literals;

// Consumes one value; numbers are read as the tree reader reads them, so
// that a number it refuses fails here too.
base::Status skipValue(Decoder& d) {
  switch (d.Peek()) {
    case Kind::kNumber: {
      Value number;
      return base::json::ReadTree(d, number);
    }
    case Kind::kArray:
      d.BeginArray();
      // Containers are walked rather than skipped whole, so that a number nested inside them also
      // reaches the kNumber case.
      while (d.NextElement())
        TAMSO_TRY(skipValue(d));
      return base::Ok();
    case Kind::kObject: {
      d.BeginObject();
      std::string key;
      while (d.NextKey(key))
        TAMSO_TRY(skipValue(d));
      return base::Ok();
    }
    default:
      d.Skip();
      return base::Ok();
  }
}

// The member's text when it is a string, else "".
base::Status readText(Decoder& d, std::string& out) {
  // Cleared first, so that a non-string value leaves "" even if out already held text from an
  // earlier use of the key.
  out.clear();
  if (d.Peek() == Kind::kString) {
    out = d.ReadString();
    return base::Ok();
  }
  return skipValue(d);
}

// Whether the member is true.
base::Status readTrue(Decoder& d, bool& out) {
  // Only the JSON value true counts; 1 and "true" are consumed and read as false.
  out = false;
  if (d.Peek() == Kind::kBool) {
    out = d.ReadBool();
    return base::Ok();
  }
  return skipValue(d);
}

base::Status readInt(Decoder& d, int64_t& out) {
  // The value may be of any kind, so it is read as a tree and tovraInt settles the number.
  Value value;
  TAMSO_TRY(base::json::ReadTree(d, value));
  out = tovraInt(value);
  return base::Ok();
}

// One screen's members; has_member tells whether the object had any.
base::Status readScreen(Decoder& d, ScreenRecord& s, bool& has_member) {
  d.BeginObject();
  std::string key;  // compared as a view: the length first
  std::string label;
  std::string semantic_name;
  // Tells a string id from one of another kind, which readText turns into "". Only a string id may
  // serve as the name.
  bool id_is_text = false;
  while (d.NextKey(key)) {
    // Unknown keys count too: {"x": 1} is kept as a record, while {} is dropped by readRecords.
    has_member = true;
    if (key == "id"sv) {
      id_is_text = d.Peek() == Kind::kString;
      TAMSO_TRY(readText(d, s.id));
    } else if (key == "label"sv) {
      TAMSO_TRY(readText(d, label));
    } else if (key == "semantic_name"sv) {
      TAMSO_TRY(readText(d, semantic_name));
    } else if (key == "product_area"sv) {
      // The value is kept as received for writing back, with a plain text copy in area that is ""
      // when the value is not a string.
      TAMSO_TRY(base::json::ReadTree(d, s.product_area));
      s.area = s.product_area.is_string() ? s.product_area.get<std::string>() : std::string();
    } else if (key == "semantic_description"sv) {
      TAMSO_TRY(base::json::ReadTree(d, s.description));
    } else if (key == "primary_actions"sv) {
      TAMSO_TRY(base::json::ReadTree(d, s.primary_actions));
    } else if (key == "primary_objects"sv) {
      TAMSO_TRY(base::json::ReadTree(d, s.primary_objects));
    } else if (key == "representative_observation_id"sv) {
      TAMSO_TRY(base::json::ReadTree(d, s.representative_observation_id));
    } else if (key == "screen_kind"sv) {
      TAMSO_TRY(base::json::ReadTree(d, s.screen_kind));
    } else if (key == "local_screenshot_path"sv) {
      TAMSO_TRY(base::json::ReadTree(d, s.local_screenshot_path));
    } else if (key == "screenshot_url"sv) {
      TAMSO_TRY(base::json::ReadTree(d, s.screenshot_url));
    } else if (key == "semantic_summary"sv) {
      Value summary;
      TAMSO_TRY(base::json::ReadTree(d, summary));
      // Only the visible labels are kept; the rest of the summary is discarded here.
      s.visible_labels = tovraStringSlice(member(summary, "visible_labels"));
    } else if (key == "observation_count"sv) {
      TAMSO_TRY(readInt(d, s.observations));
    } else if (key == "is_entry_point"sv) {
      TAMSO_TRY(readTrue(d, s.entry));
    } else if (key == "is_hub"sv) {
      TAMSO_TRY(readTrue(d, s.hub));
    } else if (key == "is_terminal"sv) {
      TAMSO_TRY(readTrue(d, s.terminal));
    } else if (key == "is_transient"sv) {
      TAMSO_TRY(readTrue(d, s.transient));
    } else {
      TAMSO_TRY(skipValue(d));
    }
  }
  // Chosen after the loop because the members can come in any order. A label "Cart" wins over a
  // semantic name "Basket", which wins over the id; with none of them the record's default name
  // stays.
  if (!label.empty()) {
    s.name = std::move(label);
  } else if (!semantic_name.empty()) {
    s.name = std::move(semantic_name);
  } else if (id_is_text) {
    s.name = s.id;
  }
  return base::Ok();
}

base::Status readEdge(Decoder& d, EdgeRecord& e, bool& has_member) {
  d.BeginObject();
  std::string key;
  while (d.NextKey(key)) {
    has_member = true;
    if (key == "source_entity_id"sv) {
      TAMSO_TRY(readText(d, e.source));
    } else if (key == "target_entity_id"sv) {
      TAMSO_TRY(readText(d, e.target));
    } else if (key == "edge_kind"sv) {
      TAMSO_TRY(readText(d, e.edge_kind));
    } else if (key == "action_type"sv) {
      TAMSO_TRY(readText(d, e.action_type));
    } else if (key == "action_label"sv) {
      TAMSO_TRY(readText(d, e.action_label));
    } else if (key == "action_target"sv) {
      // The target and description keep whatever JSON kind they have, null included, whereas the
      // text members above fall back to "".
      TAMSO_TRY(base::json::ReadTree(d, e.action_target));
    } else if (key == "action_description"sv) {
      TAMSO_TRY(base::json::ReadTree(d, e.action_description));
    } else if (key == "observation_count"sv) {
      TAMSO_TRY(readInt(d, e.observations));
    } else if (key == "test_support"sv) {
      TAMSO_TRY(readInt(d, e.test_support));
    } else {
      TAMSO_TRY(skipValue(d));
    }
  }
  return base::Ok();
}

// The object elements with a member of a list; anything else gives none.
template <class Record, class Read>
base::Status readRecords(Decoder& d, std::vector<Record>& out, Read read) {
  out.clear();
  // A list of another kind is consumed and leaves out empty, without an error.
  if (d.Peek() != Kind::kArray) return skipValue(d);
  d.BeginArray();
  while (d.NextElement()) {
    if (d.Peek() != Kind::kObject) {
      // A stray element still has to be consumed before NextElement can move on.
      TAMSO_TRY(skipValue(d));
      continue;
    }
    // A fresh record for each element keeps members missing from one object from inheriting the
    // previous object's values.
    Record record;
    bool has_member = false;
    TAMSO_TRY(read(d, record, has_member));
    if (has_member) out.push_back(std::move(record));
  }
  return base::Ok();
}

}  // namespace

base::Result<GraphAnswer> readGraphAnswer(std::string_view text) {
  // The readers choose by Peek and do not check syntax themselves, so malformed text has to be
  // refused before they start.
  TAMSO_TRY(base::json::Validate(text));
  Decoder d(text);
  GraphAnswer graph;
  if (d.Peek() != Kind::kObject) {
    // A top-level value that is not an object gives an empty graph, though a number that the tree
    // reader refuses still fails.
    TAMSO_TRY(skipValue(d));
    return graph;
  }
  d.BeginObject();
  std::string key;
  while (d.NextKey(key)) {
    if (key == "nodes"sv) {
      TAMSO_TRY(readRecords(d, graph.nodes, readScreen));
    } else if (key == "edges"sv) {
      TAMSO_TRY(readRecords(d, graph.edges, readEdge));
    } else {
      Value value;
      TAMSO_TRY(base::json::ReadTree(d, value));
      // Should a key come twice, its last value stays.
      graph.rest[key] = std::move(value);
    }
  }
  return graph;
}

ScreenIndex screenIndex(const GraphAnswer& graph) {
  ScreenIndex index;
  index.reserve(graph.nodes.size());
  // The index holds pointers into graph.nodes, so adding or removing nodes afterwards can leave
  // them dangling. When two nodes share an id, the later one wins.
  for (const ScreenRecord& node : graph.nodes)
    index[node.id] = &node;
  return index;
}

}  // namespace tamso::appgraph
