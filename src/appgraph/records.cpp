/*
 * Turns raw graph JSON into the small objects that agent documents are made of, and leaves the
 * graph itself untouched. Missing members raise no error: they come out as null, empty text, 0 or
 * false. For edges, the node index is built first from the same graph, and tovraAgentEdge uses it
 * to replace endpoint ids with screen references. The index holds pointers to the graph's nodes,
 * so the graph must outlive it and not change.
 */
#include "appgraph/records.h"

#include "api/apps.h"
#include "appgraph/values.h"
#include "base/json/value.h"

namespace tamso::appgraph {

namespace {

// The member as received; null when absent.
Value copied(const Value& value, std::string_view key) {
  return member(value, key);
}

}  // namespace

Value tovraAppObject(const api::App* app, const Value& graph) {
  if (app == nullptr) return Value{{"id", copied(graph, "app_id")}};
  return Value{{"id", app->id}, {"name", app->name}, {"platform", app->platform}};
}

Value tovraProjectionObject(const Value& graph) {
  return Value{{"data_source", copied(member(graph, "projection"), "data_source")}};
}

Value tovraAgentScreen(const Value& node) {
  Value out = Value::object();
  out["description"] = copied(node, "semantic_description");
  out["id"] = stringMember(node, "id");
  out["landmarks"] = Value{{"entry", trueMember(node, "is_entry_point")},
                           {"hub", trueMember(node, "is_hub")},
                           {"terminal", trueMember(node, "is_terminal")},
                           {"transient", trueMember(node, "is_transient")}};
  // Set only when there is a value, so the key is absent for a screen without a saved file. The
  // members taken with copied behave differently: they stay in the object as null.
  if (const Value& local = member(node, "local_screenshot_path"); !local.is_null()) {
    out["local_screenshot_path"] = local;
  }
  out["name"] = tovraScreenLabel(node);
  out["observations"] = tovraInt(member(node, "observation_count"));
  out["primary_actions"] = copied(node, "primary_actions");
  out["primary_objects"] = copied(node, "primary_objects");
  out["product_area"] = copied(node, "product_area");
  out["representative_observation_id"] = copied(node, "representative_observation_id");
  out["screen_kind"] = copied(node, "screen_kind");
  if (const Value& url = member(node, "screenshot_url"); !url.is_null()) {
    out["screenshot_url"] = url;
  }
  return out;
}

Value tovraScreenReference(const Value* node, std::string_view fallback_id) {
  if (node == nullptr) return Value{{"id", std::string(fallback_id)}};
  return Value{{"id", stringMember(*node, "id")},
               {"name", tovraScreenLabel(*node)},
               {"product_area", copied(*node, "product_area")}};
}

std::string tovraRelationType(const Value& edge) {
  std::string kind = stringMember(edge, "edge_kind");
  if (kind.empty() || kind == "transition") return "observed_transition";
  return kind;
}

Value tovraAgentEdge(const Value& edge, const NodeIndex& index) {
  const std::string source_id = stringMember(edge, "source_entity_id");
  const std::string target_id = stringMember(edge, "target_entity_id");
  const std::string relation = tovraRelationType(edge);
  const std::string action_type = stringMember(edge, "action_type");
  const std::string action_label = stringMember(edge, "action_label");
  // An edge may point to a screen that the graph does not list. The lookup then gives null, and
  // the reference built from it holds the bare id.
  auto lookup = [&index](const std::string& id) -> const Value* {
    auto it = index.find(id);
    return it == index.end() ? nullptr : it->second;
  };
  Value out = Value::object();
  out["action_label"] = action_label;
  out["action_target"] = copied(edge, "action_target");
  out["action_type"] = action_type;
  out["description"] = copied(edge, "action_description");
  // Joins ids, relation and action into one text, such as "a->b|observed_transition|tap|Login".
  // Empty parts keep their separators, so an edge without an action ends in "||". Edges that
  // differ just in description or counts get the same key.
  out["edge_key"] =
      source_id + "->" + target_id + "|" + relation + "|" + action_type + "|" + action_label;
  out["has_test_support"] = tovraInt(member(edge, "test_support")) > 0;
  // Falls back to the action type, so the label is empty only when both texts are.
  out["label"] = action_label.empty() ? action_type : action_label;
  out["observations"] = tovraInt(member(edge, "observation_count"));
  out["relation_type"] = relation;
  out["source"] = tovraScreenReference(lookup(source_id), source_id);
  out["target"] = tovraScreenReference(lookup(target_id), target_id);
  return out;
}

NodeIndex tovraNodeIndex(const Value& graph) {
  NodeIndex index;
  for (const Value* node : tovraMaps(member(graph, "nodes"))) {
    index[stringMember(*node, "id")] = node;
  }
  return index;
}

}  // namespace tamso::appgraph
