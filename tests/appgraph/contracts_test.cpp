/*
 * Runs the graph contract and brief builders over small hand-made graphs and compares the JSON
 * they return. Most expectations trace back to one five-screen graph, whose edges are out of order
 * and include one to a screen that does not exist, so sorting, filtering and whole-graph counts
 * give different numbers. Each test makes its own copy of that graph, so a change in one test
 * cannot reach another. The remaining tests use empty, nameless or edgeless graphs to fix what is
 * written when there is nothing to list.
 */
#include "appgraph/contracts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/apps.h"

namespace tamso::appgraph {
namespace {

using nlohmann::json;

// Members of extra are merged last, so an "id" or "label" in it would replace the one given.
// Without extra the node has just those two members and thus no product area.
json ContractNode(std::string id, std::string label, json extra = json::object()) {
  json node = {{"id", id}, {"label", label}};
  node.update(extra);
  return node;
}
json ContractEdge(std::string from, std::string to) {
  return {{"source_entity_id", from}, {"target_entity_id", to}};
}
// Reads edges of a built contract, where each end is an object with a name, not the raw edges of
// ContractEdge. The order is kept, so comparing the keys also checks how the builder sorted them.
std::vector<std::string> EdgeKeys(const json& edges) {
  std::vector<std::string> out;
  for (const json& e : edges)
    out.push_back(e["source"]["name"].get<std::string>() + ">" +
                  e["target"]["name"].get<std::string>());
  return out;
}

// Five screens A..E; B and C are reached, the rest are roots.
json FiveScreens() {
  // The edge a to gone has no matching node, b to a stands before a to b, and the curation members
  // hold an object and a list of mixed kinds. The expected counts below depend on these details,
  // so adding a node or an edge here changes many tests.
  return {{"app_id", "app-9"},
          {"nodes",
           {ContractNode("a", "A", {{"product_area", "One"}}),
            ContractNode("b", "B", {{"product_area", "One"}}),
            ContractNode("c", "C", {{"product_area", "Two"}}), ContractNode("d", "D"),
            ContractNode("e", "E")}},
          {"edges",
           {ContractEdge("b", "a"), ContractEdge("a", "c"), ContractEdge("a", "b"),
            ContractEdge("d", "e"), ContractEdge("a", "gone")}},
          {"projection", {{"data_source", "olap"}, {"truncated", true}}},
          {"stats", {{"observations", 12}, {"product_areas", {{"One", 2}, {"Two", 1}}}}},
          {"curation",
           {{"hidden_root_entity_ids", {{"x", 1}}}, {"pinned_entry_root_entity_ids", {"c", 5}}}},
          {"viewer_url", "https://viewer?a=1&b=2"}};
}

TEST(TovraContracts, StatsAndCurationCountTheWholeGraph) {
  json graph = FiveScreens();
  // All five raw edges count, also the one to the unknown screen "gone".
  EXPECT_EQ(tovraGraphStats(graph), (json{{"edges", 5},
                                          {"nodes", 5},
                                          {"observations", 12},
                                          {"product_areas", {{"One", 2}, {"Two", 1}}}}));
  // An object where a list belongs counts as none; list elements of any type count.
  EXPECT_EQ(tovraCurationContract(graph), (json{{"hidden_screens", 0}, {"pinned_entries", 2}}));
  // Counts of missing lists are 0, while members copied from the graph's own stats become null.
  EXPECT_EQ(
      tovraGraphStats(json::object()),
      (json{{"edges", 0}, {"nodes", 0}, {"observations", nullptr}, {"product_areas", nullptr}}));
}

// With limit 2 only A and B stay. Of the five edges, b to a and a to b have both ends among them;
// a to c goes because C was cut, so two are returned. C is pinned, yet it gives no anchor here
// because it is not among the kept screens.
TEST(TovraContracts, KnowledgeGraphCutByLimit) {
  api::App app{.id = "app-9", .name = "Shop", .platform = "android"};
  json contract = buildTovraKnowledgeGraph(&app, FiveScreens(), 2);
  EXPECT_EQ(contract["contract"], "tovra_graph.v1");
  ASSERT_EQ(contract["nodes"].size(), 2u);
  EXPECT_EQ(contract["nodes"][1]["id"], "b");
  EXPECT_EQ(contract["returned"], (json{{"edges", 2}, {"nodes", 2}}));
  EXPECT_EQ(contract["truncated"], true);
  EXPECT_EQ(contract["has_more"], true);
  // The input has b to a first; the contract puts A>B before it.
  EXPECT_EQ(EdgeKeys(contract["edges"]), (std::vector<std::string>{"A>B", "B>A"}));
  // The stats still describe the whole graph, unlike "returned", which counts what is left after
  // the cut.
  EXPECT_EQ(contract["stats"]["nodes"], 5);
  EXPECT_EQ(contract["viewer_url"], "https://viewer?a=1&b=2");
  EXPECT_EQ(contract["next_actions"],
            json::array({"tamso tovra brief --app app-9",
                         "tamso tovra search \"<capability>\" --app app-9"}));
  // A and B each have a way in from the other: neither is an anchor.
  ASSERT_EQ(contract["starting_anchors"].size(), 0u);
}

TEST(TovraContracts, KnowledgeGraphWholeAndSorted) {
  json graph = FiveScreens();
  // Zero and negative limits mean no cut, and 5 and 40 are large enough to keep all five screens,
  // so the four results must agree.
  for (int64_t limit : {0, -3, 5, 40}) {
    json contract = buildTovraKnowledgeGraph(nullptr, graph, limit);
    EXPECT_EQ(contract["nodes"].size(), 5u) << limit;
    // Uncut, truncation follows the raw projection.
    EXPECT_EQ(contract["truncated"], true) << limit;
    // The edge to a screen outside the list is not kept.
    EXPECT_EQ(EdgeKeys(contract["edges"]), (std::vector<std::string>{"A>B", "A>C", "B>A", "D>E"}))
        << limit;
    EXPECT_EQ(contract["returned"]["edges"], 4);
    // Without an app record only the id is known, taken from the graph's app_id.
    EXPECT_EQ(contract["app"], (json{{"id", "app-9"}}));
  }
  // Only a boolean true marks the projection as truncated; the text "yes" reads as false.
  graph["projection"] = {{"truncated", "yes"}};
  EXPECT_EQ(buildTovraKnowledgeGraph(nullptr, graph, 0)["truncated"], false);

  // A leads to C, but the pin makes C an anchor anyway. E is left out because D leads to it, and A
  // and B because they lead to each other.
  json anchors = buildTovraKnowledgeGraph(nullptr, FiveScreens(), 0)["starting_anchors"];
  std::vector<std::string> ids;
  for (const json& a : anchors)
    ids.push_back(a["id"]);
  // C is pinned; D has no way in; every other screen has one.
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "d"}));
}

TEST(TovraContracts, KnowledgeGraphOfNothingWritesEmptyLists) {
  // There are no nodes to cut, so the limit has no effect and "truncated" stays false. The lists
  // must be empty arrays rather than null, which a reader looping over them would have to handle
  // separately.
  json contract = buildTovraKnowledgeGraph(nullptr, json::object(), 840);
  EXPECT_EQ(contract["nodes"], json::array());
  EXPECT_EQ(contract["edges"], json::array());
  EXPECT_EQ(contract["starting_anchors"], json::array());
  EXPECT_EQ(contract["truncated"], false);
  EXPECT_TRUE(contract["viewer_url"].is_null());
  // An empty app id is written as a quoted empty argument, so the option keeps a value in the
  // shell.
  EXPECT_EQ(contract["next_actions"][0], "tamso tovra brief --app ''");
}

TEST(TovraContracts, BriefOrderSummaryAndNextActions) {
  api::App app{.id = "app-9", .name = "Shop", .platform = "android"};
  json brief = buildTovraBrief(&app, FiveScreens());
  EXPECT_EQ(brief["contract"], "tovra_brief.v2");
  // The relationships are the raw edge count, 5, including the edge to "gone". D and E have no
  // product area and add none to the 2.
  EXPECT_EQ(brief["summary"],
            "Shop has 5 screens connected by 5 observed relationships across 2 product areas.");
  EXPECT_EQ(brief["product_areas"],
            json::parse(R"([{"area":"One","screens":2},{"area":"Two","screens":1}])"));
  // A has four edge ends, B two, C, D and E one.
  std::vector<std::string> order;
  for (const json& s : brief["high_connectivity_screens"])
    order.push_back(s["id"]);
  // A is an end of b to a, a to c, a to b and a to gone, which makes 4, so an edge to an unknown
  // screen still counts for the known end. C, D and E tie at 1 and come out in that order.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(brief["high_connectivity_screens"][0]["connections"], 4);
  // The first screen of each area, then the rest in brief order.
  std::vector<std::string> sample;
  for (const json& s : brief["visual_sample"])
    sample.push_back(s["id"]);
  // A opens area One and C opens Two, so C moves ahead of B, the second screen of One. D and E
  // belong to no area and get no early place.
  EXPECT_EQ(sample, (std::vector<std::string>{"a", "c", "b", "d", "e"}));
  EXPECT_EQ(brief["starting_anchors"][0]["id"], "c");
  // The screen and neighbors commands name the first anchor by its id, "c", not by its label.
  EXPECT_EQ(brief["next_actions"],
            json::array({"tamso tovra graph --app app-9",
                         "tamso tovra screen c --app app-9 --screenshots --screenshot-dir "
                         "/tmp/tovra-shots",
                         "tamso tovra neighbors c --app app-9"}));
  // The brief passes on the data source alone; the truncated flag of the graph is not repeated.
  EXPECT_EQ(brief["projection"], (json{{"data_source", "olap"}}));
}

TEST(TovraContracts, BriefWithoutAnchorsOrName) {
  json graph = {{"app_id", "raw-id"},
                {"nodes", {ContractNode("a", "A"), ContractNode("b", "B")}},
                {"edges", {ContractEdge("a", "b"), ContractEdge("b", "a")}}};
  // An app record with an empty name falls back to the id in the summary. The two screens lead to
  // each other, so there is no anchor, and the commands that need one are left out.
  api::App nameless{.id = "raw-id", .name = "", .platform = "ios"};
  json brief = buildTovraBrief(&nameless, graph);
  EXPECT_EQ(brief["next_actions"], json::array({"tamso tovra graph --app raw-id"}));
  EXPECT_EQ(brief["starting_anchors"], json::array());
  EXPECT_EQ(brief["summary"],
            "raw-id has 2 screens connected by 2 observed relationships across 0 product areas.");

  // With neither an app nor an app_id the name part is empty, and the summary starts with the
  // space that follows it.
  json empty = buildTovraBrief(nullptr, json::object());
  EXPECT_EQ(empty["summary"],
            " has 0 screens connected by 0 observed relationships across 0 product areas.");
  EXPECT_EQ(empty["visual_sample"], json::array());
  EXPECT_EQ(empty["high_connectivity_screens"], json::array());
}

TEST(TovraContracts, BriefKeepsEightAnchorsTenScreensSixSamples) {
  // Fourteen screens without edges are all anchors, enough to exceed each of the three caps.
  // Having no connections does not keep a screen out of the high connectivity list, which still
  // fills to 10.
  json graph = {{"app_id", "x"}, {"nodes", json::array()}};
  for (int i = 0; i < 14; ++i)
    graph["nodes"].push_back(ContractNode("n" + std::to_string(i), "N" + std::to_string(i)));
  json brief = buildTovraBrief(nullptr, graph);
  EXPECT_EQ(brief["starting_anchors"].size(), 8u);
  EXPECT_EQ(brief["high_connectivity_screens"].size(), 10u);
  EXPECT_EQ(brief["visual_sample"].size(), 6u);
}

}  // namespace
}  // namespace tamso::appgraph
