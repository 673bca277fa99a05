// The records that every graph contract shares, built anew from the raw
// graph (which is only read): the app and projection objects, the agent
// screen, the screen reference, the agent edge and the node index.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "base/json/forward.h"

namespace tamso::api {
struct App;
}

namespace tamso::appgraph {

using Value = base::json::Value;

// Raw node by id; a node without a string id is filed under "", and a later
// node wins over an earlier one with the same id.
using NodeIndex = std::unordered_map<std::string, const Value*>;

// {"id", "name", "platform"} of the resolved app; without one, {"id"} with
// the graph's "app_id" as received (null when absent).
Value tovraAppObject(const api::App* app, const Value& graph);
// {"data_source"} of the graph's "projection", as received.
Value tovraProjectionObject(const Value& graph);

// One screen as agents see it; a null node gives empty texts, null raw
// values, 0 observations and no landmarks.
Value tovraAgentScreen(const Value& node);
// {"id", "name", "product_area"} of a known node, else {"id": fallback_id}.
Value tovraScreenReference(const Value* node, std::string_view fallback_id);
// One observed transition with its screen references and edge_key.
Value tovraAgentEdge(const Value& edge, const NodeIndex& index);
NodeIndex tovraNodeIndex(const Value& graph);

// The raw edge's relation: its "edge_kind", "observed_transition" when that
// is empty or "transition".
std::string tovraRelationType(const Value& edge);

}  // namespace tamso::appgraph
