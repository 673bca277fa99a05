/*
 * Checks how the raw members of a graph answer become the smaller app, projection, screen and edge
 * objects that the documents are made of. The cases concentrate on what happens to members that
 * are absent, blank, null or of the wrong type. Edges need a node index built first from the
 * graph, because they name their two ends through it.
 */
#include "appgraph/records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/apps.h"

namespace tamso::appgraph {
namespace {

using nlohmann::json;

// The id "b" stands twice on purpose, so that the index has to choose between two nodes. The first
// of them has its name under semantic_name.
const json kGraph = {
    {"app_id", "app-1"},
    {"nodes",
     {{{"id", "a"}, {"label", "Alpha"}, {"product_area", "Checkout"}},
      {{"id", "b"}, {"semantic_name", "Beta"}},
      {{"id", "b"}, {"label", "Beta again"}}}},
};

TEST(TovraRecords, AppObjectWithAndWithoutARecord) {
  // The blank name has to come through as it is, neither dropped nor replaced.
  api::App app{.id = "id-1", .name = "", .platform = "iOS"};
  EXPECT_EQ(tovraAppObject(&app, kGraph),
            (json{{"id", "id-1"}, {"name", ""}, {"platform", "iOS"}}));
  // Without a record the id is all that is known: it comes from the graph, and is null when the
  // graph has none.
  EXPECT_EQ(tovraAppObject(nullptr, kGraph), (json{{"id", "app-1"}}));
  EXPECT_EQ(tovraAppObject(nullptr, json::object()), (json{{"id", nullptr}}));
}

TEST(TovraRecords, ProjectionCopiesDataSource) {
  EXPECT_EQ(tovraProjectionObject(json{{"projection", {{"data_source", 3}, {"truncated", true}}}}),
            (json{{"data_source", 3}}));
  EXPECT_EQ(tovraProjectionObject(json{{"projection", "x"}}), (json{{"data_source", nullptr}}));
}

TEST(TovraRecords, AgentScreenCopiesAndDefaults) {
  // The blank label gives way to semantic_name. An observation count of 4.8 is cut to 4, not
  // rounded. The text "true" is no boolean, so hub is false, as is the absent transient flag. A
  // blank screenshot_url stays, while a null local_screenshot_path is left out.
  json node = {{"id", "s1"},
               {"label", ""},
               {"semantic_name", "Cart"},
               {"semantic_description", {{"rich", true}}},
               {"observation_count", 4.8},
               {"is_entry_point", true},
               {"is_hub", "true"},
               {"is_terminal", false},
               {"screenshot_url", ""},
               {"local_screenshot_path", nullptr},
               {"product_area", "Checkout"}};
  json screen = tovraAgentScreen(node);
  EXPECT_EQ(screen["name"], "Cart");
  EXPECT_EQ(screen["observations"], 4);
  EXPECT_EQ(screen["landmarks"],
            (json{{"entry", true}, {"hub", false}, {"terminal", false}, {"transient", false}}));
  EXPECT_EQ(screen["description"], (json{{"rich", true}}));
  EXPECT_EQ(screen["screenshot_url"], "");
  EXPECT_FALSE(screen.contains("local_screenshot_path"));
  EXPECT_TRUE(screen["primary_actions"].is_null());
  EXPECT_TRUE(screen["screen_kind"].is_null());

  json without_url = tovraAgentScreen(json{{"id", "s2"}, {"screenshot_url", nullptr}});
  EXPECT_FALSE(without_url.contains("screenshot_url"));

  json empty = tovraAgentScreen(json());
  EXPECT_EQ(empty["id"], "");
  EXPECT_EQ(empty["name"], "");
  EXPECT_EQ(empty["observations"], 0);
  // A null node still gives the full set of members. The reads above found existing ones;
  // operator[] on a non-const object would have added an absent key and changed this count.
  EXPECT_EQ(empty.size(), 10u);
}

TEST(TovraRecords, AgentEdgeRelationLabelAndKey) {
  NodeIndex index = tovraNodeIndex(kGraph);
  json plain = tovraAgentEdge(json{{"source_entity_id", "a"}, {"target_entity_id", "b"}}, index);
  EXPECT_EQ(plain["relation_type"], "observed_transition");
  EXPECT_EQ(plain["label"], "");
  // The parts after the arrow are relation, action type and action label. Blank parts keep their
  // bars, so the number of fields stays the same.
  EXPECT_EQ(plain["edge_key"], "a->b|observed_transition||");
  EXPECT_EQ(plain["source"], (json{{"id", "a"}, {"name", "Alpha"}, {"product_area", "Checkout"}}));
  // The later of two nodes with one id wins.
  EXPECT_EQ(plain["target"],
            (json{{"id", "b"}, {"name", "Beta again"}, {"product_area", nullptr}}));

  // An absent kind and "transition" both become observed_transition, while another kind is kept.
  // The action label wins over the action type. Support needs a number above zero: 2.9 counts, but
  // 0, -1 and the text "3" do not.
  struct Case {
    json edge;
    std::string relation;
    std::string label;
    bool support;
  };
  for (const Case& c : std::vector<Case>{
           {{{"edge_kind", "transition"}, {"action_type", "tap"}, {"test_support", 1}},
            "observed_transition",
            "tap",
            true},
           {{{"edge_kind", "hierarchy"},
             {"action_label", "Open"},
             {"action_type", "tap"},
             {"test_support", 2.9}},
            "hierarchy",
            "Open",
            true},
           {{{"test_support", 0}}, "observed_transition", "", false},
           {{{"test_support", -1}}, "observed_transition", "", false},
           {{{"test_support", "3"}}, "observed_transition", "", false},
       }) {
    json e = tovraAgentEdge(c.edge, index);
    EXPECT_EQ(e["relation_type"], c.relation) << c.edge.dump();
    EXPECT_EQ(e["label"], c.label) << c.edge.dump();
    EXPECT_EQ(e["has_test_support"], c.support) << c.edge.dump();
  }

  json dangling = tovraAgentEdge(json{{"source_entity_id", "a"},
                                      {"target_entity_id", "zz"},
                                      {"action_type", "tap"},
                                      {"action_label", "Go"},
                                      {"action_description", "d"},
                                      {"observation_count", 3}},
                                 index);
  // An end that the index does not know keeps its id alone, without null members for name and
  // area.
  EXPECT_EQ(dangling["target"], (json{{"id", "zz"}}));
  EXPECT_EQ(dangling["edge_key"], "a->zz|observed_transition|tap|Go");
  EXPECT_EQ(dangling["description"], "d");
  EXPECT_TRUE(dangling["action_target"].is_null());
  EXPECT_EQ(dangling["observations"], 3);
}

}  // namespace
}  // namespace tamso::appgraph
