/*
 * Checks how a screen is looked up in a navigation graph and how the screen, neighbors and edge
 * documents are built around it. The helpers make small graphs as JSON, and the tests compare ids,
 * counts, order and suggested commands with exact values. The builders get a null app here, so the
 * app id in the commands comes from the graph. Nodes and edges are handed around as references and
 * pointers into the graph, which has to stay alive and unchanged meanwhile.
 */
#include "appgraph/navigation.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/apps.h"

namespace tamso::appgraph {
namespace {

using nlohmann::json;

json NavNode(std::string id, std::string label) {
  return {{"id", id}, {"label", label}};
}
json NavEdge(std::string from, std::string to, int observations = 1) {
  return {{"source_entity_id", from},
          {"target_entity_id", to},
          {"action_type", "tap"},
          {"observation_count", observations}};
}
// Several nodes or edges can be given as a plain braced list, but a single one needs json::array:
// nlohmann::json may read braces around one value as a copy of it, leaving an object where the
// array belongs.
json NavGraph(json nodes, json edges = json::array()) {
  return {{"app_id", "app-1"}, {"nodes", std::move(nodes)}, {"edges", std::move(edges)}};
}

// Folds both outcomes into one string, the id of the node or the error text behind "error: ", so
// that one table can hold hits and misses.
std::string Resolved(const json& graph, std::string_view text) {
  base::Result<const json*> got = resolveTovraNode(graph, text);
  if (!got.ok()) return "error: " + got.error().text();
  return (**got)["id"];
}

TEST(TovraNodeResolution, ExactMatchesWinOverPartialOnes) {
  // The third node has the id "cart" and the label Basket, so "CART" is exact for the label of n-1
  // and for this id, and neither outranks the other. "car" is exact nowhere and falls back to
  // parts of labels, so Basket is not in its list although its id begins that way.
  const json graph = NavGraph({NavNode("n-1", "Cart"), NavNode("n-2", "Cart details"),
                               NavNode("cart", "Basket"), NavNode("n-4", "checkout")});
  struct Case {
    const char* text;
    std::string want;
  } cases[] = {
      {" Checkout ", "n-4"},
      {"CART", "error: Tovra screen \"CART\" is ambiguous: Cart (n-1), Basket (cart)"},
      {"cart d", "n-2"},
      {"car", "error: Tovra screen \"car\" is ambiguous: Cart (n-1), Cart details (n-2)"},
      {"basket", "cart"},
      // Ids match only whole.
      {"n-",
       "error: Tovra screen \"n-\" was not found; run 'tamso tovra search \"n-\" --app "
       "app-1'"},
      // A value the shell would expand between double quotes is single-quoted,
      // and the command is not set in single quotes then.
      {"$(touch PWNED)",
       "error: Tovra screen \"$(touch PWNED)\" was not found; run `tamso tovra search "
       "'$(touch PWNED)' --app app-1`"},
      {"it's",
       "error: Tovra screen \"it's\" was not found; run `tamso tovra search \"it's\" --app "
       "app-1`"},
      {"",
       "error: Tovra screen \"\" is ambiguous: Cart (n-1), Cart details (n-2), Basket "
       "(cart), checkout (n-4)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Resolved(graph, c.text), c.want) << c.text;

  // A blank value resolves the one screen of a graph.
  EXPECT_EQ(Resolved(NavGraph(json::array({NavNode("only", "One")})), "  "), "only");
  EXPECT_EQ(Resolved(NavGraph(json::array({NavNode("x", "Cart")})), "Cart\t"), "x");
  // An empty object has neither nodes nor an app id; the command then shows a quoted empty
  // argument after --app.
  EXPECT_EQ(Resolved(json::object(), "x"),
            "error: Tovra screen \"x\" was not found; run `tamso tovra search \"x\" --app ''`");
}

TEST(TovraScreenContract, KeepsTheTwelveStrongestEdgesAndCountsAll) {
  json nodes = json::array({NavNode("s", "Hub")});
  json edges = json::array();
  // The counts run from 0 to 4 and repeat, so each falls on four edges: 4 on in-4, in-9, in-14 and
  // in-19, and 3 on in-3, in-8, in-13 and in-18.
  for (int i = 0; i < 20; ++i) {
    const std::string id = "in-" + std::to_string(i);
    nodes.push_back(NavNode(id, "Source " + std::to_string(i)));
    edges.push_back(NavEdge(id, "s", i % 5));
  }
  // A loop on the hub is both incoming and outgoing, which makes 21 and 1. Its count of 3 ties
  // with four edges added earlier, so it lands behind in-18, at index 8. Three edges with count 2
  // fill the rest of the twelve.
  edges.push_back(NavEdge("s", "s", 3));
  const json graph = NavGraph(nodes, edges);
  json got = buildTovraScreen(nullptr, graph, graph["nodes"][0]);
  EXPECT_EQ(got["contract"], "tovra_screen.v2");
  EXPECT_EQ(got["incoming_count"], 21);
  ASSERT_EQ(got["incoming"].size(), 12u);
  // Most observations first; equal counts keep the graph's order.
  EXPECT_EQ(got["incoming"][0]["source"]["id"], "in-4");
  EXPECT_EQ(got["incoming"][1]["source"]["id"], "in-9");
  EXPECT_EQ(got["incoming"][4]["source"]["id"], "in-3");
  EXPECT_EQ(got["incoming"][5]["source"]["id"], "in-8");
  EXPECT_EQ(got["incoming"][6]["source"]["id"], "in-13");
  EXPECT_EQ(got["incoming"][7]["source"]["id"], "in-18");
  EXPECT_EQ(got["incoming"][8]["source"]["id"], "s");
  EXPECT_EQ(got["outgoing_count"], 1);
  EXPECT_EQ(got["outgoing"][0]["target"]["id"], "s");
  EXPECT_EQ(got["screen"]["name"], "Hub");
  EXPECT_EQ(got["next_actions"],
            (json{"tamso tovra observations s --app app-1 --screenshots --screenshot-dir "
                  "/tmp/tovra-shots",
                  "tamso tovra neighbors s --app app-1"}));
}

TEST(TovraNeighbors, TheDirectionFilterAndAtMostFiveNextActions) {
  // The last edge has a blank target: it is one of the three outgoing edges counted below but
  // yields no command. The edge to b has two observations against one for a, so the commands for b
  // come first.
  const json graph =
      NavGraph({NavNode("s", "Hub"), NavNode("a", "A"), NavNode("b", "B"), NavNode("c", "C"),
                NavNode("d", "D")},
               {NavEdge("s", "a", 1), NavEdge("s", "b", 2), NavEdge("a", "s"), NavEdge("b", "s"),
                NavEdge("c", "s"), NavEdge("d", "s"), NavEdge("s", "")});
  const json& hub = graph["nodes"][0];
  json both = buildTovraNeighbors(nullptr, graph, hub, "both");
  EXPECT_EQ(both["contract"], "tovra_neighbors.v1");
  EXPECT_EQ(both["incoming_count"], 4);
  EXPECT_EQ(both["outgoing_count"], 3);
  // Two outgoing targets: the first one's screen and edge, then the second
  // one's screen, its edge cut at five.
  EXPECT_EQ(
      both["next_actions"],
      (json{"tamso tovra observations s --app app-1 --screenshots --screenshot-dir "
            "/tmp/tovra-shots",
            "tamso tovra report s --app app-1 --json",
            "tamso tovra screen b --app app-1 --screenshots --screenshot-dir /tmp/tovra-shots",
            "tamso tovra edge s b --app app-1 --runs --json",
            "tamso tovra screen a --app app-1 --screenshots --screenshot-dir "
            "/tmp/tovra-shots"}));

  // Both spellings must act alike. Two commands for the hub and one each for a, b and c make five,
  // which leaves d out.
  for (const char* in : {"in", "inbound"}) {
    json got = buildTovraNeighbors(nullptr, graph, hub, in);
    EXPECT_EQ(got["outgoing"], json::array()) << in;
    EXPECT_EQ(got["outgoing_count"], 0) << in;
    EXPECT_EQ(got["incoming_count"], 4) << in;
    // No outgoing edges: the screens of the first three sources.
    EXPECT_EQ(got["next_actions"].size(), 5u);
    EXPECT_EQ(got["next_actions"][4],
              "tamso tovra screen c --app app-1 --screenshots --screenshot-dir /tmp/tovra-shots");
  }
  for (const char* out : {"out", "outbound"}) {
    json got = buildTovraNeighbors(nullptr, graph, hub, out);
    EXPECT_EQ(got["incoming"], json::array()) << out;
    EXPECT_EQ(got["incoming_count"], 0) << out;
  }
  // The direction is matched by case: "OUT" does not filter, so the four incoming edges are still
  // counted.
  EXPECT_EQ(buildTovraNeighbors(nullptr, graph, hub, "OUT")["incoming_count"], 4);
}

TEST(TovraTraversalNextActions, ShortListsAndEdgesWithoutEnds) {
  // An outgoing edge whose target has no id adds nothing.
  json out = json::array({{{"target", {{"id", ""}}}}, {{"target", {{"id", "t"}}}}});
  json in = json::array({{{"source", {{"id", "u"}}}}});
  json got = tovraTraversalNextActions(json{{"app_id", "a"}}, "s", in, out);
  EXPECT_EQ(got, (json{"tamso tovra observations s --app a --screenshots --screenshot-dir "
                       "/tmp/tovra-shots",
                       "tamso tovra report s --app a --json",
                       "tamso tovra screen t --app a --screenshots --screenshot-dir "
                       "/tmp/tovra-shots",
                       "tamso tovra edge s t --app a --runs --json",
                       "tamso tovra screen u --app a --screenshots --screenshot-dir "
                       "/tmp/tovra-shots"}));
  EXPECT_EQ(tovraTraversalNextActions(json::object(), "s", json::array(), json::array()).size(),
            2u);
}

TEST(TovraEdgeContract, MatchesTheDirectEdgesInGraphOrder) {
  const json graph = NavGraph({NavNode("a", "A"), NavNode("b", "B")},
                              {NavEdge("a", "b", 1), NavEdge("b", "a"), NavEdge("a", "b", 9)});
  // Receives pointers to the matching edges inside graph, not copies; the checks below compare
  // addresses, so an equal edge elsewhere would not pass.
  std::vector<const json*> matched;
  json contract = buildTovraEdge(nullptr, graph, graph["nodes"][0], graph["nodes"][1], &matched);
  ASSERT_EQ(matched.size(), 2u);
  EXPECT_EQ(matched[0], &graph["edges"][0]);
  EXPECT_EQ(matched[1], &graph["edges"][2]);
  EXPECT_EQ(contract["contract"], "tovra_edge.v1");
  EXPECT_EQ(contract["transition_count"], 2);
  // Counts of 1 and then 9 show that transitions are not sorted by strength, unlike the edges of a
  // screen document.
  EXPECT_EQ(contract["transitions"][0]["observations"], 1);
  EXPECT_EQ(contract["transitions"][1]["observations"], 9);
  EXPECT_EQ(contract["source"]["id"], "a");
  EXPECT_EQ(contract["target"]["id"], "b");
  EXPECT_EQ(
      contract["next_actions"][1],
      "tamso tovra observations b --app app-1 --screenshots --screenshot-dir /tmp/tovra-shots");

  // Emptied first, since leftovers of the first call would hide what the second one adds.
  matched.clear();
  // No edge runs from b to b, and the one from b to a must not match on its source alone.
  json none = buildTovraEdge(nullptr, graph, graph["nodes"][1], graph["nodes"][1], &matched);
  EXPECT_TRUE(matched.empty());
  EXPECT_EQ(none["transition_count"], 0);
  EXPECT_EQ(none["transitions"], json::array());
}

}  // namespace
}  // namespace tamso::appgraph
