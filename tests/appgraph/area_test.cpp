#include "appgraph/area.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/apps.h"

namespace tamso::appgraph {
namespace {

using nlohmann::json;

json AreaNode(std::string id, json area) {
  json node = {{"id", id}, {"label", "Screen " + id}, {"observation_count", 1}};
  if (!area.is_null()) node["product_area"] = area;
  return node;
}
json AreaEdge(std::string from, std::string to) {
  return {{"source_entity_id", from}, {"target_entity_id", to}, {"action_type", "tap"}};
}

// Checkout screens c1 and c2 (one in upper case), a check-in screen, an
// onboarding screen o and one without an area.
json AreaGraph() {
  return {{"app_id", "app-1"},
          {"projection", {{"data_source", "olap"}}},
          {"nodes",
           {AreaNode("c1", "Checkout"), AreaNode("c2", "CHECKOUT"), AreaNode("i", "Check-in"),
            AreaNode("o", "Onboarding"), AreaNode("n", nullptr), AreaNode("l", "checkout")}},
          {"edges",
           {AreaEdge("o", "c2"), AreaEdge("c1", "c2"), AreaEdge("c2", "o"), AreaEdge("o", "i"),
            AreaEdge("n", "c1"), AreaEdge("o", "c2")}}};
}

std::vector<std::string> AreaIDs(const json& list) {
  std::vector<std::string> out;
  for (const json& item : list)
    out.push_back(item["id"]);
  return out;
}

TEST(TovraAreaGraph, ScopesEdgesAndAddsEntryScreens) {
  const api::App app{.id = "app-1", .name = "Shop", .platform = "ios"};
  json got = buildTovraAreaGraph(&app, AreaGraph(), " checkout", 840);
  EXPECT_EQ(got["contract"], "tovra_area.v2");
  EXPECT_EQ(got["area"], " checkout");
  EXPECT_EQ(got.size(), 13u);
  EXPECT_EQ(AreaIDs(got["nodes"]), (std::vector<std::string>{"c1", "c2", "l"}));
  EXPECT_EQ(got["screen_count"], 3);
  // Both cases of the name are areas of their own.
  EXPECT_EQ(got["available_areas"],
            (json{"CHECKOUT", "Check-in", "Checkout", "Onboarding", "checkout"}));
  std::vector<std::string> scopes;
  for (const json& e : got["edges"])
    scopes.push_back(e["edge_key"].get<std::string>() + " " + e["scope"].get<std::string>());
  EXPECT_EQ(scopes, (std::vector<std::string>{
                        "o->c2|observed_transition|tap| inbound_boundary",
                        "c1->c2|observed_transition|tap| internal",
                        "c2->o|observed_transition|tap| outbound_boundary",
                        "n->c1|observed_transition|tap| inbound_boundary",
                        "o->c2|observed_transition|tap| inbound_boundary",
                    }));
  EXPECT_EQ(got["edge_count"], 5);
  EXPECT_EQ(got["internal_edges"], 1);
  EXPECT_EQ(got["boundary_edges"], 4);
  // l has no way in: an anchor. c2 and c1 are entered from outside.
  ASSERT_EQ(got["starting_anchors"].size(), 3u);
  EXPECT_EQ(got["starting_anchors"][0]["id"], "l");
  EXPECT_EQ(got["starting_anchors"][0]["reasons"], json::array({"observed_root"}));
  EXPECT_EQ(got["starting_anchors"][1]["id"], "c2");
  EXPECT_EQ(got["starting_anchors"][1]["reasons"], json::array({"area_entry"}));
  EXPECT_EQ(got["starting_anchors"][2]["id"], "c1");
  EXPECT_EQ(got["projection"], (json{{"data_source", "olap"}}));
  EXPECT_EQ(got["next_actions"],
            (json{"tamso tovra screen c1 --app app-1 --screenshots --screenshot-dir "
                  "/tmp/tovra-shots",
                  "tamso tovra neighbors c1 --app app-1",
                  "tamso tovra screen c2 --app app-1 --screenshots --screenshot-dir "
                  "/tmp/tovra-shots",
                  "tamso tovra neighbors c2 --app app-1"}));
}

TEST(TovraAreaGraph, AnEntryThatIsAlreadyAnAnchorIsListedOnce) {
  json graph = AreaGraph();
  graph["curation"] = {{"pinned_entry_root_entity_ids", {"c2"}}};
  json got = buildTovraAreaGraph(nullptr, graph, "checkout", 840);
  EXPECT_EQ(AreaIDs(got["starting_anchors"]), (std::vector<std::string>{"c2", "l", "c1"}));
  EXPECT_EQ(got["starting_anchors"][0]["reasons"], json::array({"curated_entry"}));
  EXPECT_EQ(got["app"], (json{{"id", "app-1"}}));
}

TEST(TovraAreaGraph, PartialNamesBlanksAndLimits) {
  // No area equals "check": every area containing it.
  json partial = buildTovraAreaGraph(nullptr, AreaGraph(), "check", 840);
  EXPECT_EQ(AreaIDs(partial["nodes"]), (std::vector<std::string>{"c1", "c2", "i", "l"}));
  // Blanks name the screens without an area.
  EXPECT_EQ(AreaIDs(buildTovraAreaGraph(nullptr, AreaGraph(), "  ", 840)["nodes"]),
            (std::vector<std::string>{"n"}));

  json one = buildTovraAreaGraph(nullptr, AreaGraph(), "checkout", 1);
  EXPECT_EQ(one["nodes"].size(), 1u);
  EXPECT_EQ(one["edges"].size(), 1u);
  EXPECT_EQ(one["screen_count"], 3);
  EXPECT_EQ(one["edge_count"], 5);
  EXPECT_EQ(one["internal_edges"], 1);
  EXPECT_EQ(one["boundary_edges"], 4);
  EXPECT_EQ(buildTovraAreaGraph(nullptr, AreaGraph(), "checkout", 0)["nodes"].size(), 3u);

  json missing = buildTovraAreaGraph(nullptr, AreaGraph(), "billing", 840);
  EXPECT_EQ(missing["screen_count"], 0);
  EXPECT_EQ(missing["nodes"], json::array());
  EXPECT_EQ(missing["edges"], json::array());
  EXPECT_TRUE(missing["next_actions"].is_null());
}

TEST(TovraAreaNextActions, NamesTheFirstTwoScreensWithIDs) {
  const json a = {{"id", ""}}, b = {{"id", "b"}}, c = {{"label", "C"}}, d = {{"id", "d"}},
             e = {{"id", "e"}};
  json got = tovraAreaNextActionsForApp({&a, &b, &c, &d, &e}, "app");
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2],
            "tamso tovra screen d --app app --screenshots --screenshot-dir /tmp/tovra-shots");
  EXPECT_TRUE(tovraAreaNextActionsForApp({&a, &c}, "app").is_null());
}

}  // namespace
}  // namespace tamso::appgraph
