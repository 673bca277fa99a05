// The graph answer read straight into screen and edge records: what the
// documents take from each raw node and edge, read as the total readers of
// values.h read a tree (a member of another kind is empty, zero or absent),
// and the answer's other members kept as one small tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json/value.h"

namespace tamso::appgraph {

using Value = base::json::Value;

struct ScreenRecord {
  std::string id;     // "id" when a string
  std::string name;   // tovraScreenLabel
  std::string area;   // "product_area" when a string
  Value description;  // "semantic_description" as received, like the rest
  Value product_area;
  Value primary_actions;
  Value primary_objects;
  Value representative_observation_id;
  Value screen_kind;
  Value local_screenshot_path;              // null: left out
  Value screenshot_url;                     // null: left out
  std::vector<std::string> visible_labels;  // of "semantic_summary"
  int64_t observations = 0;
  bool entry = false;
  bool hub = false;
  bool terminal = false;
  bool transient = false;
};

struct EdgeRecord {
  std::string source;  // "source_entity_id" when a string
  std::string target;
  std::string edge_kind;
  std::string action_type;
  std::string action_label;
  Value action_target;       // as received
  Value action_description;  // as received
  int64_t observations = 0;
  int64_t test_support = 0;
};

struct GraphAnswer {
  // The object elements of "nodes" and "edges" that have a member, in order.
  std::vector<ScreenRecord> nodes;
  std::vector<EdgeRecord> edges;
  // Every other member of the answer (an object; empty for an answer that
  // is no object).
  Value rest = Value::object();
};

// Reads one JSON document; text that is not JSON fails with the parser's
// error, any other kind than an object reads as an empty answer.
base::Result<GraphAnswer> readGraphAnswer(std::string_view text);

// Screen by id; a screen without a string id is filed under "", and a later
// screen wins over an earlier one with the same id.
using ScreenIndex = std::unordered_map<std::string_view, const ScreenRecord*>;
ScreenIndex screenIndex(const GraphAnswer& graph);

}  // namespace tamso::appgraph
