#include "appgraph/anchors.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "appgraph/values.h"

namespace tamso::appgraph {
namespace {

using nlohmann::json;

json AnchorNode(std::string id, json extra = json::object()) {
  json node = {{"id", id}, {"label", id}};
  node.update(extra);
  return node;
}
json AnchorEdge(std::string from, std::string to, std::string kind = "") {
  json edge = {{"source_entity_id", from}, {"target_entity_id", to}};
  if (!kind.empty()) edge["edge_kind"] = kind;
  return edge;
}
std::vector<std::string> AnchorIds(const json& list, const char* key = "id") {
  std::vector<std::string> out;
  for (const json& item : list)
    out.push_back(item[key].get<std::string>());
  return out;
}

TEST(TovraAnchors, ConnectivityCountsEveryEdgeEnd) {
  json graph = {{"edges",
                 {AnchorEdge("a", "b"),
                  AnchorEdge("a", "a"),
                  AnchorEdge("b", "c", "hierarchy"),
                  {{"target_entity_id", "c"}}}}};
  Connectivity c = tovraConnectivity(graph);
  EXPECT_EQ(c["a"], 3);
  EXPECT_EQ(c["b"], 2);
  EXPECT_EQ(c["c"], 2);
  EXPECT_EQ(c[""], 1);
}

TEST(TovraAnchors, WithoutEdgesEveryScreenIsARootSortedByName) {
  json graph = {
      {"nodes", {AnchorNode("b"), AnchorNode("a"), AnchorNode("c", {{"observation_count", 2}})}}};
  json anchors = tovraStartingAnchors(graph, nullptr);
  EXPECT_EQ(AnchorIds(anchors), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(anchors[1]["reasons"], json::array({"observed_root"}));
  EXPECT_EQ(anchors[1]["incoming_edges"], 0);
  EXPECT_EQ(anchors[1]["outgoing_edges"], 0);
}

TEST(TovraAnchors, RankReasonsAndHierarchyEdges) {
  json graph = {
      {"nodes",
       {AnchorNode("root", {{"observation_count", 1}}),
        AnchorNode("entry", {{"is_entry_point", true}, {"observation_count", 50}}),
        AnchorNode("pinned", {{"is_entry_point", true}}), AnchorNode("plain"),
        AnchorNode("all", {{"is_entry_point", true}}), AnchorNode("child")}},
      {"edges",
       {AnchorEdge("root", "entry"), AnchorEdge("root", "pinned"), AnchorEdge("entry", "plain"),
        AnchorEdge("plain", "child"), AnchorEdge("plain", "all", "hierarchy"),
        AnchorEdge("root", "child", "hierarchy")}},
      {"curation", {{"pinned_entry_root_entity_ids", {"pinned", "all", 3, ""}}}},
  };
  json anchors = tovraStartingAnchors(graph, nullptr);
  // Curated first (by connections), then observed roots, then entry points
  // that have a way in.
  EXPECT_EQ(AnchorIds(anchors), (std::vector<std::string>{"pinned", "all", "root", "entry"}));
  EXPECT_EQ(anchors[0]["reasons"], json::array({"curated_entry", "semantic_entry"}));
  EXPECT_EQ(anchors[1]["reasons"],
            json::array({"curated_entry", "semantic_entry", "observed_root"}));
  EXPECT_EQ(anchors[1]["incoming_edges"], 0);
  EXPECT_EQ(anchors[2]["reasons"], json::array({"observed_root"}));
  EXPECT_EQ(anchors[2]["outgoing_edges"], 2);
  EXPECT_EQ(anchors[3]["reasons"], json::array({"semantic_entry"}));

  IDSet allowed = {"entry", "plain"};
  EXPECT_EQ(AnchorIds(tovraStartingAnchors(graph, &allowed)), (std::vector<std::string>{"entry"}));
}

TEST(TovraAnchors, EqualAnchorsByNameThenRawOrder) {
  json graph = {{"nodes",
                 {AnchorNode("2", {{"label", "Same"}, {"observation_count", 1}}),
                  AnchorNode("1", {{"label", "Same"}, {"observation_count", 1}}),
                  AnchorNode("0", {{"label", "Earlier"}, {"observation_count", 1}})}}};
  EXPECT_EQ(AnchorIds(tovraStartingAnchors(graph, nullptr)),
            (std::vector<std::string>{"0", "2", "1"}));
}

TEST(TovraAnchors, VisualSampleSpreadsOverAreas) {
  json nodes = json::array(
      {AnchorNode("a1", {{"product_area", "A"}}), AnchorNode("a2", {{"product_area", "A"}}),
       AnchorNode("none"), AnchorNode("b1", {{"product_area", "B"}}),
       AnchorNode("a3", {{"product_area", "A"}}), AnchorNode("b2", {{"product_area", "B"}}),
       AnchorNode("a4", {{"product_area", "A"}}), AnchorNode("a5", {{"product_area", "A"}})});
  std::vector<const Value*> list = tovraMaps(nodes);
  EXPECT_EQ(AnchorIds(tovraVisualSample(list, 6)),
            (std::vector<std::string>{"a1", "b1", "a2", "none", "a3", "b2"}));
  EXPECT_EQ(AnchorIds(tovraVisualSample(list, 1)), (std::vector<std::string>{"a1"}));
  EXPECT_EQ(tovraVisualSample(list, 0), json::array());

  json no_ids = json::array({{{"label", "x"}}, {{"label", "y"}}});
  EXPECT_EQ(tovraVisualSample(tovraMaps(no_ids), 6).size(), 1u);
}

TEST(TovraAnchors, ConnectivityScreens) {
  json graph = {{"nodes", {AnchorNode("a"), AnchorNode("b"), AnchorNode("c")}},
                {"edges", {AnchorEdge("a", "b")}}};
  std::vector<const Value*> nodes = tovraMaps(graph["nodes"]);
  Connectivity c = tovraConnectivity(graph);
  json all = tovraConnectivityScreens(nodes, c, 0);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["connections"], 1);
  EXPECT_EQ(all[2]["connections"], 0);
  EXPECT_EQ(tovraConnectivityScreens(nodes, c, 2).size(), 2u);
  EXPECT_EQ(tovraConnectivityScreens(nodes, c, 9).size(), 3u);
}

}  // namespace
}  // namespace tamso::appgraph
