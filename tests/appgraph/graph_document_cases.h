// What the tests of the documents written from graph records share: the
// written and the built bytes of a document, and graph answers whose
// members are missing, mistyped, repeated or unusual.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "base/json/value.h"
#include "base/json/writer.h"

namespace tamso::appgraph {

inline std::string Streamed(const std::function<void(base::json::Writer&)>& write) {
  std::ostringstream sink;
  base::json::Writer w(sink, base::json::kIndented);
  write(w);
  EXPECT_TRUE(std::move(w).Close().ok());
  return sink.str();
}

inline std::string Built(const base::json::Value& document) {
  return base::json::Write(document, base::json::kIndented).value();
}

inline constexpr const char* kUnusualGraphAnswers[] = {
    "{}",
    "null",
    "[1, 2]",
    R"("text")",
    R"({"nodes": {}, "edges": "none", "stats": [], "curation": 3, "projection": null})",
    // Elements that are no objects or empty ones are no screens.
    R"({"nodes": [1, "a", null, [], {}, {"id": "s1"}, {"x": 1}],
        "edges": [{}, 2, {"source_entity_id": "s1", "target_entity_id": "s1"}]})",
    // Members of other kinds: ids, labels and flags that are no strings or
    // booleans, counts as floats, texts and huge numbers.
    R"({"app_id": 7, "viewer_url": ["x"], "nodes": [
        {"id": 5, "label": 3, "semantic_name": "", "is_entry_point": "true", "is_hub": 1,
         "observation_count": "12", "product_area": ["A"], "screen_kind": 4},
        {"id": "s2", "label": "", "semantic_name": "Named", "observation_count": 2.9,
         "primary_actions": ["tap", 1, "", {"a": 1.50}], "primary_objects": "list",
         "semantic_description": {"k": "v"}, "semantic_summary": {"visible_labels": ["Go", 2]},
         "local_screenshot_path": null, "screenshot_url": "https://x/a?b=1&c=<2>"},
        {"id": "s3", "observation_count": -1e300, "product_area": "Zed"},
        {"id": "s4", "observation_count": 99999999999999999999999, "product_area": "zed"},
        {"id": "s5", "observation_count": 18446744073709551615, "is_terminal": true,
         "is_transient": true, "local_screenshot_path": "/tmp/a.png", "screenshot_url": 3}],
      "edges": [
        {"source_entity_id": "s2", "target_entity_id": "s3", "edge_kind": "hierarchy",
         "action_type": 1, "action_label": "Open", "test_support": "2",
         "observation_count": 1.5, "action_target": {"t": [1.0, -0]}},
        {"source_entity_id": "s3", "target_entity_id": "gone", "edge_kind": "transition",
         "action_description": "<b>", "test_support": 0.5},
        {"source_entity_id": 4, "target_entity_id": "s2", "edge_kind": "swipe_back"},
        {"source_entity_id": "s5", "target_entity_id": "s4", "action_type": "tap"}],
      "stats": {"observations": 1.25, "product_areas": {"Zed": 1, "zed": 1}},
      "curation": {"pinned_entry_root_entity_ids": ["s4", 3, ""],
                   "hidden_root_entity_ids": "s1"},
      "projection": {"data_source": {"a": 1}, "truncated": "yes"}})",
    // Repeated members: the later one wins, at every level.
    R"({"nodes": [{"id": "a"}], "nodes": [
        {"id": "x", "id": "y", "label": "First", "label": 2, "product_area": "P",
         "product_area": null, "observation_count": 3, "observation_count": "x"},
        {"id": "y", "label": "Second", "product_area": "P"}],
      "app_id": "one", "app_id": "two",
      "edges": [{"source_entity_id": "y", "target_entity_id": "y", "action_label": "L",
                 "action_label": null}],
      "projection": {"truncated": true}})",
    // Text escapes, invalid UTF-8 and control characters.
    "{\"nodes\": [{\"id\": \"\\u00e9\\ud800x\", \"label\": \"Tab\\there \\u2028 <&>\","
    " \"product_area\": \"\xff\xfe Area\", \"semantic_description\": \"\\\"q\\\" \\\\ /\"}],"
    " \"edges\": [{\"source_entity_id\": \"\\u00e9\\ud800x\","
    " \"target_entity_id\": \"\\u00e9\\ud800x\", \"action_label\": \"\xc3\"}]}",
};

}  // namespace tamso::appgraph
