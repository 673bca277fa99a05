// Local search over a graph's screens: every screen scored by fixed field
// weights, all query terms required, and the "tovra_search.v1" document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/forward.h"

namespace tamso::api {
struct App;
}

namespace tamso::appgraph {

using Value = base::json::Value;

struct TovraSearchScore {
  int64_t score = 0;
  // The names of the fields that matched, each once, ascending.
  std::vector<std::string> matched;
};
// 0 (and no fields) unless every term of the query is found in some field;
// +100 when the trimmed query is the screen's name under case folding.
TovraSearchScore tovraNodeSearchScore(const Value& node, std::string_view query);
struct ScreenRecord;
// The same score of a screen record.
TovraSearchScore tovraScreenSearchScore(const ScreenRecord& screen, std::string_view query);

// The matching screens best first (score, then observations), at most
// `limit` when limit >= 1. app may be null.
Value buildTovraSearch(const api::App* app, const Value& graph, std::string_view query,
                       int64_t limit);

}  // namespace tamso::appgraph
