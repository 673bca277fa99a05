// The documents written straight from graph records equal, byte for byte,
// the tree builders' documents of the same answer: over the stand-in's
// sample and generated graphs and over answers whose members are missing,
// mistyped, repeated or unusual.
#include "appgraph/graph_documents.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "api/apps.h"
#include "appgraph/area.h"
#include "appgraph/contracts.h"
#include "appgraph/graph_answer.h"
#include "appgraph/search.h"
#include "base/json/writer.h"
#include "support/fake_tovra.h"

namespace tamso::appgraph {
namespace {

using base::json::Writer;

std::string Streamed(const std::function<void(Writer&)>& write) {
  std::ostringstream sink;
  Writer w(sink, base::json::kIndented);
  write(w);
  EXPECT_TRUE(std::move(w).Close().ok());
  return sink.str();
}

std::string Built(const Value& document) {
  return base::json::Write(document, base::json::kIndented).value();
}

// Every document of the answer text, streamed and built, for each limit and
// query, with and without an app record.
void ExpectSameDocuments(std::string_view text, const std::vector<std::string>& queries,
                         const std::vector<std::string>& areas) {
  auto tree = base::json::Parse(text);
  ASSERT_TRUE(tree.ok()) << text;
  auto records = readGraphAnswer(text);
  ASSERT_TRUE(records.ok()) << records.error().text();
  const api::App app{.id = "app-1", .name = "Shop", .platform = "iOS"};
  for (const api::App* a : {static_cast<const api::App*>(nullptr), &app}) {
    SCOPED_TRACE(a == nullptr ? "no app" : "app");
    EXPECT_EQ(Streamed([&](Writer& w) { writeTovraBrief(w, a, *records); }),
              Built(buildTovraBrief(a, *tree)));
    for (int64_t limit : {0, 1, 3, 5, 20000}) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      EXPECT_EQ(Streamed([&](Writer& w) { writeTovraKnowledgeGraph(w, a, *records, limit); }),
                Built(buildTovraKnowledgeGraph(a, *tree, limit)));
      for (const std::string& query : queries) {
        SCOPED_TRACE("query " + query);
        EXPECT_EQ(Streamed([&](Writer& w) { writeTovraSearch(w, a, *records, query, limit); }),
                  Built(buildTovraSearch(a, *tree, query, limit)));
      }
      for (const std::string& area : areas) {
        SCOPED_TRACE("area " + area);
        const TovraAreaCut cut = cutTovraArea(*records, area);
        const Value built = buildTovraAreaGraph(a, *tree, area, limit);
        EXPECT_EQ(cut.screens.size(), built["screen_count"].get<size_t>());
        EXPECT_EQ(Streamed([&](Writer& w) { writeTovraArea(w, a, *records, cut, area, limit); }),
                  Built(built));
      }
    }
  }
}

TEST(GraphDocumentsTest, TheStandInGraphsGiveTheTreeBuildersDocuments) {
  ExpectSameDocuments(harness::SampleTovraGraph("app-1").dump(),
                      {"search", "Pay", "sign in", "  ", "zzz"},
                      {"Account", "acc", "Checkout", "nowhere", ""});
  ExpectSameDocuments(harness::GeneratedTovraGraph("app-1", 300, 1200).dump(),
                      {"checkout screen 1", "Catalog screen 7", "tap list"},
                      {"Checkout", "set", "Support"});
}

TEST(GraphDocumentsTest, UnusualAnswersGiveTheTreeBuildersDocuments) {
  const char* answers[] = {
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
  for (const char* answer : answers) {
    SCOPED_TRACE(answer);
    ExpectSameDocuments(answer, {"named", "tap", "zed", "first"}, {"zed", "P", "area", "x"});
  }
}

TEST(GraphDocumentsTest, ReadingFailsAsTheTreeReaderFails) {
  for (const char* text : {"", "{", R"({"nodes": [1e999]})", R"({"x": [-1e400]})", "{} {}"}) {
    SCOPED_TRACE(text);
    auto tree = base::json::Parse(text);
    auto records = readGraphAnswer(text);
    ASSERT_FALSE(tree.ok());
    ASSERT_FALSE(records.ok());
    EXPECT_EQ(records.error().text(), tree.error().text());
  }
}

}  // namespace
}  // namespace tamso::appgraph
